/*
 * Raises red, green and blue to one common power and can lay a scope of the corrected picture over
 * its bottom-right corner. The CPU road works the exponent out once, then runs float samples
 * through pow and byte samples through a 256-entry table, and writes the result to the
 * destination. The GPU road draws the same curve with a fragment program into an intermediate
 * texture. On both roads the scope comes after the curve, because it measures the corrected pixels
 * and is then pasted over them. Size and type of the scope come from the same two helpers, so that
 * the roads agree.
 */
#include "GammaCorrector.h"

#include "BaseShaderHelper.h"
#include "ColourCommon.h"
#include "ScopeInset.h"
#include "ScopeShaders.h"
#include "TRMath.h"

#include <algorithm>
#include <cmath>

using namespace EffectTable;
using ColourFx::RowOf;

namespace {

// Positions in s_Params and columns of s_llPresetData; the three orders have to change together.
enum : unsigned { kExpand, kCompress, kScope };

// The position in this list is the stored choice: 0 draws no scope, and 1 to 3 are the cases of
// ScopeType.
const char* const kScopeChoices[] = {"Off", "Waveform", "RGB Parade", "Histogram"};

// Each colour channel to the power "fIncrease" x "fDecrease".
const char kFragmentGammaCorrector[] = TR_GLSL_PRELUDE R"GLSL(
varying vec2 texCoord0;
uniform int SwapChannelsSrc;
uniform float fIncrease;
uniform float fDecrease;
void main() {
    vec4 c = TR_SWAP(SwapChannelsSrc, texture2D(Texture0_texture, texCoord0));
    vec3 x = clamp(c.rgb, 0.0, 1.0);
    float e = fIncrease * fDecrease;
    gl_FragColor = vec4(e == 1.0 ? x : pow(x, vec3(e)), c.a);  // pow is not exact at 1
}
)GLSL";

// A spotlight with tint, saturation, brightness and contrast: inside a soft
// circle ("vCenter", "fRadius", "fFeather" in render-target units) the colour
// is saturated about its luma, tinted, brightened and spread about the middle
// grey; outside it is darkened by "fOutside". Built by the capability check.
const char kFragmentSpotlightTintSatBrightContrast[] = TR_GLSL_PRELUDE R"GLSL(
varying vec2 texCoord0;
uniform int SwapChannelsSrc;
uniform vec2 vCenter;
uniform float fRadius;
uniform float fFeather;
uniform vec3 vTint;
uniform float fSaturation;
uniform float fBrightness;
uniform float fContrast;
uniform float fOutside;
void main() {
    vec4 c = TR_SWAP(SwapChannelsSrc, texture2D(Texture0_texture, texCoord0));
    float luma = dot(c.rgb, vec3(0.299, 0.587, 0.114));
    vec3 adjusted = mix(vec3(luma), c.rgb, fSaturation) * vTint + fBrightness;
    adjusted = (adjusted - 0.5) * fContrast + 0.5;
    float d = distance(gl_TexCoord[0].xy, vCenter);
    float inside = 1.0 - smoothstep(fRadius, fRadius + max(fFeather, 0.0001), d);
    vec3 result = mix(c.rgb * fOutside, adjusted, inside);
    gl_FragColor = vec4(clamp(result, 0.0, 1.0), c.a);
}
)GLSL";

const GPUHelper::ShaderStruct ssFragmentGammaCorrector = GLSLBlock(kFragmentGammaCorrector);
const GPUHelper::ShaderStruct ssFragmentSpotlightTintSatBrightContrast =
    GLSLBlock(kFragmentSpotlightTintSatBrightContrast);

}  // namespace

// The sliders store 0 to 1 and show the ranges given here: 0.25 to 1 for "Expand", 1 to 4 for
// "Compress". Exponent repeats these ranges in its formula, so a new range needs a change there
// and in RenderPass. The defaults 1 and 0 give 1 x 1, the neutral exponent.
const ParamDef CGammaCorrector::s_Params[3] = {
    Slider("Expand", 0.25f, 1, 1.0f, 0, 0, 66, 30, 3),
    Slider("Compress", 1, 4, 0.0f, 66, 0, 66, 30, 3),
    Choice("Video Scope", kScopeChoices, 0, 0, 95, 116, 30),
};

const char* const CGammaCorrector::s_szToolTips[1] = {nullptr};

const char* const CGammaCorrector::s_szPresetNames[8] = {
    "Reset to None",  "Gamma Drop",    "Gamma Lift",         "Show Histogram",
    "Show RGB Parade", "Show Waveform", "Slight Compression", "Slight Expansion",
};

