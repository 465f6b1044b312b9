// "Rudav Urida Rad": tables, gains, the two curves, concurrent renders of
// one object, formats and GPU against CPU.
#include "ColorFixerPro.h"
#include "ColourChecks.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

using namespace efftest;
using TestHost::RGBA;
using TestHost::RGBA8;
using TestHost::TestFrame;

namespace {

using RudavUridaRad = EffectTest<CColorFixerPro>;

// The sliders a render refuses when not finite.
const std::vector<unsigned> kCheckedSliders = {1, 2, 3, 4, 5, 6};

// Red sits in the low byte and blue in the third: Rgb(128, 128, 255) is 0xFF8080. The top byte
// stays 0.
uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return r | (g << 8) | (b << 16); }

TEST_F(RudavUridaRad, Tables) {
    EXPECT_STREQ(effect->GetName(), "Rudav Urida Rad");
    EXPECT_EQ(effect->GetCaps(), 0x3C1u);
    // The order here fixes the index used by SetSlider, SetColor and EnumPresetData throughout: 0
    // is the colour, 1 to 6 are the sliders. Moving an entry would shift the meaning of the preset
    // rows and of the other tests.
    ExpectParams(effect, {{"Sample", PT_Color, 0, 0, Rgb(128, 128, 255), 0, 0, 198, 30},
                          {"Correction", PT_Slider, 0, 100, Bits(1.0f), 66, 0, 198, 30},
                          {"Saturation", PT_Slider, -100, 100, Bits(0.5f), 132, 0, 198, 30},
                          {"Brightness", PT_Slider, -100, 100, Bits(0.5f), 0, 90, 198, 30},
                          {"Film Gamma", PT_Slider, 0, 100, Bits(0.5f), 66, 90, 220, 30},
                          {"Max White", PT_Slider, 235, 255, Bits(1.0f), 198, 90, 220, 30},
                          {"Min Black", PT_Slider, 0, 20, Bits(0.0f), 132, 90, 198, 30}});
    ExpectToolTips(effect, {"Use to locate white value", "Sets strength of color correction", "Adjusts color strength",
                            "Adjusts brightness of image", "Recreates the brightness behavior of film",
                            "Sets how bright the brightest parts of image are",
                            "Sets how dark the darkest parts of image are"});
    ExpectPresetNames(effect, {"Reset to None", "Add Pop", "Cool", "Cool Down", "Indoors", "Outdoors", "Remove Blue",
                               "Remove Green", "Sepia", "Touch Up", "Vibrant", "Warm", "Warm Up"});
    // One row per preset, in the order of the names above. v[i] holds parameter i + 1, because
    // parameter 0 is the sample colour. Values are slider positions rather than displayed units,
    // so Max White 0.0 means 235 and 1.0 means 255.
    struct Row {
        uint32_t sample;
        float v[6];
    } rows[13] = {
        {Rgb(255, 255, 255), {0.0f, 0.5f, 0.5f, 0.0f, 1.0f, 0.0f}},
        {Rgb(255, 255, 255), {0.0f, 0.5751f, 0.5f, 0.3001f, 0.0f, 1.0f}},
        {Rgb(201, 160, 86), {1.0f, 0.3851f, 0.5001f, 0.7151f, 0.7833f, 0.3545f}},
        {Rgb(213, 192, 154), {1.0f, 0.5001f, 0.5251f, 0.3501f, 1.0f, 0.0f}},
        {Rgb(253, 207, 163), {1.0f, 0.59f, 0.5f, 0.505f, 0.0f, 0.3333f}},
        {Rgb(189, 213, 254), {1.0f, 0.59f, 0.5f, 0.505f, 0.0f, 0.3052f}},
        {Rgb(121, 207, 253), {1.0f, 0.5001f, 0.5f, 0.2501f, 0.3651f, 0.6f}},
        {Rgb(150, 253, 203), {1.0f, 0.5001f, 0.5f, 0.2501f, 1.0f, 0.0f}},
        {Rgb(29, 118, 226), {1.0f, 0.1751f, 0.5001f, 1.0f, 1.0f, 0.0f}},
        {Rgb(209, 213, 198), {1.0f, 0.5501f, 0.5501f, 0.2501f, 0.785f, 0.205f}},
        {Rgb(189, 213, 254), {0.245f, 0.575f, 0.425f, 1.0f, 0.442f, 0.2363f}},
        {Rgb(84, 84, 203), {1.0f, 0.5151f, 0.5001f, 0.4851f, 1.0f, 0.67f}},
        {Rgb(102, 122, 153), {1.0f, 0.5501f, 0.5001f, 0.4501f, 1.0f, 0.0f}},
    };
    for (unsigned p = 0; p < 13; ++p) {
        EffectParam c;
        ASSERT_TRUE(effect->EnumPresetData(p, 0, &c));
        EXPECT_EQ(c.value.color, rows[p].sample) << p;
        for (unsigned i = 0; i < 6; ++i) EXPECT_EQ(PresetSlider(effect, p, i + 1), rows[p].v[i]) << p << "," << i;
    }
    EffectParam out;
    // Presets run 0 to 12 and parameters 0 to 6, so these calls go one past each end; the third
    // has valid indices but nowhere to write.
    EXPECT_FALSE(effect->EnumPresetData(13, 0, &out));
    EXPECT_FALSE(effect->EnumPresetData(0, 7, &out));
    EXPECT_FALSE(effect->EnumPresetData(0, 0, nullptr));
}

