/*
 * Checks weighted mixing (CMix), premultiplying (CAlphaPremul), compositing (CAlphaBlend) and
 * conversion to and from HSV. The parameterised tests use small frames, most with hand-worked
 * numbers. The larger ones, Mix8, AlphaBlend8 and HsvArgb8, let the pixel position enumerate the
 * inputs and compare with a plain formula at each pixel. In 8-bit the mixing and alpha results
 * must match exactly, so the place where a division truncates is part of the contract, while float
 * results get a small tolerance.
 */
#include "Fixture.h"
#include "ToolkitLayouts.h"

#include "Mix.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using namespace Processors;

namespace {

// ---- CMix -------------------------------------------------------------------

struct MixCase {
    // Weights may lie outside 0..1: the cases with 2 and -1 expect them to be held to 1 and 0.
    float wa, wb;
    int a, b;         // 0..255
    double expected;  // 0..255 scale
};

class Mix : public ::testing::TestWithParam<Layout> {};

TEST_P(Mix, WeightedSumOnEveryChannel) {
    const Layout& l = GetParam();
    // 8-bit: A = int(w * 255 + 0.5), (A a + B b) / 255 truncated, saturated
    // when A + B >= 256. Float: weights held to 0..1, clamped at 1 only when
    // they sum above 1.
    const std::vector<MixCase> cases8 = {
        {0.5f, 0.5f, 255, 255, 255}, {0.5f, 0.5f, 100, 50, 75}, {1, 0, 13, 200, 13},
        {0.3f, 0.3f, 255, 255, 154}, {2, -1, 90, 90, 90},        {0.25f, 0.75f, 40, 80, 69},
    };
    // With weights of 0.8, two values of 51 give 81.6 and pass through, although the weights add
    // up to more than 1. Two values of 255 would give 408 and are clamped.
    const std::vector<MixCase> cases32 = {
        {0.3f, 0.3f, 255, 255, 0.6 * 255}, {0.8f, 0.8f, 255, 255, 255}, {0.8f, 0.8f, 51, 51, 1.6 * 51},
        {2, -1, 90, 200, 90},               {0.5f, 0.25f, 100, 200, 100},
    };
    // In 8-bit, 0.25 and 0.75 become 64 and 191, so 40 and 80 give (2560 + 15280) / 255 = 69.96,
    // truncated to 69. Two weights of 0.5 become 128 each, 256 together, so two values of 255
    // would reach 256 without saturation.
    for (const MixCase& mc : l.isFloat ? cases32 : cases8) {
        // The three sizes differ on purpose: only the common 3 x 2 part is mixed. The output also
        // runs with a negative stride.
        Image a(3, 2, l), b(4, 3, l), out(3, 3, l, true);
        a.Fill([&](int, int, int) { return mc.a; });
        b.Fill([&](int, int, int) { return mc.b; });
        CFrame fa = a.View(), fb = b.View(), fo = out.View();
        ASSERT_TRUE(CMix().Process(&fa, &fb, &fo, mc.wa, mc.wb));
        // (2, 1) is the last pixel of the common part.
        for (int c = 0; c < l.channels; ++c)
            EXPECT_NEAR(out.Get255(2, 1, c), mc.expected, l.isFloat ? 1e-3 : 0)
                << mc.wa << "/" << mc.wb << " " << mc.a << "," << mc.b;
        EXPECT_EQ(out.Get(0, 2, 0), out.Get(1, 2, 0));  // outside the overlap: untouched guard bytes
        EXPECT_TRUE(out.GuardsIntact());
    }
}

TEST_P(Mix, RefusesMixedDepths) {
    const Layout& l = GetParam();
    // The size matches, so only the layout can cause the refusal. The odd frame is tried as the
    // output and then as the second source.
    Image a(3, 2, l), other(3, 2, l.isFloat ? testframes::PlaneLayout(false) : testframes::HostLayouts()[2]);
    CFrame fa = a.View(), fo = other.View();
    const auto before = other.Snapshot();
    EXPECT_FALSE(CMix().Process(&fa, &fa, &fo, 0.5f, 0.5f));
    EXPECT_FALSE(CMix().Process(&fa, &fo, &fa, 0.5f, 0.5f));
    EXPECT_TRUE(other.Unchanged(before));
}

INSTANTIATE_TEST_SUITE_P(Layouts, Mix, ::testing::ValuesIn(HostAndPlaneLayouts()), LayoutName);

// Every pair of 8-bit values against the plain form min(255, (A a + B b) / 255),
// for weight pairs summing below, at and above one.
TEST(Mix8, EveryPairMatchesThePlainForm) {
    // Rounds a weight to the nearest 255th and holds it to 0..255: 0.3 gives 77, 0.5 gives 128.
    auto byteWeight = [](float w) {
        const float v = w * 255 + 0.5f;
        return v > 0 ? (v < 255 ? static_cast<int>(v) : 255) : 0;
    };
    Image a(256, 256, testframes::PlaneLayout(false)), b(256, 256, testframes::PlaneLayout(false)),
        out(256, 256, testframes::PlaneLayout(false));
    // One ramp runs across and the other down, so pixel (x, y) holds the pair x, y and one frame
    // has all 65536 pairs.
    a.Fill([](int x, int, int) { return x; });
    b.Fill([](int, int y, int) { return y; });
    const float weights[][2] = {{0.3f, 0.6f}, {0.5f, 0.5f}, {1.0f, 0.0f}, {0.7f, 0.3f}, {0.9f, 0.8f}, {0, 0}};
    for (const auto& w : weights) {
        SCOPED_TRACE(testing::Message() << w[0] << " + " << w[1]);
        CFrame fa = a.View(), fb = b.View(), fo = out.View();
        ASSERT_TRUE(CMix().Process(&fa, &fb, &fo, w[0], w[1]));
        const int A = byteWeight(w[0]), B = byteWeight(w[1]);
        // The limit matters only when A + B is above 255: 0.5 + 0.5 gives 256 for the pair 255,
        // 255.
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x) ASSERT_EQ(int(out.Get(x, y, 0)), std::min((A * x + B * y) / 255, 255)) << x << "," << y;
    }
}

