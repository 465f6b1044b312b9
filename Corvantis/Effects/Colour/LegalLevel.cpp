/*
 * Maps the colour channels onto a chosen black and white level, compares the mapped values with
 * two limits, and marks or clamps what lies outside. On the CPU, Calibrate writes the picture and
 * collects marks in an overlay; ProcessVideoCalibrate then measures the waveform and draws marks,
 * icons and waveform in that order, and RenderT fills the edge ring last. The GPU road draws the
 * calibrated picture with its marks into a texture, and renders a second, detection texture that
 * is read back to decide which icons to show. Both roads take the ring from RingWidth and use the
 * same level formulas.
 */
#include "LegalLevel.h"

#include "BaseShaderHelper.h"
#include "ColourCommon.h"
#include "GLHeaders.h"
#include "Processors.h"
#include "ScopeInset.h"
#include "ScopeInternal.h"
#include "ScopePictures.h"
#include "ScopeShaders.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using namespace EffectTable;
using ColourFx::RowOf;

namespace {

// Positions in s_Params. The gaps (0, 4, 5, 10, 11 and 13) are group rows, which take a slot but
// are not read by the render.
enum : unsigned {
    kWhiteLimit = 1,
    kBlackLimit = 2,
    kDetect = 3,
    kWhiteLevel = 6,
    kBlackLevel = 7,
    kClamp = 8,
    kScope = 9,
    kPixels = 12,
};

// Warning colours (R, G, B): above the white limit, below the black limit.
constexpr uint8_t kWhiteWarning[3] = {250, 201, 32};
// The shader kFragmentVideoCalibrate repeats both colours as literals; change them together.
constexpr uint8_t kBlackWarning[3] = {226, 25, 30};

// Mapping, marking and clamping of one texel, as on the CPU in float; the
// ring "EdgeCrop" (a fraction of the image) takes the texel just inside.
#define TR_CALIBRATE_COMMON                                                                                      \
    "uniform int SwapChannelsSrc;\n"                                                                             \
    "uniform float fMinLegal;\n"                                                                                 \
    "uniform float fMaxLegal;\n"                                                                                 \
    "uniform float fMinLevel;\n"                                                                                 \
    "uniform float fMaxLevel;\n"                                                                                 \
    "uniform vec2 EdgeCrop;\n"                                                                                   \
    "uniform int nEnableDetection;\n"                                                                            \
    "uniform int nTruncate;\n"                                                                                   \
    "vec4 Inner() {\n"                                                                                           \
    "  vec2 size = Texture0.vTEX2TEXi_Scale;\n"                                                                  \
    "  vec2 ring = floor(EdgeCrop * size + 0.5);\n"                                                              \
    "  vec2 texi = clamp(floor(gl_TexCoord[0].xy * size), ring, size - 1.0 - ring);\n"                          \
    "  return TR_SWAP(SwapChannelsSrc, texture2D(Texture0_texture, TexCoordOfTexel(Texture0, texi)));\n"        \
    "}\n"                                                                                                        \
    "// A value on a limit is inside it, however the texel was rounded.\n"                                    \
    "bool Above(float v) { return v > fMaxLegal + 1e-6; }\n"                                                   \
    "bool Below(float v) { return v < fMinLegal - 1e-6; }\n"                                                   \
    "// mark: 0 none, 1 above the white limit, 2 below the black limit.\n"                                     \
    "vec4 Calibrate(vec4 s, out int mark) {\n"                                                                   \
    "  vec3 o = s.rgb * (fMaxLevel - fMinLevel) + fMinLevel;\n"                                                  \
    "  mark = 0;\n"                                                                                              \
    "  if ((nEnableDetection == 1 || nTruncate == 1) && s.a > 0.00001) {\n"                                      \
    "    for (int i = 0; i < 3; ++i) {\n"                                                                        \
    "      float v = i == 0 ? o.r : (i == 1 ? o.g : o.b);\n"                                                     \
    "      if (Above(v) || Below(v)) {\n"                                                                         \
    "        if (nEnableDetection == 1 && nTruncate == 0) mark = Above(v) ? 1 : 2;\n"                              \
    "        if (nTruncate == 1) v = Above(v) ? fMaxLegal : fMinLegal;\n"                                        \
    "      }\n"                                                                                                  \
    "      if (i == 0) o.r = v; else if (i == 1) o.g = v; else o.b = v;\n"                                       \
    "    }\n"                                                                                                    \
    "  }\n"                                                                                                      \
    "  if ((nTruncate == 0 && Below(min(o.r, min(o.g, o.b)))) || Above(max(o.r, max(o.g, o.b))))\n"            \
    "    o = s.rgb;\n"                                                                                           \
    "  return vec4(o, s.a);\n"                                                                                   \
    "}\n"

// The mark replaces the whole pixel, alpha included. When several channels lie outside, the last
// in the order red, green, blue decides the colour: red above the white limit with blue below the
// black limit gives the black warning, as it does in the CPU overlay.
const char kFragmentVideoCalibrate[] = TR_GLSL_PRELUDE TR_CALIBRATE_COMMON R"GLSL(
void main() {
    int mark;
    vec4 c = Calibrate(Inner(), mark);
    if (mark == 1) c = vec4(250.0, 201.0, 32.0, 255.0) / 255.0;
    if (mark == 2) c = vec4(226.0, 25.0, 30.0, 255.0) / 255.0;
    gl_FragColor = c;
}
)GLSL";