TEST_F(RudavUridaRad, ResetToNoneScalesByTheColourWeight) {
    // Preset 0 has Correction 0, middle Saturation and Brightness, and flat curves, so gains are
    // 256 (1.0) and the luma weight is 0. What remains is the weight of 127 out of 128, so this
    // preset is not an exact copy.
    ASSERT_TRUE(host.LoadPreset(effect, 0));
    TestFrame src(4, 1, PF_ARGB8), dst(4, 1, PF_ARGB8);
    src.Set8(0, 0, {255, 128, 0, 77});
    src.Set8(1, 0, {1, 2, 200, 255});
    ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
    // 255 * 127 = 32385, and >> 7 gives 253; 128 becomes 127. Alpha 77 takes no part in the
    // arithmetic.
    EXPECT_EQ(dst.Get8(0, 0), (RGBA8{253, 127, 0, 77}));
    EXPECT_EQ(dst.Get8(1, 0), (RGBA8{0, 1, 198, 255}));  // (c * 127) >> 7
    TestFrame fsrc(1, 1, PF_BGRA32F), fdst(1, 1, PF_BGRA32F);
    fsrc.Set(0, 0, {0.8f, 0.5f, 0.1f, 1.5f});
    ASSERT_TRUE(RenderCPU(effect, &host, fsrc, fdst));
    const RGBA c = fdst.Get(0, 0);
    // The float path uses the weight 0.498 * 2 = 0.996 where the 8-bit path has 127/128 = 0.992,
    // so the two are close but not equal.
    EXPECT_NEAR(c.r, 0.996f * 0.8f, 1e-5);
    EXPECT_NEAR(c.g, 0.996f * 0.5f, 1e-5);
    EXPECT_NEAR(c.b, 0.996f * 0.1f, 1e-5);
    EXPECT_EQ(c.a, 1.0f) << "float alpha is clamped";
}

