// Camera undistortion maps and remapping: the model's numbers, the pixels a
// remap writes (the last row and column included) and those it leaves.
#include "ipp_remap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <type_traits>
#include <vector>

namespace {

TEST(UndistortMap, FollowsTheRadialModel) {
    const int w = 9, h = 7;
    std::vector<float> xs(w * h), ys(w * h);
    int size = 0;
    ASSERT_EQ(ippiUndistortGetSize(IppiSize{w, h}, &size), ippStsNoErr);
    std::vector<Ipp8u> buffer(size_t(size) + 1);
    const double fx = 10, fy = 8, cx = 4, cy = 3, k1 = 0.5;
    ASSERT_EQ(ippiCreateMapCameraUndistort_32f_C1R(xs.data(), w * 4, ys.data(), w * 4, IppiSize{w, h}, fx, fy, cx,
                                                   cy, k1, 0, 0, 0, buffer.data()),
              ippStsNoErr);
    for (int Y = 0; Y < h; ++Y)
        for (int X = 0; X < w; ++X) {
            const double u = (X - cx) / fx, v = (Y - cy) / fy, r2 = u * u + v * v;
            EXPECT_NEAR(xs[Y * w + X], cx + fx * u * (1 + k1 * r2), 1e-5);
            EXPECT_NEAR(ys[Y * w + X], cy + fy * v * (1 + k1 * r2), 1e-5);
        }
    EXPECT_EQ(xs[3 * w + 4], 4.0f);  // the centre maps to itself
    EXPECT_EQ(ippiCreateMapCameraUndistort_32f_C1R(xs.data(), w * 4, ys.data(), w * 4, IppiSize{w, h}, 0, fy, cx, cy,
                                                   k1, 0, 0, 0, nullptr),
              ippStsBadArgErr);
    EXPECT_EQ(ippiCreateMapCameraUndistort_32f_C1R(nullptr, w * 4, ys.data(), w * 4, IppiSize{w, h}, fx, fy, cx, cy,
                                                   k1, 0, 0, 0, nullptr),
              ippStsNullPtrErr);
}

// Every entry bit for bit as the full model (radial and tangential terms,
// zeros included) in double precision, rounded once: radial lenses of
// either sign, centres on and off the frame, a centre of -0 (whose sign
// the zero terms change where the lens folds the picture over), and
// tangential terms.
TEST(UndistortMap, EqualsTheFullModelBitForBit) {
    struct Case {
        int w, h;
        double fx, fy, cx, cy, k1, k2, p1, p2;
    };
    const double negZero = -0.0;
    const Case cases[] = {
        {37, 21, 190, 110, 18.5, 10.5, 0, 0, 0, 0},       {37, 21, 190, 110, 18.5, 10.5, 200, 0, 0, 0},
        {37, 21, 190, 110, 0, 21, -50, 0, 0, 0},          {8, 8, 45, 45, negZero, 0, -50, 0, 0, 0},
        {8, 8, 45, 45, 0, negZero, -50, 0, 0, 0},         {129, 3, 650, 20, 200.25, -7, 3.5, 0, 0, 0},
        {37, 21, 190, 110, 18.5, 10.5, -20, 0.5, 0, 0},   {37, 21, 190, 110, 18.5, 10.5, 4, 0, 0.01, -0.02},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " centre " << c.cx << ", " << c.cy << " k1 " << c.k1);
        std::vector<float> xs(size_t(c.w * c.h)), ys(xs.size());
        ASSERT_EQ(ippiCreateMapCameraUndistort_32f_C1R(xs.data(), c.w * 4, ys.data(), c.w * 4, IppiSize{c.w, c.h}, c.fx,
                                                       c.fy, c.cx, c.cy, c.k1, c.k2, c.p1, c.p2, nullptr),
                  ippStsNoErr);
        for (int Y = 0; Y < c.h; ++Y)
            for (int X = 0; X < c.w; ++X) {
                const double u = (X - c.cx) / c.fx, v = (Y - c.cy) / c.fy, r2 = u * u + v * v;
                const double s = 1 + r2 * (c.k1 + c.k2 * r2);
                const float x = float(c.cx + c.fx * (u * s + 2 * c.p1 * u * v + c.p2 * (r2 + 2 * u * u)));
                const float y = float(c.cy + c.fy * (v * s + c.p1 * (r2 + 2 * v * v) + 2 * c.p2 * u * v));
                const size_t i = size_t(Y * c.w + X);
                ASSERT_EQ(std::memcmp(&xs[i], &x, sizeof(float)), 0) << X << ", " << Y << ": " << xs[i] << " " << x;
                ASSERT_EQ(std::memcmp(&ys[i], &y, sizeof(float)), 0) << X << ", " << Y << ": " << ys[i] << " " << y;
            }
    }
}

