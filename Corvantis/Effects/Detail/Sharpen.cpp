#include "Sharpen.h"

#include "BaseShaderHelper.h"
#include "GPUProcessors.h"
#include "Processors.h"
#include "TargetClones.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>

using namespace EffectTable;

const ParamDef CSharpen::s_Params[1] = {
    Slider("Strength", 0, 100, 0.285f, 0, 0, 198, 30),
};

const char* const CSharpen::s_szToolTips[1] = {"Sets how strongly to sharpen the image"};

const char* const CSharpen::s_szPresetNames[4] = {"Gentle", "Harsh", "Reset to None", "Subtle"};

const uint64_t CSharpen::s_llPresetData[4][1] = {{Float(0.37f)}, {Float(1.0f)}, {Float(0.0f)}, {Float(0.085f)}};

namespace {

// Texel neighbours are clamped to the image, so the picture's edge is
// sharpened against replicated pixels.
const char kFragmentSharpen[] = TR_GLSL_PRELUDE R"GLSL(
uniform int SwapChannelsSrc;
uniform vec3 fMat0;
uniform vec3 fMat1;
uniform vec3 fMat2;
vec4 Tap(vec2 texi, vec2 last, float dx, float dy) {
    return texture2D(Texture0_texture, TexCoordOfTexel(Texture0, clamp(texi + vec2(dx, dy), vec2(0.0), last)));
}
void main() {
    vec2 texi = floor(gl_TexCoord[0].xy * Texture0.vRT2TEXi_Scale + Texture0.vRT2TEXi_Shift + 0.5);
    vec2 last = Texture0.vNORM2TEXi_Scale;
    vec4 centre = Tap(texi, last, 0.0, 0.0);
    vec4 sum = fMat0.x * Tap(texi, last, -1.0, -1.0) + fMat0.y * Tap(texi, last, 0.0, -1.0)
             + fMat0.z * Tap(texi, last, 1.0, -1.0)
             + fMat1.x * Tap(texi, last, -1.0, 0.0) + fMat1.y * centre + fMat1.z * Tap(texi, last, 1.0, 0.0)
             + fMat2.x * Tap(texi, last, -1.0, 1.0) + fMat2.y * Tap(texi, last, 0.0, 1.0)
             + fMat2.z * Tap(texi, last, 1.0, 1.0);
    vec4 c = TR_SWAP(SwapChannelsSrc, sum);
    gl_FragColor = vec4(clamp(c.rgb, 0.0, 1.0), TR_SWAP(SwapChannelsSrc, centre).a);
}
)GLSL";

const GPUHelper::ShaderStruct ssFragmentSharpen = GLSLBlock(kFragmentSharpen);

// One output row of the 3 x 3 kernel over n interleaved channel values
// (4 per pixel): out = p + (9 p - sum of the 3 x 3 block) / b, the rows
// above and below given (replicated at the picture's edge), the columns
// beside replicated here. col is scratch for n sums. With kAlpha 0 or 3 the
// alpha channel is the source's and float colour channels are clamped to
// 0..1 (kAlpha -1: every channel filtered, none clamped). The widest vector
// unit of the processor is chosen when the library loads (the kernels are
// inlined into each processor's version).
template <int kAlpha, class E, class Sum>
__attribute__((always_inline)) inline void SharpenRow(const E* __restrict above, const E* __restrict here,
                                                      const E* __restrict below,
                       E* __restrict out, int n, float invB, Sum* __restrict col) {
    constexpr bool kFloat = std::is_same<E, float>::value;
    for (int i = 0; i < n; ++i) col[i] = Sum(above[i]) + Sum(here[i]) + Sum(below[i]);
    // 8-bit: 16-bit fixed point, x / b as (x m + 2^14) >> 15 with m = 2^15 / b
    // (rounded half up, within 0.04 of the exact quotient), then saturated.
    const int32_t m = static_cast<int32_t>(32768.0f * invB + 0.5f);
    auto put = [&](int i, Sum sum) {
        if constexpr (!kFloat) {
            const int16_t x = static_cast<int16_t>(9 * int16_t(here[i]) - int16_t(sum));
            const int16_t y = static_cast<int16_t>((int32_t(x) * m + 16384) >> 15);
            int16_t v = static_cast<int16_t>(int16_t(here[i]) + y);
            v = v > 0 ? v : int16_t(0);
            v = v < 255 ? v : int16_t(255);
            out[i] = static_cast<uint8_t>(v);
        } else {
            out[i] = float(here[i]) + (9 * float(here[i]) - float(sum)) * invB;
        }
    };
    if (n <= 4) {
        for (int i = 0; i < n; ++i) put(i, Sum(3 * col[i]));
    } else {
        for (int i = 0; i < 4; ++i) put(i, Sum(2 * col[i] + col[i + 4]));
        for (int i = 4; i < n - 4; ++i) put(i, Sum(col[i - 4] + col[i] + col[i + 4]));
        for (int i = n - 4; i < n; ++i) put(i, Sum(col[i - 4] + 2 * col[i]));
    }
    if constexpr (kAlpha >= 0) {
        constexpr int c0 = kAlpha == 0 ? 1 : 0;
        for (int x = 0; x < n; x += 4) {
            if constexpr (kFloat) {
                for (int k = c0; k < c0 + 3; ++k) {
                    E v = out[x + k];
                    v = v > E(0) ? v : E(0);
                    out[x + k] = v < E(1) ? v : E(1);
                }
                out[x + kAlpha] = here[x + kAlpha];
            } else {
                constexpr uint32_t kMask = 0xFFu << (8 * kAlpha);
                uint32_t o, p;
                std::memcpy(&o, out + x, 4);
                std::memcpy(&p, here + x, 4);
                o = (o & ~kMask) | (p & kMask);
                std::memcpy(out + x, &o, 4);
            }
        }
    }
}