// Second byte (green) where a value exceeds the white limit, third (red)
// where one falls below the black limit.
const char kFragmentVideoCalibrateDetection[] = TR_GLSL_PRELUDE TR_CALIBRATE_COMMON R"GLSL(
void main() {
    int mark;
    Calibrate(Inner(), mark);
    gl_FragColor = vec4(mark == 2 ? 1.0 : 0.0, mark == 1 ? 1.0 : 0.0, 0.0, 0.0);
}
)GLSL";

const GPUHelper::ShaderStruct ssFragmentVideoCalibrate = GLSLBlock(kFragmentVideoCalibrate);
const GPUHelper::ShaderStruct ssFragmentVideoCalibrateDetection = GLSLBlock(kFragmentVideoCalibrateDetection);

// Sample values of a byte (8-bit: the byte; float: byte / 255).
template <class S>
auto Value(int byte) {
    // Lets the warning colours be written once as bytes and used for both kinds of sample.
    if constexpr (ColourFx::kIsFloat<S>)
        return byte * Processors::kByteToFloat;
    else
        return static_cast<uint8_t>(byte);
}

// fg over bg in place with straight alpha: bg keeps its colour where fg is
// transparent, whatever bg's own alpha (no darkening of semi-transparent
// pixels), and takes fg's where fg is opaque.
template <class S>
void OverStraight(CFrame& fg, CFrame& bg) {
    // Frames of different size are mixed over their common corner. Example in bytes: 250 at alpha
    // 128 over 50 at alpha 255 gives a = 0.502, k = 0.498 and out = 1, so v = 150.4 and 150 is
    // stored. With both alphas at one half, a = 0.5, k = 0.25 and out = 0.75, so the front colour
    // counts two thirds.
    const int w = std::min(fg.width, bg.width), h = std::min(fg.height, bg.height);
    constexpr float one = ColourFx::kIsFloat<S> ? 1.0f : 255.0f;
    for (int y = 0; y < h; ++y) {
        const S* f = RowOf<const S>(fg, y);
        S* b = RowOf<S>(bg, y);
        for (int x = 0; x < w; ++x) {
            const float a = ColourFx::Clamp01(f[x].a / one);
            // Besides saving work, this keeps out above zero for the division in mix, since out is
            // at least a.
            if (a <= 0) continue;
            const float ba = ColourFx::Clamp01(b[x].a / one), k = ba * (1 - a), out = a + k;
            const auto mix = [&](float fc, float bc) {
                const float v = (fc * a + bc * k) / out;
                // Adding 0.5 turns the truncating cast into rounding; the bound keeps 255 from
                // running over into 256.
                if constexpr (ColourFx::kIsFloat<S>)
                    return v;
                else
                    return static_cast<uint8_t>(std::min(255.0f, v + 0.5f));
            };
            b[x].r = mix(f[x].r, b[x].r);
            b[x].g = mix(f[x].g, b[x].g);
            b[x].b = mix(f[x].b, b[x].b);
            if constexpr (ColourFx::kIsFloat<S>)
                b[x].a = out;
            else
                b[x].a = static_cast<uint8_t>(std::min(255.0f, out * 255 + 0.5f));
        }
    }
}

// The sample type is taken from bg alone, so fg has to be in the same pixel format. Marks copies
// the format of its target for this, and DrawWarning converts its icon.
void OverStraight(CFrame& fg, CFrame& bg) {
    VideoScope::WithSampleType(bg.format, [&](auto tag) { OverStraight<decltype(tag)>(fg, bg); });
}

