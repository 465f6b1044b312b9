// "Shadows and Highlights": tables, the tonal curves, the blur, formats and
// GPU against CPU.
#include "ColourChecks.h"
#include "ShadowsAndHighlights.h"

#include <gtest/gtest.h>

#include <vector>

using namespace efftest;
using TestHost::RGBA;
using TestHost::RGBA8;
using TestHost::TestFrame;

namespace {

using ShadowsAndHighlights = EffectTest<CShadowsAndHighlights>;

// The sliders a render refuses when not finite.
const std::vector<unsigned> kCheckedSliders = {1, 2, 5, 6, 8, 9};
using Curves = CShadowsAndHighlights::Curves;

// Fixes the tables a host reads. Later tests select presets and sliders by these numbers, so a
// reordering would change what they check.
TEST_F(ShadowsAndHighlights, Tables) {
    EXPECT_STREQ(effect->GetName(), "Shadows and Highlights");
    EXPECT_EQ(effect->GetCaps(), 0x3C1u);
    // Sliders are stored as 0..1 whatever range they display. Color and Contrast show -100 to 100,
    // so their default of 0.5 is displayed as 0, and a stored 0.1251 is 0.1251 * 200 - 100 =
    // -74.98.
    ExpectParams(effect, {{"Shadow", PT_Group, 0, 0, 0, 0, 0, -18, 30},
                          {"Fill", PT_Slider, 0, 100, Bits(0.23f), 11, 15, 48, 30},
                          {"Range", PT_Slider, 0, 100, Bits(0.5f), 77, 15, 48, 30},
                          {"Shadow", PT_Group, 0, 0, 0, 0, 0, 136, 106},
                          {"Highlight", PT_Group, 0, 0, 0, 11, 125, -18, 30},
                          {"Dampen", PT_Slider, 0, 100, Bits(0.135f), 11, 125, 48, 30},
                          {"Range", PT_Slider, 0, 100, Bits(0.5f), 77, 125, 48, 30},
                          {"Highlight", PT_Group, 0, 0, 0, 0, 110, 136, 106},
                          {"Color", PT_Slider, -100, 100, Bits(0.5f), 150, 15, 48, 30},
                          {"Contrast", PT_Slider, -100, 100, Bits(0.5f), 150, 125, 48, 30}});
    EffectParamSetup s;
    // Both groups open and close with an entry of the same name. Entries 0 and 4 open them, 3 and
    // 7 close them, and only bGroupEnd shows which is which.
    for (unsigned i : {0u, 3u, 4u, 7u}) {
        ASSERT_TRUE(effect->EnumParam(i, &s));
        EXPECT_EQ(s.bGroupEnd, i == 3 || i == 7 ? 1 : 0) << i;
    }
    ExpectToolTips(effect, {"Creates fill light effect", "Sets amount of fill light to add",
                            "Determines cut off for brightness", nullptr, "Dampens brightest parts of image",
                            "Sets the amount of bright spot reduction", "Determines the cutoff of light intensity",
                            "Dampens brightest parts of image", "Adjusts the color saturation",
                            "Adjusts the mid level contrast"});
    ExpectPresetNames(effect, {"Bleach Intrigue", "Color Contrast", "Dull Gray", "Electric Glow", "Fill Light",
                               "Fill Light Lite", "Intense", "Metallic Monochrome", "Reset to None",
                               "Restore Highlights", "Subtle Enhancement"});
    // Fill, Range, Dampen, Range, Color, Contrast.
    const float values[11][6] = {{0.2501f, 0.7501f, 0.0f, 0.0f, 0.1251f, 1.0001f},
                                 {0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f},
                                 {0.49f, 0.77f, 0.5001f, 0.6251f, 0.3351f, 0.0f},
                                 {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f},
                                 {0.5301f, 1.0f, 0.0f, 0.0f, 0.5851f, 0.265f},
                                 {0.2501f, 0.5001f, 0.0001f, 0.0f, 0.5951f, 0.2501f},
                                 {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f},
                                 {1.0f, 0.6501f, 0.5001f, 0.3501f, 0.0001f, 1.0f},
                                 {0.0f, 0.0f, 0.0f, 0.0f, 0.5f, 0.5f},
                                 {0.0f, 0.0f, 0.5001f, 0.7501f, 0.5001f, 0.5001f},
                                 {0.2501f, 0.5001f, 0.2501f, 0.5001f, 0.5501f, 0.5501f}};
    // Maps the six columns above to parameter indices, stepping over 0, 3, 4 and 7, which are
    // group entries without a value.
    const unsigned sliders[6] = {1, 2, 5, 6, 8, 9};
    for (unsigned p = 0; p < 11; ++p)
        for (unsigned i = 0; i < 6; ++i) EXPECT_EQ(PresetSlider(effect, p, sliders[i]), values[p][i]) << p << "," << i;
    EffectParam out;
    // Eleven presets and ten parameters make 11 and 10 the first invalid indices. A null output
    // pointer is refused even when both indices are valid.
    EXPECT_FALSE(effect->EnumPresetData(11, 0, &out));
    EXPECT_FALSE(effect->EnumPresetData(0, 10, &out));
    EXPECT_FALSE(effect->EnumPresetData(0, 0, nullptr));
}

TEST(ShadowsAndHighlightsCurves, ResetToNoneTables) {
    int32_t sh[256], mid[256], hi[256];
    Curves(0, 0, 0, 0, 0.5f).Tables(sh, mid, hi);  // Mc = 0.25
    EXPECT_EQ(mid[64], 56);
    EXPECT_EQ(mid[128], 128);
    EXPECT_EQ(mid[192], 210);
    EXPECT_EQ(mid[255], 304);
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(sh[i], 0);
        ASSERT_EQ(hi[i], 0);
    }
}

