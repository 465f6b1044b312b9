/*
 * Smooths pictures while keeping edges, on the CPU or with a fragment shader, and blends a
 * smoothed picture back through a mask. The CPU path sizes the window from the picture height,
 * picks the grid or the exact filter by cost, runs it over the three colour channels one at a time
 * as 8-bit samples, and settles alpha last. The GPU path draws one quad with the bilateral
 * program, or a plain copy when smoothing would do nothing visible. Work frames and programs
 * belong to a single call.
 */
#include "Bilateral.h"

#include "BaseShaderHelper.h"
#include "BilateralGrid.h"
#include "GLHeaders.h"
#include "Mix.h"
#include "Processors.h"
#include "ipp_bilateral.h"

#include <cmath>
#include <cstdlib>
#include <memory>

namespace {

// Each channel is weighted by its own difference from the centre, so one channel's edge does not
// hold back another. iKernelSize is a half-size: 4 by 4 reads 9 x 9 texels. Both sigma uniforms
// must be negative for the weights to fall off. The centre weighs 1, so total is never zero.
// Texels past an edge repeat the edge. AlpaProcMode 0 keeps the smoothed alpha, 1 writes opaque,
// and other values keep the centre's alpha.
const char kFragmentBilateral[] = TR_GLSL_PRELUDE R"GLSL(
uniform int SwapChannelsSrc;
uniform ivec2 iKernelSize;
uniform float inValSigma;
uniform float inPosSigma;
uniform int AlpaProcMode;
vec4 Tap(vec2 texi, vec2 last) {
    return texture2D(Texture0_texture, TexCoordOfTexel(Texture0, clamp(texi, vec2(0.0), last)));
}
void main() {
    vec2 base = floor(gl_TexCoord[0].xy * Texture0.vTEX2TEXi_Scale + Texture0.vTEX2TEXi_Shift + 0.5);
    vec2 last = Texture0.vNORM2TEXi_Scale;
    vec4 centre = TR_SWAP(SwapChannelsSrc, Tap(base, last));
    vec4 sum = vec4(0.0);
    vec4 total = vec4(0.0);
    for (int y = -iKernelSize.y; y <= iKernelSize.y; ++y)
        for (int x = -iKernelSize.x; x <= iKernelSize.x; ++x) {
            vec4 c = TR_SWAP(SwapChannelsSrc, Tap(base + vec2(x, y), last));
            vec4 d = c - centre;
            vec4 w = exp(d * d * inValSigma) * exp(float(x * x + y * y) * inPosSigma);
            sum += w * c;
            total += w;
        }
    vec4 r = sum / total;
    if (AlpaProcMode == 1) r.a = 1.0;
    else if (AlpaProcMode != 0) r.a = centre.a;
    gl_FragColor = r;
}
)GLSL";

// Snaps to the nearest whole texel and copies it, so the pass changes only the channel order, not
// the values.
const char kFragmentBilateralInit[] = TR_GLSL_PRELUDE R"GLSL(
uniform int SwapChannelsSrc;
void main() {
    vec2 texi = floor(gl_TexCoord[0].xy * Texture0.vTEX2TEXi_Scale + Texture0.vTEX2TEXi_Shift + 0.5);
    vec4 c = TR_SWAP(SwapChannelsSrc, texture2D(Texture0_texture,
                     TexCoordOfTexel(Texture0, clamp(texi, vec2(0.0), Texture0.vNORM2TEXi_Scale))));
    gl_FragColor = c;
}
)GLSL";

// The squared sigma of a smoothing value.
float SquaredSigma(float sigma) {
    // The added 0.05 keeps a smoothing of 0 usable as a divisor: it gives 0.0025, while 0.5 gives
    // 20.05 squared, about 402.
    const float s = sigma * 40 + 0.05f;
    return s * s;
}

// A frame of w x h owned through the allocator.
bool Make(CFrame& f, int w, int h, int bytesPerPixel, PixelFormat format, MemoryAllocator* allocator) {
    // The last two arguments mark the frame as flipped and not premultiplied.
    return f.Init(w, h, bytesPerPixel, allocator, format, true, false);
}

// The index of alpha within a four-channel pixel; the three remaining indices are the colours.
int AlphaChannel(PixelFormat f) { return IsAlphaFirst(f) ? 0 : 3; }

}  // namespace

const GPUHelper::ShaderStruct ssFragmentBilateral = GLSLBlock(kFragmentBilateral);
const GPUHelper::ShaderStruct ssFragmentBilateralInit = GLSLBlock(kFragmentBilateralInit);

