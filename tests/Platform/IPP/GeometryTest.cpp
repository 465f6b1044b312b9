/*
 * Checks resizing and affine warping against double-precision references that map each destination
 * pixel back into the source. Sample fetches the value there, nearest or bilinear, with the edge
 * repeated. Destinations start at a known fill value, so the tests also establish which pixels
 * must stay unwritten. The two operations place coordinates differently: resizing works with pixel
 * areas and shifts by half a pixel before sampling, while warping puts pixel centres on whole
 * numbers. Separate tests cover constant images, source regions and refused arguments.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "Images.h"

namespace {

// Samples src at (sx, sy) with the edge repeated: nearest or bilinear.
template <class T>
double Sample(const Img<T>& src, double sx, double sy, int c, bool nearest) {
    // Clamping here lets the callers ask for neighbours beyond the image, such as x0 + 1 on the
    // last column.
    auto at = [&](int x, int y) { return double(src.At(std::clamp(x, 0, src.w - 1), std::clamp(y, 0, src.h - 1), c)); };
    // Halves round up: 3.5 gives 4 and -0.5 gives 0.
    if (nearest) return at(static_cast<int>(std::floor(sx + 0.5)), static_cast<int>(std::floor(sy + 0.5)));
    // A plain cast would round negative positions toward zero. With floor, -0.25 gives x0 = -1 and
    // fx = 0.75, and both neighbours clamp to column 0.
    const int x0 = static_cast<int>(std::floor(sx)), y0 = static_cast<int>(std::floor(sy));
    const double fx = sx - x0, fy = sy - y0;
    return (1 - fy) * ((1 - fx) * at(x0, y0) + fx * at(x0 + 1, y0)) + fy * ((1 - fx) * at(x0, y0 + 1) + fx * at(x0 + 1, y0 + 1));
}

// Source and destination sizes, scale factors (destination over source), shifts in destination
// pixels, and the interpolation mode.
struct ResizeCase {
    int sw, sh, dw, dh;
    double xf, yf, xs, ys;
    int interpolation;
};

class IppResize : public ::testing::TestWithParam<ResizeCase> {};

TEST_P(IppResize, MatchesSquarePixelReference) {
    const ResizeCase rc = GetParam();
    Img<Ipp8u> src(rc.sw, rc.sh, 4);
    // Values run from 20 to at most 173 over the cases below: no 8-bit wrap, and none equals the
    // fill value 7 that marks unwritten pixels.
    src.Fill([](int x, int y, int c) { return 20 + x * 13 + y * 7 + c * 9; });
    Img<Ipp8u> dst(rc.dw, rc.dh, 4, 7);
    Ipp8u buffer[64];
    const IppStatus st = ippiResizeSqrPixel_8u_C4R(src.Ptr(), src.Size(), src.Step(), {0, 0, rc.sw, rc.sh}, dst.Ptr(),
                                                   dst.Step(), {0, 0, rc.dw, rc.dh}, rc.xf, rc.yf, rc.xs, rc.ys,
                                                   rc.interpolation, buffer);
    ASSERT_EQ(st, ippStsNoErr);
    const bool nearest = rc.interpolation == IPPI_INTER_NN;
    for (int y = 0; y < rc.dh; ++y)
        for (int x = 0; x < rc.dw; ++x) {
            // Written exactly when the pixel centre falls on the source.
            const double ux = (x + 0.5 - rc.xs) / rc.xf, uy = (y + 0.5 - rc.ys) / rc.yf;
            // With factor 1.5 and shift 1 on a source 4 wide, column 0 maps to -0.33 and column 7
            // to 4.33, both outside; columns 1 to 6 are written.
            const bool covered = ux >= 0 && ux < rc.sw && uy >= 0 && uy < rc.sh;
            for (int c = 0; c < 4; ++c) {
                if (!covered) {
                    EXPECT_EQ(dst.At(x, y, c), 7) << x << "," << y;
                    continue;
                }
                // In ux a pixel i spans i to i + 1, while Sample expects its centre at i, hence
                // the half. At factor 2, column 1 has ux = 0.75 and samples at 0.25.
                const double ref = Sample(src, ux - 0.5, uy - 0.5, c, nearest);
                EXPECT_NEAR(dst.At(x, y, c), ref, nearest ? 0 : 1.5) << x << "," << y << "," << c;
            }
        }
    EXPECT_TRUE(dst.GuardsIntact());
}

// Whole and fractional enlargement, reduction, identity, and shifts that leave part of the
// destination uncovered. In the last case only columns 0 to 5 and rows 3 to 7 are written.
INSTANTIATE_TEST_SUITE_P(Cases, IppResize,
                         ::testing::Values(ResizeCase{4, 3, 8, 6, 2, 2, 0, 0, IPPI_INTER_LINEAR},
                                           ResizeCase{4, 3, 7, 5, 1.75, 5.0 / 3, 0, 0, IPPI_INTER_LINEAR},
                                           ResizeCase{8, 6, 3, 2, 3.0 / 8, 2.0 / 6, 0, 0, IPPI_INTER_NN},
                                           ResizeCase{6, 4, 6, 4, 1, 1, 0, 0, IPPI_INTER_NN},
                                           ResizeCase{4, 4, 8, 8, 1.5, 1.5, 1, 0.5, IPPI_INTER_LINEAR},
                                           ResizeCase{4, 4, 8, 8, 2, 2, -2, 3, IPPI_INTER_NN}));

TEST(IppResizeFloat, CubicAndLanczosKeepConstantsAndReachEdges) {
    for (int mode : {IPPI_INTER_CUBIC, IPPI_INTER_LANCZOS, IPPI_INTER_LINEAR}) {
        // The -1 fill exposes pixels left unwritten at the right or bottom edge. A constant source
        // must come out unchanged, which requires the weights of each mode to add up to one, at
        // the borders too.
        Img<Ipp32f> src(5, 4, 1), dst(9, 7, 1, -1.0f);
        src.Fill([](int, int, int) { return 0.25f; });
        Ipp8u buffer[64];
        ASSERT_EQ(ippiResizeSqrPixel_32f_C1R(src.Ptr(), src.Size(), src.Step(), {0, 0, 5, 4}, dst.Ptr(), dst.Step(),
                                             {0, 0, 9, 7}, 9.0 / 5, 7.0 / 4, 0, 0, mode, buffer),
                  ippStsNoErr);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 9; ++x) EXPECT_NEAR(dst.At(x, y), 0.25f, 1e-5) << mode;
    }
}

TEST(IppResizeFloat, SourceRegionLimitsTheRead) {
    Img<Ipp32f> src(4, 1, 4), dst(4, 1, 4);
    src.Fill([](int x, int, int) { return x < 2 ? 1.0f : 100.0f; });
    Ipp8u buffer[64];
    // Only the left half is the region: its edge repeats, the right half is never read.
    ASSERT_EQ(ippiResizeSqrPixel_32f_C4R(src.Ptr(), src.Size(), src.Step(), {0, 0, 2, 1}, dst.Ptr(), dst.Step(),
                                         {0, 0, 4, 1}, 2, 1, 0, 0, IPPI_INTER_LINEAR, buffer),
              ippStsNoErr);
    // The last pixel samples at 1.25, between columns 1 and 2. Reading the real column 2 would
    // give 0.75 * 1 + 0.25 * 100 = 25.75; repeating the region's edge gives 1.
    for (int x = 0; x < 4; ++x) EXPECT_FLOAT_EQ(dst.At(x, 0, 1), 1.0f);
}

TEST(IppResizeErrors, RefusesBadArguments) {
    Img<Ipp8u> src(4, 4, 1), dst(4, 4, 1, 3);
    Ipp8u buffer[64];
    // Varies one argument at a time around a valid call; the vertical factor stays 1 and the
    // shifts 0.
    auto run = [&](IppiRect sr, IppiRect dr, double xf, int mode, Ipp8u* buf) {
        return ippiResizeSqrPixel_8u_C1R(src.Ptr(), src.Size(), src.Step(), sr, dst.Ptr(), dst.Step(), dr, xf, 1, 0,
                                         0, mode, buf);
    };
    EXPECT_EQ(run({0, 0, 4, 4}, {0, 0, 4, 4}, 0, IPPI_INTER_LINEAR, buffer), ippStsResizeFactorErr);
    // NaN needs its own case because it compares false with everything, so a test such as factor
    // <= 0 does not catch it.
    EXPECT_EQ(run({0, 0, 4, 4}, {0, 0, 4, 4}, NAN, IPPI_INTER_LINEAR, buffer), ippStsResizeFactorErr);
    EXPECT_EQ(run({0, 0, 4, 4}, {0, 0, 4, 4}, 1, 3, buffer), ippStsInterpolationErr);
    EXPECT_EQ(run({0, 0, 4, 4}, {0, 0, 4, 4}, 1, IPPI_INTER_LINEAR, nullptr), ippStsNullPtrErr);
    EXPECT_EQ(run({0, 0, 4, 4}, {0, 0, 0, 4}, 1, IPPI_INTER_LINEAR, buffer), ippStsSizeErr);
    // The source rectangle starts at (5, 5), outside the 4 x 4 image, so nothing is left after
    // clipping.
    EXPECT_EQ(run({5, 5, 4, 4}, {0, 0, 4, 4}, 1, IPPI_INTER_LINEAR, buffer), ippStsWrongIntersectROI);
    // None of the refused calls may have touched the destination.
    EXPECT_TRUE(std::all_of(dst.data.begin(), dst.data.end(), [](Ipp8u v) { return v == 3; }));
    int size = -1;
    EXPECT_EQ(ippiResizeGetBufSize({0, 0, 4, 4}, {0, 0, 2, 2}, 4, IPPI_INTER_LINEAR, &size), ippStsNoErr);
    EXPECT_GT(size, 0);
}

// Reference warp: destination pixels whose inverse image lies on the source
// (inside the outer pixel centres; within half a pixel for nearest).
template <class T>
void ExpectWarp(const Img<T>& src, const Img<T>& dst, const double c[2][3], int mode, T untouched, double tol) {
    // The matrix maps source to destination, so the reference inverts it, which needs a non-zero
    // determinant. For the quarter turn {0, -1, 4}, {1, 0, 0} the determinant is 1 and destination
    // (x, y) comes from source (y, 4 - x).
    const double det = c[0][0] * c[1][1] - c[0][1] * c[1][0];
    const bool nearest = mode == IPPI_INTER_NN;
    for (int y = 0; y < dst.h; ++y)
        for (int x = 0; x < dst.w; ++x) {
            const double dx = x - c[0][2], dy = y - c[1][2];
            const double sx = (c[1][1] * dx - c[0][1] * dy) / det, sy = (-c[1][0] * dx + c[0][0] * dy) / det;
            // Nearest includes the lower half-pixel limit and excludes the upper one: with a
            // vertical shift of 0.5 and 5 source rows, row 0 maps to -0.5 and is written, row 5
            // maps to 4.5 and is not. For the other modes the 1e-9 keeps rounding in the inverse
            // from dropping pixels exactly on the edge.
            const double lo = nearest ? -0.5 : -1e-9;
            const bool covered = sx >= lo && sy >= lo &&
                                 (nearest ? sx < src.w - 0.5 && sy < src.h - 0.5
                                          : sx <= src.w - 1 + 1e-9 && sy <= src.h - 1 + 1e-9);
            for (int ch = 0; ch < dst.ch; ++ch) {
                if (covered)
                    EXPECT_NEAR(dst.At(x, y, ch), Sample(src, sx, sy, ch, nearest), tol) << x << "," << y;
                else
                    EXPECT_EQ(dst.At(x, y, ch), untouched) << x << "," << y;
            }
        }
}

// A 2 x 3 matrix, each row holding the x and y factors and then the shift, with the interpolation
// mode.
struct WarpCase {
    double c[2][3];
    int mode;
};

class IppWarp : public ::testing::TestWithParam<WarpCase> {};

TEST_P(IppWarp, MatchesReferenceAndLeavesUncoveredPixels) {
    const WarpCase wc = GetParam();
    Img<Ipp8u> src(6, 5, 4), dst(7, 6, 4, 9);
    // The range is 20 to 230, which stays clear of both the 8-bit limit and the fill value 9.
    src.Fill([](int x, int y, int c) { return 20 + x * 23 + y * 17 + c * 9; });
    // Errors are negative in IPP and warnings positive, so this accepts a warp that returns a
    // warning.
    ASSERT_GE(ippiWarpAffine_8u_C4R(src.Ptr(), src.Size(), src.Step(), {0, 0, 6, 5}, dst.Ptr(), dst.Step(),
                                    {0, 0, 7, 6}, wc.c, wc.mode),
              ippStsNoErr);
    // T is spelled out because the literal 9 is an int and would conflict with the type deduced
    // from the images.
    ExpectWarp<Ipp8u>(src, dst, wc.c, wc.mode, 9, wc.mode == IPPI_INTER_NN ? 0 : 2.5);
    EXPECT_TRUE(dst.GuardsIntact());
    Img<Ipp32f> fsrc(6, 5, 1), fdst(7, 6, 1, -1.0f);
    fsrc.Fill([](int x, int y, int) { return 0.1f * x + 0.05f * y; });
    ASSERT_GE(ippiWarpAffine_32f_C1R(fsrc.Ptr(), fsrc.Size(), fsrc.Step(), {0, 0, 6, 5}, fdst.Ptr(), fdst.Step(),
                                     {0, 0, 7, 6}, wc.c, wc.mode),
              ippStsNoErr);
    ExpectWarp<Ipp32f>(fsrc, fdst, wc.c, wc.mode, -1.0f, wc.mode == IPPI_INTER_NN ? 0 : 0.01);
}

// Identity, fractional shifts, a quarter turn, halving and a general rotation with scaling.
// Halving reads source positions 2x and 2y, so only the top left 3 x 3 pixels are written.
INSTANTIATE_TEST_SUITE_P(
    Transforms, IppWarp,
    ::testing::Values(WarpCase{{{1, 0, 0}, {0, 1, 0}}, IPPI_INTER_LINEAR},
                      WarpCase{{{1, 0, 0}, {0, 1, 0}}, IPPI_INTER_NN},
                      WarpCase{{{1, 0, 1.5}, {0, 1, 1}}, IPPI_INTER_LINEAR},
                      WarpCase{{{1, 0, -0.25}, {0, 1, 0.5}}, IPPI_INTER_NN},
                      WarpCase{{{0, -1, 4}, {1, 0, 0}}, IPPI_INTER_NN},
                      WarpCase{{{0.5, 0, 0}, {0, 0.5, 0}}, IPPI_INTER_LINEAR},
                      WarpCase{{{0.8, 0.3, 1}, {-0.3, 0.8, 2}}, IPPI_INTER_LINEAR}));

TEST(IppWarpEdges, IdentityKeepsLastRowAndColumnForEveryInterpolation) {
    for (int mode : {IPPI_INTER_NN, IPPI_INTER_LINEAR, IPPI_INTER_CUBIC}) {
        Img<Ipp8u> src(4, 4, 1), dst(4, 4, 1);
        src.Fill([](int x, int y, int) { return 10 + x + 4 * y; });
        const double id[2][3] = {{1, 0, 0}, {0, 1, 0}};
        ASSERT_EQ(ippiWarpAffine_8u_C1R(src.Ptr(), src.Size(), src.Step(), {0, 0, 4, 4}, dst.Ptr(), dst.Step(),
                                        {0, 0, 4, 4}, id, mode),
                  ippStsNoErr);
        // Both images have the same layout and a zero fill, so whole buffers, guards included, can
        // be compared. Source values are 10 to 25, so a skipped last row or column would show as
        // zeros.
        EXPECT_EQ(dst.data, src.data) << mode;
    }
}

TEST(IppWarpEdges, RejectsSingularMatrixAndBadMode) {
    Img<Ipp8u> src(4, 4, 1), dst(4, 4, 1, 5);
    // The determinant is 1 * 4 - 2 * 2 = 0, so there is no inverse.
    const double singular[2][3] = {{1, 2, 0}, {2, 4, 0}};
    const double id[2][3] = {{1, 0, 0}, {0, 1, 0}};
    // A shift of 100 moves the whole picture past a destination 4 pixels wide.
    const double away[2][3] = {{1, 0, 100}, {0, 1, 0}};
    EXPECT_EQ(ippiWarpAffine_8u_C1R(src.Ptr(), src.Size(), src.Step(), {0, 0, 4, 4}, dst.Ptr(), dst.Step(),
                                    {0, 0, 4, 4}, singular, IPPI_INTER_LINEAR),
              ippStsCoeffErr);
    EXPECT_EQ(ippiWarpAffine_8u_C1R(src.Ptr(), src.Size(), src.Step(), {0, 0, 4, 4}, dst.Ptr(), dst.Step(),
                                    {0, 0, 4, 4}, id, 3),
              ippStsInterpolationErr);
    EXPECT_EQ(ippiWarpAffine_8u_C1R(src.Ptr(), src.Size(), src.Step(), {0, 0, 4, 4}, dst.Ptr(), dst.Step(),
                                    {0, 0, 4, 4}, away, IPPI_INTER_LINEAR),
              ippStsWrongIntersectQuad);
    EXPECT_TRUE(std::all_of(dst.data.begin(), dst.data.end(), [](Ipp8u v) { return v == 5; }));
}

}  // namespace
