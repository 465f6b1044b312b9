// Resizing and affine warping.
#include "ipp_geometry.h"
#include "IppInternal.h"
#include "WarpCubic.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>

using namespace ipp_detail;

namespace {

int CvInterpolation(int interpolation) {
    switch (interpolation) {
        case IPPI_INTER_NN: return cv::INTER_NEAREST;
        case IPPI_INTER_LINEAR: return cv::INTER_LINEAR;
        case IPPI_INTER_CUBIC: return cv::INTER_CUBIC;
        case IPPI_INTER_LANCZOS: return cv::INTER_LANCZOS4;
        default: return -1;
    }
}

// srcRoi clipped to the image; false when nothing is left.
bool ClipRoi(IppiSize size, IppiRect roi, IppiRect* out) {
    const int x0 = std::max(roi.x, 0), y0 = std::max(roi.y, 0);
    const long x1 = std::min<long>(static_cast<long>(roi.x) + roi.width, size.width);
    const long y1 = std::min<long>(static_cast<long>(roi.y) + roi.height, size.height);
    if (x1 <= x0 || y1 <= y0) return false;
    *out = {x0, y0, static_cast<int>(x1 - x0), static_cast<int>(y1 - y0)};
    return true;
}

// Common checks of the two images; fills the clipped source region.
IppStatus CheckGeometry(const void* pSrc, IppiSize srcSize, int srcStep, IppiRect srcRoi, const void* pDst,
                        int dstStep, IppiRect dstRoi, int pixelBytes, IppiRect* clipped) {
    IppStatus st = CheckImage(pSrc, srcStep, srcSize, pixelBytes);
    if (st != ippStsNoErr) return st;
    if (dstRoi.x < 0 || dstRoi.y < 0 || dstRoi.width <= 0 || dstRoi.height <= 0) return ippStsSizeErr;
    if (dstRoi.x > INT32_MAX - dstRoi.width) return ippStsSizeErr;
    st = CheckImage(pDst, dstStep, {dstRoi.x + dstRoi.width, dstRoi.y + dstRoi.height}, pixelBytes);
    if (st != ippStsNoErr) return st;
    return ClipRoi(srcSize, srcRoi, clipped) ? ippStsNoErr : ippStsWrongIntersectROI;
}

cv::Mat SubImage(const void* p, int step, IppiRect r, int type) {
    const auto* base = static_cast<const unsigned char*>(p) + static_cast<ptrdiff_t>(r.y) * step +
                       static_cast<ptrdiff_t>(r.x) * CV_ELEM_SIZE(type);
    return Wrap(base, step, {r.width, r.height}, type);
}

// First and last integer x with lo <= a * x + b <= hi, within [x0, x1].
bool Span(double a, double b, double lo, double hi, int x0, int x1, int* first, int* last) {
    double from = x0, to = x1;
    if (a > 0) {
        from = std::max(from, std::ceil((lo - b) / a));
        to = std::min(to, std::floor((hi - b) / a));
    } else if (a < 0) {
        from = std::max(from, std::ceil((hi - b) / a));
        to = std::min(to, std::floor((lo - b) / a));
    } else if (b < lo || b > hi) {
        return false;
    }
    if (!(from <= to)) return false;
    *first = static_cast<int>(from);
    *last = static_cast<int>(to);
    return true;
}

// Writes the destination pixels of dstRoi whose inverse image (inv, in source
// coordinates) lies inside srcRoi, sampling with the edge repeated.
IppStatus WarpInverse(const void* pSrc, int srcStep, IppiRect srcRoi, void* pDst, int dstStep, IppiRect dstRoi,
                      const double inv[2][3], int type, int interpolation) {
    const int flags = CvInterpolation(interpolation);
    if (flags < 0) return ippStsInterpolationErr;
    // Nearest neighbour takes every point that rounds into the region; the
    // others every point inside the outermost pixel centres.
    const double eps = 1e-6;
    const bool nearest = interpolation == IPPI_INTER_NN;
    const double loX = srcRoi.x - (nearest ? 0.5 : eps), hiX = srcRoi.x + srcRoi.width - (nearest ? 0.5 + eps : 1 - eps);
    const double loY = srcRoi.y - (nearest ? 0.5 : eps), hiY = srcRoi.y + srcRoi.height - (nearest ? 0.5 + eps : 1 - eps);
    cv::Mat src = SubImage(pSrc, srcStep, srcRoi, type);
    const int xEnd = dstRoi.x + dstRoi.width - 1;
    bool any = false;
    int bandStart = -1, bandFirst = 0, bandLast = -1;
    auto flush = [&](int yEnd) {
        if (bandStart < 0) return;
        cv::Mat dst = SubImage(pDst, dstStep, {bandFirst, bandStart, bandLast - bandFirst + 1, yEnd - bandStart}, type);
        const cv::Matx23d m(inv[0][0], inv[0][1], inv[0][0] * bandFirst + inv[0][1] * bandStart + inv[0][2] - srcRoi.x,
                            inv[1][0], inv[1][1], inv[1][0] * bandFirst + inv[1][1] * bandStart + inv[1][2] - srcRoi.y);
        if (interpolation != IPPI_INTER_CUBIC || !WarpCubicBlock(src, dst, m))
            cv::warpAffine(src, dst, m, dst.size(), flags | cv::WARP_INVERSE_MAP, cv::BORDER_REPLICATE);
        bandStart = -1;
    };
    for (int y = dstRoi.y; y < dstRoi.y + dstRoi.height; ++y) {
        int f1, l1, f2, l2;
        const bool hit = Span(inv[0][0], inv[0][1] * y + inv[0][2], loX, hiX, dstRoi.x, xEnd, &f1, &l1) &&
                         Span(inv[1][0], inv[1][1] * y + inv[1][2], loY, hiY, dstRoi.x, xEnd, &f2, &l2) &&
                         std::max(f1, f2) <= std::min(l1, l2);
        const int first = hit ? std::max(f1, f2) : 0, last = hit ? std::min(l1, l2) : -1;
        if (bandStart >= 0 && (!hit || first != bandFirst || last != bandLast)) flush(y);
        if (hit && bandStart < 0) {
            bandStart = y;
            bandFirst = first;
            bandLast = last;
            any = true;
        }
    }
    flush(dstRoi.y + dstRoi.height);
    return any ? ippStsNoErr : ippStsWrongIntersectQuad;
}

IppStatus Resize(const void* pSrc, IppiSize srcSize, int srcStep, IppiRect srcRoi, void* pDst, int dstStep,
                 IppiRect dstRoi, double xFactor, double yFactor, double xShift, double yShift, int interpolation,
                 const Ipp8u* pBuffer, int type) {
    return Guard([&] {
        IppiRect roi;
        IppStatus st = CheckGeometry(pSrc, srcSize, srcStep, srcRoi, pDst, dstStep, dstRoi, CV_ELEM_SIZE(type), &roi);
        if (st == ippStsNoErr && !pBuffer) st = ippStsNullPtrErr;
        if (st != ippStsNoErr) return st;
        if (!(xFactor > 0) || !(yFactor > 0) || !std::isfinite(xFactor) || !std::isfinite(yFactor) ||
            !std::isfinite(xShift) || !std::isfinite(yShift))
            return ippStsResizeFactorErr;
        const int flags = CvInterpolation(interpolation);
        if (flags < 0) return ippStsInterpolationErr;
        // Destination pixels whose centres fall on the source region.
        const double fx0 = std::ceil(xFactor * roi.x + xShift - 0.5);
        const double fx1 = std::ceil(xFactor * (roi.x + roi.width) + xShift - 0.5);
        const double fy0 = std::ceil(yFactor * roi.y + yShift - 0.5);
        const double fy1 = std::ceil(yFactor * (roi.y + roi.height) + yShift - 0.5);
        const double dx0 = std::max<double>(fx0, dstRoi.x), dx1 = std::min<double>(fx1, dstRoi.x + dstRoi.width);
        const double dy0 = std::max<double>(fy0, dstRoi.y), dy1 = std::min<double>(fy1, dstRoi.y + dstRoi.height);
        if (!(dx0 < dx1) || !(dy0 < dy1)) return ippStsWrongIntersectROI;
        const IppiRect out{static_cast<int>(dx0), static_cast<int>(dy0), static_cast<int>(dx1 - dx0),
                           static_cast<int>(dy1 - dy0)};
        cv::Mat src = SubImage(pSrc, srcStep, roi, type);
        cv::Mat dst = SubImage(pDst, dstStep, out, type);
        const double ex0 = xFactor * roi.x + xShift, ex1 = xFactor * (roi.x + roi.width) + xShift;
        const double ey0 = yFactor * roi.y + yShift, ey1 = yFactor * (roi.y + roi.height) + yShift;
        const double tol = 1e-7;
        // (OpenCV's nearest-neighbour resize picks other pixels than square pixels do.)
        if (interpolation != IPPI_INTER_NN && std::fabs(ex0 - out.x) < tol && std::fabs(ex1 - (out.x + out.width)) < tol && std::fabs(ey0 - out.y) < tol &&
            std::fabs(ey1 - (out.y + out.height)) < tol) {
            // The region stretched exactly onto the written rectangle.
            cv::resize(src, dst, dst.size(), 0, 0, flags);
            return ippStsNoErr;
        }
        // Inverse of the square-pixel mapping, in pixel-centre coordinates
        // local to the two rectangles.
        const cv::Matx23d m(1 / xFactor, 0, (out.x + 0.5 - xShift) / xFactor - 0.5 - roi.x,
                            0, 1 / yFactor, (out.y + 0.5 - yShift) / yFactor - 0.5 - roi.y);
        cv::warpAffine(src, dst, m, dst.size(), CvInterpolation(interpolation) | cv::WARP_INVERSE_MAP,
                       cv::BORDER_REPLICATE);
        return ippStsNoErr;
    });
}

IppStatus Warp(const void* pSrc, IppiSize srcSize, int srcStep, IppiRect srcRoi, void* pDst, int dstStep,
               IppiRect dstRoi, const double coeffs[2][3], int interpolation, int type) {
    return Guard([&] {
        IppiRect roi;
        IppStatus st = CheckGeometry(pSrc, srcSize, srcStep, srcRoi, pDst, dstStep, dstRoi, CV_ELEM_SIZE(type), &roi);
        if (st == ippStsNoErr && !coeffs) st = ippStsNullPtrErr;
        if (st != ippStsNoErr) return st;
        const double a = coeffs[0][0], b = coeffs[0][1], c = coeffs[1][0], d = coeffs[1][1];
        const double tx = coeffs[0][2], ty = coeffs[1][2];
        const double det = a * d - b * c;
        if (!std::isfinite(det) || std::fabs(det) < 1e-12 || !std::isfinite(tx) || !std::isfinite(ty))
            return ippStsCoeffErr;
        const double inv[2][3] = {{d / det, -b / det, (b * ty - d * tx) / det},
                                  {-c / det, a / det, (c * tx - a * ty) / det}};
        return WarpInverse(pSrc, srcStep, roi, pDst, dstStep, dstRoi, inv, type, interpolation);
    });
}

}  // namespace

