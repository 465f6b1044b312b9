// "Legal Level": tables, the level table and limits, marking and clamping,
// the warning icons, the edge ring, formats, and the GPU against the CPU.
#include "LegalLevel.h"
#include "ScopeEffectCase.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

using namespace efftest;
using TestHost::RGBA;
using TestHost::RGBA8;
using TestHost::TestFrame;

namespace {

using LegalLevel = EffectTest<CLegalLevel>;

// Colours a marked pixel must match exactly, given as r, g, b, a. kWhiteMark stands for a channel
// above the white limit, kBlackMark for one below the black limit; both are opaque.
const RGBA8 kWhiteMark{250, 201, 32, 255}, kBlackMark{226, 25, 30, 255};

// Pins the parameter table by position. The other tests address parameters by these row numbers: 1
// and 2 are the white and black limits, 6 and 7 the levels, 8 the clamp, 9 the scope, 12 the edge
// pixels. Moving a row silently redirects those calls.
TEST_F(LegalLevel, Tables) {
    EXPECT_STREQ(effect->GetName(), "Legal Level");
    EXPECT_EQ(effect->GetCaps(), 0x23C5u);
    // Each group takes two rows of the same name, one opening it and one closing it; the bGroupEnd
    // loop below tells them apart.
    ExpectParams(effect, {{"Detection", PT_Group, 0, 0, 0, 0, 0, 0, 0},
                          {"White Limit", PT_Slider, 80, 100, Bits(1.0f), 77, 20, 0, 0},
                          {"Black Limit", PT_Slider, 0, 20, Bits(0.0f), 11, 20, 0, 0},
                          {"Enable Detection", PT_Check, 0, 0, 1, 11, 130, 120, 20},
                          {"Detection", PT_Group, 0, 0, 0, 0, 0, 140, 170},
                          {"Correction", PT_Group, 0, 0, 0, 0, 0, 0, 0},
                          {"White Level", PT_Slider, 80, 100, Bits(1.0f), 231, 20, 0, 0},
                          {"Black Level", PT_Slider, 0, 20, Bits(0.0f), 165, 20, 0, 0},
                          {"Clamp to Limits", PT_Check, 0, 0, 0, 165, 110, 120, 0},
                          {"Calibration Scope", PT_Check, 0, 0, 0, 165, 135, 120, 20},
                          {"Correction", PT_Group, 0, 0, 0, 154, 0, 140, 170},
                          {"Edge Crop", PT_Group, 0, 0, 0, 308, -170, 300, 100},
                          {"Pixels", PT_Slider, 0, 5, Bits(0.0f), 319, 20, 0, 0},
                          {"Edge Crop", PT_Group, 0, 0, 0, 308, 0, 70, 112}});
    EffectParamSetup s;
    for (unsigned i : {0u, 4u, 5u, 10u, 11u, 13u}) {
        ASSERT_TRUE(effect->EnumParam(i, &s));
        // The conditional binds more loosely than ||, so the whole chain picks 1 for the closing
        // rows 4, 10 and 13 and 0 for the opening rows.
        EXPECT_EQ(s.bGroupEnd, i == 4 || i == 10 || i == 13 ? 1 : 0) << i;
    }
    ASSERT_TRUE(effect->EnumParam(1, &s));
    EXPECT_EQ(s.slider.nFlag, 1);
    ASSERT_TRUE(effect->EnumParam(12, &s));
    EXPECT_EQ(s.slider.nFlag, 0);
    ExpectPresetNames(effect, {"Reset to None", "2 Pixel Edge Clean", "Just Fix It", "Set 7.5 Black Levels",
                               "Show Waveform"});
    // One row per preset, in the order of the names above; the columns follow sliderIndex. Values
    // are fractions of the slider's range: 0.95 of 80..100 is a white limit of 99, and 0.375 of
    // 0..20 is the 7.5 in "Set 7.5 Black Levels".
    const float sliders[5][5] = {{1, 0, 1, 0, 0}, {1, 0, 1, 0, 0.4f}, {0.95f, 0.05f, 1, 0.05f, 0.4f},
                                 {1, 0.375f, 1, 0.375f, 0}, {1, 0, 1, 0, 0}};
    // Columns follow checkIndex: detection, clamping, scope. Detection is on in each preset;
    // clamping is on in "Just Fix It" alone and the scope in "Show Waveform" alone.
    const int checks[5][3] = {{1, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, 0, 0}, {1, 0, 1}};
    const unsigned sliderIndex[5] = {1, 2, 6, 7, 12}, checkIndex[3] = {3, 8, 9};
    for (unsigned p = 0; p < 5; ++p) {
        for (int i = 0; i < 5; ++i) EXPECT_EQ(PresetSlider(effect, p, sliderIndex[i]), sliders[p][i]) << p;
        for (int i = 0; i < 3; ++i) {
            EffectParam v;
            ASSERT_TRUE(effect->EnumPresetData(p, checkIndex[i], &v));
            // Compares just the low byte of the value, so nothing is demanded of the upper bytes
            // of raw.
            EXPECT_EQ(v.value.raw & 0xFF, uint64_t(checks[p][i])) << p << "," << checkIndex[i];
        }
    }
    EffectParam out;
    // 5 is one past the last preset and 14 one past the last parameter; both must be refused, as
    // must a null result pointer.
    EXPECT_FALSE(effect->EnumPresetData(5, 0, &out));
    EXPECT_FALSE(effect->EnumPresetData(0, 14, &out));
    EXPECT_FALSE(effect->EnumPresetData(0, 1, nullptr));
    void* tips = nullptr;
    ASSERT_EQ(effect->QueryInterface(IID_ParamToolTip, &tips), S_OK);
    // The tooltip interface has to be there although parameter 0 has no tip, so callers must
    // accept a null string.
    EXPECT_EQ(static_cast<IParamToolTip*>(tips)->EnumToolTip(0), nullptr);
    // QueryInterface handed out a reference of its own, which is given back here.
    static_cast<IParamToolTip*>(tips)->Release();
}

// The arguments run black limit, white limit, black level, white level. The expected codes fit 50
// * v for black and 205 + 50 * v for white with the fraction dropped: 0.375 gives 18.75, so 18,
// and 0.95 gives 252.5, so 252.
TEST(LegalLevelNumbers, CodeValuesTablesAndRings) {
    CLegalLevel::Levels l = CLegalLevel::CodeValues(0.375f, 1, 0.375f, 1);
    EXPECT_EQ(l.blackLimit, 18);
    EXPECT_EQ(l.whiteLimit, 255);
    EXPECT_EQ(l.blackLevel, 18);
    l = CLegalLevel::CodeValues(0.05f, 0.95f, 0.05f, 1);  // "Just Fix It"
    EXPECT_EQ(l.blackLimit, 2);
    EXPECT_EQ(l.whiteLimit, 252);
    EXPECT_EQ(l.blackLevel, 2);
    EXPECT_EQ(l.whiteLevel, 255);
    uint8_t t[256];
    // Levels of 0 and 255 must give the identity table, or default settings would alter 8-bit
    // pictures. Raising black to 18 moves entry 0 and leaves entry 255 in place.
    CLegalLevel::BuildTable(0, 255, t);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(t[i], i);
    CLegalLevel::BuildTable(18, 255, t);
    EXPECT_EQ(t[0], 18);
    EXPECT_EQ(t[255], 255);
    // The ring is one pixel narrower than the number shown and never below 0: slider 1.0 shows 5
    // and gives 4. Values such as 1e10f do not fit an int, so they have to be held to the range
    // before conversion.
    EXPECT_EQ(CLegalLevel::RingWidth(0), 0);
    EXPECT_EQ(CLegalLevel::RingWidth(0.2f), 0);  // shown as 1
    EXPECT_EQ(CLegalLevel::RingWidth(0.4f), 1);  // shown as 2
    EXPECT_EQ(CLegalLevel::RingWidth(1.0f), 4);
    EXPECT_EQ(CLegalLevel::RingWidth(1e10f), 4);  // held at the slider's end
    EXPECT_EQ(CLegalLevel::RingWidth(-1e10f), 0);
}


// "Pixels" past the slider's end renders as at its end (a ring of 4).
TEST_F(LegalLevel, PixelsPastTheSliderAreHeldAtItsEnd) {
    // This preset's limits are 1 and 0, the ends of the code range, so no marks or icons disturb
    // the comparison of the ring.
    ASSERT_TRUE(host.LoadPreset(effect, 1));
    TestFrame src(20, 16, PF_BGRA8), atEnd(20, 16, PF_BGRA8), past(20, 16, PF_BGRA8);
    FillPattern(src, 2);
    host.SetSlider(12, 1.0f);
    ASSERT_TRUE(RenderCPU(effect, &host, src, atEnd));
    // With a ring of 4, column 4 is the first one inside and is copied out to column 0. Row 8 of
    // 16 lies clear of the top and bottom rings.
    EXPECT_EQ(atEnd.Get8(0, 8), atEnd.Get8(4, 8)) << "a ring of 4";
    // 3.4e38f is just under the largest float, so multiplying it by the slider's range of 5 in
    // single precision would overflow to infinity.
    for (float pixels : {2.0f, 1e10f, 3.4e38f}) {
        SCOPED_TRACE(pixels);
        host.SetSlider(12, pixels);
        // Refilled before each render, so that a frame left over from the previous value cannot
        // pass the comparison.
        past.Fill8({1, 2, 3, 4});
        ASSERT_TRUE(RenderCPU(effect, &host, src, past));
        EXPECT_EQ(MaxDifference(atEnd, past), 0.0f);
    }
}

TEST_F(LegalLevel, DefaultsAndSevenPointFiveBlacksMarkNothing) {
    for (PixelFormat f : kHostFormats) {
        SCOPED_TRACE(f);
        // Must stay inside the loop: the preset loaded further down would otherwise carry over to
        // the next format's identity check.
        host.LoadDefaults(effect);
        TestFrame src(32, 16, f), dst(32, 16, f);
        FillPattern(src, 1);
        ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
        EXPECT_LE(MaxDifference(src, dst), f == PF_BGRA8 || f == PF_ARGB8 ? 0.0f : 1e-6f) << "identity";
        // This preset lifts black to the same value as the black limit. A corrected black pixel
        // then lies on the limit, not below it, and goes unmarked.
        ASSERT_TRUE(host.LoadPreset(effect, 3));
        src.Set8(0, 0, {0, 0, 0, 255});
        src.Set8(1, 0, {255, 255, 255, 255});
        ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
        // The 8-bit formats go through whole code values and give 18; the others keep the
        // fraction, 0.375 * 50 = 18.75.
        EXPECT_NEAR(dst.Get(0, 0).r * 255, f == PF_BGRA8 || f == PF_ARGB8 ? 18 : 18.75, 1e-3);
        EXPECT_NEAR(dst.Get(1, 0).g * 255, 255, 1e-3);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 32; ++x) ASSERT_NE(dst.Get8(x, y), kBlackMark) << "nothing marked";
    }
}

