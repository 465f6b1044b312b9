// "Detail Enhancer": tables, blur size, identities, the step-edge overshoot,
// the 8-bit tables, formats, fields and GPU against CPU.
#include "DetailEnhancer.h"
#include "EffectCase.h"
#include "InnerDifference.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace efftest;
using TestHost::RGBA;
using TestHost::RGBA8;
using TestHost::TestFrame;

namespace {

using DetailEnhancer = EffectTest<CDetailEnhancer>;

TEST_F(DetailEnhancer, Tables) {
    EXPECT_STREQ(effect->GetName(), "Detail Enhancer");
    EXPECT_EQ(effect->GetCaps(), 0x3C1u);
    ExpectParams(effect, {{"Definition", PT_Slider, 0, 100, Bits(0.5f), 0, 0, 198, 30},
                          {"Strength", PT_Slider, 0, 100, Bits(0.5f), 66, 0, 198, 30}});
    ExpectToolTips(effect, {"Sets the boldness of the enhanced lines", "Sets intensity of image"});
    ExpectPresetNames(effect, {"Contrast", "Intense", "Reset to None", "Sharpen", "Stark", "Strong"});
    const float values[6][2] = {{0.1f, 1.0f}, {0.885f, 1.0f}, {0, 0}, {0.085f, 0.455f}, {0.17f, 1.0f}, {0.755f, 0.465f}};
    for (unsigned p = 0; p < 6; ++p)
        for (unsigned i = 0; i < 2; ++i) EXPECT_EQ(PresetSlider(effect, p, i), values[p][i]) << p << " " << i;
    EffectParam v;
    EXPECT_FALSE(effect->EnumPresetData(6, 0, &v));
    EXPECT_FALSE(effect->EnumPresetData(0, 2, &v));
}

TEST_F(DetailEnhancer, BlurSize) {
    EXPECT_EQ(CDetailEnhancer::BlurSize(1080, 0.51f), 116) << "115.02 -> 115 -> 116";
    EXPECT_EQ(CDetailEnhancer::BlurSize(1080, 0.01f), 34) << "Definition 0";
    EXPECT_EQ(CDetailEnhancer::BlurSize(4, 0.01f), 2) << "at least 2";
    EXPECT_EQ(CDetailEnhancer::BlurSize(100, 1.01f), 18);  // 100 * 0.605 * 0.3 = 18.15
}

TEST_F(DetailEnhancer, StrengthZeroIsACopy) {
    host.SetSlider(1, 0.0f);
    for (float definition : {0.0f, 0.5f, 1.0f})
        for (PixelFormat f : kHostFormats) {
            host.SetSlider(0, definition);
            TestFrame src(9, 7, f), dst(9, 7, f);
            FillPattern(src);
            ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
            EXPECT_EQ(MaxDifference(src, dst), 0.0f);
        }
    host.LoadPreset(effect, 2);  // "Reset to None"
    TestFrame src(9, 7, PF_ARGB8), dst(9, 7, PF_ARGB8);
    FillPattern(src);
    ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
    EXPECT_EQ(MaxDifference(src, dst), 0.0f);
}

// A flat picture has no detail to enhance.
TEST_F(DetailEnhancer, FlatStaysFlat) {
    host.SetSlider(1, 1.0f);
    for (PixelFormat f : kHostFormats) {
        TestFrame src(12, 10, f), dst(12, 10, f);
        src.Fill8({100, 150, 200, 77});
        ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
        EXPECT_LE(MaxDifference(src, dst), f == PF_BGRA8 || f == PF_ARGB8 ? 0.0f : 1e-6f) << f;
    }
}

// A vertical step edge: darker before and brighter after it, far pixels
// unchanged, alpha passed through.
TEST_F(DetailEnhancer, StepEdgeOvershoots) {
    host.SetSlider(1, 1.0f);  // amount 2
    host.SetSlider(0, 1.0f);  // r = 40 * 0.605 * 0.3 = 7.26 -> 8
    for (PixelFormat f : kHostFormats) {
        SCOPED_TRACE(f);
        TestFrame src(40, 40, f), dst(40, 40, f);
        src.Generate8([](int x, int y) {
            const uint8_t v = x < 20 ? 100 : 160;
            return RGBA8{v, v, v, uint8_t(y * 6)};
        });
        ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
        EXPECT_LT(dst.Get8(19, 20).r, 100) << "undershoot before the edge";
        EXPECT_GT(dst.Get8(20, 20).r, 160) << "overshoot after it";
        EXPECT_EQ(dst.Get8(5, 20).r, 100);
        EXPECT_EQ(dst.Get8(35, 20).g, 160);
        for (int y = 0; y < 40; ++y) ASSERT_EQ(dst.Get8(20, y).a, src.Get8(20, y).a);
    }
}

// Worked 8-bit numbers: with amount 2 a source of 100 whose blur is 120
// gives 60, and one whose blur is 60 gives 180. Columns alternate so that a
// tent of length 2 averages each pixel with a neighbour of the other kind,
// whichever side it leans to; rows are constant.
TEST_F(DetailEnhancer, WorkedNumbers) {
    host.SetSlider(1, 1.0f);
    host.SetSlider(0, 0.0f);  // r = 2
    for (PixelFormat f : {PF_BGRA8, PF_ARGB8}) {
        TestFrame src(9, 9, f), dst(9, 9, f);
        src.Generate8([](int x, int) {
            return x % 2 ? RGBA8{100, 100, 9, 255} : RGBA8{140, 20, 9, 255};
        });
        ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
        EXPECT_EQ(dst.Get8(3, 4).r, 60) << "100 + 200 - 2 * 120";
        EXPECT_EQ(dst.Get8(3, 4).g, 180) << "100 + 200 - 2 * 60";
        EXPECT_EQ(dst.Get8(3, 4).b, 9);
    }
}

// Pictures under 5 x 5 are enhanced against the blur's replicated edges:
// a uniform picture (its own blur) stays, alpha is kept, nothing outside the
// picture is written.
TEST_F(DetailEnhancer, TinyPicturesAreEnhancedWithinThemselves) {
    host.SetSlider(1, 1.0f);
    for (auto size : {std::pair<int, int>{1, 9}, {9, 1}, {4, 4}, {1, 1}})
        for (PixelFormat f : kHostFormats) {
            SCOPED_TRACE(testing::Message() << size.first << "x" << size.second << " " << f);
            TestFrame src(size.first, size.second, f, true, false, 16), dst(size.first, size.second, f, true, false, 16);
            src.Fill8({90, 120, 150, 200});
            ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
            EXPECT_LE(MaxDifference(src, dst), f == PF_BGRA8 || f == PF_ARGB8 ? 0.0f : 1e-6f);
            FillPattern(src);
            ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
            for (int y = 0; y < size.second; ++y)
                for (int x = 0; x < size.first; ++x) EXPECT_EQ(dst.Get(x, y).a, src.Get(x, y).a);
            EXPECT_TRUE(dst.PaddingIntact());
        }
    TestFrame a(1, 1, PF_BGRA8), b(1, 1, PF_BGRA8);
    a.Set8(0, 0, {100, 100, 100, 255});
    CFrame s, d;
    s.Init(a.Ptr());
    d.Init(b.Ptr());
    ASSERT_TRUE(static_cast<CDetailEnhancer*>(effect)->Process8u(&s, &d, 2.0f, 0.5f, false, nullptr));
    // A single pixel is its own blur; the alpha is Render's to copy.
    const RGBA8 out = b.Get8(0, 0);
    EXPECT_EQ((RGBA8{out.r, out.g, out.b, 255}), (RGBA8{100, 100, 100, 255}));
}

TEST_F(DetailEnhancer, FormatsOrientationsAndInPlace) {
    host.SetSlider(1, 0.7f);
    host.SetSlider(0, 0.3f);
    TestFrame ref(23, 31, PF_BGRA32F), refOut(23, 31, PF_BGRA32F);  // top down
    FillPattern(ref, 2);
    ASSERT_TRUE(RenderCPU(effect, &host, ref, refOut));
    // Frames with the rows in the same memory order render the same picture
    // (an even tent leans half a pixel towards later rows of memory).
    for (PixelFormat f : kHostFormats)
        for (bool negative : {false, true}) {
            SCOPED_TRACE(testing::Message() << f << negative);
            TestFrame src(23, 31, f, !negative, negative), dst(23, 31, f, !negative, negative);
            FillPattern(src, 2);
            ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
            const bool eightBit = f == PF_BGRA8 || f == PF_ARGB8;
            // 8-bit: integer blur and tables, up to (1 + amount) steps apart.
            EXPECT_LE(MaxDifference(dst, refOut), eightBit ? 3.01f / 255 : 1e-5f);
            RenderInfo info = ProgressiveInfo();
            ASSERT_TRUE(effect->Render(&host, src.Ptr(), nullptr, src.Ptr(), &info));
            EXPECT_EQ(MaxDifference(dst, src), 0.0f) << "in place";
        }
}

// A field doubles the horizontal blur only.
TEST_F(DetailEnhancer, FieldsWidenTheBlur) {
    host.SetSlider(1, 1.0f);
    host.SetSlider(0, 1.0f);  // r = 60 * 0.605 * 0.3 = 10.9 -> 10
    TestFrame src(60, 60, PF_BGRA32F), frame(60, 60, PF_BGRA32F), field(60, 60, PF_BGRA32F);
    src.Generate8([](int x, int y) { return (x == 30 || y == 30) ? RGBA8{200, 200, 200, 255} : RGBA8{50, 50, 50, 255}; });
    ASSERT_TRUE(RenderCPU(effect, &host, src, frame));
    RenderInfo info = ProgressiveInfo();
    info.flags |= RI_Field;
    info.field = 1;
    ASSERT_TRUE(RenderCPU(effect, &host, src, field, info));
    EXPECT_NEAR(frame.Get(30 - 8, 10).r, 50.0f / 255, 1e-6) << "the frame's blur does not reach 8 columns out";
    EXPECT_LT(field.Get(30 - 8, 10).r, 50.0f / 255 - 1e-4f) << "the field's does";
    EXPECT_NEAR(field.Get(10, 30 - 3).r, frame.Get(10, 30 - 3).r, 1e-6) << "vertical size unchanged";
}

TEST_F(DetailEnhancer, BadInputs) {
    TestFrame src(4, 4, PF_BGRA8), dst(4, 4, PF_BGRA8);
    FillPattern(src);
    dst.Fill8({1, 2, 3, 4});
    RenderInfo info = ProgressiveInfo();
    EXPECT_FALSE(effect->Render(nullptr, src.Ptr(), nullptr, dst.Ptr(), &info));
    EXPECT_FALSE(effect->Render(&host, nullptr, nullptr, dst.Ptr(), &info));
    EXPECT_FALSE(effect->Render(&host, src.Ptr(), nullptr, nullptr, &info));
    EXPECT_FALSE(effect->Render(&host, src.Ptr(), nullptr, dst.Ptr(), nullptr));
    TestFrame swapped(4, 4, PF_ARGB8);
    EXPECT_FALSE(RenderCPU(effect, &host, src, swapped)) << "formats differ";
    for (float bad : {NAN, INFINITY}) {
        host.SetSlider(1, bad);
        EXPECT_FALSE(RenderCPU(effect, &host, src, dst));
    }
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) ASSERT_EQ(dst.Get8(x, y), (RGBA8{1, 2, 3, 4}));
    host.LoadDefaults(effect);
    TestFrame thin(1, 9, PF_BGRA8), thinOut(1, 9, PF_BGRA8);
    FillPattern(thin);
    EXPECT_TRUE(RenderCPU(effect, &host, thin, thinOut));
}

