// "Edge Smoother": tables, the threshold, staircase and straight-edge
// results in the four formats, in place, and bad input.
#include "EdgeSmoother.h"
#include "EffectCase.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace efftest;
using TestHost::RGBA;
using TestHost::RGBA8;
using TestHost::TestFrame;

namespace {

using EdgeSmoother = EffectTest<CEdgeSmoother>;

TEST_F(EdgeSmoother, Tables) {
    EXPECT_STREQ(effect->GetName(), "Edge Smoother");
    EXPECT_EQ(effect->GetCaps(), 961u);
    ExpectParams(effect, {{"Strength", PT_Slider, 0, 100, Bits(0.605f), 0, 0, 48, 30},
                          {"Show changed pixels", PT_Check, 0, 0, 0, 66, 0, 130, 10},
                          {"Soften straight lines", PT_Check, 0, 0, 0, 66, 30, 130, 10}});
    ExpectToolTips(effect,
                   {"Adjusts how much of edge is smoothed", "Highlights area impacted", "Use if lines appears uneven"});
    ExpectPresetNames(effect, {"Font Smoothing - Medium", "Font Smoothing - Strong", "Font Smoothing - Weak",
                               "Reset to None", "Smooth SD to HD Upres"});
    const float strength[5] = {0.5001f, 1.0f, 0.2501f, 0.0f, 0.975f};
    const int soften[5] = {1, 1, 1, 0, 0};
    for (unsigned p = 0; p < 5; ++p) {
        EXPECT_EQ(PresetSlider(effect, p, 0), strength[p]);
        EffectParam v;
        ASSERT_TRUE(effect->EnumPresetData(p, 1, &v));
        EXPECT_EQ(v.value.raw & 0xFF, 0u);
        ASSERT_TRUE(effect->EnumPresetData(p, 2, &v));
        EXPECT_EQ(int(v.value.raw & 0xFF), soften[p]);
    }
    EffectParam out;
    EXPECT_FALSE(effect->EnumPresetData(5, 0, &out));
    EXPECT_FALSE(effect->EnumPresetData(0, 3, &out));
    void* gpu = nullptr;
    EXPECT_NE(effect->QueryInterface(IID_VideoGPUEffect, &gpu), S_OK) << "CPU only";
    EXPECT_EQ(gpu, nullptr);
}

TEST_F(EdgeSmoother, Threshold) {
    EXPECT_EQ(CEdgeSmoother::Threshold(0.605f), 100);
    EXPECT_EQ(CEdgeSmoother::Threshold(1.0f), 0);
    EXPECT_EQ(CEdgeSmoother::Threshold(0.0f), 255);
}

// White above, black below an edge that drops one row every four columns:
// along a row the colour changes once, and the rows above and below change
// four columns earlier and later.
void Staircase(TestFrame& f) {
    f.Generate8([](int x, int y) {
        const bool black = x < 4 * (y - 2);
        const uint8_t v = black ? 0 : 255;
        return RGBA8{v, v, v, uint8_t(100 + x)};
    });
}

bool IsMagenta(const RGBA8& c) { return c.r == 255 && c.g == 0 && c.b == 255; }

TEST_F(EdgeSmoother, StrengthZeroLeavesThePicture) {
    host.SetSlider(0, 0.0f);
    host.SetCheck(2, true);
    for (PixelFormat f : kHostFormats)
        for (bool flipped : {true, false})
            for (bool negative : {false, true}) {
                TestFrame src(40, 12, f, flipped, negative), dst(40, 12, f, flipped, negative);
                Staircase(src);
                ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
                EXPECT_EQ(MaxDifference(src, dst), 0.0f) << f << flipped << negative;
            }
}

TEST_F(EdgeSmoother, MarksOnlyBesideTheSteps) {
    host.SetSlider(0, 1.0f);
    host.SetCheck(1, true);
    for (PixelFormat f : kHostFormats) {
        SCOPED_TRACE(f);
        TestFrame src(40, 12, f), dst(40, 12, f);
        Staircase(src);
        ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
        int marked = 0, fullRows = 0;
        for (int y = 0; y < 12; ++y) {
            const int x0 = std::max(0, std::min(40, 4 * (y - 2)));  // first white pixel of the row
            int inRow = 0;
            for (int x = 0; x < 40; ++x) {
                const RGBA8 c = dst.Get8(x, y);
                EXPECT_EQ(c.a, src.Get8(x, y).a);
                if (!IsMagenta(c)) {
                    EXPECT_EQ(c, src.Get8(x, y)) << x << "," << y;
                    continue;
                }
                ++marked;
                ++inRow;
                EXPECT_TRUE(x >= x0 - 3 && x <= x0 + 2) << "a mark away from the step at " << x << "," << y;
            }
            if (inRow == 6) ++fullRows;
        }
        EXPECT_GE(fullRows, 6) << "three pixels on each side of each inner step";
        EXPECT_EQ(marked, 6 * fullRows);
    }
}

TEST_F(EdgeSmoother, StepsTakeTheBlurredColours) {
    host.SetSlider(0, 1.0f);
    TestFrame src(40, 12, PF_BGRA8), dst(40, 12, PF_BGRA8);
    Staircase(src);
    ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
    // Row 5: the step is at x = 12; rows 4 and 6 change at 8 and 16.
    // Pixel (12, 5) is white; its 3 x 3 neighbourhood holds black at (11, 6)
    // only... and at (13, 6), (12, 6) as well: row 6 is black up to 15.
    auto blurred = [&](int x, int y) {
        int sum = 0;
        const int w[3] = {1, 2, 1};
        for (int j = -1; j <= 1; ++j)
            for (int i = -1; i <= 1; ++i) sum += w[i + 1] * w[j + 1] * src.Get8(x + i, y + j).g;
        return (sum + 8) >> 4;
    };
    for (int x = 9; x <= 14; ++x) EXPECT_EQ(dst.Get8(x, 5).g, blurred(x, 5)) << x;
    EXPECT_EQ(dst.Get8(20, 5), src.Get8(20, 5));
}

TEST_F(EdgeSmoother, SoftensStraightEdgesOnlyWhenAsked) {
    host.SetSlider(0, 1.0f);
    TestFrame src(20, 10, PF_ARGB8), dst(20, 10, PF_ARGB8);
    src.Generate8([](int x, int) {
        const uint8_t v = x < 10 ? 0 : 255;
        return RGBA8{v, v, v, 200};
    });
    ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
    EXPECT_EQ(MaxDifference(src, dst), 0.0f) << "a straight edge has no steps";
    host.SetCheck(2, true);
    ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) {
            if (x == 9)
                EXPECT_EQ(dst.Get8(x, y), (RGBA8{64, 64, 64, 200})) << "column left of the edge, row " << y;
            else
                EXPECT_EQ(dst.Get8(x, y), src.Get8(x, y)) << x << "," << y;
        }
}