TEST_F(LegalLevel, JustFixItClampsWithoutMarks) {
    ASSERT_TRUE(host.LoadPreset(effect, 2));
    TestFrame src(40, 30, PF_BGRA8), dst(40, 30, PF_BGRA8);
    src.Fill8({255, 255, 255, 255});
    src.Set8(20, 15, {0, 128, 255, 255});
    ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
    // The white level stays at 255, so the table leaves 255 as it is and the clamp brings it down
    // to the white limit of 252.
    EXPECT_EQ(dst.Get8(10, 10), (RGBA8{252, 252, 252, 255}));
    const RGBA8 c = dst.Get8(20, 15);
    EXPECT_EQ(c.r, 2);  // T[0] = 2, on the limit
    EXPECT_EQ(c.b, 252);
}

TEST_F(LegalLevel, OutOfRangePixelsAreRestoredAndMarked) {
    // Black limit 25 above the black level 0: the corrected minimum of a dark
    // pixel falls below it; R above and B below marks in the black colour
    // (B is examined last) and sets both warnings.
    host.SetSlider(2, 0.5f);  // black limit 25
    host.SetSlider(1, 0.5f);  // white limit 230
    // Large enough to keep the 20-pixel icons away from the marked pixels in the middle.
    TestFrame src(200, 100, PF_BGRA8), dst(200, 100, PF_BGRA8);
    src.Fill8({128, 128, 128, 255});
    src.Set8(100, 50, {240, 100, 10, 255});
    src.Set8(101, 50, {10, 100, 100, 0});  // alpha 0: restored, never marked
    // R alone is out of range here, above 230, so the white mark is not replaced by a later
    // channel.
    src.Set8(102, 50, {240, 100, 100, 255});
    ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
    EXPECT_EQ(dst.Get8(100, 50), kBlackMark);
    EXPECT_EQ(dst.Get8(102, 50), kWhiteMark);
    EXPECT_EQ(dst.Get8(101, 50), (RGBA8{10, 100, 100, 0}));
    // Both icons: a tenth of the width (20 pixels), the white one centred
    // about 85 % up and across, the black one about 15 %.
    const RGBA8 under{128, 128, 128, 255};
    // Column 170 is 0.85 * 200, and row 19 is near 15 rows down, which is 85 % up. The test asks
    // just for a change there and leaves the icon's drawing open.
    EXPECT_NE(dst.Get8(170, 19), under) << "white icon";
    EXPECT_NE(dst.Get8(30, 88), under) << "black icon";
    EXPECT_EQ(dst.Get8(100, 10), under);
    // Clamping on: no marks and no icons.
    host.SetCheck(8, true);
    // dst still holds the marks and icons of the first render, so the checks below also show that
    // they are overwritten.
    ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
    EXPECT_EQ(dst.Get8(170, 19), under);
    const RGBA8 clamped = dst.Get8(100, 50);
    // 240 is cut to the white limit of 230 and, below, 10 is raised to the black limit of 25.
    EXPECT_EQ(clamped.r, 230);
    EXPECT_EQ(clamped.b, 25);
}

