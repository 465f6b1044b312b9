// "Davez Evaver": tables, colour results, formats and GPU against CPU.
#include "EffectCase.h"
#include "VideoTuneup.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace efftest;
using TestHost::RGBA;
using TestHost::RGBA8;
using TestHost::TestFrame;

namespace {

using DavezEvaver = EffectTest<CVideoTuneup>;

// Text, numbers and order are compared literally, so a renamed slider or a reordered preset fails
// here. Saved settings that refer to parameters by position rely on that order staying put.
TEST_F(DavezEvaver, IdentityAndTables) {
    EXPECT_STREQ(effect->GetName(), "Davez Evaver");
    EXPECT_EQ(effect->GetCaps(), 0x3C1u);
    // Each slider shows -100 to 100, but its value is a float from 0 to 1 and the default is
    // compared as that float's bit pattern. The four defaults are the same numbers as preset 1,
    // "Black N White".
    ExpectParams(effect, {{"Contrast", PT_Slider, -100, 100, Bits(0.64f), 0, 0, 48, 30},
                          {"Brightness", PT_Slider, -100, 100, Bits(0.4951f), 66, 0, 48, 30},
                          {"Saturation", PT_Slider, -100, 100, Bits(0.0f), 0, 90, 48, 30},
                          {"Hue", PT_Slider, -100, 100, Bits(0.5751f), 66, 90, 48, 30}});
    ExpectToolTips(effect, {"Sets image contrast", "Sets overall light level of the image", "Adjusts color strength",
                            "Shifts colors for subtle changes"});
    ExpectPresetNames(effect, {"Reset to None", "Black N White", "Dull", "Green", "High Contrast", "Moody", "Night",
                               "Pastels", "Psychedelic", "Saturated"});
    // One row per preset in the order of the names above; the columns are Contrast, Brightness,
    // Saturation and Hue.
    const float values[10][4] = {{0.5001f, 0.5001f, 0.5001f, 0.5001f}, {0.6400f, 0.4951f, 0.0000f, 0.5751f},
                                 {0.2750f, 0.6000f, 0.5000f, 0.5001f}, {0.7750f, 0.4951f, 0.3400f, 0.6901f},
                                 {0.7750f, 0.4701f, 0.5001f, 0.5001f}, {0.7450f, 0.4151f, 0.3301f, 0.5001f},
                                 {0.8700f, 0.2650f, 0.2000f, 0.5701f}, {0.7350f, 0.3900f, 1.0000f, 0.5001f},
                                 {0.6400f, 0.4800f, 1.0000f, 0.0000f}, {0.5001f, 0.5001f, 0.8301f, 0.5001f}};
    // Values are compared with ==, so 0.5001 may not be tidied to 0.5.
    for (unsigned p = 0; p < 10; ++p)
        for (unsigned i = 0; i < 4; ++i) EXPECT_EQ(PresetSlider(effect, p, i), values[p][i]) << p << "," << i;
    EffectParam out;
    // Presets run from 0 to 9 and parameters from 0 to 3, so 10 and 4 are the first indices past
    // the end. A null output pointer is refused even when both indices are valid.
    EXPECT_FALSE(effect->EnumPresetData(10, 0, &out));
    EXPECT_FALSE(effect->EnumPresetData(0, 4, &out));
    EXPECT_FALSE(effect->EnumPresetData(0, 0, nullptr));
}

// With this preset the picture still changes: a Contrast of 0.5001 gives a gain of about 1.15, so
// a grey of 100 comes out near 115.
TEST_F(DavezEvaver, ResetToNoneBrightensByTheContrastFactor) {
    ASSERT_TRUE(host.LoadPreset(effect, 0));
    TestFrame src(2, 2, PF_BGRA8), dst(2, 2, PF_BGRA8);
    // A grey source keeps saturation and hue out of the sum, which leaves contrast and brightness
    // to predict.
    src.Fill8({100, 100, 100, 200});
    ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
    const float k = 3.8f * 0.5001f * 0.5001f + 0.2f;  // 1.1504
    // Brightness is an offset added before the gain: 512 * 0.5001 - 256 = 0.0512, then 1.1504 *
    // 100.0512 = 115.1. The tolerance of 1 leaves the rounding direction open.
    const float want = k * (100 + (512 * 0.5001f - 256));
    const RGBA8 c = dst.Get8(1, 1);
    for (int v : {c.r, c.g, c.b}) EXPECT_NEAR(v, want, 1.0);
    EXPECT_EQ(c.a, 200);
}

TEST_F(DavezEvaver, SaturationZeroGivesTheWeightedGrey) {
    // "Black N White" without its hue shift: the grey is the weighted sum
    // plus B, scaled by K.
    ASSERT_TRUE(host.LoadPreset(effect, 1));
    // This must follow LoadPreset, which would otherwise put the preset's hue of 0.5751 back.
    host.SetSlider(3, 0.5f);
    TestFrame src(1, 1, PF_BGRA32F), dst(1, 1, PF_BGRA32F);
    src.Set(0, 0, {0.2f, 0.5f, 0.7f, 0.3f});  // r, g, b, a
    ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
    const float k = 3.8f * 0.64f * 0.64f + 0.2f;
    // By hand: k = 1.7565, the weighted sum is 0.5371 and the brightness offset is -0.0098, so
    // grey = 0.926. That lies below 1, so clamping cannot hide an error. The weight 0.3086 goes
    // with blue and 0.0820 with red; swapping them would give about 0.727.
    const float grey = k * (0.3086f * 0.7f + 0.6094f * 0.5f + 0.0820f * 0.2f + (2 * 0.4951f - 1));
    const RGBA c = dst.Get(0, 0);
    EXPECT_NEAR(c.r, grey, 1e-4);
    EXPECT_NEAR(c.g, grey, 1e-4);
    EXPECT_NEAR(c.b, grey, 1e-4);
    EXPECT_EQ(c.a, 0.3f);
}

// The preset keeps its hue of 0.5751 here, so the test also shows that a hue shift leaves a
// colourless picture colourless, exactly and not just within a rounding step.
TEST_F(DavezEvaver, BlackNWhiteIsGrey) {
    ASSERT_TRUE(host.LoadPreset(effect, 1));
    TestFrame src(8, 8, PF_BGRA8), dst(8, 8, PF_BGRA8);
    FillPattern(src, 3);
    ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const RGBA8 c = dst.Get8(x, y);
            EXPECT_EQ(c.r, c.g);
            EXPECT_EQ(c.g, c.b);
        }
}

