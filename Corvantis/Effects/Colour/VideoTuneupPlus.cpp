/*
 * Corrects the picture with one colour matrix, then optionally measures the corrected result with
 * video scopes and lays them over it or beside it. The CPU route writes the corrected picture to
 * the destination and lets ShowScopes draw on top; the GPU route does the same through an
 * intermediate texture. Both share BuildTwist, ScopeSize and the table of quarters, so that the
 * screen is arranged alike. The order matters throughout: the twist comes first, the scopes read
 * its output, and the four-part screen is assembled on a separate canvas that replaces the picture
 * only at the end.
 */
#include "VideoTuneupPlus.h"

#include "BaseShaderHelper.h"
#include "ColourCommon.h"
#include "GLHeaders.h"
#include "GPUProcessors.h"
#include "Processors.h"
#include "ScopeInset.h"
#include "ScopeShaders.h"
#include "VideoTuneup.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

using namespace EffectTable;
using Processors::CColorTwist;

namespace {

// Indices into s_Params, in the same order as the columns of s_llPresetData; a new slider has to
// be inserted in all three places.
enum : unsigned { kContrast, kCentre, kBrightness, kSaturation, kHue, kScopes };

// The position in this list is the stored value: 0 draws nothing, 1 to 3 go through ScopeType, and
// 4 builds the four-part screen.
const char* const kScopeChoices[] = {"None", "Vector (color)", "Waveform", "Histogram", "All Three"};

// The scope type of a "Video Scopes" choice 1 to 3.
int ScopeType(int choice) {
    // Anything other than 1 or 2 comes out as the histogram, so callers must deal with 0 and 4
    // before asking.
    return choice == 1 ? VideoScope::kScopeVectorColor
           : choice == 2 ? VideoScope::kScopeWaveform
                         : VideoScope::kScopeHistogram;
}

bool Linear(const TextureParams& t, bool on) { return t.texture && t.texture->SetFilter(on ? GL_LINEAR : GL_NEAREST); }

}  // namespace

const ParamDef CVideoTuneupPlus::s_Params[6] = {
    Slider("Contrast", -100, 100, 0.5f, 0, 0, 48, 30),
    Slider("Contrast Center", -100, 100, 0.5f, 66, 0, 48, 30),
    Slider("Brightness", -100, 100, 0.5f, 132, 0, 48, 30),
    Slider("Saturation", -100, 100, 0.5f, 0, 100, 48, 30),
    Slider("Hue", -100, 100, 0.5f, 66, 100, 48, 30),
    Choice("Video Scopes", kScopeChoices, 0, 0, 197, 100, 30),
};

const char* const CVideoTuneupPlus::s_szToolTips[1] = {nullptr};

const char* const CVideoTuneupPlus::s_szPresetNames[14] = {
    "Reset to None",    "2 to 1 Blacks", "2 to 1 Brights",  "A Little Tune",   "B&W Bloom",
    "B&W Flat",         "B&W XP",        "Brighten",        "Darken",          "Log to Beautiful",
    "Punchy Colors",    "Show All Scopes", "Show Waveform", "Washed Out",
};

// The scope choice goes in as a plain integer, while the sliders are wrapped by Float().
#define TR_PRESET(c, cc, b, s, h, scope) {Float(c), Float(cc), Float(b), Float(s), Float(h), scope}
const uint64_t CVideoTuneupPlus::s_llPresetData[14][6] = {
    TR_PRESET(0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0),        TR_PRESET(0.575f, 0.75f, 0.5f, 0.5f, 0.5f, 0),
    TR_PRESET(0.575f, 0.25f, 0.5f, 0.5f, 0.5f, 0),     TR_PRESET(0.525f, 0.675f, 0.515f, 0.515f, 0.5f, 0),
    TR_PRESET(0.55f, 0.0f, 0.5f, 0.0f, 0.5f, 0),       TR_PRESET(0.425f, 0.25f, 0.5f, 0.0f, 0.5f, 0),
    TR_PRESET(0.575f, 0.75f, 0.5f, 0.0f, 0.5f, 0),     TR_PRESET(0.525f, 0.5f, 0.565f, 0.405f, 0.495f, 0),
    TR_PRESET(0.43f, 0.665f, 0.355f, 0.605f, 0.5f, 0), TR_PRESET(0.65f, 0.25f, 0.5f, 0.45f, 0.5f, 0),
    TR_PRESET(0.525f, 0.25f, 0.5f, 0.525f, 0.5f, 0),   TR_PRESET(0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 4),
    TR_PRESET(0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 2),        TR_PRESET(0.395f, 0.26f, 0.67f, 0.245f, 0.5f, 0),
};
#undef TR_PRESET

