// "Auto Contrast": tables, the black and white points, the stretch and
// vibrance, formats, and both GPU histogram roads against histograms counted
// on the CPU.
#include "AutoContrast.h"
#include "ColourChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>
#include <cstring>

using namespace efftest;
using TestHost::RGBA;
using TestHost::RGBA8;
using TestHost::TestFrame;

namespace {

using AutoContrast = EffectTest<CAutoContrast>;

// The sliders a render refuses when not finite.
const std::vector<unsigned> kCheckedSliders = {0, 1};
using Road = CAutoContrast::HistogramRoad;

// Parameter 0 is the intensity and 1 the vibrance throughout these tests. Vibrance is neutral at
// 0.5, and its default of 0.5001 lies just above that, so tests that need the stretch alone set it
// to 0.5 themselves.
TEST_F(AutoContrast, Tables) {
    EXPECT_STREQ(effect->GetName(), "Auto Contrast");
    EXPECT_EQ(effect->GetCaps(), 0x3C1u);
    ExpectParams(effect, {{"Intensity", PT_Slider, 0, 100, Bits(0.0f), 0, 0, 48, 30},
                          {"Vibrance", PT_Slider, -100, 100, Bits(0.5001f), 66, 0, 48, 30}});
    ExpectToolTips(effect, {"Relative strength of contrast", "Saturation to boost/decrease natural tones"});
    ExpectPresetNames(effect, {"Big Boost", "Bold", "Flat", "Medium", "Mild", "Reset to None", "Stark Gray", "Subtle"});
    const float values[8][2] = {{1.0f, 0.7551f},    {0.5f, 1.0f},    {0.5001f, 0.0001f}, {0.5001f, 0.6251f},
                                {0.2496f, 0.2651f}, {0.0f, 0.5001f}, {1.0f, 0.0f},       {0.1001f, 0.5251f}};
    // Preset values are compared exactly, so the literals in the table must stay the same floats
    // as those in the effect.
    for (unsigned p = 0; p < 8; ++p)
        for (unsigned i = 0; i < 2; ++i) EXPECT_EQ(PresetSlider(effect, p, i), values[p][i]) << p << "," << i;
    EffectParam out;
    EXPECT_FALSE(effect->EnumPresetData(8, 0, &out));
    EXPECT_FALSE(effect->EnumPresetData(0, 2, &out));
    EXPECT_FALSE(effect->EnumPresetData(0, 0, nullptr));
}

TEST(AutoContrastPoints, Rules) {
    CAutoContrast::Histogram h;
    std::memset(h, 0, sizeof(h));
    // Each channel holds 100 counts, so the thresholds L noted below read as pixels out of a
    // hundred.
    for (int c = 0; c < 3; ++c) {
        h[c][100] = 10;
        h[c][200] = 85;
        h[c][210] = 5;
    }
    int black, white;
    // At intensity 0 the counts do not matter. White is 256 and not 255, which is why an 8-bit
    // render at intensity 0 still darkens slightly.
    CAutoContrast::FindMinMax8(h, 0, black, white);
    EXPECT_EQ(black, 0);
    EXPECT_EQ(white, 256);
    // From below, the 10 counts at 100 do not exceed 11, but 95 at 200 do. From above, the 5 at
    // 210 fall short and 90 at 200 pass, so both searches stop at 200.
    CAutoContrast::FindMinMax8(h, 1, black, white);  // L = 11: the two points meet at 200
    EXPECT_EQ(black, 200);
    EXPECT_EQ(white, 200);
    // The running count must exceed L, not just reach it: the 5 counts at 210 equal the threshold
    // and are passed over, so white is 200. The 10 at 100 exceed it at once.
    CAutoContrast::FindMinMax8(h, 0.5f, black, white);  // L = 5
    EXPECT_EQ(black, 100);
    EXPECT_EQ(white, 200);
    std::memset(h, 0, sizeof(h));
    // With nothing counted, neither search can stop at a bin, and each of the three rules has its
    // own fallback. The byte and float rules give usable points, whereas the query rule gives 0
    // for both, so its callers must handle points that meet.
    CAutoContrast::FindMinMax8(h, 0.5f, black, white);  // an empty window
    EXPECT_EQ(black, 127);
    EXPECT_EQ(white, 192);
    float fb, fw;
    CAutoContrast::FindMinMaxFloat(h, 0.5f, fb, fw);
    EXPECT_FLOAT_EQ(fb, 1.0f / 255);
    EXPECT_FLOAT_EQ(fw, 0.75f);
    CAutoContrast::FindMinMaxQuery(h, 0.5f, fb, fw);
    EXPECT_EQ(fb, 0.0f);
    EXPECT_EQ(fw, 0.0f);
}

// The 8-bit histograms of a window count every pixel once, in runs of one
// colour (whatever their alpha) and mixed groups alike, in both layouts.
TEST(AutoContrastHistogram, EightBitWindowCountsEveryPixel) {
    for (PixelFormat f : {PF_BGRA8, PF_ARGB8})
        for (bool flat : {false, true}) {
            SCOPED_TRACE(testing::Message() << "format " << f << " one colour " << flat);
            TestFrame frame(203, 37, f);
            FillRandom8(frame, 3);
            // The alpha changes from pixel to pixel while the colour stays fixed, so a run test
            // that compared whole pixels would find no runs here.
            if (flat)
                for (int y = 0; y < 37; ++y)
                    for (int x = 0; x < 203; ++x) frame.Set8(x, y, {90, 140, 200, uint8_t(x * 7 + y)});
            // The window leaves a margin on every side, so counting outside it changes the totals.
            // Its width of 190 is not a multiple of 4, which leaves a remainder for code that
            // works in groups.
            const int x0 = 3, y0 = 2, w = 190, h = 33;
            // The result array is left without initial values on purpose: the comparison holds
            // only if CountWindow8 clears or sets all 768 bins itself.
            CAutoContrast::Histogram want = {}, got;
            for (int y = y0; y < y0 + h; ++y)
                for (int x = x0; x < x0 + w; ++x) {
                    const RGBA8 c = frame.Get8(x, y);
                    ++want[0][c.r];
                    ++want[1][c.g];
                    ++want[2][c.b];
                }
            CFrame view;
            ASSERT_TRUE(view.Init(frame.Ptr()));
            ASSERT_TRUE(CAutoContrast::CountWindow8(view, x0, y0, w, h, got));
            for (int c = 0; c < 3; ++c)
                for (int k = 0; k < 256; ++k) ASSERT_EQ(got[c][k], want[c][k]) << "channel " << c << " bin " << k;
        }
    TestFrame floats(4, 4, PF_BGRA32F);
    CFrame view;
    ASSERT_TRUE(view.Init(floats.Ptr()));
    CAutoContrast::Histogram unused;
    // A float frame has no byte values to index the bins with, so the count is refused.
    EXPECT_FALSE(CAutoContrast::CountWindow8(view, 0, 0, 4, 4, unused));
}

TEST_F(AutoContrast, ResetToNoneIsNotAnIdentity) {
    ASSERT_TRUE(host.LoadPreset(effect, 5));
    TestFrame src(12, 10, PF_ARGB8), dst(12, 10, PF_ARGB8);
    src.Generate8([](int x, int y) { return RGBA8{uint8_t(x * 20 + 35), 128, uint8_t(y * 25), uint8_t(x + y)}; });
    src.Set8(5, 5, {255, 128, 0, 77});
    ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
    // Black 0 and white 256 scale by 255 / 256: 255 becomes 254.004 and 128 becomes 127.5, stored
    // as 254 and 127. The fraction is dropped, not rounded, and alpha passes through.
    EXPECT_EQ(dst.Get8(5, 5), (RGBA8{254, 127, 0, 77}));
    TestFrame fsrc(12, 10, PF_BGRA32F), fdst(12, 10, PF_BGRA32F);
    FillPattern(fsrc, 2);
    ASSERT_TRUE(RenderCPU(effect, &host, fsrc, fdst));
    EXPECT_NEAR(MaxDifference(fsrc, fdst), 0.0f, 1e-4) << "float: black 0, white 1, vibrance 0.0001";
}

TEST_F(AutoContrast, FlatPictureAtFullIntensity) {
    // Full intensity makes both points meet at 150, and vibrance 0.5 adds nothing. The divisor is
    // then taken as 1, so 151 becomes 255, 149 becomes -255 and is clamped to 0, and 150 itself
    // becomes 0.
    host.SetSlider(0, 1.0f);
    host.SetSlider(1, 0.5f);
    TestFrame src(10, 10, PF_BGRA8), dst(10, 10, PF_BGRA8);
    src.Fill8({150, 150, 150, 255});
    src.Set8(4, 4, {151, 149, 150, 255});  // one pixel, below the threshold
    ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
    EXPECT_EQ(dst.Get8(0, 0), (RGBA8{0, 0, 0, 255}));
    EXPECT_EQ(dst.Get8(4, 4), (RGBA8{255, 0, 0, 255})) << "(c - v) * 255, clamped";
}

TEST_F(AutoContrast, VibranceScalesTheDistanceFromTheMean) {
    // Intensity stays at its default of 0, where float frames keep black 0 and white 1, so
    // vibrance is the only change.
    TestFrame src(10, 10, PF_BGRA32F), dst(10, 10, PF_BGRA32F);
    src.Fill({0.2f, 0.5f, 0.8f, 1});
    // The factor is 1 + (v - 0.5). With a mean of 0.5, v = 1 moves red from 0.2 to 0.05 and blue
    // from 0.8 to 0.95; both stay within 0 to 1, so clamping does not hide an error.
    const struct {
        float v, factor;
    } cases[] = {{0.0f, 0.5f}, {1.0f, 1.5f}, {0.5f, 1.0f}};
    for (const auto& c : cases) {
        host.SetSlider(1, c.v);
        ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
        const float m = static_cast<float>((0.2f + 0.5f + 0.8f) * 0.33333);
        EXPECT_NEAR(dst.Get(3, 3).r, m + (0.2f - m) * c.factor, 1e-5) << c.v;
        EXPECT_NEAR(dst.Get(3, 3).b, m + (0.8f - m) * c.factor, 1e-5) << c.v;
    }
}

TEST_F(AutoContrast, MeasuresInsideAFivePercentBorder) {
    host.SetSlider(0, 0.5f);
    host.SetSlider(1, 0.5f);
    // A black border one pixel wide on a 40 x 40 grey picture lies outside
    // the measured window (and the blur spreads it only a little way in).
    TestFrame src(40, 40, PF_BGRA8), framed(40, 40, PF_BGRA8), a(40, 40, PF_BGRA8), b(40, 40, PF_BGRA8);
    src.Generate8([](int x, int) { return RGBA8{uint8_t(60 + 3 * x), uint8_t(60 + 3 * x), uint8_t(60 + 3 * x), 255}; });
    // If the border were measured, 156 of 1600 pixels would be black, nearly a tenth, against the
    // 5 in 100 that the points test uses at this intensity. The black point would fall and the
    // centre pixel would change.
    framed.Generate8([&](int x, int y) {
        return x == 0 || y == 0 || x == 39 || y == 39 ? RGBA8{0, 0, 0, 255} : src.Get8(x, y);
    });
    ASSERT_TRUE(RenderCPU(effect, &host, src, a));
    ASSERT_TRUE(RenderCPU(effect, &host, framed, b));
    EXPECT_EQ(a.Get8(20, 20), b.Get8(20, 20));
}

TEST_F(AutoContrast, FloatWhiteFallsInNoBin) {
    host.SetSlider(0, 0.5f);
    host.SetSlider(1, 0.5f);
    TestFrame src(8, 8, PF_ARGB32F), dst(8, 8, PF_ARGB32F);
    // A value of exactly 1 lies past the last bin, so the histogram stays empty and the fallback
    // points for float frames apply.
    src.Fill({1, 1, 1, 1});
    ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
    // black = 1/255, white = 0.75.
    EXPECT_NEAR(dst.Get(2, 2).g, 1.0f, 1e-6) << "(1 - 1/255) / (0.75 - 1/255), clamped";
    src.Fill({0.5f, 0.5f, 0.5f, 1});
    ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
    // Here black comes to 127.5 / 255 = 0.5, the pixel's own value, so the stretch sends it to 0.
    EXPECT_NEAR(dst.Get(2, 2).g, 0.0f, 1e-6) << "0.5 is counted: black = min(127.5, 128) / 255, white 0.75";
}

TEST_F(AutoContrast, FormatsAgree) {
    ASSERT_TRUE(host.LoadPreset(effect, 3));  // "Medium"
    TestFrame ref(20, 14, PF_BGRA8), refOut(20, 14, PF_BGRA8);
    FillPattern(ref, 1);
    ASSERT_TRUE(RenderCPU(effect, &host, ref, refOut));
    for (PixelFormat f : {PF_BGRA8, PF_ARGB8}) {
        TestFrame src(20, 14, f), dst(20, 14, f);
        FillPattern(src, 1);
        ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
        // Both byte layouts must agree exactly, since the same counts give the same integer
        // points.
        EXPECT_EQ(MaxDifference(dst, refOut), 0.0f) << f;
    }
    // Float frames measure bins of 1/257 on a float blur: the two float
    // layouts agree with each other.
    TestFrame fa(20, 14, PF_BGRA32F), fb(20, 14, PF_ARGB32F), oa(20, 14, PF_BGRA32F), ob(20, 14, PF_ARGB32F);
    FillPattern(fa, 1);
    FillPattern(fb, 1);
    ASSERT_TRUE(RenderCPU(effect, &host, fa, oa));
    ASSERT_TRUE(RenderCPU(effect, &host, fb, ob));
    EXPECT_LE(MaxDifference(oa, ob), 1e-6f);
}

TEST_F(AutoContrast, OrientationsInPlaceAndSmallFrames) {
    ASSERT_TRUE(host.LoadPreset(effect, 1));
    ExpectOrientationsAgree(effect, &host, 20, 14, 2.0f / 255);
    ExpectInPlaceSame(effect, &host, 20, 14);
    // At these sizes a twentieth or a tenth of a side is less than one pixel, so border and blur
    // can shrink to nothing. The render only has to succeed; pixel values are not compared.
    for (auto wh : {std::pair<int, int>{1, 9}, {9, 1}, {1, 1}, {3, 4}}) {
        TestFrame src(wh.first, wh.second, PF_BGRA32F), dst(wh.first, wh.second, PF_BGRA32F);
        FillPattern(src);
        EXPECT_TRUE(RenderCPU(effect, &host, src, dst)) << wh.first << "x" << wh.second;
    }
}

TEST_F(AutoContrast, BadInputs) {
    // Sliders that are not finite are refused here, whereas finite ones past the range are held at
    // its end, as the next test shows.
    ExpectBadInputsRefused(effect, host, kCheckedSliders, true);
    // An intensity above 0 makes the points depend on the histogram, so the bad pixels pass
    // through the counting as well as the stretch.
    host.SetSlider(0, 0.6f);
    ExpectBadFloatPixelsContained(effect, &host);
}

// An intensity past the slider gives the points of the slider's end.
TEST(AutoContrastNumbers, IntensityPastTheSliderIsHeldAtItsEnd) {
    CAutoContrast::Histogram h = {};
    for (int c = 0; c < 3; ++c) h[c][100] = 50;
    for (float end : {0.0f, 1.0f}) {
        int black0, white0, black, white;
        CAutoContrast::FindMinMax8(h, end, black0, white0);
        // These intensities are huge but finite. Without the clamp the threshold would go far
        // beyond the 50 counts in each channel, or below zero.
        CAutoContrast::FindMinMax8(h, end > 0 ? 1e30f : -1e30f, black, white);
        EXPECT_EQ(black, black0);
        EXPECT_EQ(white, white0);
    }
}

// As the effects are created inside the tests, they can be held as CAutoContrast and not just as
// IVideoEffect, which the calls that choose a histogram road rely on.
class AutoContrastGL : public GLEffectTest {};

TEST_F(AutoContrastGL, RefusesNonFiniteSliders) {
    IVideoEffect* effect = new CAutoContrast;
    ExpectBadSlidersRefusedGPU(effect, *host, kCheckedSliders);
    effect->Release();
}

// The GPU roads count the blurred picture inside a 5 % border, as the CPU
// does; at 13 x 9 the blur (a tenth of the width) is one pixel long, so it
// only repeats the third row and column over the two outermost, and the
// window is the first 11 columns of the first 8 rows. Expected pictures from
// histograms counted here: 8-bit stretch and vibrance in float, so within
// 1/255 of the GPU.
void ExpectRoadMatchesCountedHistogram(CAutoContrast* effect, TestHost::GLVideoHost& host, Road road) {
    effect->SetHistogramRoad(road);
    for (unsigned preset : {0u, 1u, 2u, 4u, 6u}) {
        ASSERT_TRUE(host.LoadPreset(effect, preset));
        const float I = PresetSlider(effect, preset, 0), V = PresetSlider(effect, preset, 1);
        for (PixelFormat f : {PF_BGRA8, PF_ARGB8}) {
            SCOPED_TRACE(testing::Message() << "preset " << preset << " format " << f);
            TestFrame src(13, 9, f), gpu(13, 9, f);
            FillPattern(src, int(preset) + 3);
            ASSERT_TRUE(RenderGPU(effect, host, src, gpu)) << host.LastShaderError();
            // Confirms that the requested road did the counting. Without this check, a fallback to
            // the other road could pass unnoticed whenever the two give similar points.
            EXPECT_EQ(effect->LastHistogramRoad(), road);
            CAutoContrast::Histogram h;
            std::memset(h, 0, sizeof(h));
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 11; ++x) {
                    // Clamping reproduces the blur's repeated edges: (0, 0) counts source pixel
                    // (2, 2), and row 7 counts row 6. The window holds 11 * 8 = 88 pixels.
                    const RGBA8 c = src.Get8(std::clamp(x, 2, 10), std::clamp(y, 2, 6));
                    ++h[0][c.r], ++h[1][c.g], ++h[2][c.b];
                }
            float lo, scale;
            if (road == Road::PointSplat) {
                int black, white;
                CAutoContrast::FindMinMax8(h, I, black, white);
                lo = black / 255.0f;
                // Points that meet are taken as one step apart, and the step differs by road: 1 /
                // 255 for integer points and 1 / 256 for the query's float points. Each branch
                // must use the rule of its own road, or the steep stretch would expose the
                // difference.
                scale = 255.0f / (white == black ? 1 : white - black);
            } else {
                float black, white;
                CAutoContrast::FindMinMaxQuery(h, I, black, white);
                lo = black;
                scale = 1 / (white == black ? 1.0f / 256 : white - black);
            }
            // The sign says whether colours move away from the mean or towards it. At V = 0.0001
            // the amount is 0.4999 with a negative sign, so about half the distance remains.
            const float amount = std::fabs(V - 0.5f), sign = V > 0.5f ? 1.0f : -1.0f;
            for (int y = 0; y < 9; ++y)
                for (int x = 0; x < 13; ++x) {
                    const RGBA c = src.Get(x, y), g = gpu.Get(x, y);
                    const float v[3] = {(c.r - lo) * scale, (c.g - lo) * scale, (c.b - lo) * scale};
                    const float m = (v[0] + v[1] + v[2]) / 3;
                    const float got[3] = {g.r, g.g, g.b};
                    for (int i = 0; i < 3; ++i) {
                        const float want = std::min(1.0f, std::max(0.0f, v[i] + sign * (v[i] - m) * amount));
                        // The extra hundredth absorbs float rounding on top of one byte step.
                        // Alpha is compared exactly, because the stretch must leave it alone.
                        ASSERT_NEAR(got[i], want, 1.01f / 255) << x << "," << y << " channel " << i;
                    }
                    ASSERT_EQ(g.a, c.a);
                }
        }
    }
}

