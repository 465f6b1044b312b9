/*
 * Checks resizing and affine warping on small frames, for each host layout and row order and for
 * single-channel planes. Expected pixels come from constants, from mapping destination positions
 * back to the source by hand, or, for the cubic warp, from the first of three implementations run
 * on the same input. Destinations are often filled with a known value first, so that pixels an
 * operation leaves alone can be told from those it writes. The cubic implementation is chosen by a
 * setting outside the warp object, which its test has to put back.
 */
#include "Fixture.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "ipp_geometry.h"

using namespace Processors;

namespace {

class GeometryOps : public HostLayoutTest {};

TEST_P(GeometryOps, ResizeWithZeroFactorsStretchesRectangleOntoRectangle) {
    Image src = Make(4, 4), dst = Make(6, 6);
    // Pixels outside the block are 200, so a sample taken beyond the source rectangle would show
    // in the result.
    src.Fill([](int x, int y, int c) { return x < 2 && y < 2 ? 40 + c : 200; });
    dst.Fill([](int, int, int) { return 5; });
    CFrame s = src.View(), d = dst.View();
    // The 2 x 2 top-left block onto (1, 1)-(5, 5), nearest neighbour.
    ASSERT_TRUE(CResize().Process(&s, &d, Rect{0, 0, 2, 2}, Rect{1, 1, 5, 5}, 0, 0, 0, 0, 0));
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            for (int c = 0; c < 4; ++c) {
                // Right and bottom edges are exclusive: Rect{1, 1, 5, 5} covers columns and rows 1
                // to 4.
                const bool inside = x >= 1 && x < 5 && y >= 1 && y < 5;
                EXPECT_NEAR(dst.Get255(x, y, c), inside ? 40 + c : 5, Tol()) << x << "," << y;
            }
    EXPECT_TRUE(dst.GuardsIntact());
}

TEST_P(GeometryOps, WholeFrameResizeKeepsAConstantFrameConstant) {
    for (int mode : {0, 1, 2, 3, 9}) {
        Image src = Make(5, 3), dst = Make(8, 7);
        src.Fill([](int, int, int c) { return 30 * (c + 1); });
        CFrame s = src.View(), d = dst.View();
        ASSERT_TRUE(CResize().Process(&s, &d, mode)) << mode;
        // Interpolation weights may round by one step in 8-bit frames. The last pixel is the one
        // checked, as sampling there comes closest to running off the source.
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(dst.Get255(7, 6, c), 30 * (c + 1), L().isFloat ? 1e-3 : 1);
    }
}

TEST_P(GeometryOps, ResizeRefusesRectanglesOutsideTheFrames) {
    Image src = Make(4, 4), dst = Make(4, 4);
    CFrame s = src.View(), d = dst.View();
    const auto before = dst.Snapshot();
    EXPECT_FALSE(CResize().Process(&s, &d, Rect{0, 0, 5, 4}, Rect{0, 0, 4, 4}, 1, 0, 0, 0, 0));
    EXPECT_FALSE(CResize().Process(&s, &d, Rect{0, 0, 4, 4}, Rect{-1, 0, 4, 4}, 1, 0, 0, 0, 0));
    // Left equals right, so this source rectangle is empty.
    EXPECT_FALSE(CResize().Process(&s, &d, Rect{2, 0, 2, 4}, Rect{0, 0, 4, 4}, 1, 0, 0, 0, 0));
    EXPECT_TRUE(dst.Unchanged(before));
}

TEST_P(GeometryOps, WarpAppliesTransformsInCallOrder) {
    Image src = Make(4, 4), dst = Make(4, 4);
    src.FillPattern();
    dst.Fill([](int, int, int) { return 1; });
    CFrame s = src.View(), d = dst.View();
    // Scale by 2, then move by (-1, 0): source (x, y) lands on (2x - 1, 2y).
    CWarpAffine warp;
    warp.SetScale(2);
    warp.SetTranspose(-1, 0);
    ASSERT_TRUE(warp.Process(&s, &d, 1));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            // The inverse of the transform gives the source position for a destination pixel.
            // Destination column 1 reads source column 1; with the two calls applied in the other
            // order it would read 1 / 2 + 1 = 1.5, rounded to column 2.
            const double sx = (x + 1) / 2.0, sy = y / 2.0;
            // Halves round up: destination column 0 maps to 0.5 and reads source column 1.
            const int nx = static_cast<int>(std::floor(sx + 0.5)), ny = static_cast<int>(std::floor(sy + 0.5));
            EXPECT_EQ(dst.Get(x, y, 1), src.Get(nx, ny, 1)) << x << "," << y;
        }
    // A transform that leaves the frame writes nothing.
    CWarpAffine away;
    away.SetTranspose(100, 0);
    const auto before = dst.Snapshot();
    EXPECT_TRUE(away.Process(&s, &d, 2));
    EXPECT_TRUE(dst.Unchanged(before));
    CWarpAffine flat;
    // A scale of zero cannot be inverted, so no source position exists and the call fails, unlike
    // a valid transform that merely misses the frame.
    flat.SetScale(0);
    EXPECT_FALSE(flat.Process(&s, &d, 2));
}

