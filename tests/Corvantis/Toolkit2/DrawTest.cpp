/*
 * Exercises hard-edged lines (CDrawLine), filling around an outline (CFillOutOfShape) and
 * anti-aliased lines (CCanvas) on small frames. A test fills an Image, hands the CFrame from its
 * View to the class under test and reads the result back through the Image, so the two share
 * pixels. The suites are parameterised by layout, and helpers such as Expected and C0 turn a
 * packed colour or a channel role into memory positions. Guard checks accompany the coordinates
 * that reach outside the frame, since the pixel checks alone would not notice a stray write.
 */
#include "Fixture.h"
#include "ToolkitLayouts.h"

#include "Draw.h"

#include <cmath>
#include <vector>

using namespace Processors;

namespace {

// 0xAABBGGRR: red 0x11, green 0x22, blue 0x33, alpha 0x44.
constexpr uint32_t kABGR = 0x44332211;

// The colour as the layout stores it, channel by channel on the 0..255 scale.
std::vector<double> Expected(const Layout& l) {
    // A plane has room for one value and takes the red byte. With alpha first the order is A, R,
    // G, B, otherwise B, G, R, A.
    if (l.channels == 1) return {0x11};
    if (l.alpha == 0) return {0x44, 0x11, 0x22, 0x33};
    return {0x33, 0x22, 0x11, 0x44};
}

class DrawLine : public ::testing::TestWithParam<Layout> {
protected:
    Image Blank(int w, int h) {
        Image img(w, h, GetParam());
        img.Fill([](int, int, int) { return 0; });
        return img;
    }
    // Needs a frame that began as Blank and a colour whose channel 0 is not zero; kABGR gives
    // 0x11, 0x44 or 0x33 there, depending on the layout.
    bool Drawn(const Image& img, int x, int y) { return img.Get255(x, y, 0) != 0; }
};

TEST_P(DrawLine, HorizontalAndVerticalRuns) {
    Image img = Blank(8, 6);
    CFrame f = img.View();
    ASSERT_TRUE(CDrawLine().Process(&f, 2, 1, 6, 1, kABGR, false));
    // Drawn from the bottom up, so the end points may come in either order. Both ends are
    // inclusive: rows 3, 4 and 5 are lit.
    ASSERT_TRUE(CDrawLine().Process(&f, 4, 5, 4, 3, kABGR, true));
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool on = (y == 1 && x >= 2 && x <= 6) || (x == 4 && y >= 3);
            EXPECT_EQ(Drawn(img, x, y), on) << x << "," << y;
        }
    const std::vector<double> colour = Expected(GetParam());
    for (size_t c = 0; c < colour.size(); ++c) EXPECT_NEAR(img.Get255(3, 1, int(c)), colour[c], 1e-3);
}

TEST_P(DrawLine, SteepLineHasNoGaps) {
    Image img = Blank(4, 12);
    CFrame f = img.View();
    ASSERT_TRUE(CDrawLine().Process(&f, 0, 0, 2, 10, kABGR));
    int previousMin = 0, previousMax = 0;
    for (int y = 0; y <= 10; ++y) {
        // Impossible bounds: a row with no lit pixel keeps 99 above -1 and fails the assertion
        // below before it can spoil the next comparison.
        int lo = 99, hi = -1;
        for (int x = 0; x < 4; ++x)
            if (Drawn(img, x, y)) lo = std::min(lo, x), hi = std::max(hi, x);
        ASSERT_LE(lo, hi) << "row " << y << " empty";
        if (y > 0) {
            // Two runs touch, at least diagonally, when they are at most one column apart. After a
            // run of 0..0, one starting at 1 passes and one starting at 2 does not.
            EXPECT_TRUE(lo <= previousMax + 1 && hi >= previousMin - 1) << "gap before row " << y;
        }
        previousMin = lo, previousMax = hi;
    }
    EXPECT_FALSE(Drawn(img, 0, 11));
    EXPECT_TRUE(Drawn(img, 0, 0));
    EXPECT_TRUE(Drawn(img, 2, 10));
}

TEST_P(DrawLine, EndPointsOutsideTheFrameAreHeldOnItsEdge) {
    Image img = Blank(6, 5);
    CFrame f = img.View();
    // Held to x 0..5, this covers the whole of row 2; the next call becomes column 1 from row 0 to
    // row 4.
    ASSERT_TRUE(CDrawLine().Process(&f, -20, 2, 40, 2, kABGR));
    ASSERT_TRUE(CDrawLine().Process(&f, 1, -7, 1, 99, kABGR));
    // Each coordinate is held on its own, so the ends become (0, 0) and (5, 4). Cutting the line y
    // = x at the border would stop it at (4, 4), hence the check of (5, 4) below.
    ASSERT_TRUE(CDrawLine().Process(&f, -1000000, -1000000, 1000000, 1000000, kABGR));
    EXPECT_TRUE(img.GuardsIntact());
    for (int x = 0; x < 6; ++x) EXPECT_TRUE(Drawn(img, x, 2));
    for (int y = 0; y < 5; ++y) EXPECT_TRUE(Drawn(img, 1, y));
    EXPECT_TRUE(Drawn(img, 0, 0));
    EXPECT_TRUE(Drawn(img, 5, 4));
}

