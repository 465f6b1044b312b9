// "Progressive Stretch": tables, the column curve, the blend weights,
// narrow frames, formats and GPU against CPU.
#include "ColourChecks.h"
#include "ProgressiveStretch.h"

#include <gtest/gtest.h>

#include <vector>
#include <cmath>

using namespace efftest;
using TestHost::RGBA;
using TestHost::RGBA8;
using TestHost::TestFrame;

namespace {

using ProgressiveStretch = EffectTest<CProgressiveStretch>;

// The sliders a render refuses when not finite.
const std::vector<unsigned> kCheckedSliders = {0, 1};

TEST_F(ProgressiveStretch, Tables) {
    EXPECT_STREQ(effect->GetName(), "Progressive Stretch");
    EXPECT_EQ(effect->GetCaps(), 0x3C1u);
    ExpectParams(effect, {{"Stretch", PT_Slider, 0, 100, Bits(0.5f), 0, 0, 0, 30},
                          {"Crop", PT_Slider, 0, 100, Bits(0.0f), 66, 0, 0, 30}});
    ExpectToolTips(effect, {"Sets how much the image is stretched", "Zooms in on image"});
    ExpectPresetNames(effect,
                      {"Balanced", "Blurred Edges", "Crop", "Edge Frame", "Partial Crop", "Uniform Stretch"});
    const float values[6][2] = {{0.5501f, 0.0f}, {0.0501f, 0.2201f}, {0.0f, 1.0f},
                                {0.0f, 0.0f},    {0.185f, 0.56f},    {1.0f, 0.0f}};
    for (unsigned p = 0; p < 6; ++p)
        for (unsigned i = 0; i < 2; ++i) EXPECT_EQ(PresetSlider(effect, p, i), values[p][i]) << p << "," << i;
    EffectParam out;
    EXPECT_FALSE(effect->EnumPresetData(6, 0, &out));
    EXPECT_FALSE(effect->EnumPresetData(0, 2, &out));
    EXPECT_FALSE(effect->EnumPresetData(0, 0, nullptr));
}

TEST_F(ProgressiveStretch, ColumnCurveAtFullHD) {
    const auto g = CProgressiveStretch::MakeGeometry(1920, 1080, 0.5f, 0.0f);
    EXPECT_FLOAT_EQ(g.curve.k, 0.25f);
    EXPECT_FLOAT_EQ(g.curve.s, 0.5f);
    EXPECT_EQ(g.source.left, 240);
    EXPECT_EQ(g.source.right, 1680);
    EXPECT_EQ(g.source.top, 0);
    EXPECT_EQ(g.source.bottom, 1080);
    const struct {
        int x;
        float p;
    } cases[] = {{0, 0}, {480, 380}, {960, 960}, {1200, 1245}, {1440, 1540}, {1700, 1813.06f}, {1919, 1918}};
    for (const auto& c : cases) EXPECT_NEAR(g.SourceColumn(c.x), c.p, 0.01) << c.x;
    // Crop at its maximum: k = 0 and the curve is the identity.
    const auto full = CProgressiveStretch::MakeGeometry(1920, 1080, 0.5f, 1.0f);
    EXPECT_EQ(full.curve.k, 0.0f);
    EXPECT_EQ(full.source.left, 420);
    EXPECT_EQ(full.source.top, 135);
    EXPECT_FLOAT_EQ(full.SourceColumn(700), 700);
    CProgressiveStretch::StretchHelper flat{0, 0.25f};  // Stretch 1
    for (float x : {0.0f, 0.3f, 0.75f, 1.0f}) EXPECT_NEAR(flat.ValueY(x), x, 1e-6) << x;
}

// "Uniform Stretch" on a flat picture: colour weights add to 255 over 256
// (255 -> 254), alpha stays exact.
TEST_F(ProgressiveStretch, FlatPictureKeepsAlphaExact) {
    ASSERT_TRUE(host.LoadPreset(effect, 5));
    for (PixelFormat f : kHostFormats) {
        SCOPED_TRACE(f);
        TestFrame src(16, 4, f), dst(16, 4, f);
        src.Fill8({255, 128, 0, 255});
        ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
        for (int x = 0; x < 16; ++x) {
            const RGBA c = dst.Get(x, 2);
            if (IsEightBit(f)) {
                EXPECT_EQ(dst.Get8(x, 2), (RGBA8{254, 127, 0, 255})) << x;
            } else {
                EXPECT_NEAR(c.r, 255.0f / 256, 1e-6) << x;
                EXPECT_EQ(c.a, 1.0f) << x;
            }
        }
    }
}

TEST_F(ProgressiveStretch, BlendsNeighbouringColumns) {
    // Crop 1: the identity curve over the scaled crop (a uniform stretch).
    host.SetSlider(1, 1.0f);
    TestFrame src(8, 8, PF_BGRA8), dst(8, 8, PF_BGRA8);
    src.Generate8([](int x, int) { return RGBA8{uint8_t(x * 30), 0, 0, 255}; });
    ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
    // Monotonic in x, and the last column samples column W - 2 of the crop.
    for (int x = 1; x < 7; ++x) EXPECT_LE(dst.Get8(x - 1, 3).r, dst.Get8(x, 3).r) << x;
    EXPECT_EQ(dst.Get8(7, 3).a, 255);
}

// The 8-bit rows on random pictures in both layouts, over a width that
// leaves a few columns after the last group of eight, into another frame, in
// place and into a larger frame: each column blends the scaled crop's two
// source columns by its weight, colour (a (255 - m) + b m) >> 8 and alpha
// a + ((b - a) m) >> 8.
TEST_F(ProgressiveStretch, EightBitRowsBlendTheScaledCropColumns) {
    const int w = 1021, h = 5;
    const float settings[][2] = {{0.5f, 0.0f}, {0.185f, 0.56f}, {1.0f, 0.3f}};
    for (const auto& v : settings)
        for (PixelFormat f : {PF_BGRA8, PF_ARGB8})
            for (int target : {0, 1, 2}) {  // another frame, in place, a larger frame
                SCOPED_TRACE(testing::Message() << "stretch " << v[0] << " format " << f << " target " << target);
                host.SetSlider(0, v[0]);
                host.SetSlider(1, v[1]);
                TestFrame src(w, h, f), original(w, h, f), out(w, h, f), larger(w + 3, h + 2, f);
                FillRandom8(src, 9);
                FillRandom8(original, 9);
                larger.Fill8({1, 2, 3, 4});
                TestFrame& dst = target == 0 ? out : target == 1 ? src : larger;
                ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
                const auto g = CProgressiveStretch::MakeGeometry(w, h, v[0], v[1]);
                TestFrame scaled(w, h, f);
                CFrame s, d;
                ASSERT_TRUE(s.Init(original.Ptr()) && d.Init(scaled.Ptr()));
                const Processors::Rect whole{0, 0, w, h};
                ASSERT_TRUE(Processors::CResize().Process(&s, &d, g.source, whole, 1, 0, 0, 0, 0));
                for (int x = 0; x < w; ++x) {
                    const float p = g.SourceColumn(x);
                    const int column = static_cast<int>(std::floor(p));
                    const int m = static_cast<int>((p - column) * 255);
                    for (int y = 0; y < h; ++y) {
                        const RGBA8 a = scaled.Get8(column, y), b = scaled.Get8(column + 1, y);
                        auto colour = [m](int l, int r) { return uint8_t((l * (255 - m) + r * m) >> 8); };
                        const RGBA8 want{colour(a.r, b.r), colour(a.g, b.g), colour(a.b, b.b),
                                         uint8_t(a.a + (((b.a - a.a) * m) >> 8))};
                        ASSERT_EQ(dst.Get8(x, y), want) << "pixel " << x << "," << y;
                    }
                }
                if (target == 2) {
                    EXPECT_EQ(larger.Get8(w, 0), (RGBA8{1, 2, 3, 4}));
                    EXPECT_EQ(larger.Get8(0, h), (RGBA8{1, 2, 3, 4}));
                }
            }
}

TEST_F(ProgressiveStretch, NarrowFramesAreRefused) {
    for (int w : {1}) {
        TestFrame src(w, 6, PF_BGRA8), dst(w, 6, PF_BGRA8);
        FillPattern(src);
        ExpectRefusedUntouched(effect, &host, src, dst, "one column");
    }
    TestFrame src(2, 1, PF_ARGB32F), dst(2, 1, PF_ARGB32F);
    FillPattern(src);
    EXPECT_TRUE(RenderCPU(effect, &host, src, dst)) << "two columns are enough";
}

TEST_F(ProgressiveStretch, FormatsAgree) {
    ASSERT_TRUE(host.LoadPreset(effect, 4));  // "Partial Crop"
    TestFrame ref(24, 12, PF_BGRA8), refOut(24, 12, PF_BGRA8);
    FillPattern(ref, 1);
    ASSERT_TRUE(RenderCPU(effect, &host, ref, refOut));
    for (PixelFormat f : kHostFormats) {
        SCOPED_TRACE(f);
        TestFrame src(24, 12, f), dst(24, 12, f);
        FillPattern(src, 1);
        ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
        // 8-bit layouts agree exactly; float frames within the 8-bit scaling
        // and truncation.
        EXPECT_LE(MaxDifference(dst, refOut), IsEightBit(f) ? 0.0f : 2.0f / 255);
    }
}

TEST_F(ProgressiveStretch, OrientationsInPlaceAndOtherFormats) {
    ASSERT_TRUE(host.LoadPreset(effect, 1));
    ExpectOrientationsAgree(effect, &host, 20, 8, 0.0f);
    ExpectInPlaceSame(effect, &host, 20, 8);
    TestFrame src(4, 2, PF_Plane8), dst(4, 2, PF_Plane8);
    *src.At(1, 1) = 9;
    *dst.At(1, 1) = 3;
    EXPECT_TRUE(RenderCPU(effect, &host, src, dst));
    EXPECT_EQ(*dst.At(1, 1), 3) << "other layouts are left as they were";
}

TEST_F(ProgressiveStretch, BadInputs) {
    ExpectBadInputsRefused(effect, host, kCheckedSliders);
    ExpectBadFloatPixelsContained(effect, &host, false);
}

// A crop past the slider gives the geometry of the slider's end.
TEST(ProgressiveStretchNumbers, CropPastTheSliderIsHeldAtItsEnd) {
    const CProgressiveStretch::Geometry end = CProgressiveStretch::MakeGeometry(64, 48, 0.5f, 1.0f),
                                        past = CProgressiveStretch::MakeGeometry(64, 48, 0.5f, 1e10f);
    EXPECT_EQ(past.source.left, end.source.left);
    EXPECT_EQ(past.source.right, end.source.right);
    EXPECT_EQ(past.source.top, end.source.top);
    EXPECT_EQ(past.source.bottom, end.source.bottom);
}

class ProgressiveStretchGL : public GLEffectTest {};

TEST_F(ProgressiveStretchGL, RefusesNonFiniteSliders) {
    IVideoEffect* effect = new CProgressiveStretch;
    ExpectBadSlidersRefusedGPU(effect, *host, kCheckedSliders);
    effect->Release();
}

// The GPU scales the crop with its own pixel-centre interpolation and blends
// the columns with the CPU's weights: 8-bit within 2/255 (the CPU's
// fixed-point scaling and truncation), float within 1e-4.
TEST_F(ProgressiveStretchGL, MatchesTheCPU) {
    IVideoEffect* effect = new CProgressiveStretch;
    ExpectGPUMatchesCPU(effect, *host, {0, 1, 2, 3, 4, 5}, 2.01f / 255, 1e-4f, 24, 12);
    effect->Release();
}

}  // namespace