// Positions on the last row and column lie inside the picture and are
// written; positions beyond it, or not numbers, leave the pixel alone.
TEST(Remap, WritesEveryPositionInsideTheSourceIncludingItsLastRowAndColumn) {
    const int w = 4, h = 3;
    std::vector<Ipp8u> src(w * h * 4);
    for (size_t i = 0; i < src.size(); ++i) src[i] = Ipp8u(i * 5);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Destination pixels: last column, last row, corner, half way between
    // the last two columns, just outside right, below, left, not a number.
    const float mx[8] = {3, 1, 3, 2.5f, 3.001f, 1, -0.01f, nan};
    const float my[8] = {1, 2, 2, 0, 0, 2.01f, 1, 1};
    std::vector<Ipp8u> dst(8 * 4, 7);
    ASSERT_EQ(ippiRemap_8u_C4R(src.data(), IppiSize{w, h}, w * 4, IppiRect{0, 0, w, h}, mx, 8 * 4, my, 8 * 4,
                               dst.data(), 8 * 4, IppiSize{8, 1}, IPPI_INTER_LINEAR),
              ippStsNoErr);
    auto at = [&](int x, int y, int c) { return src[size_t((y * w + x) * 4 + c)]; };
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(dst[0 * 4 + c], at(3, 1, c));
        EXPECT_EQ(dst[1 * 4 + c], at(1, 2, c));
        EXPECT_EQ(dst[2 * 4 + c], at(3, 2, c));
        EXPECT_NEAR(dst[3 * 4 + c], (at(2, 0, c) + at(3, 0, c)) / 2.0, 0.5 + 1e-6);
        for (int p = 4; p < 8; ++p) EXPECT_EQ(dst[size_t(p * 4 + c)], 7) << p;
    }
}

TEST(Remap, FloatSamplesInterpolateBilinearly) {
    const int w = 2, h = 2;
    const float src[16] = {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3};
    const float mx[1] = {0.25f}, my[1] = {0.5f};
    float dst[4] = {-1, -1, -1, -1};
    ASSERT_EQ(ippiRemap_32f_C4R(src, IppiSize{w, h}, w * 16, IppiRect{0, 0, w, h}, mx, 4, my, 4, dst, 16,
                                IppiSize{1, 1}, IPPI_INTER_LINEAR),
              ippStsNoErr);
    EXPECT_NEAR(dst[0], 0.25f + 0.5f * 2, 1e-6);
    EXPECT_EQ(ippiRemap_32f_C4R(src, IppiSize{w, h}, w * 16, IppiRect{0, 0, w, h}, mx, 4, my, 4, dst, 16,
                                IppiSize{1, 1}, IPPI_INTER_CUBIC),
              ippStsInterpolationErr);
    EXPECT_EQ(ippiRemap_32f_C4R(nullptr, IppiSize{w, h}, w * 16, IppiRect{0, 0, w, h}, mx, 4, my, 4, dst, 16,
                                IppiSize{1, 1}, IPPI_INTER_LINEAR),
              ippStsNullPtrErr);
}

// The exact bilinear remap: a pixel is written when its position lies in
// the region, samples beyond the region repeat its edge.
template <class T>
void ExactRemap(const std::vector<T>& src, int srcW, IppiRect roi, const std::vector<float>& mx,
                const std::vector<float>& my, std::vector<T>& dst) {
    const int x1 = roi.x + roi.width - 1, y1 = roi.y + roi.height - 1;
    for (size_t i = 0; i < mx.size(); ++i) {
        const float x = mx[i], y = my[i];
        if (!(x >= roi.x && x <= x1 && y >= roi.y && y <= y1)) continue;
        const int ix = std::min(int(x), x1), iy = std::min(int(y), y1);
        const int jx = std::min(ix + 1, x1), jy = std::min(iy + 1, y1);
        const double ax = x - ix, ay = y - iy;
        for (int c = 0; c < 4; ++c) {
            auto at = [&](int px, int py) { return double(src[size_t((py * srcW + px) * 4 + c)]); };
            const double top = at(ix, iy) + (at(jx, iy) - at(ix, iy)) * ax;
            const double bottom = at(ix, jy) + (at(jx, jy) - at(ix, jy)) * ax;
            dst[i * 4 + c] = std::is_same<T, Ipp8u>::value ? T(std::lround(top + (bottom - top) * ay))
                                                           : T(top + (bottom - top) * ay);
        }
    }
}