// Every program a render uses: the twist, the copy and the scopes' own.
const GPUHelper::ShaderStruct* const CVideoTuneupPlus::s_VertexList[9] = {
    &CommonShaders::ssVertexDefault, &CommonShaders::ssVertexDefault, TR_SCOPE_VERTEX_STAGES, nullptr};
// Entries pair up by position with s_VertexList, and both lists end in nullptr, so a program has
// to be added to both at the same place.
const GPUHelper::ShaderStruct* const CVideoTuneupPlus::s_FragmentList[9] = {
    &CVideoTuneup::TwistProgram(), &CommonShaders::ssCopy_FCopy, TR_SCOPE_FRAGMENT_STAGES, nullptr};

CVideoTuneupPlus::CVideoTuneupPlus() = default;

// Mid-slider values come out almost neutral: contrast 0.5 gives K = 3.8 * 0.46 * 0.46 + 0.2, about
// 1.004, brightness 0.5 gives B 0, saturation 0.5 gives S about 1 and hue 0.5 gives H 0. Contrast
// 0.04 is the lowest point of the K curve, at 0.2, so values below it raise the contrast again
// slightly.
void CVideoTuneupPlus::BuildTwist(float contrast, float centre, float brightness, float saturation, float hue,
                                  bool eightBit, CColorTwist::Twist twist) {
    const float K = ContrastFactor(contrast);
    // The pivot needs the same units as the pixels: centre 0.5 is 127.5 for 8-bit samples and 0.5
    // for the others.
    const float P = eightBit ? 255 * centre : centre;
    const float B = eightBit ? 512 * brightness - 256 : 2 * brightness - 1;
    const float S = static_cast<float>(std::pow(double(saturation), double(1.58496f))) * 3;
    const float H = 180 - 360 * hue;
    CColorTwist::Matrix m, step;
    CColorTwist::Identity(m);
    const auto translate = [&](float v) {
        // step is shared by the shifts and the scale, so it is rebuilt from identity on every
        // call; leftovers of the previous step would otherwise be multiplied in again.
        CColorTwist::Identity(step);
        step[4][0] = step[4][1] = step[4][2] = v;
        CColorTwist::Multiply(step, m, true);
    };
    // The scale sits between two opposite shifts, which is what gives it a pivot. Matrix products
    // depend on their order, so these calls cannot be rearranged freely. With K at 1 the shifts
    // cancel and the centre has no effect.
    translate(P);
    CColorTwist::Identity(step);
    step[0][0] = step[1][1] = step[2][2] = K;
    CColorTwist::Multiply(step, m, true);
    translate(-P);
    translate(B);
    CColorTwist::SetSaturation(m, S);
    CColorTwist::RotateHue(m, H);
    CColorTwist::ToTwist(m, twist);
}

// Fits the scope into half the picture's width and height, where f is the scope's width divided by
// its height. If f is wider than the picture, the width limits: 1920 x 1080 with f 2 gives 960 x
// 480. Otherwise the height limits: f 1 with square pixels gives 540 x 540. h must not be 0, and a
// picture one pixel wide or high can yield a size of 0, which callers have to reject.
void CVideoTuneupPlus::ScopeSize(int w, int h, int type, float pixelAspect, int& sw, int& sh) {
    const float r = float(w) / float(h), f = VideoScope::CVideoScope::GetSizeFactor(type);
    if (f > r) {
        sw = w / 2;
        sh = static_cast<int>((w / 2) / f);
    } else {
        sh = h / 2;
        sw = static_cast<int>(f * ((h / 2) * pixelAspect));
    }
}