TEST_F(EdgeSmoother, FormatsAgreeAndInPlaceEqualsAnotherFrame) {
    host.SetSlider(0, 0.8f);
    host.SetCheck(2, true);
    TestFrame ref(24, 16, PF_BGRA8), refOut(24, 16, PF_BGRA8);
    FillPattern(ref, 3);
    ASSERT_TRUE(RenderCPU(effect, &host, ref, refOut));
    EXPECT_GT(MaxDifference(ref, refOut), 0.0f) << "something changed";
    for (PixelFormat f : kHostFormats) {
        SCOPED_TRACE(f);
        TestFrame src(24, 16, f), dst(24, 16, f), same(24, 16, f);
        FillPattern(src, 3);
        FillPattern(same, 3);
        ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
        EXPECT_LE(MaxDifference(dst, refOut), f == PF_BGRA8 || f == PF_ARGB8 ? 0.0f : 0.51f / 255);
        RenderInfo info = ProgressiveInfo();
        ASSERT_TRUE(effect->Render(&host, same.Ptr(), nullptr, same.Ptr(), &info));
        EXPECT_EQ(MaxDifference(dst, same), 0.0f);
    }
}

TEST_F(EdgeSmoother, SmallFramesSkipThePasses) {
    host.SetSlider(0, 1.0f);
    host.SetCheck(2, true);
    for (auto size : {std::pair<int, int>{6, 20}, {20, 6}, {1, 9}, {9, 1}, {1, 1}}) {
        TestFrame src(size.first, size.second, PF_BGRA32F), dst(size.first, size.second, PF_BGRA32F);
        FillPattern(src, 1);
        ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
        if (size.first < 3 || size.second < 3) {
            EXPECT_EQ(MaxDifference(src, dst), 0.0f);
        }
    }
}

TEST_F(EdgeSmoother, RefusesBadInput) {
    TestFrame src(8, 8, PF_BGRA8), dst(8, 8, PF_BGRA8), other(8, 8, PF_BGRA32F);
    FillPattern(src);
    dst.Fill8({1, 2, 3, 4});
    other.Fill8({1, 2, 3, 4});
    RenderInfo info = ProgressiveInfo();
    EXPECT_FALSE(effect->Render(nullptr, src.Ptr(), nullptr, dst.Ptr(), &info));
    EXPECT_FALSE(effect->Render(&host, src.Ptr(), nullptr, dst.Ptr(), nullptr));
    EXPECT_FALSE(RenderCPU(effect, &host, src, other));
    for (float bad : {NAN, INFINITY}) {
        host.SetSlider(0, bad);
        EXPECT_FALSE(RenderCPU(effect, &host, src, dst));
    }
    FrameParams odd = src.Params();
    odd.format = PixelFormat(8);
    EXPECT_FALSE(effect->Render(&host, &odd, nullptr, dst.Ptr(), &info));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            ASSERT_EQ(dst.Get8(x, y), (RGBA8{1, 2, 3, 4}));
            ASSERT_EQ(other.Get8(x, y), (RGBA8{1, 2, 3, 4}));
        }
    CEdgeSmoother* smoother = static_cast<CEdgeSmoother*>(effect);
    CFrame s, d;
    ASSERT_TRUE(s.Init(src.Ptr()) && d.Init(dst.Ptr()));
    EXPECT_FALSE(smoother->Antialiase_8u_AC4R(&s, &d, nullptr, 2, 0, 0, 10));
    EXPECT_FALSE(smoother->Antialiase_8u_AC4R(&s, &d, &s, 2, 0, 0, 10)) << "a blurred frame without its border";
}

}  // namespace
