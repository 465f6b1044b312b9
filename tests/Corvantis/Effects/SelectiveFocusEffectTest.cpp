// "Selective Focus": tables, the identity of "Reset to None", which side is
// blurred, Test Mask, the reduced feather, orientation, semi-transparent
// sources, narrow frames and GPU against CPU.
#include "EffectCase.h"
#include "InnerDifference.h"
#include "SamplePicture.h"
#include "SelectiveFocus.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace efftest;
using TestHost::RGBA;
using TestHost::RGBA8;
using TestHost::TestFrame;

namespace {

// Runs the selective focus effect on small synthetic frames and checks single pixels, first on the
// CPU and then on the GPU with the CPU picture as the reference. Parameters are set by index: 1 to
// 4 are the corner points, 5 the curve, 6 the feather, 7 Test Mask, 10 the blur amount and 11
// Invert. These settings live in the host and stay until they are set again or a preset or the
// defaults are loaded, so the order of the setters within a test matters. Regions are given as
// fractions of the picture, which makes the expected pixel positions follow from the frame size.
class SelectiveFocus : public EffectTest<CSelectiveFocus> {
protected:
    // The rectangle from (x0, y0) to (x1, y1), no curve, no feather.
    void Rectangle(TestHost::VideoHost& h, float x0, float y0, float x1, float y1) {
        // The corners go row by row, not around the outline: 1 and 2 are the top pair, 3 and 4 the
        // bottom pair. Exchanging the last two would make the outline cross itself.
        h.SetPoint(1, x0, y0);
        h.SetPoint(2, x1, y0);
        h.SetPoint(3, x0, y1);
        h.SetPoint(4, x1, y1);
        // The curve and the feather both default to 0.5, which would round the corners and soften
        // the edge, so they are cleared here. A test that wants a feather has to set slider 6
        // after calling this helper.
        h.SetSlider(5, 0);
        h.SetSlider(6, 0);
    }
};

// Fixes the tables a host reads from the effect. The other tests address parameters and presets by
// number, so a changed order here also changes what they test.
TEST_F(SelectiveFocus, Tables) {
    EXPECT_STREQ(effect->GetName(), "Selective Focus");
    EXPECT_EQ(effect->GetCaps(), 0x3C1u);
    // A point travels as one 64-bit raw value, with x in the low 32 bits and y in the high 32
    // bits. Top Right, for example, has 0.75 in the low half and 0.25 in the high half.
    auto pt = [](float x, float y) { return Bits(x) | (Bits(y) << 32); };
    ExpectParams(effect, {
                             {"Shape", PT_Group, 0, 0, 0, 0, 0, 0, 30},
                             {"Top Left", PT_Point, 0, 0, pt(0.25f, 0.25f), 11, 18, 198, 30},
                             {"Top Right", PT_Point, 0, 0, pt(0.75f, 0.25f), 209, 18, 198, 30},
                             {"Bottom Left", PT_Point, 0, 0, pt(0.25f, 0.75f), 11, 108, 198, 30},
                             {"Bottom Right", PT_Point, 0, 0, pt(0.75f, 0.75f), 209, 108, 198, 30},
                             {"Curve", PT_Slider, 0, 100, Bits(0.5f), 407, 18, 66, 30},
                             {"Feather", PT_Slider, 0, 100, Bits(0.5f), 407, 108, 66, 30},
                             {"Test Mask", PT_Check, 0, 0, 0, 11, 198, 132, 10},
                             {"Shape", PT_Group, 0, 0, 0, 0, 0, 466, 228},
                             {"Defocus", PT_Group, 0, 0, 0, 0, 273, 0, 30},
                             {"Blur", PT_Slider, 0, 100, Bits(0.83f), 11, 253, 66, 30},
                             {"Invert", PT_Check, 0, 0, 0, 77, 318, 132, 10},
                             {"Defocus", PT_Group, 0, 0, 0, 0, 233, 150, 120},
                         });
    // Each group appears twice under the same name, once to open and once to close, and only
    // bGroupEnd tells the two apart: 8 closes Shape, 9 opens Defocus. The struct is reused, so the
    // 0 expected for entry 9 also shows that the field is written again and not left over from
    // entry 8.
    EffectParamSetup s;
    ASSERT_TRUE(effect->EnumParam(8, &s));
    EXPECT_EQ(s.bGroupEnd, 1);
    ASSERT_TRUE(effect->EnumParam(9, &s));
    EXPECT_EQ(s.bGroupEnd, 0);
    ExpectToolTips(effect, {"", "Sets the top left corner of the focus area", "Sets the top right corner of the focus area",
                            "Sets the bottom left corner of the focus area",
                            "Sets the bottom right corner of the focus area", "Sets the roundness of the mask",
                            "Adjusts sharpness of edge of selected focus area", "Sets amount of focus blur", "", "",
                            "Swaps in-focus and out-of-focus areas", "Show only the focus area of the image", ""});
    // The position in this list is the preset's index: 11 is "Reset to None" and 14 is "TV Frame",
    // both loaded by number further down. Entries 9 and 10 have the same name, so a name does not
    // identify a preset.
    ExpectPresetNames(effect, {"Blinders", "Centered Oval", "Cross Focus", "Depth of Field", "Diagonal Focus",
                               "Lower Left Corner", "Lower Right Corner", "Overlay", "Peephole", "Portrait",
                               "Portrait", "Reset to None", "Split Screen Left", "Split Screen Right", "TV Frame",
                               "Upper Left Corner", "Upper Right Corner", "Vignette", "Witness Protection"});
    // Every value of a few rows, read back as a host would.
    struct Row {
        // The array p holds the four corners as x, y pairs in parameter order, so corner i is p[2
        // * i] and p[2 * i + 1] and belongs to parameter 1 + i.
        unsigned preset;
        float p[8], curve, feather;
        int testMask;
        float blur;
        int invert;
    };
    // The values are compared for exact equality, so each literal must give the same float as the
    // effect's table. Preset 2 has its bottom corners exchanged, with the left one at x = 1 and
    // the right one at x = 0, which makes its outline cross.
    const Row rows[] = {
        {0, {0.174419f, 0, 0.82555f, 0, 0.34895f, 1, 0.651163f, 1}, 0.241937f, 0.8101f, 0, 0.5501f, 0},
        {2, {0, 0.0232558f, 1, 0, 1, 1, 0, 1}, 0, 0, 0, 1, 0},
        {8, {0.37495f, 0.302326f, 0.62505f, 0.30245f, 0.37495f, 0.69755f, 0.62505f, 0.69755f}, 1, 0.6001f, 1, 0.7501f, 0},
        {11, {0.24995f, 0.24995f, 0.75005f, 0.24995f, 0.24995f, 0.75005f, 0.75005f, 0.75005f}, 0, 0, 0, 0, 0},
        {14, {0, 0, 1, 0, 0, 1, 1, 1}, 0.6f, 0.285f, 1, 1, 0},
        {18, {0.232558f, 0.116279f, 0.767442f, 0.116279f, 0.232558f, 0.860465f, 0.75f, 0.75f}, 1, 0.48f, 0, 1, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.preset);
        for (unsigned i = 0; i < 4; ++i) {
            EffectParam v;
            ASSERT_TRUE(effect->EnumPresetData(r.preset, 1 + i, &v));
            EXPECT_EQ(v.value.pt[0], r.p[2 * i]);
            EXPECT_EQ(v.value.pt[1], r.p[2 * i + 1]);
        }
        EXPECT_EQ(PresetSlider(effect, r.preset, 5), r.curve);
        EXPECT_EQ(PresetSlider(effect, r.preset, 6), r.feather);
        EXPECT_EQ(PresetSlider(effect, r.preset, 10), r.blur);
        EffectParam v;
        // Check boxes are read as the whole 64-bit raw value, so stray bits above the 0 or 1 would
        // fail as well.
        ASSERT_TRUE(effect->EnumPresetData(r.preset, 7, &v));
        EXPECT_EQ(v.value.raw, uint64_t(r.testMask));
        ASSERT_TRUE(effect->EnumPresetData(r.preset, 11, &v));
        EXPECT_EQ(v.value.raw, uint64_t(r.invert));
    }
    // The first index past each end is refused: presets run from 0 to 18 and parameters from 0 to
    // 12.
    EffectParam v;
    EXPECT_FALSE(effect->EnumPresetData(19, 0, &v));
    EXPECT_FALSE(effect->EnumPresetData(0, 13, &v));
    EXPECT_STREQ(effect->EnumPreset(9), effect->EnumPreset(10)) << "two presets share a name";
}

TEST_F(SelectiveFocus, ResetToNoneIsAnIdentity) {
    // This preset leaves its region at the middle half of the picture, so the surroundings still
    // count as out of focus. The picture stays the same because the blur amount is 0 and Test Mask
    // is off, and the comparison is exact even for the float formats.
    host.LoadPreset(effect, 11);
    for (PixelFormat f : kHostFormats) {
        TestFrame src(20, 16, f), dst(20, 16, f);
        FillPattern(src);
        ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
        EXPECT_EQ(MaxDifference(src, dst), 0.0f) << f;
    }
}

// Test Mask shows the blurred side black: outside the region without
// Invert, inside it with Invert; the sharp side is the source.
TEST_F(SelectiveFocus, TestMaskAndInvert) {
    host.SetCheck(7, true);
    // On 40 x 40 pixels the region runs from 10 to 30 both ways. That puts (20, 20) inside, (3, 3)
    // outside in both directions and (36, 20) outside only to the right.
    Rectangle(host, 0.25f, 0.25f, 0.75f, 0.75f);
    for (PixelFormat f : kHostFormats)
        for (bool invert : {false, true}) {
            SCOPED_TRACE(testing::Message() << f << invert);
            host.SetCheck(11, invert);
            TestFrame src(40, 40, f), dst(40, 40, f);
            src.Fill8({200, 150, 100, 180});
            ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
            // Blacking out touches the colour only, so the black pixel is expected with the
            // source's alpha of 180.
            const RGBA8 black{0, 0, 0, 180}, kept{200, 150, 100, 180};
            EXPECT_EQ(dst.Get8(20, 20), invert ? black : kept) << "inside";
            EXPECT_EQ(dst.Get8(3, 3), invert ? kept : black) << "outside";
            // This pixel lies in the region's rows but beyond its right side, so a mask that
            // limited only the rows would fail here.
            EXPECT_EQ(dst.Get8(36, 20), invert ? kept : black);
        }
}

// The region's corners are in picture coordinates whatever the row order.
TEST_F(SelectiveFocus, CornersFollowThePicture) {
    host.SetCheck(7, true);
    Rectangle(host, 0, 0, 0.5f, 0.5f);  // upper-left quarter sharp
    // The region has to be lopsided for this check. It covers columns 0 to 20 and rows 0 to 15 of
    // 40 x 30, so taking rows in memory order would keep (8, 24) and black out (8, 6).
    for (bool flipped : {true, false})
        for (bool negative : {false, true}) {
            SCOPED_TRACE(testing::Message() << flipped << negative);
            TestFrame src(40, 30, PF_BGRA8, flipped, negative), dst(40, 30, PF_BGRA8, flipped, negative);
            src.Fill8({90, 90, 90, 255});
            ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
            EXPECT_EQ(dst.Get8(8, 6).r, 90) << "upper left kept";
            EXPECT_EQ(dst.Get8(32, 24).r, 0) << "lower right blacked";
            EXPECT_EQ(dst.Get8(32, 6).r, 0);
            EXPECT_EQ(dst.Get8(8, 24).r, 0);
        }
}

// A semi-transparent source blurred where it is flat keeps its colour: the
// composite mixes colours and never multiplies them by the alpha.
TEST_F(SelectiveFocus, SemiTransparentSourcesAreNotDarkened) {
    Rectangle(host, 0.25f, 0.25f, 0.75f, 0.75f);
    // Full blur makes sure that the outer pixel has really been through the blur and the
    // composite. The pixel at (20, 20) is the sharp side of the same composite.
    host.SetSlider(10, 1.0f);
    for (PixelFormat f : kHostFormats) {
        TestFrame src(40, 40, f), dst(40, 40, f);
        // Alpha 64 is about a quarter, so colours multiplied by it would show plainly: 200 * 64 /
        // 255 is about 50 instead of 200.
        src.Fill8({200, 120, 60, 64});
        ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
        EXPECT_EQ(dst.Get8(3, 3), (RGBA8{200, 120, 60, 64})) << f;
        EXPECT_EQ(dst.Get8(20, 20), (RGBA8{200, 120, 60, 64})) << f;
    }
}

// The blurred side is blurred, the sharp side untouched; the feather makes
// a gradual transition (at reduced size when its radius exceeds 30).
TEST_F(SelectiveFocus, FeatheredTransition) {
    Rectangle(host, 0.25f, 0, 0.75f, 1);
    // With a white source, Test Mask turns the output into the mask itself: 1 is fully sharp, 0
    // fully blurred, and values between are the feather. Only columns matter, as the region spans
    // the full height from column 50 to 150.
    host.SetCheck(7, true);
    host.SetSlider(6, 0.5f);  // r = 0.5 * 200 * 0.4 = 40: reduced to 150 x 150, blurred 30
    TestFrame src(200, 200, PF_BGRA32F), dst(200, 200, PF_BGRA32F);
    src.Fill({1, 1, 1, 1});
    ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
    // Starts below any mask value so that the first column passes. From the left border to the
    // centre the mask may only rise, and the 1e-5 allowance covers rounding in the float sums.
    float previous = -1;
    for (int x = 0; x <= 100; x += 5) {
        const float v = dst.Get(x, 100).r;
        EXPECT_GE(v, previous - 1e-5f) << x;
        previous = v;
    }
    EXPECT_LT(dst.Get(0, 100).r, 0.35f);
    // Column 50 lies on the region's edge, where about half of the feather falls on each side. A
    // hard edge would give 0 or 1 there and miss the range of 0.2 to 0.8.
    EXPECT_GT(dst.Get(50, 100).r, 0.2f) << "feathered across the edge";
    EXPECT_LT(dst.Get(50, 100).r, 0.8f);
    EXPECT_GT(dst.Get(100, 100).r, 0.95f);
}

TEST_F(SelectiveFocus, BlurAppliesOutside) {
    Rectangle(host, 0.25f, 0.25f, 0.75f, 0.75f);
    host.SetSlider(10, 1.0f);  // 0.1 * 40 = 4
    TestFrame src(40, 40, PF_BGRA8), dst(40, 40, PF_BGRA8);
    // Neighbouring pixels alternate between 0 and 255, so their average is about 128, while an
    // untouched pixel is 83 or more levels outside the accepted range of 88 to 168. The sharp
    // pixel (20, 20) is black in the source, so any blur reaching it would lighten it.
    src.Generate8([](int x, int y) { return ((x + y) % 2) ? RGBA8{255, 255, 255, 255} : RGBA8{0, 0, 0, 255}; });
    ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
    EXPECT_NEAR(dst.Get8(5, 4).r, 128, 40) << "checkerboard blurred to grey";
    EXPECT_EQ(dst.Get8(20, 20), src.Get8(20, 20)) << "sharp inside";
}

// A feather that leaves no column at the reduced size is refused.
TEST_F(SelectiveFocus, TooNarrowForTheFeatherIsRefused) {
    host.SetSlider(6, 1.0f);  // r = 120 on 300 rows: width 1 * 30 / 120 = 0
    TestFrame src(1, 300, PF_BGRA8), dst(1, 300, PF_BGRA8);
    FillPattern(src);
    // The fill is a marker: a refused render must leave it in place.
    dst.Fill8({1, 2, 3, 4});
    EXPECT_FALSE(RenderCPU(effect, &host, src, dst));
    EXPECT_EQ(dst.Get8(0, 150), (RGBA8{1, 2, 3, 4}));
    TestFrame wide(300, 1, PF_BGRA8), wideOut(300, 1, PF_BGRA8);
    // The feather's radius follows the number of rows, not columns: 0.2 * 1 * 0.4 = 0.08 here,
    // despite the width of 300. Far below 30, it skips the reduction that fails on the narrow
    // frame. The output stays unfilled because only the return value is checked.
    host.SetSlider(6, 0.2f);  // r = 0.08: no reduction
    EXPECT_TRUE(RenderCPU(effect, &host, wide, wideOut));
}

TEST_F(SelectiveFocus, FormatsAndInPlace) {
    host.SetSlider(6, 0.3f);
    host.SetSlider(10, 0.5f);
    // At this size the feather's radius is about 3, so these renders use the mask at full size.
    // The limit is 3.01 levels and not 3 so that a difference of exactly three levels is not lost
    // to float rounding.
    ExpectFormatsMatchFloatAndInPlace(effect, &host, 30, 24, 1, 3.01f / 255);
}

TEST_F(SelectiveFocus, BadInputs) {
    TestFrame src(8, 8, PF_BGRA8), dst(8, 8, PF_BGRA8);
    FillPattern(src);
    dst.Fill8({1, 2, 3, 4});
    RenderInfo info = ProgressiveInfo();
    EXPECT_FALSE(effect->Render(nullptr, src.Ptr(), nullptr, dst.Ptr(), &info));
    EXPECT_FALSE(effect->Render(&host, nullptr, nullptr, dst.Ptr(), &info));
    EXPECT_FALSE(effect->Render(&host, src.Ptr(), nullptr, dst.Ptr(), nullptr));
    // Same size but another pixel layout: the effect does not convert between formats.
    TestFrame swapped(8, 8, PF_ARGB8);
    EXPECT_FALSE(RenderCPU(effect, &host, src, swapped));
    host.SetPoint(1, NAN, 0.2f);
    EXPECT_FALSE(RenderCPU(effect, &host, src, dst));
    // The defaults clear the NaN set above. Left in place, it would cause the next refusal by
    // itself and the infinite slider would go untested.
    host.LoadDefaults(effect);
    host.SetSlider(10, INFINITY);
    EXPECT_FALSE(RenderCPU(effect, &host, src, dst));
    // One look at the end covers the refused renders into dst, since they share the frame. ASSERT
    // stops at the first wrong pixel instead of reporting up to 64.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(dst.Get8(x, y), (RGBA8{1, 2, 3, 4}));
    // Clears the infinity before the renders that must succeed. Finite corners outside 0..1 are
    // accepted, unlike NaN: (-3, 7) acts as (0, 1).
    host.LoadDefaults(effect);
    host.SetPoint(1, -3, 7);  // clamped into the picture
    EXPECT_TRUE(RenderCPU(effect, &host, src, dst));
    RenderInfo odd = ProgressiveInfo();
    odd.flags |= RI_PixelAspect;
    odd.pixelAspect = 0;  // counts as square
    EXPECT_TRUE(RenderCPU(effect, &host, src, dst, odd));
}

// The host is a pointer here, and no test takes an effect from the fixture: each creates its own
// and releases it at the end.
class SelectiveFocusGL : public GLEffectTest {};

// GPU against CPU away from the region's edges and the frame's border (the
// CPU draws the outline with lines, the GPU fills a polygon; the CPU blur
// repeats the edge from 2 pixels in): float within 1e-4, 8-bit within 2.
TEST_F(SelectiveFocusGL, MatchesTheCPU) {
    IVideoEffect* effect = new CSelectiveFocus;
    for (bool testMask : {false, true})
        for (bool invert : {false, true}) {
            // Starts each combination from known values, since the host keeps what the previous
            // one set.
            host->LoadDefaults(effect);
            host->SetPoint(1, 0.25f, 0.25f);
            host->SetPoint(2, 0.75f, 0.25f);
            host->SetPoint(3, 0.25f, 0.75f);
            host->SetPoint(4, 0.75f, 0.75f);
            host->SetSlider(5, 0);
            host->SetSlider(6, 0);
            host->SetSlider(10, 1.0f);  // tents of 4
            host->SetCheck(7, testMask);
            host->SetCheck(11, invert);
            for (PixelFormat f : kHostFormats) {
                SCOPED_TRACE(testing::Message() << testMask << invert << " format " << f);
                TestFrame src(40, 40, f, false), cpu(40, 40, f, false), gpu(40, 40, f, false);
                FillPattern(src, 2);
                ASSERT_TRUE(RenderCPU(effect, host, src, cpu));
                // The marker fill keeps a GPU render that writes nothing from passing on leftover
                // contents.
                gpu.Fill8({1, 2, 3, 4});
                ASSERT_TRUE(RenderGPU(effect, *host, src, gpu)) << host->LastShaderError();
                const bool eightBit = f == PF_BGRA8 || f == PF_ARGB8;
                float worst = 0;
                // A quarter and three quarters of 40 are 10 and 30, so rows and columns 8 to 12
                // and 28 to 32 are left out. With the loop running from 6 to 33, positions 6, 7,
                // 13 to 27 and 33 are compared.
                auto nearEdge = [](int v) { return std::abs(v - 10) <= 2 || std::abs(v - 30) <= 2; };
                // The margin of 6 adds the tent's reach of 4 to the 2 border pixels that the CPU
                // blur treats differently.
                for (int y = 6; y < 34; ++y)
                    for (int x = 6; x < 34; ++x) {
                        if (nearEdge(x) || nearEdge(y)) continue;
                        const RGBA p = cpu.Get(x, y), q = gpu.Get(x, y);
                        worst = std::max({worst, std::fabs(p.r - q.r), std::fabs(p.g - q.g), std::fabs(p.b - q.b),
                                          std::fabs(p.a - q.a)});
                    }
                EXPECT_LE(worst, eightBit ? 2.01f / 255 : 1e-4f);
                // Guards against both renders merely copying the source, which would agree
                // perfectly. The blurred side is the middle with Invert and the surroundings
                // without it.
                const int at = invert ? 20 : 6;  // on the blurred side
                EXPECT_NE(gpu.Get8(at, at), src.Get8(at, at)) << "the GPU changed the blurred side";
            }
        }
    effect->Release();
}

TEST_F(SelectiveFocusGL, FeatherIsGradual) {
    IVideoEffect* effect = new CSelectiveFocus;
    host->LoadDefaults(effect);
    host->SetPoint(1, 0.25f, 0);
    host->SetPoint(2, 0.75f, 0);
    host->SetPoint(3, 0.25f, 1);
    host->SetPoint(4, 0.75f, 1);
    host->SetSlider(5, 0);
    host->SetSlider(6, 0.2f);  // r = 0.2 * 100 * 0.4 = 8
    host->SetCheck(7, true);
    TestFrame src(100, 100, PF_ARGB32F), gpu(100, 100, PF_ARGB32F);
    src.Fill({1, 1, 1, 1});
    ASSERT_TRUE(RenderGPU(effect, *host, src, gpu));
    // The region spans columns 25 to 75 and the feather reaches 8 pixels. Column 5 is 20 pixels
    // outside and must be black, column 25 sits on the edge near one half, and column 50 is 25
    // pixels inside and must be white.
    EXPECT_LT(gpu.Get(5, 50).r, 0.05f);
    EXPECT_GT(gpu.Get(25, 50).r, 0.2f);
    EXPECT_LT(gpu.Get(25, 50).r, 0.8f);
    EXPECT_GT(gpu.Get(50, 50).r, 0.95f);
    EXPECT_EQ(gpu.Get(50, 50).a, 1.0f);
    effect->Release();
}

// "TV Frame" on a natural picture: the region reaches the frame's corners and
// its long feather blurs a reduced mask. The GPU agrees with the CPU within
// two levels everywhere, outermost rows and columns included, whatever the
// orientations of source and destination.
TEST_F(SelectiveFocusGL, TVFrameMatchesTheCPUToTheEdges) {
    IVideoEffect* effect = new CSelectiveFocus;
    // Four picks from the eight combinations, including both ways of giving source and destination
    // opposite row orders. The CPU frame shares the source's orientation and only the GPU frame
    // takes the destination's.
    const struct {
        bool testMask, srcFlipped, dstFlipped;
    } cases[] = {{true, true, true}, {true, false, false}, {true, false, true}, {false, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "test mask " << c.testMask << " source " << c.srcFlipped
                                        << " destination " << c.dstFlipped);
        // Loading the preset sets Test Mask, so the case's own value has to follow it. The
        // feather's radius is 0.285 * 720 * 0.4, about 82, which reduces the mask to roughly 468 x
        // 263.
        host->LoadPreset(effect, 14);
        ASSERT_STREQ(effect->EnumPreset(14), "TV Frame");
        host->SetCheck(7, c.testMask);
        TestFrame src(1280, 720, PF_BGRA8, c.srcFlipped), cpu(1280, 720, PF_BGRA8, c.srcFlipped),
            gpu(1280, 720, PF_BGRA8, c.dstFlipped);
        ASSERT_TRUE(LoadSampleScaledWithAlpha(src, &RGBA8::g));
        gpu.Fill8({1, 2, 3, 4});
        ASSERT_TRUE(RenderCPU(effect, host, src, cpu));
        ASSERT_TRUE(RenderGPU(effect, *host, src, gpu)) << host->LastShaderError();
        // The GPU wrote the picture: the rounded-off corners are blurred or black.
        EXPECT_NE(gpu.Get8(0, 0), src.Get8(0, 0));
        // The centre lies deep inside the region and must be the source exactly, with or without
        // Test Mask.
        EXPECT_EQ(gpu.Get8(640, 360), src.Get8(640, 360));
        const FrameDifference all = WholeDifference(cpu, gpu), edges = WholeDifference(cpu, gpu, true);
        EXPECT_LE(all.colourMax, 2.01f / 255);
        EXPECT_LE(edges.colourMax, 2.01f / 255);
        EXPECT_EQ(all.alphaMax, 0.0f);
        // The means keep the two-level allowance for rare pixels: an offset of one level
        // everywhere would pass the maximum but fail both of these.
        EXPECT_LE(all.colourMean, 0.05 / 255);
        EXPECT_LE(edges.colourMean, 0.5 / 255);
    }
    effect->Release();
}

// The reduced feather in every host format, on a small frame.
TEST_F(SelectiveFocusGL, ReducedFeatherMatchesTheCPUInEveryFormat) {
    IVideoEffect* effect = new CSelectiveFocus;
    host->LoadPreset(effect, 14);
    // Must follow the preset, whose own feather of 0.285 gives a radius of only about 10 on 90
    // rows and would never reach the reduced path.
    host->SetSlider(6, 1.0f);  // r = 1 * 90 * 0.4 = 36: reduced to 133 x 75
    for (PixelFormat f : kHostFormats) {
        SCOPED_TRACE(testing::Message() << "format " << f);
        // The GPU frame has the opposite row order to the other two, so each format also goes
        // through the row reversal.
        TestFrame src(160, 90, f, false), cpu(160, 90, f, false), gpu(160, 90, f, true);
        ASSERT_TRUE(LoadSampleScaled(src));
        gpu.Fill8({1, 2, 3, 4});
        ASSERT_TRUE(RenderCPU(effect, host, src, cpu));
        ASSERT_TRUE(RenderGPU(effect, *host, src, gpu)) << host->LastShaderError();
        EXPECT_NE(gpu.Get8(0, 0), src.Get8(0, 0));
        const FrameDifference d = WholeDifference(cpu, gpu);
        EXPECT_LE(d.colourMax, 2.01f / 255);
        EXPECT_EQ(d.alphaMax, 0.0f);
    }
    effect->Release();
}

}  // namespace
