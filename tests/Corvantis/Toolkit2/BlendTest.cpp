/*
 * Checks the blend modes at three levels: functions on single values, whole frames through
 * CBlends::Process, and the hue mix of mode 8. Small tables of worked values come first;
 * Reference8 and Reference32 then recompute the other modes and supply the expected result for
 * pairs of values and for pixels. The Blends fixture repeats the frame tests for each host layout,
 * with separate outputs and in place, and checks that alpha survives. Mode numbers index the
 * function tables directly, so the tables, the references and kColourModes must stay in step.
 */
#include "Fixture.h"

#include "Blend.h"
#include "TRMath.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

using namespace Processors;

namespace {

struct Case8 {
    int mode, a, b, expected;
};

// Numbers of the mode table, one or two per mode, with the awkward corners.
const Case8 kCases8[] = {
    {0, 128, 0, 0},    {0, 200, 100, 244}, {0, 255, 255, 255}, {0, 100, 50, 0},
    {1, 255, 255, 255}, {1, 0, 0, 1},       {1, 128, 64, 161},
    {2, 255, 255, 254}, {2, 128, 128, 64},
    {3, 10, 200, 200},  {4, 10, 200, 10},
    {5, 17, 255, 255},  {5, 100, 100, 165}, {5, 200, 100, 255},
    {6, 17, 0, 0},      {6, 100, 100, 0},   {6, 200, 100, 115},
    {7, 100, 100, 200}, {7, 200, 200, 110}, {7, 0, 0, 0},
    {9, 100, 100, 86},  {9, 100, 200, 132}, {9, 255, 255, 254}, {9, 0, 127, 0},
    {10, 100, 200, 156}, {10, 200, 100, 189}, {10, 127, 255, 253}, {10, 128, 0, 2},
};

// The index is the mode number. Slot 8 is null because mode 8 mixes hue into b over whole frames
// and has no two-value function here, so callers must skip it as kColourModes does.
uint8_t (*const kMode8[11])(uint8_t, uint8_t) = {ModePop8u,        ModeScreen8u,    ModeMultiply8u, ModeLighten8u,
                                                  ModeDarken8u,     ModeColorDodge8u, ModeColorBurn8u, ModeNegation8u,
                                                  nullptr,          ModeSoftLight8u, ModeOverlay8u};
float (*const kMode32[11])(float, float) = {ModePop32f,       ModeScreen32f,   ModeMultiply32f, ModeLighten32f,
                                             ModeDarken32f,    ModeColorDodge32f, ModeColorBurn32f, ModeNegation32f,
                                             nullptr,          ModeSoftLight32f, ModeOverlay32f};

// The expected bytes can be traced by hand: mode 0 with 200 and 100 gives 2 * 200 + 100 - 256 =
// 244. Mode 2 with 255 and 255 gives 65025 >> 8 = 254, since the shift divides by 256.
TEST(BlendModes8u, Table) {
    for (const Case8& c : kCases8)
        EXPECT_EQ(kMode8[c.mode](uint8_t(c.a), uint8_t(c.b)), c.expected)
            << "mode " << c.mode << " a " << c.a << " b " << c.b;
}

// At these ends the divisor, 255 - b for dodge and b for burn, is zero, so the result must be
// fixed whatever a is, including dodge with a = 0.
TEST(BlendModes8u, EdgeRows) {
    for (int a = 0; a < 256; ++a) {
        EXPECT_EQ(ModeColorDodge8u(uint8_t(a), 255), 255);
        EXPECT_EQ(ModeColorBurn8u(uint8_t(a), 0), 0);
    }
}

struct Case32 {
    int mode;
    float a, b, expected;
};

const Case32 kCases32[] = {
    {0, 0.75f, 0.25f, 0.75f}, {0, 0.25f, 0.25f, 0.0f}, {0, 1, 1, 1},
    {1, 0.5f, 0.5f, 0.75f},   {2, 0.5f, 0.5f, 0.25f},  {3, 0.2f, 0.7f, 0.7f}, {4, 0.2f, 0.7f, 0.2f},
    {5, 0.25f, 0.5f, 0.5f},   {5, 0.7f, 0.5f, 1},      {5, 0.3f, 1, 1},
    {6, 0.75f, 0.5f, 0.5f},   {6, 0.25f, 0.5f, 0},     {6, 0.9f, 0, 0},
    {7, 0.25f, 0.25f, 0.5f},  {7, 0.75f, 0.75f, 0.5f},
    {9, 0.25f, 0.25f, 0.15625f}, {9, 0.25f, 0.75f, 0.375f},
    {10, 0.25f, 0.5f, 0.25f}, {10, 0.75f, 0.5f, 0.75f}, {10, 0.9f, 0.1f, 0.82f},
};

TEST(BlendModes32f, Table) {
    for (const Case32& c : kCases32)
        EXPECT_NEAR(kMode32[c.mode](c.a, c.b), c.expected, 1e-5) << "mode " << c.mode << " a " << c.a << " b " << c.b;
}

// The mode table worked by hand, apart from the library: exact integers
// (>> rounds down, / truncates), the result a byte after the table's clamps.
int Reference8(int mode, int a, int b) {
    switch (mode) {
        case 0: {
            const int s = 2 * a + b;
            return s < 256 ? 0 : std::min(s - 256, 255);
        }
        // The shift divides by 256, so 0 and 0 give 255 - 254 = 1 rather than 0.
        case 1: return 255 - (((255 - b) * (255 - a)) >> 8);
        case 2: return (a * b) >> 8;
        case 3: return std::max(a, b);
        case 4: return std::min(a, b);
        case 5: {
            if (b > 254) return 255;
            const int q = (a * 256) / (255 - b);
            return q >= 256 ? 255 : q;
        }
        case 6: {
            if (b <= 0) return 0;
            // The division truncates before the subtraction: 200 and 100 give 14080 / 100 = 140
            // and then 115. A negative result, as for 100 and 100, becomes 0.
            const int r = 255 - ((255 - a) * 256) / b;
            return r < 0 ? 0 : r;
        }
        case 7: return 255 - std::abs(255 - a - b);
        case 9: {
            int r;
            // The split is on b. Each term is shifted separately, so two fractions are dropped:
            // 100 and 100 give 78 + 8 = 86.
            if (b <= 127) {
                r = ((2 * a * b) >> 8) + (((255 - 2 * b) * a * a) >> 16);
            } else {
                // The root is taken on the 0..1 scale and cut to a whole number before use. For a
                // = 100 it is 159, and with b = 200 the two terms are 42 + 90 = 132.
                const int q = static_cast<int>(TRMath::FastSqrt(static_cast<float>(a / 255.0)) * 255);
                r = (((255 - b) * 2 * a) >> 8) + (((2 * b - 255) * q) >> 8);
            }
            return std::clamp(r, 0, 255);
        }
        case 10:
            // Here the split is on a, so swapping the operands can change the branch: 100 and 200
            // give 40000 >> 8 = 156, while 200 and 100 give 255 - 66 = 189.
            if (a <= 127) return std::min((2 * a * b) >> 8, 255);
            return std::max(255 - ((2 * (255 - b) * (255 - a)) >> 8), 0);
    }
    // ADD_FAILURE records the error without leaving the function, so a value is still needed; -1
    // lies outside the byte range and cannot match a result.
    ADD_FAILURE() << "no 8-bit mode " << mode;
    return -1;
}

// 0..1; NaN stays NaN.
float Clamp01(float v) { return v < 0 ? 0.0f : (v > 1 ? 1.0f : v); }

// The float column of the same table, in single precision.
float Reference32(int mode, float a, float b) {
    switch (mode) {
        case 0: return Clamp01(2 * a + b - 1);
        // Modes 1 to 4 and 7 are not clamped, so samples outside 0..1 can give results outside it,
        // and the library has to match that exactly.
        case 1: return 1 - (1 - b) * (1 - a);
        case 2: return a * b;
        case 3: return std::max(a, b);
        case 4: return std::min(a, b);
        case 5: {
            // Covers b above 1 as well as 1 itself, where the divisor would be negative or zero.
            if (b >= 1) return 1;
            const float q = a / (1 - b);
            return q >= 1 ? 1 : q;
        }
        case 6: {
            if (b <= 0) return 0;
            const float r = 1 - (1 - a) / b;
            // Written so that a NaN falls to 0, unlike the dodge above, where a NaN quotient fails
            // the comparison and is returned.
            return r > 0 ? r : 0;
        }
        case 7: return 1 - std::fabs(1 - a - b);
        case 9:
            // At b = 0.5 both formulas reduce to a, so there is no jump. A NaN in b fails the
            // comparison and takes the second formula.
            if (b < 0.5f) return Clamp01((1 - 2 * b) * (a * a) + 2 * a * b);
            return Clamp01(2 * a * (1 - b) + (2 * b - 1) * TRMath::FastSqrt(a));
        case 10: return a < 0.5f ? Clamp01(2 * a * b) : Clamp01(1 - 2 * (1 - a) * (1 - b));
    }
    ADD_FAILURE() << "no float mode " << mode;
    return std::numeric_limits<float>::quiet_NaN();
}

double Reference(bool isFloat, int mode, double a, double b) {
    return isFloat ? Reference32(mode, static_cast<float>(a), static_cast<float>(b))
                   : Reference8(mode, static_cast<int>(a), static_cast<int>(b));
}

// Bit for bit, but for float soft light: it may take a true square root where
// the iterative one is within an ulp of it, and group (1 - 2b) a a otherwise,
// so within 1e-6 (relative above 1).
::testing::AssertionResult SameBlendValue(int mode, bool isFloat, double got, double expected) {
    if (got == expected || (std::isnan(got) && std::isnan(expected))) return ::testing::AssertionSuccess();
    const double tolerance = isFloat && mode == 9 ? 1e-6 * std::max(1.0, std::fabs(expected)) : 0;
    if (std::fabs(got - expected) <= tolerance) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << got << " vs " << expected;
}

// Mode 8 is left out: it writes into b instead of the output, and the references have no case for
// it.
const int kColourModes[] = {0, 1, 2, 3, 4, 5, 6, 7, 9, 10};

// The per-pixel mode functions on every pair of 8-bit values.
TEST(BlendModes8u, EveryPairFollowsTheModeTable) {
    for (int mode : kColourModes)
        for (int a = 0; a < 256; ++a)
            for (int b = 0; b < 256; ++b)
                ASSERT_EQ(kMode8[mode](uint8_t(a), uint8_t(b)), Reference8(mode, a, b))
                    << "mode " << mode << " a " << a << " b " << b;
}

// Float samples from 8-bit ones, the branch points and a little out of range.
std::vector<float> FloatSamples() {
    std::vector<float> v;
    for (int i = 0; i < 256; ++i) v.push_back(static_cast<float>(i / 255.0));
    // Adds five values to the 256: 0.5 and the float just below it fall on opposite sides of the
    // mode 9 and 10 branches, while -0.25 and 1.25 reach the clamps.
    for (float x : {0.5f, std::nextafter(0.5f, 0.0f), 1e-6f, -0.25f, 1.25f}) v.push_back(x);
    return v;
}

TEST(BlendModes32f, EveryPairFollowsTheModeTable) {
    const std::vector<float> values = FloatSamples();
    for (int mode : kColourModes)
        for (float a : values)
            for (float b : values)
                ASSERT_TRUE(SameBlendValue(mode, true, kMode32[mode](a, b), Reference32(mode, a, b)))
                    << "mode " << mode << " a " << a << " b " << b;
}

// The square root that stands in for the iteration on [1/32, 32]: within one
// unit in the last place there (about every 60th float checked).
TEST(BlendModes32f, SoftLightRootMatchesTheIterativeOneInItsRange) {
    // Each step grows x by about 7 parts in a million, which gives roughly a million samples
    // spread evenly in relative terms; nextafter makes sure that x moves on.
    for (float x = 1.0f / 32; x <= 32; x = std::nextafter(x + x * 7e-6f, 64.0f)) {
        const float fast = TRMath::FastSqrt(x), root = std::sqrt(x);
        ASSERT_LE(std::fabs(fast - root), std::numeric_limits<float>::epsilon() * root) << x;
    }
}

class Blends : public HostLayoutTest {
protected:
    // a and b with varied colours and alphas; out with a marker everywhere.
    void Prepare(Image& a, Image& b, Image& out) {
        a.Fill([](int x, int y, int c) { return (x * 71 + y * 29 + c * 97) % 256; });
        b.Fill([](int x, int y, int c) { return (x * 13 + y * 151 + c * 43 + 60) % 256; });
        out.Fill([](int, int, int) { return 77; });
    }
    // First of three consecutive colour channels. The loops from here to Colour0() + 2 skip alpha
    // only if it is the first or last of the four channels.
    int Colour0() const { return L().alpha == 0 ? 1 : 0; }
};

TEST_P(Blends, EveryModeOnEveryColourChannel) {
    for (int mode : kColourModes) {
        // No frame is smaller than a in either direction, and a's 6 x 5 size sets the area to be
        // processed; the larger b and out must be accepted.
        Image a = Make(6, 5), b = Make(7, 6), out = Make(6, 6);
        Prepare(a, b, out);
        CFrame fa = a.View(), fb = b.View(), fo = out.View();
        ASSERT_TRUE(CBlends().Process(&fa, &fb, &fo, mode)) << mode;
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 6; ++x) {
                for (int c = Colour0(); c < Colour0() + 3; ++c) {
                    const double va = a.Get(x, y, c), vb = b.Get(x, y, c);
                    ASSERT_TRUE(
                        SameBlendValue(mode, L().isFloat, out.Get(x, y, c), Reference(L().isFloat, mode, va, vb)))
                        << "mode " << mode << " " << x << "," << y << "," << c;
                }
                EXPECT_NEAR(out.Get255(x, y, L().alpha), 77, 1e-3);  // alpha never written
            }
        EXPECT_NEAR(out.Get255(0, 5, Colour0()), 77, 1e-3);  // a's size only
        EXPECT_TRUE(out.GuardsIntact());
    }
}