// Rows follow s_szPresetNames, columns follow s_Params. The second row has "Compress" at 0.1,
// which is 3 x 0.1 + 1 = 1.3 and darkens the middle tones; the third has "Expand" at 0.6, which is
// 0.75 x 0.6 + 0.25 = 0.7 and lifts them.
const uint64_t CGammaCorrector::s_llPresetData[8][3] = {
    {Float(1.0f), Float(0.0f), 0},      {Float(1.0f), Float(0.1f), 1},    {Float(0.6f), Float(0.0f), 1},
    {Float(1.0f), Float(0.0f), 3},      {Float(1.0f), Float(0.0f), 2},    {Float(1.0f), Float(0.0f), 1},
    {Float(1.0f), Float(0.0667f), 0},   {Float(0.7333f), Float(0.0f), 0},
};

// The check builds the program its name says and every program a render uses.
const GPUHelper::ShaderStruct* const CGammaCorrector::s_VertexList[9] = {
    &CommonShaders::ssVertexDefault, &CommonShaders::ssVertexDefault, TR_SCOPE_VERTEX_STAGES, nullptr};
// Entries pair by position with s_VertexList, and both lists end in null.
const GPUHelper::ShaderStruct* const CGammaCorrector::s_FragmentList[9] = {
    &ssFragmentSpotlightTintSatBrightContrast, &ssFragmentGammaCorrector, TR_SCOPE_FRAGMENT_STAGES, nullptr};

CGammaCorrector::CGammaCorrector() = default;

// Black and white stay put for a positive exponent, as 0 and 1 are their own powers. With e = 2,
// entry 128 is 0.502 squared, 0.252, times 255 = 64.25, stored as 64.
void CGammaCorrector::BuildTable(float e, uint8_t table[256]) {
    for (int i = 0; i < 256; ++i) {
        const float x = i / 255.0f;
        // Exponents outside the sliders' product saturate rather than wrap.
        table[i] = static_cast<uint8_t>(std::clamp(TruncToInt(std::pow(double(x), double(e)) * 255), 0, 255));
    }
}

// Numbers outside the list fall to the default and count as off.
int CGammaCorrector::ScopeType(int choice) {
    switch (choice) {
    case 1: return VideoScope::kScopeWaveform;
    case 2: return VideoScope::kScopeRGBParade;
    case 3: return VideoScope::kScopeHistogram;
    default: return VideoScope::kScopeOff;
    }
}

template <class S>
bool CGammaCorrector::RenderT(CpuRender& r) {
    // A slider that is not finite ends the render before a pixel is written.
    if (!ColourFx::SlidersFinite(r.params, {kExpand, kCompress})) return false;
    AspectHelper aspect;
    aspect.Init(r.info, true, false);
    const float e = Exponent(r.params.Slider(kExpand), r.params.Slider(kCompress));
    const int W = ColourFx::RegionWidth(r.src, r.dst), H = ColourFx::RegionHeight(r.src, r.dst);
    // Float samples can lie outside 0 to 1. They are clamped first, since pow of a negative base
    // with a fractional exponent is NaN. Alpha comes through unchanged with the copy of the pixel.
    if constexpr (ColourFx::kIsFloat<S>) {
        for (int y = 0; y < H; ++y) {
            const S* s = RowOf<const S>(r.src, y);
            S* d = RowOf<S>(r.dst, y);
            for (int x = 0; x < W; ++x) {
                S o = s[x];
                o.r = static_cast<float>(std::pow(double(ColourFx::Clamp01(s[x].r)), double(e)));
                o.g = static_cast<float>(std::pow(double(ColourFx::Clamp01(s[x].g)), double(e)));
                o.b = static_cast<float>(std::pow(double(ColourFx::Clamp01(s[x].b)), double(e)));
                d[x] = o;
            }
        }
    } else {
        // Byte samples have 256 possible values, so the power is computed 256 times per frame
        // instead of three times per pixel.
        uint8_t table[256];
        BuildTable(e, table);
        for (int y = 0; y < H; ++y) {
            const S* s = RowOf<const S>(r.src, y);
            S* d = RowOf<S>(r.dst, y);
            for (int x = 0; x < W; ++x) {
                S o = s[x];
                o.r = table[s[x].r];
                o.g = table[s[x].g];
                o.b = table[s[x].b];
                d[x] = o;
            }
        }
    }
    const int choice = r.params.Choice(kScope);
    if (choice != 0) {
        const int type = ScopeType(choice);
        int sw, sh;
        // ScopeSize takes the choice as stored, while DrawScope takes the type converted by
        // ScopeType.
        ScopeSize(H, choice, aspect.m_fAspect, sw, sh);
        CFrame scope;
        // A region one row high gives a scope of no height. In that case, or when the frame cannot
        // be made, the corrected picture stands without a scope and the render still succeeds.
        if (sw > 0 && sh > 0 &&
            scope.Init(sw, sh, r.dst.bytesPerPixel, &r.allocator, r.dst.format, r.dst.flipped, false)) {
            m_Scope.DrawScope(&r.dst, &scope, &r.allocator, type, r.info);
            VideoScope::PlaceInset(scope, r.dst, W - sw - 5, r.dst.flipped ? H - sh - 5 : 5, false);
        }
    }
    return true;
}

