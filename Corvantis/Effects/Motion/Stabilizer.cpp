/*
 * Turns slider values into engine settings and routes each host request, by the mode in its
 * record, to the stabilisation engine. Analysis requests write motion into the host's table, and
 * stabilising requests read that table back, so StartAnalysis and the per-frame analysis have to
 * come before the two-pass stabilising. The combined mode does both in one call. Most failed
 * requests end in Warning, which crops, scales and blends a PNG decoded once into a frame shared
 * by the whole class. A plain render record, without the stabiliser extension, just copies source
 * to destination.
 */
#include "Stabilizer.h"

#include "Base64.h"
#include "Mix.h"
#include "Processors.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

using namespace EffectTable;
using namespace Processors;

namespace {

// The order is the stored choice value: index 0 or 1 goes through nScanDir to the engine.
const char* const kScanDirections[] = {"Up", "Down"};
// Paired with nBorderFill by position, not by name: choice 1, "Fill", selects kBorderReplicate,
// while choice 4, "Replicate", selects kBorderShifted. Presets store these positions too, so
// reordering one list changes what saved settings mean.
const char* const kMethods[] = {"Black", "Fill", "Fit", "Original", "Replicate", "Transparent", "Mirror"};

// Engine border modes of the "Method" choices, and scan directions.
const int32_t nBorderFill[7] = {kBorderBlack, kBorderReplicate, kBorderFit, kBorderOriginal, kBorderShifted,
                                kBorderTransparent, kBorderMirror};
const int32_t nScanDir[2] = {0, 1};

// Has to stay an array: GetFrameWarning takes the text length from sizeof, which for a pointer
// would give the pointer's size.
const char g_szStabilizerWarningPNGBase64[] =
#include "StabilizerWarning.inc"
    ;

// Positions in s_Params, which are also the word positions in each preset row. The gaps are group
// markers; inserting a parameter shifts all three together.
enum Param : unsigned {
    kSlowFast = 2,
    kCenterEdge = 3,
    kStrength = 5,
    kSmoothing = 9,
    kCenter = 10,
    kFixRotation = 11,
    kScanDirection = 14,
    kCorrection = 15,
    kMethod = 18,
    kCrop = 19,
    kFeather = 20,
};

// Going through uint32_t keeps the upper half of the preset word zero even for a negative value:
// -1 becomes 0x00000000FFFFFFFF instead of sixty-four set bits.
constexpr uint64_t Int(int v) { return static_cast<uint32_t>(v); }

// One preset: the words of its parameters, the group and spare slots as
// every preset has them.
struct PresetValues {
    float slowFast, centerEdge, strength, smoothing, center;
    int scan;
    float correction;
    int method;
    float crop, feather;
};

}  // namespace

// The position of an entry is its parameter number, so this order must agree with Param. Each
// group name occurs twice, first with false and later with true, bracketing the controls between
// them.
const ParamDef CStabilizer::s_Params[23] = {
    Group("Step 1: Analyze", false, 0, 0, -18, 30),
    Group("Motion Emphasis", false, 2, 3, 134, 50),
    Slider("Slow/Fast", -100, 100, 0.5001f, 33, 39, 48, 30),
    Slider("Center/Edge", -100, 100, 0.5001f, 104, 39, 48, 30),
    Group("Motion Emphasis", true, 18, 19, 149, 115),
    Slider("Strength", 0, 100, 0.3251f, 188, 39, 48, 30),
    Group("Step 1: Analyze", true, 0, 0, 448, 153),
    Group("Step 2: Stabilize", false, 95, 355, -18, 30),
    Group("Camera Motion", false, -105, 169, 0, 0),
    Slider("Smoothing", 0, 100, 0.8401f, 31, 218, 48, 30),
    Slider("Center", -100, 100, 0.000001f, -397, -218, 48, 30),
    Check("Fix Rotation", false, 31, 317, 80, 0),
    Group("Camera Motion", true, 18, 188, 112, 168),
    Group("Rolling Shutter", false, -105, 169, 0, 0),
    Choice("Scan Direction", kScanDirections, 0, 167, 207, 82, 20),
    Slider("Correction", 0, 100, 0, 167, 262, 48, 30),
    Group("Rolling Shutter", true, 152, 188, 112, 168),
    Group("Border Fill", false, 63, 45, 0, 0),
    Choice("Method", kMethods, 0, 299, 207, 110, 20),
    Slider("Crop", 0, 100, 0, 299, 262, 48, 30),
    Slider("Feather", 0, 100, 0.345f, 365, 262, 48, 30),
    Group("Border Fill", true, 284, 188, 145, 168),
    Group("Step 2: Stabilize", true, 0, 168, 448, 206),
};

