/*
 * Smooths a picture only where its colours lie close to a chosen colour, on the CPU in RenderT or
 * with OpenGL in RenderPass. Both read the same four parameters by position and build a soft key
 * from the colour and the sensitivity. They then either show that key as a grey picture or blend a
 * bilaterally smoothed copy over the source through it. RenderPass has to run key, blur, smoothing
 * and composite in that order, because the destination texture holds the key until the composite
 * has read it.
 */
#include "SkinTouchUp.h"

#include "BaseShaderHelper.h"
#include "Bilateral.h"
#include "GPUProcessors.h"
#include "Processors.h"
#include "VectorKeyMask.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

using namespace EffectTable;

// The position in this table is the index the render code reads: Color(0), Slider(1), Check(2) and
// Slider(3). Reordering the rows means changing both render paths and the columns of
// s_llPresetData.
const ParamDef CSkinTouchUp::s_Params[4] = {
    Color("Color", 0xFF000000, 0, 0, 66, 30),
    Slider("Sensitivity", 0, 100, 0.5f, 66, 0, 66, 30),
    Check("Show Mask", false, 0, 90, 132, 10),
    Slider("Smoothing", 0, 100, 0.745f, 132, 0, 66, 30),
};

// The texts of indices 2 and 3 are the system's own, in its order.
const char* const CSkinTouchUp::s_szToolTips[4] = {
    "Sets the color to be smoothed", "Sets the sensitivity of the mask", "Adjust how much the image gets smoothed",
    "See the image as a black and white mask"};

const char* const CSkinTouchUp::s_szPresetNames[6] = {"Dark Skin",   "Heavy Touch Up", "Light Skin",
                                                      "Mild Touch Up", "Negative",      "Reset to None"};

namespace {

// Packs red into the lowest byte, the order in which RenderPass unpacks it: Rgb(102, 58, 68) gives
// 0x443A66.
constexpr uint64_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return r | (g << 8) | (b << 16); }

}  // namespace

// Rows follow s_szPresetNames and columns follow s_Params, so the third value is the Show Mask
// switch, which only the "Negative" row turns on.
const uint64_t CSkinTouchUp::s_llPresetData[6][4] = {
    {Rgb(102, 58, 68), Float(0.5f), 0, Float(0.745f)},
    {Rgb(241, 196, 176), Float(0.474656f), 0, Float(1.0f)},
    {Rgb(214, 174, 163), Float(0.5f), 0, Float(0.745f)},
    {Rgb(241, 196, 176), Float(0.474656f), 0, Float(0.326019f)},
    {Rgb(127, 127, 127), Float(0.5f), 1, Float(0.41f)},
    {Rgb(69, 76, 244), Float(0.0f), 0, Float(0.0f)},
};

namespace {

// Greys return 0 before the division by chroma, which would be zero for them. Blue gives 0, green
// 2/6 and red 4/6; magenta starts at -1, is wrapped to 5 and ends as 5/6. The result is therefore
// a position on a circle, and the key shader folds differences above 0.5 back.
#define TR_DETAIL_HUE \
    "float HueOf(vec3 c) {\n" \
    "  float mx = max(c.r, max(c.g, c.b));\n" \
    "  float chroma = mx - min(c.r, min(c.g, c.b));\n" \
    "  if (chroma <= 0.0) return 0.0;\n" \
    "  float h;\n" \
    "  if (c.b == mx) { h = (c.g - c.r) / chroma; if (h < 0.0) h += 6.0; }\n" \
    "  else if (c.g == mx) h = 2.0 + (c.r - c.b) / chroma;\n" \
    "  else h = 4.0 + (c.b - c.g) / chroma;\n" \
    "  return h / 6.0;\n" \
    "}\n"

// The colour-distance key: 1 within fWidth of the colour, falling to 0 at
// fFade (hue with blue in the textbook red role, as the CPU key has it).
const char kFragmentColorEQ[] = TR_GLSL_PRELUDE TR_DETAIL_HUE R"GLSL(
uniform int SwapChannelsSrc;
uniform float fWidth;
uniform float fColR;
uniform float fColG;
uniform float fColB;
uniform float fFade;
uniform float fScale;
uniform float fFadeRange;
uniform int nInvert;
void main() {
    vec2 texi = floor(gl_TexCoord[0].xy * Texture0.vTEX2TEXi_Scale + Texture0.vTEX2TEXi_Shift + 0.5);
    vec4 c = TR_SWAP(SwapChannelsSrc, texture2D(Texture0_texture,
                     TexCoordOfTexel(Texture0, clamp(texi, vec2(0.0), Texture0.vNORM2TEXi_Scale))));
    vec3 key = vec3(fColR, fColG, fColB);
    float hd = abs(HueOf(key) - HueOf(c.rgb));
    if (hd > 0.5) hd = 1.0 - hd;
    vec3 d = c.rgb - key;
    float D = (dot(d, d) + 6.0 * hd) / 6.0;
    float v = D < fWidth ? 1.0 : (D > fFade ? 0.0 : 1.0 - (D - fWidth) * fFadeRange);
    v *= fScale;
    if (nInvert != 0) v = 1.0 - v;
    gl_FragColor = vec4(v);
}
)GLSL";

