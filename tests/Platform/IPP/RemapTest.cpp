// Camera undistortion maps and remapping: the model's numbers, the pixels a
// remap writes (the last row and column included) and those it leaves.
#include "ipp_remap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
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

}  // namespace