// ---- alpha ------------------------------------------------------------------

class Alpha : public HostLayoutTest {
protected:
    int A() const { return L().alpha; }
    int C0() const { return L().alpha == 0 ? 1 : 0; }
    // One pixel: colour channels r, g, b in memory order after alpha.
    void SetPixel(Image& img, int x, int y, int c0, int c1, int c2, int alpha) {
        // c0 to c2 follow memory order, so the same call means other colours in the other channel
        // order. That is harmless here because the alpha formulas treat the three colour channels
        // alike.
        const double k = L().isFloat ? 1 / 255.0 : 1;
        img.Set(x, y, C0(), c0 * k), img.Set(x, y, C0() + 1, c1 * k), img.Set(x, y, C0() + 2, c2 * k);
        img.Set(x, y, A(), alpha * k);
    }
};

TEST_P(Alpha, PremultipliesColourAndMarksTheResult) {
    Image src = Make(3, 2), dst = Make(3, 2);
    src.Fill([](int x, int y, int c) { return 30 + 70 * c + 20 * x + y; });
    SetPixel(src, 1, 1, 200, 100, 255, 128);
    CFrame s = src.View(), d = dst.View();
    ASSERT_TRUE(CAlphaPremul().Process(&s, &d));
    // The flag travels with the result, so that a later call does not multiply by alpha twice; the
    // second half of the test relies on this.
    EXPECT_TRUE(d.premultiplied);
    // Integer division truncates: 200 * 128 / 255 = 100.39 gives 100 and 100 * 128 / 255 = 50.2
    // gives 50. Alpha itself is carried over unscaled.
    const int expected[3] = {200 * 128 / 255, 100 * 128 / 255, 255 * 128 / 255};
    for (int i = 0; i < 3; ++i) {
        const double v = L().isFloat ? (i == 0 ? 200 : i == 1 ? 100 : 255) / 255.0 * (128 / 255.0) * 255 : expected[i];
        EXPECT_NEAR(dst.Get255(1, 1, C0() + i), v, L().isFloat ? 1e-3 : 0) << i;
    }
    EXPECT_NEAR(dst.Get255(1, 1, A()), 128, 1e-3);
    // Already premultiplied: a copy.
    s.premultiplied = true;
    Image copy = Make(3, 2);
    CFrame c = copy.View();
    ASSERT_TRUE(CAlphaPremul().Process(&s, &c));
    EXPECT_TRUE(c.premultiplied);
    for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(copy.Get(1, 1, ch), src.Get(1, 1, ch));
}