// Rows long enough for the vector loops, with an odd remainder: every value
// follows the mode table.
TEST_P(Blends, WideRowsFollowTheModeTable) {
    for (int mode : kColourModes) {
        // 67 is 64 + 3, so vector steps of 4, 8, 16 or 32 pixels each leave three pixels for the
        // remainder.
        Image a = Make(67, 9), b = Make(67, 9), out = Make(67, 9);
        a.Fill([](int x, int y, int c) { return (x * 23 + y * 57 + c * 101) % 256; });
        b.Fill([](int x, int y, int c) { return (x * 191 + y * 7 + c * 13 + 5) % 256; });
        CFrame fa = a.View(), fb = b.View(), fo = out.View();
        ASSERT_TRUE(CBlends().Process(&fa, &fb, &fo, mode)) << mode;
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 67; ++x)
                for (int c = Colour0(); c < Colour0() + 3; ++c) {
                    const double va = a.Get(x, y, c), vb = b.Get(x, y, c);
                    ASSERT_TRUE(
                        SameBlendValue(mode, L().isFloat, out.Get(x, y, c), Reference(L().isFloat, mode, va, vb)))
                        << "mode " << mode << " " << x << "," << y << "," << c;
                }
    }
}

// Every pair of 8-bit values in every colour channel, into another frame
// and in place: the mode table's value, alpha kept.
TEST_P(Blends, EightBitModesOnEveryPairOfValues) {
    if (L().isFloat) GTEST_SKIP() << "8-bit layouts";
    Image a0 = Make(256, 256), b = Make(256, 256), out0 = Make(256, 256);
    // The column is a and the row is b, which puts all 65536 pairs in one frame. The alphas 13,
    // 200 and 77 differ so that a wrong alpha shows which frame it came from.
    a0.Fill([&](int x, int, int c) { return c == L().alpha ? 13 : x; });
    b.Fill([&](int, int y, int c) { return c == L().alpha ? 200 : y; });
    out0.Fill([](int, int, int) { return 77; });
    for (int mode : kColourModes)
        for (bool inPlace : {false, true}) {
            // Fresh copies are needed each round because the in-place run overwrites a.
            Image a = a0, out = out0;
            CFrame fa = a.View(), fb = b.View(), fo = out.View();
            ASSERT_TRUE(CBlends().Process(&fa, &fb, inPlace ? &fa : &fo, mode)) << mode;
            const Image& got = inPlace ? a : out;
            for (int y = 0; y < 256; ++y)
                for (int x = 0; x < 256; ++x) {
                    for (int c = Colour0(); c < Colour0() + 3; ++c)
                        ASSERT_EQ(got.Get(x, y, c), Reference8(mode, x, y))
                            << "mode " << mode << (inPlace ? " in place " : " ") << x << "," << y << " c" << c;
                    ASSERT_EQ(got.Get(x, y, L().alpha), inPlace ? 13 : 77) << "mode " << mode;
                }
        }
}