// Same order as the rows of s_llPresetData.
const char* const CStabilizer::s_szPresetNames[7] = {
    "Default Stabilization", "Ignore Fast Moving Object", "Ignore Object in Center", "Static Camera",
    "Track Fast Moving Object", "Track Object in Center", "Wandering Picture"};

// Lays the ten varying values out at their Param positions and fills the rest with constants. The
// row has 27 words while s_Params has 23 entries; the last four words are 0. Word 11, Fix
// Rotation, is the same in every preset.
#define STAB_PRESET(sf, ce, st, sm, cn, sc, co, me, cr, fe)                                                       \
    {0,         Float(0.5001f), Float(sf), Float(ce), Float(0.5001f), Float(st), 0,         0,                   \
     Float(0.5001f), Float(sm), Float(cn), Float(0.0001f), 0,      Float(0.4451f), Int(sc), Float(co),        \
     0,         Float(0.5001f), Int(me), Float(cr), Float(fe), Float(0.5001f), Int(2),   0,                    \
     0,         0,              0}

// The eighth argument is a position in kMethods: the first row's 6 is "Mirror", the fourth row's 3
// is "Original".
const uint64_t CStabilizer::s_llPresetData[7][kPresetWords] = {
    STAB_PRESET(0.5001f, 0.5001f, 0.3251f, 0.4451f, 0.0001f, 0, 0.0001f, 6, 0.04f, 0.365f),
    STAB_PRESET(0.1201f, 0.4851f, 0.5901f, 0.3001f, 0.0001f, 0, 0.0001f, 1, 0.1051f, 0.2251f),
    STAB_PRESET(0.5001f, 0.0751f, 0.4201f, 0.3151f, 0.0001f, 0, 0.0001f, 1, 0.0801f, 0.3101f),
    STAB_PRESET(0.3151f, 0.5551f, 0.5901f, 1.0f, 0.0001f, 0, 0.0001f, 3, 0.0001f, 0.4901f),
    STAB_PRESET(0.9551f, 0.4851f, 0.5901f, 0.3801f, 0.0001f, 0, 0.0001f, 1, 0.2551f, 0.2351f),
    STAB_PRESET(0.5001f, 0.0001f, 0.4201f, 0.2751f, 0.0001f, 0, 0.0001f, 1, 0.0351f, 0.3051f),
    STAB_PRESET(0.5001f, 0.5001f, 0.3251f, 0.8401f, 0.0001f, 0, 0.0001f, 0, 0.0001f, 0.3451f),
};
#undef STAB_PRESET

const char* const CStabilizer::s_szToolTips[27] = {
    "Sets up analysis process",
    "Sets how to interpret motion within image",
    "Determines which moving objects to emphasize",
    "Determines placement of objects to emphasize",
    nullptr,
    "Sets intensity of analysis ",
    "Sets up analysis process",
    "Sets up parameters for regular playback",
    "Sets tracking motion of the camera",
    "Sets rate at which the camera motion can change",
    nullptr,
    "Sets stabilization to track rotational motion of the camera",
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    "Resolves exposed borders",
    "Selects border fill technique :  Black, Fill, Fit, Original, Replicate, Transparent ",
    "Adjusts size of image",
    "Softens edge between shifted image and border",
    "Resolves exposed borders",
    "Sets up parameters for regular playback",
    nullptr,
    "Sets direction of CMOS rolling scan",
    "Calibrates the rolling shutter error",
    nullptr,
};