IppStatus ippiResizeGetBufSize(IppiRect srcRoi, IppiRect dstRoi, int nChannel, int interpolation, int* pBufferSize) {
    if (!pBufferSize) return ippStsNullPtrErr;
    *pBufferSize = 0;
    if (srcRoi.width <= 0 || srcRoi.height <= 0 || dstRoi.width <= 0 || dstRoi.height <= 0) return ippStsSizeErr;
    if (nChannel != 1 && nChannel != 3 && nChannel != 4) return ippStsBadArgErr;
    if (CvInterpolation(interpolation) < 0) return ippStsInterpolationErr;
    // The work happens in OpenCV's own buffers; a small block keeps the
    // calling convention (allocate, pass, free).
    *pBufferSize = 64;
    return ippStsNoErr;
}

#define TAVRUNE_RESIZE(name, T, type)                                                                                \
    IppStatus name(const T* pSrc, IppiSize srcSize, int srcStep, IppiRect srcRoi, T* pDst, int dstStep,               \
                   IppiRect dstRoi, double xFactor, double yFactor, double xShift, double yShift, int interpolation, \
                   Ipp8u* pBuffer) {                                                                                 \
        return Resize(pSrc, srcSize, srcStep, srcRoi, pDst, dstStep, dstRoi, xFactor, yFactor, xShift, yShift,       \
                      interpolation, pBuffer, type);                                                                 \
    }