// Remapping rounds positions to 1/32 pixel: every sample stays within 1/32
// of the range of the 3 x 3 source pixels around it of the exact bilinear
// one (plus the 8-bit rounding), and the written pixels are exactly those
// of the exact remap, on the region's last row and column too.
template <class T>
void CheckFixedPointAgainstExact(IppiRect roi, bool noise) {
    const int w = 23, h = 17, dw = 41, dh = 29;
    std::mt19937 rng(roi.x * 7 + (noise ? 1 : 0));
    std::uniform_real_distribution<float> value(0, 1);
    std::vector<T> src(size_t(w * h * 4));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c) {
                const float v = noise ? value(rng) : (x * 0.03f + y * 0.02f + c * 0.1f) / 2;
                src[size_t((y * w + x) * 4 + c)] = std::is_same<T, Ipp8u>::value ? T(std::lround(v * 255)) : T(v);
            }
    // Positions around and inside the region: random ones, whole and half
    // pixels, the region's last row and column, and not numbers.
    std::uniform_real_distribution<float> px(roi.x - 1.5f, roi.x + roi.width + 0.5f),
        py(roi.y - 1.5f, roi.y + roi.height + 0.5f);
    std::vector<float> mx(size_t(dw * dh)), my(size_t(dw * dh));
    const float lastX = float(roi.x + roi.width - 1), lastY = float(roi.y + roi.height - 1);
    for (size_t i = 0; i < mx.size(); ++i) {
        mx[i] = px(rng), my[i] = py(rng);
        switch (i % 7) {
            case 1: mx[i] = std::round(mx[i]); break;
            case 2: my[i] = std::round(my[i]) + 0.5f; break;
            case 3: mx[i] = lastX; break;
            case 4: my[i] = lastY; break;
            case 5: mx[i] = lastX - 0.01f, my[i] = lastY + (i % 2 ? 0.001f : -0.001f); break;
            case 6: if (i % 5 == 0) mx[i] = std::numeric_limits<float>::quiet_NaN(); break;
        }
    }
    const T untouched = std::is_same<T, Ipp8u>::value ? T(7) : T(-1);
    std::vector<T> fast(size_t(dw * dh * 4), untouched), exact = fast;
    IppStatus st;
    if constexpr (std::is_same<T, Ipp8u>::value)
        st = ippiRemap_8u_C4R(src.data(), {w, h}, w * 4, roi, mx.data(), dw * 4, my.data(), dw * 4, fast.data(),
                              dw * 4, {dw, dh}, IPPI_INTER_LINEAR);
    else
        st = ippiRemap_32f_C4R(src.data(), {w, h}, w * 16, roi, mx.data(), dw * 4, my.data(), dw * 4, fast.data(),
                               dw * 16, {dw, dh}, IPPI_INTER_LINEAR);
    ASSERT_EQ(st, ippStsNoErr);
    ExactRemap(src, w, roi, mx, my, exact);
    const double rounding = std::is_same<T, Ipp8u>::value ? 1 : 1e-5;
    int written = 0;
    for (size_t i = 0; i < mx.size(); ++i) {
        const bool inside = mx[i] >= roi.x && mx[i] <= lastX && my[i] >= roi.y && my[i] <= lastY;
        written += inside;
        const int cx = inside ? int(mx[i]) : 0, cy = inside ? int(my[i]) : 0;
        for (int c = 0; c < 4; ++c) {
            SCOPED_TRACE(testing::Message() << "pixel " << i << " at " << mx[i] << ", " << my[i] << " channel " << c);
            if (!inside) {
                ASSERT_EQ(fast[i * 4 + c], untouched);
                continue;
            }
            double lo = 1e9, hi = -1e9;
            for (int y = std::max(cy - 1, roi.y); y <= std::min(cy + 1, int(lastY)); ++y)
                for (int x = std::max(cx - 1, roi.x); x <= std::min(cx + 1, int(lastX)); ++x) {
                    lo = std::min(lo, double(src[size_t((y * w + x) * 4 + c)]));
                    hi = std::max(hi, double(src[size_t((y * w + x) * 4 + c)]));
                }
            ASSERT_LE(std::fabs(double(fast[i * 4 + c]) - double(exact[i * 4 + c])), (hi - lo) / 32 + rounding);
        }
    }
    EXPECT_GT(written, dw * dh / 8);
}

TEST(Remap, FixedPointPositionsStayNearTheExactSampleAndWriteTheSamePixels) {
    for (const IppiRect roi : {IppiRect{0, 0, 23, 17}, IppiRect{3, 2, 15, 11}, IppiRect{5, 4, 1, 9}})
        for (bool noise : {false, true}) {
            SCOPED_TRACE(testing::Message() << "region " << roi.x << "," << roi.y << " noise " << noise);
            CheckFixedPointAgainstExact<Ipp8u>(roi, noise);
            CheckFixedPointAgainstExact<Ipp32f>(roi, noise);
        }
}

}  // namespace