TEST_F(DavezEvaver, FullBrightnessSaturatesEightBit) {
    // The offset becomes 512 * 1 - 256 = 256. With a Contrast of 0.64 the gain is 1.7565, so black
    // lands near 450 and has to clamp to 255 instead of wrapping round.
    host.SetSlider(1, 1.0f);
    TestFrame src(2, 1, PF_ARGB8), dst(2, 1, PF_ARGB8);
    src.Fill8({0, 0, 0, 50});
    ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
    EXPECT_EQ(dst.Get8(0, 0), (RGBA8{255, 255, 255, 50}));
}

TEST_F(DavezEvaver, FloatResultsInRangeWithSourceAlpha) {
    ASSERT_TRUE(host.LoadPreset(effect, 8));  // "Psychedelic"
    for (PixelFormat f : {PF_BGRA32F, PF_ARGB32F}) {
        TestFrame src(8, 8, f), dst(8, 8, f);
        // Alpha runs from 2.0 at x = 0 down to -0.1 at x = 7, so the equality below proves that
        // alpha is neither clamped nor scaled while the colours are held to 0 to 1.
        src.Generate([](int x, int y) { return RGBA{x / 7.0f, y / 7.0f, (x + y) / 14.0f, 2.0f - x * 0.3f}; });
        ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                const RGBA c = dst.Get(x, y);
                // The condition is also false for NaN, so a non-finite colour fails here too.
                for (float v : {c.r, c.g, c.b}) ASSERT_TRUE(v >= 0 && v <= 1) << v;
                EXPECT_EQ(c.a, src.Get(x, y).a);
            }
    }
}

TEST_F(DavezEvaver, FormatsAgree) {
    ASSERT_TRUE(host.LoadPreset(effect, 3));  // "Green"
    // One BGRA8 render is the yardstick, and each format below gets the same pattern, seed 1, so
    // differences come from the format alone.
    TestFrame ref(9, 7, PF_BGRA8), refOut(9, 7, PF_BGRA8);
    FillPattern(ref, 1);
    ASSERT_TRUE(RenderCPU(effect, &host, ref, refOut));
    for (PixelFormat f : kHostFormats) {
        SCOPED_TRACE(f);
        TestFrame src(9, 7, f), dst(9, 7, f);
        FillPattern(src, 1);
        ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
        // 8-bit formats agree exactly; float ones within the 8-bit rounding.
        EXPECT_LE(MaxDifference(dst, refOut), f == PF_BGRA8 || f == PF_ARGB8 ? 0.0f : 0.6f / 255);
    }
}

