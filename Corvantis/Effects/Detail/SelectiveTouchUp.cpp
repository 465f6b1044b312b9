/*
 * Smooths the part of a picture picked out by a four-corner mask, once for CPU frames and once for
 * GPU textures. On both roads Read unpacks the parameters, the mask is built, the source goes
 * through a bilateral filter, and the smoothed picture is laid over the source by the mask. The
 * CPU road scales the mask by the blend amount beforehand, while the GPU road leaves the mask
 * alone and multiplies in the fragment shader. Showing the mask ends either road early, before any
 * smoothing. The tables at the top share one parameter order, which Read addresses by number.
 */
#include "SelectiveTouchUp.h"

#include "BaseShaderHelper.h"
#include "Bilateral.h"
#include "CommonShaders.h"
#include "GLHeaders.h"
#include "GPUProcessors.h"
#include "Mask.h"
#include "Processors.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

using namespace EffectTable;

// Positions here are a contract: Read fetches 1, 2 and 5 to 13 by number, and the tooltips and
// preset rows run in parallel. The group entries take up slots 0, 3, 4 and 14, so adding or moving
// an entry shifts all of these together.
const ParamDef CSelectiveTouchUp::s_Params[15] = {
    Group("Touch Up", false, 0, 0, 0, 0),
    Slider("Smoothing", 0, 100, 1.0f, 10, 10, 198, 30),
    Slider("Blend", 0, 100, 1.0f, 85, 10, 198, 30),
    Group("Touch Up", true, 0, -5, 542, 105),
    Group("Mask", false, 0, 0, 0, 0),
    Point("Top Left", 0.14995f, 0.14995f, 10, 125, 200, 30),
    Point("Top Right", 0.85005f, 0.14995f, 210, 125, 200, 30),
    Point("Bottom Left", 0.14995f, 0.85005f, 10, 225, 200, 30),
    Point("Bottom Right", 0.85005f, 0.85005f, 210, 225, 200, 30),
    Slider("Curve", 0, 100, 0.6f, 410, 125, 66, 30),
    Slider("Feather", 0, 100, 0.1f, 485, 125, 66, 30),
    Check("Invert", false, 410, 225, 130, 10),
    Check("Show Mask", false, 410, 255, 130, 10),
    Check("Enabled", true, 410, 285, 130, 10),
    Group("Mask", true, 0, 110, 542, 205),
};

const char* const CSelectiveTouchUp::s_szToolTips[15] = {
    nullptr,
    "Adjust how much the image gets smoothed",
    "Adjust how much of the smoothed image is blended in",
    nullptr,
    nullptr,
    "Sets the top left corner of the smoothed area",
    "Sets the top right corner of the smoothed area",
    "Sets the bottom left corner of the smoothed area",
    "Sets the bottom right corner of the smoothed area",
    "Sets the roundness of the mask",
    "Adjusts sharpness of edge of selected area",
    "Swaps smoothed and unsmoothed areas",
    "Show only the area that will be smoothed",
    "Enables the shape mask",
    nullptr,
};

// Each name belongs to the s_llPresetData row of the same index. kDefaultsPreset also points in
// here by number, so reordering means changing all three.
const char* const CSelectiveTouchUp::s_szPresetNames[11] = {
    "Before and After",          "Blurry Window",           "Painted Image",
    "Reset to None",             "Smooth Center",           "Smooth Edges Clear Center",
    "Smooth Lower Left Corner",  "Smooth Lower Right Corner", "Smooth Outer Frame",
    "Smooth Upper Left Corner",  "Smooth Upper Right Corner",
};

// Group words carry no value.
#define TR_STU_ROW(sm, bl, x0, y0, x1, y1, x2, y2, x3, y3, cu, fe, inv, show, en)                              \
    {0, Float(sm), Float(bl), 0, 0, PointXY(x0, y0), PointXY(x1, y1), PointXY(x2, y2), PointXY(x3, y3), Float(cu), \
     Float(fe), inv, show, en, 0}

