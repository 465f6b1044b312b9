// "Noise Reducer": tables, derived terms, "Reset to None" results, noise
// and edges (on the outermost bands too), the replicated ring, formats, in
// place, and bad input.
#include "EffectCase.h"
#include "NoiseReducer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace efftest;
using TestHost::RGBA;
using TestHost::RGBA8;
using TestHost::TestFrame;

namespace {

using NoiseReducer = EffectTest<CNoiseReducer>;

TEST_F(NoiseReducer, Tables) {
    EXPECT_STREQ(effect->GetName(), "Noise Reducer");
    EXPECT_EQ(effect->GetCaps(), 961u);
    ExpectParams(effect, {{"Reduction", PT_Slider, 0, 100, Bits(0.128f), 0, 0, 48, 30},
                          {"Edges", PT_Slider, 0, 100, Bits(0.032f), 66, 0, 48, 30}});
    ExpectToolTips(effect, {"Sets the amount of noise reduction", "Increases sensitivity to edges in the image"});
    ExpectPresetNames(effect, {"Reset to None", "Light", "Maximum", "Painted", "Strong"});
    const float values[5][2] = {{0, 0}, {0.13f, 0.78f}, {1, 1}, {1, 0}, {0.455f, 0.78f}};
    for (unsigned p = 0; p < 5; ++p)
        for (unsigned i = 0; i < 2; ++i) EXPECT_EQ(PresetSlider(effect, p, i), values[p][i]);
    EffectParam out;
    EXPECT_FALSE(effect->EnumPresetData(5, 0, &out));
    EXPECT_FALSE(effect->EnumPresetData(0, 2, &out));
    void* gpu = nullptr;
    EXPECT_NE(effect->QueryInterface(IID_VideoGPUEffect, &gpu), S_OK) << "CPU only";
}

TEST_F(NoiseReducer, DerivedTerms) {
    CNoiseReducer::Settings s = CNoiseReducer::Derive(0.128f, 0.78f);
    EXPECT_NEAR(s.valueVariance, 13.21f, 0.01f);
    EXPECT_NEAR(s.positionVariance, 1.321f, 0.001f);
    EXPECT_NEAR(s.cannyLow, 56.1f, 1e-3f);
    EXPECT_NEAR(s.cannyHigh, 84.15f, 1e-3f);
    s = CNoiseReducer::Derive(1.0f, 1.0f);
    EXPECT_NEAR(s.valueVariance, 786.8f, 0.1f);
    EXPECT_NEAR(s.positionVariance, 78.68f, 0.01f);
    EXPECT_EQ(s.cannyLow, 0.0f);
    EXPECT_EQ(s.cannyHigh, 0.0f);
    s = CNoiseReducer::Derive(0.0f, 0.0f);
    EXPECT_NEAR(s.valueVariance, 0.0025f, 1e-6f);
    EXPECT_EQ(s.cannyLow, 255.0f);
    EXPECT_EQ(s.cannyHigh, 382.5f);
    EXPECT_EQ(CNoiseReducer::Window(720), 9);
    EXPECT_EQ(CNoiseReducer::Window(1920), 25);
    EXPECT_EQ(CNoiseReducer::Window(100), 3);
    EXPECT_EQ(CNoiseReducer::Window(5), 3);
}

// Gradients with a hard step and fine texture.
void Picture(TestFrame& f) {
    f.Generate8([](int x, int y) {
        const int step = x < 20 ? 40 : 170;
        return RGBA8{uint8_t(step + (x * 3) % 17 + y), uint8_t(200 - 2 * y - (x % 5)), uint8_t(step / 2 + 30),
                     uint8_t(x * 6 + y)};
    });
}

// "Reset to None" rebuilds the picture about 2.5% brighter: details of
// either sign survive the 8-bit bands (a hard step included).
TEST_F(NoiseReducer, ResetToNoneGivesThePictureBackBrighter) {
    host.LoadPreset(effect, 0);
    for (PixelFormat f : kHostFormats) {
        SCOPED_TRACE(f);
        TestFrame src(40, 30, f), dst(40, 30, f);
        Picture(src);
        ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
        float worst = 0;
        for (int y = 2; y < 28; ++y)
            for (int x = 2; x < 38; ++x) {
                const RGBA a = src.Get(x, y), b = dst.Get(x, y);
                for (auto [in, out] : {std::pair<float, float>{a.r, b.r}, {a.g, b.g}, {a.b, b.b}}) {
                    const float want = f == PF_BGRA32F || f == PF_ARGB32F ? in * 1.025f : std::min(in * 1.025f, 1.0f);
                    worst = std::max(worst, std::fabs(out - want));
                }
                EXPECT_EQ(b.a, a.a);
            }
        EXPECT_LT(worst, 3.5f / 255);
    }
}

TEST_F(NoiseReducer, FlatPlanesStayFlat) {
    host.LoadPreset(effect, 2);  // "Maximum"
    TestFrame src(16, 12, PF_BGRA32F), dst(16, 12, PF_BGRA32F);
    src.Fill({0.4f, 0.6f, 0.2f, 0.5f});
    ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x) {
            const RGBA c = dst.Get(x, y);
            ASSERT_NEAR(c.r, 0.4f * 1.025f, 1.0f / 255) << x << "," << y;
            ASSERT_NEAR(c.g, 0.6f * 1.025f, 1.0f / 255);
            ASSERT_NEAR(c.b, 0.2f * 1.025f, 1.0f / 255);
            ASSERT_EQ(c.a, 0.5f);
        }
}