// The marks' overlay is made only when something is marked, and only the
// marks change pixels: those between two marks of a row keep their colours.
TEST_F(LegalLevel, MarksAllocateOnlyWhenSomethingIsMarked) {
    host.SetSlider(1, 0.5f);  // white limit 230
    for (PixelFormat f : kHostFormats) {
        SCOPED_TRACE(f);
        TestFrame src(90, 40, f), dst(90, 40, f);
        src.Fill8({100, 120, 140, 255});
        // The counter accumulates over formats, so it is read afresh after the frames are made and
        // compared with this starting value.
        const size_t before = host.Allocator().Allocations();
        ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
        EXPECT_EQ(host.Allocator().Allocations(), before) << "nothing marked, nothing allocated";
        EXPECT_EQ(dst.Get8(45, 20), (RGBA8{100, 120, 140, 255}));
        // Two marks share row 20 with a gap between them, and a third sits alone in row 33. The
        // channels of 10 are no offence, since the default black limit is 0.
        src.Set8(10, 20, {250, 10, 10, 255});
        src.Set8(70, 20, {250, 10, 10, 255});
        src.Set8(40, 33, {10, 10, 250, 255});
        ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
        EXPECT_EQ(dst.Get8(10, 20), kWhiteMark);
        EXPECT_EQ(dst.Get8(70, 20), kWhiteMark);
        EXPECT_EQ(dst.Get8(40, 33), kWhiteMark);
        for (int x = 11; x < 70; ++x) ASSERT_EQ(dst.Get8(x, 20), (RGBA8{100, 120, 140, 255})) << x;
        // What the render allocated for its marks must be given back before it returns, in each
        // format.
        EXPECT_EQ(host.Allocator().LiveBlocks(), 0u);
        EXPECT_EQ(host.Allocator().LivePictures(), 0u);
    }
}