// Every pair of the float samples in every colour channel, into another
// frame and in place: the mode table's value, alpha kept.
TEST_P(Blends, FloatModesOnEveryPairOfValues) {
    if (!L().isFloat) GTEST_SKIP() << "float layouts";
    const std::vector<float> values = FloatSamples();
    const int n = static_cast<int>(values.size());
    Image a0 = Make(n, n), b = Make(n, n), out0 = Make(n, n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            for (int c = 0; c < 4; ++c) {
                // 0.25, 0.75 and 0.5 are exact in binary, so the alpha check below can ask for
                // equality.
                a0.Set(x, y, c, c == L().alpha ? 0.25 : values[x]);
                b.Set(x, y, c, c == L().alpha ? 0.75 : values[y]);
                out0.Set(x, y, c, 0.5);
            }
    for (int mode : kColourModes)
        for (bool inPlace : {false, true}) {
            Image a = a0, out = out0;
            CFrame fa = a.View(), fb = b.View(), fo = out.View();
            ASSERT_TRUE(CBlends().Process(&fa, &fb, inPlace ? &fa : &fo, mode)) << mode;
            const Image& got = inPlace ? a : out;
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x) {
                    const float want = Reference32(mode, values[x], values[y]);
                    for (int c = Colour0(); c < Colour0() + 3; ++c)
                        ASSERT_TRUE(SameBlendValue(mode, true, got.Get(x, y, c), want))
                            << "mode " << mode << (inPlace ? " in place " : " ") << values[x] << "," << values[y]
                            << " c" << c;
                    ASSERT_EQ(got.Get(x, y, L().alpha), inPlace ? 0.25 : 0.5) << "mode " << mode;
                }
        }
}