// Channels are listed in the order SetPixel takes them, colours first and alpha last, whatever the
// layout.
struct CompositeCase {
    int f[4], b[4];  // colour x3, alpha
    bool premultiplied;
    int expected[4];
};

TEST_P(Alpha, CompositesTheForegroundOver) {
    // 8-bit numbers; float layouts follow the same formulas without truncation.
    const CompositeCase cases[] = {
        // straight: k = 200 * (255 - 100) / 255 = 121; colour (F a + B k) / 255; alpha a + k
        {{200, 50, 0, 100},
         {10, 250, 128, 200},
         false,
         {(200 * 100 + 10 * 121) / 255, (50 * 100 + 250 * 121) / 255, (128 * 121) / 255, 221}},
        // transparent foreground over opaque background: background unchanged
        {{99, 99, 99, 0}, {10, 20, 30, 255}, false, {10, 20, 30, 255}},
        // opaque foreground: the foreground
        {{1, 2, 3, 255}, {10, 20, 30, 255}, false, {1, 2, 3, 255}},
        // premultiplied: every channel B (255 - a) / 255 + F, saturated
        {{100, 50, 250, 100}, {200, 200, 200, 200}, true, {100 + 121, 50 + 121, 255, 100 + 121}},
    };
    // The first case works out as 83, 138 and 60, with k already cut from 121.57 to 121 before it
    // enters the second division.
    for (const CompositeCase& cc : cases) {
        Image f = Make(2, 2), b = Make(2, 2), out = Make(2, 2);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x) {
                SetPixel(f, x, y, cc.f[0], cc.f[1], cc.f[2], cc.f[3]);
                SetPixel(b, x, y, cc.b[0], cc.b[1], cc.b[2], cc.b[3]);
            }
        CFrame ff = f.View(), fb = b.View(), fo = out.View();
        ASSERT_TRUE(CAlphaBlend().Process(&ff, &fb, &fo, cc.premultiplied));
        for (int i = 0; i < 4; ++i) {
            const int ch = i < 3 ? C0() + i : A();
            double expected = cc.expected[i];
            if (L().isFloat) {
                // Float keeps the fractions and does not saturate: the third channel of the
                // premultiplied case is 250 + 200 * 155 / 255, about 371.6 on this scale.
                const double a = cc.f[3] / 255.0, fv = cc.f[i] / 255.0, bv = cc.b[i] / 255.0, ba = cc.b[3] / 255.0;
                // The part of the background's alpha that still shows through the foreground.
                const double k = ba * (1 - a);
                expected = 255 * (cc.premultiplied ? fv + (1 - a) * bv : (i < 3 ? fv * a + bv * k : a + k));
            }
            EXPECT_NEAR(out.Get255(1, 1, ch), expected, L().isFloat ? 1e-3 : 0) << i;
        }
    }
}

