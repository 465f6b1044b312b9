// One-dimensional linear filters.
#include "ipp_filter2.h"
#include "IppInternal.h"

#include <cmath>
#include <cstdint>
#include <vector>

using namespace ipp_detail;

namespace {

// Turns a finished sum into a sample. 8-bit results are divided, rounded with halves away from
// zero and clamped: 7 / 2 gives 4, and -7 / 2 gives -4, stored as 0. Float sums are only narrowed.
template <class T>
inline T Store(double sum, int divisor) {
    if constexpr (std::is_same<T, Ipp8u>::value) {
        const double q = std::round(sum / divisor);
        return static_cast<Ipp8u>(q < 0 ? 0 : (q > 255 ? 255 : q));
    } else {
        (void)divisor;
        return static_cast<T>(sum);
    }
}

// Kernel element type and accumulator of a sample type.
template <class T>
using KernelOf = std::conditional_t<std::is_same<T, Ipp8u>::value, Ipp32s, Ipp32f>;
// A 32-bit coefficient times an 8-bit sample needs up to 39 bits plus sign, so int64_t has room
// for millions of taps. Floats accumulate in double to limit rounding error.
template <class T>
using SumOf = std::conditional_t<std::is_same<T, Ipp8u>::value, int64_t, double>;

// Channels: samples per pixel; Written: the first Written of them are filtered.
template <class T, int Channels, int Written, bool Column>
IppStatus Filter1D(const T* pSrc, int srcStep, T* pDst, int dstStep, IppiSize roi, const KernelOf<T>* pKernel,
                   int kernelSize, int anchor, int divisor) {
    // The kernel is applied in reverse: tap i reads the sample anchor - i places away. Nothing is
    // padded, so the caller must provide readable samples outside the roi, anchor of them after it
    // and kernelSize - 1 - anchor before it.
    return Guard([&] {
        IppStatus st = CheckImage(pSrc, srcStep, roi, Channels * sizeof(T));
        if (st == ippStsNoErr) st = CheckImage(pDst, dstStep, roi, Channels * sizeof(T));
        if (st == ippStsNoErr && !pKernel) st = ippStsNullPtrErr;
        if (st != ippStsNoErr) return st;
        if (kernelSize < 1) return ippStsMaskSizeErr;
        if (anchor < 0 || anchor >= kernelSize) return ippStsAnchorErr;
        // Float filters never divide, so only the 8-bit ones can fail here.
        if (std::is_same<T, Ipp8u>::value && divisor == 0) return ippStsDivisorErr;
        // Every channel is summed, even one that Written later leaves out, which keeps the inner
        // loops free of channel logic.
        const int n = roi.width * Channels;
        // One accumulator per sample of a row, allocated once and cleared for each row.
        std::vector<SumOf<T>> sums(static_cast<size_t>(n));
        for (int y = 0; y < roi.height; ++y) {
            T* d = Row(pDst, dstStep, y);
            std::fill(sums.begin(), sums.end(), SumOf<T>(0));
            if constexpr (Column) {
                // Whole rows at a time: each kernel tap adds one source row.
                for (int i = 0; i < kernelSize; ++i) {
                    // With 3 taps and anchor 1, taps 0, 1 and 2 read rows y + 1, y and y - 1.
                    const T* s = Row(pSrc, srcStep, y + anchor - i);
                    const SumOf<T> k = pKernel[i];
                    for (int e = 0; e < n; ++e) sums[e] += k * s[e];
                }
            } else {
                const T* s = Row(pSrc, srcStep, y);
                for (int i = 0; i < kernelSize; ++i) {
                    // Multiplying by Channels moves by whole pixels, so each sum stays within its
                    // channel: with four channels, anchor 1 and tap 0, the offset is 4 samples.
                    const T* from = s + static_cast<ptrdiff_t>(anchor - i) * Channels;
                    const SumOf<T> k = pKernel[i];
                    for (int e = 0; e < n; ++e) sums[e] += k * from[e];
                }
            }
            // Runs after all taps are summed. With Written below Channels, the remaining samples
            // of the destination pixel are not touched.
            for (int x = 0; x < roi.width; ++x)
                for (int c = 0; c < Written; ++c)
                    d[x * Channels + c] = Store<T>(static_cast<double>(sums[x * Channels + c]), divisor);
        }
        return ippStsNoErr;
    });
}

}  // namespace

// 8-bit form: integer coefficients and a caller-supplied divisor that scales the sum back.
#define TAVRUNE_FILTER8(name, ch, wr, col)                                                                      \
    IppStatus name(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize dstRoiSize,             \
                   const Ipp32s* pKernel, int kernelSize, int anchor, int divisor) {                          \
        return Filter1D<Ipp8u, ch, wr, col>(pSrc, srcStep, pDst, dstStep, dstRoiSize, pKernel, kernelSize,   \
                                            anchor, divisor);                                                 \
    }
// Float form: no divisor in the signature; the 1 passed on is ignored by Store.
#define TAVRUNE_FILTER32(name, ch, wr, col)                                                                     \
    IppStatus name(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize dstRoiSize,           \
                   const Ipp32f* pKernel, int kernelSize, int anchor) {                                       \
        return Filter1D<Ipp32f, ch, wr, col>(pSrc, srcStep, pDst, dstStep, dstRoiSize, pKernel, kernelSize,  \
                                             anchor, 1);                                                      \
    }
// The numbers are channels per pixel and channels written; the 4, 3 variants leave the fourth
// destination channel as it was. The last argument picks vertical (true) or horizontal filtering.
TAVRUNE_FILTER8(ippiFilterColumn_8u_C1R, 1, 1, true)
TAVRUNE_FILTER8(ippiFilterColumn_8u_C4R, 4, 4, true)
TAVRUNE_FILTER8(ippiFilterColumn_8u_AC4R, 4, 3, true)
TAVRUNE_FILTER8(ippiFilterRow_8u_C1R, 1, 1, false)
TAVRUNE_FILTER8(ippiFilterRow_8u_C4R, 4, 4, false)
TAVRUNE_FILTER8(ippiFilterRow_8u_AC4R, 4, 3, false)
TAVRUNE_FILTER32(ippiFilterColumn_32f_C1R, 1, 1, true)
TAVRUNE_FILTER32(ippiFilterColumn_32f_C4R, 4, 4, true)
TAVRUNE_FILTER32(ippiFilterColumn_32f_AC4R, 4, 3, true)
TAVRUNE_FILTER32(ippiFilterRow_32f_C1R, 1, 1, false)
TAVRUNE_FILTER32(ippiFilterRow_32f_C4R, 4, 4, false)
TAVRUNE_FILTER32(ippiFilterRow_32f_AC4R, 4, 3, false)
#undef TAVRUNE_FILTER8
#undef TAVRUNE_FILTER32