// One picture for all instances, filled on first need; the guard covers the test and the decoding
// together, so two threads can't both decode into it.
CFrame CStabilizer::m_frameWarning;
CCritSect CStabilizer::m_FrameWarningGuard;

CStabilizer::CStabilizer() = default;

// Hands out the raw 64-bit word without interpreting it, so the caller must know whether the
// parameter holds a float or an integer. Numbers 23 to 26 are accepted as well, and out stays
// untouched on failure.
bool CStabilizer::EnumPresetData(unsigned preset, unsigned param, EffectParam* out) {
    if (preset >= 7 || param >= kPresetWords || !out) return false;
    out->value.raw = s_llPresetData[preset][param];
    return true;
}

// --- settings blocks ----------------------------------------------------------

void CStabilizer::FillAnalyzeParam(const ParamValues& p, AnalysisParams* out) {
    // Clears the padding along with the fields, so the block has no undefined bytes when it is
    // copied into the host's record.
    std::memset(out, 0, sizeof(*out));
    const float s = p.Slider(kStrength), f = p.Slider(kSlowFast), e = p.Slider(kCenterEdge);
    out->header = 1;
    // Strength drives window, feature budget and effort together through its square, so the low
    // half of the slider changes little. At 0.3251 the square is about 0.1057: window 0.374 gives
    // a side of int(14.96) = 14, budget 0.553 gives 221 features, and effort gives 4 iterations.
    // Strength below 0.6 keeps effort under 0.36, where wide frames are halved.
    out->window = 0.7f * s * s + 0.3f;
    out->budget = 0.5f * s * s + 0.5f;
    out->effort = s * s;
    // A fixed value: by the formula in the protocol header the quality level is 0.6 - 0.5 * 0.36 =
    // 0.42.
    out->cornerBias = 0.35f;
    out->preBlur = 0;
    // The slider runs from centre to edge but the engine counts 1 as centre, hence the reversal:
    // 0.0751 becomes 0.9249.
    out->centreWeighting = 1 - e;
    out->speed = f;
    out->cells = 7;
    out->drawVectors = 1;
    out->drawLines = 1;
    out->drawGrid = 0;
}

void CStabilizer::FillStabilizeParam(const ParamValues& p, StabilizeParams* out) {
    std::memset(out, 0, sizeof(*out));
    const float smoothing = p.Slider(kSmoothing);
    out->fieldMode = 0;
    out->smoothX = out->smoothY = out->smoothScale = smoothing;
    // The checkbox acts only through the smoothing amount; factorRotation below stays 0.5 either
    // way.
    out->smoothRotation = p.Check(kFixRotation) ? smoothing : 0;
    out->factorX = out->factorY = out->factorScale = out->factorRotation = 0.5f;
    out->crop = p.Slider(kCrop);
    out->feather = p.Slider(kFeather);
    // The clamp keeps a stored choice outside 0..6 from indexing past the table: -1 is treated as
    // 0 and 9 as 6.
    out->borderMode = nBorderFill[std::min(std::max(p.Choice(kMethod), 0), 6)];
    // The Center value serves as the switch for rolling shutter correction: at zero or below, both
    // the direction and the amount are sent as 0 whatever their own controls say. The presets
    // store 0.0001 for it, not 0.
    const bool rolling = p.Slider(kCenter) > 0;
    out->scanDirection = rolling ? nScanDir[std::min(std::max(p.Choice(kScanDirection), 0), 1)] : 0;
    out->rollingShutter = rolling ? p.Slider(kCorrection) : 0;
}

bool CStabilizer::GetAnalyzeParam(IVideoHost* host, AnalysisParams* out) {
    // On false the block is left unwritten. The render methods ignore the result and pass
    // uninitialised locals, so they have to test host themselves before calling.
    if (!out || !host) return false;
    ParamValues p;
    ReadParams(host, p);
    FillAnalyzeParam(p, out);
    return true;
}

bool CStabilizer::GetStabilizeParam(IVideoHost* host, StabilizeParams* out) {
    if (!out || !host) return false;
    ParamValues p;
    ReadParams(host, p);
    FillStabilizeParam(p, out);
    return true;
}

// --- dispatch ----------------------------------------------------------------