TEST_P(Alpha, CompositesInPlace) {
    Image f = Make(3, 3), b = Make(3, 3), out = Make(3, 3);
    f.FillPattern(1);
    b.FillPattern(2);
    CFrame ff = f.View(), fb = b.View(), fo = out.View();
    // The separate output has to come first, because the next call overwrites b, the background
    // that both calls read. Straight mode needs the background's alpha for the colours as well, so
    // a pixel must be read in full before it is written.
    ASSERT_TRUE(CAlphaBlend().Process(&ff, &fb, &fo, false));
    ASSERT_TRUE(CAlphaBlend().Process(&ff, &fb, &fb, false));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            for (int c = 0; c < 4; ++c) EXPECT_EQ(b.Get(x, y, c), out.Get(x, y, c));
}

// Every pair of foreground and background alpha (x and y of a 256 x 256
// frame) with colours that sweep 0..255, against the 8-bit formulas in 32-bit
// arithmetic, both modes; a narrow frame takes the rows' tails.
TEST(AlphaBlend8, MatchesTheFormulasForEveryAlpha) {
    auto div255 = [](unsigned v) { return v / 255; };
    for (const LayoutCase& lc : AllHostCases()) {
        if (lc.layout.isFloat) continue;
        SCOPED_TRACE(lc.layout.name);
        const int A = lc.layout.alpha, C0 = A == 0 ? 1 : 0;
        // The wide frame has room for each pair of alphas; 13 pixels do not divide evenly into
        // blocks of 4, 8 or 16.
        for (const int w : {256, 13})
            for (int seed = 0; seed < 3; ++seed) {
                const int h = w == 256 ? 256 : 5;
                // The foreground and the output run in opposite stride directions, so stepping one
                // frame by the other's stride would show.
                Image f(w, h, lc.layout, lc.negativeStride), b(w, h, lc.layout),
                    out(w, h, lc.layout, !lc.negativeStride);
                auto colour = [seed](int x, int y, int c, int which) {
                    return (x * 7 + y * 13 + c * 17 + which * 101) * (seed + 1) % 256;
                };
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        for (int c = 0; c < 3; ++c)
                            f.Set(x, y, C0 + c, colour(x, y, c, 0)), b.Set(x, y, C0 + c, colour(x, y, c, 1));
                        // At 256 wide the two alphas are x and y, which gives each pair once per
                        // seed. The narrow frame takes them from the colour pattern instead.
                        f.Set(x, y, A, w == 256 ? x : colour(x, y, 3, 0));
                        b.Set(x, y, A, w == 256 ? y : colour(x, y, 3, 1));
                    }
                for (bool premultiplied : {false, true}) {
                    CFrame ff = f.View(), fb = b.View(), fo = out.View();
                    ASSERT_TRUE(CAlphaBlend().Process(&ff, &fb, &fo, premultiplied));
                    for (int y = 0; y < h; ++y)
                        for (int x = 0; x < w; ++x) {
                            const unsigned fa = static_cast<unsigned>(f.Get(x, y, A)), inv = 255 - fa;
                            // k is truncated here, before it multiplies B. A single division at
                            // the end would keep the fraction and could give a different byte.
                            const unsigned k = div255(static_cast<unsigned>(b.Get(x, y, A)) * inv);
                            for (int c = 0; c < 4; ++c) {
                                const unsigned F = static_cast<unsigned>(f.Get(x, y, c)),
                                               B = static_cast<unsigned>(b.Get(x, y, c));
                                unsigned want = premultiplied ? div255(B * inv) + F
                                                : c == A      ? fa + k
                                                              : div255(F * fa + B * k);
                                // Only the premultiplied sum can pass 255. In straight mode k is
                                // at most inv, so fa + k and the weighted colour both stay within
                                // a byte.
                                want = std::min(want, 255u);
                                ASSERT_EQ(out.Get(x, y, c), want)
                                    << (premultiplied ? "premultiplied " : "straight ") << x << "," << y << " c" << c;
                            }
                        }
                }
            }
    }
}

TEST_P(Alpha, FrameParamsFormRefusesEmptyPixels) {
    Image f = Make(2, 2);
    FrameParams p = f.Params(), bad = f.Params();
    bad.bytesPerPixel = 0;
    // Zero bytes per pixel in one source is enough to refuse, as is a null output. The last call
    // shows that one set of params may serve as both sources and the output.
    EXPECT_FALSE(CAlphaBlend().Process(&p, &bad, &p, false));
    EXPECT_FALSE(CAlphaBlend().Process(&p, &p, nullptr, false));
    EXPECT_TRUE(CAlphaBlend().Process(&p, &p, &p, false));
}

