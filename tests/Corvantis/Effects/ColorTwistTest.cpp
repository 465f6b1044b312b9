// The colour twist: the matrix for neutral and extreme sliders, the
// channel-order swap, and its application to 8-bit and float frames.
#include "ColorTwist.h"

#include "TestFrame.h"

#include <gtest/gtest.h>

#include <cmath>

using Processors::CColorTwist;
using TestHost::RGBA;
using TestHost::RGBA8;
using TestHost::TestFrame;

namespace {

constexpr float kNeutralGain = 0.9954f;  // contrast 0.5

TEST(ColorTwist, NeutralSlidersAreNearlyTheIdentity) {
    CColorTwist ct;
    CColorTwist::Twist t;
    ASSERT_TRUE(ct.GetMatrix(0.5f, 0.5f, 0.5f, 0.5f, PF_BGRA8, t, true));
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(t[i][j], i == j ? 1.0f : 0.0f, 0.005f) << i << "," << j;
        EXPECT_NEAR(t[i][3], 0.0f, 1e-6f);
    }
    EXPECT_NEAR(t[1][1], kNeutralGain, 1e-3f);
}

TEST(ColorTwist, SaturationZeroGivesTheLuminance) {
    CColorTwist::Twist t;
    CColorTwist().GetMatrix(0.5f, 0.5f, 0.0f, 0.5f, PF_BGRA32F, t, true);
    const float w[3] = {0.3086f, 0.6094f, 0.0820f};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(t[i][j], w[j] * kNeutralGain, 2e-4f) << i << "," << j;
}

TEST(ColorTwist, ReversedOrderSwapsChannelsZeroAndTwo) {
    CColorTwist::Twist keep, swapped;
    CColorTwist().GetMatrix(0.7f, 0.6f, 0.8f, 0.3f, 0xFF8040C0u, 0.9f, PF_BGRA32F, keep, true);
    CColorTwist().GetMatrix(0.7f, 0.6f, 0.8f, 0.3f, 0xFF8040C0u, 0.9f, PF_BGRA32F, swapped, false);
    const int other[3] = {2, 1, 0};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) EXPECT_FLOAT_EQ(swapped[i][j], keep[other[i]][other[j]]);
        EXPECT_FLOAT_EQ(swapped[i][3], keep[other[i]][3]);
    }
}

TEST(ColorTwist, TintOffsetsFollowTheColourBytes) {
    CColorTwist::Twist t;
    // Tint red-ish (bits 16-23 go to channel 0), full amount, float offsets.
    CColorTwist().GetMatrix(0.5f, 0.5f, 0.5f, 0.5f, 0xFFFF0000u, 1.0f, PF_BGRA32F, t, true);
    // Offsets are (0.5, -0.5, -0.5) before the hue, saturation and gain steps,
    // which at neutral keep them almost unchanged.
    EXPECT_NEAR(t[0][3], 0.5f * kNeutralGain, 0.01f);
    EXPECT_NEAR(t[1][3], -0.5f * kNeutralGain, 0.01f);
    EXPECT_NEAR(t[2][3], -0.5f * kNeutralGain, 0.01f);
}

TEST(ColorTwist, FullBrightnessSaturatesEightBitAndClampsFloat) {
    for (PixelFormat f : {PF_BGRA8, PF_ARGB8, PF_BGRA32F, PF_ARGB32F}) {
        SCOPED_TRACE(f);
        TestFrame src(3, 2, f), dst(3, 2, f);
        src.Fill8({0, 128, 255, 77});
        EXPECT_FALSE(CColorTwist().Process(nullptr, nullptr, 0.5f, 1.0f, 0.5f, 0.5f, nullptr));
        CFrame s, d;
        s.Init(src.Ptr());
        d.Init(dst.Ptr());
        ASSERT_TRUE(CColorTwist().Process(&s, &d, 0.5f, 1.0f, 0.5f, 0.5f, nullptr));
        // Red 0 gains 255 k (254) or k; the others saturate or clamp.
        const bool eightBit = f == PF_BGRA8 || f == PF_ARGB8;
        if (eightBit) {
            EXPECT_EQ(dst.Get8(2, 1), (RGBA8{254, 255, 255, 77}));
        } else {
            const RGBA c = dst.Get(2, 1);
            EXPECT_NEAR(c.r, kNeutralGain, 1e-3f);
            EXPECT_EQ(c.g, 1.0f);
            EXPECT_EQ(c.b, 1.0f);
        }
    }
}