// Grey 128 with +-20 noise.
void Noise(TestFrame& f, int seed) {
    std::mt19937 rng(seed);
    f.Generate8([&](int, int) {
        const uint8_t v = static_cast<uint8_t>(108 + rng() % 41);
        return RGBA8{v, v, v, 255};
    });
}

double Spread(const TestFrame& f) {
    double mean = 0, sq = 0;
    int n = 0;
    for (int y = 2; y < f.Height() - 2; ++y)
        for (int x = 2; x < f.Width() - 2; ++x, ++n) {
            const double v = f.Get8(x, y).g;
            mean += v;
            sq += v * v;
        }
    mean /= n;
    return std::sqrt(sq / n - mean * mean);
}

TEST_F(NoiseReducer, ReducesNoiseAndEdgesKeepDetail) {
    // 480 pixels wide: a 7 x 7 window on the bands.
    TestFrame src(480, 40, PF_BGRA8), strong(480, 40, PF_BGRA8), keep(480, 40, PF_BGRA8);
    Noise(src, 3);
    host.LoadPreset(effect, 3);  // "Painted": Reduction 1, Edges 0
    ASSERT_TRUE(RenderCPU(effect, &host, src, strong));
    EXPECT_LT(Spread(strong), Spread(src) * 0.7);
    host.LoadPreset(effect, 2);  // "Maximum": Edges 1 keeps every gradient's bands
    ASSERT_TRUE(RenderCPU(effect, &host, src, keep));
    EXPECT_GT(Spread(keep), Spread(strong) * 1.2);
}

// With "Edges" at 1 the bands keep their values wherever the approximation
// has an edge, the outermost band rows and columns included. Bright lines on
// dark ground put such an edge on the outermost band column, which the band
// filter would change (it wraps the far side of the picture around next to
// it), and leave flat ground, which the filter keeps, on the column inside
// it. The third pixel from that side is built from these two columns alone:
// it comes back as the picture's own, 2.5% brighter. Red carries the lines
// as columns, green the same lines as rows.
TEST_F(NoiseReducer, EdgesOnTheOutermostBandsKeepTheirValues) {
    host.LoadPreset(effect, 2);  // "Maximum": Reduction 1, Edges 1
    constexpr int kSize = 24;
    const struct Case {
        const char* sides;
        int lines[2];
        int checked;
    } cases[] = {{"left and top", {2, 19}, 2}, {"right and bottom", {1, 20}, kSize - 3}};
    for (const Case& c : cases) {
        auto level = [&](int i) { return uint8_t(i == c.lines[0] || i == c.lines[1] ? 240 : 40); };
        const float want = level(c.checked) * 1.025f / 255;
        for (PixelFormat f : kHostFormats) {
            SCOPED_TRACE(testing::Message() << c.sides << ", format " << f);
            TestFrame src(kSize, kSize, f), dst(kSize, kSize, f);
            src.Generate8([&](int x, int y) { return RGBA8{level(x), level(y), 128, 255}; });
            ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
            for (int i = 2; i < kSize - 2; ++i) {
                EXPECT_NEAR(dst.Get(c.checked, i).r, want, 2.5f / 255) << "column " << c.checked << ", row " << i;
                EXPECT_NEAR(dst.Get(i, c.checked).g, want, 2.5f / 255) << "row " << c.checked << ", column " << i;
            }
        }
    }
}