TEST_F(RudavUridaRad, Curves) {
    uint8_t t[256];
    CColorFixerPro::SetContrast(0, t);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(t[i], i);
    CColorFixerPro::SetContrast(1, t);
    EXPECT_EQ(t[0], 0);
    EXPECT_EQ(t[255], 255);
    // The angle comes from centring the index: 64/255 - 0.5 = -0.249, times pi. The sum is about
    // 38.1, cut to 38.
    EXPECT_EQ(t[64], 38);  // (sin(-0.249 pi) + 1) / 2 * 255 + 0.5
    // Arguments after the first are the brightness position, 1 - Max White and Min Black, as the
    // 8-bit row test passes them. Position 0.5 gives gamma 1, and the two zeros keep the full
    // output range, hence the identity.
    CColorFixerPro::CreateGammaTable(0, 0.5f, 0, 0, t);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(t[i], i);
    // "Add Pop": Max White 235, Min Black 20, the film shoulder fully on.
    CColorFixerPro::CreateGammaTable(0, 0.5f, 1, 1, t);
    EXPECT_EQ(t[0], 19);
    EXPECT_EQ(t[255], 234);
    // The middle of the range is a fixed point of the S-curve: the sine is 0 there, so any mix of
    // curve and straight line returns 0.5.
    EXPECT_FLOAT_EQ(CColorFixerPro::GetContrast(0.7f, 0.5f), 0.5f);
    EXPECT_FLOAT_EQ(CColorFixerPro::GetContrast(2, 2), 0.0f);
    // The power is 0.5^(2b - 1), so b = 0 squares the input (0.25 to 0.0625) and b = 1 takes its
    // square root (0.25 to 0.5): a larger b brightens.
    EXPECT_NEAR(CColorFixerPro::GetGammaFloat(0.25f, 0, 0.0f, 0, 0), 0.25f * 0.25f, 1e-6) << "p = 2";
    EXPECT_NEAR(CColorFixerPro::GetGammaFloat(0.25f, 0, 1.0f, 0, 0), 0.5f, 1e-6) << "p = 1/2";
}

// Float renders read the curves from a table: within 1e-5 of the formula
// (powers, sine and exponential in double precision) over 0..1, tiny values
// included, and exact at both ends.
TEST_F(RudavUridaRad, CurveTableFollowsTheFormula) {
    // film is the S-curve strength, b the brightness position, c is 1 - Max White and d is Min
    // Black.
    struct Curve {
        float film, b, c, d;
    };
    // Gammas p = 0.5^(2b - 1) from 1.62 down to 0.62 (the steepest start),
    // S-curve off to full, output ranges full to "Add Pop".
    for (Curve k : {Curve{0, 0.5f, 0, 0}, Curve{0, 0.85f, 0, 0}, Curve{0, 0.15f, 0, 0}, Curve{0.7f, 0.15f, 0, 0},
                    Curve{0.3f, 0.85f, 1, 1}, Curve{1, 0.5f, 0.3f, 0.6f}, Curve{0.5f, 0.62f, 0.1f, 0.9f}}) {
        SCOPED_TRACE(testing::Message() << k.film << " " << k.b << " " << k.c << " " << k.d);
        // The caller supplies the storage, and it needs one float more than kCurvePoints.
        std::vector<float> table(CColorFixerPro::kCurvePoints + 1);
        ASSERT_TRUE(CColorFixerPro::CreateCurveTable(k.film, k.b, k.c, k.d, table.data()));
        // The S-curve comes first and its result goes through gamma and output range. The table
        // holds both steps in one, so the order must match here.
        auto formula = [&](float x) {
            return CColorFixerPro::GetGammaFloat(CColorFixerPro::GetContrast(k.film, x), 0, k.b, k.c, k.d);
        };
        EXPECT_EQ(CColorFixerPro::ReadCurveTable(table.data(), 0.0f), formula(0.0f));
        EXPECT_EQ(CColorFixerPro::ReadCurveTable(table.data(), 1.0f), formula(1.0f));
        double worst = 0;
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> any(0.0f, 1.0f);
        for (int i = 0; i <= 300000; ++i) {
            // Three sets of inputs: 200001 even steps that include 0 and 1, then 50000 values
            // scaled by 2^0 down to 2^-39 to probe the start of the curve near black, then 50000
            // uniform ones. The fixed seed makes each run test the same points.
            const float x = i <= 200000 ? i / 200000.0f : i <= 250000 ? std::ldexp(any(rng), -(i % 40)) : any(rng);
            worst = std::max(worst, double(std::fabs(CColorFixerPro::ReadCurveTable(table.data(), x) - formula(x))));
        }
        EXPECT_LE(worst, 1e-5);
    }
    // Curves past the table's range are left to the formula.
    float table[CColorFixerPro::kCurvePoints + 1];
    EXPECT_FALSE(CColorFixerPro::CreateCurveTable(1.5f, 0.5f, 0, 0, table));
    // b = 3 gives the power 0.5^5 = 1/32, which climbs almost vertically from 0, far steeper than
    // the 0.62 tested above.
    EXPECT_FALSE(CColorFixerPro::CreateCurveTable(0.5f, 3.0f, 0, 0, table));
    EXPECT_FALSE(CColorFixerPro::CreateCurveTable(NAN, 0.5f, 0, 0, table));
}

