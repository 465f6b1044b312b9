// Separable tent blurs of the CPU toolkit and their one-dimensional passes.
#pragma once

#include "Processors.h"

#include <cstdint>

namespace Processors {

// Longest kernel the blurs build (the length of their kernel arrays).
constexpr int kMaxBlurKernel = 1000;

// Tent kernel of length n: 1, 2, .., k, .., 2, 1 with k = (n + 1) / 2 (an
// even length repeats k). The float form is normalised to sum 1; the integer
// form returns the sum (0 for n < 1). The caller's array holds n elements.
void FillBlurVector(float* kernel, int n);
int FillBlurVector(int* kernel, int n);

// One vertical (column) or horizontal (row) pass: a kernel of n elements,
// float for float layouts (divisor unused) or integers with their divisor for
// 8-bit layouts, anchored at the margin. src is read from (marginX, marginY);
// the region and the destination position follow from the frame sizes (a
// destination as large as the padded source receives the result at the
// margin, a smaller one at its origin). allChannels false keeps the
// destination's alpha untouched (BGRA) or carries the source's alpha over
// (ARGB). Tent kernels as FillBlurVector makes them run as two running box
// sums, so their cost does not grow with n.
class CFilterColumn {
public:
    bool Process(CFrame* src, CFrame* dst, const float* kernel, int n, int marginX, int marginY, int divisor,
                 bool allChannels);
    bool Process(CFrame* src, CFrame* dst, const int* kernel, int n, int marginX, int marginY, int divisor,
                 bool allChannels);
};

class CFilterRow {
public:
    bool Process(CFrame* src, CFrame* dst, const float* kernel, int n, int marginX, int marginY, int divisor,
                 bool allChannels);
    bool Process(CFrame* src, CFrame* dst, const int* kernel, int n, int marginX, int marginY, int divisor,
                 bool allChannels);
};

// Tent blur with kernel lengths the integer parts of the radii (at most
// kMaxBlurKernel) and replicated edges; a length below 1 copies. blurAlpha
// false keeps the source's alpha. src and dst may be the same frame.
class CBlur {
public:
    bool Process(CFrame* src, CFrame* dst, float radiusX, float radiusY, MemoryAllocator* allocator,
                 bool blurAlpha);
};

namespace detail {

// The 8-bit passes' rounded quotient floor(s / d + 1/2) of a sum s in
// 0 .. 255 d by the kernel's sum d (1 .. kMaxTentDivisor): (s + d / 2) times
// a 32-bit reciprocal, shifted right by 32 or more, which is exact over that
// whole range. Divisors 2 .. kMaxFloatDivisor - 1 also have the float
// reciprocal that gives the same quotients as floor((s + bias) * inverse).
class TentDivider {
public:
    static constexpr uint32_t kMaxTentDivisor = 8000000;
    static constexpr uint32_t kMaxFloatDivisor = 8192;
    explicit TentDivider(uint32_t d);
    uint8_t operator()(uint32_t s) const {
        return static_cast<uint8_t>((static_cast<uint64_t>(s + bias) * mul) >> shift);
    }
    uint32_t bias, mul;
    int shift;
    float inverse;  // 0 where single precision is not exact
};

// Whether the blurs take their AVX2 kernels where the processor has them
// (the default); off, they run the plain loops, which give the same results.
void UseVectorKernels(bool on);

}  // namespace detail

}  // namespace Processors

// The region mask's blur: kernel lengths rounded up to 2, 6, 10, .. (at most
// 998) and a constant colour outside the image, white (every channel full) or
// black/transparent.
class CHelperBlurCPU {
public:
    bool Process(CFrame* src, CFrame* dst, float sizeX, float sizeY, MemoryAllocator* allocator, bool blurAlpha,
                 bool whiteOutside);
};
