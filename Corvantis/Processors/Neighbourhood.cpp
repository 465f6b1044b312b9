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

// The part of a w x h element (anchor at its centre) that can reach a pixel
// of a width x height frame: offsets beyond the frame read the replicated
// edge that the element's nearer points of the same row or column read
// already (each row and column of an ellipse is one run through the
// centre), so clipping the element there leaves the result unchanged.
struct ElementWindow {
    int64_t w, h;    // whole element
    int64_t i0, j0;  // first row and column kept
    int64_t rows, cols;
    int AnchorX() const { return static_cast<int>(w / 2 - j0); }
    int AnchorY() const { return static_cast<int>(h / 2 - i0); }
};

ElementWindow ClipElement(int w, int h, int width, int height) {
    ElementWindow e{w, h, 0, 0, 0, 0};
    const int64_t a = w / 2, b = h / 2;
    e.j0 = std::max<int64_t>(0, a - (width - 1));
    e.i0 = std::max<int64_t>(0, b - (height - 1));
    e.cols = std::min<int64_t>(w - 1, a + (width - 1)) - e.j0 + 1;
    e.rows = std::min<int64_t>(h - 1, b + (height - 1)) - e.i0 + 1;
    return e;
}

// Element bytes of the window, 1 inside the ellipse. h (j - a) stays below
// 2^62, its square not: beyond 64 bits the test runs in 128.
void ErosionElement(uint8_t* e, const ElementWindow& win) {
    using Wide = __int128;
    constexpr int64_t kSquarable = 3037000499;  // floor(sqrt(2^63 - 1))
    const int64_t w = win.w, h = win.h, a = w / 2, b = h / 2;
    for (int64_t i = win.i0; i < win.i0 + win.rows; ++i)
        for (int64_t j = win.j0; j < win.j0 + win.cols; ++j) {
            const int64_t t = h * (j - a);
            const bool inside = t >= -kSquarable && t <= kSquarable
                                    ? (t * t) / (w * w) + (i - b) * (i - b) <= b * b
                                    : Wide(t) * t / (Wide(w) * w) + Wide(i - b) * (i - b) <= Wide(b) * b;
            e[(i - win.i0) * win.cols + (j - win.j0)] = inside ? 1 : 0;
        }
}

void DilationElement(uint8_t* e, const ElementWindow& win) {
    const int64_t a = win.w / 2, b = win.h / 2;
    // A zero half-axis leaves a one-pixel-wide line along that axis.
    auto term = [](int64_t d, int64_t half) {
        return half == 0 ? 0.0f : float(d) * float(d) / (float(half) * float(half));
    };
    for (int64_t i = win.i0; i < win.i0 + win.rows; ++i)
        for (int64_t j = win.j0; j < win.j0 + win.cols; ++j)
            e[(i - win.i0) * win.cols + (j - win.j0)] = term(i - b, b) + term(j - a, a) <= 1.0f ? 1 : 0;
}

template <class T>
using MorphFn = IppStatus (*)(const T*, int, T*, int, IppiSize, IppiBorderType, IppiMorphState*);
using InitFn = IppStatus (*)(int, const Ipp8u*, IppiSize, IppiPoint, IppiMorphState**);

template <class T>
bool RunMorphology(InitFn init, MorphFn<T> run, const CFrame* src, CFrame* dst, const uint8_t* element,
                   const ElementWindow& win) {
    IppiMorphState* state = nullptr;
    const IppiSize size{static_cast<int>(win.cols), static_cast<int>(win.rows)};
    if (!Ok(init(src->width, element, size, {win.AnchorX(), win.AnchorY()}, &state))) return false;
    const bool ok = Ok(run(reinterpret_cast<const T*>(src->data), src->stride, reinterpret_cast<T*>(dst->data),
                           dst->stride, SizeOf(src), ippBorderRepl, state));
    ippiMorphologyFree(state);
    return ok;
}

bool Morphology(Morph op, CFrame* src, CFrame* dst, int w, int h, MemoryAllocator* allocator) {
    if (!HasPixels(src) || !HasPixels(dst) || src->bytesPerPixel != dst->bytesPerPixel) return false;
    if (w <= 0 || h <= 0 || dst->width < src->width || dst->height < src->height) return false;
    const bool erode = op == Morph::Erode;
    const ElementWindow win = ClipElement(w, h, src->width, src->height);
    MemoryAllocatorHelper memory(allocator);
    void* block = nullptr;
    if (!memory.Allocate(&block, static_cast<size_t>(win.cols) * static_cast<size_t>(win.rows))) return false;
    auto* element = static_cast<uint8_t*>(block);
    if (erode)
        ErosionElement(element, win);
    else
        DilationElement(element, win);
    bool ok = false;
    if (Is8u4(src))
        ok = RunMorphology<Ipp8u>(ippiMorphologyInitAlloc_8u_C4R,
                                  erode ? ippiErodeBorderReplicate_8u_C4R : ippiDilateBorderReplicate_8u_C4R, src, dst,
                                  element, win);
    else if (Is32f4(src))
        ok = RunMorphology<Ipp32f>(ippiMorphologyInitAlloc_32f_C4R,
                                   erode ? ippiErodeBorderReplicate_32f_C4R : ippiDilateBorderReplicate_32f_C4R, src,
                                   dst, element, win);
    else if (Is8u1(src))
        ok = RunMorphology<Ipp8u>(ippiMorphologyInitAlloc_8u_C1R,
                                  erode ? ippiErodeBorderReplicate_8u_C1R : ippiDilateBorderReplicate_8u_C1R, src, dst,
                                  element, win);
    else if (Is32f1(src))
        ok = RunMorphology<Ipp32f>(ippiMorphologyInitAlloc_32f_C1R,
                                   erode ? ippiErodeBorderReplicate_32f_C1R : ippiDilateBorderReplicate_32f_C1R, src,
                                   dst, element, win);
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