// Float soft light over values a host can hand over (tiny, negative, above 1,
// infinite, NaN) and in place: the mode table's value, alpha kept.
TEST_P(Blends, FloatSoftLightFollowsTheModeTableOnAnyValue) {
    if (!L().isFloat) return;
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const float values[] = {0, 1e-30f, 1e-6f, 0.001f, 0.2f, 0.49999997f, 0.5f, 0.73f, 1, 1.5f, -0.25f, 7, inf, -inf, nan};
    const int n = sizeof(values) / sizeof(values[0]);
    const int w = 2 * n + 3, h = n;
    for (bool inPlace : {false, true}) {
        Image a = Make(w, h), b = Make(w, h), out = Make(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 4; ++c) {
                    a.Set(x, y, c, values[(x + c) % n]);
                    // The first 15 columns and all rows already pair each a with each b in every
                    // channel. x / n shifts b by one in the next run, and 2 * c gives the channels
                    // of one pixel different pairs.
                    b.Set(x, y, c, values[(y + 2 * c + x / n) % n]);
                    out.Set(x, y, c, 0.25 + c);
                }
        const Image original = inPlace ? a : out;
        // The in-place case here passes a second view of a instead of the same frame object, so it
        // must work even when the two frame pointers differ.
        CFrame fa = a.View(), fb = b.View(), fo = inPlace ? a.View() : out.View();
        // Taken before the call, because an in-place run replaces the values of a that the
        // reference needs.
        Image expectedFrom = a;
        ASSERT_TRUE(CBlends().Process(&fa, &fb, &fo, 9));
        const Image& result = inPlace ? a : out;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                for (int c = Colour0(); c < Colour0() + 3; ++c) {
                    const float want = Reference32(9, float(expectedFrom.Get(x, y, c)), float(b.Get(x, y, c)));
                    ASSERT_TRUE(SameBlendValue(9, true, result.Get(x, y, c), want)) << x << "," << y << "," << c;
                }
                const double kept = original.Get(x, y, L().alpha), alpha = result.Get(x, y, L().alpha);
                ASSERT_TRUE(kept == alpha || (std::isnan(kept) && std::isnan(alpha))) << x << "," << y;
            }
    }
}

