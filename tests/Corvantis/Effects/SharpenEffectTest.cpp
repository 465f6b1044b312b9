// "Sharpen": tables, kernel results, edges, formats and GPU against CPU.
#include "EffectCase.h"
#include "Sharpen.h"

#include <gtest/gtest.h>

#include <limits>

using namespace efftest;
using TestHost::RGBA;
using TestHost::RGBA8;
using TestHost::TestFrame;

namespace {

using Sharpen = EffectTest<CSharpen>;

// The tables are checked by index. The slider's limits are 0 and 100, yet its value is a fraction:
// the default 0.285 is compared by its bit pattern.
TEST_F(Sharpen, IdentityAndTables) {
    EXPECT_STREQ(effect->GetName(), "Sharpen");
    EXPECT_EQ(effect->GetCaps(), 961u);
    ExpectParams(effect, {{"Strength", PT_Slider, 0, 100, Bits(0.285f), 0, 0, 198, 30}});
    ExpectToolTips(effect, {"Sets how strongly to sharpen the image"});
    ExpectPresetNames(effect, {"Gentle", "Harsh", "Reset to None", "Subtle"});
    // Values stand in the order of the preset names above, so index 2, "Reset to None", is the one
    // with strength 0.
    const float values[4] = {0.37f, 1.0f, 0.0f, 0.085f};
    for (unsigned p = 0; p < 4; ++p) EXPECT_EQ(PresetSlider(effect, p, 0), values[p]);
    EffectParam out;
    // Preset 4 and parameter 1 are each one past the end. Both must be refused, not answered with
    // a neighbouring entry.
    EXPECT_FALSE(effect->EnumPresetData(4, 0, &out));
    EXPECT_FALSE(effect->EnumPresetData(0, 1, &out));
}

// KernelB gives the divisor b: a pixel is weighted 1 + 8 / b and its eight neighbours -1 / b each,
// so the weights add up to 1. At strength 0 b is 16, not infinite, and the centre would still
// weigh 1 + 8 / 16 = 1.5. Strength 0 therefore has to be handled as a copy, apart from the kernel.
TEST_F(Sharpen, KernelAtTheEnds) {
    EXPECT_FLOAT_EQ(CSharpen::KernelB(0.9f), 2.32f);
    EXPECT_NEAR(1 + 8 / CSharpen::KernelB(0.9f), 4.448f, 5e-4);  // 1 + 8 / 2.32
    EXPECT_FLOAT_EQ(CSharpen::KernelB(0.0f), 16.0f);
}

TEST_F(Sharpen, StrengthZeroLeavesThePictureOnTheCPU) {
    host.SetSlider(0, 0.0f);
    TestFrame src(5, 4, PF_BGRA8), dst(5, 4, PF_BGRA8);
    FillPattern(src);
    ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
    // Exact equality, because a copy is expected here and not a weak sharpening.
    EXPECT_EQ(MaxDifference(src, dst), 0.0f);
}

TEST_F(Sharpen, BrightDotOnGrey) {
    host.SetSlider(0, 1.0f);  // s = 0.9, b = 2.32
    TestFrame src(5, 5, PF_BGRA32F), dst(5, 5, PF_BGRA32F);
    src.Fill({0.5f, 0.5f, 0.5f, 0.25f});
    src.Set(2, 2, {0.6f, 0.6f, 0.6f, 0.75f});
    ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
    // The dot exceeds its eight neighbours by 0.1 each, so the kernel adds 8 * 0.1 / 2.32 = 0.345
    // and gives about 0.945. A neighbour sees the dot once and drops by 0.1 / 2.32 to about 0.457.
    // The diagonal pixel (3, 3) has the same expected value, since corners weigh as much as sides.
    EXPECT_NEAR(dst.Get(2, 2).g, 0.6f + 0.8f / 2.32f, 1e-5);
    EXPECT_NEAR(dst.Get(1, 2).g, 0.5f - 0.1f / 2.32f, 1e-5);
    EXPECT_NEAR(dst.Get(3, 3).r, 0.5f - 0.1f / 2.32f, 1e-5);
    EXPECT_FLOAT_EQ(dst.Get(0, 0).b, 0.5f) << "a uniform area stays";
    // Alpha differs at the dot as well, so filtering it along with the colours would show in these
    // two values.
    EXPECT_EQ(dst.Get(2, 2).a, 0.75f);
    EXPECT_EQ(dst.Get(1, 2).a, 0.25f);
}

// With a single row, the rows above and below are copies of it, so a column counts three times.
// The expected values subtract the full 3x3 sum, centre included, hence 9 times the pixel and not
// 8. At x = 0 the column to the left repeats 0.2: 9 * 0.2 - 3 * 0.9 = -0.9, divided by b. In the
// middle 9 * 0.5 - 3 * 1.5 = 0, so that pixel stays.
TEST_F(Sharpen, EdgesUseReplicatedNeighbours) {
    host.SetSlider(0, 0.5f);  // s = 0.45
    const float b = CSharpen::KernelB(0.45f);
    TestFrame src(3, 1, PF_ARGB32F), dst(3, 1, PF_ARGB32F);
    for (int x = 0; x < 3; ++x) src.Set(x, 0, {0.2f + 0.3f * x, 0.5f, 0.5f, 1.0f});
    ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
    EXPECT_NEAR(dst.Get(0, 0).r, 0.2f + (9 * 0.2f - 3 * (0.2f + 0.2f + 0.5f)) / b, 1e-5);
    EXPECT_NEAR(dst.Get(1, 0).r, 0.5f, 1e-5);
    EXPECT_NEAR(dst.Get(2, 0).r, 0.8f + (9 * 0.8f - 3 * (0.5f + 0.8f + 0.8f)) / b, 1e-5);
    EXPECT_NEAR(dst.Get(2, 0).g, 0.5f, 1e-6);
}

TEST_F(Sharpen, OutputStaysInRangeAndKeepsAlpha) {
    host.SetSlider(0, 1.0f);
    for (PixelFormat f : kHostFormats) {
        SCOPED_TRACE(f);
        TestFrame src(6, 6, f), dst(6, 6, f);
        src.Generate8([](int x, int y) {
            // A checkerboard drives the kernel far out of range: inside the frame a 5 has four
            // neighbours of 250, giving 5 - 980 / 2.32, well below 0, and a 250 goes as far above
            // 255. Green runs opposite to red and blue, so both limits are met in the same pixel.
            const uint8_t v = ((x + y) % 2) ? 250 : 5;
            return RGBA8{v, uint8_t(255 - v), v, uint8_t(x * 40)};
        });
        ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 6; ++x) {
                const RGBA c = dst.Get(x, y);
                // Float formats are held to 0..1 here too, although they could store the
                // overshoot.
                for (float v : {c.r, c.g, c.b}) ASSERT_TRUE(v == 0.0f || v == 1.0f) << v;
                EXPECT_EQ(c.a, src.Get(x, y).a);
            }
    }
}