// Float renders read the table a row at a time (eight values at once where
// the processor can): each channel as the formula gives it, within 1e-5,
// across row lengths that leave every remainder.
TEST_F(RudavUridaRad, FloatRendersFollowTheFormula) {
    ASSERT_TRUE(host.LoadPreset(effect, 0));  // gains 1, Saturation 0.5: mixed = 0.996 x value
    host.SetSlider(4, 0.7f);                  // Film Gamma
    host.SetSlider(5, 0.4f);                  // Max White
    host.SetSlider(6, 0.5f);                  // Min Black
    for (int w : {1, 7, 8, 37}) {
        SCOPED_TRACE(w);
        TestFrame src(w, 3, PF_BGRA32F), dst(w, 3, PF_BGRA32F);
        src.Generate([&](int x, int y) {
            // A single column has no ramp, and dividing by w - 1 would divide by zero, so it takes
            // the middle value.
            const float t = w > 1 ? float(x) / (w - 1) : 0.5f;
            // The three channels cover different ranges: red the full ramp or its square, green a
            // falling ramp in row 1 and values up to 1e-3 elsewhere, blue at most 1e-6.
            return RGBA{y == 0 ? t : t * t, y == 1 ? 1 - t : t * 1e-3f, t * 1e-6f, 1.0f};
        });
        ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
        auto want = [](float c) {
            const float mixed = std::min(1.0f, c) * 0.498f * 2;
            // 0.7 is the Film Gamma set above, 0.5 the untouched brightness position, 0.6 is 1 -
            // Max White (1 - 0.4), and the last 0.5 is Min Black.
            return CColorFixerPro::GetGammaFloat(CColorFixerPro::GetContrast(0.7f, mixed), 0, 0.5f, 0.6f, 0.5f);
        };
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < w; ++x) {
                const RGBA in = src.Get(x, y), out = dst.Get(x, y);
                ASSERT_NEAR(out.r, want(in.r), 1e-5) << x << "," << y;
                ASSERT_NEAR(out.g, want(in.g), 1e-5) << x << "," << y;
                ASSERT_NEAR(out.b, want(in.b), 1e-5) << x << "," << y;
            }
    }
}

TEST_F(RudavUridaRad, Gains) {
    int g[3];
    // 8-bit gains are fixed point with 256 as 1.0. Correction 0 ignores the sample, and a
    // brightness factor of 1 leaves the gain unchanged.
    CColorFixerPro::Gains8(Rgb(255, 255, 255), 0, 1, g);
    EXPECT_EQ(g[0], 256);
    EXPECT_EQ(g[2], 256);
    // A zero channel counts as 1: m = 100, X' = 1 for blue.
    CColorFixerPro::Gains8(Rgb(150, 150, 0), 1, 1, g);
    // The gain is the mean over the channel: 256 * 100 / 150 + 0.5 = 171.17, stored as 171. Blue,
    // counted as 1, gets 256 * 100 = 25600.
    EXPECT_EQ(g[0], int(256.0f * 100 / 150 + 0.5f));
    EXPECT_EQ(g[2], 25600);
    float f[3];
    CColorFixerPro::GainsFloat(Rgb(150, 150, 0), 1, 1, f);
    EXPECT_NEAR(f[0], 100.0f / 150, 1e-6);
    // The expected value is about 39216, so the tolerance of 100 is roughly a quarter of a
    // percent.
    EXPECT_NEAR(f[2], (100.0f / 255) / 0.00001f, 100.0f) << "a float zero counts as 0.00001";
    CColorFixerPro::GainsFloat(Rgb(255, 255, 255), 0, 1.25f, f);
    EXPECT_FLOAT_EQ(f[1], 1.25f) << "Correction 0 gives the brightness factor";
}

