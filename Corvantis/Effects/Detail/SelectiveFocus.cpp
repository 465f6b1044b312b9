/*
 * Blends a blurred copy of the picture over the picture itself through a mask shaped by four
 * corners and a curve, so that part of the frame stays sharp. Parameters are first read into a
 * Focus, then a FeatherPlan decides at what size and with what lengths the mask's edge is
 * softened. The CPU and GPU paths run the same order of steps: draw the mask, soften it, blur the
 * picture (or blank it for the mask test), mix the two. Both take their lengths from the same
 * formulas, so a change to one path's steps needs its match in the other. The position of an entry
 * in the parameter table matters, because Focus and the preset rows address parameters by index.
 */
#include "SelectiveFocus.h"

#include "AspectHelper.h"
#include "BaseShaderHelper.h"
#include "Blur.h"
#include "CommonShaders.h"
#include "GLHeaders.h"
#include "GPUProcessors.h"
#include "Mask.h"
#include "MaskMix.h"
#include "Processors.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

using namespace EffectTable;

// The order is fixed by use: Focus::Read takes the corners from entries 1 to 4, then 5, 6, 7, 10
// and 11, and TR_FOCUS_ROW writes its 13 values in the same order. The group entries at 0, 8, 9
// and 12 hold no value but still occupy an index.
const ParamDef CSelectiveFocus::s_Params[13] = {
    Group("Shape", false, 0, 0, 0, 30),
    Point("Top Left", 0.25f, 0.25f, 11, 18, 198, 30),
    Point("Top Right", 0.75f, 0.25f, 209, 18, 198, 30),
    Point("Bottom Left", 0.25f, 0.75f, 11, 108, 198, 30),
    Point("Bottom Right", 0.75f, 0.75f, 209, 108, 198, 30),
    Slider("Curve", 0, 100, 0.5f, 407, 18, 66, 30),
    Slider("Feather", 0, 100, 0.5f, 407, 108, 66, 30),
    Check("Test Mask", false, 11, 198, 132, 10),
    Group("Shape", true, 0, 0, 466, 228),
    Group("Defocus", false, 0, 273, 0, 30),
    Slider("Blur", 0, 100, 0.83f, 11, 253, 66, 30),
    Check("Invert", false, 77, 318, 132, 10),
    Group("Defocus", true, 0, 233, 150, 120),
};

const char* const CSelectiveFocus::s_szToolTips[13] = {
    "",
    "Sets the top left corner of the focus area",
    "Sets the top right corner of the focus area",
    "Sets the bottom left corner of the focus area",
    "Sets the bottom right corner of the focus area",
    "Sets the roundness of the mask",
    "Adjusts sharpness of edge of selected focus area",
    "Sets amount of focus blur",
    "",
    "",
    "Swaps in-focus and out-of-focus areas",
    "Show only the focus area of the image",
    "",
};

// Entry i names row i of kPresets, so both tables must be reordered together. Names are not
// unique: entries 9 and 10 share one but differ in curve and feather, so a preset has to be picked
// by index.
const char* const CSelectiveFocus::s_szPresetNames[19] = {
    "Blinders",          "Centered Oval",      "Cross Focus",       "Depth of Field",     "Diagonal Focus",
    "Lower Left Corner", "Lower Right Corner", "Overlay",           "Peephole",           "Portrait",
    "Portrait",          "Reset to None",      "Split Screen Left", "Split Screen Right", "TV Frame",
    "Upper Left Corner", "Upper Right Corner", "Vignette",          "Witness Protection",
};