// For example, 1080 lines and kernelSize 10 give a base of 4.5 and a factor of about 3.87, so 38
// is made 39 by 39. A 540-line field doubles its base to the same 4.5 and gets 39 by 19.
BilateralWindow BilateralWindowSize(int height, int kernelSize, bool fields) {
    float base = static_cast<float>(height) / 240.0f;
    if (fields) base *= 2;
    const double e = base < 1 ? static_cast<double>(0.3f) : static_cast<double>(0.9f);
    const float f = static_cast<float>(std::pow(static_cast<double>(base), e));
    // Sizes past any picture's are held where the int holds them.
    int k = static_cast<int>(std::min(static_cast<float>(kernelSize) * f, 1e6f));
    // An odd size gives the window a centre pixel. It also lifts a size that scaled down to 0 up
    // to 1.
    if (k % 2 == 0) ++k;
    int kh = fields ? k / 2 : k;
    if (kh % 2 == 0) ++kh;
    return {k, kh};
}

bool BilateralFilterUsesGrid(int width, int height, float valueSigma, float positionSigma, int kernelSize,
                             bool fields) {
    if (width <= 0 || height <= 0 || kernelSize <= 0) return false;
    const float valSq = SquaredSigma(valueSigma), posSq = SquaredSigma(positionSigma);
    // The height must be that of the region BilateralFilter smooths, or the choice would be made
    // for another window than the one used.
    const BilateralWindow window = BilateralWindowSize(height, kernelSize, fields);
    // Large windows go through the grid, whose cost does not grow with them,
    // nor with their reach past a narrow frame's edges.
    return BilateralGridServes(window.width, window.height, valSq, posSq);
}

// A null info counts as a whole frame.
bool IsFieldRender(const RenderInfo* info) {
    return info && (info->flags & RI_Field) && info->field < 3;
}

