/*
 * Scales each pixel's alpha by how far its luma lies from a threshold, then softens that alpha
 * and, if asked, shows it as a mask. RenderT does this on the CPU for one sample type at a time,
 * and RenderPass does it with shader passes. Both derive the same ramp half-width and threshold
 * from the sliders, but they soften differently: repeated 3 x 3 averages on the CPU, one blur on
 * the GPU. Softening has to come before the mask view, which is built from the finished alpha.
 */
#include "LumaKey.h"

#include "GPUProcessors.h"
#include "GpuScratch.h"
#include "KeyAlpha.h"
#include "KeyShaders.h"
#include "Processors.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <type_traits>

using namespace EffectTable;
using KeyAlpha::Unit;

// The order is fixed: both renders read these values by position, Slider(0) to Slider(2) and then
// Check(3) and Check(4). The tool tips and the columns of the preset table follow the same order.
const ParamDef CLumaKey::s_Params[5] = {
    Slider("Threshold", 0, 100, 0.765f, 0, 0, 48, 30),
    Slider("Contrast", 0, 100, 1.0f, 66, 0, 48, 30),
    Slider("Soften", 0, 100, 0.38f, 132, 0, 48, 30),
    Check("Invert", false, 0, 95, 114, 10),
    Check("Show Mask", false, 88, 95, 114, 10),
};

const char* const CLumaKey::s_szToolTips[5] = {
    "Sets the sensitivity to the dark or light colors.",
    "Sets the image contrast",
    "Blurs the boundaries between processed and unprocessed image.",
    "Reverse the luma key",
    "View the image as a black and white mask",
};

const char* const CLumaKey::s_szPresetNames[13] = {
    "Reset to None",  "Apparition",     "Cross Fade",     "Gray Scale",
    "Harsh Whites",   "Key Black",      "Key White",      "Negative",
    "Replace Blacks", "Replace Whites", "See Through Highlights", "See Through Shadows",
    "Stark Black and White",
};

// Rows follow the preset names. The first row shows how a neutral setting works: threshold 0 puts
// the ramp's centre at -c, so a luma of 0 or more lies at least c above it and every alpha is
// kept.
const uint64_t CLumaKey::s_llPresetData[13][5] = {
    {Float(0.0f), Float(0.0001f), Float(0.0f), 0, 0},
    {Float(0.55f), Float(0.485f), Float(0.905f), 0, 0},
    {Float(0.5001f), Float(0.0001f), Float(0.0f), 0, 0},
    {Float(0.5001f), Float(0.3501f), Float(0.0f), 1, 1},
    {Float(0.54f), Float(0.735f), Float(0.0f), 0, 0},
    {Float(0.341189f), Float(0.5f), Float(0.0f), 0, 0},
    {Float(0.341189f), Float(0.41125f), Float(0.0f), 1, 0},
    {Float(0.425f), Float(0.0f), Float(0.0f), 0, 1},
    {Float(0.2151f), Float(0.98f), Float(0.28f), 0, 0},
    {Float(0.5651f), Float(0.98f), Float(0.28f), 1, 0},
    {Float(0.190149f), Float(0.903282f), Float(0.69419f), 1, 0},
    {Float(0.166667f), Float(0.610166f), Float(0.328159f), 0, 0},
    {Float(0.5001f), Float(0.9801f), Float(0.0f), 1, 1},
};

namespace {

// The float key of each texel: alpha scaled along the ramp around fThreshold.
const char kLumaKey[] = TR_GLSL_PRELUDE R"GLSL(
varying vec2 texCoord0;
uniform int SwapChannelsSrc;
uniform int nInvert;
uniform float fThreshold;
uniform float fStrength;
void main() {
    vec4 c = TR_SWAP(SwapChannelsSrc, texture2D(Texture0_texture, texCoord0));
    float Y = dot(c.rgb, vec3(0.257, 0.504, 0.098));
    float r = nInvert != 0 ? fThreshold - Y : Y - fThreshold;
    float a = c.a;
    if (!(r >= fStrength)) a = fStrength > 0.0 ? a * clamp(r * 0.5 / fStrength + 0.5, 0.0, 1.0) : 0.0;
    gl_FragColor = vec4(c.rgb, a);
}
)GLSL";

const GPUHelper::ShaderStruct ssFragmentLumaKey = GLSLBlock(kLumaKey);

template <class Sample>
Sample* Row(CFrame& f, int y) {
    return reinterpret_cast<Sample*>(f.data + static_cast<ptrdiff_t>(y) * f.stride);
}

}  // namespace