bool CVideoTuneupPlus::InitAndDrawScope(CFrame* picture, CFrame& scope, MemoryAllocator* allocator, int type,
                                        RenderInfo* info) {
    // Also keeps a zero height away from the division in ScopeSize.
    if (!picture || picture->width <= 0 || picture->height <= 0) return false;
    AspectHelper aspect;
    aspect.Init(info, true, false);
    int sw, sh;
    ScopeSize(picture->width, picture->height, type, aspect.m_fAspect, sw, sh);
    // Halving and truncating can leave nothing to draw for a tiny picture. The scope frame takes
    // the picture's format and sample size.
    if (sw <= 0 || sh <= 0 ||
        !scope.Init(sw, sh, picture->bytesPerPixel, allocator, picture->format, false, false))
        return false;
    m_Scope.DrawScope(picture, &scope, allocator, type, info);
    return true;
}

namespace {

// The quarters of "All Three" as seen: x of the centre (scopes) or the left
// edge (the picture) as a fraction of the width, y of the lower edge from the
// bottom as a fraction of the height.
struct Quarter {
    int type;  // -1: the picture
    float x, y;
};
// In a 1920 x 1080 picture the histogram is centred on x 1440 with its lower edge 540 rows above
// the bottom, while the picture's quarter starts at x 0 at the same height.
const Quarter kQuarters[] = {{VideoScope::kScopeVectorColor, 0.75f, 0},
                             {VideoScope::kScopeWaveform, 0.25f, 0},
                             {VideoScope::kScopeHistogram, 0.75f, 0.5f},
                             {-1, 0, 0.5f}};

}  // namespace

// Expects r.dst to hold the corrected picture already, since the scopes measure that frame and not
// the source. Failure is silent: a part that cannot be made is left out, and the caller gets no
// result to check.
void CVideoTuneupPlus::ShowScopes(CpuRender& r, int choice) {
    if (choice <= 0) return;
    const int W = ColourFx::RegionWidth(r.src, r.dst), H = ColourFx::RegionHeight(r.src, r.dst);
    // In a flipped frame the bottom as seen is the last row. With H 1080, a part 400 rows high and
    // 5 above the bottom starts at row 1080 - 5 - 400 = 675, otherwise at row 5.
    const bool flipped = r.dst.flipped;
    // Storage row of a part whose lower edge lies y rows above the bottom as seen.
    const auto row = [&](int y, int height) { return flipped ? H - y - height : y; };
    if (choice <= 3) {
        CFrame scope;
        // The inset sits 5 pixels from the right and bottom edges. It is drawn in a frame of its
        // own first, so the scope does not measure itself.
        if (InitAndDrawScope(&r.dst, scope, &r.allocator, ScopeType(choice), r.info))
            VideoScope::PlaceInset(scope, r.dst, W - scope.width - 5, row(5, scope.height), flipped);
        return;
    }
    // The same arrangement as seen for either orientation: the picture top
    // left, the histogram top right, the waveform bottom left and the
    // vectorscope bottom right.
    CFrame canvas;
    // The canvas shares the destination's format and orientation, so row() holds for both. If it
    // cannot be made or filled, r.dst keeps the corrected picture without scopes. The opaque dark
    // grey stays visible wherever a scope is smaller than its quarter.
    if (!canvas.Init(W, H, r.dst.bytesPerPixel, &r.allocator, r.dst.format, r.dst.flipped, false) ||
        !Processors::CSetColor().Process(&canvas, 0xFF343434))
        return;
    for (const Quarter& q : kQuarters) {
        if (q.type < 0) {
            const int qh = static_cast<int>(0.5f * H);
            // Both frames are windows: picture covers the shared region of r.dst, and quarter the
            // upper left part of the canvas, so the resize lands directly in the canvas. The size
            // test skips a quarter that halving has reduced to nothing.
            CFrame quarter, picture;
            if (picture.Init(&r.dst, 0, 0, W, H, r.dst.flipped, r.dst.premultiplied) &&
                quarter.Init(&canvas, 0, row(static_cast<int>(q.y * H), qh), static_cast<int>(0.5f * W), qh,
                             canvas.flipped, false) &&
                quarter.width > 0 && quarter.height > 0)
                Processors::CResize().Process(&picture, &quarter, 2);
            continue;
        }
        CFrame scope;
        // x becomes a left edge here: centre 0.75 of 1920 is 1440, and a scope 540 wide then
        // starts at 1170.
        if (InitAndDrawScope(&r.dst, scope, &r.allocator, q.type, r.info))
            VideoScope::PlaceInset(scope, canvas, static_cast<int>(q.x * W - 0.5f * scope.width),
                                   row(static_cast<int>(q.y * H), scope.height), flipped, true);
    }
    // Held back until every part is drawn, because r.dst is the input of each of them.
    Processors::CCopy().Process(&canvas, &r.dst);
}

