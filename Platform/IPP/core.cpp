/*
 * Provides 64-byte aligned buffers and images, switches OpenCV to sequential execution, and copies
 * pixel blocks that may overlap. Allocations all pass through AlignedAlloc and are released with
 * std::free, so either free function accepts any of them. Image allocation also hands back the row
 * step, which callers need to address rows.
 */
#include "ipp_core.h"
#include "IppInternal.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace ipp_detail {

// The static initialiser runs once even when several threads arrive together; later calls do
// nothing.
void EnsureSequential() {
    // 0 makes every OpenCV function run in the calling thread (also with TBB).
    static const bool once = [] {
        cv::setNumThreads(0);
        return true;
    }();
    (void)once;
}

}  // namespace ipp_detail

namespace {

constexpr size_t kAlign = 64;

void* AlignedAlloc(size_t bytes) {
    if (bytes == 0) return nullptr;
    // aligned_alloc expects a size that is a multiple of the alignment: 100 bytes become 128.
    size_t rounded = (bytes + kAlign - 1) / kAlign * kAlign;
    return std::aligned_alloc(kAlign, rounded);
}

Ipp8u* MallocImage(int w, int h, size_t pixelBytes, int* pStep) {
    if (!pStep) return nullptr;
    *pStep = 0;
    if (w <= 0 || h <= 0) return nullptr;
    // Padding each row keeps every row start aligned: 50 pixels of 3 bytes take 150, rounded up to
    // 192.
    size_t row = (static_cast<size_t>(w) * pixelBytes + kAlign - 1) / kAlign * kAlign;
    // The step is returned as an int, so a longer row cannot be described.
    if (row > static_cast<size_t>(std::numeric_limits<int>::max())) return nullptr;
    // Dividing tests whether row * h would overflow without computing it.
    if (static_cast<size_t>(h) > std::numeric_limits<size_t>::max() / row) return nullptr;
    auto* p = static_cast<Ipp8u*>(AlignedAlloc(row * static_cast<size_t>(h)));
    if (p) *pStep = static_cast<int>(row);
    return p;
}

}  // namespace

IppStatus ippStaticInit() {
    ipp_detail::EnsureSequential();
    return ippStsNoErr;
}

Ipp8u* ippsMalloc_8u(int len) { return len > 0 ? static_cast<Ipp8u*>(AlignedAlloc(static_cast<size_t>(len))) : nullptr; }
void ippsFree(void* ptr) { std::free(ptr); }

Ipp8u* ippiMalloc_8u_C1(int w, int h, int* pStep) { return MallocImage(w, h, 1, pStep); }
Ipp8u* ippiMalloc_8u_C2(int w, int h, int* pStep) { return MallocImage(w, h, 2, pStep); }
Ipp8u* ippiMalloc_8u_C3(int w, int h, int* pStep) { return MallocImage(w, h, 3, pStep); }
Ipp8u* ippiMalloc_8u_C4(int w, int h, int* pStep) { return MallocImage(w, h, 4, pStep); }
Ipp32f* ippiMalloc_32f_C4(int w, int h, int* pStep) {
    return reinterpret_cast<Ipp32f*>(MallocImage(w, h, 4 * sizeof(Ipp32f), pStep));
}
void ippiFree(void* ptr) { std::free(ptr); }

void ipp_detail::CopyBlock(const void* src, int srcStep, void* dst, int dstStep, size_t rowBytes, int h) {
    auto* s = static_cast<const unsigned char*>(src);
    auto* d = static_cast<unsigned char*>(dst);
    if (s == d && srcStep == dstStep) return;
    // No padding on either side means the block is contiguous and moves in one call.
    if (srcStep == dstStep && static_cast<size_t>(srcStep) == rowBytes) {
        std::memmove(d, s, rowBytes * static_cast<size_t>(h));
        return;
    }
    if (d > s) {  // later rows first so that an overlapping source is read before it is written
        for (int y = h - 1; y >= 0; --y)
            std::memmove(d + static_cast<ptrdiff_t>(dstStep) * y, s + static_cast<ptrdiff_t>(srcStep) * y, rowBytes);
    } else {
        for (int y = 0; y < h; ++y)
            std::memmove(d + static_cast<ptrdiff_t>(dstStep) * y, s + static_cast<ptrdiff_t>(srcStep) * y, rowBytes);
    }
}
