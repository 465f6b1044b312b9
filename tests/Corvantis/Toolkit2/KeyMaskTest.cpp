/*
 * Checks the mask that CVectorKeyMask derives from a key colour: full near the key, falling to
 * zero between two distance thresholds, scaled by a strength and optionally softened. The distance
 * joins squared colour differences with a hue difference measured around a circle. The KeyMask
 * tests go through Process with its range and fade settings, while KeyMask8 hands thresholds
 * straight to the 8-bit forms and compares each colour with plain::Mask8. Colours are set by role,
 * so one expectation serves both channel orders.
 */
#include "Fixture.h"
#include "ToolkitLayouts.h"

#include "VectorKeyMask.h"

#include <algorithm>
#include <cmath>
#include <utility>

using namespace Processors;

namespace {

class KeyMask : public HostLayoutTest {
protected:
    // Pixel (x, y) takes the colour r, g, b (0..255) in the frame's layout.
    void SetColour(Image& img, int x, int y, int r, int g, int b) {
        // Callers give 0..255 values, and float frames hold 0..1.
        const double k = L().isFloat ? 1 / 255.0 : 1;
        const int c0 = L().alpha == 0 ? 1 : 0;
        img.Set(x, y, testframes::RedIndex(L()), r * k);
        img.Set(x, y, c0 + 1, g * k);
        img.Set(x, y, testframes::BlueIndex(L()), b * k);
        img.Set(x, y, L().alpha, 255 * k);
    }
    // The mask is one plane of the source's depth, because a mask of the other depth is refused.
    Image MakeMask(int w, int h) const { return Image(w, h, testframes::PlaneLayout(L().isFloat)); }
    // Mask value on the 0..255 scale.
    static double Value(const Image& mask, int x, int y) { return mask.Get255(x, y, 0); }
};

// Key 0xAABBGGRR: red 255, green 0, blue 0.
constexpr uint32_t kRedKey = 0xFF0000FF;

TEST_P(KeyMask, FullStrengthOnTheKeyColour) {
    Image src = Make(4, 1), mask = MakeMask(4, 1);
    SetColour(src, 0, 0, 255, 0, 0);    // the key
    SetColour(src, 1, 0, 254, 0, 0);    // same hue, distance 1
    SetColour(src, 2, 0, 0, 0, 255);    // far away
    SetColour(src, 3, 0, 128, 128, 128);
    CFrame s = src.View(), m = mask.View();
    ASSERT_TRUE(CVectorKeyMask().Process(&s, &m, 1, nullptr, kRedKey, 0.5f, 0.2f, 0, 1));
    EXPECT_NEAR(Value(mask, 0, 0), 255, 1e-3);
    EXPECT_NEAR(Value(mask, 2, 0), 0, 1e-3);
    EXPECT_NEAR(Value(mask, 3, 0), 0, 1e-3);
    ASSERT_TRUE(CVectorKeyMask().Process(&s, &m, 1, nullptr, kRedKey, 0.5f, 0.2f, 0, 0.5f));
    // 8-bit: (255 - 0) * int(0.5 * 255) / 255.
    EXPECT_NEAR(Value(mask, 0, 0), L().isFloat ? 127.5 : 127, 1e-3);
}

TEST_P(KeyMask, NarrowestThresholds) {
    // range 0, fade 0: lo 0, hi 0.00001. In 8-bit Lo = 0, Hi = 3: D = 0 full,
    // D = 1 two thirds (170), D = 3 nothing; in float only (near-)exact matches.
    const int step = L().isFloat ? 10 : 1;
    Image src = Make(3, 1), mask = MakeMask(3, 1);
    SetColour(src, 0, 0, 100, 100, 100);
    // In 8-bit, one level of red turns gray, whose hue counts as 0, into a red hue 256 steps away
    // on a circle of 768. That alone adds 256 * 512 to D, far above Hi.
    SetColour(src, 1, 0, 100 + step, 100, 100);         // close, but its hue differs from gray
    // Moving all three channels keeps the pixel gray, so only the squares count: 1 + 1 + 1 = 3,
    // which is no longer below Hi.
    SetColour(src, 2, 0, 100 + step, 100 + step, 100 + step);  // gray: 8-bit distance 3
    Image red = Make(2, 1), redMask = MakeMask(2, 1);
    SetColour(red, 0, 0, 255, 0, 0);
    // Only red moves, so the hue stays and D = 1 in 8-bit. The fall-off is (16776960 / 3) >> 16 =
    // 85, which leaves 255 - 85 = 170.
    SetColour(red, 1, 0, 255 - step, 0, 0);  // red hue, 8-bit distance 1
    CFrame s = src.View(), m = mask.View(), r = red.View(), rm = redMask.View();
    ASSERT_TRUE(CVectorKeyMask().Process(&s, &m, 1, nullptr, 0xFF646464, 0, 0, 0, 1));
    ASSERT_TRUE(CVectorKeyMask().Process(&r, &rm, 1, nullptr, kRedKey, 0, 0, 0, 1));
    EXPECT_NEAR(Value(mask, 0, 0), 255, 1e-3);
    EXPECT_NEAR(Value(mask, 1, 0), 0, 1e-3);
    EXPECT_NEAR(Value(mask, 2, 0), 0, 1e-3);
    EXPECT_NEAR(Value(redMask, 0, 0), 255, 1e-3);
    EXPECT_NEAR(Value(redMask, 1, 0), L().isFloat ? 0 : 170, 1e-3);
}

TEST_P(KeyMask, HueDistanceWrapsAround) {
    // Key: red 51, blue 255 (hue 0.9667 with blue in the red role); pixel:
    // green 51, blue 255 (hue 0.0333). Wrapped they are 0.0667 apart, so D =
    // (0.04 + 0.04 + 0.4) / 6 = 0.08, inside lo = 0.1.
    Image src = Make(1, 1), mask = MakeMask(1, 1);
    SetColour(src, 0, 0, 0, 51, 255);
    CFrame s = src.View(), m = mask.View();
    // The threshold lo is the fourth power of the range setting, so the fourth root of 0.1 is
    // passed.
    const float range = std::pow(0.1f, 0.25f);
    // In 8-bit steps the hues are 742 and 25. The short way round is 768 - 717 = 51, so D = 51 *
    // 51 + 51 * 51 + 51 * 512 = 31314, below Lo at about 39321. Without the wrap the hue term
    // alone would be 717 * 512, far outside.
    ASSERT_TRUE(CVectorKeyMask().Process(&s, &m, 1, nullptr, 0xFFFF0033, range, 0, 0, 1));
    EXPECT_NEAR(Value(mask, 0, 0), 255, 1e-3);
}

TEST_P(KeyMask, FallsOffBetweenTheThresholds) {
    Image src = Make(8, 1), mask = MakeMask(8, 1);
    for (int x = 0; x < 8; ++x) SetColour(src, x, 0, 255 - 12 * x, 0, 0);  // red hue, growing distance
    CFrame s = src.View(), m = mask.View();
    ASSERT_TRUE(CVectorKeyMask().Process(&s, &m, 1, nullptr, kRedKey, 0.3f, 0.5f, 0, 1));
    // The fall need not be strict, because pixels inside the inner threshold share the value 255.
    for (int x = 1; x < 8; ++x) EXPECT_LE(Value(mask, x, 0), Value(mask, x - 1, 0)) << x;
    EXPECT_NEAR(Value(mask, 0, 0), 255, 1e-3);
    EXPECT_LT(Value(mask, 7, 0), 255);
    EXPECT_GT(Value(mask, 7, 0), 0);
}

TEST_P(KeyMask, SoftenBlursTheMask) {
    Image src = Make(12, 12), mask = MakeMask(12, 12), sharp = MakeMask(12, 12);
    src.Fill([](int, int, int) { return 0; });
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x)
            if (x >= 6) SetColour(src, x, y, 255, 0, 0);
    CFrame s = src.View(), m = mask.View(), sh = sharp.View();
    // A soften of 0.01 must leave the edge between columns 5 and 6 sharp; the run with 2 has to
    // carry weight across it.
    ASSERT_TRUE(CVectorKeyMask().Process(&s, &sh, 1, nullptr, kRedKey, 0.3f, 0, 0.01f, 1));
    EXPECT_NEAR(Value(sharp, 5, 6), 0, 1e-3);
    EXPECT_NEAR(Value(sharp, 6, 6), 255, 1e-3);
    ASSERT_TRUE(CVectorKeyMask().Process(&s, &m, 1, nullptr, kRedKey, 0.3f, 0, 2, 1));
    EXPECT_GT(Value(mask, 5, 6), 0);
    EXPECT_LT(Value(mask, 6, 6), 255);
    EXPECT_TRUE(mask.GuardsIntact());
}