// Row 1 repeats the initial values in s_Params, so the two should change together. "Reset to None"
// works through smoothing 0 with the shape mask off, not through blend, which stays at 1.
const uint64_t CSelectiveTouchUp::s_llPresetData[11][15] = {
    TR_STU_ROW(1, 0.5f, 0.333364f, 0, 0.666667f, 0, 0.333364f, 0.666667f, 0.666667f, 0.666667f, 0, 0, 0, 0, 1),
    TR_STU_ROW(1, 1, 0.14995f, 0.14995f, 0.85005f, 0.14995f, 0.14995f, 0.85005f, 0.85005f, 0.85005f, 0.6f, 0.1f, 0, 0,
               1),
    TR_STU_ROW(1, 0.749556f, 0, 0, 1, 0, 0, 1, 1, 1, 0, 0, 0, 0, 1),
    TR_STU_ROW(0, 1, 0.034719f, 0.046295f, 0.631948f, 0.046295f, 0.034719f, 0.617279f, 0.631948f, 0.617279f, 0, 0, 0,
               0, 0),
    TR_STU_ROW(0.65f, 0.72f, 0.24995f, 0.24995f, 0.75005f, 0.24995f, 0.24995f, 0.75005f, 0.75005f, 0.75005f, 0.60761f,
               0.291445f, 0, 0, 1),
    TR_STU_ROW(0.656569f, 0.723167f, 0.24995f, 0.24995f, 0.75005f, 0.24995f, 0.24995f, 0.75005f, 0.75005f, 0.75005f,
               0.60761f, 0.291445f, 1, 0, 1),
    TR_STU_ROW(0.656569f, 0.723167f, 0, 0.49995f, 0.50005f, 0.49995f, 0, 1, 0.50005f, 1, 0, 0.291445f, 0, 0, 1),
    TR_STU_ROW(0.656569f, 0.723167f, 0.50005f, 0.49995f, 1, 0.49995f, 0.50005f, 1, 1, 1, 0, 0.291445f, 0, 0, 1),
    TR_STU_ROW(0.5f, 1, 0.052078f, 0.069443f, 0.947922f, 0.069443f, 0.052078f, 0.925919f, 0.947922f, 0.925919f, 0,
               0.5f, 1, 0, 1),
    TR_STU_ROW(0.656569f, 0.723167f, 0, 0, 0.50005f, 0, 0, 0.49995f, 0.50005f, 0.49995f, 0, 0.291445f, 0, 0, 1),
    TR_STU_ROW(0.656569f, 0.723167f, 0.50005f, 0, 1, 0, 0.50005f, 0.49995f, 1, 0.49995f, 0, 0.291445f, 0, 0, 1),
};

#undef TR_STU_ROW

namespace {

// The smoothed picture (Texture1) over the source (Texture0) by the mask
// (Texture2, white where on) times fBlend, with the source's alpha.
const char kFragmentSTUBlend[] = TR_GLSL_PRELUDE R"GLSL(
varying vec2 texCoord0;
varying vec2 texCoord1;
varying vec2 texCoord2;
uniform int SwapChannelsSrc0;
uniform float fBlend;
void main() {
    vec4 s = TR_SWAP(SwapChannelsSrc0, texture2D(Texture0_texture, texCoord0));
    vec4 smoothed = texture2D(Texture1_texture, texCoord1);
    float m = texture2D(Texture2_texture, texCoord2).r * fBlend;
    gl_FragColor = vec4(mix(s.rgb, smoothed.rgb, m), s.a);
}
)GLSL";

// Only the source sample is swapped, so the smoothed texture must already be in alpha-last order.
// With a white mask and fBlend 0.72 a pixel becomes 0.28 source plus 0.72 smoothed.
const GPUHelper::ShaderStruct ssFragmentSTUBlend = GLSLBlock(kFragmentSTUBlend);

// corners holds x, y pairs in the order top left, top right, bottom left, bottom right.
struct Values {
    float smoothing, blend, corners[8], curve, feather;
    bool invert, show, enabled;
};