namespace {

// One preset row: the group entries carry no value.
struct FocusPreset {
    // Corners are x, y pairs in fractions of the frame, with y growing downwards.
    float tl[2], tr[2], bl[2], br[2], curve, feather;
    bool testMask;
    float blur;
    bool invert;
};

// The corners need not lie where their names suggest: row 2 has bl at (1, 1) and br at (0, 1), so
// the lower pair is crossed. Code that reads these must keep them in the stored order and not sort
// them.
constexpr FocusPreset kPresets[19] = {
    {{0.174419f, 0}, {0.82555f, 0}, {0.34895f, 1}, {0.651163f, 1}, 0.241937f, 0.8101f, false, 0.5501f, false},
    {{0.24995f, 0.24995f}, {0.75005f, 0.24995f}, {0.24995f, 0.75005f}, {0.75005f, 0.75005f}, 1, 0.62f, false, 0.609135f, false},
    {{0, 0.0232558f}, {1, 0}, {1, 1}, {0, 1}, 0, 0, false, 1, false},
    {{0, 0.348837f}, {1, 0.348837f}, {0, 0.49995f}, {1, 0.511628f}, 0, 1, false, 0.329135f, false},
    {{0, 0}, {0.627907f, 0.325581f}, {0.430233f, 0.604651f}, {1, 1}, 0.56f, 0.805f, false, 1, false},
    {{0, 0.49995f}, {0.50005f, 0.49995f}, {0, 1}, {0.50005f, 1}, 0.67f, 0, false, 0.679135f, false},
    {{0.50005f, 0.49995f}, {1, 0.49995f}, {0.50005f, 1}, {1, 1}, 0.67f, 0, false, 0.679135f, false},
    {{0.24995f, 0.11995f}, {0.75005f, 0.11995f}, {0.24995f, 0.88005f}, {0.75f, 0.88005f}, 0, 0, false, 0.79f, false},
    {{0.37495f, 0.302326f}, {0.62505f, 0.30245f}, {0.37495f, 0.69755f}, {0.62505f, 0.69755f}, 1, 0.6001f, true, 0.7501f, false},
    {{0.24995f, 0.11995f}, {0.75005f, 0.11995f}, {0.24995f, 0.88005f}, {0.75f, 0.88005f}, 0.63f, 0.54f, false, 0.79f, false},
    {{0.24995f, 0.11995f}, {0.75005f, 0.11995f}, {0.24995f, 0.88005f}, {0.75f, 0.88005f}, 0, 0, false, 0.79f, false},
    {{0.24995f, 0.24995f}, {0.75005f, 0.24995f}, {0.24995f, 0.75005f}, {0.75005f, 0.75005f}, 0, 0, false, 0, false},
    {{0.511628f, 0}, {1, 0}, {0.5f, 1}, {1, 1}, 0, 0, false, 0.329135f, false},
    {{0, 0}, {0.5f, 0}, {0, 1}, {0.523256f, 1}, 0, 0, false, 0.329135f, false},
    {{0, 0}, {1, 0}, {0, 1}, {1, 1}, 0.6f, 0.285f, true, 1, false},
    {{0, 0}, {0.5f, 0}, {0, 0.49995f}, {0.50005f, 0.49995f}, 0.67f, 0, false, 0.679135f, false},
    {{0.50005f, 0}, {1, 0}, {0.50005f, 0.49995f}, {1, 0.49995f}, 0.67f, 0, false, 0.679135f, false},
    {{0.09995f, 0.09995f}, {0.90005f, 0.09995f}, {0.09995f, 0.90005f}, {0.90005f, 0.90005f}, 0.6f, 0.99f, false, 1, false},
    {{0.232558f, 0.116279f}, {0.767442f, 0.116279f}, {0.232558f, 0.860465f}, {0.75f, 0.75f}, 1, 0.48f, false, 1, true},
};

}  // namespace

// Expands one kPresets row into the 13 encoded values of s_Params' order, with 0 in the four group
// slots. For row 18 the value at index 11 becomes 1, since its invert is true. A parameter added
// to or moved in s_Params needs the same change here.
#define TR_FOCUS_ROW(i)                                                                                        \
    {0,                                                                                                        \
     PointXY(kPresets[i].tl[0], kPresets[i].tl[1]),                                                            \
     PointXY(kPresets[i].tr[0], kPresets[i].tr[1]),                                                            \
     PointXY(kPresets[i].bl[0], kPresets[i].bl[1]),                                                            \
     PointXY(kPresets[i].br[0], kPresets[i].br[1]),                                                            \
     Float(kPresets[i].curve),                                                                                 \
     Float(kPresets[i].feather),                                                                               \
     kPresets[i].testMask ? 1u : 0u,                                                                           \
     0,                                                                                                        \
     0,                                                                                                        \
     Float(kPresets[i].blur),                                                                                  \
     kPresets[i].invert ? 1u : 0u,                                                                             \
     0}