TEST_F(Sharpen, FormatsAgree) {
    TestFrame ref(9, 7, PF_BGRA32F), refOut(9, 7, PF_BGRA32F);
    FillPattern(ref, 2);
    ASSERT_TRUE(RenderCPU(effect, &host, ref, refOut));
    for (PixelFormat f : kHostFormats) {
        SCOPED_TRACE(f);
        TestFrame src(9, 7, f), dst(9, 7, f);
        FillPattern(src, 2);
        ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
        // An 8-bit result is the float result rounded, which may be off by half a step; 0.51
        // leaves a little room for float error. Float layouts differ in channel order alone, so
        // they must agree almost exactly.
        EXPECT_LE(MaxDifference(dst, refOut), f == PF_BGRA8 || f == PF_ARGB8 ? 0.51f / 255 : 1e-6f);
    }
}

// Process returns false at strength 0 but still fills the destination with the source. A caller
// must not read false as "nothing was written".
TEST_F(Sharpen, ProcessRefusesNoStrength) {
    TestFrame src(3, 3, PF_BGRA8), dst(3, 3, PF_BGRA8);
    FillPattern(src);
    CFrame s, d;
    s.Init(src.Ptr());
    d.Init(dst.Ptr());
    CSharpen* sharpen = static_cast<CSharpen*>(effect);
    EXPECT_FALSE(sharpen->Process(&s, &d, 0.0f, nullptr));
    EXPECT_EQ(MaxDifference(src, dst), 0.0f) << "copied";
    EXPECT_TRUE(sharpen->Process(&s, &d, 0.5f, nullptr));
}

TEST_F(Sharpen, FailedScratchMemoryFailsTheRender) {
    host.SetSlider(0, 0.5f);
    // Sharpening takes scratch memory from the host's allocator. When that fails the render has to
    // report it, and the same effect object must work again once memory is available.
    host.Allocator().SetFailAll(true);
    TestFrame src(4, 3, PF_BGRA8), dst(4, 3, PF_BGRA8);
    FillPattern(src);
    EXPECT_FALSE(RenderCPU(effect, &host, src, dst));
    host.Allocator().SetFailAll(false);
    EXPECT_TRUE(RenderCPU(effect, &host, src, dst));
}

TEST_F(Sharpen, StrengthOutsideTheSliderStaysWithinTheKernel) {
    // Beyond 1 the strength is taken as 1; below 0 or not a number, as 0.
    TestFrame src(6, 5, PF_BGRA32F), one(6, 5, PF_BGRA32F), dst(6, 5, PF_BGRA32F);
    FillPattern(src, 4);
    host.SetSlider(0, 1.0f);
    ASSERT_TRUE(RenderCPU(effect, &host, src, one));
    for (float x : {1.2f, 40.0f, 1e30f, std::numeric_limits<float>::infinity()}) {
        host.SetSlider(0, x);
        ASSERT_TRUE(RenderCPU(effect, &host, src, dst)) << x;
        // No tolerance: the clamped strength is the same number, so the arithmetic is the same.
        EXPECT_EQ(MaxDifference(dst, one), 0.0f) << x;
    }
    // NaN compares false with everything, so a clamp must be written in a way that sends it to 0
    // and not into the kernel.
    for (float x : {-1.0f, std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity()}) {
        host.SetSlider(0, x);
        ASSERT_TRUE(RenderCPU(effect, &host, src, dst)) << x;
        EXPECT_EQ(MaxDifference(dst, src), 0.0f) << x;
    }
}

