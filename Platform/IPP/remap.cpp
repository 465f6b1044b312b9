// Camera undistortion maps and remapping.
#include "ipp_remap.h"
#include "IppInternal.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

using namespace ipp_detail;

IppStatus ippiUndistortGetSize(IppiSize roiSize, int* pBufSize) {
    if (!pBufSize) return ippStsNullPtrErr;
    if (!ValidSize(roiSize)) return ippStsSizeErr;
    // One row of u terms.
    *pBufSize = static_cast<int>(sizeof(Ipp64f)) * roiSize.width;
    return ippStsNoErr;
}

IppStatus ippiCreateMapCameraUndistort_32f_C1R(Ipp32f* pxMap, int xStep, Ipp32f* pyMap, int yStep,
                                                IppiSize roiSize, Ipp64f fx, Ipp64f fy, Ipp64f cx, Ipp64f cy,
                                                Ipp64f k1, Ipp64f k2, Ipp64f p1, Ipp64f p2, Ipp8u*) {
    IppStatus st = CheckImage(pxMap, xStep, roiSize, sizeof(Ipp32f));
    if (st == ippStsNoErr) st = CheckImage(pyMap, yStep, roiSize, sizeof(Ipp32f));
    if (st != ippStsNoErr) return st;
    if (fx == 0 || fy == 0) return ippStsBadArgErr;
    for (int Y = 0; Y < roiSize.height; ++Y) {
        Ipp32f* xr = Row(pxMap, xStep, Y);
        Ipp32f* yr = Row(pyMap, yStep, Y);
        const double v = (Y - cy) / fy, v2 = v * v;
        for (int X = 0; X < roiSize.width; ++X) {
            const double u = (X - cx) / fx, r2 = u * u + v2;
            const double s = 1 + r2 * (k1 + k2 * r2);
            xr[X] = static_cast<Ipp32f>(cx + fx * (u * s + 2 * p1 * u * v + p2 * (r2 + 2 * u * u)));
            yr[X] = static_cast<Ipp32f>(cy + fy * (v * s + p1 * (r2 + 2 * v2) + 2 * p2 * u * v));
        }
    }
    return ippStsNoErr;
}

namespace {

template <class T>
inline T Store(float v) {
    if constexpr (std::is_same<T, Ipp8u>::value) return static_cast<Ipp8u>(std::min(v + 0.5f, 255.0f));
    else return v;
}

template <class T>
IppStatus Remap(const T* pSrc, IppiSize srcSize, int srcStep, IppiRect srcRoi, const Ipp32f* pxMap, int xMapStep,
                const Ipp32f* pyMap, int yMapStep, T* pDst, int dstStep, IppiSize dstRoiSize, int interpolation) {
    IppStatus st = CheckImage(pSrc, srcStep, srcSize, 4 * sizeof(T));
    if (st == ippStsNoErr) st = CheckImage(pDst, dstStep, dstRoiSize, 4 * sizeof(T));
    if (st == ippStsNoErr) st = CheckImage(pxMap, xMapStep, dstRoiSize, sizeof(Ipp32f));
    if (st == ippStsNoErr) st = CheckImage(pyMap, yMapStep, dstRoiSize, sizeof(Ipp32f));
    if (st != ippStsNoErr) return st;
    if (interpolation != IPPI_INTER_NN && interpolation != IPPI_INTER_LINEAR) return ippStsInterpolationErr;
    const int x0 = std::max(srcRoi.x, 0), y0 = std::max(srcRoi.y, 0);
    const int x1 = static_cast<int>(std::min<long>(long(srcRoi.x) + srcRoi.width, srcSize.width)) - 1;
    const int y1 = static_cast<int>(std::min<long>(long(srcRoi.y) + srcRoi.height, srcSize.height)) - 1;
    if (x1 < x0 || y1 < y0) return ippStsWrongIntersectROI;
    const float fx0 = float(x0), fy0 = float(y0), fx1 = float(x1), fy1 = float(y1);
    for (int Y = 0; Y < dstRoiSize.height; ++Y) {
        const Ipp32f* xr = Row(pxMap, xMapStep, Y);
        const Ipp32f* yr = Row(pyMap, yMapStep, Y);
        T* d = Row(pDst, dstStep, Y);
        for (int X = 0; X < dstRoiSize.width; ++X) {
            const float x = xr[X], y = yr[X];
            // Written in this form, a map that is not a number counts as outside.
            if (!(x >= fx0 && x <= fx1 && y >= fy0 && y <= fy1)) continue;
            T* out = d + 4 * X;
            if (interpolation == IPPI_INTER_NN) {
                const T* s = Row(pSrc, srcStep, int(y + 0.5f)) + 4 * int(x + 0.5f);
                std::copy(s, s + 4, out);
                continue;
            }
            const int ix = std::min(int(x), x1), iy = std::min(int(y), y1);
            const int jx = std::min(ix + 1, x1), jy = std::min(iy + 1, y1);
            const float ax = x - float(ix), ay = y - float(iy);
            const T* a = Row(pSrc, srcStep, iy);
            const T* b = Row(pSrc, srcStep, jy);
            for (int c = 0; c < 4; ++c) {
                const float top = float(a[4 * ix + c]) + (float(a[4 * jx + c]) - float(a[4 * ix + c])) * ax;
                const float bottom = float(b[4 * ix + c]) + (float(b[4 * jx + c]) - float(b[4 * ix + c])) * ax;
                out[c] = Store<T>(top + (bottom - top) * ay);
            }
        }
    }
    return ippStsNoErr;
}

}  // namespace

IppStatus ippiRemap_8u_C4R(const Ipp8u* pSrc, IppiSize srcSize, int srcStep, IppiRect srcRoi, const Ipp32f* pxMap,
                           int xMapStep, const Ipp32f* pyMap, int yMapStep, Ipp8u* pDst, int dstStep,
                           IppiSize dstRoiSize, int interpolation) {
    return Remap(pSrc, srcSize, srcStep, srcRoi, pxMap, xMapStep, pyMap, yMapStep, pDst, dstStep, dstRoiSize,
                 interpolation);
}

IppStatus ippiRemap_32f_C4R(const Ipp32f* pSrc, IppiSize srcSize, int srcStep, IppiRect srcRoi,
                            const Ipp32f* pxMap, int xMapStep, const Ipp32f* pyMap, int yMapStep, Ipp32f* pDst,
                            int dstStep, IppiSize dstRoiSize, int interpolation) {
    return Remap(pSrc, srcSize, srcStep, srcRoi, pxMap, xMapStep, pyMap, yMapStep, pDst, dstStep, dstRoiSize,
                 interpolation);
}