// The 8-bit rows on random colours in both layouts, over a width that
// leaves a short last group of pixels, out of place and in place: each
// channel is corrected by its gain, mixed with the luma by the saturation
// weight and read through the S-curve and the output curve.
TEST_F(RudavUridaRad, EightBitRowsFollowTheIntegerSteps) {
    struct Setting {
        uint32_t sample;
        float correction, saturation, brightness, film, maxWhite, minBlack;
    } const settings[] = {{Rgb(128, 128, 255), 1.0f, 0.5f, 0.5f, 0.5f, 1.0f, 0.0f},
                          {Rgb(200, 150, 90), 0.7f, 0.9f, 0.8f, 1.0f, 0.3f, 0.6f},
                          {Rgb(40, 90, 30), 0.3f, 0.1f, 0.2f, 0.25f, 0.8f, 1.0f},
                          {Rgb(255, 255, 255), 0.0f, 0.0f, 0.5f, 0.0f, 0.0f, 0.2f}};
    // 1021 leaves a remainder of 1 in groups of 4, 5 in groups of 8 and 13 in groups of 16.
    const int w = 1021, h = 6;
    for (const Setting& v : settings)
        for (PixelFormat f : {PF_BGRA8, PF_ARGB8})
            for (bool inPlace : {false, true}) {
                SCOPED_TRACE(testing::Message() << "saturation " << v.saturation << " format " << f << " in place "
                                                << inPlace);
                host.SetColor(0, v.sample);
                host.SetSlider(1, v.correction);
                host.SetSlider(2, v.saturation);
                host.SetSlider(3, v.brightness);
                host.SetSlider(4, v.film);
                host.SetSlider(5, v.maxWhite);
                host.SetSlider(6, v.minBlack);
                TestFrame src(w, h, f), out(w, h, f), original(w, h, f);
                FillRandom8(src, 13);
                // Same seed as src, so this is an untouched copy of the input. The in-place case
                // overwrites src, and the expected values must still be computed from the input.
                FillRandom8(original, 13);
                TestFrame& dst = inPlace ? src : out;
                ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
                // Brightness is squeezed into 0.15 to 0.85 before use, and the result feeds both
                // the gain factor and the gamma. Slider 0.8 gives u = 0.71 and a factor of
                // 1.5^0.42, about 1.19; slider 0.5 gives exactly 1.
                const float u = (v.brightness - 0.5f) * 0.7f + 0.5f;
                int gain[3];
                CColorFixerPro::Gains8(v.sample, v.correction, static_cast<float>(std::pow(1.5, 2.0 * double(u) - 1)),
                                       gain);
                uint8_t scurve[256], output[256];
                CColorFixerPro::SetContrast(v.film, scurve);
                CColorFixerPro::CreateGammaTable(0, u, 1 - v.maxWhite, v.minBlack, output);
                // S is the luma weight out of 127, cut towards zero: Saturation 0.5 gives 0, 0.0
                // gives 127 (all luma), and 0.9 gives -101, which pushes channels away from the
                // luma. The channel weight is 127 - S, so the two always add up to 127.
                const int S = static_cast<int16_t>(std::clamp((0 - (2 * v.saturation - 1)) * 127, -32767.0f, 32767.0f));
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        const RGBA8 c = original.Get8(x, y);
                        // The luma is taken from the input channels, before the gains. The weights
                        // add up to 255, not 256, so white has luma 254.
                        const int lumaS = ((76 * c.r + 149 * c.g + 30 * c.b) >> 8) * S;
                        auto channel = [&](int value, int g) {
                            // The corrected value is capped at 255 before mixing, so a large gain
                            // cannot carry an excess into the saturation step.
                            const int corrected = std::min((value * g) >> 8, 255);
                            // A negative S can take the mix below 0 or above 255, so it is clamped
                            // before it indexes the tables. The S-curve is read first, then the
                            // output curve.
                            return output[scurve[std::clamp((lumaS + (127 - S) * corrected) >> 7, 0, 255)]];
                        };
                        const RGBA8 want{channel(c.r, gain[0]), channel(c.g, gain[1]), channel(c.b, gain[2]), c.a};
                        ASSERT_EQ(dst.Get8(x, y), want) << "pixel " << x << "," << y;
                    }
            }
}