// The work frames, the buffer and the filter's set-up are all obtained before the first write to
// dst, which is what leaves dst untouched when one of them cannot be had. Keep new allocations
// above the channel loop.
bool BilateralFilter(CFrame* src, CFrame* dst, float valueSigma, float positionSigma, int kernelSize, bool fields,
                     MemoryAllocator* allocator) {
    if (!src || !dst || !src->data || !dst->data || src->width <= 0 || src->height <= 0 || dst->width <= 0 ||
        dst->height <= 0)
        return false;
    if (src->format != dst->format || src->bytesPerPixel != dst->bytesPerPixel) return false;
    const PixelFormat format = src->format;
    if (format != PF_BGRA8 && format != PF_ARGB8 && format != PF_BGRA32F && format != PF_ARGB32F) return false;
    if (kernelSize <= 0) return false;
    const float valSq = SquaredSigma(valueSigma), posSq = SquaredSigma(positionSigma);
    // The negated comparisons also turn away NaN, and a sigma whose square comes out as zero or
    // overflows.
    if (!std::isfinite(valSq) || !std::isfinite(posSq) || !(valSq > 0) || !(posSq > 0)) return false;

    // The window follows the height of the common region, not that of the larger frame.
    const int W = std::min(src->width, dst->width), H = std::min(src->height, dst->height);
    const BilateralWindow window = BilateralWindowSize(H, kernelSize, fields);
    const int k = window.width;
    const IppiSize roi{W, H}, kernel{k, window.height};

    // 8-bit frames are filtered where they lie, channel by channel (each
    // colour channel is read before its result is written, so src may be
    // dst); frames that overlap otherwise, and float frames, go through an
    // 8-bit working copy that takes the results in place.
    const bool wide = src->bytesPerPixel == 16;
    const bool direct = !wide && (!src->SharesMemory(*dst) || (src->data == dst->data && src->stride == dst->stride));
    // Views of the common region in src and dst, so that later steps touch nothing outside W x H.
    CFrame S, D;
    if (!S.Init(src, 0, 0, W, H, src->flipped, src->premultiplied) ||
        !D.Init(dst, 0, 0, W, H, dst->flipped, dst->premultiplied))
        return false;

    const bool grid = BilateralFilterUsesGrid(W, H, valueSigma, positionSigma, kernelSize, fields);
    const size_t gridFloats = grid ? BilateralGridWorkFloats(W, H, kernel.width, kernel.height, valSq, posSq) : 0;
    // Both paths take the windows and regions the exact filter takes.
    int bytes = 1;
    if (ippiFilterBilateralGetBufSize_8u_C1R(ippiFilterBilaGauss, roi, kernel, &bytes) != ippStsNoErr) return false;
    // The grid was chosen by the cost of a plane as large as the window. A narrower or shorter
    // region can take a finer lattice whose kernels pass the tap limit, and the size then comes
    // back as 0.
    if (grid && gridFloats == 0) return false;
    // A is the 8-bit working copy, Q one filtered channel, P one channel with its border, and C
    // the result converted back to float.
    CFrame A, Q, P, C;
    if (!Make(Q, W, H, 1, PF_Plane8, allocator)) return false;
    // A border of k pixels is more than the k / 2 the window reaches. The window's height never
    // exceeds k, so it is enough above and below as well.
    if (!grid && !Make(P, W + 2 * k, H + 2 * k, 1, PF_Plane8, allocator)) return false;
    if (!direct && !Make(A, W, H, 4, wide ? PF_BGRA8 : format, allocator)) return false;
    // Float results go through a frame of dst's format, so that dst's alpha
    // keeps its full precision.
    if (wide && !Make(C, W, H, 16, format, allocator)) return false;
    // One block serves as the grid's floats or as the exact filter's spec, whichever path runs,
    // and is released on every return.
    std::unique_ptr<unsigned char, decltype(&std::free)> buffer(
        static_cast<unsigned char*>(std::malloc(grid ? gridFloats * sizeof(float) : static_cast<size_t>(bytes))),
        &std::free);
    if (!buffer) return false;
    auto* spec = reinterpret_cast<IppiFilterBilateralSpec*>(buffer.get());
    if (!grid && ippiFilterBilateralInit_8u_C1R(ippiFilterBilaGauss, roi, kernel, valSq, posSq, 1, spec) != ippStsNoErr)
        return false;

    if (!direct && !(wide ? Processors::CColorSpaceConverter().Process(src, &A) : Processors::CCopy().Process(src, &A)))
        return false;
    CFrame* from = direct ? &S : &A;
    CFrame* to = direct ? &D : &A;
    // Taken from the frame being filtered, not from dst: for PF_ARGB32F the working copy is
    // PF_BGRA8, so alpha is 3 here but 0 in dst.
    const int alpha = AlphaChannel(from->format);
    // The grid reads and writes the channels where they lie (through the
    // plane when both are one frame); the exact filter reads a bordered copy.
    const bool apart = !from->SharesMemory(*to);
    for (int channel = 0; channel < 4; ++channel) {
        if (channel == alpha) continue;
        if (grid) {
            float* work = reinterpret_cast<float*>(buffer.get());
            // The grid goes back to source rows for pixels it sums exactly, even after earlier
            // rows have been written. With one frame for both, the result therefore waits in Q,
            // one byte a pixel, until the channel is done.
            if (apart ? !BilateralGrid8u(from->data + channel, from->stride, to->data + channel, to->stride, W, H,
                                         kernel.width, kernel.height, valSq, posSq, work, gridFloats, 4, 4)
                      : !BilateralGrid8u(from->data + channel, from->stride, Q.data, Q.stride, W, H, kernel.width,
                                         kernel.height, valSq, posSq, work, gridFloats, 4, 1) ||
                            !Processors::CCopyPlane().Process(&Q, to, 0, channel))
                return false;
            continue;
        }
        CFrame inner;
        // inner is the W x H middle of P. The channel is copied there first and the border then
        // filled from its edges, again for each channel because P is reused; the filter reads
        // beyond inner into that border.
        if (!inner.Init(&P, k, k, W, H, true, false) || !Processors::CCopyPlane().Process(from, &inner, channel, 0) ||
            !Processors::CFillBorder().Process(&P, &P, k, k) ||
            ippiFilterBilateral_8u_C1R(inner.data, inner.stride, Q.data, Q.stride, roi, kernel, spec) != ippStsNoErr ||
            !Processors::CCopyPlane().Process(&Q, to, 0, channel))
            return false;
    }

    const int dstAlpha = AlphaChannel(format);
    // The colours are already in dst and the loop skipped alpha, so only alpha is left to copy,
    // and not even that in place.
    if (direct) return src->data == dst->data || Processors::CCopyPlane().Process(&S, &D, dstAlpha, dstAlpha);
    // A started as a full copy of src, so it carries src's alpha along with the smoothed colours.
    if (!wide) return Processors::CCopy().Process(&A, &D);
    if (!Processors::CColorSpaceConverter().Process(&A, &C)) return false;
    // Only the colours are taken from C, channels 1 to 3 when alpha is first and 0 to 2 otherwise.
    // Its alpha went through 8 bits, so dst's comes straight from src.
    const int first = dstAlpha == 0 ? 1 : 0;
    for (int c = first; c < first + 3; ++c)
        if (!Processors::CCopyPlane().Process(&C, &D, c, c)) return false;
    return src->data == dst->data || Processors::CCopyPlane().Process(&S, &D, dstAlpha, dstAlpha);
}