TEST_F(Sharpen, ProcessInPlaceEqualsProcessIntoAnotherFrame) {
    CSharpen* sharpen = static_cast<CSharpen*>(effect);
    for (PixelFormat f : kHostFormats) {
        SCOPED_TRACE(f);
        TestFrame src(7, 6, f), out(7, 6, f);
        FillPattern(src, 6);
        CFrame s, d;
        s.Init(src.Ptr());
        d.Init(out.Ptr());
        // The order matters: the second call overwrites src, so the separate output has to be made
        // first. In place, rows already written are still needed as neighbours of the next row,
        // and the filter must work from their old values.
        ASSERT_TRUE(sharpen->Process(&s, &d, 0.9f, nullptr));
        ASSERT_TRUE(sharpen->Process(&s, &s, 0.9f, nullptr));
        EXPECT_EQ(MaxDifference(src, out), 0.0f);
    }
}

TEST_F(Sharpen, RefusesForeignDestinations) {
    TestFrame src(3, 3, PF_BGRA32F), dst(3, 3, PF_BGRA8);
    // The known fill shows that the refusal comes before this pixel is written.
    dst.Fill8({1, 2, 3, 4});
    EXPECT_FALSE(RenderCPU(effect, &host, src, dst));
    EXPECT_EQ(dst.Get8(2, 2), (RGBA8{1, 2, 3, 4}));
}

// In this fixture host is a pointer, and the tests create and release the effect themselves.
class SharpenGL : public GLEffectTest {};

// GPU against CPU: 8-bit within 1/255 (the GPU rounds its float result),
// float within 1e-5.
TEST_F(SharpenGL, MatchesTheCPU) {
    IVideoEffect* effect = new CSharpen;
    for (float strength : {0.285f, 1.0f}) {
        host->LoadDefaults(effect);
        host->SetSlider(0, strength);
        // Flipped frames and negative strides change where a row lies in memory, which both paths
        // must resolve to the same picture.
        for (const ParityCase& pc : kParityCases)
            for (PixelFormat f : kHostFormats) {
                SCOPED_TRACE(testing::Message() << "strength " << strength << " format " << f << " " << pc);
                TestFrame src(10, 7, f, pc.flipped, pc.negativeStride), cpu(10, 7, f, pc.flipped, pc.negativeStride),
                    gpu(10, 7, f, pc.flipped, pc.negativeStride);
                FillPattern(src, 5);
                const RenderInfo info = WithAspect(ProgressiveInfo(), pc);
                ASSERT_TRUE(RenderCPU(effect, host, src, cpu, info));
                ASSERT_TRUE(RenderGPU(effect, *host, src, gpu, info)) << host->LastShaderError();
                const bool eightBit = f == PF_BGRA8 || f == PF_ARGB8;
                EXPECT_LE(MaxDifference(cpu, gpu), eightBit ? 1.01f / 255 : 1e-5f);
            }
    }
    effect->Release();
}

// "Strength" 0 leaves the picture as it is on both roads, float values
// outside 0..1 included.
TEST_F(SharpenGL, StrengthZeroCopiesOnTheGPUAsOnTheCPU) {
    IVideoEffect* effect = new CSharpen;
    host->LoadDefaults(effect);
    for (PixelFormat f : kHostFormats) {
        SCOPED_TRACE(f);
        TestFrame src(5, 4, f), cpu(5, 4, f), gpu(5, 4, f), sharpened(5, 4, f);
        FillPattern(src, 3);
        src.Set(2, 2, {0.9f, 0.1f, 0.9f, 1.0f});
        const bool isFloat = f == PF_BGRA32F || f == PF_ARGB32F;
        // Values outside 0..1 fit in float frames only. They show that the copy does not clamp,
        // while sharpening does.
        if (isFloat) src.Set(1, 1, {1.5f, -0.25f, 0.5f, 1.0f});
        host->SetSlider(0, 0.0f);
        ASSERT_TRUE(RenderCPU(effect, host, src, cpu));
        ASSERT_TRUE(RenderGPU(effect, *host, src, gpu)) << host->LastShaderError();
        EXPECT_EQ(MaxDifference(cpu, src), 0.0f);
        EXPECT_EQ(MaxDifference(gpu, src), 0.0f);
        // The same road at a small strength does change the picture.
        host->SetSlider(0, 0.01f);
        ASSERT_TRUE(RenderGPU(effect, *host, src, sharpened));
        // The kernel starts near b = 16, so even a tiny strength adds about a sixteenth of the
        // summed differences to the neighbours. That is a clear jump from the copy, and it proves
        // the equality above was no accident of a weak setting.
        EXPECT_GT(MaxDifference(sharpened, src), 0.01f);
    }
    effect->Release();
}

}  // namespace