TEST(ColorTwist, FloatResultsStayInRangeAndKeepAlpha) {
    for (PixelFormat f : {PF_BGRA32F, PF_ARGB32F}) {
        SCOPED_TRACE(f);
        TestFrame src(4, 4, f), dst(4, 4, f);
        src.Generate([](int x, int y) { return RGBA{x / 3.0f, y / 3.0f, 0.5f, 1.5f - 0.25f * x}; });
        CFrame s, d;
        s.Init(src.Ptr());
        d.Init(dst.Ptr());
        ASSERT_TRUE(CColorTwist().Process(&s, &d, 1.0f, 0.3f, 1.0f, 0.1f, nullptr));
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                const RGBA c = dst.Get(x, y);
                for (float v : {c.r, c.g, c.b}) {
                    EXPECT_GE(v, 0.0f);
                    EXPECT_LE(v, 1.0f);
                }
                EXPECT_EQ(c.a, src.Get(x, y).a) << "alpha is the source's, unclamped";
            }
    }
}

TEST(ColorTwist, EightBitMatchesTheMatrixWithinRounding) {
    CColorTwist::Twist t;
    CColorTwist().GetMatrix(0.6f, 0.45f, 0.7f, 0.4f, PF_BGRA8, t, true);
    TestFrame src(16, 16, PF_BGRA8), dst(16, 16, PF_BGRA8);
    src.Generate8([](int x, int y) {
        return RGBA8{uint8_t(x * 16), uint8_t(y * 16), uint8_t((x * y) & 255), uint8_t(x + y)};
    });
    CFrame s, d;
    s.Init(src.Ptr());
    d.Init(dst.Ptr());
    ASSERT_TRUE(CColorTwist().Process(&s, &d, 0.6f, 0.45f, 0.7f, 0.4f, nullptr));
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const RGBA8 in = src.Get8(x, y), out = dst.Get8(x, y);
            const float c[3] = {float(in.b), float(in.g), float(in.r)};
            float want[3];
            for (int i = 0; i < 3; ++i) {
                const float v = t[i][0] * c[0] + t[i][1] * c[1] + t[i][2] * c[2] + t[i][3];
                want[i] = std::round(std::fmin(std::fmax(v, 0.0f), 255.0f));
            }
            EXPECT_NEAR(out.b, want[0], 1);
            EXPECT_NEAR(out.g, want[1], 1);
            EXPECT_NEAR(out.r, want[2], 1);
            EXPECT_EQ(out.a, in.a);
        }
}

TEST(ColorTwist, ClampValuesOnlyForBGRAFloat) {
    TestFrame f(2, 1, PF_BGRA32F), g(2, 1, PF_ARGB32F);
    f.Set(0, 0, {2.0f, -1.0f, 0.5f, 1.5f});
    CFrame a, b;
    a.Init(f.Ptr());
    b.Init(g.Ptr());
    EXPECT_TRUE(CColorTwist().ClampValues(&a));
    const RGBA c = f.Get(0, 0);
    EXPECT_EQ(c.r, 1.0f);
    EXPECT_EQ(c.g, 0.0f);
    EXPECT_EQ(c.b, 0.5f);
    EXPECT_EQ(c.a, 1.0f);
    EXPECT_FALSE(CColorTwist().ClampValues(&b));
}