TEST_P(Blends, RefusesUnknownModesAndSmallFrames) {
    // small is one column too narrow and shortFrame one row too short for a, so width and height
    // are each tested on their own.
    Image a = Make(6, 5), b = Make(6, 5), out = Make(6, 5), small = Make(5, 5), shortFrame = Make(6, 4);
    Prepare(a, b, out);
    CFrame fa = a.View(), fb = b.View(), fo = out.View(), fs = small.View(), fh = shortFrame.View();
    const auto before = out.Snapshot();
    const auto beforeSmall = small.Snapshot();
    EXPECT_FALSE(CBlends().Process(&fa, &fb, &fo, 11));
    EXPECT_FALSE(CBlends().Process(&fa, &fb, &fo, -1));
    EXPECT_FALSE(CBlends().Process(&fa, &fb, &fs, 2));
    EXPECT_FALSE(CBlends().Process(&fa, &fs, &fo, 2));
    EXPECT_FALSE(CBlends().Process(&fa, &fh, &fo, 2));
    EXPECT_FALSE(CBlends().Process(&fa, &fb, nullptr, 2));
    EXPECT_TRUE(out.Unchanged(before));
    EXPECT_TRUE(small.Unchanged(beforeSmall));
    // With no rows to process the call succeeds, although fs is narrower than a and serves as both
    // b and output.
    CFrame empty = fa;
    empty.height = 0;
    EXPECT_TRUE(CBlends().Process(&empty, &fs, &fs, 3));
}