namespace {

// A NaN fails the comparison too and gives 1.0.
double PixelAspect(const RenderInfo* info) { return info->pixelAspect > 0 ? info->pixelAspect : 1.0; }

// The table index of a render time; false for a time that gives none.
bool TimeIndex(const RenderInfoStabilize* r, int64_t& index) {
    // Adding one half and truncating rounds to the nearest record: a product of 2.4 gives 2, 2.6
    // gives 3, and -0.3 still gives 0. With 100 records 99.5 is already refused. The range is
    // tested on the double because converting a NaN or an out-of-range value to an integer is
    // undefined.
    const double v = r->info.time * r->tableRate + 0.5;
    if (!std::isfinite(v) || v < 0 || v >= double(r->frameCount)) return false;
    index = static_cast<int64_t>(v);
    return true;
}

// The precondition for a plain copy: both pixel buffers present, with equal format, pixel size and
// dimensions.
bool SameFrames(const FrameParams* a, const FrameParams* b) {
    return a && b && a->pixels && b->pixels && a->format == b->format && a->bytesPerPixel == b->bytesPerPixel &&
           a->width == b->width && a->height == b->height;
}

}  // namespace

bool CStabilizer::Warning(IVideoHost* host, FrameParams* src, FrameParams* dst, RenderInfo* info) {
    // A true result means the warning picture was delivered, not that the request succeeded; the
    // host then sees a rendered frame. Without both frames there is nowhere to draw, and the
    // failure is reported as false.
    if (!src || !dst) return false;
    return RenderError(host, src, dst, info);
}

bool CStabilizer::Render(IVideoHost* host, FrameParams* src, FrameParams* src2, FrameParams* dst, RenderInfo* info) {
    if (!info) return false;
    try {
        // Ordinary renders pass the picture through unchanged. If both frames already share memory
        // the result is in place and no copy is made.
        if (!IsStabilizeRecord(info)) {
            if (!src || !dst) return true;
            if (!SameFrames(src, dst) || !SampleSize(src->format)) return false;
            CFrame s, d;
            if (!s.Init(src) || !d.Init(dst)) return false;
            return s.SharesMemory(d) || CCopy().Process(&s, &d);
        }
        // IsStabilizeRecord only asks for more than the 64 bytes of the base record. The cast
        // below needs all 200, so a record of, say, 128 bytes stops here before any extended field
        // is read.
        if (info->size < sizeof(RenderInfoStabilize)) return Warning(host, src, dst, info);
        auto* r = reinterpret_cast<RenderInfoStabilize*>(info);
        switch (r->mode) {
        case kStabilizeModeStartAnalysis:
            if (m_Stab.StartAnalysis(r->table, r->frameCount) >= 0) return true;
            return Warning(host, src, dst, info);
        case kStabilizeModeOnePass: return RenderStabilize(host, src, dst, r, true);
        case kStabilizeModeAnalyzeFrame: return RenderAnalyze(host, src, src2, dst, r);
        case kStabilizeModeStabilizeFrame: return RenderStabilize(host, src, dst, r, false);
        // Only fills the two settings blocks in the host's record; no frame is touched.
        case kStabilizeModeGetParams:
            if (!host) return false;
            GetAnalyzeParam(host, &r->analysis);
            GetStabilizeParam(host, &r->stabilize);
            return true;
        case kStabilizeModeIdle: return true;
        case kStabilizeModeAnalyzeAndStabilize: return AnalyzeAndStabilize(host, src, src2, dst, r);
        default: return Warning(host, src, dst, info);
        }
    } catch (...) {
        // Exceptions end here as an ordinary failure, so none travels into the host.
        return false;
    }
}

bool CStabilizer::RenderAnalyze(IVideoHost* host, FrameParams* src, FrameParams* src2, FrameParams* dst,
                                RenderInfoStabilize* r) {
    if (!host || !src || !src2) return Warning(host, src, dst, &r->info);
    // Analysis addresses the table by the record's frame number, while RenderStabilize derives its
    // index from the render time. The range check comes first because the engine writes into that
    // record.
    const int64_t index = r->info.frameIndex;
    if (!r->table || index < 0 || index >= r->frameCount) return Warning(host, src, dst, &r->info);
    AnalysisParams settings;
    GetAnalyzeParam(host, &settings);
    // dst is only the preview for the debug drawings and may be null; in that case a failure can't
    // show the warning and returns false.
    if (m_Stab.AnalyzeFrame(src, src2, dst, r->table, index, &settings, PixelAspect(&r->info)) >= 0) return true;
    return Warning(host, src, dst, &r->info);
}