TEST_F(NoiseReducer, OuterRingRepeatsTheNearestInnerPixel) {
    host.LoadPreset(effect, 4);
    TestFrame src(23, 17, PF_ARGB32F), dst(23, 17, PF_ARGB32F);
    FillPattern(src, 2);
    ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 23; ++x) {
            const RGBA want = dst.Get(std::min(std::max(x, 2), 20), std::min(std::max(y, 2), 14));
            const RGBA got = dst.Get(x, y);
            EXPECT_EQ(got.r, want.r) << x << "," << y;
            EXPECT_EQ(got.b, want.b);
            EXPECT_EQ(got.a, src.Get(x, y).a) << "alpha is the source's";
        }
}

TEST_F(NoiseReducer, FormatsAgreeAndInPlaceEqualsAnotherFrame) {
    host.LoadPreset(effect, 4);
    for (bool negative : {false, true})
        for (PixelFormat f : kHostFormats) {
            SCOPED_TRACE(testing::Message() << f << " negative " << negative);
            // Rows run the other way in memory with a negative stride, and
            // the transform's grid with them: each layout has its reference.
            TestFrame ref(30, 20, PF_BGRA8, true, negative), refOut(30, 20, PF_BGRA8, true, negative);
            Picture(ref);
            ASSERT_TRUE(RenderCPU(effect, &host, ref, refOut));
            TestFrame src(30, 20, f, true, negative), dst(30, 20, f, true, negative), same(30, 20, f, true, negative);
            Picture(src);
            Picture(same);
            ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
            // Float planes pass through 8-bit bands too, but keep their
            // fractions elsewhere.
            EXPECT_LE(MaxDifference(dst, refOut), f == PF_BGRA8 || f == PF_ARGB8 ? 0.0f : 2.5f / 255);
            RenderInfo info = ProgressiveInfo();
            ASSERT_TRUE(effect->Render(&host, same.Ptr(), nullptr, same.Ptr(), &info));
            EXPECT_EQ(MaxDifference(dst, same), 0.0f);
        }
}

// A band border wider than the band: the border wraps around as often as
// it needs.
TEST_F(NoiseReducer, WideShortFrames) {
    host.LoadPreset(effect, 2);
    TestFrame src(1000, 6, PF_BGRA8), dst(1000, 6, PF_BGRA8);  // window 13: a border of 6 on bands 3 high
    Picture(src);
    ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
    TestFrame tall(5, 400, PF_BGRA32F), tallOut(5, 400, PF_BGRA32F);
    FillPattern(tall, 1);
    ASSERT_TRUE(RenderCPU(effect, &host, tall, tallOut));
}

