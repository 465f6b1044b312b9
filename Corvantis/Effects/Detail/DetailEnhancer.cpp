/*
 * Sharpens a picture by unsharp masking, on the CPU or the GPU: each colour becomes source +
 * amount x (source - blurred), clamped. RenderT and RenderPass derive the same amount and
 * definition from the two sliders, and BlurSize turns definition into the blur length for both. On
 * the CPU, ProcessT blurs and mixes, then reports through alphaSet whether dst already holds the
 * source's alpha; RenderT copies the alpha plane if not. On the GPU, two blur passes and a mix
 * share two temporary textures before the result is converted into dst.
 */
#include "DetailEnhancer.h"

#include "BaseShaderHelper.h"
#include "Blur.h"
#include "CommonShaders.h"
#include "Processors.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

using namespace EffectTable;

const ParamDef CDetailEnhancer::s_Params[2] = {
    Slider("Definition", 0, 100, 0.5f, 0, 0, 198, 30),
    Slider("Strength", 0, 100, 0.5f, 66, 0, 198, 30),
};

const char* const CDetailEnhancer::s_szToolTips[2] = {"Sets the boldness of the enhanced lines",
                                                      "Sets intensity of image"};

const char* const CDetailEnhancer::s_szPresetNames[6] = {"Contrast", "Intense", "Reset to None",
                                                         "Sharpen",  "Stark",   "Strong"};

// Each row holds Definition, then Strength, in the order of s_Params, and belongs to the name at
// the same index. Row 2, Reset to None, has Strength 0, so the blurred picture gets no weight.
const uint64_t CDetailEnhancer::s_llPresetData[6][2] = {
    {Float(0.1f), Float(1.0f)},   {Float(0.885f), Float(1.0f)}, {Float(0.0f), Float(0.0f)},
    {Float(0.085f), Float(0.455f)}, {Float(0.17f), Float(1.0f)}, {Float(0.755f), Float(0.465f)},
};

namespace {

// fBlend.x * source + fBlend.y * blurred per colour channel, clamped; the
// source's alpha.
const char kBlurMix[] = TR_GLSL_PRELUDE R"GLSL(
varying vec2 texCoord0;
varying vec2 texCoord1;
uniform int SwapChannelsSrc0;
uniform int SwapChannelsSrc1;
uniform vec2 fBlend;
void main() {
    vec4 s = TR_SWAP(SwapChannelsSrc0, texture2D(Texture0_texture, texCoord0));
    vec4 b = TR_SWAP(SwapChannelsSrc1, texture2D(Texture1_texture, texCoord1));
    gl_FragColor = vec4(clamp(fBlend.x * s.rgb + fBlend.y * b.rgb, 0.0, 1.0), s.a);
}
)GLSL";

const GPUHelper::ShaderStruct ssFragmentBlurMix = GLSLBlock(kBlurMix);
// The two passes GPUHelper::ApplyBlur drives ("blurSize", "isOdd").
const GPUHelper::ShaderStruct& ssFragmentHorizBlur = CommonShaders::ssBlur_HBlur;
const GPUHelper::ShaderStruct& ssFragmentVertiBlur = CommonShaders::ssBlur_VBlur;

// std::clamp lets a NaN through, and converting one to int in BlurSize is undefined, so both
// renders test their sliders before using them.
bool SliderOk(float v) { return std::isfinite(v); }

}  // namespace

const GPUHelper::ShaderStruct* const CDetailEnhancer::s_VertexList[2] = {&CommonShaders::ssVertexDefault, nullptr};
const GPUHelper::ShaderStruct* const CDetailEnhancer::s_FragmentList[2] = {&CommonShaders::ssBlur_HBlur, nullptr};

CDetailEnhancer::CDetailEnhancer() = default;

int CDetailEnhancer::BlurSize(int h, float definition) {
    // The length grows with the height, so the effect keeps its proportions across resolutions.
    // With h 1080 and definition 0.51 this is 1080 x 0.355 x 0.3, about 115; the odd 115 then
    // becomes 116, provided kMaxBlurKernel is not lower.
    const double size = h * (double(definition) * 0.5 + double(0.1f)) * double(0.3f);
    // Held in floating point before it becomes an integer.
    int r = static_cast<int>(std::clamp(size, 0.0, double(Processors::kMaxBlurKernel)));
    if (r % 2) ++r;
    // Very small pictures truncate to 0, which is even and passes the step above unchanged: h 5 at
    // definition 0.51 gives 0.53, then 0, then 2.
    return std::max(r, 2);
}

