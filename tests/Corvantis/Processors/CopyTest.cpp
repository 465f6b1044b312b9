/*
 * Checks plain copies, block copies with a constant border, colour fills, channel copies and edge
 * replication on small frames. A test makes Images, fills them with a pattern or a constant, hands
 * their CFrame views to an operation and reads the result back through the Images, so the views
 * have to share the Images' memory. Copied pixels are compared exactly, while values made from a
 * packed colour get a small tolerance on float frames. The CopyOps tests run once per host layout
 * and row order; the two plain tests after them build their own frames for refusals and
 * single-channel planes.
 */
#include "Fixture.h"

#include <algorithm>
#include <limits>

using namespace Processors;

namespace {

class CopyOps : public HostLayoutTest {};

// The frames overlap in 3 x 3 pixels, so row 3 of the destination has no source and must keep its
// fill of 7.
TEST_P(CopyOps, CopyTakesTheOverlapOnly) {
    Image src = Make(5, 3), dst = Make(3, 4);
    src.FillPattern();
    dst.Fill([](int, int, int) { return 7; });
    CFrame s = src.View(), d = dst.View();
    ASSERT_TRUE(CCopy().Process(&s, &d));
    // For row 3 this only proves that the row is uniform, because it is compared with its own
    // pixel (0, 3). The check after the loop ties that pixel to 7.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 3; ++x)
            for (int c = 0; c < 4; ++c) EXPECT_EQ(dst.Get(x, y, c), y < 3 ? src.Get(x, y, c) : dst.Get(0, 3, c));
    EXPECT_NEAR(dst.Get255(0, 3, 0), 7, Tol());
    EXPECT_TRUE(dst.GuardsIntact());
}

TEST_P(CopyOps, ClippedRectangleCopy) {
    Image src = Make(4, 4), dst = Make(4, 4);
    src.FillPattern();
    dst.Fill([](int, int, int) { return 1; });
    CFrame s = src.View(), d = dst.View();
    // (3, 2) 5 x 5 clips to 1 x 2; lands at (0, 1).
    ASSERT_TRUE(CCopy().Process(&s, 3, 2, 5, 5, &d, 0, 1));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            // Source (3, 2) and (3, 3) land on (0, 1) and (0, 2), hence the source row y + 1. The
            // pixel (3, 3) lies outside the block and stands for the untouched fill.
            const bool inside = x == 0 && (y == 1 || y == 2);
            EXPECT_EQ(dst.Get(x, y, 1), inside ? src.Get(3, y + 1, 1) : dst.Get(3, 3, 1)) << x << "," << y;
        }
    // Wholly outside either frame: nothing copied, still true.
    const auto before = dst.Snapshot();
    EXPECT_TRUE(CCopy().Process(&s, 10, 0, 2, 2, &d, 0, 0));
    EXPECT_TRUE(CCopy().Process(&s, 0, 0, 2, 2, &d, 0, 9));
    EXPECT_TRUE(dst.Unchanged(before));
}

// The 2 x 2 block at source (1, 1) goes to (2, 1) and covers columns 2 to 3 and rows 1 to 2. All
// other destination pixels take the colour, so the frame needs no fill beforehand.
TEST_P(CopyOps, ConstBorderSurroundsTheBlock) {
    Image src = Make(3, 3), dst = Make(5, 4);
    src.FillPattern();
    CFrame s = src.View(), d = dst.View();
    const unsigned colour = 0xFF102030;
    ASSERT_TRUE(CCopyConstBorder().Process(&s, 1, 1, 2, 2, &d, 2, 1, colour));
    const bool argb = L().alpha == 0;
    // The packed colour is alpha, red, green, blue from the high byte down. A layout with alpha in
    // channel 0 stores FF 10 20 30, the others the reverse, 30 20 10 FF.
    const int expected[4] = {argb ? 0xFF : 0x30, argb ? 0x10 : 0x20, argb ? 0x20 : 0x10, argb ? 0x30 : 0xFF};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            for (int c = 0; c < 4; ++c) {
                const bool block = x >= 2 && x < 4 && y >= 1 && y < 3;
                if (block) {
                    // Destination (2, 1) comes from source (1, 1): the column shifts by one and
                    // the row stays.
                    EXPECT_EQ(dst.Get(x, y, c), src.Get(x - 1, y, c));
                } else {
                    EXPECT_NEAR(dst.Get255(x, y, c), expected[c], Tol()) << x << "," << y << "," << c;
                }
            }
    EXPECT_TRUE(dst.GuardsIntact());
}