// One marked pixel is enough to bring in the overlay. Where the overlay is empty, pixels of alpha
// 128 must come out with colour and alpha unchanged; a blend that scaled them by their alpha would
// show here.
TEST_F(LegalLevel, MarksDoNotDarkenSemiTransparentPixels) {
    host.SetSlider(1, 0.5f);
    for (PixelFormat f : kHostFormats) {
        SCOPED_TRACE(f);
        TestFrame src(60, 40, f), dst(60, 40, f);
        src.Fill8({100, 120, 140, 128});
        src.Set8(30, 20, {250, 10, 10, 255});  // marked
        ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
        EXPECT_EQ(dst.Get8(30, 20), kWhiteMark);
        EXPECT_EQ(dst.Get8(5, 20), (RGBA8{100, 120, 140, 128}));
        EXPECT_EQ(dst.Get8(50, 30), (RGBA8{100, 120, 140, 128}));
    }
}

TEST_F(LegalLevel, EdgeRingReplicatesThePixelsInside) {
    ASSERT_TRUE(host.LoadPreset(effect, 1));  // ring of 1
    TestFrame src(10, 8, PF_ARGB32F), dst(10, 8, PF_ARGB32F);
    // Red differs from column to column and green from row to row, so the checks can tell which
    // pixel was copied. The corners need both, as they take the diagonal neighbour (1, 1).
    src.Generate([](int x, int y) { return RGBA{x / 10.0f, y / 8.0f, 0.5f, 1}; });
    ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
    EXPECT_EQ(dst.Get(0, 3).r, dst.Get(1, 3).r);
    EXPECT_EQ(dst.Get(9, 3).r, dst.Get(8, 3).r);
    EXPECT_EQ(dst.Get(4, 0).g, dst.Get(4, 1).g);
    EXPECT_EQ(dst.Get(0, 0).r, dst.Get(1, 1).r);
    EXPECT_EQ(dst.Get(0, 0).g, dst.Get(1, 1).g);
    // Pixels inside the ring stay bit for bit what they were.
    EXPECT_EQ(dst.Get(4, 3).r, src.Get(4, 3).r);
    host.SetSlider(12, 0.2f);  // shown as 1: no ring
    ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
    EXPECT_EQ(MaxDifference(src, dst), 0.0f);
    // A plane: no pass, the ring alone.
    host.SetSlider(12, 0.4f);
    TestFrame planeOut(6, 5, PF_Plane8);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) *planeOut.At(x, y) = uint8_t(10 * x + y);
    // Rendered onto itself. Before the call (0, 2) holds 2 and (1, 2) holds 12, so their equality
    // afterwards needs the copy; (3, 3) lies inside and keeps 10 * 3 + 3 = 33.
    ASSERT_TRUE(RenderCPU(effect, &host, planeOut, planeOut));
    EXPECT_EQ(*planeOut.At(0, 2), *planeOut.At(1, 2));
    EXPECT_EQ(*planeOut.At(3, 3), 33);
}