// Worked cases of the hue rotation: its seven steps multiplied out by hand
// in double precision. Row i of the rotated identity is the image of the
// unit colour on channel i (colours are row vectors); turning the other way
// gives other rows.
TEST(ColorTwist, HueRotationOfAPrimaryByAThirdOfACircle) {
    struct Case {
        float degrees;
        int channel;
        float want[3];
    };
    const Case cases[] = {
        {120, 0, {-1.383959f, -0.387228f, -1.376961f}},
        {120, 2, {1.696977f, 0.693724f, 0.683688f}},
        {-120, 0, {-0.693757f, -0.690489f, 0.309760f}},
        {-120, 2, {-0.700282f, 0.302970f, -0.696718f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.degrees << " degrees, channel " << c.channel);
        CColorTwist::Matrix m;
        CColorTwist::Identity(m);
        CColorTwist::RotateHue(m, c.degrees);
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(m[c.channel][j], c.want[j], 1e-4f) << j;
        EXPECT_NEAR(m[c.channel][3], 0.0f, 1e-6f) << "alpha untouched";
        EXPECT_NEAR(m[4][c.channel], 0.0f, 1e-6f) << "no offset";
    }
}

// The twist of neutral contrast, brightness and saturation (gain k =
// 0.99536375, saturation factor 1.0000017) at hue 0.25 (90 degrees) and
// 0.75 (-90 degrees), worked by hand as above; no offsets in either format.
TEST(ColorTwist, MatrixAtAQuarterAndThreeQuartersOfTheHueSlider) {
    struct Case {
        float hue;
        float want[3][3];
    };
    const Case cases[] = {
        {0.25f, {{-0.754215f, 0.057913f, 1.708334f}, {-0.183297f, 0.628831f, 0.555247f},
                 {-1.323400f, 1.199239f, 1.120747f}}},
        {0.75f, {{0.039068f, 1.993031f, -1.046951f}, {-0.531850f, 1.422113f, 0.106136f},
                 {0.615231f, 0.831694f, -0.465818f}}},
    };
    for (const Case& c : cases)
        for (PixelFormat f : {PF_BGRA32F, PF_BGRA8}) {
            SCOPED_TRACE(testing::Message() << "hue " << c.hue << " format " << f);
            CColorTwist::Twist t;
            ASSERT_TRUE(CColorTwist().GetMatrix(0.5f, 0.5f, 0.5f, c.hue, f, t, true));
            for (int i = 0; i < 3; ++i) {
                for (int j = 0; j < 3; ++j) EXPECT_NEAR(t[i][j], c.want[i][j], 1e-4f) << i << "," << j;
                EXPECT_NEAR(t[i][3], 0.0f, 1e-4f) << i;
            }
        }
}

// A twist into memory it reads from (in place, or a view one pixel along
// the same rows either way) gives what it gives into a separate frame; the
// rows are wider than the pieces an overlapping row is copied in.
TEST(ColorTwist, OverlappingRowsTwistAsSeparateOnes) {
    CColorTwist::Twist t;
    CColorTwist().GetMatrix(0.6f, 0.45f, 0.7f, 0.4f, PF_BGRA8, t, true);
    constexpr int kW = 1100, kH = 3;
    for (PixelFormat f : {PF_BGRA8, PF_ARGB8})
        for (int shift : {0, 1, -1}) {
            SCOPED_TRACE(testing::Message() << "format " << f << " shift " << shift);
            TestFrame frame(kW + 1, kH, f), fresh(kW, kH, f), want(kW, kH, f);
            frame.Generate8([](int x, int y) {
                return RGBA8{uint8_t(x * 7), uint8_t(y * 50 + x), uint8_t(x ^ 0x5A), uint8_t(255 - x)};
            });
            CFrame whole, s, d, copy, out;
            whole.Init(frame.Ptr());
            const int sx = shift < 0 ? 1 : 0, dx = sx + shift;
            ASSERT_TRUE(s.Init(&whole, sx, 0, kW, kH, whole.flipped, false));
            ASSERT_TRUE(d.Init(&whole, dx, 0, kW, kH, whole.flipped, false));
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) fresh.Set8(x, y, frame.Get8(sx + x, y));
            copy.Init(fresh.Ptr());
            out.Init(want.Ptr());
            ASSERT_TRUE(CColorTwist::ApplyTwist(&copy, &out, t));
            ASSERT_TRUE(CColorTwist::ApplyTwist(&s, &d, t));
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) ASSERT_EQ(frame.Get8(dx + x, y), want.Get8(x, y)) << x << "," << y;
        }
}

}  // namespace