TEST_F(DavezEvaver, DifferentSizesWriteTheCommonRegionOnly) {
    // The overlap of 4x3 and 6x2 is 4x2: (3,1) is its last pixel, and columns 4 and 5 must keep
    // the fill value.
    TestFrame src(4, 3, PF_BGRA8), dst(6, 2, PF_BGRA8);
    src.Fill8({10, 20, 30, 40});
    dst.Fill8({1, 2, 3, 4});
    ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
    EXPECT_NE(dst.Get8(3, 1), (RGBA8{1, 2, 3, 4}));
    EXPECT_EQ(dst.Get8(4, 0), (RGBA8{1, 2, 3, 4}));
    EXPECT_EQ(dst.Get8(5, 1), (RGBA8{1, 2, 3, 4}));
}

TEST_F(DavezEvaver, OtherFormatsAreCopiedAndReportFalse) {
    TestFrame src(4, 2, PF_Plane8), dst(4, 2, PF_Plane8);
    for (int x = 0; x < 4; ++x) *src.At(x, 1) = uint8_t(60 + x);
    // False does not mean an untouched destination here: the plane is still copied, so the byte at
    // (3,1) arrives as 60 + 3 = 63.
    EXPECT_FALSE(RenderCPU(effect, &host, src, dst));
    EXPECT_EQ(*dst.At(3, 1), 63);
}

TEST_F(DavezEvaver, RefusesNullFramesAndForeignDestinations) {
    TestFrame src(2, 2, PF_BGRA8), dst(2, 2, PF_BGRA32F);
    RenderInfo info = ProgressiveInfo();
    EXPECT_FALSE(effect->Render(&host, nullptr, nullptr, dst.Ptr(), &info));
    EXPECT_FALSE(effect->Render(&host, src.Ptr(), nullptr, nullptr, &info));
    EXPECT_FALSE(effect->Render(&host, src.Ptr(), nullptr, dst.Ptr(), &info)) << "float destination for 8-bit";
    // Zero stands for "not written", which relies on a new TestFrame starting out cleared.
    EXPECT_EQ(dst.Get(1, 1).r, 0.0f);
    TestFrame ok(2, 2, PF_BGRA8);
    // This effect renders without a RenderInfo, unlike Detail Enhancer, which refuses a null one.
    EXPECT_TRUE(effect->Render(&host, src.Ptr(), nullptr, ok.Ptr(), nullptr)) << "no RenderInfo needed";
}

class DavezEvaverGL : public GLEffectTest {};

// GPU against CPU. The GPU computes in single-precision floats; 8-bit
// results may differ by the CPU's fixed-point rounding: 2/255 for 8-bit,
// 1e-4 for float frames.
TEST_F(DavezEvaverGL, MatchesTheCPU) {
    // The GL fixture supplies only the host, so the test creates the effect and gives it back with
    // Release after the last render.
    IVideoEffect* effect = new CVideoTuneup;
    for (unsigned preset : {0u, 1u, 3u, 6u, 8u}) {
        ASSERT_TRUE(host->LoadPreset(effect, preset));
        for (const ParityCase& pc : kParityCases)
            for (PixelFormat f : kHostFormats) {
                SCOPED_TRACE(testing::Message() << "preset " << preset << " format " << f << " " << pc);
                // All three frames share one orientation and stride sign, so a mismatch points to
                // the renderer and not to the layout.
                TestFrame src(11, 6, f, pc.flipped, pc.negativeStride), cpu(11, 6, f, pc.flipped, pc.negativeStride),
                    gpu(11, 6, f, pc.flipped, pc.negativeStride);
                FillPattern(src, int(preset));
                const RenderInfo info = WithAspect(ProgressiveInfo(), pc);
                ASSERT_TRUE(RenderCPU(effect, host, src, cpu, info));
                ASSERT_TRUE(RenderGPU(effect, *host, src, gpu, info)) << host->LastShaderError();
                const bool eightBit = f == PF_BGRA8 || f == PF_ARGB8;
                // The extra 0.01 keeps a difference of exactly two levels from failing through
                // float rounding.
                EXPECT_LE(MaxDifference(cpu, gpu), eightBit ? 2.01f / 255 : 1e-4f);
            }
    }
    effect->Release();
}

}  // namespace