INSTANTIATE_TEST_SUITE_P(Layouts, Blends, ::testing::ValuesIn(AllHostCases()), CaseName);

TEST(BlendHueMix, EachPixelUsesItsOwnAlpha) {
    // These tests rely on the order of HostLayouts(): entry 0 has alpha at channel 3, entry 1 is
    // ARGB and entry 2 is float.
    const Layout& l = testframes::HostLayouts()[0];
    Image a(4, 2, l), b(4, 2, l), out(4, 2, l);
    // a: hue 200, alphas 0, 255, 128, 64 along the row.
    const int alphas[4] = {0, 255, 128, 64};
    a.Fill([&](int x, int, int c) { return c == 0 ? 200 : (c == 3 ? alphas[x] : 9); });
    b.Fill([](int x, int y, int c) { return c == 0 ? 40 : 100 + x + y + c; });
    out.Fill([](int, int, int) { return 5; });
    const auto outBefore = out.Snapshot();
    CFrame fa = a.View(), fb = b.View(), fo = out.View();
    // Mode 8 puts its result in b's channel 0 and takes the weight from a's alpha; out is passed
    // but must stay as it was.
    ASSERT_TRUE(CBlends().Process(&fa, &fb, &fo, 8));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            const int t = alphas[x];
            // The weights add up to 255 but the shift divides by 256, so even the ends lose one:
            // alpha 255 gives 51000 >> 8 = 199 and alpha 0 gives 10200 >> 8 = 39.
            EXPECT_EQ(b.Get(x, y, 0), (200 * t + 40 * (255 - t)) >> 8) << x;
            for (int c = 1; c < 4; ++c) EXPECT_EQ(b.Get(x, y, c), 100 + x + y + c);
        }
    EXPECT_EQ(b.Get(1, 0, 0), 199);
    EXPECT_EQ(b.Get(0, 0, 0), 39);
    EXPECT_TRUE(out.Unchanged(outBefore));
    // ARGB frames are HSV frames too: the same bytes, the same result.
    Image b2(4, 2, testframes::HostLayouts()[1]);
    b2.Fill([](int x, int y, int c) { return c == 0 ? 40 : 100 + x + y + c; });
    CFrame f2 = b2.View();
    // The output may be null for this mode, whereas mode 2 is refused without one.
    ASSERT_TRUE(CBlends().Process(&fa, &f2, nullptr, 8));
    EXPECT_EQ(b2.Get(3, 1, 0), (200 * 64 + 40 * 191) >> 8);
}

TEST(BlendHueMix, RefusesSmallOrFloatFrames) {
    const Layout& l = testframes::HostLayouts()[0];
    Image a(4, 2, l), b(3, 2, l);
    // The float frames match in size, so a size mismatch cannot be what causes their refusal.
    Image fa32(4, 2, testframes::HostLayouts()[2]), fb32(4, 2, testframes::HostLayouts()[2]);
    CFrame fa = a.View(), fb = b.View(), f1 = fa32.View(), f2 = fb32.View();
    const auto before = b.Snapshot();
    EXPECT_FALSE(CBlends().Process(&fa, &fb, nullptr, 8));
    EXPECT_TRUE(b.Unchanged(before));
    EXPECT_FALSE(CBlends().Process(&f1, &f2, nullptr, 8));
}

}  // namespace
