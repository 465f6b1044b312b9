/*
 * Checks the converters between byte and float frames, between channel orders, and between colour
 * and gray. Source images are filled with known values, converted through their views, and
 * compared on the 0 to 255 scale so that both depths share one expectation. Format pairs that a
 * converter does not support must make Process return false, and the first test also checks that
 * the target keeps its contents.
 */
#include "Fixture.h"

using namespace Processors;

namespace {

// Looks a layout up by pixel format and returns a reference into the HostLayouts() list, which
// therefore has to outlive the caller's use. A format that is not listed throws, which fails the
// test instead of running it on a wrong layout.
const Layout& HostLayout(PixelFormat f) {
    for (const Layout& l : testframes::HostLayouts())
        if (l.format == f) return l;
    throw 0;
}

TEST(Convert8u32f, ConvertsSameOrderAndRefusesOtherPairs) {
    const PixelFormat allowed[][2] = {{PF_BGRA8, PF_BGRA32F}, {PF_ARGB8, PF_ARGB32F}, {PF_BGRA32F, PF_BGRA8}, {PF_ARGB32F, PF_ARGB8}};
    for (const auto& pair : allowed) {
        Image src(3, 2, HostLayout(pair[0]), true), dst(3, 2, HostLayout(pair[1]));
        src.FillPattern();
        CFrame s = src.View(), d = dst.View();
        ASSERT_TRUE(CConvert8u32f().Process(&s, &d));
        // Going from float to byte may lose up to half a step to rounding, hence the 0.5.
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(dst.Get255(2, 1, c), src.Get255(2, 1, c), 0.5);
    }
    Image p8(2, 2, testframes::PlaneLayout(false)), p32(2, 2, testframes::PlaneLayout(true));
    p8.FillPattern();
    CFrame a = p8.View(), b = p32.View();
    ASSERT_TRUE(CConvert8u32f().Process(&a, &b));
    // Float samples are stored on a 0 to 1 scale, so a byte value v becomes v / 255.
    EXPECT_NEAR(p32.Get(1, 1, 0), p8.Get(1, 1, 0) / 255.0, 1e-6);
    ASSERT_TRUE(CConvert8u32f().Process(&b, &a));

    // This pair differs in channel order as well as depth, which this converter refuses.
    Image bgra(2, 2, HostLayout(PF_BGRA8)), argbf(2, 2, HostLayout(PF_ARGB32F));
    CFrame s = bgra.View(), d = argbf.View();
    const auto before = argbf.Snapshot();
    EXPECT_FALSE(CConvert8u32f().Process(&s, &d));
    EXPECT_TRUE(argbf.Unchanged(before));
}

TEST(ColorSpaceConverter, PairTable) {
    // When reversed is set, target channel ch comes from source channel 3 - ch, which turns BGRA
    // into ARGB and back.
    struct Case {
        PixelFormat from, to;
        bool ok, reversed;
    };
    // Support is not symmetric: BGRA8 to ARGB32F and ARGB32F to BGRA8 work, but ARGB8 to BGRA32F
    // and BGRA32F to ARGB8 are refused, as is converting BGRA8 to itself.
    const Case cases[] = {
        {PF_BGRA8, PF_BGRA32F, true, false}, {PF_ARGB8, PF_ARGB32F, true, false}, {PF_BGRA8, PF_ARGB32F, true, true},
        {PF_BGRA32F, PF_BGRA8, true, false}, {PF_ARGB32F, PF_ARGB8, true, false}, {PF_ARGB32F, PF_BGRA8, true, true},
        {PF_BGRA8, PF_ARGB8, true, true},    {PF_ARGB8, PF_BGRA8, true, true},    {PF_BGRA32F, PF_ARGB32F, true, true},
        {PF_ARGB32F, PF_BGRA32F, true, true}, {PF_ARGB8, PF_BGRA32F, false, false}, {PF_BGRA32F, PF_ARGB8, false, false},
        {PF_BGRA8, PF_BGRA8, false, false},
    };
    for (const Case& c : cases) {
        Image src(3, 2, HostLayout(c.from)), dst(3, 2, HostLayout(c.to), true);
        src.FillPattern();
        CFrame s = src.View(), d = dst.View();
        EXPECT_EQ(CColorSpaceConverter().Process(&s, &d), c.ok) << c.from << "->" << c.to;
        if (!c.ok) continue;
        for (int ch = 0; ch < 4; ++ch)
            EXPECT_NEAR(dst.Get255(2, 1, ch), src.Get255(2, 1, c.reversed ? 3 - ch : ch), 0.51) << c.from << "->" << c.to;
    }
}

TEST(ColorSpaceConverter, FloatToByteClampsAndRounds) {
    Image src(4, 1, HostLayout(PF_BGRA32F)), dst(4, 1, HostLayout(PF_BGRA8));
    // The first and third values fall outside 0 to 1 and must clamp to 0 and 255 instead of
    // wrapping. The other two land on exact halves, 127.5 and 25.5, to show that halves round up.
    const double values[4] = {-0.2, 0.5, 1.7, 0.1};
    for (int x = 0; x < 4; ++x)
        for (int c = 0; c < 4; ++c) src.Set(x, 0, c, values[x]);
    CFrame s = src.View(), d = dst.View();
    ASSERT_TRUE(CColorSpaceConverter().Process(&s, &d));
    EXPECT_EQ(dst.Get(0, 0, 0), 0);
    EXPECT_EQ(dst.Get(1, 0, 0), 128);  // 127.5 + 0.5
    EXPECT_EQ(dst.Get(2, 0, 0), 255);
    EXPECT_EQ(dst.Get(3, 0, 0), 26);  // 25.5 + 0.5
}

class GrayOps : public HostLayoutTest {};

TEST_P(GrayOps, GrayWeightsAndBackToColour) {
    Image img = Make(2, 1);
    const int red = testframes::RedIndex(L()), blue = testframes::BlueIndex(L());
    // Alpha gets the odd value 9 so that a gray sum which wrongly included it would miss the
    // expected result. Pixel 1 has red 200, green 50 and blue 100, giving 59.8 + 29.35 + 11.4 =
    // 100.55, so a byte plane has to round to 101, as 100 is outside the tolerance.
    img.Fill([&](int x, int, int c) { return c == red ? 200 : c == blue ? (x ? 100 : 0) : c == L().alpha ? 9 : 50; });
    Image gray(2, 1, testframes::PlaneLayout(L().isFloat));
    CFrame s = img.View(), g = gray.View();
    ASSERT_TRUE(CRGBToGray().Process(&s, &g, nullptr));
    EXPECT_NEAR(gray.Get255(1, 0, 0), 0.299 * 200 + 0.587 * 50 + 0.114 * 100, L().isFloat ? 1e-3 : 0.51);
    Image back = Make(2, 1);
    CFrame b = back.View();
    ASSERT_TRUE(CGrayToRGB().Process(&g, &b));
    // Gray is copied into the three colour channels, and alpha is set to opaque rather than
    // restored to 9.
    for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(back.Get255(1, 0, c), c == L().alpha ? 255 : gray.Get255(1, 0, 0), Tol());
    // A plane of the other depth is refused.
    Image wrong(2, 1, testframes::PlaneLayout(!L().isFloat));
    CFrame w = wrong.View();
    EXPECT_FALSE(CRGBToGray().Process(&s, &w, nullptr));
}

INSTANTIATE_TEST_SUITE_P(Layouts, GrayOps, ::testing::ValuesIn(AllHostCases()), CaseName);

TEST(GrayOps3, PackedRgbSource) {
    // Three bytes per pixel without alpha, in rows of 6 bytes. Byte 0 must be weighted as red and
    // byte 2 as blue, although the frame is tagged PF_BGRA8: 0.299 * 255 is about 76 and 0.114 *
    // 255 about 29.
    uint8_t rgb[2 * 3] = {255, 0, 0, 0, 0, 255};
    CFrame s;
    s.Init(rgb, 2, 1, 6, 3, PF_BGRA8, true, false);
    Image gray(2, 1, testframes::PlaneLayout(false));
    CFrame g = gray.View();
    ASSERT_TRUE(CRGBToGray().Process(&s, &g));
    EXPECT_NEAR(gray.Get(0, 0, 0), 76, 1);
    EXPECT_NEAR(gray.Get(1, 0, 0), 29, 1);
}

}  // namespace