// Returns false if a float is NaN or infinite, and both renderers then stop before drawing. Ranges
// are not checked or clamped here.
bool Read(const ParamValues& p, Values& v) {
    v.smoothing = p.Slider(1);
    v.blend = p.Slider(2);
    for (int i = 0; i < 4; ++i) {
        // For i = 2 this reads parameter 7, Bottom Left, into corners[4] and corners[5].
        v.corners[2 * i] = p.PointX(5 + i);
        v.corners[2 * i + 1] = p.PointY(5 + i);
    }
    v.curve = p.Slider(9);
    v.feather = p.Slider(10);
    v.invert = p.Check(11);
    v.show = p.Check(12);
    v.enabled = p.Check(13);
    bool finite = std::isfinite(v.smoothing) && std::isfinite(v.blend) && std::isfinite(v.curve) &&
                  std::isfinite(v.feather);
    for (float c : v.corners) finite = finite && std::isfinite(c);
    return finite;
}

}  // namespace

// Entry i pairs with entry i of s_FragmentList; the blend program takes the three-texture vertex
// shader because it samples source, smoothed picture and mask.
const GPUHelper::ShaderStruct* const CSelectiveTouchUp::s_VertexList[4] = {
    &CommonShaders::ssVertexBiTexture, &CommonShaders::ssVertexBiTexture, &CommonShaders::ssVertexTriTexture, nullptr};
const GPUHelper::ShaderStruct* const CSelectiveTouchUp::s_FragmentList[4] = {&ssFragmentMaskApply, &ssFragmentMaskShow,
                                                                             &ssFragmentSTUBlend, nullptr};

CSelectiveTouchUp::CSelectiveTouchUp() = default;

bool CSelectiveTouchUp::ToolkitSupported() {
    return GPUProcessors::CCopy(this).IsSupported() && CMask::IsSupportedGetMaskGPU(this) &&
           CBilateral::IsSupportedGPU(this);
}

template <class Sample>
bool CSelectiveTouchUp::RenderT(CpuRender& r) {
    Values v;
    if (!Read(r.params, v)) return false;
    CFrame mask;
    if (v.enabled) {
        // Feather is doubled, so 0.1 is passed as 0.2, and invert is negated because the mask is
        // white inside when Invert is off. RenderPass passes the same values; keep them equal or
        // the two roads will differ.
        if (!CMask::GetMask(&r.src, &mask, &r.allocator, r.info, v.corners, v.curve, 2 * v.feather, !v.invert, 255,
                            false, -1))
            return false;
        // Returns before the mask is scaled, so the view ignores Blend. With the shape mask
        // disabled, Show Mask has no effect.
        if (v.show) return CMask::ShowMask(&r.src, &mask, &r.dst, &r.allocator, true);
    } else if (!CMask::GetBlankMask(&r.src, &mask, &r.allocator, true)) {
        return false;
    }
    const float scale[4] = {v.blend, v.blend, v.blend, v.blend};
    CFrame smoothed;
    // The order matters: the mask must carry the blend amount before compositing, and the smoothed
    // frame needs its buffer before the filter writes to it. A smoothing of 0.5 reaches the filter
    // as 0.35.
    return Processors::CMultPlaneInPlace().Process(&mask, scale) &&
           smoothed.Init(r.src.width, r.src.height, r.src.bytesPerPixel, &r.allocator, r.src.format, r.src.flipped,
                         false) &&
           BilateralFilter(&r.src, &smoothed, 0.7f * v.smoothing, 0.7f * v.smoothing, 7, IsFieldRender(r.info),
                           &r.allocator) &&
           CompositeSmoothed(&r.src, &smoothed, &mask, &r.dst, &r.allocator);
}

