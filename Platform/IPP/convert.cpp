// Arithmetic with constants, depth conversion and gray conversion.
#include "ipp_convert.h"
#include "IppInternal.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdint>
#include <type_traits>

using namespace ipp_detail;

namespace {

// v * c / 255 rounded, as one table per channel.
IppStatus MulCScale8u(const Ipp8u* value, int channels, Ipp8u* p, int step, IppiSize roi) {
    return Guard([&] {
        IppStatus st = CheckImage(p, step, roi, channels);
        if (st != ippStsNoErr) return st;
        // The factors repeat every 4 bytes; a 64-byte pattern keeps the loop
        // vectorisable. (x + 1 + (x >> 8)) >> 8 is x / 255 for x < 65535.
        constexpr int kBlock = 64;
        // The 16-bit element type is wide enough because the largest intermediate in scale is 255
        // * 255 + 127 = 65152, which fits in uint16_t and stays inside the range the division
        // trick needs.
        uint16_t pattern[kBlock];
        // A single channel repeats value[0] everywhere, so value[1] to value[3] are read only when
        // channels is 4.
        for (int j = 0; j < kBlock; ++j) pattern[j] = value[channels == 4 ? j % 4 : 0];
        const int n = roi.width * channels;
        // Adding 127 before the division rounds to nearest. For v = 200 and f = 128, x is 25727,
        // and (25727 + 1 + 100) >> 8 gives 100, where the exact quotient is 100.39. A factor of
        // 255 leaves the pixel unchanged and 0 clears it.
        auto scale = [](unsigned v, unsigned f) {
            const uint16_t x = static_cast<uint16_t>(v * f + 127);
            return static_cast<Ipp8u>((x + 1 + (x >> 8)) >> 8);
        };
        for (int y = 0; y < roi.height; ++y) {
            Ipp8u* row = Row(p, step, y);
            int i = 0;
            for (; i + kBlock <= n; i += kBlock)
                for (int j = 0; j < kBlock; ++j) row[i + j] = scale(row[i + j], pattern[j]);
            // The tail can restart the pattern at j = 0 because i is a multiple of 64 here, and so
            // of 4, which keeps each factor on its own channel. Fewer than 64 bytes remain, so j
            // stays inside the pattern.
            for (int j = 0; i < n; ++i, ++j) row[i] = scale(row[i], pattern[j]);
        }
        return ippStsNoErr;
    });
}

IppStatus MulC32f(const Ipp32f* value, int channels, Ipp32f* p, int step, IppiSize roi) {
    return Guard([&] {
        IppStatus st = CheckImage(p, step, roi, channels * sizeof(Ipp32f));
        if (st != ippStsNoErr) return st;
        cv::Scalar s;
        for (int c = 0; c < channels; ++c) s[c] = value[c];
        cv::Mat m = Wrap(p, step, roi, CV_MAKETYPE(CV_32F, channels));
        // The destination is the source header, whose size and type already match, so OpenCV
        // writes into the caller's buffer instead of allocating a new one.
        cv::multiply(m, s, m);
        return ippStsNoErr;
    });
}

// Maps 0..255 linearly onto vMin..vMax or back, with the direction picked from the source depth
// alone. Callers must pair an 8-bit type with a 32-bit float type of the same channel count.
IppStatus Scale(const void* pSrc, int srcStep, int srcType, void* pDst, int dstStep, int dstType, IppiSize roi,
                Ipp32f vMin, Ipp32f vMax) {
    return Guard([&] {
        IppStatus st = CheckImage(pSrc, srcStep, roi, CV_ELEM_SIZE(srcType));
        if (st == ippStsNoErr) st = CheckImage(pDst, dstStep, roi, CV_ELEM_SIZE(dstType));
        if (st != ippStsNoErr) return st;
        // Writing the test as !(vMax > vMin) also rejects NaN, since comparisons with NaN are
        // false. Equal limits are refused too, because the float to 8-bit direction divides by the
        // range.
        if (!(vMax > vMin) || !std::isfinite(vMin) || !std::isfinite(vMax)) return ippStsScaleRangeErr;
        cv::Mat src = Wrap(pSrc, srcStep, roi, srcType);
        cv::Mat dst = Wrap(pDst, dstStep, roi, dstType);
        const float range = vMax - vMin;
        // With vMin = -1 and vMax = 1, byte 255 becomes 255 * 2 / 255 - 1 = 1. In the other
        // direction 1.0 becomes 127.5 + 127.5 = 255, and 2.0 would give 382.5 and is clamped to
        // 255.
        if (CV_MAT_DEPTH(srcType) == CV_8U)
            src.convertTo(dst, CV_32F, range / 255.0f, vMin);
        else  // saturation clamps to vMin..vMax
            src.convertTo(dst, CV_8U, 255.0 / range, -vMin * 255.0 / range);
        return ippStsNoErr;
    });
}

// Weighted sum of the first three channels of a four-channel pixel; the fourth is stepped over and
// never read. Weights apply in memory order, so c[0] belongs to the first channel whatever colour
// it holds.
template <class T>
IppStatus ColorToGray(const T* pSrc, int srcStep, T* pDst, int dstStep, IppiSize roi, const Ipp32f* c) {
    return Guard([&] {
        IppStatus st = CheckImage(pSrc, srcStep, roi, 4 * sizeof(T));
        if (st == ippStsNoErr) st = CheckImage(pDst, dstStep, roi, sizeof(T));
        if (st == ippStsNoErr && !c) st = ippStsNullPtrErr;
        if (st != ippStsNoErr) return st;
        const float c0 = c[0], c1 = c[1], c2 = c[2];
        // 8-bit: fixed point with 14 fraction bits while the weights allow it.
        const bool fixed = std::is_same<T, Ipp8u>::value && c0 >= 0 && c1 >= 0 && c2 >= 0 && c0 + c1 + c2 <= 1.0001f;
        // Weights 0.299, 0.587 and 0.114 become 4899, 9617 and 1868, which add up to exactly
        // 16384, so a white pixel stays 255.
        const int32_t i0 = static_cast<int32_t>(std::lround(c0 * 16384)), i1 = static_cast<int32_t>(std::lround(c1 * 16384)),
                      i2 = static_cast<int32_t>(std::lround(c2 * 16384));
        for (int y = 0; y < roi.height; ++y) {
            const T* s = Row(pSrc, srcStep, y);
            T* d = Row(pDst, dstStep, y);
            // This must be if constexpr: with T as Ipp32f the sum below would be a float, and
            // shifting it right would not compile.
            if constexpr (std::is_same<T, Ipp8u>::value) {
                if (fixed) {
                    for (int x = 0; x < roi.width; ++x, s += 4) {
                        // Adding 8192, half of 1 << 14, rounds to nearest. The weights are
                        // non-negative on this path, so only the upper bound needs a clamp.
                        const int32_t g = (i0 * s[0] + i1 * s[1] + i2 * s[2] + 8192) >> 14;
                        d[x] = static_cast<T>(g > 255 ? 255 : g);
                    }
                    continue;
                }
            }
            // Taken for float images, and for 8-bit ones whose weights are negative or sum to more
            // than about 1. For 8-bit output saturate_cast rounds and clamps: weights 1, 1, 1 on a
            // pixel of 100, 100, 100 give 300, stored as 255.
            for (int x = 0; x < roi.width; ++x, s += 4) d[x] = cv::saturate_cast<T>(c0 * s[0] + c1 * s[1] + c2 * s[2]);
        }
        return ippStsNoErr;
    });
}

}  // namespace