// A contrast of one third is the neutral setting, not the slider's middle. The two ranges have no
// effect while fill and dampening are 0.
TEST(ShadowsAndHighlightsCurves, NeutralMidtonesAndNoFill) {
    int32_t sh[256], mid[256], hi[256];
    Curves(0, 0.3f, 0, 0.9f, 1.0f / 3).Tables(sh, mid, hi);  // Mc = 0, any ranges
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(mid[i], i);
        ASSERT_EQ(sh[i], 0);
        ASSERT_EQ(hi[i], 0);
    }
    // Now both amounts are at full strength, to show that the ends of the scale stay put: pure
    // black is not lifted and pure white is not lowered.
    const Curves c(1, 0.5f, 1, 0.5f, 1.0f / 3);
    EXPECT_FLOAT_EQ(c.Midtone(0.3f), 0.3f);
    EXPECT_EQ(c.Shadow(0), 0.0f) << "black gets no lift";
    EXPECT_EQ(c.Highlight(1), 0.0f);
    // The same ends have to hold in the integer tables, here with a contrast that is not neutral.
    Curves(1, 0.5f, 1, 0.5f, 0.5f).Tables(sh, mid, hi);
    EXPECT_EQ(sh[0], 0);
    EXPECT_EQ(hi[255], 0);
    // The lift peaks near g = 1 / (4 Ws) (Ws = 2.5: g = 0.1, i = 25).
    int peak = 0;
    // The strict comparison keeps the first index if several entries share the largest value. The
    // expected place is 0.1 * 255 = 25.5, and the margin of 3 allows for a flat top after rounding
    // to integers.
    for (int i = 1; i < 256; ++i)
        if (sh[i] > sh[peak]) peak = i;
    EXPECT_NEAR(peak, 25, 3);
    EXPECT_GT(sh[peak], 0);
}

// A flat grey picture: the blur equals the grey level. "Reset to None" is
// not an identity: 64 -> 56, 192 -> 209 after the tonal step, and the
// saturation twist (contrast factor 0.9954) then gives 56 and 208.
TEST_F(ShadowsAndHighlights, ResetToNoneOnFlatGrey) {
    ASSERT_TRUE(host.LoadPreset(effect, 8));
    // For 128 the tonal step changes nothing, and 128 * 0.9954 = 127.4 rounds to 127. For 192 the
    // result is 209 * 0.9954 = 208.04, so 208.
    struct Case {
        uint8_t in, out;
    } cases[] = {{64, 56}, {192, 208}, {128, 127}};
    // Only the 8-bit formats are used, because the expected values are whole levels.
    for (PixelFormat f : {PF_BGRA8, PF_ARGB8})
        for (const Case& c : cases) {
            TestFrame src(6, 6, f), dst(6, 6, f);
            src.Fill8({c.in, c.in, c.in, 90});
            ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
            EXPECT_EQ(dst.Get8(3, 2), (RGBA8{c.out, c.out, c.out, 90})) << int(c.in);
        }
}