// The warning marks: an overlay frame like dst, made at the first mark; a
// row is cleared when it gets its first mark, and each row keeps the span
// its marks cover, so that nothing is made or drawn where nothing lands.
class Marks {
public:
    // Costs no overlay memory until the first mark. The frame "like" is held by reference and has
    // to outlive this object.
    Marks(const CFrame& like, int w, int h, MemoryAllocator* allocator)
        : like_(like), w_(w), h_(h), allocator_(allocator) {}
    // Where the mark of pixel (x, y) goes; null when the overlay could not be made.
    template <class S>
    S* At(int x, int y) {
        // A failed allocation is remembered, so it is not tried again for each further marked
        // pixel.
        if (!overlay_.data) {
            if (failed_ || !overlay_.Init(w_, h_, like_.bytesPerPixel, allocator_, like_.format, like_.flipped, false)) {
                failed_ = true;
                return nullptr;
            }
            // Made together with the overlay, so overlay data being present means that spans_ has
            // h_ entries; Draw relies on that.
            spans_.assign(static_cast<size_t>(h_), Span{});
        }
        Span& span = spans_[static_cast<size_t>(y)];
        // Has to run before the span is widened, because an empty span (x0 above x1) is what tells
        // that the row has not been used yet. Rows without a mark are neither cleared nor read.
        if (span.x0 > span.x1) std::memset(RowOf<S>(overlay_, y), 0, static_cast<size_t>(w_) * sizeof(S));
        span.x0 = std::min(span.x0, x);
        span.x1 = std::max(span.x1, x);
        return RowOf<S>(overlay_, y) + x;
    }
    // The marks over dst, row span by row span.
    void Draw(CFrame& dst) {
        if (!overlay_.data) return;
        for (int y = 0; y < h_; ++y) {
            const Span& span = spans_[static_cast<size_t>(y)];
            CFrame from, to;
            // One-row windows onto the overlay and onto dst, at the same place. A row whose
            // windows cannot be made is left without its marks.
            if (span.x0 <= span.x1 && from.Init(&overlay_, span.x0, y, span.x1 - span.x0 + 1, 1, overlay_.flipped, false) &&
                to.Init(&dst, span.x0, y, span.x1 - span.x0 + 1, 1, dst.flipped, dst.premultiplied))
                OverStraight(from, to);
        }
    }

private:
    struct Span {
        int x0 = 1, x1 = 0;  // none
    };
    const CFrame& like_;
    int w_, h_;
    MemoryAllocator* allocator_;
    CFrame overlay_;
    bool failed_ = false;
    std::vector<Span> spans_;
};

// The per-pixel pass over the rectangle (ring, ring) to (w - ring, h - ring).
template <class S>
void Calibrate(CFrame& src, CFrame& dst, Marks* marks, int w, int h, int ring, float blackLimit, float whiteLimit,
               float blackLevel, float whiteLevel, bool detect, bool clamp, bool& blackWarning, bool& whiteWarning) {
    using V = ColourFx::PlaneOf<S>;
    constexpr bool isFloat = ColourFx::kIsFloat<S>;
    // The 8-bit case works in whole codes from CodeValues, the float case in fractions that keep
    // what those codes truncate. A white limit of 0.95 is 252 in bytes but 252.5 / 255 in float.
    const CLegalLevel::Levels codes = CLegalLevel::CodeValues(blackLimit, whiteLimit, blackLevel, whiteLevel);
    uint8_t table[256];
    CLegalLevel::BuildTable(codes.blackLevel, codes.whiteLevel, table);
    // Limits and levels in sample units; a float on a limit (up to the
    // rounding of the slider's product) is inside it.
    constexpr float eps = isFloat ? 1e-6f : 0.0f;
    const float lb = isFloat ? blackLimit * 50 / 255 - eps : float(codes.blackLimit);
    const float lw = isFloat ? (whiteLimit * 50 + 205) / 255 + eps : float(codes.whiteLimit);
    // Used by the float mapping alone; bytes go through the table.
    const float ob = blackLevel * 50 / 255, ow = (whiteLevel * 50 + 205) / 255;
    S white{}, black{};
    white.r = Value<S>(kWhiteWarning[0]);
    white.g = Value<S>(kWhiteWarning[1]);
    white.b = Value<S>(kWhiteWarning[2]);
    white.a = Value<S>(255);
    black.r = Value<S>(kBlackWarning[0]);
    black.g = Value<S>(kBlackWarning[1]);
    black.b = Value<S>(kBlackWarning[2]);
    black.a = Value<S>(255);
    // 8-bit: which mapped values fall outside the limits; a pixel with none
    // takes its mapped values.
    uint8_t outside[256] = {};
    // The test is made on the mapped value but indexed by the source value. With levels 0 and 255
    // the table changes nothing, so a white limit of 252 flags the inputs 253, 254 and 255.
    if constexpr (!isFloat)
        for (int v = 0; v < 256; ++v) outside[v] = table[v] > lw || table[v] < lb;
    // Pixels in the ring are not written here; the border fill in RenderT supplies them
    // afterwards. A frame no wider or higher than two rings gets no pass.
    for (int y = ring; y < h - ring; ++y) {
        const S* s = RowOf<const S>(src, y);
        S* d = RowOf<S>(dst, y);
        for (int x = ring; x < w - ring; ++x) {
            const S in = s[x];
            if constexpr (!isFloat) {
                // A shortcut with the same result as the long way below: with the three mapped
                // values inside the limits there is nothing to mark or clamp, and they are taken
                // as they are.
                if (!(outside[in.r] | outside[in.g] | outside[in.b])) {
                    S out = in;
                    out.r = table[in.r];
                    out.g = table[in.g];
                    out.b = table[in.b];
                    d[x] = out;
                    continue;
                }
            }
            V c[3];
            if constexpr (isFloat) {
                // NaN is the one value unequal to itself; it counts as 0 and so lands on the black
                // level instead of spreading through the comparisons.
                const auto map = [&](float v) { return (v == v ? v : 0.0f) * (ow - ob) + ob; };
                c[0] = map(in.r);
                c[1] = map(in.g);
                c[2] = map(in.b);
            } else {
                c[0] = table[in.r];
                c[1] = table[in.g];
                c[2] = table[in.b];
            }
            // Fully transparent pixels are neither marked nor clamped, as their colour does not
            // show.
            const bool opaque = isFloat ? float(in.a) > 0.00001f : in.a != 0;
            if ((detect || clamp) && opaque) {
                for (V& v : c) {
                    if (!(v > lw || v < lb)) continue;
                    // Clamping takes precedence over detection: with both on, values are clamped
                    // and neither marks nor warnings arise.
                    if (detect && !clamp) {
                        (v > lw ? whiteWarning : blackWarning) = true;
                        // The flag above is set first, so the icon still appears when the overlay
                        // could not be made. A later channel overwrites the mark of an earlier
                        // one.
                        if (S* o = marks ? marks->At<S>(x, y) : nullptr) *o = v > lw ? white : black;
                    }
                    // Takes back the tolerance built into lw and lb, so that the stored value is
                    // the limit itself. For bytes eps is 0.
                    if (clamp) v = static_cast<V>(v > lw ? lw - eps : lb + eps);
                }
            }
            S out = in;
            const V lo = std::min({c[0], c[1], c[2]}), hi = std::max({c[0], c[1], c[2]});
            // A pixel still outside the limits keeps its three source values rather than the
            // mapped ones, whether or not detection is on. Example: with black level 10 and black
            // limit 18, the source (0, 100, 200) maps red to 10, below 18, so the pixel is written
            // as (0, 100, 200). With clamping on, only the upper side is tested.
            if (!((!clamp && lo < lb) || hi > lw)) {
                out.r = c[0];
                out.g = c[1];
                out.b = c[2];
            }
            d[x] = out;
        }
    }
}

}  // namespace