// The key (Texture0) as a grey picture with the source's alpha (Texture1).
const char kFragmentShowMask[] = TR_GLSL_PRELUDE R"GLSL(
varying vec2 texCoord0;
varying vec2 texCoord1;
uniform int SwapChannelsSrc1;
void main() {
    float m = texture2D(Texture0_texture, texCoord0).r;
    gl_FragColor = vec4(m, m, m, TR_SWAP(SwapChannelsSrc1, texture2D(Texture1_texture, texCoord1)).a);
}
)GLSL";

// The smoothed picture (Texture1) over the source (Texture0) by the key
// (Texture2), with the source's alpha.
const char kFragmentTouchUpPlusFinal[] = TR_GLSL_PRELUDE R"GLSL(
varying vec2 texCoord0;
varying vec2 texCoord1;
varying vec2 texCoord2;
uniform int SwapChannelsSrc0;
void main() {
    vec4 s = TR_SWAP(SwapChannelsSrc0, texture2D(Texture0_texture, texCoord0));
    vec4 smoothed = texture2D(Texture1_texture, texCoord1);
    float m = texture2D(Texture2_texture, texCoord2).r;
    gl_FragColor = vec4(mix(s.rgb, smoothed.rgb, m), s.a);
}
)GLSL";

const GPUHelper::ShaderStruct ssFragmentColorEQ = GLSLBlock(kFragmentColorEQ);
const GPUHelper::ShaderStruct ssFragmentShowMask = GLSLBlock(kFragmentShowMask);
const GPUHelper::ShaderStruct ssFragmentTouchUpPlusFinal = GLSLBlock(kFragmentTouchUpPlusFinal);

// The key treats any frame but a whole one as a field.
bool KeyField(const RenderInfo* info) { return info && info->field != 3; }

}  // namespace

// Only the key program is listed, with a null entry after it; RenderPass creates the blur and
// final programs itself.
const GPUHelper::ShaderStruct* const CSkinTouchUp::s_VertexList[2] = {&CommonShaders::ssVertexDefault, nullptr};
const GPUHelper::ShaderStruct* const CSkinTouchUp::s_FragmentList[2] = {&ssFragmentColorEQ, nullptr};

CSkinTouchUp::CSkinTouchUp() = default;