TAVRUNE_RESIZE(ippiResizeSqrPixel_8u_C1R, Ipp8u, CV_8UC1)
TAVRUNE_RESIZE(ippiResizeSqrPixel_8u_C4R, Ipp8u, CV_8UC4)
TAVRUNE_RESIZE(ippiResizeSqrPixel_32f_C1R, Ipp32f, CV_32FC1)
TAVRUNE_RESIZE(ippiResizeSqrPixel_32f_C4R, Ipp32f, CV_32FC4)
#undef TAVRUNE_RESIZE

#define TAVRUNE_WARP(name, T, type)                                                                            \
    IppStatus name(const T* pSrc, IppiSize srcSize, int srcStep, IppiRect srcRoi, T* pDst, int dstStep,         \
                   IppiRect dstRoi, const double coeffs[2][3], int interpolation) {                            \
        return Warp(pSrc, srcSize, srcStep, srcRoi, pDst, dstStep, dstRoi, coeffs, interpolation, type);        \
    }
TAVRUNE_WARP(ippiWarpAffine_8u_C1R, Ipp8u, CV_8UC1)
TAVRUNE_WARP(ippiWarpAffine_8u_C4R, Ipp8u, CV_8UC4)
TAVRUNE_WARP(ippiWarpAffine_32f_C1R, Ipp32f, CV_32FC1)
TAVRUNE_WARP(ippiWarpAffine_32f_C4R, Ipp32f, CV_32FC4)
#undef TAVRUNE_WARP