// Unlike the clipped rectangle copy, a negative or outlying position here is an error: the call
// returns false and the destination keeps every pixel, border included.
TEST_P(CopyOps, ConstBorderRefusesBadPlacement) {
    Image src = Make(3, 3), dst = Make(4, 4);
    CFrame s = src.View(), d = dst.View();
    const auto before = dst.Snapshot();
    EXPECT_FALSE(CCopyConstBorder().Process(&s, 0, 0, 3, 3, &d, -1, 0, 0));
    EXPECT_FALSE(CCopyConstBorder().Process(&s, -1, 0, 3, 3, &d, 0, 0, 0));
    // Column 4 is the first one past a frame 4 wide, so no part of the block would be visible.
    EXPECT_FALSE(CCopyConstBorder().Process(&s, 0, 0, 3, 3, &d, 4, 0, 0));
    // Extreme placements are refused before any arithmetic on them.
    const int lowest = std::numeric_limits<int>::min(), highest = std::numeric_limits<int>::max();
    EXPECT_FALSE(CCopyConstBorder().Process(&s, lowest, 0, 3, 3, &d, 0, 0, 0));
    EXPECT_FALSE(CCopyConstBorder().Process(&s, 0, lowest, 3, 3, &d, 0, 0, 0));
    EXPECT_FALSE(CCopyConstBorder().Process(&s, 0, 0, 3, 3, &d, lowest, 0, 0));
    EXPECT_FALSE(CCopyConstBorder().Process(&s, 0, 0, 3, 3, &d, 0, lowest, 0));
    // Position plus size would overflow int here, so a bounds check that adds the two first could
    // wrap and accept the call.
    EXPECT_FALSE(CCopyConstBorder().Process(&s, 0, 0, highest, highest, &d, highest, 0, 0));
    EXPECT_TRUE(dst.Unchanged(before));
}

// The block moves within one frame as between two: each shift direction.
TEST_P(CopyOps, ConstBorderInPlaceEqualsIntoAnotherFrame) {
    struct Move { int x, y, w, h, dx, dy; };
    // The first four moves go right and down, left and up, left and down, and right and up; the
    // last two stay in place. The third sends 5 rows to row 1 of a frame 5 high, so its last row
    // does not fit, and the call must still succeed.
    const Move moves[] = {{0, 0, 4, 3, 2, 1}, {2, 1, 4, 3, 0, 0}, {1, 0, 5, 5, 0, 1}, {0, 1, 5, 4, 1, 0},
                          {1, 1, 3, 3, 1, 1}, {0, 0, 6, 5, 0, 0}};
    const unsigned colour = 0xC0102030;
    for (const Move& m : moves) {
        SCOPED_TRACE(testing::Message() << m.x << "," << m.y << " " << m.w << "x" << m.h << " to " << m.dx << ","
                                        << m.dy);
        // Frames a and b start with the same pattern. a is only read and gives the reference in
        // out, while b is source and destination at once.
        Image a = Make(6, 5), b = Make(6, 5), out = Make(6, 5);
        a.FillPattern(1);
        b.FillPattern(1);
        CFrame fa = a.View(), fb = b.View(), fo = out.View();
        ASSERT_TRUE(CCopyConstBorder().Process(&fa, m.x, m.y, m.w, m.h, &fo, m.dx, m.dy, colour));
        // Rows or pixels copied in the wrong order would overwrite source data before it is read.
        // In the first move, source row 0 lands on row 1, which is itself still to be copied.
        ASSERT_TRUE(CCopyConstBorder().Process(&fb, m.x, m.y, m.w, m.h, &fb, m.dx, m.dy, colour));
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 6; ++x)
                for (int c = 0; c < 4; ++c) ASSERT_EQ(b.Get(x, y, c), out.Get(x, y, c)) << x << "," << y << "," << c;
        EXPECT_TRUE(b.GuardsIntact());
    }
}