// ---- HSV --------------------------------------------------------------------

TEST_P(Alpha, PureRedGrayAndBlackInHsv) {
    struct HsvCase {
        int r, g, b;
        double h, s, v;  // 0..1
    };
    // Hue counts from blue at 0 through green at 2/6 to red at 4/6. Gray and black have no hue,
    // and both take hue 0 and saturation 0.
    const HsvCase cases[] = {
        {255, 0, 0, 4.0 / 6, 1, 1},   // red plays the textbook blue
        {0, 0, 255, 0, 1, 1},         // blue plays the textbook red
        {0, 255, 0, 2.0 / 6, 1, 1},
        {90, 90, 90, 0, 0, 90 / 255.0},
        {0, 0, 0, 0, 0, 0},
    };
    for (const HsvCase& hc : cases) {
        Image rgb = Make(2, 1), hsv = Make(2, 1), back = Make(2, 1);
        const int red = testframes::RedIndex(L()), blue = testframes::BlueIndex(L()), green = C0() + 1;
        const double k = L().isFloat ? 1 / 255.0 : 1;
        for (int x = 0; x < 2; ++x) {
            rgb.Set(x, 0, red, hc.r * k), rgb.Set(x, 0, green, hc.g * k), rgb.Set(x, 0, blue, hc.b * k);
            rgb.Set(x, 0, A(), 77 * k);
        }
        CFrame fr = rgb.View(), fh = hsv.View(), fb = back.View();
        ASSERT_TRUE(CRGBToHSV().Process(&fr, &fh));
        // hue, saturation, value, alpha in memory order whatever the RGB layout
        const double tol = L().isFloat ? 1e-5 : 1.0;
        const double scale = L().isFloat ? 1 : 255;
        // Pure red comes to 4/6 * 255 = 170 in 8-bit. One level either way is allowed, since the
        // steps truncate.
        EXPECT_NEAR(hsv.Get(1, 0, 0), hc.h * scale, tol) << hc.r << "," << hc.g << "," << hc.b;
        EXPECT_NEAR(hsv.Get(1, 0, 1), hc.s * scale, tol);
        EXPECT_NEAR(hsv.Get(1, 0, 2), hc.v * scale, tol);
        EXPECT_NEAR(hsv.Get255(1, 0, 3), 77, 1e-3);
        ASSERT_TRUE(CHSVToRGB().Process(&fh, &fb));
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(back.Get255(1, 0, c), rgb.Get255(1, 0, c), L().isFloat ? 1e-3 : 1) << c;
    }
}

TEST_P(Alpha, HsvRoundTrips) {
    Image rgb = Make(16, 16), hsv = Make(16, 16), back = Make(16, 16);
    rgb.Fill([](int x, int y, int c) { return (x * 17 + y * 71 * (c + 1) + c * 40) % 256; });
    CFrame fr = rgb.View(), fh = hsv.View(), fb = back.View();
    ASSERT_TRUE(CRGBToHSV().Process(&fr, &fh));
    ASSERT_TRUE(CHSVToRGB().Process(&fh, &fb));
    double worst = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            for (int c = 0; c < 4; ++c) worst = std::max(worst, std::abs(back.Get255(x, y, c) - rgb.Get255(x, y, c)));
    // 8-bit HSV keeps hue in 256 steps: a few levels of error on saturated colours.
    EXPECT_LE(worst, L().isFloat ? 1e-3 : 6.0);
}