// Width is truncated after the size factor and again after the pixel aspect, and the order
// matters. For H = 1080, sh is 540; a factor of 1.24 gives 669, and an aspect of 1.5 then gives
// 1003, where a single truncation would give 1004.
void CGammaCorrector::ScopeSize(int H, int choice, float pixelAspect, int& sw, int& sh) {
    sh = H / 2;
    sw = static_cast<int>(static_cast<int>(sh * VideoScope::CVideoScope::GetSizeFactor(choice)) * pixelAspect);
}

bool CGammaCorrector::RenderPass(GpuRender& r) {
    if (!r.info || !ColourFx::SlidersFinite(r.params, {kExpand, kCompress})) return false;
    AspectHelper aspect;
    aspect.Init(r.info, true, false);
    MemoryAllocator allocator(r.host);
    // The two factors of Exponent, handed over separately and multiplied in the shader; they have
    // to stay in step with that method.
    const float increase = 0.75f * r.params.Slider(kExpand) + 0.25f, decrease = 3 * r.params.Slider(kCompress) + 1;
    const int choice = r.params.Choice(kScope);
    return VideoScope::RenderThroughTexture(*this, r.src, r.dst, [&](TextureParams& T) {
        using VideoScope::PassResult;
        GLShaderProgram gamma, copy;
        const bool made = CreateShader(CommonShaders::ssVertexDefault, ssFragmentGammaCorrector, gamma) &&
                          CreateShader(CommonShaders::ssVertexDefault, ssCopyShaderFromInput, copy);
        // From here on Failed means that the corrected picture was not drawn, Partial that it was
        // but its scope was not.
        PassResult result = made && gamma.Bind(T.width, T.height) ? PassResult::Done : PassResult::Failed;
        if (result == PassResult::Done) {
            SetCurrentProgram(&gamma);
            gamma.SetInt1("SwapChannelsSrc", IsAlphaFirst(r.src->format) ? 1 : 0);
            gamma.SetFloat1("fIncrease", increase);
            gamma.SetFloat1("fDecrease", decrease);
            if (!BuildQuad(*r.src, false)) result = PassResult::Failed;
            m_pContext->UseProgram(0);
            SetCurrentProgram(nullptr);
        }
        if (result == PassResult::Done && choice != 0) {
            const int W = std::min(r.src->width, r.dst->width), H = std::min(r.src->height, r.dst->height);
            // The CPU's size and place: 5 pixels from the right and bottom
            // edges as seen.
            int sw, sh;
            ScopeSize(H, choice, aspect.m_fAspect, sw, sh);
            TextureParams S;
            // Cleared so that S.texture is null when the size test stops the creation; the release
            // below depends on it.
            std::memset(&S, 0, sizeof(S));
            if (sw > 0 && sh > 0 &&
                m_pHostGL->CreateTexture(m_pContext, &S, "scope", sw, sh, r.dst->format, nullptr, 0, nullptr) &&
                S.texture) {
                VideoScope::DrawScopeGPU(m_Scope, ScopeType(choice), &T, &S, this, &allocator, r.info, &aspect);
                const GPUStuff::TextureRect place = VideoScope::InsetRect(T, W - sw - 5, 5, sw, sh);
                // The scope was drawn into S, so T has to become the target again before the inset
                // is pasted.
                if (!SetRenderTarget(&T, false, false, false) ||
                    !VideoScope::DrawInsetGPU(this, copy, S, place, r.src->flipped != 0))
                    result = PassResult::Partial;
            } else {
                result = PassResult::Partial;
            }
            if (S.texture) FreeTexture(S);
        }
        // Success and failure both leave through these lines, so a new early return above would
        // leak the programs.
        FreeShader(gamma);
        FreeShader(copy);
        return result;
    });
}

