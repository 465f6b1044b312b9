// "Dual Booster": tables, the luma mask, the mix by the mask, formats and
// GPU against CPU.
#include "ColorTwist.h"
#include "ColourChecks.h"
#include "ColourCommon.h"
#include "DualBooster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace efftest;
using TestHost::RGBA;
using TestHost::RGBA8;
using TestHost::TestFrame;

namespace {

using DualBooster = EffectTest<CDualBooster>;

// The sliders a render refuses when not finite.
const std::vector<unsigned> kCheckedSliders = {1, 2, 6, 7, 10, 11};

// The indices fixed here are used as bare numbers throughout the file: 1 Center, 2 Blend, 3 Test,
// 6 and 7 Dark Color and Brightness, 10 and 11 Light Color and Brightness. Inserting a parameter
// shifts them all.
TEST_F(DualBooster, Tables) {
    EXPECT_STREQ(effect->GetName(), "Dual Booster");
    EXPECT_EQ(effect->GetCaps(), 0x3C1u);
    // Groups come as two entries with the same name, one opening and one closing, at 0 and 4, 5
    // and 8, 9 and 12. The controls between them belong to that group.
    ExpectParams(effect, {{"Balance", PT_Group, 0, 0, 0, 0, 0, -18, 30},
                          {"Center", PT_Slider, -100, 100, Bits(0.5f), 11, 19, 48, 30},
                          {"Blend", PT_Slider, 0, 100, Bits(0.5f), 11, 119, 48, 30},
                          {"Test", PT_Check, 0, 0, 0, 11, 208, 114, 10},
                          {"Balance", PT_Group, 0, 0, 0, 0, 0, 70, 240},
                          {"Dark", PT_Group, 0, 0, 0, 200, 150, -18, 30},
                          {"Color", PT_Slider, -100, 100, Bits(0.5f), 91, 19, 48, 30},
                          {"Brightness", PT_Slider, -100, 100, Bits(0.5f), 91, 119, 48, 30},
                          {"Dark", PT_Group, 0, 0, 0, 80, 0, 70, 240},
                          {"Light", PT_Group, 0, 0, 0, 200, 240, -18, 30},
                          {"Color", PT_Slider, -100, 100, Bits(0.5f), 171, 19, 48, 30},
                          {"Brightness", PT_Slider, -100, 100, Bits(0.5f), 171, 119, 48, 30},
                          {"Light", PT_Group, 0, 0, 0, 160, 0, 70, 240}});
    // The rows above carry no group-end flag, so the opening and closing entries are told apart
    // here: 4, 8 and 12 close a group, 0, 5 and 9 open one.
    EffectParamSetup s;
    const uint8_t groupEnds[13] = {0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (unsigned i : {0u, 4u, 5u, 8u, 9u, 12u}) {
        ASSERT_TRUE(effect->EnumParam(i, &s));
        EXPECT_EQ(s.bGroupEnd, groupEnds[i]) << i;
    }
    // The Balance group shows this tip on both its opening and its closing entry, while the Dark
    // and Light groups have none. The space at the end of "Adjusts level of brightness " is part
    // of the expected text.
    const char* balance = "Defines where luminance is split between Dark and Light bands";
    ExpectToolTips(effect, {balance, "Low values for light, high values for dark",
                            "Sets gradation of the crossover between light and dark", "Test", balance, nullptr,
                            "Adjusts amount of color", "Adjusts level of brightness ", nullptr, nullptr,
                            "Adjusts amount of color", "Adjusts level of brightness ", nullptr});
    ExpectPresetNames(effect, {"Add Pop", "Dark Shadows", "Faux Snow", "Horrify", "Mask of Pain",
                               "Monochrome Madness", "Negatron", "Reset to None", "Silver Extreme",
                               "Somewhat Artistic", "Unique Contrast", "Weirdish", "White Out", "Zest"});
    // Center, Blend, Dark Color, Dark Brightness, Light Color, Light Brightness.
    const float values[14][6] = {
        {0.6101f, 0.4501f, 0.8501f, 0.4251f, 0.4001f, 0.6751f}, {0.8751f, 0.8001f, 1.0001f, 0.0f, 0.7001f, 1.0f},
        {0.0f, 0.4051f, 0.605f, 1.0f, 0.585f, 0.2501f},         {0.0f, 0.9001f, 1.0f, 1.0f, 1.0f, 0.0f},
        {0.1251f, 0.5001f, 1.0f, 1.0001f, 1.0f, 0.0001f},       {0.4001f, 1.0f, 0.0f, 0.9951f, 0.0001f, 0.1001f},
        {0.0f, 0.7501f, 0.6251f, 0.8751f, 1.0f, 0.0501f},       {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f},
        {0.6251f, 0.7501f, 0.0001f, 1.0f, 0.0f, 0.0f},          {0.2501f, 0.7501f, 0.0001f, 0.4751f, 0.6751f, 0.5251f},
        {0.5001f, 1.0f, 0.7501f, 0.2501f, 0.2501f, 0.7501f},    {0.1251f, 0.7501f, 1.0001f, 1.0f, 1.0f, 0.2501f},
        {0.6501f, 0.0501f, 0.0001f, 1.0f, 1.0f, 0.2501f},       {0.4251f, 0.2501f, 1.0f, 0.2501f, 1.0f, 0.8001f}};
    // Maps the six columns of the value table to parameter indices, skipping the groups and the
    // check box.
    const unsigned sliders[6] = {1, 2, 6, 7, 10, 11};
    for (unsigned p = 0; p < 14; ++p) {
        // Some presets hold values just above 1, such as 1.0001, and these must come back as
        // stored, not clamped.
        for (unsigned i = 0; i < 6; ++i) EXPECT_EQ(PresetSlider(effect, p, sliders[i]), values[p][i]) << p << "," << i;
        EffectParam test;
        ASSERT_TRUE(effect->EnumPresetData(p, 3, &test));
        // Only the low byte of the raw value is looked at, as that is where the check box state is
        // read; the other bytes are left open.
        EXPECT_EQ(test.value.raw & 0xFF, 0u) << "Test is off in preset " << p;
    }
    EffectParam out;
    // The first preset and parameter past the end, 14 and 13, are refused, and so is a null output
    // with valid indices.
    EXPECT_FALSE(effect->EnumPresetData(14, 0, &out));
    EXPECT_FALSE(effect->EnumPresetData(0, 13, &out));
    EXPECT_FALSE(effect->EnumPresetData(0, 0, nullptr));
}

// Ease shapes the Color and Brightness sliders before they reach the twist. Its ends and middle
// stay fixed, and it is flat around the middle: moving from 0.5 to 0.75 gives only 0.125, the last
// quarter gives 0.375. The points fit 0.5 plus or minus 2 * d * d, with d the distance from 0.5.
TEST_F(DualBooster, EaseAndGain) {
    EXPECT_FLOAT_EQ(CDualBooster::Ease(0.0f), 0.0f);
    EXPECT_FLOAT_EQ(CDualBooster::Ease(0.5f), 0.5f);
    EXPECT_FLOAT_EQ(CDualBooster::Ease(1.0f), 1.0f);
    EXPECT_FLOAT_EQ(CDualBooster::Ease(0.75f), 0.625f);
    EXPECT_FLOAT_EQ(CDualBooster::Ease(0.25f), 0.375f);
    // A larger Blend means a smaller gain and so a softer crossover: 3.375 is 1.5 cubed and 1.728
    // is 1.2 cubed.
    EXPECT_FLOAT_EQ(CDualBooster::CrossoverGain(0.0f), 3.375f);
    EXPECT_NEAR(CDualBooster::CrossoverGain(1.0f), 1.728f, 1e-6);
}

// Blend 0, "Center" 0.5: D = 128, E = 864; the mask shows in "Test".
TEST_F(DualBooster, TestShowsTheEightBitMask) {
    host.SetSlider(2, 0.0f);
    host.SetCheck(3, true);
    // Grey 101 has luma 25755 >> 8 = 100, and 128 + ((-28 * 864) >> 8) = 128 - 95 = 33, because
    // the shift rounds -94.5 down. Grey 161 has luma 160 and gives 128 + 108 = 236. Grey 129 has
    // luma 128, which equals D, so the gain plays no part. The two ends overshoot and are clamped.
    struct Case {
        uint8_t grey;  // luma (255 * grey) >> 8
        uint8_t mask;
    } cases[] = {{101, 33}, {161, 236}, {129, 128}, {0, 0}, {255, 255}};
    for (PixelFormat f : {PF_BGRA8, PF_ARGB8}) {
        TestFrame src(5, 1, f), dst(5, 1, f);
        // Each pixel has a different alpha, as the mask replaces the colours only and alpha must
        // still be the source's.
        for (int x = 0; x < 5; ++x) src.Set8(x, 0, {cases[x].grey, cases[x].grey, cases[x].grey, uint8_t(40 * x)});
        ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(dst.Get8(x, 0), (RGBA8{cases[x].mask, cases[x].mask, cases[x].mask, uint8_t(40 * x)}))
                << int(cases[x].grey);
    }
}

TEST_F(DualBooster, TestShowsTheFloatMask) {
    // Center and Blend are moved off their defaults so that the pivot and the gain both show in
    // the result.
    host.SetSlider(1, 0.4f);
    host.SetSlider(2, 1.0f);
    host.SetCheck(3, true);
    TestFrame src(1, 1, PF_ARGB32F), dst(1, 1, PF_ARGB32F);
    src.Set(0, 0, {0.2f, 0.6f, 0.9f, 0.3f});
    ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
    const float y = 0.298f * 0.2f + 0.586f * 0.6f + 0.113f * 0.9f;
    // The luma is 0.5129, so the mask is 0.1129 * 1.728 + 0.4 = 0.595. It lies inside 0 to 1, so
    // the plain formula holds without a clamp.
    const float m = (y - 0.4f) * 1.728f + 0.4f;
    const RGBA c = dst.Get(0, 0);
    EXPECT_NEAR(c.r, m, 1e-5);
    EXPECT_NEAR(c.b, m, 1e-5);
    EXPECT_EQ(c.a, 0.3f);
}

TEST_F(DualBooster, ResetToNoneScalesBothBands) {
    // All six sliders are 0.5 in this preset. Ease leaves 0.5 alone, so both bands get the same
    // twist and the mask has no influence.
    ASSERT_TRUE(host.LoadPreset(effect, 7));
    TestFrame src(4, 1, PF_BGRA32F), dst(4, 1, PF_BGRA32F);
    const float v[4] = {0.05f, 0.4f, 0.6f, 0.95f};
    for (int x = 0; x < 4; ++x) src.Set(x, 0, {v[x], v[x], v[x], 1});
    ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
    // The neutral twist is not an identity: it scales by 0.9954, so 0.6 becomes 0.5972. The
    // tolerance is smaller than even the change at 0.05, which is 0.00023, so a plain copy would
    // fail.
    for (int x = 0; x < 4; ++x) EXPECT_NEAR(dst.Get(x, 0).g, v[x] * 0.9954f, 2e-4) << x;
}

// The dark and the light version are each the colour twist of the source;
// an unselected pixel shows its version's colour whatever its alpha.
TEST_F(DualBooster, MixKeepsColourOfTranslucentPixels) {
    host.SetSlider(2, 0.0f);   // steep crossover
    host.SetSlider(7, 0.8f);   // dark band brighter
    host.SetSlider(11, 0.2f);  // light band darker
    host.SetSlider(10, 1.0f);
    for (PixelFormat f : kHostFormats) {
        SCOPED_TRACE(f);
        TestFrame src(6, 1, f), dst(6, 1, f), dark(6, 1, f), light(6, 1, f);
        // Dark pixels (mask 0) and light pixels (mask full) with alpha 0 .. 255.
        const uint8_t alpha[3] = {0, 64, 255};
        for (int x = 0; x < 3; ++x) {
            // With a steep crossover around 0.5, a luma of 21 drives the mask far below 0 and a
            // luma of 230 far above 255, so each pixel shows one version only. At alpha 0 the
            // colour would vanish if the mix were weighted by alpha.
            src.Set8(x, 0, {30, 20, 10, alpha[x]});
            src.Set8(x + 3, 0, {240, 230, 220, alpha[x]});
        }
        ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
        CFrame s, d, l;
        ASSERT_TRUE(s.Init(src.Ptr()) && d.Init(dark.Ptr()) && l.Init(light.Ptr()));
        Processors::CColorTwist twist;
        // The reference runs the twist alone with this band's eased brightness and colour; the
        // first and last settings stay at 0.5. Dark Color was not set, so its default of 0.5 is
        // used.
        ASSERT_TRUE(twist.Process(&s, &d, 0.5f, CDualBooster::Ease(0.8f), CDualBooster::Ease(0.5f), 0.5f, nullptr));
        ASSERT_TRUE(twist.Process(&s, &l, 0.5f, CDualBooster::Ease(0.2f), CDualBooster::Ease(1.0f), 0.5f, nullptr));
        // An 8-bit mask of 0 or 255 must return the chosen version to the exact byte, so there is
        // no tolerance there.
        const float tol = IsEightBit(f) ? 0 : 1e-6f;
        for (int x = 0; x < 3; ++x) {
            const RGBA got = dst.Get(x, 0), want = dark.Get(x, 0);
            EXPECT_NEAR(got.r, want.r, tol) << x;
            EXPECT_NEAR(got.g, want.g, tol) << x;
            EXPECT_NEAR(got.b, want.b, tol) << x;
            EXPECT_EQ(got.a, src.Get(x, 0).a);
            const RGBA gotL = dst.Get(x + 3, 0), wantL = light.Get(x + 3, 0);
            EXPECT_NEAR(gotL.r, wantL.r, tol) << x;
            EXPECT_NEAR(gotL.b, wantL.b, tol) << x;
            EXPECT_EQ(gotL.a, src.Get(x + 3, 0).a);
        }
    }
}

TEST_F(DualBooster, MidMaskMixesTheVersions) {
    // A luma of 128 with "Center" 0.5 gives mask 128: halfway between.
    host.SetSlider(7, 1.0f);
    // Ease maps 0 to 0 and 1 to 1, so the reference twists below can take the slider values
    // directly.
    host.SetSlider(11, 0.0f);
    TestFrame src(1, 1, PF_BGRA8), dst(1, 1, PF_BGRA8), dark(1, 1, PF_BGRA8), light(1, 1, PF_BGRA8);
    src.Set8(0, 0, {129, 129, 129, 255});
    ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
    CFrame s, d, l;
    ASSERT_TRUE(s.Init(src.Ptr()) && d.Init(dark.Ptr()) && l.Init(light.Ptr()));
    Processors::CColorTwist twist;
    twist.Process(&s, &d, 0.5f, 1.0f, 0.5f, 0.5f, nullptr);
    twist.Process(&s, &l, 0.5f, 0.0f, 0.5f, 0.5f, nullptr);
    // The light version is weighted by the mask, 128, and the dark one by the rest, 127. Adding
    // 127 before dividing by 255 rounds to nearest.
    const int want = (light.Get8(0, 0).g * 128 + dark.Get8(0, 0).g * 127 + 127) / 255;
    EXPECT_EQ(dst.Get8(0, 0).g, want);
}

// The 8-bit mix by a mask rounds (over m + under (255 - m)) / 255 to
// nearest on every colour channel and takes alpha from over.
TEST(ColourMix, EightBitMixIsRoundedExactly) {
    VideoSample over[256], under[256], out[256];
    uint8_t mask[256];
    // Mask and upper value run through all 256 levels, while the lower value is sampled at both
    // ends, beside them and around the middle.
    for (int u : {0, 1, 77, 128, 254, 255})
        for (int m = 0; m < 256; ++m) {
            for (int o = 0; o < 256; ++o) {
                // Every channel gets its own ramp, so swapped channels show up. The upper alpha is
                // the mask value and the lower is a constant 9, which tells whose alpha was taken.
                over[o] = VideoSample{uint8_t(o), uint8_t(255 - o), uint8_t(o / 2), uint8_t(m)};
                under[o] = VideoSample{uint8_t(u), uint8_t(u), uint8_t(255 - u), 9};
                mask[o] = uint8_t(m);
            }
            ColourFx::MixRowByMask(over, under, mask, out, 256);
            for (int o = 0; o < 256; ++o) {
                // For a = 1 and b = 0, m = 127 gives 254 / 255 = 0 and m = 128 gives 255 / 255 =
                // 1, so the step falls at the half.
                auto want = [&](int a, int b) { return (a * m + b * (255 - m) + 127) / 255; };
                ASSERT_EQ(out[o].b, want(o, u)) << o << " " << u << " " << m;
                ASSERT_EQ(out[o].g, want(255 - o, u)) << o << " " << u << " " << m;
                ASSERT_EQ(out[o].r, want(o / 2, 255 - u)) << o << " " << u << " " << m;
                ASSERT_EQ(out[o].a, m);
            }
        }
}

// The 8-bit rows on random colours in both layouts, over a width that
// leaves a short last group of pixels, out of place and in place: every
// colour byte is the light and the dark twist's byte mixed by the luma
// mask; alpha is the source's.
TEST_F(DualBooster, EightBitRowsMixTheTwistsByTheMask) {
    // The rows are the neutral setting, the values of "Add Pop", a steep crossover with bands
    // pulled apart, and one with the colour and brightness sliders at their ends.
    struct Setting {
        float center, blend, darkColor, darkBright, lightColor, lightBright;
    } const settings[] = {{0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f},
                          {0.6101f, 0.4501f, 0.8501f, 0.4251f, 0.4001f, 0.6751f},
                          {0.3f, 0.0f, 1.0f, 0.9f, 0.1f, 0.2f},
                          {0.8f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f}};
    for (const Setting& v : settings)
        for (PixelFormat f : {PF_BGRA8, PF_ARGB8})
            for (bool inPlace : {false, true}) {
                SCOPED_TRACE(testing::Message() << "centre " << v.center << " format " << f << " in place " << inPlace);
                host.SetSlider(1, v.center);
                host.SetSlider(2, v.blend);
                host.SetSlider(6, v.darkColor);
                host.SetSlider(7, v.darkBright);
                host.SetSlider(10, v.lightColor);
                host.SetSlider(11, v.lightBright);
                TestFrame src(1021, 64, f), out(1021, 64, f);
                FillRandom8(src, 5);
                TestFrame& dst = inPlace ? src : out;
                // The source is saved before rendering, because in place the render overwrites the
                // pixels that the expected bytes are worked out from.
                std::vector<RGBA8> before;
                for (int y = 0; y < 64; ++y)
                    for (int x = 0; x < 1021; ++x) before.push_back(src.Get8(x, y));
                ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
                Processors::CColorTwist twist;
                Processors::CColorTwist::Twist dark, light;
                // The matrix is fetched for the format under test, yet its rows are used below as
                // blue, green, red for both layouts.
                twist.GetMatrix(0.5f, CDualBooster::Ease(v.darkBright), CDualBooster::Ease(v.darkColor), 0.5f, f, dark,
                                true);
                twist.GetMatrix(0.5f, CDualBooster::Ease(v.lightBright), CDualBooster::Ease(v.lightColor), 0.5f, f,
                                light, true);
                // Center and gain become whole 256ths by truncation: a Center of 0.6101 gives
                // 156.19 and so 156. Rounding to nearest would turn 0.3 into 77 where this gives
                // 76, and would move the mask.
                const int D = static_cast<int>(v.center * 256);
                const int E = static_cast<int>(CDualBooster::CrossoverGain(v.blend) * 256);
                for (int y = 0, i = 0; y < 64; ++y)
                    for (int x = 0; x < 1021; ++x, ++i) {
                        const RGBA8 c = before[i];
                        // The weights add up to 255 and not 256, so white has a luma of 254.
                        const int luma = (76 * c.r + 149 * c.g + 30 * c.b) >> 8;
                        // The product is shifted before D is added, and a negative product rounds
                        // down. The clamp comes last, since the gain can push the mask well past
                        // both ends.
                        const int m = std::clamp(D + (((luma - D) * E) >> 8), 0, 255);
                        int want[3];  // blue, green, red
                        // The light version is the upper input and the dark one the lower, so a
                        // mask of 255 shows pure light and 0 pure dark.
                        for (int k = 0; k < 3; ++k)
                            want[k] = MixedByte(TwistedByte(light[k], c.b, c.g, c.r),
                                                TwistedByte(dark[k], c.b, c.g, c.r), m);
                        const RGBA8 got = dst.Get8(x, y);
                        ASSERT_EQ(got, (RGBA8{uint8_t(want[2]), uint8_t(want[1]), uint8_t(want[0]), c.a}))
                            << "pixel " << x << "," << y;
                    }
            }
}

// Colours whose twisted byte depends on the order in which the single-
// precision terms are summed (a few in millions): with equal dark and light
// twists the output is the twisted byte itself, and the 8-bit rows give the
// byte of the reference order on them as on every other colour.
TEST_F(DualBooster, EightBitTwistKeepsItsSumOrderOnBoundaryColours) {
    // Both bands get the same colour and brightness, so mixing v with v gives (255 * v + 127) /
    // 255 = v for any mask. Only the twist's own arithmetic can then change a byte.
    host.SetSlider(6, 0.9f);
    host.SetSlider(7, 0.3f);
    host.SetSlider(10, 0.9f);
    host.SetSlider(11, 0.3f);
    for (PixelFormat f : {PF_BGRA8, PF_ARGB8}) {
        SCOPED_TRACE(f);
        Processors::CColorTwist::Twist t;
        Processors::CColorTwist().GetMatrix(0.5f, CDualBooster::Ease(0.3f), CDualBooster::Ease(0.9f), 0.5f, f, t,
                                            true);
        // Candidates lie within a hair of a byte boundary; keep those where
        // another order of the sums gives another byte.
        std::vector<RGBA8> colours;
        // The size limit is checked once per red level, so the list may end somewhat above 4096.
        // It keeps the test picture to a moderate width.
        for (int r = 0; r < 256 && colours.size() < 4096; ++r)
            for (int g = 0; g < 256; ++g)
                for (int b = 0; b < 256; ++b)
                    for (int k = 0; k < 3; ++k) {
                        const float* row = t[k];
                        // The sum in double precision stands in for the true value. The added 0.5
                        // makes truncation round to nearest, so a whole number here is the edge
                        // between two output bytes.
                        const double exact = double(row[0]) * b + double(row[1]) * g + double(row[2]) * r +
                                             (double(row[3]) + 0.5);
                        // Only sums within 0.0001 of such an edge can be tipped over by a change
                        // in single-precision rounding, and this cheap check skips nearly all
                        // colours before the costly comparison. Sums outside 0 to 255 are left out
                        // because clamping would hide the difference.
                        if (std::fabs(exact - std::round(exact)) > 1e-4 || exact < 0 || exact > 255) continue;
                        const float offset = row[3] + 0.5f;
                        // Three other ways to add the same terms: plainly from left to right, and
                        // with fused multiply-adds in two different orders. A fused step rounds
                        // once where a separate multiply and add round twice.
                        const float others[] = {
                            row[0] * float(b) + row[1] * float(g) + row[2] * float(r) + offset,
                            std::fma(float(b), row[0], std::fma(float(g), row[1], float(r) * row[2])) + offset,
                            std::fma(float(g), row[1], std::fma(float(r), row[2], float(b) * row[0])) + offset};
                        bool differs = false;
                        for (float v : others) differs |= static_cast<int>(v) != TwistedByte(row, b, g, r);
                        if (differs) {
                            colours.push_back(RGBA8{uint8_t(r), uint8_t(g), uint8_t(b), 255});
                            // One sensitive channel is enough; leaving the channel loop here keeps
                            // a colour from being listed twice.
                            break;
                        }
                    }
        // An empty list would let the loops below pass without testing anything.
        ASSERT_FALSE(colours.empty());
        const int n = static_cast<int>(colours.size());
        TestFrame src(n, 1, f), dst(n, 1, f);
        for (int x = 0; x < n; ++x) src.Set8(x, 0, colours[x]);
        ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
        for (int x = 0; x < n; ++x) {
            const RGBA8 c = colours[x];
            // Row 2 gives red, row 1 green and row 0 blue, so the rows are read in reverse to fill
            // an RGBA value.
            const RGBA8 want{uint8_t(TwistedByte(t[2], c.b, c.g, c.r)), uint8_t(TwistedByte(t[1], c.b, c.g, c.r)),
                             uint8_t(TwistedByte(t[0], c.b, c.g, c.r)), 255};
            ASSERT_EQ(dst.Get8(x, 0), want) << "colour " << int(c.r) << "," << int(c.g) << "," << int(c.b);
        }
    }
}

// Both 8-bit layouts must share the same integer mask arithmetic, while float frames have a mask
// without steps and so get a small allowance.
TEST_F(DualBooster, FormatsAgree) {
    ASSERT_TRUE(host.LoadPreset(effect, 0));  // "Add Pop"
    TestFrame ref(9, 7, PF_BGRA8), refOut(9, 7, PF_BGRA8);
    FillPattern(ref, 1);
    ASSERT_TRUE(RenderCPU(effect, &host, ref, refOut));
    for (PixelFormat f : kHostFormats) {
        SCOPED_TRACE(f);
        TestFrame src(9, 7, f), dst(9, 7, f);
        FillPattern(src, 1);
        ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
        // 8-bit layouts agree exactly; float frames within the 8-bit mask steps.
        EXPECT_LE(MaxDifference(dst, refOut), IsEightBit(f) ? 0.0f : 3.0f / 255);
    }
}

TEST_F(DualBooster, OrientationsInPlaceAndOddSizes) {
    ASSERT_TRUE(host.LoadPreset(effect, 11));
    ExpectOrientationsAgree(effect, &host, 7, 5, 0.0f);
    ExpectInPlaceSame(effect, &host, 7, 5);
    // Test takes its own output path, showing the mask instead of the mix, so in-place rendering
    // is checked again with it on.
    host.SetCheck(3, true);
    ExpectInPlaceSame(effect, &host, 7, 5);
    // Single rows, columns and pixels only have to render successfully; their colours are not
    // compared. Test is still on from above.
    for (auto wh : {std::pair<int, int>{1, 9}, {9, 1}, {1, 1}}) {
        TestFrame src(wh.first, wh.second, PF_BGRA8), dst(wh.first, wh.second, PF_BGRA8);
        FillPattern(src);
        EXPECT_TRUE(RenderCPU(effect, &host, src, dst));
    }
}

TEST_F(DualBooster, DifferentSizesWriteTheCommonRegionOnly) {
    TestFrame src(4, 3, PF_BGRA8), dst(6, 2, PF_BGRA8);
    src.Fill8({10, 20, 30, 40});
    dst.Fill8({1, 2, 3, 4});
    // The overlap is 4x2, so (3,1) is the last pixel written and (4,0) the first that must keep
    // its fill value.
    ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
    EXPECT_NE(dst.Get8(3, 1), (RGBA8{1, 2, 3, 4}));
    EXPECT_EQ(dst.Get8(4, 0), (RGBA8{1, 2, 3, 4}));
}

TEST_F(DualBooster, BadInputs) {
    // The list holds the six sliders that feed the mask and the twists; the groups and the check
    // box take no float and are left out.
    ExpectBadInputsRefused(effect, host, kCheckedSliders);
    ExpectBadFloatPixelsContained(effect, &host);
}

class DualBoosterGL : public GLEffectTest {};

// The GPU path has to refuse the same sliders as the CPU path, or a bad value would be rejected or
// drawn depending on the renderer.
TEST_F(DualBoosterGL, RefusesNonFiniteSliders) {
    IVideoEffect* effect = new CDualBooster;
    ExpectBadSlidersRefusedGPU(effect, *host, kCheckedSliders);
    effect->Release();
}

// The GPU computes the mask in float: 8-bit results may differ by the CPU's
// integer mask and twist rounding, 3/255; float frames 1e-4.
TEST_F(DualBoosterGL, MatchesTheCPU) {
    IVideoEffect* effect = new CDualBooster;
    // The presets range from the neutral 7 to strong ones such as 3, "Horrify", and 12, "White
    // Out". The limit passed here is two 8-bit levels plus a little slack for float rounding.
    ExpectGPUMatchesCPU(effect, *host, {0, 3, 5, 7, 8, 12}, 2.01f / 255, 1e-4f);
    // The presets have Test off, so the mask view needs its own comparison. Both renderers read
    // the same host settings, so the sliders in force do not matter for it.
    host->SetCheck(3, true);
    for (PixelFormat f : kHostFormats) {
        TestFrame src(8, 4, f), cpu(8, 4, f), gpu(8, 4, f);
        FillPattern(src, 9);
        ASSERT_TRUE(RenderCPU(effect, host, src, cpu));
        ASSERT_TRUE(RenderGPU(effect, *host, src, gpu));
        EXPECT_LE(MaxDifference(cpu, gpu), IsEightBit(f) ? 2.01f / 255 : 1e-4f) << "Test";
    }
    effect->Release();
}

// Pure red, green and blue: the twists' channel order on the GPU.
TEST_F(DualBoosterGL, PrimariesMatchTheCPU) {
    IVideoEffect* effect = new CDualBooster;
    // Loading the defaults first gives Center, Blend and Light Brightness known values; the three
    // sliders set afterwards would be lost in the other order.
    host->LoadDefaults(effect);
    host->SetSlider(6, 0.9f);
    host->SetSlider(7, 0.7f);
    host->SetSlider(10, 0.1f);
    for (PixelFormat f : {PF_BGRA32F, PF_ARGB8}) {
        TestFrame src(3, 1, f), cpu(3, 1, f), gpu(3, 1, f);
        // Red and blue have lumas of 75 and 29, below the default Center of 128, and green has
        // 148, above it. The primaries therefore fall on both sides of the crossover and exercise
        // both twists.
        src.Set(0, 0, {1, 0, 0, 1});
        src.Set(1, 0, {0, 1, 0, 1});
        src.Set(2, 0, {0, 0, 1, 1});
        ASSERT_TRUE(RenderCPU(effect, host, src, cpu));
        ASSERT_TRUE(RenderGPU(effect, *host, src, gpu));
        EXPECT_LE(MaxDifference(cpu, gpu), IsEightBit(f) ? 3.01f / 255 : 1e-4f) << f;
    }
    effect->Release();
}

}  // namespace
namespace {

// 8-bit colours from all over the cube, with presets whose dark and light
// versions lie far apart (a mask step moves the result most there): the GPU
// follows the 8-bit mask arithmetic, so only the rounding of the twists and
// of the mix remains, at most one level.
TEST_F(DualBoosterGL, EightBitWithinOneLevelOnEveryColour) {
    IVideoEffect* effect = new CDualBooster;
    for (unsigned preset : {3u, 6u, 9u}) {  // "Horrify", "Negatron", "Somewhat Artistic"
        ASSERT_TRUE(host->LoadPreset(effect, preset));
        for (PixelFormat f : {PF_BGRA8, PF_ARGB8}) {
            SCOPED_TRACE(testing::Message() << "preset " << preset << " format " << f);
            TestFrame src(256, 32, f), cpu(256, 32, f), gpu(256, 32, f);
            // The seed changes with the preset, so each one meets a different set of 8192 random
            // colours.
            FillRandom8(src, 5 + preset);
            ASSERT_TRUE(RenderCPU(effect, host, src, cpu));
            ASSERT_TRUE(RenderGPU(effect, *host, src, gpu)) << host->LastShaderError();
            // Tighter than the limit in MatchesTheCPU: a mask that is off by a step could show as
            // more than one level with these presets.
            EXPECT_LE(MaxDifference(cpu, gpu), 1.01f / 255);
        }
    }
    effect->Release();
}

}  // namespace