TEST_P(Alpha, RefusesOtherLayouts) {
    Image plane(2, 2, testframes::PlaneLayout(L().isFloat)), img = Make(2, 2);
    CFrame p = plane.View(), f = img.View();
    EXPECT_FALSE(CAlphaPremul().Process(&p, &p));
    EXPECT_FALSE(CAlphaBlend().Process(&p, &p, &p, false));
    EXPECT_FALSE(CRGBToHSV().Process(&p, &p));
    EXPECT_FALSE(CHSVToRGB().Process(&p, &p));
    // A good source does not excuse a plane as the destination.
    EXPECT_FALSE(CRGBToHSV().Process(&f, &p));
}

INSTANTIATE_TEST_SUITE_P(Layouts, Alpha, ::testing::ValuesIn(AllHostCases()), CaseName);

// ARGB 8-bit HSV against the plain single-precision steps, for every colour
// and every hue, saturation and value.
namespace plain {

// 1/255 in single precision. The final cast drops the fraction, so even a tiny change to this
// factor or to the order of the float steps can shift a result by a whole level.
constexpr float kByte = 0.003921569f;

// Hue, saturation and value of blue P, green G and red Q.
void ToHSV(float P, float G, float Q, float out[3]) {
    // P, G and Q take the places of red, green and blue in the textbook formula, which puts blue
    // at 0 degrees and red at 240.
    const float V = std::max({P, G, Q}), m = std::min({P, G, Q});
    float h = 0, s = 0;
    // Gray would divide by a zero d and black by a zero V, so both keep hue and saturation 0.
    if (V > 0 && V != m) {
        const float d = V - m;
        // The largest channel picks the sector, and ties go to P, then G. The quotient lies in
        // -1..1 and counts 60-degree steps from the sector's centre.
        if (P == V)
            h = (G - Q) / d;
        else if (G == V)
            h = 2 + (Q - P) / d;
        else
            h = 4 + (P - G) / d;
        h *= 60;
        // Only P's sector can go negative: P = 1, G = 0, Q = 0.5 gives -30 degrees, which wraps to
        // 330 and is stored as about 0.917.
        if (h < 0) h += 360;
        h /= 360;
        s = d / V;
    }
    out[0] = h, out[1] = s, out[2] = V;
}

// Undoes ToHSV. The sectors are centred at 0, 2 and 4 for P, G and Q; the sector's own channel is
// V, and the sign of t picks which of the other two rises above the minimum m. A hue in 0..1 lands
// in one of the three, and the last branch gives black for values beyond them.
void FromHSV(float hue, float sat, float V, float out[3]) {  // P, G, Q
    if (sat <= 0) {
        out[0] = out[1] = out[2] = V;
        return;
    }
    float h = hue * 360;
    // Hues from 300 degrees belong to P's sector and move to -60 and up, so that h runs from -1 to
    // just under 5 after the division. Without this step they would fall into the black branch.
    if (h >= 300) h -= 360;
    h /= 60;
    const float m = (1 - sat) * V;
    float* P = out;
    float* G = out + 1;
    float* Q = out + 2;
    if (h >= -1 && h <= 1) {
        // The hue of 330 degrees from the example above has h = -0.5. With V = 1 and m = 0, t is
        // -0.5, so G stays 0 and Q becomes 0.5 again.
        const float t = (V - m) * h;
        *P = V, *G = t >= 0 ? m + t : m, *Q = t < 0 ? m - t : m;
    } else if (h > 1 && h <= 3) {
        const float t = (V - m) * (h - 2);
        *G = V, *Q = t >= 0 ? m + t : m, *P = t < 0 ? m - t : m;
    } else if (h > 3 && h < 5) {
        const float t = (V - m) * (h - 4);
        *Q = V, *P = t >= 0 ? m + t : m, *G = t < 0 ? m - t : m;
    } else {
        *P = *G = *Q = 0;
    }
}

}  // namespace plain