bool CBilateral::ProcessGPU(GPUEffectHelper* effect, TextureParams& src, TextureParams& dst, float valueSigma,
                            float positionSigma, int kernelWidth, int kernelHeight, GPUProcessors::BilataralMode mode,
                            bool swapSource) {
    if (!effect || !src.texture || !dst.texture || src.width <= 0 || src.height <= 0) return false;
    // Written so that NaN copies too. The comparison is in double, where the float 0.01f lies just
    // under 0.01 and so also copies.
    if (!(static_cast<double>(valueSigma) >= 0.01) || !(static_cast<double>(positionSigma) >= 0.01))
        return GPUProcessors::CCopy(effect).Process(src, dst);
    const int kw = GPUProcessors::CBilateralFast2::ScaledKernel(kernelWidth, src.height);
    const int kh = GPUProcessors::CBilateralFast2::ScaledKernel(kernelHeight, src.height);
    if (kw < 2 || kh < 2) return GPUProcessors::CCopy(effect).Process(src, dst);

    GLShaderProgram program;
    if (!effect->CreateShader(CommonShaders::ssVertexDefault, ssFragmentBilateral, program)) return false;
    // The same mapping as SquaredSigma, before squaring.
    const float t = valueSigma * 40 + 0.05f, u = positionSigma * 40 + 0.05f;
    // The chain stops at the first failure. The target is set before Bind, which needs its size.
    bool ok = src.texture->SetFilter(GL_LINEAR) && dst.texture->SetFilter(GL_LINEAR) &&
              effect->SetRenderTarget(&dst, false, false, false) &&
              program.Bind(effect->GetRTWidth(), effect->GetRTHeight());
    if (ok) {
        effect->SetCurrentProgram(&program);
        if (IGLContext* ctx = effect->GetContext()) ctx->Disable(GL_BLEND);
        ok = program.SetInt1("SwapChannelsSrc", swapSource && IsAlphaFirst(src.format) ? 1 : 0) &&
             program.SetInt2("iKernelSize", kw, kh) &&
             program.SetFloat1("inValSigma", 1 / (t * t) * -0.5f * 255 * 255) &&
             program.SetFloat1("inPosSigma", 1 / (u * u) * -0.5f) && program.SetInt1("AlpaProcMode", mode) &&
             effect->BuildQuad(src, false);
    }
    // Reached whether or not the draw succeeded. The helper must let go of program, a local,
    // before it is freed and goes out of scope.
    if (IGLContext* ctx = effect->GetContext()) ctx->UseProgram(0);
    effect->SetCurrentProgram(nullptr);
    effect->FreeShader(program);
    return ok;
}

bool CBilateral::IsSupportedGPU(GPUEffectHelper* effect) {
    if (!effect) return false;
    GLShaderProgram program;
    // Support is tested by really building the program. The copy is checked as well because
    // ProcessGPU falls back on it.
    const bool built = effect->CreateShader(CommonShaders::ssVertexDefault, ssFragmentBilateral, program);
    effect->FreeShader(program);
    return built && GPUProcessors::CCopy(effect).IsSupported();
}

// With the background made opaque, the mask alone sets the mix: at a quarter, smoothed 200 over
// src 100 gives about 125.
bool CompositeSmoothed(CFrame* src, CFrame* smoothed, CFrame* mask, CFrame* dst, MemoryAllocator* allocator) {
    if (!src || !smoothed || !mask || !dst || !src->data || !smoothed->data || !mask->data || !dst->data) return false;
    // One format for all three lets a single alpha index serve them.
    if (src->format != dst->format || smoothed->format != src->format) return false;
    const int alpha = AlphaChannel(src->format);
    const int W = std::min(src->width, dst->width), H = std::min(src->height, dst->height);
    CFrame opaque, alphaPlane;
    const bool wide = src->bytesPerPixel == 16;
    // The order matters: src's alpha and colours are saved before the blend, which may overwrite
    // src when it is also dst, and the saved alpha goes back last, over whatever the blend wrote.
    return opaque.Init(W, H, src->bytesPerPixel, allocator, src->format, src->flipped, false) &&
           alphaPlane.Init(W, H, wide ? 4 : 1, allocator, wide ? PF_Plane32F : PF_Plane8, src->flipped, false) &&
           Processors::CCopyPlane().Process(src, &alphaPlane, alpha, 0) && Processors::CCopy().Process(src, &opaque) &&
           Processors::CSetChannelColor().Process(&opaque, alpha, 255) &&
           Processors::CCopyPlane().Process(mask, smoothed, 0, alpha) &&
           Processors::CAlphaBlend().Process(smoothed, &opaque, dst, false) &&
           Processors::CCopyPlane().Process(&alphaPlane, dst, 0, alpha);
}