// Masks under 5 pixels soften too (the blur's edge rule replicates).
TEST_P(KeyMask, SoftenWorksOnSmallMasks) {
    for (const auto& size : {std::pair<int, int>{4, 3}, {1, 1}, {1, 6}, {6, 1}}) {
        const int w = size.first, h = size.second;
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        Image src = Make(w, h), mask = MakeMask(w, h);
        // Keying starts at column w / 2, which is column 2 for a width of 4 but the whole frame
        // for a width of 1.
        src.Fill([](int, int, int) { return 0; });
        for (int y = 0; y < h; ++y)
            for (int x = w / 2; x < w; ++x) SetColour(src, x, y, 255, 0, 0);
        CFrame s = src.View(), m = mask.View();
        ASSERT_TRUE(CVectorKeyMask().Process(&s, &m, 1, nullptr, kRedKey, 0.3f, 0, 10, 1));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                EXPECT_GE(Value(mask, x, y), 0);
                EXPECT_LE(Value(mask, x, y), 255);
            }
        if (w == 4) {
            EXPECT_GT(Value(mask, 1, 1), 0) << "softened across the keyed half's edge";
            EXPECT_LT(Value(mask, 2, 1), 255);
        }
        EXPECT_TRUE(mask.GuardsIntact());
    }
}