TEST_F(LegalLevel, WideAndTinyFramesClipTheIcons) {
    host.SetSlider(1, 0.5f);
    host.SetSlider(2, 0.5f);
    // On 2000 x 12 a tenth of the width is 200 pixels, far more than the height; on widths below
    // 10 a tenth is less than one pixel.
    for (auto size : {std::pair<int, int>{2000, 12}, {6, 400}, {1, 1}, {3, 2}}) {
        SCOPED_TRACE(testing::Message() << size.first << "x" << size.second);
        TestFrame src(size.first, size.second, PF_BGRA8, true, false, 8), dst(size.first, size.second, PF_BGRA8, true,
                                                                             false, 8);
        // Red is above the white limit of 230 while green and blue are below the black limit of
        // 25, so each pixel is marked and both icons are called for.
        src.Fill8({255, 0, 0, 255});
        host.SetCheck(9, true);  // the scope too
        ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
        // Changed padding would mean that an icon, a mark or the scope was written outside the
        // picture.
        EXPECT_TRUE(dst.PaddingIntact());
    }
    // On the wide frame the icons are cut to the frame but drawn.
    TestFrame src(2000, 12, PF_BGRA8), dst(2000, 12, PF_BGRA8);
    src.Fill8({255, 0, 0, 255});
    // The check was set in the loop above and stays set until cleared; the scope could otherwise
    // cover the pixel tested below.
    host.SetCheck(9, false);
    ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
    EXPECT_NE(dst.Get8(1700, 6), kBlackMark) << "the white icon covers the mark";
}

TEST_F(LegalLevel, FormatsAndRenderingInPlace) {
    for (unsigned preset : {0u, 1u, 2u, 3u, 4u}) {
        ASSERT_TRUE(host.LoadPreset(effect, preset));
        // Raises the black limit to 15 over each preset's own, so that dark pixels of the pattern
        // give detection or clamping something to do.
        host.SetSlider(2, 0.3f);
        for (bool flipped : {false, true}) {
            TestFrame ref(90, 60, PF_BGRA8, flipped), refOut(90, 60, PF_BGRA8, flipped);
            FillPattern(ref, 9);
            ASSERT_TRUE(RenderCPU(effect, &host, ref, refOut));
            for (PixelFormat f : kHostFormats) {
                SCOPED_TRACE(testing::Message() << "preset " << preset << " format " << f << (flipped ? " flipped" : ""));
                TestFrame src(90, 60, f, flipped), dst(90, 60, f, flipped);
                FillPattern(src, 9);
                ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
                // Only the 8-bit formats share the reference's truncated code values; the others
                // keep fractions and are checked in place only.
                if (f == PF_BGRA8 || f == PF_ARGB8) {
                    EXPECT_EQ(MaxDifference(dst, refOut), 0.0f);
                }
                // This overwrites src, so it has to come after dst was rendered from it.
                ASSERT_TRUE(RenderCPU(effect, &host, src, src));
                EXPECT_EQ(MaxDifference(src, dst), 0.0f) << "in place";
            }
        }
    }
}