bool CStabilizer::RenderStabilize(IVideoHost* host, FrameParams* src, FrameParams* dst, RenderInfoStabilize* r,
                                  bool onePass) {
    if (!host || !src || !dst) return Warning(host, src, dst, &r->info);
    int64_t index;
    // A time that falls outside the table gets the warning instead of the nearest record.
    if (!TimeIndex(r, index)) return Warning(host, src, dst, &r->info);
    StabilizeParams settings;
    GetStabilizeParam(host, &settings);
    const double pa = PixelAspect(&r->info);
    // Lives until the engine call has returned, which is as long as the engine may use it.
    MemoryAllocator allocator(host);
    // The two variants also differ in the rate they receive: one-pass smoothing gets the render's
    // fps, two-pass smoothing the rate of the motion table.
    const int32_t result = onePass ? m_Stab.StabilizeFrameOnePass(src, dst, r->table, index, r->frameCount, &settings,
                                                                  pa, r->info.fps, &allocator)
                                   : m_Stab.StabilizeFrame(src, dst, r->table, index, r->frameCount, &settings, pa,
                                                           r->tableRate, &allocator);
    if (result >= 0) return true;
    return Warning(host, src, dst, &r->info);
}

bool CStabilizer::AnalyzeAndStabilize(IVideoHost* host, FrameParams* src, FrameParams* src2, FrameParams* dst,
                                      RenderInfoStabilize* r) {
    if (!host) return true;
    // One call clears both blocks and relies on their being adjacent: analysis starts at 88,
    // stabilize at 128, and 40 + 56 bytes end at 184, where referenceIndex begins. A field
    // inserted between them would be wiped and the end of stabilize missed.
    std::memset(&r->analysis, 0, sizeof(r->analysis) + sizeof(r->stabilize));
    GetAnalyzeParam(host, &r->analysis);
    GetStabilizeParam(host, &r->stabilize);
    MemoryAllocator allocator(host);
    const int32_t result = m_Stab.AnalyzeAndStabilizeFrame(src, src2, dst, r->referenceIndex, r->info.frameIndex,
                                                           &r->analysis, &r->stabilize, r, &allocator);
    if (result < 0 && dst) {
        // Never leave the output stale: the warning over the current frame,
        // or the current frame itself.
        FrameParams* current = src2 ? src2 : src;
        // The plain copy is the second fallback, taken only when the warning could not be drawn
        // and the two frames match.
        if (!Warning(host, current, dst, &r->info) && SameFrames(current, dst)) {
            CFrame s, d;
            if (s.Init(current) && d.Init(dst) && !s.SharesMemory(d)) CCopy().Process(&s, &d);
        }
    }
    // Reports success even after an engine error, so the host learns of a failure only from the
    // picture.
    return true;
}

// --- the warning picture -----------------------------------------------------

void CStabilizer::WarningRect(int pw, int ph, int w, int h, double p, bool field, int rect[4]) {
    // Compares the picture's shape c with the displayed shape d of the frame and cuts a centred
    // strip from the picture, so that it fills the frame undistorted. A 640 x 480 picture for a
    // 1920 x 1080 frame with square pixels has c = 1.33 and d = 1.78: f = 360 rows are kept, g =
    // 60 are skipped, and the rectangle is 0, 60, 640, 420. A 1920 x 540 field gives the same d,
    // since its height counts double.
    const double c = double(pw) / ph;
    const double d = p * w / ((field ? 2.0 : 1.0) * h);
    rect[0] = 0;
    rect[1] = 0;
    rect[2] = pw;
    rect[3] = ph;
    if (d > c) {
        const int f = std::min(ph, int(pw / d + 0.5));
        const int g = (ph - f) / 2;
        rect[1] = g;
        rect[3] = g + f;
    } else if (d < c) {
        // The frame is narrower than the picture, so the sides are cut: for a 480 x 480 frame the
        // same picture keeps columns 80 to 560.
        const int f = std::min(pw, int(d * ph + 0.5));
        const int g = (pw - f) / 2;
        rect[0] = g;
        rect[2] = g + f;
    }
}