const GPUHelper::ShaderStruct* const CLumaKey::s_VertexList[4] = {
    &CommonShaders::ssVertexDefault, &CommonShaders::ssVertexDefault, &CommonShaders::ssVertexDefault, nullptr};
const GPUHelper::ShaderStruct* const CLumaKey::s_FragmentList[4] = {&ssFragmentLumaKey, &ssFragmentFilterLowpass,
                                                                    &ssFragmentCreateMask, nullptr};

CLumaKey::CLumaKey() = default;

template <class Sample>
bool CLumaKey::RenderT(CpuRender& r) {
    using E = std::remove_reference_t<decltype(Sample::a)>;
    float t = r.params.Slider(0), k = r.params.Slider(1), soften = r.params.Slider(2);
    // Refused values end the render before any pixel is written; the others are now within 0..1,
    // which the ramp below relies on.
    if (!Unit(t) || !Unit(k) || !Unit(soften)) return false;
    const bool invert = r.params.Check(3);
    // Half the width of the alpha ramp in luma units: contrast 1 gives 0, a hard cut, and contrast
    // 0 gives 0.25.
    const float c = (1 - k) * 0.25f;
    const int w = std::min(r.src.width, r.dst.width), h = std::min(r.src.height, r.dst.height);
    CFrame dst;
    if (!dst.Init(&r.dst, 0, 0, w, h, r.dst.flipped, r.dst.premultiplied)) return false;
    // With softening, the key's alpha also goes straight into plane A.
    const int passes = static_cast<int>(soften * 0.0003f * h * h);
    // The pass count grows with the square of the height because repeated averaging widens only
    // with the square root of the passes: soften 0.38 gives 26 passes at 480 rows and 132 at 1080.
    // If either plane can't be made, the key is still rendered, just without softening.
    CFrame A, B;
    const bool soft = passes > 0 && KeyAlpha::MakePlane(A, w, h, dst.format, dst.flipped, &r.allocator) &&
                      KeyAlpha::MakePlane(B, w, h, dst.format, dst.flipped, &r.allocator);

    if constexpr (std::is_same<E, float>::value) {
        // Stretches the threshold to -c .. 1 + c so that the slider's ends lie clear of the ramp:
        // for luma within 0..1, t = 0 keeps all alpha and t = 1 removes it all, or the reverse
        // when inverted.
        const float m = (2 * c + 1) * t - c;
        for (int y = 0; y < h; ++y) {
            const Sample* s = Row<Sample>(r.src, y);
            Sample* d = Row<Sample>(dst, y);
            // This k is the row of plane A and hides the contrast k, which is already folded into
            // c.
            E* k = soft ? Row<E>(A, y) : nullptr;
            for (int x = 0; x < w; ++x) {
                const float Y = 0.257f * s[x].r + 0.504f * s[x].g + 0.098f * s[x].b;
                const float v = invert ? m - Y : Y - m;
                float a = s[x].a;
                if (!(v >= c)) a = c > 0 ? a * std::clamp(v * 0.5f / c + 0.5f, 0.0f, 1.0f) : 0.0f;
                d[x] = s[x];
                d[x].a = a;
                if (k) k[x] = a;
            }
        }
    } else {
        // The ramp in 8-bit steps: contrast 0.5 gives c = 0.125 and dd = 31, and with t = 0.5 the
        // centre g is 127.
        const int dd = static_cast<int>(c * 255);
        const int g = static_cast<int>((2 * dd + 255) * t - dd);
        // Luma of every channel triple, truncated, from three tables.
        int wr[256], wg[256], wb[256];
        // Weights in thousandths, so the sum divided by 1000 is the luma; white gives 859 * 255 /
        // 1000 = 219, not 255.
        for (int i = 0; i < 256; ++i) wr[i] = 257 * i, wg[i] = 504 * i, wb[i] = 98 * i;
        for (int y = 0; y < h; ++y) {
            const Sample* s = Row<Sample>(r.src, y);
            Sample* d = Row<Sample>(dst, y);
            E* k = soft ? Row<E>(A, y) : nullptr;
            for (int x = 0; x < w; ++x) {
                const int Y = (wr[s[x].r] + wg[s[x].g] + wb[s[x].b]) / 1000;
                const int v = invert ? g - Y : Y - g;
                int a = s[x].a;
                // With dd = 31, v = -31 gives factor 0, v = 0 gives 128 (alpha 255 becomes 127),
                // and from v = 31 on alpha is left as it is. The test on dd also prevents a
                // division by zero at full contrast.
                if (v < dd) a = dd >= 1 ? (a * std::clamp(v * 128 / dd + 128, 0, 255)) >> 8 : 0;
                d[x] = s[x];
                d[x].a = static_cast<E>(a);
                if (k) k[x] = static_cast<E>(a);
            }
        }
    }

    // When SoftenPasses declines, as for very small planes, dst simply keeps the unsoftened alpha
    // written by the loops above.
    if (soft && KeyAlpha::SoftenPasses(A, B, passes, &r.allocator))
        Processors::CCopyPlane().Process(&A, &dst, 0, KeyAlpha::AlphaIndex(dst.format));
    if (r.params.Check(4)) KeyAlpha::ShowMask(dst);
    return true;
}