TEST_F(ShadowsAndHighlights, FillLiftsDarkAreasAndDampenLowersBrightOnes) {
    // With neutral contrast the midtone curve returns its input, so the expected value below is
    // just the source plus the offset.
    host.SetSlider(9, 1.0f / 3);  // no midtone change
    host.SetSlider(1, 1.0f);
    // Dampen defaults to 0.135 and has to be switched off for the fill to act alone.
    host.SetSlider(5, 0.0f);
    TestFrame src(8, 8, PF_BGRA32F), dst(8, 8, PF_BGRA32F);
    src.Fill({0.1f, 0.1f, 0.1f, 1});
    ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
    // Mirrors the sliders: fill 1, dampen 0, neutral contrast, and both ranges at their untouched
    // default of 0.5.
    const Curves c(1, 0.5f, 0, 0.5f, 1.0f / 3);
    // The weights add up to 1, so g is about 0.1. On a flat picture the blurred grey equals the
    // pixel's own grey, which is why g is passed for both arguments.
    const float g = 0.299f * 0.1f + 0.587f * 0.1f + 0.114f * 0.1f;
    const float want = 0.1f + c.Offset(g, g);
    // Makes sure the case is a strong one: the lift must at least double the 0.1 before the render
    // is compared with it. The factor 0.9954 below is the saturation step's contrast.
    EXPECT_GT(want, 0.2f);
    EXPECT_NEAR(dst.Get(4, 4).g, want * 0.9954f, 2e-4);
    // Exchanges the two effects, so that the bright picture is changed by the dampening alone.
    host.SetSlider(1, 0.0f);
    host.SetSlider(5, 1.0f);
    src.Fill({0.9f, 0.9f, 0.9f, 1});
    ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
    EXPECT_LT(dst.Get(4, 4).g, 0.8f);
}

TEST_F(ShadowsAndHighlights, FormatsAgree) {
    ASSERT_TRUE(host.LoadPreset(effect, 10));  // "Subtle Enhancement"
    // The BGRA8 result is the reference for the whole loop, which meets that format again and must
    // then reproduce it exactly.
    TestFrame ref(12, 9, PF_BGRA8), refOut(12, 9, PF_BGRA8);
    FillPattern(ref, 1);
    ASSERT_TRUE(RenderCPU(effect, &host, ref, refOut));
    for (PixelFormat f : kHostFormats) {
        SCOPED_TRACE(f);
        TestFrame src(12, 9, f), dst(12, 9, f);
        FillPattern(src, 1);
        ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
        // 8-bit layouts agree exactly; float frames within the 8-bit planes
        // and tables.
        EXPECT_LE(MaxDifference(dst, refOut), IsEightBit(f) ? 0.0f : 4.0f / 255);
    }
}

TEST_F(ShadowsAndHighlights, OrientationsInPlaceAndSmallFrames) {
    // This preset has all six sliders at 1, so differences in the blur show up as strongly as the
    // sliders allow.
    ASSERT_TRUE(host.LoadPreset(effect, 6));
    // The even tent reaches one pixel further forward than back in memory.
    ExpectOrientationsAgree(effect, &host, 9, 7, 2.0f / 255);
    ExpectInPlaceSame(effect, &host, 9, 7);
    // Frames with a side of one pixel, or only four pixels square, leave the blur few or no
    // neighbours. Only success is checked here, not the colours.
    for (auto wh : {std::pair<int, int>{1, 9}, {9, 1}, {1, 1}, {4, 4}}) {
        for (PixelFormat f : {PF_BGRA8, PF_ARGB32F}) {
            TestFrame src(wh.first, wh.second, f), dst(wh.first, wh.second, f);
            FillPattern(src);
            EXPECT_TRUE(RenderCPU(effect, &host, src, dst)) << wh.first << "x" << wh.second;
        }
    }
}

TEST_F(ShadowsAndHighlights, AlphaKeptAndFloatInRange) {
    ASSERT_TRUE(host.LoadPreset(effect, 3));  // "Electric Glow"
    for (PixelFormat f : kHostFormats) {
        TestFrame src(8, 8, f), dst(8, 8, f);
        FillPattern(src, 7);
        ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                const RGBA c = dst.Get(x, y);
                EXPECT_EQ(c.a, src.Get(x, y).a);
                // Written as two comparisons that must both hold, so a NaN fails too.
                for (float v : {c.r, c.g, c.b}) ASSERT_TRUE(v >= 0 && v <= 1);
            }
    }
}

TEST_F(ShadowsAndHighlights, DifferentSizesWriteTheCommonRegionOnly) {
    // The frames overlap in 6 x 4 pixels: the source limits the width and the destination the
    // height. So (5, 3) is the last pixel written, while columns 6 and 7 must keep the marker
    // fill.
    TestFrame src(6, 5, PF_BGRA8), dst(8, 4, PF_BGRA8);
    src.Fill8({90, 60, 30, 40});
    dst.Fill8({1, 2, 3, 4});
    ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
    EXPECT_NE(dst.Get8(5, 3), (RGBA8{1, 2, 3, 4}));
    EXPECT_EQ(dst.Get8(6, 0), (RGBA8{1, 2, 3, 4}));
    EXPECT_EQ(dst.Get8(7, 3), (RGBA8{1, 2, 3, 4}));
}

TEST_F(ShadowsAndHighlights, BadInputs) {
    ExpectBadInputsRefused(effect, host, kCheckedSliders);
    // Loads finite, strong settings so that the pixel check does not depend on what the slider
    // checks left behind.
    ASSERT_TRUE(host.LoadPreset(effect, 6));
    ExpectBadFloatPixelsContained(effect, &host);
}