template <class S>
bool CVideoTuneupPlus::RenderT(CpuRender& r) {
    const ParamValues& p = r.params;
    // A NaN or infinite slider would spread through the matrix to the pixels, so the render stops
    // before dst is written.
    if (!ColourFx::SlidersFinite(p, {kContrast, kCentre, kBrightness, kSaturation, kHue})) return false;
    CColorTwist::Twist twist;
    BuildTwist(p.Slider(kContrast), p.Slider(kCentre), p.Slider(kBrightness), p.Slider(kSaturation),
               p.Slider(kHue), !ColourFx::kIsFloat<S>, twist);
    // The twist must be in r.dst before ShowScopes reads it. The result reports the twist alone; a
    // missing scope does not change it.
    const bool ok = CColorTwist::ApplyTwist(&r.src, &r.dst, twist);
    ShowScopes(r, p.Choice(kScopes));
    return ok;
}

bool CVideoTuneupPlus::RenderOther(CpuRender& r) {
    Processors::CCopy().Process(&r.src, &r.dst);
    return false;
}

bool CVideoTuneupPlus::RenderPass(GpuRender& r) {
    const ParamValues& p = r.params;
    if (!ColourFx::SlidersFinite(p, {kContrast, kCentre, kBrightness, kSaturation, kHue})) return false;
    AspectHelper aspect;
    aspect.Init(r.info, true, false);
    MemoryAllocator allocator(r.host);
    CColorTwist::Twist twist;
    BuildTwist(p.Slider(kContrast), p.Slider(kCentre), p.Slider(kBrightness), p.Slider(kSaturation),
               p.Slider(kHue), false, twist);
    const int choice = p.Choice(kScopes);
    // T receives the corrected picture and then serves as input for the scopes. Failed means the
    // twist itself was not drawn; Partial means it was, but some scope or the canvas was not.
    return VideoScope::RenderThroughTexture(*this, r.src, r.dst, [&](TextureParams& T) {
        using VideoScope::PassResult;
        GLShaderProgram program, copy;
        PassResult result = CreateShader(CommonShaders::ssVertexDefault, CVideoTuneup::TwistProgram(), program) &&
                                    CreateShader(CommonShaders::ssVertexDefault, ssCopyShaderFromInput, copy) &&
                                    program.Bind(T.width, T.height)
                                ? PassResult::Done
                                : PassResult::Failed;
        if (result == PassResult::Done) {
            SetCurrentProgram(&program);
            program.SetInt1("SwapChannelsSrc", IsAlphaFirst(r.src->format) ? 1 : 0);
            CVideoTuneup::SetTwistUniforms(program, twist);
            if (!BuildQuad(*r.src, false)) result = PassResult::Failed;
            // The twist program is released here because the scopes and insets that follow use
            // programs of their own.
            m_pContext->UseProgram(0);
            SetCurrentProgram(nullptr);
        }
        if (result == PassResult::Done && choice > 0) {
            // Parts are placed as on the CPU, in pixels of the region; the
            // rectangles are fractions of T, mirrored for a source whose row
            // 0 is the top, so that the arrangement as seen is the same.
            const int W = std::min(r.src->width, r.dst->width), H = std::min(r.src->height, r.dst->height);
            const bool flipped = r.src->flipped != 0;
            const auto place = [&](int x, int y, int w, int h) { return VideoScope::InsetRect(T, x, y, w, h); };
            // Draws the scope of type into a texture of its own size and
            // copies it to (x, y) of the current target, x < 0 meaning
            // centred on -x.
            const auto drawScope = [&](int type, const TextureParams& target, float cx, int y) {
                int sw, sh;
                ScopeSize(r.dst->width, r.dst->height, type, aspect.m_fAspect, sw, sh);
                TextureParams S;
                // Zeroed so that S.texture reads as empty when the size test fails and
                // CreateTexture never runs; the release below relies on it.
                std::memset(&S, 0, sizeof(S));
                bool ok = sw > 0 && sh > 0 &&
                          m_pHostGL->CreateTexture(m_pContext, &S, "scope", sw, sh, r.src->format, nullptr, 0,
                                                   nullptr) &&
                          S.texture;
                if (ok) {
                    VideoScope::DrawScopeGPU(m_Scope, type, &T, &S, this, &allocator, r.info, &aspect);
                    // A negative cx selects the bottom right corner with the 5 pixel margin,
                    // otherwise cx is the centre as a fraction of W, as on the CPU.
                    const int x = cx < 0 ? W - sw - 5 : static_cast<int>(cx * W - 0.5f * sw);
                    // Drawing the scope moved the render target to S, so the real target is set
                    // again before the inset. For a single scope that target is T, which has been
                    // read by then and can be drawn on.
                    ok = SetRenderTarget(&target, false, false, false) &&
                         VideoScope::DrawInsetGPU(this, copy, S, place(x, y < 0 ? 5 : y, sw, sh), flipped);
                }
                if (S.texture) FreeTexture(S);
                return ok;
            };
            TextureParams C;
            // C stays empty for a single scope, so the test at the end frees nothing in that case.
            std::memset(&C, 0, sizeof(C));
            if (choice <= 3) {
                if (!drawScope(ScopeType(choice), T, -1, -1)) result = PassResult::Partial;
            } else if (!m_pHostGL->CreateTexture(m_pContext, &C, "canvas", T.width, T.height, T.format, nullptr, 0,
                                                 nullptr) ||
                       !C.texture || !SetRenderTarget(&C, false, false, false)) {
                // T has not been touched since the twist, so the corrected picture survives
                // without its scopes.
                result = PassResult::Partial;
            } else {
                // The clear acts on the bound target, which the condition above has just made C.
                // It plays the part of the CPU canvas's grey fill.
                glClearColor(0.2f, 0.2f, 0.2f, 1);
                glClear(GL_COLOR_BUFFER_BIT);
                for (const Quarter& q : kQuarters) {
                    if (q.type >= 0) {
                        if (!drawScope(q.type, C, q.x, static_cast<int>(q.y * H))) result = PassResult::Partial;
                        continue;
                    }
                    // T keeps its own orientation: its rectangle runs upwards.
                    GPUStuff::TextureRect at =
                        place(0, static_cast<int>(q.y * H), static_cast<int>(0.5f * W), static_cast<int>(0.5f * H));
                    // place() may return a rectangle mirrored for the scopes; sorting y0 and y1
                    // undoes that for the picture.
                    if (at.y0 > at.y1) std::swap(at.y0, at.y1);
                    // The picture shrinks to half size here, so neighbouring texels are blended;
                    // nearest sampling returns straight afterwards for later reads of T.
                    Linear(T, true);
                    if (!SetRenderTarget(&C, false, false, false) || !VideoScope::DrawInsetGPU(this, copy, T, at, false))
                        result = PassResult::Partial;
                    Linear(T, false);
                }
                // T becomes a target only now: the scopes and the small picture above all sample
                // it, and a texture cannot reliably be read while it is being drawn to.
                if (!SetRenderTarget(&T, false, false, false) || !GPUProcessors::CCopy(this).ToCurrentRT(C, false))
                    result = PassResult::Partial;
            }
            if (C.texture) FreeTexture(C);
        }
        // Reached on every path, including the one where a shader could not be created.
        FreeShader(program);
        FreeShader(copy);
        return result;
    });
}