// The band border of a wide, short frame is wider than the band is high:
// every border pixel still takes the periodic value, and a destination
// without room for the border is refused.
TEST(NoiseReducerBorder, WrapsAsOftenAsNeeded) {
    const int w = 7, h = 2, border = 5;
    CFrame src, dst;
    ASSERT_TRUE(src.Init(w, h, 4, nullptr, PF_Plane32F, true, false));
    ASSERT_TRUE(dst.Init(w + 2 * border, h + 2 * border, 4, nullptr, PF_Plane32F, true, false));
    auto at = [](CFrame& f, int x, int y) { return reinterpret_cast<float*>(f.data + y * f.stride) + x; };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) *at(src, x, y) = float(10 * y + x);
    ASSERT_TRUE(CNoiseReducer::CopyWrapBorder(src, 0, 0, w, h, dst, border));
    for (int y = 0; y < h + 2 * border; ++y)
        for (int x = 0; x < w + 2 * border; ++x) {
            const int sx = ((x - border) % w + w) % w, sy = ((y - border) % h + h) % h;
            ASSERT_EQ(*at(dst, x, y), float(10 * sy + sx)) << x << "," << y;
        }
    // In place, the block already at (border, border).
    ASSERT_TRUE(CNoiseReducer::CopyWrapBorder(dst, border, border, w, h, dst, border));
    EXPECT_EQ(*at(dst, 0, 0), float(10 * 1 + 2));
    CFrame small;
    ASSERT_TRUE(small.Init(w + 2 * border - 1, h + 2 * border, 4, nullptr, PF_Plane32F, true, false));
    *at(small, 0, 0) = -1;
    EXPECT_FALSE(CNoiseReducer::CopyWrapBorder(src, 0, 0, w, h, small, border));
    EXPECT_EQ(*at(small, 0, 0), -1.0f);
    EXPECT_FALSE(CNoiseReducer::CopyWrapBorder(src, 1, 0, w, h, dst, border)) << "a block outside the source";
}

TEST_F(NoiseReducer, RefusesBadInput) {
    TestFrame src(8, 8, PF_BGRA8), dst(8, 8, PF_BGRA8), other(8, 8, PF_ARGB8), small(7, 8, PF_BGRA8);
    FillPattern(src);
    for (TestFrame* f : {&dst, &other, &small}) f->Fill8({1, 2, 3, 4});
    RenderInfo info = ProgressiveInfo();
    EXPECT_FALSE(effect->Render(nullptr, src.Ptr(), nullptr, dst.Ptr(), &info));
    EXPECT_FALSE(effect->Render(&host, src.Ptr(), nullptr, dst.Ptr(), nullptr));
    EXPECT_FALSE(RenderCPU(effect, &host, src, other));
    EXPECT_FALSE(RenderCPU(effect, &host, src, small)) << "a destination narrower than the source";
    for (auto size : {std::pair<int, int>{4, 8}, {8, 4}, {1, 9}}) {
        TestFrame tiny(size.first, size.second, PF_BGRA8), out(size.first, size.second, PF_BGRA8);
        out.Fill8({1, 2, 3, 4});
        EXPECT_FALSE(RenderCPU(effect, &host, tiny, out)) << size.first << "x" << size.second;
        EXPECT_EQ(out.Get8(0, 0), (RGBA8{1, 2, 3, 4}));
    }
    for (float bad : {NAN, INFINITY}) {
        host.SetSlider(0, bad);
        EXPECT_FALSE(RenderCPU(effect, &host, src, dst));
        host.SetSlider(0, 0.5f);
        host.SetSlider(1, bad);
        EXPECT_FALSE(RenderCPU(effect, &host, src, dst));
        host.SetSlider(1, 0.5f);
    }
    FrameParams odd = src.Params();
    odd.format = PixelFormat(9);
    EXPECT_FALSE(effect->Render(&host, &odd, nullptr, dst.Ptr(), &info));
    for (TestFrame* f : {&dst, &other, &small})
        for (int y = 0; y < f->Height(); ++y)
            for (int x = 0; x < f->Width(); ++x) ASSERT_EQ(f->Get8(x, y), (RGBA8{1, 2, 3, 4}));
    CNoiseReducer* reducer = static_cast<CNoiseReducer*>(effect);
    CFrame plane;
    ASSERT_TRUE(plane.Init(8, 8, 4, nullptr, PF_Plane32F, true, false));
    EXPECT_FALSE(reducer->Filter_32fC1R(nullptr, &plane, 1, 1, 3, NAN, 1, true, false));
    EXPECT_FALSE(reducer->Filter_32fC1R(nullptr, nullptr, 1, 1, 3, 1, 1, true, false));
}

}  // namespace