template <class Sample>
bool CSkinTouchUp::RenderT(CpuRender& r) {
    const uint32_t colour = r.params.Color(0);
    const float s = r.params.Slider(1), m = r.params.Slider(3);
    const bool show = r.params.Check(2);
    // A slider value that is infinite or not a number would spread through the key and the filter
    // widths, so the render fails before anything is allocated.
    if (!std::isfinite(s) || !std::isfinite(m)) return false;
    const bool field = KeyField(r.info);
    const bool wide = r.src.bytesPerPixel == 16;
    const int W = std::min(r.src.width, r.dst.width), H = std::min(r.src.height, r.dst.height);
    CFrame mask;
    // The mask is a single plane over the area common to both frames: 32-bit float for 16-byte
    // pixels, 8-bit otherwise. It is finished before anything is written to the destination, so
    // source and destination may share their pixels.
    if (!mask.Init(W, H, wide ? 4 : 1, &r.allocator, wide ? PF_Plane32F : PF_Plane8, r.src.flipped, false) ||
        !CVectorKeyMask().Process(&r.src, &mask, field ? 2.0f : 1.0f, &r.allocator, colour, s, 0.2f * s, 0.2f, 1.0f))
        return false;
    const int alpha = IsAlphaFirst(r.src.format) ? 0 : 3;
    if (show) {
        // The mask as a grey picture; alpha stays the source's.
        CFrame region;
        // When both frames share their pixels the alpha is already in place. Otherwise it is
        // copied into a W x H view of the destination, which keeps the copy within the common
        // area.
        if (r.src.data != r.dst.data &&
            !(region.Init(&r.dst, 0, 0, W, H, r.dst.flipped, false) &&
              Processors::CCopyPlane().Process(&r.src, &region, alpha, alpha)))
            return false;
        // Plane 0 of the mask goes into each of the three colour channels, skipping the alpha
        // index, which is 0 or 3 depending on the layout.
        for (int c = 0; c < 4; ++c)
            if (c != alpha && !Processors::CCopyPlane().Process(&mask, &r.dst, 0, c)) return false;
        return true;
    }
    // The filter writes to a frame of its own because the composite still needs the untouched
    // source beside it. The default Smoothing of 0.745 gives 0.5215 for both filter strengths.
    CFrame smoothed;
    return smoothed.Init(r.src.width, r.src.height, r.src.bytesPerPixel, &r.allocator, r.src.format, r.src.flipped,
                         false) &&
           BilateralFilter(&r.src, &smoothed, 0.7f * m, 0.7f * m, 7, field, &r.allocator) &&
           CompositeSmoothed(&r.src, &smoothed, &mask, &r.dst, &r.allocator);
}