TEST_F(RudavUridaRad, SaturationEnds) {
    ASSERT_TRUE(host.LoadPreset(effect, 0));
    const RGBA8 px{200, 100, 40, 255};
    // 31300 >> 8 = 122. At Saturation 0 each channel becomes (127 * 122) >> 7 = 121.
    const int Y = (76 * 200 + 149 * 100 + 30 * 40) >> 8;
    TestFrame src(1, 1, PF_BGRA8), dst(1, 1, PF_BGRA8);
    src.Set8(0, 0, px);
    host.SetSlider(2, 0.0f);
    ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
    const int grey = (127 * Y) >> 7;
    EXPECT_EQ(dst.Get8(0, 0), (RGBA8{uint8_t(grey), uint8_t(grey), uint8_t(grey), 255}));
    host.SetSlider(2, 1.0f);
    ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
    // Full Saturation makes S = -127 and the channel weight 254. With Y = 122, 200 overshoots to
    // 275 and is capped at 255, 100 gives 77, and 40 goes negative and ends at 0.
    auto boosted = [&](int c) { return uint8_t(std::min(255, std::max(0, (254 * c - 127 * Y) >> 7))); };
    EXPECT_EQ(dst.Get8(0, 0), (RGBA8{boosted(200), boosted(100), boosted(40), 255}));
}

TEST_F(RudavUridaRad, SampleColourBecomesGrey) {
    host.SetColor(0, Rgb(201, 160, 86));
    host.SetSlider(4, 0.0f);
    TestFrame src(1, 1, PF_BGRA32F), dst(1, 1, PF_BGRA32F);
    // The pixel equals the sample colour, whose mean is (201 + 160 + 86) / 3 = 149. At full
    // Correction each gain is 149 over its own channel, so all three land on 149/255, and the
    // curves, being the same for each channel, keep them equal.
    src.Set(0, 0, {201 / 255.0f, 160 / 255.0f, 86 / 255.0f, 1});
    ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
    const RGBA c = dst.Get(0, 0);
    EXPECT_NEAR(c.r, c.g, 1e-5);
    EXPECT_NEAR(c.g, c.b, 1e-5);
}

// Renders of one object with different "Film Gamma" values at the same time
// give what each gives alone.
TEST(RudavUridaRadConcurrency, RendersOfOneObjectDoNotShareTheCurve) {
    IVideoEffect* effect = new CColorFixerPro;
    TestHost::VideoHost hosts[2];
    TestFrame src(64, 32, PF_BGRA8);
    FillPattern(src, 5);
    TestFrame want0(64, 32, PF_BGRA8), want1(64, 32, PF_BGRA8);
    TestFrame* want[2] = {&want0, &want1};
    for (int i = 0; i < 2; ++i) {
        hosts[i].LoadDefaults(effect);
        hosts[i].SetSlider(4, i == 0 ? 0.0f : 1.0f);
        // The reference pictures are rendered one after the other, before any thread starts.
        ASSERT_TRUE(RenderCPU(effect, &hosts[i], src, *want[i]));
    }
    // Without a visible difference between the two settings, a render that picked up the other's
    // curve would go unnoticed below.
    ASSERT_GT(MaxDifference(want0, want1), 0.05f);
    std::atomic<int> wrong{0};
    // Each thread has its own host and destination; the effect and the source frame are shared.
    // The lambda captures locals by reference, so both threads must be joined before these go out
    // of scope.
    auto run = [&](int i) {
        TestFrame dst(64, 32, PF_BGRA8);
        for (int n = 0; n < 300; ++n) {
            RenderInfo info = ProgressiveInfo();
            effect->Render(&hosts[i], src.Ptr(), nullptr, dst.Ptr(), &info);
            if (MaxDifference(dst, *want[i]) != 0.0f) ++wrong;
        }
    };
    std::thread a(run, 0), b(run, 1);
    a.join();
    b.join();
    EXPECT_EQ(wrong.load(), 0);
    effect->Release();
}