const uint64_t CSelectiveFocus::s_llPresetData[19][13] = {
    TR_FOCUS_ROW(0),  TR_FOCUS_ROW(1),  TR_FOCUS_ROW(2),  TR_FOCUS_ROW(3),  TR_FOCUS_ROW(4),
    TR_FOCUS_ROW(5),  TR_FOCUS_ROW(6),  TR_FOCUS_ROW(7),  TR_FOCUS_ROW(8),  TR_FOCUS_ROW(9),
    TR_FOCUS_ROW(10), TR_FOCUS_ROW(11), TR_FOCUS_ROW(12), TR_FOCUS_ROW(13), TR_FOCUS_ROW(14),
    TR_FOCUS_ROW(15), TR_FOCUS_ROW(16), TR_FOCUS_ROW(17), TR_FOCUS_ROW(18),
};

#undef TR_FOCUS_ROW

namespace {

// Feathers up to this count as none. The test is needed because PlanFeather never returns a blur
// length under 3, so even a feather of 0 would otherwise soften the mask.
constexpr float kMinFeather = 0.0001f;
// The longest feather blur of the reduced mask.
constexpr float kReducedFeather = 30;

// The blurred picture (second texture) over the source (first) by the grey
// mask (third); the source's alpha.
const char kGreyMaskBlend[] = TR_GLSL_PRELUDE R"GLSL(
varying vec2 texCoord0;
varying vec2 texCoord1;
varying vec2 texCoord2;
uniform int SwapChannelsSrc0;
uniform int SwapChannelsSrc1;
uniform int SwapChannelsSrc2;
void main() {
    vec4 s = TR_SWAP(SwapChannelsSrc0, texture2D(Texture0_texture, texCoord0));
    vec4 b = TR_SWAP(SwapChannelsSrc1, texture2D(Texture1_texture, texCoord1));
    float m = TR_SWAP(SwapChannelsSrc2, texture2D(Texture2_texture, texCoord2)).r;
    gl_FragColor = vec4(mix(s.rgb, b.rgb, m), s.a);
}
)GLSL";

// Its three textures are, in order, the source, the blurred picture and the softened mask;
// RenderPass hands them to BuildQuad in that order. A mask value of 0 keeps the source's colour, 1
// takes the blurred one.
const GPUHelper::ShaderStruct ssFragmentGreyMaskBlend = GLSLBlock(kGreyMaskBlend);

// What one render takes from its parameters.
struct Focus {
    // Pairs of x and y for top left, top right, bottom left and bottom right: the top right corner
    // is in corners[2] and corners[3].
    float corners[8];
    float curve, feather, blur;
    bool testMask, invert;
    // False for a value that is not a finite number.
    bool Read(const ParamValues& p) {
        // Parameter 0 is a group entry, hence the 1 + i.
        for (int i = 0; i < 4; ++i) {
            corners[2 * i] = p.PointX(1 + i);
            corners[2 * i + 1] = p.PointY(1 + i);
        }
        curve = p.Slider(5);
        feather = p.Slider(6);
        testMask = p.Check(7);
        blur = p.Slider(10);
        invert = p.Check(11);
        // Must come before the clamps: std::clamp passes NaN through and would turn an infinity
        // into a plausible 0 or 1. The corners are checked but not clamped, so they may lie
        // outside the frame.
        for (float v : corners)
            if (!std::isfinite(v)) return false;
        if (!std::isfinite(curve) || !std::isfinite(feather) || !std::isfinite(blur)) return false;
        curve = std::clamp(curve, 0.0f, 1.0f);
        feather = std::clamp(feather, 0.0f, 1.0f);
        blur = std::clamp(blur, 0.0f, 1.0f);
        return true;
    }
};

// A null info counts as a full frame.
bool IsField(const RenderInfo* info) { return info && (info->flags & RI_Field) && info->field < 3; }

// Feather length in pixels for a picture of height h (field renders doubled).
float FeatherLength(float feather, int h, float aspect, bool field) {
    // The aspect divides and multiplies, so it cancels but for rounding and the length is 0.4 x
    // feather x h. With feather 0.5 and h 1080 that is 216 pixels, or 432 in a field render.
    return (field ? 2 : 1) * feather * (h / aspect) * 0.4f * aspect;
}