template <class E, class Sum>
__attribute__((always_inline)) inline void SharpenRowAny(const E* a, const E* h, const E* b, E* o, int n, float invB,
                                                         Sum* col, int alpha) {
    switch (alpha) {
    case 0: SharpenRow<0>(a, h, b, o, n, invB, col); break;
    case 3: SharpenRow<3>(a, h, b, o, n, invB, col); break;
    default: SharpenRow<-1>(a, h, b, o, n, invB, col); break;
    }
}

TR_TARGET_CLONES("avx512f", "avx2", "default") void SharpenRow8(const uint8_t* above,
                                                                               const uint8_t* here,
                                                                               const uint8_t* below, uint8_t* out,
                                                                               int n, float invB, uint16_t* col,
                                                                               int alpha) {
    SharpenRowAny(above, here, below, out, n, invB, col, alpha);
}

TR_TARGET_CLONES("avx512f", "avx2", "default") void SharpenRowFloat(const float* above,
                                                                                  const float* here,
                                                                                  const float* below, float* out,
                                                                                  int n, float invB, float* col,
                                                                                  int alpha) {
    SharpenRowAny(above, here, below, out, n, invB, col, alpha);
}

inline void SharpenRowOf(const uint8_t* a, const uint8_t* h, const uint8_t* b, uint8_t* o, int n, float invB,
                         void* col, int alpha) {
    SharpenRow8(a, h, b, o, n, invB, static_cast<uint16_t*>(col), alpha);
}
inline void SharpenRowOf(const float* a, const float* h, const float* b, float* o, int n, float invB, void* col,
                         int alpha) {
    SharpenRowFloat(a, h, b, o, n, invB, static_cast<float*>(col), alpha);
}

}  // namespace

const GPUHelper::ShaderStruct* const CSharpen::s_VertexList[2] = {&CommonShaders::ssVertexDefault, nullptr};
const GPUHelper::ShaderStruct* const CSharpen::s_FragmentList[2] = {&ssFragmentSharpen, nullptr};

CSharpen::CSharpen() = default;