// The order has to match the enum above and the columns of TR_PRESET. Sliders store 0 to 1
// whatever range they show: 80 to 100 for the white ones, 0 to 20 for the black ones. Group rows
// come in pairs that open (false) and close (true) a section.
const ParamDef CLegalLevel::s_Params[14] = {
    Group("Detection", false, 0, 0, 0, 0),
    Slider("White Limit", 80, 100, 1.0f, 77, 20, 0, 0, 1),
    Slider("Black Limit", 0, 20, 0.0f, 11, 20, 0, 0, 1),
    Check("Enable Detection", true, 11, 130, 120, 20),
    Group("Detection", true, 0, 0, 140, 170),
    Group("Correction", false, 0, 0, 0, 0),
    Slider("White Level", 80, 100, 1.0f, 231, 20, 0, 0, 1),
    Slider("Black Level", 0, 20, 0.0f, 165, 20, 0, 0, 1),
    Check("Clamp to Limits", false, 165, 110, 120, 0),
    Check("Calibration Scope", false, 165, 135, 120, 20),
    Group("Correction", true, 154, 0, 140, 170),
    Group("Edge Crop", false, 308, -170, 300, 100),
    Slider("Pixels", 0, 5, 0.0f, 319, 20, 0, 0, 0),
    Group("Edge Crop", true, 308, 0, 70, 112),
};

const char* const CLegalLevel::s_szToolTips[1] = {nullptr};

const char* const CLegalLevel::s_szPresetNames[5] = {
    "Reset to None", "2 Pixel Edge Clean", "Just Fix It", "Set 7.5 Black Levels", "Show Waveform",
};

// Puts the eight real settings into their slots and zeros into the six group slots, so that a
// preset row reads without the gaps.
#define TR_PRESET(wl, bl, det, wv, bv, clamp, scope, px) \
    {0, Float(wl), Float(bl), det, 0, 0, Float(wv), Float(bv), clamp, scope, 0, 0, Float(px), 0}
// Rows follow s_szPresetNames. The third sets limits of 0.95 and 0.05, codes 252 and 2, with a
// black level of code 2 and clamping on; the fourth sets black limit and black level to 0.375,
// code 18.
const uint64_t CLegalLevel::s_llPresetData[5][14] = {
    TR_PRESET(1.0f, 0.0f, 1, 1.0f, 0.0f, 0, 0, 0.0f),
    TR_PRESET(1.0f, 0.0f, 1, 1.0f, 0.0f, 0, 0, 0.4f),
    TR_PRESET(0.95f, 0.05f, 1, 1.0f, 0.05f, 1, 0, 0.4f),
    TR_PRESET(1.0f, 0.375f, 1, 1.0f, 0.375f, 0, 0, 0.0f),
    TR_PRESET(1.0f, 0.0f, 1, 1.0f, 0.0f, 0, 1, 0.0f),
};
#undef TR_PRESET

// Every program a render uses: calibration, detection, the scope's and the copy.
const GPUHelper::ShaderStruct* const CLegalLevel::s_VertexList[12] = {
    &CommonShaders::ssVertexDefault, &CommonShaders::ssVertexDefault, &CommonShaders::ssVertexDefault,
    &CommonShaders::ssVertexDefault, &CommonShaders::ssVertexBiTexture, TR_SCOPE_VERTEX_STAGES, nullptr};