// A blur length in pixels, held inside the toolkit's kernels before it
// becomes an integer.
float Length(float v) { return std::clamp(v, 0.0f, float(Processors::kMaxBlurKernel)); }

// The feather's working size and blur lengths: a long feather blurs the mask
// reduced to w x h with the longest feather, then enlarged.
struct FeatherPlan {
    int w, h;
    // Blur lengths in pixels of the w x h mask, not of the full picture.
    float sizeX, sizeY;
    bool Reduced(int W, int H) const { return w != W || h != H; }
};

// Shrinks the mask by the factor that brings the feather down to kReducedFeather, so a long
// feather costs no more than a short blur. For 1920 x 1080, feather 0.5 and aspect 1, the radius
// 216 becomes 30 and the mask 1920 x 30 / 216 = 266 by 150. A narrow frame can truncate to a width
// of 0: 10 x 1080 at feather 1 gives 10 x 30 / 432. Callers must therefore check w and h before
// using the plan.
FeatherPlan PlanFeather(float feather, int W, int H, float aspect, bool field) {
    FeatherPlan p{W, H, 0, 0};
    float radius = FeatherLength(feather, H, aspect, field);
    if (radius > kReducedFeather) {
        p.w = static_cast<int>(W * kReducedFeather / radius);
        p.h = static_cast<int>(H * kReducedFeather / radius);
        radius = kReducedFeather;
    }
    p.sizeX = std::max(3.0f, Length(radius * aspect));
    // A field render's radius was doubled by FeatherLength; halving it here restores the vertical
    // length, while the horizontal one stays doubled. No Length is needed, as the radius is at
    // most 30 by now.
    p.sizeY = std::max(3.0f, field ? radius / 2 : radius);
    return p;
}

}  // namespace

// The same pair of shaders that RenderPass builds its program from; a null closes each list.
const GPUHelper::ShaderStruct* const CSelectiveFocus::s_VertexList[2] = {&CommonShaders::ssVertexTriTexture, nullptr};
const GPUHelper::ShaderStruct* const CSelectiveFocus::s_FragmentList[2] = {&ssFragmentGreyMaskBlend, nullptr};

CSelectiveFocus::CSelectiveFocus() = default;