TEST_P(DrawLine, FillOutsideAClosedOutline) {
    Image img = Blank(9, 7);
    img.Fill([](int x, int y, int) { return 10 + x + y; });  // inside keeps these
    const std::vector<double> before = {img.Get255(4, 3, 0), img.Get255(3, 2, 0)};
    CFrame f = img.View();
    const uint32_t outline = 0xFF0000FF, fill = 0xFF00FF00;
    // Each side starts where the last one stopped, so the rectangle (2, 1)..(6, 5) is closed.
    ASSERT_TRUE(CDrawLine().Process(&f, 2, 1, 6, 1, outline));
    ASSERT_TRUE(CDrawLine().Process(&f, 6, 1, 6, 5, outline));
    ASSERT_TRUE(CDrawLine().Process(&f, 6, 5, 2, 5, outline));
    ASSERT_TRUE(CDrawLine().Process(&f, 2, 5, 2, 1, outline));
    ASSERT_TRUE(CFillOutOfShape().Process(&f, outline, fill));
    EXPECT_EQ(img.Get255(4, 3, 0), before[0]);
    EXPECT_EQ(img.Get255(3, 2, 0), before[1]);
    // Outside rows and the ends of inside rows take the fill; the outline stays.
    const Layout& l = GetParam();
    const int green = l.channels == 1 ? 0 : 1 + (l.alpha == 0 ? 1 : 0);
    // The starting picture is at least 10 everywhere, so a plane pixel that reads 0 was really
    // overwritten.
    const double fillGreen = l.channels == 1 ? 0 : 255;  // planes take the red byte (0)
    EXPECT_NEAR(img.Get255(0, 0, green), fillGreen, 1e-3);
    EXPECT_NEAR(img.Get255(8, 6, green), fillGreen, 1e-3);
    EXPECT_NEAR(img.Get255(0, 3, green), fillGreen, 1e-3);
    EXPECT_NEAR(img.Get255(8, 3, green), fillGreen, 1e-3);
    // Channel 0 of the outline colour is red (255) on a plane, alpha (255) with alpha first and
    // blue (0) otherwise.
    EXPECT_NEAR(img.Get255(2, 3, 0), l.channels == 1 ? 255 : (l.alpha == 0 ? 255 : 0), 1e-3);
}

TEST_P(DrawLine, FillWithoutOutlineFillsEverything) {
    Image img = Blank(5, 4);
    CFrame f = img.View();
    // No pixel of the zeroed frame equals the outline colour, so no row has an edge to stop at.
    ASSERT_TRUE(CFillOutOfShape().Process(&f, 0xFFFFFFFF, kABGR));
    const std::vector<double> colour = Expected(GetParam());
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_NEAR(img.Get255(x, y, 0), colour[0], 1e-3);
    EXPECT_TRUE(img.GuardsIntact());
}

INSTANTIATE_TEST_SUITE_P(Layouts, DrawLine, ::testing::ValuesIn(HostAndPlaneLayouts()), LayoutName);

TEST(DrawLineRefusals, NullAndUnknownLayouts) {
    EXPECT_FALSE(CDrawLine().Process(nullptr, 0, 0, 1, 1, 0));
    EXPECT_FALSE(CFillOutOfShape().Process(nullptr, 0, 0));
    Image img(4, 4, testframes::HostLayouts()[0]);
    CFrame f = img.View();
    f.format = PixelFormat(2);
    EXPECT_FALSE(CDrawLine().Process(&f, 0, 0, 1, 1, 0));
    EXPECT_FALSE(CFillOutOfShape().Process(&f, 0, 0));
}

// ---- anti-aliased lines -----------------------------------------------------

class Canvas : public HostLayoutTest {
protected:
    // Index of the first colour channel. Green follows it in both channel orders, while red and
    // blue swap places.
    int C0() const { return L().alpha == 0 ? 1 : 0; }
};