bool CSkinTouchUp::RenderPass(GpuRender& r) {
    const uint32_t colour = r.params.Color(0);
    const float s = r.params.Slider(1), m = r.params.Slider(3);
    const bool show = r.params.Check(2);
    if (!std::isfinite(s) || !std::isfinite(m)) return false;
    // Sensitivity is raised to the fourth power, so the low end of the slider moves the key
    // gently: 0.5 gives a full-key distance w of 0.0625, and fade is 0.1.
    const float w = s * s * s * s, fade = 0.2f * s;
    // Places the end of the falloff a little beyond w: for a sensitivity of 0.5 it is 0.9375 *
    // 0.0001 + 0.0625 = 0.06259375. At 0 and at 1 the formula gives exactly w, so the next line
    // forces a gap and 1 / (f - w) stays finite.
    float f = (1 - w) * (fade * fade * fade * fade) + w;
    if (!(f > w)) f = w + 0.00001f;
    // The blur amount scales with the common height, so the softness looks alike at different
    // resolutions: 1080 rows give 43.2, cut to 43 when passed on.
    const float B = 0.2f * 0.2f * static_cast<float>(std::min(r.src->height, r.dst->height));
    // For a field the first blur amount is doubled, 86 instead of 43 at 1080 rows, since a field
    // has half the vertical resolution. The bilateral height below uses a separate test,
    // IsFieldRender.
    const int h = KeyField(r.info) ? 2 : 1;
    const int kh = IsFieldRender(r.info) ? 5 : 7;
    const TextureParams& src = *r.src;
    TextureParams& dst = *r.dst;

    GLShaderProgram key, horizontal, vertical, last;
    TextureParams t1, t2;
    // Zeroed first because the cleanup at the end looks at the texture members even when a failed
    // shader kept CreateTexture from running.
    std::memset(&t1, 0, sizeof(t1));
    std::memset(&t2, 0, sizeof(t2));
    bool ok = CreateShader(CommonShaders::ssVertexDefault, ssFragmentColorEQ, key) &&
              CreateShader(CommonShaders::ssVertexDefault, CommonShaders::ssBlur_HBlur, horizontal) &&
              CreateShader(CommonShaders::ssVertexDefault, CommonShaders::ssBlur_VBlur, vertical) &&
              (show ? CreateShader(CommonShaders::ssVertexBiTexture, ssFragmentShowMask, last)
                    : CreateShader(CommonShaders::ssVertexTriTexture, ssFragmentTouchUpPlusFinal, last)) &&
              m_pHostGL->CreateTexture(m_pContext, &t1, "skin touch up", src.width, src.height, AlphaLastFormat(src.format),
                                       nullptr, 0, nullptr) &&
              m_pHostGL->CreateTexture(m_pContext, &t2, "skin touch up", src.width, src.height, AlphaLastFormat(src.format),
                                       nullptr, 0, nullptr);
    if (ok) {
        SetGLStates();
        ConfigProjectionMatrix(10, 10);
        ConfigModelViewMatrix();
        // The key into the destination texture, used as scratch.
        ok = SetRenderTarget(&dst, false, false, false) && key.Bind(GetRTWidth(), GetRTHeight());
        if (ok) {
            SetCurrentProgram(&key);
            key.SetInt1("SwapChannelsSrc", IsAlphaFirst(src.format) ? 1 : 0);
            key.SetFloat1("fWidth", w);
            key.SetFloat1("fColR", (colour & 0xFF) / 255.0f);
            key.SetFloat1("fColG", ((colour >> 8) & 0xFF) / 255.0f);
            key.SetFloat1("fColB", ((colour >> 16) & 0xFF) / 255.0f);
            key.SetFloat1("fFade", f);
            // A scale of 1 with no inversion leaves the key as computed. The scale has to be set,
            // as a GLSL uniform starts at 0 and would turn the whole key black.
            key.SetFloat1("fScale", 1.0f);
            key.SetFloat1("fFadeRange", 1 / (f - w));
            key.SetInt1("nInvert", 0);
            ok = BuildQuad(src, false);
        }
        // Blurs the key from the destination through t1 and back, which leaves t1 free to receive
        // the smoothed picture next.
        ok = ok && ApplyBlur(static_cast<int>(h * B), static_cast<int>(B), dst, t1, dst, horizontal, vertical, false);
        if (ok && !show)
            ok = GPUProcessors::CBilateralFast2(this).Process(src, t1, 0.7f * m, 0.7f * m, 7, kh,
                                                              GPUProcessors::BilateralAlphaKeep);
        // The result goes to t2 because this pass samples the destination as the key, and OpenGL
        // leaves reading a texture while drawing into it undefined.
        ok = ok && SetRenderTarget(&t2, false, false, false) && last.Bind(GetRTWidth(), GetRTHeight());
        if (ok) {
            SetCurrentProgram(&last);
            if (show) {
                last.SetInt1("SwapChannelsSrc1", IsAlphaFirst(src.format) ? 1 : 0);
                ok = BuildQuad(dst, src, false);
            } else {
                last.SetInt1("SwapChannelsSrc0", IsAlphaFirst(src.format) ? 1 : 0);
                ok = BuildQuad(src, t1, dst, false);
            }
        }
        // From here to the unbinding of the target the steps run after a failed pass too, so no
        // program or target of this effect stays current. The target is released before t2 is read
        // by the copy, which also brings the alpha-last result into the destination's own layout.
        t2.flipped = src.flipped;
        if (m_pContext) m_pContext->UseProgram(0);
        SetCurrentProgram(nullptr);
        SetRenderTarget(nullptr, false, false, false);
        ok = ok && CopyWithConvert(&t2, &dst);
    }
    // Reached on success and failure alike; a new early return above would leak the textures and
    // programs.
    if (t1.texture) m_pHostGL->FreeTexture(t1);
    if (t2.texture) m_pHostGL->FreeTexture(t2);
    for (GLShaderProgram* p : {&key, &horizontal, &vertical, &last}) FreeShader(*p);
    return ok;
}