IppStatus ippiMulCScale_8u_C1IR(Ipp8u value, Ipp8u* pSrcDst, int srcDstStep, IppiSize roiSize) {
    return MulCScale8u(&value, 1, pSrcDst, srcDstStep, roiSize);
}
IppStatus ippiMulCScale_8u_C4IR(const Ipp8u value[4], Ipp8u* pSrcDst, int srcDstStep, IppiSize roiSize) {
    // MulCScale8u reads the factors without checking the pointer, so null has to be stopped here.
    if (!value) return ippStsNullPtrErr;
    return MulCScale8u(value, 4, pSrcDst, srcDstStep, roiSize);
}
IppStatus ippiMulC_32f_C1IR(Ipp32f value, Ipp32f* pSrcDst, int srcDstStep, IppiSize roiSize) {
    return MulC32f(&value, 1, pSrcDst, srcDstStep, roiSize);
}
IppStatus ippiMulC_32f_C4IR(const Ipp32f value[4], Ipp32f* pSrcDst, int srcDstStep, IppiSize roiSize) {
    // Same reason as in the 8-bit version: MulC32f dereferences value unchecked.
    if (!value) return ippStsNullPtrErr;
    return MulC32f(value, 4, pSrcDst, srcDstStep, roiSize);
}

IppStatus ippiScale_8u32f_C1R(const Ipp8u* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize roiSize,
                              Ipp32f vMin, Ipp32f vMax) {
    return Scale(pSrc, srcStep, CV_8UC1, pDst, dstStep, CV_32FC1, roiSize, vMin, vMax);
}
IppStatus ippiScale_8u32f_C4R(const Ipp8u* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize roiSize,
                              Ipp32f vMin, Ipp32f vMax) {
    return Scale(pSrc, srcStep, CV_8UC4, pDst, dstStep, CV_32FC4, roiSize, vMin, vMax);
}
IppStatus ippiScale_32f8u_C1R(const Ipp32f* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize,
                              Ipp32f vMin, Ipp32f vMax) {
    return Scale(pSrc, srcStep, CV_32FC1, pDst, dstStep, CV_8UC1, roiSize, vMin, vMax);
}
// One vMin..vMax range serves all four channels, so the fourth is rescaled like the others.
IppStatus ippiScale_32f8u_C4R(const Ipp32f* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize,
                              Ipp32f vMin, Ipp32f vMax) {
    return Scale(pSrc, srcStep, CV_32FC4, pDst, dstStep, CV_8UC4, roiSize, vMin, vMax);
}

IppStatus ippiColorToGray_8u_AC4C1R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize,
                                    const Ipp32f coeffs[3]) {
    // T is deduced from the pixel pointers, which selects the 8-bit instantiation and with it the
    // possible fixed-point path. Null coeffs are rejected inside ColorToGray.
    return ColorToGray(pSrc, srcStep, pDst, dstStep, roiSize, coeffs);
}
IppStatus ippiColorToGray_32f_AC4C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize roiSize,
                                     const Ipp32f coeffs[3]) {
    return ColorToGray(pSrc, srcStep, pDst, dstStep, roiSize, coeffs);
}
IppStatus ippiRGBToGray_8u_C3C1R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize) {
    return Guard([&] {
        IppStatus st = CheckImage(pSrc, srcStep, roiSize, 3);
        if (st == ippStsNoErr) st = CheckImage(pDst, dstStep, roiSize, 1);
        if (st != ippStsNoErr) return st;
        cv::Mat dst = Wrap(pDst, dstStep, roiSize, CV_8UC1);
        // The weights are OpenCV's own, and the first channel is taken as red; data in BGR order
        // would get the red and blue weights swapped. dst already has the result's size and type,
        // so the output lands in pDst.
        cv::cvtColor(Wrap(pSrc, srcStep, roiSize, CV_8UC3), dst, cv::COLOR_RGB2GRAY);
        return ippStsNoErr;
    });
}