TEST(HsvArgb8, EveryInputMatchesThePlainSteps) {
    const Layout argb = testframes::HostLayouts()[1];
    ASSERT_FALSE(argb.isFloat);
    ASSERT_EQ(argb.alpha, 0);
    const int red = testframes::RedIndex(argb), blue = testframes::BlueIndex(argb), green = 2;
    constexpr int kW = 4096, kH = 64;  // one block: 2^18 inputs, the first byte fixed per 16 rows
    Image in(kW, kH, argb), hsv(kW, kH, argb), back(kW, kH, argb);
    // which selects a byte of the 24-bit index, 0 being the lowest. x gives 12 bits, y 6 and block
    // 6, so 64 blocks run through all 2^24 values.
    auto byteOf = [](int block, int x, int y, int which) {
        const int i = (block << 18) | (y << 12) | x;
        return uint8_t(i >> (8 * which));
    };
    for (int block = 0; block < 64; ++block) {
        // As RGB: red, green, blue from the index; as HSV: hue, saturation, value (bytes 0..2).
        for (int y = 0; y < kH; ++y) {
            uint8_t* p = in.RowPtr(y);
            for (int x = 0; x < kW; ++x, p += 4) {
                p[red] = byteOf(block, x, y, 2), p[green] = byteOf(block, x, y, 1), p[blue] = byteOf(block, x, y, 0);
                // Alpha is byte 0 here, which the HSV reading takes as the hue. Multiplying by an
                // odd number only reorders the 256 byte values, so while blue, the low byte of x,
                // sweeps its range, the hue does too. Each hue, saturation and value triple
                // therefore turns up once.
                p[argb.alpha] = uint8_t(x * 7);
            }
        }
        CFrame fi = in.View(), fh = hsv.View(), fb = back.View();
        ASSERT_TRUE(CRGBToHSV().Process(&fi, &fh));
        // This reads the same input bytes as HSV and does not undo the call before it; the two
        // conversions are checked independently.
        ASSERT_TRUE(CHSVToRGB().Process(&fi, &fb));
        for (int y = 0; y < kH; ++y) {
            const uint8_t* p = in.RowPtr(y);
            const uint8_t* h = hsv.RowPtr(y);
            const uint8_t* r = back.RowPtr(y);
            for (int x = 0; x < kW; ++x, p += 4, h += 4, r += 4) {
                float v[3];
                plain::ToHSV(p[blue] * plain::kByte, p[green] * plain::kByte, p[red] * plain::kByte, v);
                // The casts truncate instead of rounding. Alpha moves from the layout's byte 0 to
                // byte 3 of the HSV pixel.
                const uint8_t wantHsv[4] = {uint8_t(v[0] * 255), uint8_t(v[1] * 255), uint8_t(v[2] * 255),
                                            p[argb.alpha]};
                plain::FromHSV(p[0] * plain::kByte, p[1] * plain::kByte, p[2] * plain::kByte, v);
                uint8_t wantRgb[4];
                // FromHSV returns P, G, Q, so v[0] is blue and v[2] red. Alpha goes the other way
                // here, from byte 3 back to the layout's own place.
                wantRgb[blue] = uint8_t(v[0] * 255), wantRgb[green] = uint8_t(v[1] * 255);
                wantRgb[red] = uint8_t(v[2] * 255), wantRgb[argb.alpha] = p[3];
                // A plain comparison: an assertion per input is slow in sanitized builds.
                if (std::memcmp(h, wantHsv, 4) != 0 || std::memcmp(r, wantRgb, 4) != 0)
                    FAIL() << "pixel " << int(p[0]) << "," << int(p[1]) << "," << int(p[2]) << "," << int(p[3])
                           << ": hsv " << int(h[0]) << "," << int(h[1]) << "," << int(h[2]) << "," << int(h[3])
                           << " want " << int(wantHsv[0]) << "," << int(wantHsv[1]) << "," << int(wantHsv[2])
                           << "; rgb " << int(r[0]) << "," << int(r[1]) << "," << int(r[2]) << "," << int(r[3])
                           << " want " << int(wantRgb[0]) << "," << int(wantRgb[1]) << "," << int(wantRgb[2])
                           << "," << int(wantRgb[3]);
            }
        }
    }
}


}  // namespace