TEST_F(AutoContrastGL, PointSplatHistogram) {
    auto* effect = new CAutoContrast;
    ExpectRoadMatchesCountedHistogram(effect, *host, Road::PointSplat);
    effect->Release();
}

TEST_F(AutoContrastGL, OcclusionQueryHistogram) {
    auto* effect = new CAutoContrast;
    ExpectRoadMatchesCountedHistogram(effect, *host, Road::OcclusionQuery);
    effect->Release();
}

// On a flat picture the blur and the border change nothing: both roads
// agree with the CPU render within 2/255 on 8-bit pictures. Float pictures
// are compared at "Reset to None" only, where the points do not depend on
// the counts (the GPU counts them in bytes, the CPU in bins of 1/257).
TEST_F(AutoContrastGL, FlatPicturesMatchTheCPU) {
    auto* effect = new CAutoContrast;
    for (Road road : {Road::PointSplat, Road::OcclusionQuery}) {
        effect->SetHistogramRoad(road);
        for (unsigned preset : {0u, 3u, 5u, 6u})
            for (PixelFormat f : kHostFormats) {
                SCOPED_TRACE(testing::Message() << "preset " << preset << " format " << f);
                ASSERT_TRUE(host->LoadPreset(effect, preset));
                TestFrame src(8, 6, f), cpu(8, 6, f), gpu(8, 6, f);
                src.Fill8({90, 140, 200, 128});
                ASSERT_TRUE(RenderCPU(effect, host, src, cpu));
                ASSERT_TRUE(RenderGPU(effect, *host, src, gpu));
                EXPECT_EQ(effect->LastHistogramRoad(), road);
                // Float formats at the other presets are still rendered, so success and the road
                // taken are checked for them even though their pixels are not compared.
                if (IsEightBit(f) || preset == 5) {
                    EXPECT_LE(MaxDifference(cpu, gpu), 2.01f / 255);
                }
            }
    }
    effect->Release();
}