// Paired by position with s_VertexList: the alpha blend stands fifth because the two-texture
// vertex stage does. Both lists end in null.
const GPUHelper::ShaderStruct* const CLegalLevel::s_FragmentList[12] = {
    &ssFragmentVideoCalibrate, &ssFragmentVideoCalibrateDetection, &ssCopyShaderFromInput,
    &CommonShaders::ssCopy_FCopy, &ssFragmentAlphaBlend, TR_SCOPE_FRAGMENT_STAGES, nullptr};

CLegalLevel::CLegalLevel() = default;

// Sliders from 0 to 1 give black codes 0 to 50 and white codes 205 to 255, so white stays above
// black and the mapping keeps its direction. Truncation comes before the offset: 0.95 is 47.5,
// then 47, then 252.
CLegalLevel::Levels CLegalLevel::CodeValues(float blackLimit, float whiteLimit, float blackLevel, float whiteLevel) {
    return Levels{static_cast<int>(blackLimit * 50), static_cast<int>(whiteLimit * 50) + 205,
                  static_cast<int>(blackLevel * 50), static_cast<int>(whiteLevel * 50) + 205};
}

// The slider's end (shown as 5) bounds it, so that it converts.
int CLegalLevel::RingWidth(float pixels) {
    // One less than the shown number of pixels: 0.4 is 2 and gives a ring of 1, the slider's end
    // is 5 and gives 4, and 0.2 is 1 and gives none. Zero, negative values and NaN fail the
    // comparison and give 0.
    return pixels > 0 ? std::max(static_cast<int>(std::min(pixels, 1.0f) * 5) - 1, 0) : 0;
}

// A straight line from blackLevel at 0 to whiteLevel at 255, truncated. For 18 and 255, input 0
// gives 18, input 128 gives 118.96 + 18, stored as 136, and 255 stays 255. Levels 0 and 255 leave
// each code as it is.
void CLegalLevel::BuildTable(int blackLevel, int whiteLevel, uint8_t table[256]) {
    for (int i = 0; i < 256; ++i) {
        const int v = static_cast<int>(float(i * (whiteLevel - blackLevel)) / 255 + float(blackLevel));
        table[i] = static_cast<uint8_t>(std::clamp(v, 0, 255));
    }
}

// Places the icon with its centre at the fractions fx and fy of the frame. It is scaled first,
// then brought to the row order and format of dst, and blended last.
void CLegalLevel::DrawWarning(CFrame& dst, CFrame& icon, float fx, float fy, float A, MemoryAllocator* allocator) {
    const int iw = dst.width / 10;
    // The height keeps the icon's proportions after division by the pixel aspect A, and is rounded
    // down to an even number. Frames less than ten pixels wide give iw = 0 and get no icon.
    const int ih = (static_cast<int>(iw * icon.height / A) / icon.width) & ~1;
    if (iw <= 0 || ih <= 0) return;
    CFrame scaled, converted;
    if (!scaled.Init(iw, ih, icon.bytesPerPixel, allocator, icon.format, icon.flipped, false) ||
        !Processors::CResize().Process(&icon, &scaled, 2))
        return;
    // The flag changes only when the flip succeeded, so that it keeps describing the rows as they
    // lie.
    if (scaled.flipped != dst.flipped && Processors::CFlip().Process(&scaled)) scaled.flipped = dst.flipped;
    CFrame* ready = &scaled;
    // OverStraight reads both frames with the sample type of dst, so an icon in another format has
    // to be converted first.
    if (dst.format != PF_BGRA8) {
        if (!converted.Init(iw, ih, dst.bytesPerPixel, allocator, dst.format, dst.flipped, false) ||
            !Processors::CColorSpaceConverter().Process(&scaled, &converted))
            return;
        ready = &converted;
    }
    // Counted from the other end in a flipped frame: for a height of 1000, 0.85 is row 850, or 999
    // - 850 = 149 when flipped.
    int yc = static_cast<int>(dst.height * fy);
    if (dst.flipped) yc = dst.height - 1 - yc;
    const int x = static_cast<int>(dst.width * fx) - dst.width / 20, y = yc - ih / 2;
    // Clipped to the frame: wide or short frames put the icon partly outside.
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    // The clipped part starts inside the icon by the amount cut off: with x = -5 the window into
    // the icon begins at its column 5 and lands on column 0 of dst.
    const int x1 = std::min(x + iw, dst.width), y1 = std::min(y + ih, dst.height);
    CFrame part, place;
    if (x1 > x0 && y1 > y0 && part.Init(ready, x0 - x, y0 - y, x1 - x0, y1 - y0, ready->flipped, false) &&
        place.Init(&dst, x0, y0, x1 - x0, y1 - y0, dst.flipped, dst.premultiplied))
        OverStraight(part, place);
}