TEST_P(CopyOps, SetColorLaysOutThePackedColour) {
    Image img = Make(3, 2);
    CFrame f = img.View();
    ASSERT_TRUE(CSetColor().Process(&f, 0x80FF0000));
    const bool argb = L().alpha == 0;
    // 0x80FF0000 is alpha 128 and red 255 with no green or blue: 128 255 0 0 with alpha first, 0 0
    // 255 128 with alpha last.
    const double expected[4] = {argb ? 128.0 : 0, argb ? 255.0 : 0, argb ? 0 : 255.0, argb ? 0 : 128.0};
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(img.Get255(2, 1, c), expected[c], Tol());
    // Get returns the stored value, which in a float frame runs from 0 to 1: 128 / 255 =
    // 0.5019608.
    if (L().isFloat) {
        EXPECT_FLOAT_EQ(static_cast<float>(img.Get(0, 0, L().alpha)), 0.5019608f);
    }
    EXPECT_TRUE(img.GuardsIntact());
}

TEST_P(CopyOps, SetChannelColorTouchesOneChannel) {
    Image img = Make(2, 2);
    img.FillPattern();
    // Taken before the call, as the reference for the three channels that must not change.
    Image orig = img;
    CFrame f = img.View();
    // The value is wider than a byte and must still end up as 255 in channel 2.
    ASSERT_TRUE(CSetChannelColor().Process(&f, 2, 0x1FF));
    for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(img.Get255(1, 1, c), c == 2 ? 255 : orig.Get255(1, 1, c), Tol());
    EXPECT_FALSE(CSetChannelColor().Process(&f, 4, 0));
    EXPECT_FALSE(CSetChannelColor().Process(&f, -1, 0));
}

// The last two arguments are the source channel and the destination channel. Alpha travels through
// the plane into channel 1 of the other frame, and channel 2 goes straight to channel 3.
TEST_P(CopyOps, CopyPlaneMovesAlphaIntoAPlaneAndBack) {
    Image img = Make(3, 2);
    img.FillPattern();
    Image plane(3, 2, testframes::PlaneLayout(L().isFloat)), other = Make(3, 2);
    CFrame f = img.View(), p = plane.View(), o = other.View();
    ASSERT_TRUE(CCopyPlane().Process(&f, &p, L().alpha, 0));
    ASSERT_TRUE(CCopyPlane().Process(&p, &o, 0, 1));
    ASSERT_TRUE(CCopyPlane().Process(&f, &o, 2, 3));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(plane.Get(x, y, 0), img.Get(x, y, L().alpha));
            EXPECT_EQ(other.Get(x, y, 1), img.Get(x, y, L().alpha));
            EXPECT_EQ(other.Get(x, y, 3), img.Get(x, y, 2));
        }
    EXPECT_FALSE(CCopyPlane().Process(&f, &p, 4, 0));
    // A plane of the other depth: channels are not converted between 8-bit and float, so the copy
    // is refused.
    Image wrong(3, 2, testframes::PlaneLayout(!L().isFloat));
    CFrame w = wrong.View();
    EXPECT_FALSE(CCopyPlane().Process(&f, &w, 0, 0));
    EXPECT_TRUE(other.GuardsIntact());
}

// With borders of 2 and 1, columns 2 to 3 and rows 1 to 3 stay, and each border pixel repeats the
// nearest kept one: (0, 0) takes (2, 1) and (5, 4) takes (3, 3).
TEST_P(CopyOps, FillBorderInPlaceKeepsTheInnerRectangle) {
    Image img = Make(6, 5);
    img.FillPattern();
    Image orig = img;
    CFrame f = img.View();
    ASSERT_TRUE(CFillBorder().Process(&f, &f, 2, 1));
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x)
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(img.Get(x, y, c), orig.Get(std::clamp(x, 2, 3), std::clamp(y, 1, 3), c)) << x << "," << y;
    EXPECT_TRUE(img.GuardsIntact());
}

// The border sizes give the left and top offset only; the rest of the frame is filled as well.
// Here one column lies to the left of the source and two to the right, and (4, 3) takes source (1,
// 1).
TEST_P(CopyOps, FillBorderFromASmallerSource) {
    Image src = Make(2, 2), dst = Make(5, 4);
    src.FillPattern();
    CFrame s = src.View(), d = dst.View();
    ASSERT_TRUE(CFillBorder().Process(&s, &d, 1, 1));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(dst.Get(x, y, 0), src.Get(std::clamp(x - 1, 0, 1), std::clamp(y - 1, 0, 1), 0));
    // A border that leaves no room for the source, or negative sizes, is refused.
    EXPECT_FALSE(CFillBorder().Process(&s, &d, 4, 1));
    EXPECT_FALSE(CFillBorder().Process(&s, &d, -1, 1));
    // In place the border comes off both sides, and 3 + 3 columns are more than the 5 there are.
    EXPECT_FALSE(CFillBorder().Process(&d, &d, 3, 0));
    EXPECT_TRUE(dst.GuardsIntact());
}