TEST_P(Canvas, PixelBlendKeepsTheOldShare) {
    Image img = Make(3, 3);
    img.Fill([](int, int, int c) { return 40 * (c + 1); });
    CFrame f = img.View();
    const uint32_t colour = 0x80FF8000;  // 0xAARRGGBB: red 255, green 128, blue 0
    // The fraction is the share the old pixel keeps, not the weight of the new colour.
    ASSERT_TRUE(CCanvas().DrawPixelMain(&f, 1, 2, 0.25f, colour));
    const int red = testframes::RedIndex(L()), blue = testframes::BlueIndex(L()), green = C0() + 1;
    const int d = int(0.25f * 255);  // 63
    const double oldRed = 40 * (red + 1), oldGreen = 40 * (green + 1), oldBlue = 40 * (blue + 1);
    if (L().isFloat) {
        EXPECT_NEAR(img.Get255(1, 2, red), 255 * 0.75 + oldRed * 0.25, 1e-3);
        EXPECT_NEAR(img.Get255(1, 2, green), 128 * 0.75 + oldGreen * 0.25, 1e-3);
        EXPECT_NEAR(img.Get255(1, 2, blue), oldBlue * 0.25, 1e-3);
    } else {
        // The weights add up to 255 but the sum is shifted by 8, so results land slightly low. An
        // old red of 120 gives (120 * 63 + 255 * 192) >> 8 = 220, where the float formula gives
        // 221.25.
        EXPECT_EQ(img.Get(1, 2, red), (int(oldRed) * d + 255 * (255 - d)) >> 8);
        EXPECT_EQ(img.Get(1, 2, green), (int(oldGreen) * d + 128 * (255 - d)) >> 8);
        EXPECT_EQ(img.Get(1, 2, blue), (int(oldBlue) * d) >> 8);
    }
    EXPECT_NEAR(img.Get255(1, 2, L().alpha), 40 * (L().alpha + 1), 1e-3);  // alpha never drawn
    EXPECT_FALSE(CCanvas().DrawPixelMain(&f, 3, 0, 0, colour));
    EXPECT_FALSE(CCanvas().DrawPixelMain(&f, 0, -1, 0, colour));
    EXPECT_TRUE(img.GuardsIntact());
}

TEST_P(Canvas, LineBlendsBothPixelsOfEachEnd) {
    for (bool steep : {false, true}) {
        Image img = Make(12, 12);
        img.Fill([](int, int, int) { return 0; });
        CFrame f = img.View();
        // From (1.3, 2.6) to (9.6, 5.2), or the same mirrored about the diagonal.
        if (steep)
            CCanvas().DrawSmoothedLine(&f, 2.6, 1.3, 5.2, 9.6, 0xFFFFFFFF);
        else
            CCanvas().DrawSmoothedLine(&f, 1.3, 2.6, 9.6, 5.2, 0xFFFFFFFF);
        // p runs along the line and q across it, so one set of checks serves both directions.
        auto lit = [&](int p, int q) { return img.Get255(steep ? q : p, steep ? p : q, C0()) > 0; };
        // First end: pe = 1, qe = 2.6 + g (1 - 1.3); second end: pz = 10, qz = 5.2 + g (10 - 9.6).
        const double g = (5.2 - 2.6) / (9.6 - 1.3);
        // The ends are moved along the line to the whole positions 1 and 10. That makes qe about
        // 2.51 and qz about 5.33, so 2 and 3, then 5 and 6, must be lit.
        const double qe = 2.6 + g * (1 - 1.3), qz = 5.2 + g * (10 - 9.6);
        EXPECT_TRUE(lit(1, int(std::floor(qe))) && lit(1, int(std::floor(qe)) + 1));
        EXPECT_TRUE(lit(10, int(std::floor(qz))) && lit(10, int(std::floor(qz)) + 1));
        for (int p = 2; p < 10; ++p) {
            int count = 0;
            for (int q = 0; q < 12; ++q) count += lit(p, q);
            EXPECT_GE(count, 1) << p;
            EXPECT_LE(count, 2) << p;
        }
        EXPECT_FALSE(lit(0, 2));
        EXPECT_FALSE(lit(11, 5));
        EXPECT_NEAR(img.Get255(5, 5, L().alpha), 0, 1e-3);
    }
}

TEST_P(Canvas, NothingForAPointAndNothingOutside) {
    Image img = Make(6, 6);
    img.FillPattern();
    const auto before = img.Snapshot();
    CFrame f = img.View();
    CCanvas().DrawSmoothedLine(&f, 2.5, 2.5, 2.5, 2.5, 0xFFFFFFFF);
    EXPECT_TRUE(img.Unchanged(before));
    // This line lies wholly to the left of the frame, and the next has an end that is not a
    // number; neither may touch a pixel.
    CCanvas().DrawSmoothedLine(&f, -50, -3, -10, 400, 0xFFFFFFFF);
    CCanvas().DrawSmoothedLine(&f, NAN, 1, 2, 3, 0xFFFFFFFF);
    EXPECT_TRUE(img.Unchanged(before));
    // Far-away end points: only the pixels inside are visited.
    CCanvas().DrawSmoothedLine(&f, -1e12, 3, 1e12, 3.5, 0xFFFFFFFF);
    EXPECT_TRUE(img.GuardsIntact());
    // The line crosses the frame at a height of about 3.25, so it must leave a mark.
    EXPECT_FALSE(img.Unchanged(before));
}

INSTANTIATE_TEST_SUITE_P(Layouts, Canvas, ::testing::ValuesIn(AllHostCases()), CaseName);

}  // namespace