TEST_P(KeyMask, SameMaskInEitherChannelOrder) {
    Image a = Make(16, 4), b(16, 4, OtherChannelOrder(L())), ma = MakeMask(16, 4), mb = MakeMask(16, 4);
    a.Fill([](int x, int y, int c) { return (x * 16 + y * 60 + c * 85) % 256; });
    // Reversing the four channels turns B, G, R, A into A, R, G, B and back, so both frames show
    // the same colours.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 16; ++x)
            for (int c = 0; c < 4; ++c) b.Set(x, y, 3 - c, a.Get(x, y, c));
    CFrame fa = a.View(), fb = b.View(), fma = ma.View(), fmb = mb.View();
    ASSERT_TRUE(CVectorKeyMask().Process(&fa, &fma, 1, nullptr, 0xFF4080C0, 0.6f, 0.4f, 0, 1));
    ASSERT_TRUE(CVectorKeyMask().Process(&fb, &fmb, 1, nullptr, 0xFF4080C0, 0.6f, 0.4f, 0, 1));
    // Both masks share a layout, so matching the other's snapshot demands exact equality, in float
    // too.
    EXPECT_TRUE(ma.Unchanged(mb.Snapshot()));
}

TEST_P(KeyMask, OtherLayoutsLeaveTheMaskAlone) {
    Image src = Make(3, 3), mask = MakeMask(3, 3);
    mask.Fill([](int, int, int) { return 9; });
    const auto before = mask.Snapshot();
    CFrame s = src.View(), m = mask.View();
    s.format = PixelFormat(2);
    EXPECT_FALSE(CVectorKeyMask().Process(&s, &m, 1, nullptr, kRedKey, 0.5f, 0.5f, 0.5f, 1));
    s.format = PF_Plane8;
    EXPECT_FALSE(CVectorKeyMask().Process(&s, &m, 1, nullptr, kRedKey, 0.5f, 0.5f, 0.5f, 1));
    // A mask of the other depth is refused too.
    Image wrong(3, 3, testframes::PlaneLayout(!L().isFloat));
    // Takes a fresh source view, because the format of s was changed above.
    CFrame w = wrong.View(), s2 = src.View();
    EXPECT_FALSE(CVectorKeyMask().Process(&s2, &w, 1, nullptr, kRedKey, 0.5f, 0.5f, 0, 1));
    EXPECT_TRUE(mask.Unchanged(before));
}

INSTANTIATE_TEST_SUITE_P(Layouts, KeyMask, ::testing::ValuesIn(AllHostCases()), CaseName);