// Points that meet: the 8-bit rule counts them one step apart; so does the
// GPU, rather than dividing by zero.
TEST_F(AutoContrastGL, MeetingPointsDoNotDivideByZero) {
    auto* effect = new CAutoContrast;
    host->LoadDefaults(effect);
    host->SetSlider(0, 1.0f);
    host->SetSlider(1, 0.5f);
    for (Road road : {Road::PointSplat, Road::OcclusionQuery}) {
        effect->SetHistogramRoad(road);
        TestFrame src(10, 10, PF_BGRA8), cpu(10, 10, PF_BGRA8), gpu(10, 10, PF_BGRA8);
        // With 98 of 100 pixels at 200, the two odd ones stay below the threshold and both points
        // land on 200 in every channel.
        src.Fill8({200, 200, 200, 255});
        src.Set8(3, 3, {210, 200, 190, 255});
        src.Set8(6, 6, {100, 200, 150, 255});
        ASSERT_TRUE(RenderCPU(effect, host, src, cpu));
        ASSERT_TRUE(RenderGPU(effect, *host, src, gpu));
        EXPECT_EQ(effect->LastHistogramRoad(), road);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x) {
                const RGBA c = gpu.Get(x, y);
                // NaN fails both comparisons, so this also catches the result of dividing zero by
                // zero.
                for (float v : {c.r, c.g, c.b}) ASSERT_TRUE(v >= 0 && v <= 1);
            }
        // The comparison is limited to this road, since the query road finds its points by a
        // different rule from the CPU's.
        if (road == Road::PointSplat) {
            EXPECT_LE(MaxDifference(cpu, gpu), 2.01f / 255);
        }
        // Red 210 lies above the meeting point and blue 190 below it, and a stretch over one step
        // sends them to opposite ends on both roads.
        EXPECT_EQ(gpu.Get8(3, 3).r, 255);
        EXPECT_EQ(gpu.Get8(3, 3).b, 0);
    }
    effect->Release();
}

}  // namespace