TEST_P(CopyOps, SubRectangleViewsWorkLikeFrames) {
    Image big = Make(6, 6);
    big.Fill([](int, int, int) { return 3; });
    CFrame whole = big.View();
    CFrame sub;
    // The view covers columns 2 to 4 and rows 3 to 4 of the big frame's own memory, so a fill
    // through it must show up there and nowhere else.
    ASSERT_TRUE(sub.Init(&whole, 2, 3, 3, 2, true, false));
    ASSERT_TRUE(CSetColor().Process(&sub, 0xFFFFFFFF));
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) {
            const bool inside = x >= 2 && x < 5 && y >= 3 && y < 5;
            EXPECT_NEAR(big.Get255(x, y, 0), inside ? 255 : 3, Tol());
        }
    EXPECT_TRUE(big.GuardsIntact());
}

INSTANTIATE_TEST_SUITE_P(Layouts, CopyOps, ::testing::ValuesIn(AllHostCases()), CaseName);

TEST(CopyRefusals, MismatchedOrUnknownLayoutsAreRefused) {
    Image b8(2, 2, testframes::HostLayouts()[0]), f32(2, 2, testframes::HostLayouts()[2]);
    // The third view is never initialised and stands for a frame without a usable layout.
    CFrame a = b8.View(), b = f32.View(), empty;
    EXPECT_FALSE(CCopy().Process(&a, &b));
    EXPECT_FALSE(CCopy().Process(&a, &empty));
    EXPECT_FALSE(CCopy().Process(&a, 0, 0, 2, 2, &b, 0, 0));
    EXPECT_FALSE(CSetColor().Process(&empty, 0));
    uint8_t raw[64] = {};
    CFrame odd;
    odd.Init(raw, 2, 2, 16, 8, PF_BGRA8, true, false);
    // Source and destination are the same frame, so the refusal cannot come from a mismatch
    // between the two.
    EXPECT_FALSE(CCopy().Process(&odd, &odd));
    EXPECT_FALSE(CSetColor().Process(&odd, 0));
}

TEST(CopyPlanes, PlanesCopyFillAndBorder) {
    for (bool isFloat : {false, true}) {
        Image src(4, 3, testframes::PlaneLayout(isFloat)), dst(4, 3, testframes::PlaneLayout(isFloat));
        src.FillPattern();
        CFrame s = src.View(), d = dst.View();
        ASSERT_TRUE(CCopy().Process(&s, &d));
        EXPECT_EQ(dst.Get(3, 2, 0), src.Get(3, 2, 0));
        // A plane takes the lowest byte of the packed colour, here 0x80 = 128.
        ASSERT_TRUE(CSetColor().Process(&d, 0xFF000080));
        EXPECT_NEAR(dst.Get255(1, 1, 0), 128, 1e-3);
        ASSERT_TRUE(CFillBorder().Process(&s, &s, 1, 1));
        EXPECT_EQ(src.Get(0, 0, 0), src.Get(1, 1, 0));
        EXPECT_TRUE(src.GuardsIntact());
    }
    Image s8(3, 3, testframes::PlaneLayout(false)), d8(4, 4, testframes::PlaneLayout(false));
    s8.FillPattern();
    CFrame s = s8.View(), d = d8.View();
    // The 2 x 2 block covers (1, 1) to (2, 2), so both (0, 0) and (3, 3) are border and hold the
    // low byte 0x78.
    ASSERT_TRUE(CCopyConstBorder().Process(&s, 0, 0, 2, 2, &d, 1, 1, 0x12345678));
    EXPECT_EQ(d8.Get(0, 0, 0), 0x78);
    EXPECT_EQ(d8.Get(1, 1, 0), s8.Get(0, 0, 0));
    EXPECT_EQ(d8.Get(3, 3, 0), 0x78);
}

}  // namespace