TEST_F(RudavUridaRad, FormatsAgree) {
    ASSERT_TRUE(host.LoadPreset(effect, 4));  // "Indoors"
    // The same pattern number fills each format, so the BGRA8 result can serve as the reference
    // for them all.
    TestFrame ref(9, 7, PF_BGRA8), refOut(9, 7, PF_BGRA8);
    FillPattern(ref, 1);
    ASSERT_TRUE(RenderCPU(effect, &host, ref, refOut));
    for (PixelFormat f : kHostFormats) {
        SCOPED_TRACE(f);
        TestFrame src(9, 7, f), dst(9, 7, f);
        FillPattern(src, 1);
        ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
        // 8-bit layouts agree exactly; float frames within the integer
        // gains, shifts and tables of the 8-bit path.
        EXPECT_LE(MaxDifference(dst, refOut), IsEightBit(f) ? 0.0f : 6.0f / 255);
    }
}

TEST_F(RudavUridaRad, OrientationsInPlaceAndOddSizes) {
    // "Sepia" has very uneven gains: its sample's mean is about 124, so red is multiplied by about
    // 4.3 and blue by about 0.55. Swapped channels or a pixel processed twice would stand out.
    ASSERT_TRUE(host.LoadPreset(effect, 8));
    ExpectOrientationsAgree(effect, &host, 7, 5, 0.0f);
    ExpectInPlaceSame(effect, &host, 7, 5);
    for (auto wh : {std::pair<int, int>{1, 9}, {9, 1}}) {
        TestFrame src(wh.first, wh.second, PF_ARGB32F), dst(wh.first, wh.second, PF_ARGB32F);
        FillPattern(src);
        EXPECT_TRUE(RenderCPU(effect, &host, src, dst));
    }
}

TEST_F(RudavUridaRad, OtherFormatsAreCopiedAndReportFalse) {
    TestFrame src(4, 2, PF_Plane8), dst(4, 2, PF_Plane8);
    for (int x = 0; x < 4; ++x) *src.At(x, 1) = uint8_t(60 + x);
    // The return value reports that no effect was applied, yet the picture still arrives: pixel 3
    // of row 1 is 60 + 3 = 63.
    EXPECT_FALSE(RenderCPU(effect, &host, src, dst));
    EXPECT_EQ(*dst.At(3, 1), 63);
}

TEST_F(RudavUridaRad, BadInputs) {
    // The list leaves out index 0, which is a colour and not a slider.
    ExpectBadInputsRefused(effect, host, kCheckedSliders);
    ExpectBadFloatPixelsContained(effect, &host);
}

class RudavUridaRadGL : public GLEffectTest {};

TEST_F(RudavUridaRadGL, RefusesNonFiniteSliders) {
    IVideoEffect* effect = new CColorFixerPro;
    ExpectBadSlidersRefusedGPU(effect, *host, kCheckedSliders);
    effect->Release();
}

// The GPU computes in float what the 8-bit path does with integer gains,
// shifts and truncated tables: 8-bit within 5/255, float within 1e-4.
TEST_F(RudavUridaRadGL, MatchesTheCPU) {
    IVideoEffect* effect = new CColorFixerPro;
    // The limit is slightly over 5/255 so that a difference of exactly five steps is not rejected
    // by float rounding.
    ExpectGPUMatchesCPU(effect, *host, {0, 1, 2, 4, 8, 10}, 5.01f / 255, 1e-4f);
    effect->Release();
}

TEST_F(RudavUridaRadGL, PrimariesMatchTheCPU) {
    IVideoEffect* effect = new CColorFixerPro;
    ASSERT_TRUE(host->LoadPreset(effect, 2));  // "Cool": unequal gains
    for (PixelFormat f : {PF_BGRA32F, PF_ARGB32F}) {
        TestFrame src(3, 1, f), cpu(3, 1, f), gpu(3, 1, f);
        // With one channel lit per pixel, a swapped gain or luma weight on either side cannot be
        // hidden by the other channels. Saturation in this preset is below the middle, so each
        // pixel's luma also shows up in its two dark channels.
        src.Set(0, 0, {0.9f, 0, 0, 1});
        src.Set(1, 0, {0, 0.9f, 0, 1});
        src.Set(2, 0, {0, 0, 0.9f, 1});
        ASSERT_TRUE(RenderCPU(effect, host, src, cpu));
        ASSERT_TRUE(RenderGPU(effect, *host, src, gpu));
        EXPECT_LE(MaxDifference(cpu, gpu), 1e-4f) << f;
    }
    effect->Release();
}

}  // namespace