class DetailEnhancerGL : public GLEffectTest {};

// GPU against CPU inside an 8-pixel border (the CPU blur repeats the edge
// from 2 pixels in, which reaches half a tent further): float within 1e-4, 8-bit within 3 steps (integer blur
// and tables on the CPU). The blur lengths are even, and an even tent leans
// half a pixel towards later rows of memory (CPU) or of the texture (GPU).
TEST_F(DetailEnhancerGL, MatchesTheCPU) {
    IVideoEffect* effect = new CDetailEnhancer;
    for (float definition : {0.0f, 0.6f}) {
        host->LoadDefaults(effect);
        host->SetSlider(0, definition);
        host->SetSlider(1, 0.8f);
        for (PixelFormat f : kHostFormats) {
            SCOPED_TRACE(testing::Message() << definition << " format " << f);
            // Rows bottom up, as GL holds them: the even tents lean the same way.
            TestFrame src(24, 40, f, false), cpu(24, 40, f, false), gpu(24, 40, f, false);
            FillPattern(src, 3);
            ASSERT_TRUE(RenderCPU(effect, host, src, cpu));
            gpu.Fill8({1, 2, 3, 4});
            ASSERT_TRUE(RenderGPU(effect, *host, src, gpu)) << host->LastShaderError();
            const bool eightBit = f == PF_BGRA8 || f == PF_ARGB8;
            EXPECT_LE(InnerDifference(cpu, gpu, 8), eightBit ? 3.01f / 255 : 1e-4f);
            EXPECT_GT(MaxDifference(src, gpu), 0.05f) << "the GPU enhanced the picture";
        }
    }
    effect->Release();
}

}  // namespace