// Curves from values past the sliders give table entries the 32-bit offset
// sums hold.
TEST(ShadowsAndHighlightsNumbers, TablesPastTheSlidersStayBounded) {
    int32_t sh[256], mid[256], hi[256];
    for (const CShadowsAndHighlights::Curves& c :
         {CShadowsAndHighlights::Curves(0.5f, 4.0f / 3, 0.5f, 4.0f / 3, 0.5f),
          CShadowsAndHighlights::Curves(1e30f, 0.5f, 1e30f, 0.5f, 1e30f),
          CShadowsAndHighlights::Curves(-1e30f, 0.5f, -1e30f, 0.5f, -1e30f)}) {
        c.Tables(sh, mid, hi);
        // Even three entries at the limit add up to only 196608, far below what 32 bits hold. The
        // lower bound matters as well, since the third set of curves has hugely negative amounts.
        for (int i = 0; i < 256; ++i)
            for (int32_t v : {sh[i], mid[i], hi[i]}) ASSERT_TRUE(v >= 0 && v <= 65536) << i << " " << v;
    }
}

// As the host comes from the fixture but the effect does not, each test creates its effect and
// releases it at the end.
class ShadowsAndHighlightsGL : public GLEffectTest {};

TEST_F(ShadowsAndHighlightsGL, RefusesNonFiniteSliders) {
    IVideoEffect* effect = new CShadowsAndHighlights;
    // Uses the same slider list as the CPU test, so both paths are held to the same refusals.
    ExpectBadSlidersRefusedGPU(effect, *host, kCheckedSliders);
    effect->Release();
}

// The GPU blurs the colour source and works in float where the CPU blurs an
// 8-bit grey plane and integer tables (which the program follows for 8-bit
// sources): 8-bit within 2/255; float
// within 2e-4 (the blur's order of summation).
TEST_F(ShadowsAndHighlightsGL, MatchesTheCPU) {
    IVideoEffect* effect = new CShadowsAndHighlights;
    // The presets include number 6 with everything at full and number 8, the reset. The 8-bit
    // limit is 2.01 levels so that a difference of exactly two is not lost to rounding.
    ExpectGPUMatchesCPU(effect, *host, {0, 2, 3, 6, 8, 10}, 2.01f / 255, 2e-4f, 13, 9, RepeatBorder, 2);
    effect->Release();
}

// Small frames: the CPU blurs them inside a replicated border, as the GPU
// replicates its edges.
TEST_F(ShadowsAndHighlightsGL, SmallFramesMatchTheCPU) {
    IVideoEffect* effect = new CShadowsAndHighlights;
    ASSERT_TRUE(host->LoadPreset(effect, 6));
    // Each size has at least one side of three pixels or fewer, so the edge handling decides much
    // of the result. Float frames allow the tight limit of 2e-4, which 8-bit rounding would hide.
    for (auto wh : {std::pair<int, int>{1, 7}, {7, 2}, {3, 3}}) {
        TestFrame src(wh.first, wh.second, PF_BGRA32F), cpu(wh.first, wh.second, PF_BGRA32F),
            gpu(wh.first, wh.second, PF_BGRA32F);
        FillPattern(src, 3);
        ASSERT_TRUE(RenderCPU(effect, host, src, cpu));
        ASSERT_TRUE(RenderGPU(effect, *host, src, gpu));
        EXPECT_LE(MaxDifference(cpu, gpu), 2e-4f) << wh.first << "x" << wh.second;
    }
    effect->Release();
}

// Pure red, green and blue: the saturation twist's channel order on the GPU.
TEST_F(ShadowsAndHighlightsGL, PrimariesMatchTheCPU) {
    IVideoEffect* effect = new CShadowsAndHighlights;
    ASSERT_TRUE(host->LoadPreset(effect, 0));  // "Bleach Intrigue": Color -74.98
    // The two layouts store their channels in opposite orders, so a mix-up tied to one of them
    // shows in the other.
    for (PixelFormat f : {PF_BGRA32F, PF_ARGB32F}) {
        for (int i = 0; i < 3; ++i) {
            TestFrame src(6, 6, f), cpu(6, 6, f), gpu(6, 6, f);
            // Lights one channel at a time. Grey pictures cannot reveal exchanged channels because
            // their three values are equal, and the flat fill keeps the blur out of the
            // comparison.
            src.Fill({i == 0 ? 1.0f : 0.0f, i == 1 ? 1.0f : 0.0f, i == 2 ? 1.0f : 0.0f, 1});
            ASSERT_TRUE(RenderCPU(effect, host, src, cpu));
            ASSERT_TRUE(RenderGPU(effect, *host, src, gpu));
            EXPECT_LE(MaxDifference(cpu, gpu), 2e-4f) << f << " primary " << i;
        }
    }
    effect->Release();
}

}  // namespace
