// Camera undistortion maps and remapping.
#include "ipp_remap.h"
#include "IppInternal.h"
#include "TargetClones.h"

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <climits>
#include <cmath>
#include <type_traits>
#include <vector>

using namespace ipp_detail;

IppStatus ippiUndistortGetSize(IppiSize roiSize, int* pBufSize) {
    if (!pBufSize) return ippStsNullPtrErr;
    if (!ValidSize(roiSize)) return ippStsSizeErr;
    // One row of u terms.
    *pBufSize = static_cast<int>(sizeof(Ipp64f)) * roiSize.width;
    return ippStsNoErr;
}

namespace {

struct CameraModel {
    double fx, fy, cx, cy, k1, k2, p1, p2;
    // k2, p1 and p2 zero, the positions finite and small enough for their
    // squares, and the centre not -0 (it would keep its sign where the
    // omitted zeros give +0).
    bool radialOnly;
};

// One row of the camera model at v, u[X] for each column. Built for AVX2 as
// well (no fused multiply-add: the same results as the plain build).
TR_TARGET_CLONES("avx2", "default")
void CameraRow(const CameraModel& m, const double* u, int width, double v, Ipp32f* __restrict xr,
               Ipp32f* __restrict yr) {
    const double fx = m.fx, fy = m.fy, cx = m.cx, cy = m.cy, k1 = m.k1, k2 = m.k2, p1 = m.p1, p2 = m.p2;
    const double v2 = v * v;
    if (m.radialOnly) {
        // Without k2, p1 and p2 the terms they bring are zeros that leave
        // every finite result as it is.
        for (int X = 0; X < width; ++X) {
            const double s = 1 + (u[X] * u[X] + v2) * k1;
            xr[X] = static_cast<Ipp32f>(cx + fx * (u[X] * s));
            yr[X] = static_cast<Ipp32f>(cy + fy * (v * s));
        }
        return;
    }
    for (int X = 0; X < width; ++X) {
        const double r2 = u[X] * u[X] + v2;
        const double s = 1 + r2 * (k1 + k2 * r2);
        xr[X] = static_cast<Ipp32f>(cx + fx * (u[X] * s + 2 * p1 * u[X] * v + p2 * (r2 + 2 * u[X] * u[X])));
        yr[X] = static_cast<Ipp32f>(cy + fy * (v * s + p1 * (r2 + 2 * v2) + 2 * p2 * u[X] * v));
    }
}

}  // namespace

IppStatus ippiCreateMapCameraUndistort_32f_C1R(Ipp32f* pxMap, int xStep, Ipp32f* pyMap, int yStep,
                                                IppiSize roiSize, Ipp64f fx, Ipp64f fy, Ipp64f cx, Ipp64f cy,
                                                Ipp64f k1, Ipp64f k2, Ipp64f p1, Ipp64f p2, Ipp8u*) {
    IppStatus st = CheckImage(pxMap, xStep, roiSize, sizeof(Ipp32f));
    if (st == ippStsNoErr) st = CheckImage(pyMap, yStep, roiSize, sizeof(Ipp32f));
    if (st != ippStsNoErr) return st;
    if (fx == 0 || fy == 0) return ippStsBadArgErr;
    return Guard([&] {
        // The u terms are the same on every row.
        std::vector<double> us(static_cast<size_t>(roiSize.width));
        for (int X = 0; X < roiSize.width; ++X) us[size_t(X)] = (X - cx) / fx;
        double largest = std::fabs((roiSize.height - 1 - cy) / fy);
        largest = std::max(largest, std::fabs(cy / fy));
        for (const double u : us) largest = std::max(largest, std::fabs(u));
        const bool negativeZero = (cx == 0 && std::signbit(cx)) || (cy == 0 && std::signbit(cy));
        const bool finite = std::isfinite(fx) && std::isfinite(fy) && std::isfinite(cx) && std::isfinite(cy);
        const CameraModel m{fx, fy, cx, cy, k1, k2, p1, p2,
                            k2 == 0 && p1 == 0 && p2 == 0 && largest < 1e100 && finite && !negativeZero};
        for (int Y = 0; Y < roiSize.height; ++Y)
            CameraRow(m, us.data(), roiSize.width, (Y - cy) / fy, Row(pxMap, xStep, Y), Row(pyMap, yStep, Y));
        return ippStsNoErr;
    });
}