TEST_F(LegalLevel, RefusesBadInput) {
    ExpectRefusesNullArguments(effect, &host);
    TestFrame src(8, 8, PF_BGRA8), dst(8, 8, PF_BGRA8);
    dst.Fill8({1, 2, 3, 4});
    // A NaN parameter refuses the whole render and leaves dst untouched, whereas a NaN in a pixel,
    // tested below, is replaced and the render succeeds.
    host.SetSlider(6, std::numeric_limits<float>::quiet_NaN());
    EXPECT_FALSE(RenderCPU(effect, &host, src, dst));
    EXPECT_EQ(dst.Get8(3, 3), (RGBA8{1, 2, 3, 4}));
    // Clears the NaN slider, which would make the next render fail as well.
    host.LoadDefaults(effect);
    TestFrame nan(2, 1, PF_BGRA32F), nanOut(2, 1, PF_BGRA32F);
    nan.Set(0, 0, {std::numeric_limits<float>::quiet_NaN(), 0.5f, 0.5f, 1});
    EXPECT_TRUE(RenderCPU(effect, &host, nan, nanOut));
    EXPECT_EQ(nanOut.Get(0, 0).r, 0.0f) << "a NaN channel counts as 0";
}

// Tests on this fixture reach the host through a pointer and make and release their own effect.
class LegalLevelGL : public GLEffectTest {};

// Marks, clamps and the edge ring agree within 2/255 (8-bit: the CPU
// truncates its code values, the GPU keeps fractions and rounds) or 1e-5
// (float); the icons are placed by different rules (the CPU centres them on
// a row, the GPU starts them at one) and are compared by 10 x 10 block
// means within 0.3.
TEST_F(LegalLevelGL, MatchesTheCPU) {
    IVideoEffect* effect = new CLegalLevel;
    // Preset 4 is left out because it draws the calibration scope, which has a looser comparison
    // of its own below.
    for (unsigned preset : {0u, 1u, 2u, 3u}) {
        for (PixelFormat f : kHostFormats)
            for (bool flipped : {false, true}) {
                SCOPED_TRACE(testing::Message() << "preset " << preset << " format " << f << (flipped ? " flipped" : ""));
                ASSERT_TRUE(host->LoadPreset(effect, preset));
                host->SetSlider(1, 0.7f);  // white limit 240
                host->SetSlider(2, 0.3f);  // black limit 15
                const int W = 200, H = 120;
                TestFrame src(W, H, f, flipped), cpu(W, H, f, flipped), gpu(W, H, f, flipped);
                // Red and green sweep 0..255 and so cross both limits; blue runs from 69 to 227
                // and crosses neither. Column 7 has alpha 0, to compare pixels that must not be
                // marked.
                src.Generate8([&](int x, int y) {
                    return RGBA8{uint8_t(x * 255 / (W - 1)), uint8_t(y * 255 / (H - 1)), uint8_t(128 + (x - y) / 2),
                                 uint8_t(x == 7 ? 0 : 255)};
                });
                ASSERT_TRUE(RenderCPU(effect, host, src, cpu));
                ASSERT_TRUE(RenderGPU(effect, *host, src, gpu)) << host->LastShaderError();
                const bool eightBit = f == PF_BGRA8 || f == PF_ARGB8;
                const float tolerance = eightBit ? 2.01f / 255 : 1e-5f;
                // The icons lie about x 0.1 .. 0.2 and 0.8 .. 0.9; compare the rest.
                // With "Set 7.5 Black Levels" the GPU's black level is 18.75 to
                // the CPU's 18: values next to the white limit may be marked on
                // one side only, so 8-bit frames are compared on average there.
                const bool fractional = preset == 3 && eightBit;
                // At width 200 the icons take about columns 20..39 and 160..179. The strips 0..17,
                // 42..157 and 182..199 pass them with two columns to spare on each side.
                for (int x0 : {0, 42, 182}) {
                    const int w = x0 == 42 ? 116 : 18;
                    if (fractional) {
                        EXPECT_LE(MeanDifference(cpu, x0, 0, gpu, x0, 0, w, H), 0.02) << x0;
                    } else {
                        EXPECT_LE(RegionMaxDifference(cpu, x0, 0, gpu, x0, 0, w, H), tolerance) << x0;
                    }
                }
                // "Just Fix It" clamps and so draws no icons; its band is held to the strict
                // tolerance.
                const bool icons = preset != 2;
                // Guards against a hollow match in which both renders merely copied the source.
                EXPECT_EQ(Changed(cpu, src, 0.02f).w > 0, true);
                EXPECT_LE(BlockDifference(cpu, 20, 0, gpu, 20, 0, 20, H, 10), icons ? 0.3 : tolerance);
            }
    }
    effect->Release();
}