template <class Sample>
bool CDetailEnhancer::ProcessT(CFrame* src, CFrame* dst, float amount, float definition, bool fields,
                               MemoryAllocator* allocator, bool* alphaSet) {
    using E = std::remove_reference_t<decltype(Sample::a)>;
    const int w = std::min(src->width, dst->width), h = std::min(src->height, dst->height);
    // The way out when there is nothing to enhance or a step fails. A whole copy brings the alpha
    // along, so the caller is told not to copy it again.
    auto copy = [&] {
        if (alphaSet) *alphaSet = true;
        return Processors::CCopy().Process(src, dst);
    };
    if (alphaSet) *alphaSet = false;
    // Written as negated comparisons so that a NaN amount or definition also ends in a copy.
    if (!(amount > 0) || !(definition > 0) || w <= 0 || h <= 0) return copy();
    // The blur goes into dst itself when its alpha may change (the blur
    // keeps the source's) and it does not share the source's memory; the
    // mix below reads each blurred sample before it writes it.
    CFrame blurred;
    // Without alphaSet the caller has not allowed alpha to change, so the blur gets its own frame.
    // The formats must match because the mix reads blurred pixels as the same Sample type as the
    // source.
    const bool inPlace = alphaSet && dst->format == src->format && dst->bytesPerPixel == src->bytesPerPixel &&
                         !dst->SharesMemory(*src);
    if (inPlace ? !blurred.Init(dst, 0, 0, w, h, dst->flipped, false)
                : !blurred.Init(w, h, src->bytesPerPixel, allocator, src->format, src->flipped, false))
        return copy();
    // A view of src cut to the common region, so that the blur's input and output have the same
    // size.
    CFrame region;
    region.Init(src, 0, 0, w, h, src->flipped, src->premultiplied);
    const int r = BlurSize(h, definition);
    // Without a blur there is no detail to enhance.
    if (!Processors::CBlur().Process(&region, &blurred, float(fields ? 2 * r : r), float(r), allocator, false))
        return copy();
    // Only an in-place blur has put the source's alpha into dst; the mix below writes colours
    // alone.
    if (alphaSet) *alphaSet = inPlace;

    auto row = [](CFrame* f, int y) { return reinterpret_cast<Sample*>(f->data + static_cast<ptrdiff_t>(y) * f->stride); };
    if constexpr (std::is_same<E, float>::value) {
        // s x (1 + amount) - b x amount equals s + amount x (s - b), so flat areas stay as they
        // are. With amount 1, s 0.6 and b 0.5 give 0.7.
        const float k = 1 + amount;
        for (int y = 0; y < h; ++y) {
            const Sample* s = row(src, y);
            const Sample* b = row(&blurred, y);
            Sample* d = row(dst, y);
            for (int x = 0; x < w; ++x) {
                d[x].r = std::clamp(s[x].r * k - b[x].r * amount, 0.0f, 1.0f);
                d[x].g = std::clamp(s[x].g * k - b[x].g * amount, 0.0f, 1.0f);
                d[x].b = std::clamp(s[x].b * k - b[x].b * amount, 0.0f, 1.0f);
            }
        }
    } else {
        // The amount in ten-thousandths, for integer arithmetic. At amount 0.5, s 101 and b 81
        // give S 151 and A 40, so 111. S[v] - A[v] is exactly v, so truncation never shifts a flat
        // area.
        const int E10k = static_cast<int>(amount * 10000);
        int A[256], S[256];
        for (int v = 0; v < 256; ++v) {
            A[v] = v * E10k / 10000;
            S[v] = v + A[v];
        }
        // Every (source, blurred) pair's result in one table.
        uint8_t table[256 * 256];
        // Rows are source values and columns blurred ones. The clamp matters near strong edges: at
        // amount 0.5, s 200 over b 40 gives 300 - 20 = 280, stored as 255.
        for (int sv = 0; sv < 256; ++sv)
            for (int bv = 0; bv < 256; ++bv)
                table[sv * 256 + bv] = static_cast<uint8_t>(std::clamp(S[sv] - A[bv], 0, 255));
        for (int y = 0; y < h; ++y) {
            const Sample* s = row(src, y);
            const Sample* b = row(&blurred, y);
            Sample* d = row(dst, y);
            for (int x = 0; x < w; ++x) {
                const uint8_t r = table[s[x].r * 256 + b[x].r], g = table[s[x].g * 256 + b[x].g],
                              bl = table[s[x].b * 256 + b[x].b];
                d[x].r = r, d[x].g = g, d[x].b = bl;
            }
        }
    }
    return true;
}

// Passes no alphaSet, so the blur never uses dst as its buffer and the mix leaves dst's alpha
// alone.
bool CDetailEnhancer::Process8u(CFrame* src, CFrame* dst, float amount, float definition, bool fields,
                                MemoryAllocator* allocator) {
    return ProcessT<VideoSample>(src, dst, amount, definition, fields, allocator);
}
bool CDetailEnhancer::Process8uSwapped(CFrame* src, CFrame* dst, float amount, float definition, bool fields,
                                       MemoryAllocator* allocator) {
    return ProcessT<VideoSampleSwapped>(src, dst, amount, definition, fields, allocator);
}
bool CDetailEnhancer::Process32f(CFrame* src, CFrame* dst, float amount, float definition, bool fields,
                                 MemoryAllocator* allocator) {
    return ProcessT<VideoSampleFloat>(src, dst, amount, definition, fields, allocator);
}
bool CDetailEnhancer::Process32fSwapped(CFrame* src, CFrame* dst, float amount, float definition, bool fields,
                                        MemoryAllocator* allocator) {
    return ProcessT<VideoSampleSwappedFloat>(src, dst, amount, definition, fields, allocator);
}