bool CStabilizer::RenderError8u(IVideoHost* host, FrameParams* srcParams, FrameParams* dstParams, RenderInfo* record) {
    if (!host || !srcParams || !dstParams || !record) return false;
    CFrame src, dst;
    if (!src.Init(srcParams) || !dst.Init(dstParams)) return false;
    if ((dst.format != PF_BGRA8 && dst.format != PF_ARGB8) || dst.bytesPerPixel != 4 || src.bytesPerPixel != 4)
        return false;
    const CFrame& picture = GetFrameWarning();
    if (!picture.data) return false;
    // Only the area both frames have is drawn, so neither is overrun when their sizes differ.
    const int w = std::min(src.width, dst.width), h = std::min(src.height, dst.height);
    if (w < 1 || h < 1) return false;
    const double p = std::isfinite(record->pixelAspect) && record->pixelAspect > 0 ? record->pixelAspect : 1.0;
    // Field value 3 is treated as a full frame even with the flag set.
    const bool field = (record->flags & RI_Field) && record->field != 3;
    int rect[4];
    WarningRect(picture.width, picture.height, w, h, p, field, rect);
    // An extreme aspect can round the strip down to nothing, which leaves no source pixels to
    // scale.
    if (rect[2] - rect[0] < 1 || rect[3] - rect[1] < 1) return false;
    // Declared before the frame that uses it, so it is destroyed after that frame.
    MemoryAllocator allocator(host);
    CFrame scaled;
    if (!scaled.Init(w, h, 4, &allocator, dst.format, dst.flipped, false)) return false;
    CFrame pic = picture;  // a view
    if (!CResize().Process(&pic, &scaled, Rect{rect[0], rect[1], rect[2], rect[3]}, Rect{0, 0, w, h}, 2, 0, 0, 0, 0))
        return false;
    // Turns the picture upside down in place for an output that is not flipped, swapping rows from
    // the outside inwards. With h = 5, rows 0 and 4 and rows 1 and 3 change places and the middle
    // row stays.
    if (!dst.flipped) {
        std::unique_ptr<uint8_t[]> row(new (std::nothrow) uint8_t[size_t(w) * 4]);
        if (row)
            for (int y = 0; y < h / 2; ++y) {
                uint8_t* a = scaled.data + static_cast<ptrdiff_t>(y) * scaled.stride;
                uint8_t* b = scaled.data + static_cast<ptrdiff_t>(h - 1 - y) * scaled.stride;
                std::memcpy(row.get(), a, size_t(w) * 4);
                std::memcpy(a, b, size_t(w) * 4);
                std::memcpy(b, row.get(), size_t(w) * 4);
            }
    }
    // The picture is decoded as BGRA, so its four bytes are reversed for an ARGB output. The work
    // goes through a second frame over the same pixels labelled BGRA, while scaled keeps the ARGB
    // label that matches dst for the blend.
    if (dst.format == PF_ARGB8) {
        CFrame bgra = scaled;
        bgra.format = PF_BGRA8;
        if (!CChannelReverse().Process(&bgra, &bgra)) return false;
    }
    return CAlphaBlend().Process(&scaled, &src, &dst, false);
}

