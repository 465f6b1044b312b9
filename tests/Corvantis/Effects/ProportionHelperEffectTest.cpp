// "Proportion Helper": tables, the guides by pixel counts, the negative
// composite, both row orders, fields, formats, in place and bad inputs.
#include "EffectCase.h"
#include "ProportionHelper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

using namespace efftest;
using TestHost::RGBA;
using TestHost::RGBA8;
using TestHost::TestFrame;

namespace {

enum { kShape, kFlipH, kFlipV, kCenter, kScale, kAngle, kThickness, kDisable };

const RGBA8 kColour{200, 100, 0, 255};

class ProportionHelper : public EffectTest<CProportionHelper> {
protected:
    void SetUp() override {
        EffectTest<CProportionHelper>::SetUp();
        host.SetSlider(kThickness, 0.0f);
    }
    // Guide pixels: those that differ from the plain colour.
    static bool Guide(const TestFrame& f, int x, int y) { return f.Get8(x, y) != kColour; }
    static std::set<int> GuideColumns(const TestFrame& f, int y) {
        std::set<int> s;
        for (int x = 0; x < f.Width(); ++x)
            if (Guide(f, x, y)) s.insert(x);
        return s;
    }
    static std::set<int> GuideRows(const TestFrame& f, int x) {
        std::set<int> s;
        for (int y = 0; y < f.Height(); ++y)
            if (Guide(f, x, y)) s.insert(y);
        return s;
    }
    static int GuideCount(const TestFrame& f) {
        int n = 0;
        for (int y = 0; y < f.Height(); ++y)
            for (int x = 0; x < f.Width(); ++x) n += Guide(f, x, y);
        return n;
    }
};

TEST_F(ProportionHelper, Tables) {
    EXPECT_STREQ(effect->GetName(), "Proportion Helper");
    EXPECT_EQ(effect->GetCaps(), 961u);
    ExpectParams(effect, {{"Shape", PT_List, 0, 0, 0, 0, 0, 174, 20},
                          {"Flip Horizontal", PT_Check, 0, 0, 0, 198, 0, 114, 10},
                          {"Flip Vertical", PT_Check, 0, 0, 0, 198, 30, 114, 10},
                          {"Center", PT_Point, 0, 0, Bits(0.5f) | (Bits(0.5f) << 32), 0, 70, 180, 30},
                          {"Scale", PT_Slider, 0, 100, Bits(1.0f), 198, 70, 48, 30},
                          {"Angle", PT_Slider, 0, 180, Bits(0.0f), 264, 70, 48, 30},
                          {"Thickness", PT_Slider, 0, 100, Bits(0.175f), 330, 70, 48, 30},
                          {"Disable", PT_Check, 0, 0, 0, 318, 30, 64, 10}});
    EffectParamSetup s;
    ASSERT_TRUE(effect->EnumParam(0, &s));
    ASSERT_EQ(s.nItems, 6);
    const char* shapes[] = {"Rule of Thirds", "Golden Section", "Golden Spiral", "Spiral Sections",
                            "Golden Triangles", "Diagonals"};
    for (int i = 0; i < 6; ++i) EXPECT_STREQ(s.szItems[i], shapes[i]);
    ExpectToolTips(effect, {"Provides range of composition guidelines ", "Flips the shape horizontally",
                            "Flips the shape vertically", "Sets proportion shape's position",
                            "Adjusts dimensions of shape", "Rotates the shape", "Makes shape thicker", "Disable"});
    ExpectPresetNames(effect, {"Diagonals", "Golden Section", "Golden Spiral", "Golden Triangles", "Reset to None",
                               "Rule of Thirds", "Spiral Sections"});
    const int shapeOf[7] = {5, 1, 2, 4, 0, 0, 3};
    for (unsigned p = 0; p < 7; ++p) {
        SCOPED_TRACE(p);
        const bool reset = p == 4;
        EffectParam v;
        ASSERT_TRUE(effect->EnumPresetData(p, kShape, &v));
        EXPECT_EQ(v.value.raw, uint64_t(shapeOf[p]));
        for (unsigned c : {kFlipH, kFlipV, kDisable}) {
            ASSERT_TRUE(effect->EnumPresetData(p, c, &v));
            EXPECT_EQ(v.value.raw & 0xFF, 0u);
        }
        ASSERT_TRUE(effect->EnumPresetData(p, kCenter, &v));
        EXPECT_EQ(v.value.pt[0], 0.5001f);
        EXPECT_EQ(v.value.pt[1], 0.4999f);
        EXPECT_EQ(PresetSlider(effect, p, kScale), 1.0f);
        EXPECT_EQ(PresetSlider(effect, p, kAngle), reset ? 0.0f : 0.0001f);
        EXPECT_EQ(PresetSlider(effect, p, kThickness), reset ? 0.0f : 0.0501f);
    }
    EffectParam out;
    EXPECT_FALSE(effect->EnumPresetData(7, 0, &out));
    EXPECT_FALSE(effect->EnumPresetData(0, 8, &out));
    EXPECT_FALSE(effect->EnumPresetData(0, 0, nullptr));
    void* gpu = nullptr;
    EXPECT_NE(effect->QueryInterface(IID_VideoGPUEffect, &gpu), S_OK);
    EXPECT_EQ(gpu, nullptr);
}

TEST_F(ProportionHelper, NegativeOfTheWorkedExample) {
    EXPECT_EQ(CProportionHelper::Negative(uint8_t(200), 128), 127);
    EXPECT_EQ(CProportionHelper::Negative(uint8_t(100), 128), 126);
    EXPECT_EQ(CProportionHelper::Negative(uint8_t(0), 128), 126);
    EXPECT_EQ(CProportionHelper::Negative(uint8_t(200), 0), 55 * 255 >> 8);
    EXPECT_NEAR(CProportionHelper::Negative(0.25f, 0), 0.75f, 1e-6);
    EXPECT_NEAR(CProportionHelper::Negative(0.25f, 255), 0.25f, 1e-6);
}

// The corner of a 40 x 20 box centred at (100, 50) after the rotation.
// The degree constant puts sin 90 and sin 30 just below 1 and 0.5, so the
// truncations give 19 for c sin 90 at 0 degrees, and so on.
TEST_F(ProportionHelper, CornerPositions) {
    struct Case {
        int e, x, y;
    };
    auto s = [](double deg) { return std::sin(deg * 0.017453292); };
    const Case cases[] = {{180, 120, 60},
                          {90, 90, 70},
                          {0, 81, 41},
                          {30, 100 - int(10 * s(30) + int(20 * s(60))), 50 + int(int(20 * s(30)) - s(60) * 10)},
                          {120, int(int(20 * s(30) + 100) - s(60) * 10), int(10 * s(30) + int(20 * s(60) + 50))}};
    for (const Case& c : cases) {
        int x = 0, y = 0;
        CProportionHelper::FindCornerPosition(100, 50, 40, 20, c.e, &x, &y);
        EXPECT_EQ(x, c.x) << c.e;
        EXPECT_EQ(y, c.y) << c.e;
    }
    CProportionHelper::FindCornerPosition(100, 50, 40, 20, 30, nullptr, nullptr);
}

// The turned box of the render has its corners where FindCornerPosition
// puts them (memory rows, the angle as the render takes it for each row
// order), not at their mirror images, the corners of the opposite turn.
TEST_F(ProportionHelper, TurnedBoxCornersFollowFindCornerPosition) {
    const int N = 200, C = N / 2, side = N / 2;
    host.SetSlider(kScale, 0.5f);
    host.SetSlider(kAngle, 30.0f / 180);
    for (PixelFormat f : kHostFormats)
        for (bool topDown : {false, true}) {
            SCOPED_TRACE(testing::Message() << "format " << f << (topDown ? " top-down" : " bottom-up"));
            TestFrame src(N, N, f, topDown), dst(N, N, f, topDown);
            src.Fill8(kColour);
            ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
            int x = 0, y = 0;
            CProportionHelper::FindCornerPosition(C, C, side, side, topDown ? 150 : 30, &x, &y);
            // Guide pixels within 2 px of a memory position.
            auto near = [&](int mx, int my) {
                int n = 0;
                for (int v = my - 2; v <= my + 2; ++v)
                    for (int u = mx - 2; u <= mx + 2; ++u)
                        if (u >= 0 && v >= 0 && u < N && v < N && (u - mx) * (u - mx) + (v - my) * (v - my) <= 4)
                            n += Guide(dst, u, topDown ? v : N - 1 - v);
                return n;
            };
            // The four corners of the square box: the one found, turned about the centre.
            int cx = x - C, cy = y - C;
            for (int k = 0; k < 4; ++k) {
                EXPECT_GT(near(C + cx, C + cy), 0) << "corner " << C + cx << "," << C + cy;
                EXPECT_EQ(near(C + cx, C - cy), 0) << "mirror " << C + cx << "," << C - cy;
                const int t = cx;
                cx = -cy;
                cy = t;
            }
        }
}

TEST_F(ProportionHelper, DisableCopiesTheFrame) {
    host.SetCheck(kDisable, true);
    for (PixelFormat f : kHostFormats) {
        TestFrame src(30, 20, f), dst(30, 20, f);
        FillPattern(src);
        ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
        EXPECT_EQ(MaxDifference(src, dst), 0.0f);
    }
}

// Thirds of a 90 x 60 square-pixel frame: columns at 30 and 60 (29 and 59
// for top-down rows, whose guide is turned half round), rows 19 and 39 on
// screen for both row orders, and the outline; in negative colours.
TEST_F(ProportionHelper, RuleOfThirdsOneThinLineEach) {
    for (bool topDown : {false, true}) {
        SCOPED_TRACE(topDown);
        TestFrame src(90, 60, PF_BGRA8, topDown), dst(90, 60, PF_BGRA8, topDown);
        src.Fill8(kColour);
        ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
        const std::set<int> columns = topDown ? std::set<int>{0, 29, 59, 89} : std::set<int>{0, 30, 60, 89};
        EXPECT_EQ(GuideColumns(dst, 10), columns);
        EXPECT_EQ(GuideRows(dst, 10), (std::set<int>{0, 19, 39, 59}));
        EXPECT_EQ(dst.Get8(columns.count(30) ? 30 : 29, 10), (RGBA8{54, 154, 254, 255}));  // (255 - c) * 255 >> 8
    }
}

// Thickness 1 on 1920 x 1080: bars T = 63 wide.
TEST_F(ProportionHelper, FullThicknessBarsOnFullHD) {
    host.SetSlider(kThickness, 1.0f);
    TestFrame src(1920, 1080, PF_BGRA8, false), dst(1920, 1080, PF_BGRA8, false);
    src.Fill8(kColour);
    ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
    EXPECT_EQ(GuideColumns(dst, 500).size(), 63u * 2 + 2);
}

// Every shape draws inside the box and its outline; golden sections by
// their columns.
TEST_F(ProportionHelper, ShapesByPixelCounts) {
    TestFrame src(200, 120, PF_BGRA8, false), dst(200, 120, PF_BGRA8, false);
    src.Fill8(kColour);
    const int outline = 2 * 200 + 2 * 118;
    for (int shape = 0; shape < 6; ++shape) {
        host.SetChoice(kShape, shape);
        ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
        EXPECT_GT(GuideCount(dst), outline + 150) << shape;
    }
    host.SetChoice(kShape, 1);
    ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
    EXPECT_EQ(GuideColumns(dst, 10), (std::set<int>{0, 76, 123, 199}));  // int(0.618 * 200), int(200 - 123.6)
    host.SetChoice(kShape, 5);  // diagonals pass through the centre
    ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
    EXPECT_TRUE(Guide(dst, 100, 60) || Guide(dst, 99, 60) || Guide(dst, 100, 59));
    EXPECT_FALSE(Guide(dst, 100, 20));
}

// Both row orders show the same guide on screen (up to single pixels of
// the integer rules).
TEST_F(ProportionHelper, BothRowOrdersShowTheSameGuide) {
    for (int shape = 0; shape < 6; ++shape)
        for (float angle : {0.0f, 0.2f, 0.5f}) {
            SCOPED_TRACE(testing::Message() << "shape " << shape << " angle " << angle);
            host.SetChoice(kShape, shape);
            host.SetSlider(kAngle, angle);
            host.SetSlider(kScale, 0.6f);
            host.SetPoint(kCenter, 0.3f, 0.6f);
            host.SetSlider(kThickness, 0.2f);
            TestFrame src0(120, 80, PF_BGRA8, false), dst0(120, 80, PF_BGRA8, false), src1(120, 80, PF_BGRA8, true),
                dst1(120, 80, PF_BGRA8, true);
            src0.Fill8(kColour);
            src1.Fill8(kColour);
            ASSERT_TRUE(RenderCPU(effect, &host, src0, dst0));
            ASSERT_TRUE(RenderCPU(effect, &host, src1, dst1));
            int differ = 0;
            for (int y = 0; y < 80; ++y)
                for (int x = 0; x < 120; ++x) {
                    const RGBA8 a = dst0.Get8(x, y), b = dst1.Get8(x, y);
                    differ += std::abs(a.r - b.r) > 64;
                }
            EXPECT_LE(differ, 120 * 80 / 25);
            EXPECT_GT(GuideCount(dst0), 100);
        }
}

// Turned a little, each row of a narrow frame meets at most two mask rows;
// the same 48 x 32 box in the middle of a wider frame, whose rows cross
// more, shows the same guide (up to the rounding of the placement).
TEST_F(ProportionHelper, NarrowAndWideFramesShowTheSameTurnedBox) {
    for (int shape = 0; shape < 6; ++shape)
        for (bool topDown : {false, true})
            for (float angle : {1.5f / 180, 178.5f / 180}) {
                SCOPED_TRACE(testing::Message() << shape << " " << topDown << " " << angle);
                host.SetChoice(kShape, shape);
                host.SetSlider(kAngle, angle);
                TestFrame src(48, 32, PF_BGRA8, topDown), narrow(48, 32, PF_BGRA8, topDown),
                    wideSrc(192, 128, PF_BGRA8, topDown), wide(192, 128, PF_BGRA8, topDown);
                src.Fill8(kColour);
                wideSrc.Fill8(kColour);
                host.SetSlider(kScale, 1);
                host.SetPoint(kCenter, 0.5f, 0.5f);
                ASSERT_TRUE(RenderCPU(effect, &host, src, narrow));
                host.SetSlider(kScale, 0.25f);
                host.SetPoint(kCenter, 0.125f, 0.5f);
                ASSERT_TRUE(RenderCPU(effect, &host, wideSrc, wide));
                int worst = 0;
                for (int y = 0; y < 32; ++y)
                    for (int x = 0; x < 48; ++x) {
                        const RGBA8 a = narrow.Get8(x, y), b = wide.Get8(x, y + 48);
                        worst = std::max({worst, std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
                    }
                EXPECT_LE(worst, 2);
                EXPECT_GT(GuideCount(narrow), 2 * 48);
            }
}

// A field render builds the mask at double height and takes every other
// row: the thin thirds at mask rows 20 and 40 of 60 reach the upper field
// (rows 10 and 20) and miss the lower one.
TEST_F(ProportionHelper, FieldsTakeAlternateMaskRows) {
    TestFrame src(90, 30, PF_BGRA8, false), upper(90, 30, PF_BGRA8, false), lower(90, 30, PF_BGRA8, false);
    src.Fill8(kColour);
    RenderInfo info = ProgressiveInfo();
    info.field = 1;
    ASSERT_TRUE(RenderCPU(effect, &host, src, upper, info));
    info.field = 2;
    ASSERT_TRUE(RenderCPU(effect, &host, src, lower, info));
    // Picture rows of bottom-up frames count from the top.
    EXPECT_EQ(GuideRows(upper, 10), (std::set<int>{29 - 20, 29 - 10, 29}));
    EXPECT_EQ(GuideRows(lower, 10), (std::set<int>{0}));
}

TEST_F(ProportionHelper, FormatsAndInPlaceAgree) {
    for (unsigned preset = 0; preset < 7; ++preset) {
        host.LoadPreset(effect, preset);
        host.SetSlider(kAngle, 0.3f);
        // A top-down frame with a negative stride lies in memory as a
        // bottom-up one: each is compared with the float render of its
        // memory order.
        TestFrame ref(64, 40, PF_BGRA32F), refOut(64, 40, PF_BGRA32F), up(64, 40, PF_BGRA32F, false),
            upOut(64, 40, PF_BGRA32F, false);
        FillPattern(ref, 3);
        FillPattern(up, 3);
        ASSERT_TRUE(RenderCPU(effect, &host, ref, refOut));
        ASSERT_TRUE(RenderCPU(effect, &host, up, upOut));
        for (PixelFormat f : kHostFormats)
            for (bool negative : {false, true}) {
                SCOPED_TRACE(testing::Message() << "preset " << preset << " format " << f << " " << negative);
                TestFrame src(64, 40, f, true, negative), dst(64, 40, f, true, negative),
                    inPlace(64, 40, f, true, negative);
                FillPattern(src, 3);
                FillPattern(inPlace, 3);
                ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
                ASSERT_TRUE(RenderCPU(effect, &host, inPlace, inPlace));
                EXPECT_EQ(MaxDifference(dst, inPlace), 0.0f);
                EXPECT_LE(MaxDifference(dst, negative ? upOut : refOut), 3.0f / 255);
            }
    }
}

// Pixel aspects of 0 or below size the guide as square pixels.
TEST_F(ProportionHelper, NonPositiveAspectCountsAsOne) {
    TestFrame src(60, 40, PF_BGRA8), square(60, 40, PF_BGRA8), other(60, 40, PF_BGRA8);
    src.Fill8(kColour);
    ASSERT_TRUE(RenderCPU(effect, &host, src, square));
    for (double aspect : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
        RenderInfo info = ProgressiveInfo();
        info.flags |= RI_PixelAspect;
        info.pixelAspect = aspect;
        ASSERT_TRUE(RenderCPU(effect, &host, src, other, info)) << aspect;
        EXPECT_EQ(MaxDifference(square, other), 0.0f) << aspect;
    }
}

TEST_F(ProportionHelper, BadInputs) {
    TestFrame src(16, 12, PF_BGRA8), other(16, 12, PF_BGRA32F);
    FillPattern(src);
    other.Fill(RGBA{0.1f, 0.2f, 0.3f, 0.4f});
    EXPECT_FALSE(RenderCPU(effect, &host, src, other));
    EXPECT_NEAR(other.Get(0, 0).r, 0.1f, 1e-6);
    EXPECT_FALSE(effect->Render(&host, src.Ptr(), nullptr, src.Ptr(), nullptr));
    EXPECT_FALSE(effect->Render(&host, nullptr, nullptr, src.Ptr(), nullptr));
    host.SetChoice(kShape, 9);
    TestFrame dst(16, 12, PF_BGRA8);
    EXPECT_FALSE(RenderCPU(effect, &host, src, dst));
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -2.0f};
    for (int shape = 0; shape < 6; ++shape)
        for (float b : bad)
            for (auto wh : {std::pair<int, int>{1, 9}, {9, 1}, {1, 1}, {2, 3}}) {
                host.LoadDefaults(effect);
                host.SetChoice(kShape, shape);
                host.SetSlider(kScale, b);
                host.SetSlider(kAngle, b);
                host.SetSlider(kThickness, b);
                host.SetPoint(kCenter, b, b);
                TestFrame s(wh.first, wh.second, PF_BGRA32F), d(wh.first, wh.second, PF_BGRA32F);
                FillPattern(s);
                EXPECT_TRUE(RenderCPU(effect, &host, s, d));
                for (int y = 0; y < wh.second; ++y)
                    for (int x = 0; x < wh.first; ++x) ASSERT_TRUE(std::isfinite(d.Get(x, y).r));
            }
}

}  // namespace