// The 8-bit mask against its plain per-pixel form, for every colour.
namespace plain {

// Hue on a circle of 768 steps, with blue at 0, green at 256, red at 512 and about 128 steps to
// either side of each. Ties go to blue, then green: r 255, g 255, b 0 takes the green branch and
// gives (65535 >> 9) + 256 = 383.
int HueOf8(int r, int g, int b) {
    const int mx = std::max({r, g, b}), mn = std::min({r, g, b});
    // Gray has no hue and would divide by zero below.
    if (mn >= mx) return 0;
    const int scale = 65535 / (mx - mn);
    if (b == mx) {
        const int q = scale * (g - r);
        // The shift rounds down, and a lean towards red wraps to the top of the circle: r 51, g 0,
        // b 255 gives -13107 >> 9 = -26 and then 742.
        return (q >> 9) + (q < 0 ? 768 : 0);
    }
    if (g == mx) return ((scale * (r - b)) >> 9) + 256;
    return ((scale * (b - g)) >> 9) + 512;
}

uint8_t Mask8(int r, int g, int b, uint32_t key, float lo, float hi, float strength) {
    const int kr = key & 0xFF, kg = (key >> 8) & 0xFF, kb = (key >> 16) & 0xFF;
    // Thresholds are fractions of 393210 = 6 * 65535, just above the largest D, which is 3 * 255 *
    // 255 + 384 * 512 = 391683.
    const int64_t Lo = static_cast<int64_t>(lo * 393210.0), Hi = static_cast<int64_t>(hi * 393210.0);
    // k stretches Hi - Lo so that the fall-off runs from 0 to 255 after the shift by 16. When the
    // thresholds meet, no D lies between them and the 1 only avoids a division by zero.
    const int64_t k = Lo == Hi ? 1 : 16776960 / (Hi - Lo);
    const int64_t scale = static_cast<int64_t>(strength * 255.0);
    int hd = std::abs(HueOf8(kr, kg, kb) - HueOf8(r, g, b));
    // Two hues are at most half the circle, 384 steps, apart.
    if (hd >= 385) hd = 768 - hd;
    const int64_t D = (r - kr) * (r - kr) + (g - kg) * (g - kg) + (b - kb) * (b - kb) + hd * 512;
    const int64_t fall = std::clamp<int64_t>(D < Lo ? 0 : (D < Hi ? ((D - Lo) * k) >> 16 : 255), 0, 255);
    // Both steps truncate: a strength of 0.7 gives int(178.5) = 178, which is then the value at
    // the key colour itself.
    return static_cast<uint8_t>(std::clamp<int64_t>((255 - fall) * scale / 255, 0, 255));
}

}  // namespace plain

TEST(KeyMask8, EveryColourMatchesThePlainForm) {
    struct Case {
        uint32_t key;
        float lo, hi, strength;
    };
    // The cases bring a plain fall-off, a strength below one, and equal thresholds, where the mask
    // jumps from full to nothing.
    const Case cases[] = {{0xFF3080C0, 0.0256f, 0.1f, 1}, {0xFF0000FF, 0.0001f, 0.5f, 0.7f}, {0xFF40FF20, 0.2f, 0.2f, 1}};
    constexpr int kW = 4096, kH = 64;  // one block: 2^18 colours, red fixed per 16 rows
    for (bool swapped : {false, true}) {
        const Layout layout = testframes::HostLayouts()[swapped ? 1 : 0];
        ASSERT_EQ(layout.isFloat, false);
        Image src(kW, kH, layout), mask(kW, kH, testframes::PlaneLayout(false));
        const int red = testframes::RedIndex(layout), blue = testframes::BlueIndex(layout);
        const int green = layout.alpha == 0 ? 2 : 1;
        for (int block = 0; block < 64; ++block) {
            for (int y = 0; y < kH; ++y) {
                uint8_t* p = src.RowPtr(y);
                for (int x = 0; x < kW; ++x, p += 4) {
                    // x supplies the low 12 bits, y the next 6 and block the top 6, so the 64
                    // blocks visit each of the 2^24 colours once.
                    const int i = (block << 18) | (y << 12) | x;
                    p[red] = uint8_t(i >> 16), p[green] = uint8_t(i >> 8), p[blue] = uint8_t(i);
                    p[layout.alpha] = 255;
                }
            }
            for (const Case& c : cases) {
                CFrame s = src.View(), m = mask.View();
                ASSERT_TRUE(swapped ? CVectorKeyMask().ProcessARGB8(&s, &m, c.key, c.lo, c.hi, c.strength)
                                    : CVectorKeyMask().ProcessBGRA8(&s, &m, c.key, c.lo, c.hi, c.strength));
                for (int y = 0; y < kH; ++y) {
                    const uint8_t* p = src.RowPtr(y);
                    const uint8_t* got = mask.RowPtr(y);
                    for (int x = 0; x < kW; ++x, p += 4) {
                        const int r = p[red], g = p[green], b = p[blue];
                        const int expected = plain::Mask8(r, g, b, c.key, c.lo, c.hi, c.strength);
                        // A plain comparison: an assertion per colour is slow in sanitized builds.
                        if (got[x] != expected)
                            FAIL() << std::hex << c.key << std::dec << " " << c.lo << ".." << c.hi << " swapped "
                                   << swapped << " colour " << r << "," << g << "," << b << ": " << int(got[x])
                                   << " != " << expected;
                    }
                }
            }
        }
    }
}

}  // namespace
