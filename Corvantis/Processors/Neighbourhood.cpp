// Convolution and elliptical morphology.
#include "ProcessorsInternal.h"

#include <cstdint>
#include <cstring>

namespace Processors {

using namespace detail;

bool CFilter::Process(CFrame* src, CFrame* dst, const float* kernel, int size, bool compact) {
    if (!HasPixels(src) || !HasPixels(dst) || !kernel || size <= 0) return false;
    if (src->bytesPerPixel != dst->bytesPerPixel) return false;
    const int half = size / 2;
    const IppiSize region{src->width - 2 * half, src->height - 2 * half};
    const int at = compact ? 0 : half;
    // The result must fit into dst.
    if (region.width <= 0 || region.height <= 0 || dst->width < at + region.width || dst->height < at + region.height)
        return false;
    const IppiSize kernelSize{size, size};
    const IppiPoint anchor{half, half};
    if (Is8u4(src))
        return Ok(ippiFilter32f_8u_C4R(At(src, half, half), src->stride, At(dst, at, at), dst->stride, region, kernel,
                                       kernelSize, anchor));
    if (Is32f4(src))
        return Ok(ippiFilter_32f_C4R(At<const Ipp32f>(src, half, half), src->stride, At<Ipp32f>(dst, at, at),
                                     dst->stride, region, kernel, kernelSize, anchor));
    if (src->format == PF_Plane32F) return false;
    if (Is8u1(src))
        return Ok(ippiFilter32f_8u_C1R(At(src, half, half), src->stride, At(dst, at, at), dst->stride, region, kernel,
                                       kernelSize, anchor));
    return false;
}

namespace {

enum class Morph { Erode, Dilate };

// Element of w x h bytes, 1 inside the ellipse.
void ErosionElement(uint8_t* e, int w, int h) {
    const int64_t a = w / 2, b = h / 2;
    for (int64_t i = 0; i < h; ++i)
        for (int64_t j = 0; j < w; ++j) {
            const int64_t t = h * (j - a);
            e[i * w + j] = (t * t) / (int64_t(w) * w) + (i - b) * (i - b) <= b * b ? 1 : 0;
        }
}

void DilationElement(uint8_t* e, int w, int h) {
    const int64_t a = w / 2, b = h / 2;
    // A zero half-axis leaves a one-pixel-wide line along that axis.
    auto term = [](int64_t d, int64_t half) {
        return half == 0 ? 0.0f : float(d) * float(d) / (float(half) * float(half));
    };
    for (int64_t i = 0; i < h; ++i)
        for (int64_t j = 0; j < w; ++j) e[i * w + j] = term(i - b, b) + term(j - a, a) <= 1.0f ? 1 : 0;
}

template <class T>
using MorphFn = IppStatus (*)(const T*, int, T*, int, IppiSize, IppiBorderType, IppiMorphState*);
using InitFn = IppStatus (*)(int, const Ipp8u*, IppiSize, IppiPoint, IppiMorphState**);

template <class T>
bool RunMorphology(InitFn init, MorphFn<T> run, const CFrame* src, CFrame* dst, const uint8_t* element, int w, int h) {
    IppiMorphState* state = nullptr;
    if (!Ok(init(src->width, element, {w, h}, {w / 2, h / 2}, &state))) return false;
    const bool ok = Ok(run(reinterpret_cast<const T*>(src->data), src->stride, reinterpret_cast<T*>(dst->data),
                           dst->stride, SizeOf(src), ippBorderRepl, state));
    ippiMorphologyFree(state);
    return ok;
}

bool Morphology(Morph op, CFrame* src, CFrame* dst, int w, int h, MemoryAllocator* allocator) {
    if (!HasPixels(src) || !HasPixels(dst) || src->bytesPerPixel != dst->bytesPerPixel) return false;
    if (w <= 0 || h <= 0 || dst->width < src->width || dst->height < src->height) return false;
    if (w > src->width || h > src->height) return false;  // element larger than the frame
    const bool erode = op == Morph::Erode;
    MemoryAllocatorHelper memory(allocator);
    void* block = nullptr;
    if (!memory.Allocate(&block, static_cast<size_t>(w) * static_cast<size_t>(h))) return false;
    auto* element = static_cast<uint8_t*>(block);
    if (erode)
        ErosionElement(element, w, h);
    else
        DilationElement(element, w, h);
    bool ok = false;
    if (Is8u4(src))
        ok = RunMorphology<Ipp8u>(ippiMorphologyInitAlloc_8u_C4R,
                                  erode ? ippiErodeBorderReplicate_8u_C4R : ippiDilateBorderReplicate_8u_C4R, src, dst,
                                  element, w, h);
    else if (Is32f4(src))
        ok = RunMorphology<Ipp32f>(ippiMorphologyInitAlloc_32f_C4R,
                                   erode ? ippiErodeBorderReplicate_32f_C4R : ippiDilateBorderReplicate_32f_C4R, src,
                                   dst, element, w, h);
    else if (Is8u1(src))
        ok = RunMorphology<Ipp8u>(ippiMorphologyInitAlloc_8u_C1R,
                                  erode ? ippiErodeBorderReplicate_8u_C1R : ippiDilateBorderReplicate_8u_C1R, src, dst,
                                  element, w, h);
    else if (Is32f1(src))
        ok = RunMorphology<Ipp32f>(ippiMorphologyInitAlloc_32f_C1R,
                                   erode ? ippiErodeBorderReplicate_32f_C1R : ippiDilateBorderReplicate_32f_C1R, src,
                                   dst, element, w, h);
    memory.Free(block);
    return ok;
}

}  // namespace

bool CErodeEllipse::Process(CFrame* src, CFrame* dst, int w, int h, MemoryAllocator* allocator) {
    return Morphology(Morph::Erode, src, dst, w, h, allocator);
}

bool CDilateEllipse::Process(CFrame* src, CFrame* dst, int w, int h, MemoryAllocator* allocator) {
    return Morphology(Morph::Dilate, src, dst, w, h, allocator);
}

COptimize::COptimize() { ippStaticInit(); }

}  // namespace Processors