namespace {

// The region of the source a remap samples, as inclusive pixel bounds.
struct Bounds {
    int x0, y0, x1, y1;
};

// Nearest-neighbour remap, one pixel at a time.
template <class T>
void RemapNearest(const T* pSrc, int srcStep, Bounds b, const Ipp32f* pxMap, int xMapStep, const Ipp32f* pyMap,
                  int yMapStep, T* pDst, int dstStep, IppiSize dstRoiSize) {
    const float fx0 = float(b.x0), fy0 = float(b.y0), fx1 = float(b.x1), fy1 = float(b.y1);
    for (int Y = 0; Y < dstRoiSize.height; ++Y) {
        const Ipp32f* xr = Row(pxMap, xMapStep, Y);
        const Ipp32f* yr = Row(pyMap, yMapStep, Y);
        T* d = Row(pDst, dstStep, Y);
        for (int X = 0; X < dstRoiSize.width; ++X) {
            const float x = xr[X], y = yr[X];
            // Written in this form, a map that is not a number counts as outside.
            if (!(x >= fx0 && x <= fx1 && y >= fy0 && y <= fy1)) continue;
            const T* s = Row(pSrc, srcStep, int(y + 0.5f)) + 4 * int(x + 0.5f);
            std::copy(s, s + 4, d + 4 * X);
        }
    }
}

constexpr int kBits = 5, kTab = 1 << kBits;  // map positions in 1/32 pixel

// One row of float positions in OpenCV's fixed-point form, relative to the
// region of b: xy the integer pixel pairs, frac the fractions (y * 32 + x,
// in 1/32). Positions outside the region (or not numbers) and those on its
// last row or column get (-1, -1), which OpenCV's transparent border skips;
// the second kind are appended to edge as indices.
void FixedPointRow(const Ipp32f* xr, const Ipp32f* yr, int width, Bounds b, short* xy, ushort* frac,
                   int indexBase, std::vector<int>& edge) {
    const float lox = float(b.x0), hix = float(b.x1), loy = float(b.y0), hiy = float(b.y1);
    const int lastX = b.x1 - b.x0, lastY = b.y1 - b.y0;
    auto one = [&](int X) {
        const float x = xr[X], y = yr[X];
        int sx = -1, sy = -1, f = 0;
        if (x >= lox && x <= hix && y >= loy && y <= hiy) {
            const int ix = cvRound(x * kTab) - b.x0 * kTab, iy = cvRound(y * kTab) - b.y0 * kTab;
            if ((ix >> kBits) < lastX && (iy >> kBits) < lastY) {
                sx = ix >> kBits, sy = iy >> kBits;
                f = (iy & (kTab - 1)) * kTab + (ix & (kTab - 1));
            } else {
                edge.push_back(indexBase + X);
            }
        }
        xy[2 * X] = short(sx), xy[2 * X + 1] = short(sy), frac[X] = ushort(f);
    };
    int X = 0;
    using namespace cv;
    const v_float32x4 vlox = v_setall_f32(lox), vhix = v_setall_f32(hix), vloy = v_setall_f32(loy),
                      vhiy = v_setall_f32(hiy), scale = v_setall_f32(float(kTab));
    const v_int32x4 ox = v_setall_s32(b.x0 * kTab), oy = v_setall_s32(b.y0 * kTab), vlastX = v_setall_s32(lastX),
                    vlastY = v_setall_s32(lastY), low = v_setall_s32(kTab - 1), none = v_setall_s32(-1);
    for (; X + 4 <= width; X += 4) {
        const v_float32x4 x = v_load(xr + X), y = v_load(yr + X);
        const v_int32x4 inside = v_reinterpret_as_s32((x >= vlox) & (x <= vhix) & (y >= vloy) & (y <= vhiy));
        const v_int32x4 ix = v_round(x * scale) - ox, iy = v_round(y * scale) - oy;
        v_int32x4 sx = ix >> kBits, sy = iy >> kBits;
        const v_int32x4 interior = inside & (sx < vlastX) & (sy < vlastY);
        if (v_check_any(inside & ~interior)) {
            int in[4], mid[4];
            v_store(in, inside);
            v_store(mid, interior);
            for (int k = 0; k < 4; ++k)
                if (in[k] && !mid[k]) edge.push_back(indexBase + X + k);
        }
        sx = v_select(interior, sx, none);
        sy = v_select(interior, sy, none);
        v_int32x4 lo, hi;
        v_zip(sx, sy, lo, hi);
        v_store(xy + 2 * X, v_pack(lo, hi));
        const v_int32x4 f = v_shl<kBits>(iy & low) | (ix & low);
        v_store_low(frac + X, v_pack_u(f, f));
    }
    for (; X < width; ++X) one(X);
}

// Bilinear remap through OpenCV's fixed-point form: positions are rounded to
// 1/32 pixel, so a sample differs from the exact bilinear one by at most
// 1/64 of the neighbouring pixel differences along each axis. OpenCV skips
// positions on the region's last row or column (its samples need a pixel
// beyond); those are written here, the missing neighbour with weight 0.
template <class T>
IppStatus RemapLinear(const T* pSrc, int srcStep, Bounds b, const Ipp32f* pxMap, int xMapStep, const Ipp32f* pyMap,
                      int yMapStep, T* pDst, int dstStep, IppiSize dstRoiSize) {
    constexpr int kType = std::is_same<T, Ipp8u>::value ? CV_8UC4 : CV_32FC4;
    const int w = b.x1 - b.x0 + 1, h = b.y1 - b.y0 + 1, width = dstRoiSize.width;
    const cv::Mat src = Wrap(Row(pSrc, srcStep, b.y0) + 4 * b.x0, srcStep, {w, h}, kType);
    // Strips of rows small enough for their fixed-point maps to stay in cache.
    const int stripRows = std::max(1, 32768 / width);
    cv::Mat xy(stripRows, width, CV_16SC2), frac(stripRows, width, CV_16UC1);
    std::vector<int> edge;
    for (int y0 = 0; y0 < dstRoiSize.height; y0 += stripRows) {
        const int rows = std::min(stripRows, dstRoiSize.height - y0);
        edge.clear();
        for (int Y = 0; Y < rows; ++Y)
            FixedPointRow(Row(pxMap, xMapStep, y0 + Y), Row(pyMap, yMapStep, y0 + Y), width, b, xy.ptr<short>(Y),
                          frac.ptr<ushort>(Y), Y * width, edge);
        cv::Mat dst = Wrap(Row(pDst, dstStep, y0), dstStep, {width, rows}, kType);
        const cv::Rect strip(0, 0, width, rows);
        cv::remap(src, dst, xy(strip), frac(strip), cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);
        for (const int i : edge) {
            const int Y = i / width, X = i % width;
            const int ix = cvRound(Row(pxMap, xMapStep, y0 + Y)[X] * kTab) - b.x0 * kTab;
            const int iy = cvRound(Row(pyMap, yMapStep, y0 + Y)[X] * kTab) - b.y0 * kTab;
            const int sx = ix >> kBits, sy = iy >> kBits, ax = ix & (kTab - 1), ay = iy & (kTab - 1);
            const int jx = std::min(sx + 1, w - 1), jy = std::min(sy + 1, h - 1);
            const T* r0 = src.ptr<T>(sy);
            const T* r1 = src.ptr<T>(jy);
            T* out = Row(pDst, dstStep, y0 + Y) + 4 * X;
            // OpenCV's weights: products of the two fractions, in 1/32768
            // for 8-bit samples.
            for (int c = 0; c < 4; ++c) {
                const T s00 = r0[4 * sx + c], s10 = r0[4 * jx + c], s01 = r1[4 * sx + c], s11 = r1[4 * jx + c];
                if constexpr (std::is_same<T, Ipp8u>::value) {
                    const int v = (s00 * (kTab - ax) * (kTab - ay) + s10 * ax * (kTab - ay) + s01 * (kTab - ax) * ay +
                                   s11 * ax * ay) * (32768 / (kTab * kTab));
                    out[c] = cv::saturate_cast<Ipp8u>((v + (1 << 14)) >> 15);
                } else {
                    const float fx = float(ax) / kTab, fy = float(ay) / kTab;
                    out[c] = s00 * ((1 - fx) * (1 - fy)) + s10 * (fx * (1 - fy)) + s01 * ((1 - fx) * fy) +
                             s11 * (fx * fy);
                }
            }
        }
    }
    return ippStsNoErr;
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
    Bounds b;
    b.x0 = std::max(srcRoi.x, 0), b.y0 = std::max(srcRoi.y, 0);
    b.x1 = static_cast<int>(std::min<long>(long(srcRoi.x) + srcRoi.width, srcSize.width)) - 1;
    b.y1 = static_cast<int>(std::min<long>(long(srcRoi.y) + srcRoi.height, srcSize.height)) - 1;
    if (b.x1 < b.x0 || b.y1 < b.y0) return ippStsWrongIntersectROI;
    if (interpolation == IPPI_INTER_NN) {
        RemapNearest(pSrc, srcStep, b, pxMap, xMapStep, pyMap, yMapStep, pDst, dstStep, dstRoiSize);
        return ippStsNoErr;
    }
    // The fixed-point maps hold positions in 16 bits.
    if (std::max({b.x1 - b.x0, b.y1 - b.y0, dstRoiSize.width, dstRoiSize.height}) >= SHRT_MAX - 1)
        return ippStsSizeErr;
    return Guard([&] {
        return RemapLinear(pSrc, srcStep, b, pxMap, xMapStep, pyMap, yMapStep, pDst, dstStep, dstRoiSize);
    });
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