template <class Sample>
bool CSharpen::ProcessT(CFrame* src, CFrame* dst, float s, MemoryAllocator* allocator, bool sourceAlpha) {
    using E = std::remove_reference_t<decltype(Sample::a)>;
    constexpr bool kFloat = std::is_same<E, float>::value;
    constexpr int kAlpha = static_cast<int>(offsetof(Sample, a) / sizeof(E));
    const int w = std::min(src->width, dst->width), h = std::min(src->height, dst->height);
    const float invB = 1 / KernelB(std::min(s, 0.9f));

    // In place, row y is written before row y + 1 reads it as its upper
    // neighbour, and the kernel's rows must not alias its output: the
    // original rows y - 1 and y are kept in a ring of two rows.
    const size_t rowBytes = static_cast<size_t>(w) * sizeof(Sample);
    const uint8_t* srcEnd = src->data + static_cast<ptrdiff_t>(h - 1) * src->stride + rowBytes;
    const uint8_t* dstEnd = dst->data + static_cast<ptrdiff_t>(h - 1) * dst->stride + rowBytes;
    const bool overlap = src->data < dstEnd && dst->data < srcEnd;
    if (overlap && (src->data != dst->data || src->stride != dst->stride)) return false;

    MemoryAllocatorHelper memory(allocator);
    void* block = nullptr;
    const size_t colBytes = static_cast<size_t>(w) * 4 * sizeof(float);
    if (!memory.Allocate(&block, colBytes + (overlap ? 2 * rowBytes : 0))) return false;
    void* col = block;
    E* ring[2] = {nullptr, nullptr};
    if (overlap) {
        ring[0] = reinterpret_cast<E*>(static_cast<uint8_t*>(block) + colBytes);
        ring[1] = reinterpret_cast<E*>(static_cast<uint8_t*>(block) + colBytes + rowBytes);
    }
    auto row = [](const CFrame* f, int y) {
        return reinterpret_cast<E*>(f->data + static_cast<ptrdiff_t>(y) * f->stride);
    };
    // Float colour channels are clamped with the alpha kept, as Render
    // wants; Process alone filters alpha too and clamps afterwards.
    const int alpha = sourceAlpha ? kAlpha : -1;
    for (int y = 0; y < h; ++y) {
        E* out = row(dst, y);
        const E* below = row(src, std::min(y + 1, h - 1));
        if (!overlap) {
            SharpenRowOf(row(src, std::max(y - 1, 0)), row(src, y), below, out, w * 4, invB, col, alpha);
            continue;
        }
        E* here = ring[y & 1];
        std::memcpy(here, row(src, y), rowBytes);
        const E* above = y > 0 ? ring[(y - 1) & 1] : here;
        SharpenRowOf(above, here, y + 1 < h ? below : here, out, w * 4, invB, col, alpha);
    }
    if (kFloat && !sourceAlpha) ClampImage(dst);
    memory.Free(block);
    return true;
}

bool CSharpen::Process(CFrame* src, CFrame* dst, float s, MemoryAllocator* allocator) {
    if (!src || !dst) return false;
    if (!src->data || !dst->data || !(s > 0) || src->bytesPerPixel != dst->bytesPerPixel) {
        Processors::CCopy().Process(src, dst);
        return false;
    }
    switch (src->format) {
    case PF_BGRA8: return ProcessT<VideoSample>(src, dst, s, allocator, false);
    case PF_ARGB8: return ProcessT<VideoSampleSwapped>(src, dst, s, allocator, false);
    case PF_BGRA32F: return ProcessT<VideoSampleFloat>(src, dst, s, allocator, false);
    case PF_ARGB32F: return ProcessT<VideoSampleSwappedFloat>(src, dst, s, allocator, false);
    default: Processors::CCopy().Process(src, dst); return false;
    }
}

bool CSharpen::ClampImage(CFrame* frame) {
    if (!frame || !frame->data || frame->bytesPerPixel != 16) return false;
    if (frame->format != PF_BGRA32F && frame->format != PF_ARGB32F) return false;
    const int first = frame->format == PF_BGRA32F ? 0 : 1;
    for (int y = 0; y < frame->height; ++y) {
        float* p = reinterpret_cast<float*>(frame->data + static_cast<ptrdiff_t>(y) * frame->stride);
        for (int x = 0; x < frame->width; ++x, p += 4)
            for (int k = first; k < first + 3; ++k) p[k] = std::clamp(p[k], 0.0f, 1.0f);
    }
    return true;
}

template <class Sample>
bool CSharpen::RenderT(CpuRender& r) {
    const float s = EffectiveStrength(r.params.Slider(0));
    // Float results are clamped as they are written, and the source's alpha
    // is kept, in the same pass.
    if (!(s > 0)) {
        Processors::CCopy().Process(&r.src, &r.dst);
        return true;
    }
    return ProcessT<Sample>(&r.src, &r.dst, s, &r.allocator, true);
}

bool CSharpen::RenderPass(GpuRender& r) {
    const float s = EffectiveStrength(r.params.Slider(0));
    // As on the CPU, no strength leaves the picture as it is (turned into
    // the destination's orientation, as every result is).
    if (!(s > 0))
        return SinglePass(
            CommonShaders::ssVertexDefault, CommonShaders::ssCopy_FCopy, r.src, r.dst, [](TextureParams&) {},
            [&](GLShaderProgram& p) { p.SetInt1("SwapChannels", IsAlphaFirst(r.src->format) ? 1 : 0); },
            [&](GLShaderProgram&) { return DrawSource(*r.src); });
    const float b = KernelB(s);
    const float o = -1 / b, c = 1 + 8 / b;
    return SinglePass(
        CommonShaders::ssVertexDefault, ssFragmentSharpen, r.src, r.dst, [](TextureParams&) {},
        [&](GLShaderProgram& p) {
            p.SetFloat3("fMat0", o, o, o);
            p.SetFloat3("fMat1", o, c, o);
            p.SetFloat3("fMat2", o, o, o);
        },
        [&](GLShaderProgram&) { return DrawSource(*r.src); });
}