// Works on the area common to source and destination and writes to dst only in the final mix, so
// each false return leaves the destination's pixels alone. A mask or working frame that cannot be
// made fails the render, but a resize or blur that fails does not: the code then goes on with the
// unreduced mask, the hard mask or the unblurred picture.
template <class Sample>
bool CSelectiveFocus::RenderT(CpuRender& r) {
    using E = std::remove_reference_t<decltype(Sample::a)>;
    // Tells float frames from 8-bit ones by the type of the alpha sample; it picks the mask's
    // sample type in the mix at the end.
    constexpr bool kFloat = std::is_same<E, float>::value;
    Focus f;
    if (!f.Read(r.params)) return false;
    AspectHelper aspect;
    aspect.Init(r.info, false, false);
    const float a = aspect.m_fAspect;
    const bool field = IsField(r.info);
    const int W = std::min(r.src.width, r.dst.width), H = std::min(r.src.height, r.dst.height);

    const bool feathered = f.feather > kMinFeather;
    const FeatherPlan plan = PlanFeather(f.feather, W, H, a, field);
    // A frame too narrow for the reduced mask is refused, untouched.
    if (feathered && (plan.w < 1 || plan.h < 1)) return false;

    // Views of the common W x H area, so that the steps below see frames of equal size.
    CFrame src, dst;
    if (!src.Init(&r.src, 0, 0, W, H, r.src.flipped, r.src.premultiplied) ||
        !dst.Init(&r.dst, 0, 0, W, H, r.dst.flipped, r.dst.premultiplied))
        return false;
    CFrame mask, soft, picture;
    // Failure shows only as a mask without data, which is why mask.data is tested next.
    CMask::GetMask(&src, &mask, &r.allocator, r.info, f.corners, f.curve, 0, f.invert, 255, false, -1);
    if (!mask.data || !soft.Init(W, H, mask.bytesPerPixel, &r.allocator, mask.format, mask.flipped, false) ||
        !picture.Init(W, H, src.bytesPerPixel, &r.allocator, src.format, src.flipped, false))
        return false;

    if (!feathered) {
        Processors::CCopy().Process(&mask, &soft);
    } else {
        // Starts from the full mask and moves to the reduced one only if both its allocation and
        // the resize succeed. In the fallback the plan's lengths stay as they are, so the feather
        // comes out shorter than asked.
        CFrame small, smallBlurred;
        CFrame* from = &mask;
        if (plan.Reduced(W, H) &&
            small.Init(plan.w, plan.h, mask.bytesPerPixel, &r.allocator, mask.format, mask.flipped, false) &&
            Processors::CResize().Process(&mask, &small, 1))
            from = &small;
        if (!smallBlurred.Init(from->width, from->height, mask.bytesPerPixel, &r.allocator, mask.format,
                               mask.flipped, false) ||
            !Processors::CBlur().Process(from, &smallBlurred, plan.sizeX, plan.sizeY, &r.allocator, false))
            smallBlurred = *from;  // too small to blur: the hard mask
        // Only a reduced mask has to be enlarged back to W x H; one of full size is copied as it
        // is.
        if (smallBlurred.width == W && smallBlurred.height == H)
            Processors::CCopy().Process(&smallBlurred, &soft);
        else
            Processors::CResize().Process(&smallBlurred, &soft, 1);
    }

    if (f.testMask) {
        // With a blank picture the mix fades the source to black instead of to its blurred copy,
        // which makes the mask visible.
        Processors::CSetColor().Process(&picture, 0);
    } else {
        // The longest blur is a tenth of the width: blur 0.83 at W 1920 gives 159.36 pixels before
        // the cap in Length. The vertical length is divided by the aspect and halved in a field
        // render, whose lines are twice as far apart.
        const float sizeX = Length(0.1f * f.blur * W), sizeY = Length(0.1f * f.blur * W / a * (field ? 0.5f : 1));
        if (!Processors::CBlur().Process(&src, &picture, sizeX, sizeY, &r.allocator, false))
            Processors::CCopy().Process(&src, &picture);
    }
    if constexpr (kFloat)
        Processors::MixByMask<Sample, float>(src, picture, soft, dst);
    else
        Processors::MixByMask<Sample, uint8_t>(src, picture, soft, dst);
    return true;
}