TEST_F(LegalLevelGL, TheCalibrationScopeSitsInTheSameCorner) {
    IVideoEffect* effect = new CLegalLevel;
    ASSERT_TRUE(host->LoadPreset(effect, 4));
    const int W = 400, H = 300;
    TestFrame src(W, H, PF_BGRA8, false), cpu(W, H, PF_BGRA8, false), gpu(W, H, PF_BGRA8, false);
    src.Generate8([&](int x, int y) {
        return RGBA8{uint8_t(x * 255 / (W - 1)), uint8_t(y * 255 / (H - 1)), uint8_t((x + y) * 255 / (W + H - 2)), 255};
    });
    ASSERT_TRUE(RenderCPU(effect, host, src, cpu));
    ASSERT_TRUE(RenderGPU(effect, *host, src, gpu)) << host->LastShaderError();
    // The scope is half the frame's height and 1.24 times as wide: 372 / 2 = 186 by 150. With a
    // margin of 5 it starts at column 209 and row 145.
    const int sw = int(300 * 1.24f) / 2, sh = 150;
    // This preset's limits are 1 and 0, so nothing is marked and the box around the changed pixels
    // is the scope's own.
    const Box c = Changed(src, cpu, 0.02f), g = Changed(src, gpu, 0.02f);
    EXPECT_EQ(c.x, W - 5 - sw);
    EXPECT_EQ(c.w, sw);
    EXPECT_EQ(c.y, H - 5 - sh);
    EXPECT_EQ(g.x, c.x);
    EXPECT_EQ(g.y, c.y);
    EXPECT_LE(BlockDifference(cpu, c.x, c.y, gpu, c.x, c.y, sw, sh, 8), 0.15);
    effect->Release();
}

TEST_F(LegalLevelGL, DetectionReadsTheTexturesOwnBytes) {
    // A detection texture of 8-bit BGRA whatever the source's format: one
    // pixel with its second byte set (white), one with its third (black).
    GPUHelper gpu;
    ASSERT_TRUE(gpu.SetParams(host, ctx));
    for (PixelFormat format : {PF_BGRA8, PF_BGRA32F}) {
        SCOPED_TRACE(format);
        TestFrame d(16, 8, format);
        d.Fill8({0, 0, 0, 0});
        TextureParams t = Upload(*host, d);
        // Both flags start as true, so the expected false has to be written by the call.
        bool black = true, white = true;
        EXPECT_TRUE(DetectWarningsGPU<VideoSample>(gpu, &t, black, white, 0, 0, nullptr));
        EXPECT_FALSE(black);
        EXPECT_FALSE(white);
        host->FreeTexture(t);
        // The last pixel of the texture, and later the first, so a search that misses the borders
        // would fail.
        d.Set8(15, 7, {0, 255, 0, 0});  // green: the second byte
        // Changing d does not alter a texture already uploaded, so each change needs a new upload.
        t = Upload(*host, d);
        EXPECT_TRUE(DetectWarningsGPU<VideoSample>(gpu, &t, black, white, 0, 0, nullptr));
        EXPECT_TRUE(white);
        EXPECT_FALSE(black);
        host->FreeTexture(t);
        d.Set8(0, 0, {255, 0, 0, 0});  // red: the third byte
        t = Upload(*host, d);
        EXPECT_TRUE(DetectWarningsGPU<VideoSample>(gpu, &t, black, white, 0, 0, nullptr));
        // The green pixel is still in d, so both warnings are now due.
        EXPECT_TRUE(white && black);
        host->FreeTexture(t);
    }
    gpu.SetParams(nullptr, nullptr);
}

TEST_F(LegalLevelGL, CapabilityCheckBuildsEveryProgram) {
    IVideoEffect* effect = new CLegalLevel;
    ExpectGPUUsable(effect, *host);
    effect->Release();
}

}  // namespace