bool CStabilizer::RenderError(IVideoHost* host, FrameParams* src, FrameParams* dst, RenderInfo* record) {
    // Source and destination must share one format, as a single format choice below serves both.
    if (!host || !src || !dst || !src->pixels || !dst->pixels || src->format != dst->format) return false;
    if (src->format == PF_BGRA8 || src->format == PF_ARGB8) return RenderError8u(host, src, dst, record);
    if (src->format != PF_BGRA32F && src->format != PF_ARGB32F) return false;
    if (src->bytesPerPixel != 16 || dst->bytesPerPixel != 16) return false;
    CFrame s, d;
    if (!s.Init(src) || !d.Init(dst)) return false;
    MemoryAllocator allocator(host);
    // The 8-bit copies keep the channel order of the float frames, so the conversions change only
    // the depth.
    const PixelFormat f8 = src->format == PF_BGRA32F ? PF_BGRA8 : PF_ARGB8;
    // The warning covers the common part; the rest of dst stays as it is,
    // as on the 8-bit road.
    const int w = std::min(s.width, d.width), h = std::min(s.height, d.height);
    // s8 holds the whole source, d8 only the common area, and common is a window into the real
    // output, so the final conversion writes straight into it.
    CFrame s8, d8, common;
    if (!s8.Init(s.width, s.height, 4, &allocator, f8, s.flipped, false) ||
        !d8.Init(w, h, 4, &allocator, f8, d.flipped, false) || !common.Init(&d, 0, 0, w, h, d.flipped, d.premultiplied))
        return false;
    if (!CConvert8u32f().Process(&s, &s8)) return false;
    // Float frames take a detour through the 8-bit method, so the common area of the output
    // carries 8-bit precision, including where the source shows through.
    FrameParams sp = s8.GetFrameParams(), dp = d8.GetFrameParams();
    if (!RenderError8u(host, &sp, &dp, record)) return false;
    return CConvert8u32f().Process(&d8, &common);
}

const CFrame& CStabilizer::GetFrameWarning() {
    CCritSectLock lock(m_FrameWarningGuard);
    // Empty data means not decoded yet. After a failure it stays empty, so the next call tries
    // again.
    if (!m_frameWarning.data) {
        // The terminating zero of the string is not part of the Base64 text.
        const uint64_t length = sizeof(g_szStabilizerWarningPNGBase64) - 1;
        const uint64_t estimate = Base64EstimateDecodedDataSize(length);
        std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[estimate + 1]());
        // Passed in as the buffer's capacity and used afterwards as the length of the PNG data.
        uint64_t decoded = estimate;
        if (!buffer || !Base64DecodeData(g_szStabilizerWarningPNGBase64, length, buffer.get(), &decoded) ||
            !DecompressPNG(buffer.get(), size_t(decoded), &m_frameWarning, nullptr))
            m_frameWarning.Clear();
    }
    return m_frameWarning;
}

bool CStabilizer::DecompressPNG(const uint8_t* data, size_t size, CFrame* frame, bool* hasAlpha) {
    if (!data || !frame || size < 8 || png_sig_cmp(data, 0, 8) != 0) return false;
    // The simplified read interface reports errors by its result (no long
    // jump crosses our frames).
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data, size)) return false;
    // Both tests must read the file's own format before the assignment below replaces it with the
    // requested one. Grey with alpha counts as colour here, because one plane has no room for the
    // alpha.
    const bool alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    const bool grey = (image.format & PNG_FORMAT_FLAG_COLOR) == 0 && !alpha;
    image.format = grey ? PNG_FORMAT_GRAY : PNG_FORMAT_BGRA;
    const int w = int(image.width), h = int(image.height);
    // An unsigned size too large for int typically turns negative and fails the lower test. The
    // upper limit keeps the buffer to 16384 * 16384 * 4 = 2^30 bytes, within a signed 32-bit
    // range.
    if (w < 1 || h < 1 || w > 16384 || h > 16384) {
        // Once reading has begun the image holds library memory, so each early exit has to release
        // it.
        png_image_free(&image);
        return false;
    }
    if (!frame->Init(w, h, grey ? 1 : 4, nullptr, grey ? PF_Plane8 : PF_BGRA8, true, false)) {
        png_image_free(&image);
        return false;
    }
    // The positive stride stores the top row first, the orientation the header promises for the
    // warning picture.
    if (!png_image_finish_read(&image, nullptr, frame->data, frame->stride, nullptr)) {
        png_image_free(&image);
        // Drops the partly written pixels; GetFrameWarning judges success by whether data is set.
        frame->Clear();
        return false;
    }
    if (hasAlpha) *hasAlpha = alpha;
    return true;
}