// From the first CreateTexture on, failures are carried in ok instead of returning, so the state
// reset and the frees at the end are always reached.
bool CSelectiveTouchUp::RenderPass(GpuRender& r) {
    if (!r.info || r.src->width <= 0 || r.src->height <= 0 || r.dst->width <= 0 || r.dst->height <= 0) return false;
    Values v;
    if (!Read(r.params, v)) return false;
    const int kh = IsFieldRender(r.info) ? 5 : 7;
    TextureParams& src = *r.src;
    const PixelFormat order = AlphaLastFormat(src.format);
    TextureParams M, G, S;
    TextureParams* result = &G;
    // Zeroed first so that the cleanup loop can tell by a null texture which ones were never
    // created.
    std::memset(&M, 0, sizeof(M));
    std::memset(&G, 0, sizeof(G));
    std::memset(&S, 0, sizeof(S));
    bool ok = m_pHostGL->CreateTexture(m_pContext, &M, "selective mask", src.width, src.height, order, nullptr, 0,
                                       nullptr) &&
              m_pHostGL->CreateTexture(m_pContext, &G, "selective result", src.width, src.height, order, nullptr, 0,
                                       nullptr) &&
              src.texture->SetFilter(GL_LINEAR) && M.texture->SetFilter(GL_LINEAR) && G.texture->SetFilter(GL_LINEAR);
    GLShaderProgram blend;
    if (ok) {
        SetGLStates();
        ConfigProjectionMatrix(10, 10);
        ConfigModelViewMatrix();
        // The mask is white where the picture is smoothed, on both roads.
        if (v.enabled) {
            ok = CMask::GetMaskGPU(this, M, r.info, v.corners, v.curve, 2 * v.feather, !v.invert, -1, nullptr, nullptr);
            // The view dims the picture outside the mask, as the CPU's does.
            // It comes in the source's channel order: an alpha-first view
            // goes back to red, green, blue, alpha through the mask texture.
            if (ok && v.show) ok = CMask::ShowMaskGPU(this, src, M, G, false);
            if (ok && v.show && IsAlphaFirst(src.format)) {
                // view is a second descriptor of G's texture with only the format relabelled, so
                // it must not be freed separately. Overwriting M is fine because the blend pass,
                // its other reader, is skipped for the view.
                TextureParams view = G;
                view.format = src.format;
                ok = GPUProcessors::CCopy(this).Process(view, M);
                result = &M;
            }
        } else {
            ok = CMask::GetBlankMaskGPU(this, M, true);
        }
    }
    if (ok && !(v.enabled && v.show)) {
        ok = m_pHostGL->CreateTexture(m_pContext, &S, "selective smoothed", src.width, src.height, order, nullptr, 0,
                                      nullptr) &&
             S.texture->SetFilter(GL_LINEAR);
        // Smoothing of about 0.0014 or less, or a blend of 0.001 or less, skips the costly filter.
        // S then holds a plain copy, and the blend pass mixes the source with itself.
        if (ok && 0.7f * v.smoothing > 0.001f && v.blend > 0.001f)
            ok = CBilateral::ProcessGPU(this, src, S, 0.7f * v.smoothing, 0.7f * v.smoothing, 7, kh,
                                        GPUProcessors::BilateralAlphaKeep, true);
        else if (ok)
            ok = GPUProcessors::CCopy(this).Process(src, S);
        // The target is set before Bind because the size passed to it is read from the current
        // render target.
        ok = ok && CreateShader(CommonShaders::ssVertexTriTexture, ssFragmentSTUBlend, blend) &&
             SetRenderTarget(&G, false, false, false) && blend.Bind(GetRTWidth(), GetRTHeight());
        if (ok) {
            SetCurrentProgram(&blend);
            // The shader has already mixed the pictures, so fixed blending would mix its output
            // again with what the target held.
            if (m_pContext) m_pContext->Disable(GL_BLEND);
            blend.SetInt1("SwapChannelsSrc0", IsAlphaFirst(src.format) ? 1 : 0);
            blend.SetFloat1("fBlend", v.blend);
            // The argument order must match the shader: source as Texture0, smoothed as Texture1,
            // mask as Texture2.
            ok = BuildQuad(src, S, M, false);
        }
    }
    // result is G, or M for an alpha-first mask view; either way it takes the source's orientation
    // before the final copy.
    result->flipped = src.flipped;
    if (m_pContext) m_pContext->UseProgram(0);
    SetCurrentProgram(nullptr);
    SetRenderTarget(nullptr, false, false, false);
    if (ok) ok = CopyWithConvert(result, r.dst);
    FreeShader(blend);
    for (TextureParams* t : {&S, &G, &M})
        if (t->texture) m_pHostGL->FreeTexture(*t);
    return ok;
}