bool CLumaKey::RenderPass(GpuRender& r) {
    const ParamValues& p = r.params;
    float t = p.Slider(0), k = p.Slider(1), soften = p.Slider(2);
    if (!Unit(t) || !Unit(k) || !Unit(soften)) return false;
    const float c = (1 - k) * 0.25f;

    GPUProcessors::GpuScratch scratch(*this);
    // The images hold red, green, blue, alpha in that order whatever the
    // source's layout; the final copy converts.
    const PixelFormat format = KeyAlpha::AlphaLastForm(r.src->format);
    // K holds the keyed picture and M is the second image, since a pass can't read the texture it
    // draws into. Each request depends on the one before, so the single test of mask covers them
    // all.
    TextureParams* K = scratch.Texture(r.src->width, r.src->height, format, r.src->flipped);
    TextureParams* M = K ? scratch.Texture(r.src->width, r.src->height, format, r.src->flipped) : nullptr;
    GLShaderProgram* key = M ? scratch.Program(CommonShaders::ssVertexDefault, ssFragmentLumaKey) : nullptr;
    GLShaderProgram* mask = key ? scratch.Program(CommonShaders::ssVertexDefault, ssFragmentCreateMask) : nullptr;
    if (!mask) return false;

    SetGLStates();
    ConfigProjectionMatrix(10, 10);
    ConfigModelViewMatrix();
    bool ok = KeyAlpha::BeginPass(*this, *key, *K);
    if (ok) {
        key->SetInt1("SwapChannelsSrc", IsAlphaFirst(r.src->format) ? 1 : 0);
        key->SetInt1("nInvert", p.Check(3) ? 1 : 0);
        key->SetFloat1("fThreshold", (2 * c + 1) * t - c);
        key->SetFloat1("fStrength", c);
        ok = BuildQuad(*r.src, false);
    }
    const bool field = KeyAlpha::IsField(r.info);
    // A field has half the rows, so the radius is doubled here and halved again for the vertical
    // blur: soften 0.38 gives 26 by 26 on 1080 rows, and 26 by 13 on a field of 540.
    const int radius = static_cast<int>(std::min(r.src->height, r.dst->height) * std::fabs(std::sqrt(soften)) *
                                        0.04f * (field ? 2 : 1));
    if (ok && radius > 0) {
        // The destination can be lent to the blur as a spare texture because its final content is
        // written only at the end.
        const TextureParams* spare = GPUProcessors::CGPUProcessor::IsTexturesEqual(*r.dst, *K, true) ? r.dst : nullptr;
        // All of K is blurred into M, but only channel 3, alpha, comes back, so the colours stay
        // sharp.
        ok = GPUProcessors::CBlur(this).Process(*K, *M, radius, field ? radius >> 1 : radius, spare, true) &&
             GPUProcessors::CCopy(this).ProcessChannel(*M, *K, 3, 3);
    }
    TextureParams* result = K;
    if (ok && p.Check(4)) {
        // M's blurred picture has served its purpose by now, so the mask can be drawn over it
        // while K is read.
        ok = KeyAlpha::BeginPass(*this, *mask, *M) && BuildQuad(*K, false);
        result = M;
    }
    result->flipped = r.src->flipped;
    // Runs after a failed pass too, so no program or render target stays set; it also releases the
    // target before the copy reads it.
    KeyAlpha::EndPasses(*this);
    return ok && CopyWithConvert(result, r.dst);
}

// The four renders, for the built-in wrapper made elsewhere.
template bool CLumaKey::RenderT<VideoSample>(CpuRender&);
template bool CLumaKey::RenderT<VideoSampleSwapped>(CpuRender&);
template bool CLumaKey::RenderT<VideoSampleFloat>(CpuRender&);
template bool CLumaKey::RenderT<VideoSampleSwappedFloat>(CpuRender&);