// Draws the whole effect into textures of its own and touches r.dst only in the final
// CopyWithConvert. The flag ok carries a failure past the remaining steps down to the cleanup, so
// no step after the textures are made may return early. Unlike the CPU path, a failed resize or
// blur fails the pass.
bool CSelectiveFocus::RenderPass(GpuRender& r) {
    Focus f;
    if (!f.Read(r.params)) return false;
    AspectHelper aspect;
    aspect.Init(r.info, false, false);
    const float a = aspect.m_fAspect;
    const bool field = IsField(r.info);
    const int W = std::min(r.src->width, r.dst->width), H = std::min(r.src->height, r.dst->height);

    TextureParams textures[3];
    // Zeroed so that the cleanup can tell by a null texture which of the three were never created.
    std::memset(textures, 0, sizeof(textures));
    TextureParams &mask = textures[0], &soft = textures[1], &picture = textures[2];
    GLShaderProgram program;
    bool ok = CreateShader(CommonShaders::ssVertexTriTexture, ssFragmentGreyMaskBlend, program);
    // The masks hold grey in red, green and blue whatever the source's layout.
    const PixelFormat maskFormat = r.src->format == PF_ARGB32F || r.src->format == PF_BGRA32F ? PF_BGRA32F : PF_BGRA8;
    for (int i = 0; ok && i < 3; ++i) {
        ok = m_pHostGL->CreateTexture(m_pContext, &textures[i], "focus", r.src->width, r.src->height,
                                      i == 2 ? r.src->format : maskFormat, nullptr, 0, nullptr);
        textures[i].flipped = r.src->flipped;
    }
    if (ok) {
        SetGLStates();
        ConfigProjectionMatrix(10, 10);
        ConfigModelViewMatrix();
        // Whatever this call leaves in soft is replaced by the feather step below.
        ok = CMask::GetMaskGPU(this, mask, r.info, f.corners, f.curve, 0, f.invert, -1, &soft, nullptr);
    }
    if (ok) {
        if (f.feather > kMinFeather) {
            // The CPU's steps: reduced, blurred and enlarged alike.
            const FeatherPlan plan = PlanFeather(f.feather, W, H, a, field);
            // The GPU blur takes whole pixels, so lengths are truncated: 9.6 becomes 9. The floor
            // of 3 in the plan keeps the horizontal one from reaching 0.
            const int sizeX = static_cast<int>(plan.sizeX), sizeY = static_cast<int>(Length(plan.sizeY));
            if (plan.w < 1 || plan.h < 1) {
                ok = false;
            } else if (!plan.Reduced(W, H)) {
                ok = GPUProcessors::CBlur(this).Process(mask, soft, sizeX, sizeY, nullptr, true);
            } else {
                TextureParams small[2];
                std::memset(small, 0, sizeof(small));
                for (TextureParams& t : small)
                    if (ok) {
                        ok = m_pHostGL->CreateTexture(m_pContext, &t, "focus", plan.w, plan.h, maskFormat, nullptr,
                                                      0, nullptr);
                        t.flipped = r.src->flipped;
                    }
                ok = ok && GPUProcessors::CResize(this).Process(mask, small[0]) &&
                     GPUProcessors::CBlur(this).Process(small[0], small[1], sizeX, sizeY, nullptr, true) &&
                     GPUProcessors::CResize(this).Process(small[1], soft);
                // Runs whether or not the steps above succeeded, and skips a texture that was not
                // created.
                for (TextureParams& t : small)
                    if (t.texture) m_pHostGL->FreeTexture(t);
            }
        } else {
            ok = GPUProcessors::CCopy(this).Process(mask, soft);
        }
    }
    // The blurred picture keeps the source's layout.
    if (ok && f.testMask) {
        ok = SetRenderTarget(&picture, false, false, false);
        if (ok) {
            // The zero alpha does not reach the result, since the shader takes alpha from the
            // source.
            glClearColor(0, 0, 0, 0);
            glClear(GL_COLOR_BUFFER_BIT);
        }
    } else if (ok) {
        const int sizeX = static_cast<int>(Length(0.1f * f.blur * W));
        const int sizeY = static_cast<int>(Length(0.1f * f.blur * W / a * (field ? 0.5f : 1)));
        ok = GPUProcessors::CBlur(this).Process(*r.src, picture, sizeX, sizeY, nullptr, false);
    }
    // The mask's texture is reused as the target of the blend. That works because its content
    // already went into soft and the shader samples only the source, picture and soft; drawing
    // into any of those three would read and write one texture at once.
    if (ok) ok = SetRenderTarget(&mask, false, false, false) && program.Bind(mask.width, mask.height);
    if (ok) {
        SetCurrentProgram(&program);
        // Each texture gets its own flag because layouts can differ: the source and picture may
        // hold alpha first while the masks are created as BGRA.
        program.SetInt1("SwapChannelsSrc0", IsAlphaFirst(r.src->format) ? 1 : 0);
        program.SetInt1("SwapChannelsSrc1", IsAlphaFirst(picture.format) ? 1 : 0);
        program.SetInt1("SwapChannelsSrc2", IsAlphaFirst(soft.format) ? 1 : 0);
        ok = BuildQuad(*r.src, picture, soft, false);
    }
    // Done on success and failure alike, and before the copy, so that neither the program nor the
    // render target stays bound after the pass.
    if (m_pContext) m_pContext->UseProgram(0);
    SetCurrentProgram(nullptr);
    SetRenderTarget(nullptr, false, false, false);
    // Sets the orientation again before the copy, so that it matches the source whatever the
    // passes above left in the flag.
    mask.flipped = r.src->flipped;
    if (ok) ok = CopyWithConvert(&mask, r.dst);
    for (TextureParams& t : textures)
        if (t.texture) m_pHostGL->FreeTexture(t);
    FreeShader(program);
    return ok;
}