void CLegalLevel::ProcessVideoCalibrate(unsigned w, unsigned h, CFrame& src, CFrame& dst, float blackLimit,
                                        float whiteLimit, bool detect, float blackLevel, float whiteLevel, bool clamp,
                                        int ring, bool scope, MemoryAllocator* allocator, RenderInfo* info) {
    AspectHelper aspect;
    aspect.Init(info, true, false);
    bool blackWarning = false, whiteWarning = false;
    // Built even without detection, as it allocates nothing by itself; Calibrate then gets a null
    // pointer instead.
    Marks marks(dst, int(w), int(h), allocator);
    VideoScope::WithSampleType(src.format, [&](auto tag) {
        Calibrate<decltype(tag)>(src, dst, detect ? &marks : nullptr, int(w), int(h), ring, blackLimit,
                                 whiteLimit, blackLevel, whiteLevel, detect, clamp, blackWarning, whiteWarning);
    });
    const Levels codes = CodeValues(blackLimit, whiteLimit, blackLevel, whiteLevel);
    CFrame waveform;
    if (scope) {
        // For h = 1080 and square pixels this is 1339 / 2 = 669 by 540.
        const int sw = static_cast<int>(h * 1.24f * aspect.m_fAspect) / 2, sh = int(h) / 2;
        CFrame view;
        if (sw > 0 && sh > 0 &&
            waveform.Init(sw, sh, dst.bytesPerPixel, allocator, dst.format, dst.flipped, false) &&
            view.Init(&dst, ring, ring, std::max(dst.width - 2 * ring, 1), std::max(dst.height - 2 * ring, 1),
                      dst.flipped, dst.premultiplied))
            m_Scope.DrawRGBParade(&view, &waveform, allocator, info, VideoScope::kScopeWaveform, codes.blackLevel,
                                  codes.whiteLevel);
    }
    // Drawn after the waveform was measured, so that the warning colours do not show up in it.
    if (detect && (blackWarning || whiteWarning)) marks.Draw(dst);
    // Both icons are wrapped with the dimensions and row span of the white one, so the two
    // pictures have to share one size. The single fraction f serves for x and y, which puts the
    // icons on the diagonal.
    const auto icon = [&](const uint8_t* pixels, float f) {
        CFrame frame;
        frame.Init(const_cast<uint8_t*>(pixels), nWhiteWarningIconWidth, nWhiteWarningIconHeight,
                   nWhiteWarningIconByteSpan, 4, PF_BGRA8, false, false);
        DrawWarning(dst, frame, f, f, aspect.m_fAspect, allocator);
    };
    if (whiteWarning && !clamp) icon(pWhiteWarningIconData, 0.85f);
    if (blackWarning && !clamp) icon(pBlackWarningIconData, 0.15f);
    // Pasted last, so it covers marks and icons that lie beneath it.
    if (waveform.data) VideoScope::PlaceInset(waveform, dst, int(w) - 5 - waveform.width, 5, false, true);
}

template <class S>
bool CLegalLevel::RenderT(CpuRender& r) {
    const ParamValues& p = r.params;
    // Checked before the conversions to int below, which are undefined for NaN and infinity.
    if (!ColourFx::SlidersFinite(p, {kWhiteLimit, kBlackLimit, kWhiteLevel, kBlackLevel, kPixels})) return false;
    const int w = ColourFx::RegionWidth(r.src, r.dst), h = ColourFx::RegionHeight(r.src, r.dst);
    const int c = static_cast<int>(p.Slider(kPixels) * 5), ring = RingWidth(p.Slider(kPixels));
    ProcessVideoCalibrate(unsigned(w), unsigned(h), r.src, r.dst, p.Slider(kBlackLimit), p.Slider(kWhiteLimit),
                          p.Check(kDetect), p.Slider(kBlackLevel), p.Slider(kWhiteLevel), p.Check(kClamp), ring,
                          p.Check(kScope), &r.allocator, r.info);
    // Runs after everything else is drawn, so the ring also replaces marks, icons or waveform that
    // reach into it.
    if (c > 0 && ring > 0) Processors::CFillBorder().Process(&r.dst, &r.dst, ring, ring);
    return true;
}

// Other layouts: no pass (nothing to measure), but the edge ring still runs
// where the toolkit handles the layout.
bool CLegalLevel::RenderOther(CpuRender& r) {
    const float pixels = r.params.Slider(kPixels);
    if (!std::isfinite(pixels)) return false;
    const int ring = RingWidth(pixels);
    if (ring > 0) Processors::CFillBorder().Process(&r.dst, &r.dst, ring, ring);
    return true;
}

template <class S>
bool DetectWarningsGPU(GPUHelper& gpu, TextureParams* detection, bool& black, bool& white, float, float,
                       MemoryAllocator* allocator) {
    // Cleared first, so a failed read back reports no warning.
    black = white = false;
    IVideoHostGL* host = gpu.GetHostGL();
    if (!host || !detection || detection->width <= 0 || detection->height <= 0) return false;
    // The texture's own bytes per pixel, whatever the source's.
    const int bpp = detection->format == PF_BGRA32F || detection->format == PF_ARGB32F ? 16 : 4;
    CFrame frame;
    if (!frame.Init(detection->width, detection->height, bpp, allocator, bpp == 16 ? PF_BGRA32F : PF_BGRA8, false,
                    false) ||
        !host->DumpTexture(gpu.GetContext(), *detection, frame.width, frame.height, frame.stride, frame.data))
        return false;
    // Stops after the row in which both warnings have been found, as further pixels cannot change
    // the answer.
    for (int y = 0; y < frame.height && !(black && white); ++y) {
        const uint8_t* row = frame.data + static_cast<ptrdiff_t>(y) * frame.stride;
        for (int x = 0; x < frame.width; ++x) {
            const uint8_t* px = row + x * bpp;
            // Samples lie in the order blue, green, red, alpha: index 1 is the green that the
            // detection shader sets for white, index 2 the red that it sets for black.
            const bool g = bpp == 16 ? reinterpret_cast<const float*>(px)[1] != 0 : px[1] != 0;
            const bool r = bpp == 16 ? reinterpret_cast<const float*>(px)[2] != 0 : px[2] != 0;
            white = white || g;
            black = black || r;
        }
    }
    return true;
}