template <class Sample>
bool CDetailEnhancer::RenderT(CpuRender& r) {
    const float strength = r.params.Slider(1), def = r.params.Slider(0);
    if (!SliderOk(strength) || !SliderOk(def)) return false;
    const float amount = 2 * std::clamp(strength, 0.0f, 1.0f);
    // The offset keeps definition above 0 with the slider at 0, so Strength alone decides whether
    // anything is enhanced.
    const float definition = std::clamp(def, 0.0f, 1.0f) + 0.01f;
    const bool fields = r.info && (r.info->flags & RI_Field) && r.info->field < 3;
    bool alphaSet = false;
    if (amount > 0 && definition > 0)
        ProcessT<Sample>(&r.src, &r.dst, amount, definition, fields, &r.allocator, &alphaSet);
    else
        Processors::CCopy().Process(&r.src, &r.dst);
    // Alpha is taken to be the first or the last of four channels, and Sample's layout tells
    // which.
    const int alpha = offsetof(Sample, a) == 0 ? 0 : 3;
    if (!alphaSet) Processors::CCopyPlane().Process(&r.src, &r.dst, alpha, alpha);
    return true;
}

bool CDetailEnhancer::RenderPass(GpuRender& r) {
    const float strength = r.params.Slider(1), def = r.params.Slider(0);
    if (!SliderOk(strength) || !SliderOk(def)) return false;
    const float amount = 2 * std::clamp(strength, 0.0f, 1.0f);
    const float definition = std::clamp(def, 0.0f, 1.0f) + 0.01f;
    const int size = BlurSize(std::min(r.src->height, r.dst->height), definition);
    // Doubles one of the two blur lengths for a field, as ProcessT does: size 116 becomes 232 by
    // 116.
    const int hf = r.info && (r.info->flags & RI_Field) && r.info->field < 3 ? 2 : 1;

    GLShaderProgram horizontal, vertical, mix;
    TextureParams t1, t2;
    // Zeroed so that the cleanup can tell by the texture member which textures were made when the
    // chain below stops early.
    std::memset(&t1, 0, sizeof(t1));
    std::memset(&t2, 0, sizeof(t2));
    bool ok = CreateShader(CommonShaders::ssVertexDefault, ssFragmentHorizBlur, horizontal) &&
              CreateShader(CommonShaders::ssVertexDefault, ssFragmentVertiBlur, vertical) &&
              CreateShader(CommonShaders::ssVertexBiTexture, ssFragmentBlurMix, mix) &&
              m_pHostGL->CreateTexture(m_pContext, &t1, "detail blur", r.src->width, r.src->height, r.src->format,
                                       nullptr, 0, nullptr) &&
              m_pHostGL->CreateTexture(m_pContext, &t2, "detail blurred", r.src->width, r.src->height,
                                       r.src->format, nullptr, 0, nullptr);
    if (ok) {
        SetGLStates();
        ConfigProjectionMatrix(10, 10);
        ConfigModelViewMatrix();
        // Vertical into t1, horizontal into t2: t2 holds the source's layout.
        ok = ApplyBlur(size * hf, size, *r.src, t1, t2, horizontal, vertical, false) &&
             SetRenderTarget(&t1, false, false, false) && mix.Bind(t1.width, t1.height);
    }
    // The second blur pass has already consumed t1, so t1 can take the mix while the source and t2
    // are read.
    if (ok) {
        SetCurrentProgram(&mix);
        mix.SetInt1("SwapChannelsSrc0", IsAlphaFirst(r.src->format) ? 1 : 0);
        mix.SetInt1("SwapChannelsSrc1", IsAlphaFirst(t2.format) ? 1 : 0);
        // The weights sum to 1, which leaves flat areas unchanged: amount 0.5 gives 1.5 and -0.5.
        mix.SetFloat2("fBlend", 1 + amount, -amount);
        ok = BuildQuad(*r.src, t2, false);
    }
    t1.flipped = r.src->flipped;
    // From here on the steps run after a failure too, so no program or render target stays bound
    // when its object is freed. t1 must also stop being the target before it is read as the copy's
    // source.
    if (m_pContext) m_pContext->UseProgram(0);
    SetCurrentProgram(nullptr);
    SetRenderTarget(nullptr, false, false, false);
    if (ok) ok = CopyWithConvert(&t1, r.dst);
    if (t1.texture) m_pHostGL->FreeTexture(t1);
    if (t2.texture) m_pHostGL->FreeTexture(t2);
    FreeShader(horizontal);
    FreeShader(vertical);
    FreeShader(mix);
    return ok;
}

// The four renders, for the built-in wrapper made elsewhere.
template bool CDetailEnhancer::RenderT<VideoSample>(CpuRender&);
// RenderT's body is visible only in this source file, so a sample type used elsewhere needs its
// own line here to link.
template bool CDetailEnhancer::RenderT<VideoSampleSwapped>(CpuRender&);
template bool CDetailEnhancer::RenderT<VideoSampleFloat>(CpuRender&);
template bool CDetailEnhancer::RenderT<VideoSampleSwappedFloat>(CpuRender&);