TEST_P(GeometryOps, IdentityWarpCopiesEveryPixel) {
    Image src = Make(5, 4), dst = Make(5, 4);
    src.FillPattern();
    CFrame s = src.View(), d = dst.View();
    // The identity maps each pixel onto a whole source position, where every one of these
    // interpolations must return the source value itself.
    for (int interpolation : {1, 2, 4}) {
        SCOPED_TRACE(interpolation);
        dst.Fill([](int, int, int) { return 7; });
        ASSERT_TRUE(CWarpAffine().Process(&s, &d, interpolation));
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x)
                for (int c = 0; c < 4; ++c) ASSERT_NEAR(dst.Get(x, y, c), src.Get(x, y, c), 1e-6) << x << "," << y;
        EXPECT_TRUE(dst.GuardsIntact());
    }
}

// The cubic warp's own road gives OpenCV's bytes in every layout and row
// order, with rotation, zoom, shear and a move that leaves part of the
// destination uncovered.
TEST_P(GeometryOps, CubicWarpEqualsOpenCvRoad) {
    Image src = Make(41, 29);
    src.Fill([](int x, int y, int c) { return (x * x * 7 + y * 31 + c * 59 + x * y) % 256; });
    CFrame s = src.View();
    CWarpAffine warp;
    warp.SetShear(0.03f, 0);
    // Moves the middle of the 41 x 29 frame to the origin, so that the rotation and scale turn
    // about it. The last move brings it back 5.8 columns right of and 1.6 rows above its old
    // place.
    warp.SetTranspose(-20.5f, -14.5f);
    warp.SetRotate(0.21f);
    warp.SetScale(1.07f, 0.96f);
    warp.SetTranspose(26.3f, 12.9f);
    std::vector<uint8_t> expected;
    // OpenCV has to come first: the first pass through the loop sets the bytes that the other two
    // are compared with.
    for (auto road : {ipp_detail::WarpRoad::OpenCV, ipp_detail::WarpRoad::Vector, ipp_detail::WarpRoad::Plain}) {
        Image dst = Make(41, 29);
        dst.Fill([](int, int, int) { return 9; });
        CFrame d = dst.View();
        ipp_detail::SetCubicWarpRoad(road);
        const bool ok = warp.Process(&s, &d, 4);
        // Set back before the assertion, because a failing ASSERT leaves the test at once and
        // later tests would run with the wrong setting.
        ipp_detail::SetCubicWarpRoad(ipp_detail::WarpRoad::Vector);
        ASSERT_TRUE(ok);
        EXPECT_TRUE(dst.GuardsIntact());
        // Counts pixels that still hold the fill of 9 in channels 0 and 3, to prove that the
        // transform really leaves part of the destination uncovered.
        int untouched = 0;
        for (int y = 0; y < 29; ++y)
            for (int x = 0; x < 41; ++x)
                untouched += std::fabs(dst.Get255(x, y, 0) - 9) < 1e-4 && std::fabs(dst.Get255(x, y, 3) - 9) < 1e-4;
        EXPECT_GT(untouched, 20);
        if (expected.empty())
            expected = dst.Snapshot();
        else
            EXPECT_TRUE(dst.Unchanged(expected)) << static_cast<int>(road);
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, GeometryOps, ::testing::ValuesIn(AllHostCases()), CaseName);

TEST(GeometryPlanes, ResizeAndWarpPlanes) {
    for (bool isFloat : {false, true}) {
        Image src(2, 2, testframes::PlaneLayout(isFloat)), dst(4, 4, testframes::PlaneLayout(isFloat));
        src.Fill([](int x, int, int) { return x ? 200 : 100; });
        CFrame s = src.View(), d = dst.View();
        ASSERT_TRUE(CResize().Process(&s, &d, 0));
        // Each source column becomes two: columns 0 and 1 hold 100, columns 2 and 3 hold 200.
        EXPECT_NEAR(dst.Get255(1, 3, 0), 100, 1e-3);
        EXPECT_NEAR(dst.Get255(2, 0, 0), 200, 1e-3);
        CWarpAffine w;
        ASSERT_TRUE(w.Process(&s, &d, 1));
        // The resize left 100 in this pixel, so 200 shows that the identity warp wrote source (1,
        // 1) over it.
        EXPECT_NEAR(dst.Get255(1, 1, 0), 200, 1e-3);
    }
}

}  // namespace