// The template's body is in this source file, so the version for VideoSample is instantiated here
// for callers elsewhere.
template bool DetectWarningsGPU<VideoSample>(GPUHelper&, TextureParams*, bool&, bool&, float, float,
                                             MemoryAllocator*);

bool CLegalLevel::RenderPass(GpuRender& r) {
    const ParamValues& p = r.params;
    if (!r.info || !ColourFx::SlidersFinite(p, {kWhiteLimit, kBlackLimit, kWhiteLevel, kBlackLevel, kPixels}))
        return false;
    AspectHelper aspect;
    aspect.Init(r.info, true, false);
    MemoryAllocator allocator(r.host);
    const int W = std::min(r.src->width, r.dst->width), H = std::min(r.src->height, r.dst->height);
    // The same fractions as in Calibrate's float case, without its tolerance, which the shader
    // adds in Above and Below.
    const float minLegal = p.Slider(kBlackLimit) * 50 / 255, maxLegal = (p.Slider(kWhiteLimit) * 50 + 205) / 255;
    const float minLevel = p.Slider(kBlackLevel) * 50 / 255, maxLevel = (p.Slider(kWhiteLevel) * 50 + 205) / 255;
    // The ring as on the CPU: max(c - 1, 0) pixels.
    const int ring = RingWidth(p.Slider(kPixels));
    const bool detect = p.Check(kDetect), clamp = p.Check(kClamp), scope = p.Check(kScope);
    const bool flipped = r.src->flipped != 0;
    return VideoScope::RenderThroughTexture(*this, r.src, r.dst, [&](TextureParams& P) {
        using VideoScope::PassResult;
        GLShaderProgram copy, blend, calibrate, detection;
        if (!CreateShader(CommonShaders::ssVertexDefault, ssCopyShaderFromInput, copy) ||
            !CreateShader(CommonShaders::ssVertexBiTexture, ssFragmentAlphaBlend, blend) ||
            !CreateShader(CommonShaders::ssVertexDefault, ssFragmentVideoCalibrate, calibrate) ||
            !CreateShader(CommonShaders::ssVertexDefault, ssFragmentVideoCalibrateDetection, detection)) {
            for (GLShaderProgram* g : {&copy, &blend, &calibrate, &detection}) FreeShader(*g);
            return PassResult::Failed;
        }
        // Serves both the picture and the detection texture. For detection it forces marking on
        // and truncation off, since the shader sets a mark only in that combination.
        const auto pass = [&](GLShaderProgram& program, const TextureParams& target, bool forDetection) {
            if (!SetRenderTarget(&target, false, false, false) || !program.Bind(target.width, target.height))
                return false;
            SetCurrentProgram(&program);
            program.SetInt1("SwapChannelsSrc", IsAlphaFirst(r.src->format) ? 1 : 0);
            program.SetFloat1("fMinLegal", minLegal);
            program.SetFloat1("fMaxLegal", maxLegal);
            program.SetFloat1("fMinLevel", minLevel);
            program.SetFloat1("fMaxLevel", maxLevel);
            // Passed as a fraction of the source; the shader multiplies by the size and rounds,
            // which gives the whole number of pixels back.
            program.SetFloat2("EdgeCrop", float(ring) / r.src->width, float(ring) / r.src->height);
            program.SetInt1("nEnableDetection", forDetection || detect ? 1 : 0);
            program.SetInt1("nTruncate", forDetection ? 0 : clamp ? 1 : 0);
            const bool ok = BuildQuad(*r.src, false);
            m_pContext->UseProgram(0);
            SetCurrentProgram(nullptr);
            return ok;
        };
        PassResult result = pass(calibrate, P, false) ? PassResult::Done : PassResult::Failed;
        // Clears t before trying, so a refused size or a failed creation leaves a null texture for
        // the release at the end.
        const auto texture = [&](TextureParams& t, const char* name, int w, int h, PixelFormat format,
                                 const void* pixels, int stride) {
            std::memset(&t, 0, sizeof(t));
            return w > 0 && h > 0 &&
                   m_pHostGL->CreateTexture(m_pContext, &t, name, w, h, format, const_cast<void*>(pixels), stride,
                                            nullptr) &&
                   t.texture;
        };
        TextureParams S, D, Q, icons[2];
        // Steps below may be skipped, and the release at the end looks at all five textures;
        // cleared ones are passed over.
        std::memset(&S, 0, sizeof(S));
        std::memset(&D, 0, sizeof(D));
        std::memset(&Q, 0, sizeof(Q));
        std::memset(icons, 0, sizeof(icons));
        if (result == PassResult::Done && scope) {
            const int m = std::min(W, H);
            if (texture(S, "scope", static_cast<int>(m * 1.24f * aspect.m_fAspect) / 2, m / 2, r.dst->format,
                        nullptr, 0)) {
                m_Scope.DrawRGBParadeGPU(&P, &S, this, &allocator, VideoScope::kScopeWaveform,
                                         static_cast<int>(255 * minLevel), static_cast<int>(255 * maxLevel), nullptr);
                // Fractions of the picture with a margin of 5 pixels. For W = 1920 and a scope 669
                // wide, it runs from 1246 / 1920 = 0.649 to 1 - 5 / 1920 = 0.997.
                GPUStuff::TextureRect at{float(W - 5 - S.width) / W, 5.0f / H, 1 - 5.0f / W, float(5 + S.height) / H};
                if (!SetRenderTarget(&P, false, false, false) || !VideoScope::DrawInsetGPU(this, copy, S, at, false))
                    result = PassResult::Partial;
            }
        }
        bool black = false, white = false;
        // Draws the source a second time instead of reading P, which by now carries marks and
        // perhaps the waveform. With clamping on no warning can arise, so the step is skipped. If
        // it fails, the picture stays without icons and the result is unchanged.
        if (result != PassResult::Failed && detect && !clamp &&
            texture(D, "detection", r.src->width, r.src->height, PF_BGRA8, nullptr, 0) &&
            SetRenderTarget(&D, false, false, false)) {
            glClearColor(0, 0, 0, 0);
            glClear(GL_COLOR_BUFFER_BIT);
            if (pass(detection, D, true))
                DetectWarningsGPU<VideoSample>(*this, &D, black, white, minLegal, maxLegal, &allocator);
            SetRenderTarget(nullptr, false, false, false);
        }
        if (result != PassResult::Failed && (black || white) &&
            texture(Q, "warnings", P.width, P.height, P.format, nullptr, 0) && SetRenderTarget(&Q, false, false, false)) {
            glClearColor(0, 0, 0, 0);
            glClear(GL_COLOR_BUFFER_BIT);
            // The icon is a tenth of the width, and k is the matching share of the height: for
            // 1920 x 1080 with square pixels, 192 / 1080 = 0.178.
            const float k = 0.1f * r.src->width / aspect.m_fAspect / r.src->height;
            // Here x and y are corners, where the CPU road gives centres. At 0.178 high the black
            // icon is centred at 0.06 + 0.089 = 0.149, close to the CPU's 0.15.
            const struct {
                bool on;
                const char* name;
                const uint8_t* pixels;
                float x, y;
            } warnings[] = {{black, "MIN_WARN_ICON", pBlackWarningIconData, 0.1f, 0.06f},
                            {white, "MAX_WARN_ICON", pWhiteWarningIconData, 0.8f, 0.76f}};
            for (int i = 0; i < 2; ++i) {
                const auto& w = warnings[i];
                if (!w.on || !texture(icons[i], w.name, nWhiteWarningIconWidth, nWhiteWarningIconHeight, PF_BGRA8,
                                      w.pixels, nWhiteWarningIconByteSpan))
                    continue;
                // For a flipped source the rectangle is mirrored and its edges change places,
                // which turns the icon as well: 0.06 to 0.238 becomes 0.94 to 0.762.
                GPUStuff::TextureRect at = flipped ? GPUStuff::TextureRect{w.x, 1 - w.y, w.x + 0.1f, 1 - (w.y + k)}
                                                   : GPUStuff::TextureRect{w.x, w.y, w.x + 0.1f, w.y + k};
                icons[i].texture->SetFilter(GL_LINEAR);
                SetRenderTarget(&Q, false, false, false);
                VideoScope::DrawInsetGPU(this, copy, icons[i], at, false);
            }
            // Over the picture without darkening it: colour by the icon's
            // alpha, alpha as a + b (1 - a).
            GLBlender blender;
            blender.Initialize(m_pContext);
            if (SetRenderTarget(&P, false, false, false) && blender.Enable(GLBlender::Add, GLBlender::Add)) {
                // Alpha needs factors of its own: an icon alpha of 0.5 over 0.5 gives 0.5 + 0.5 x
                // 0.5 = 0.75, where the colour factors would give 0.5.
                m_pContext->BlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
                if (!VideoScope::DrawInsetGPU(this, copy, Q, GPUStuff::TextureRect{0, 0, 1, 1}, false))
                    result = PassResult::Partial;
            }
            blender.Terminate();
            // Switched off again so that later draws in this context are not blended.
            m_pContext->Disable(GL_BLEND);
        }
        for (TextureParams* t : {&S, &D, &Q, &icons[0], &icons[1]})
            if (t->texture) FreeTexture(*t);
        for (GLShaderProgram* g : {&copy, &blend, &calibrate, &detection}) FreeShader(*g);
        return result;
    });
}
