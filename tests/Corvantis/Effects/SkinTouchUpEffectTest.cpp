// "Skin Touch Up" and "Selective Touch Up": tables, mask views, the blend
// over an opaque picture, formats, in place, bad input, GPU against CPU.
#include "Bilateral.h"
#include "EffectCase.h"
#include "Mask.h"
#include "SelectiveTouchUp.h"
#include "SkinTouchUp.h"
#include "VectorKeyMask.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <random>

using namespace efftest;
using TestHost::RGBA;
using TestHost::RGBA8;
using TestHost::TestFrame;

namespace {

// Packs red into the lowest byte: Abgr(230, 190, 170) is 0x00AABEE6. Arguments must lie in 0..255,
// or they spill into the next channel. Alpha defaults to 0, as in the preset colours.
constexpr uint32_t Abgr(int r, int g, int b, int a = 0) {
    return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | uint32_t(a) << 24;
}

// Skin-like noise on the left, blue noise on the right, alpha varying.
void Faces(TestFrame& f, int seed = 1) {
    // The generator is seeded afresh for each frame, so the same seed and size give the same
    // picture in any format. Tests rely on this to compare layouts and to make a second copy for
    // in-place renders.
    std::mt19937 rng(seed);
    f.Generate8([&](int x, int y) {
        // One n in -10..10 is shared by the three colours, so the noise is mostly in brightness.
        // Skin green stays within 180..200 and blue-side blue within 190..210, so nothing wraps
        // around.
        const int n = int(rng() % 21) - 10;
        if (x < f.Width() / 2) return RGBA8{uint8_t(230 + n / 2), uint8_t(190 + n), uint8_t(170 + n), uint8_t(255 - y)};
        return RGBA8{uint8_t(40 + n), uint8_t(60 + n), uint8_t(200 + n), uint8_t(128 + x % 64)};
    });
}

// --- Skin Touch Up -----------------------------------------------------------

using SkinTouchUp = EffectTest<CSkinTouchUp>;

TEST_F(SkinTouchUp, Tables) {
    EXPECT_STREQ(effect->GetName(), "Skin Touch Up");
    EXPECT_EQ(effect->GetCaps(), 961u);
    // The default colour is opaque black, alpha 255, whereas the preset colours below carry alpha
    // 0. Both are compared as full 32-bit values.
    ExpectParams(effect, {{"Color", PT_Color, 0, 0, 0xFF000000u, 0, 0, 66, 30},
                          {"Sensitivity", PT_Slider, 0, 100, Bits(0.5f), 66, 0, 66, 30},
                          {"Show Mask", PT_Check, 0, 0, 0, 0, 90, 132, 10},
                          {"Smoothing", PT_Slider, 0, 100, Bits(0.745f), 132, 0, 66, 30}});
    // Indices 2 and 3 carry each other's texts, as the system has them.
    ExpectToolTips(effect, {"Sets the color to be smoothed", "Sets the sensitivity of the mask",
                            "Adjust how much the image gets smoothed", "See the image as a black and white mask"});
    ExpectPresetNames(effect,
                      {"Dark Skin", "Heavy Touch Up", "Light Skin", "Mild Touch Up", "Negative", "Reset to None"});
    // Rows follow the order of the preset names. "Negative" is the one that turns the mask view
    // on, and "Reset to None" has smoothing 0.
    const struct {
        uint32_t colour;
        float sensitivity;
        int show;
        float smoothing;
    } rows[6] = {{Abgr(102, 58, 68), 0.5f, 0, 0.745f},       {Abgr(241, 196, 176), 0.474656f, 0, 1.0f},
                 {Abgr(214, 174, 163), 0.5f, 0, 0.745f},     {Abgr(241, 196, 176), 0.474656f, 0, 0.326019f},
                 {Abgr(127, 127, 127), 0.5f, 1, 0.41f},      {Abgr(69, 76, 244), 0.0f, 0, 0.0f}};
    for (unsigned p = 0; p < 6; ++p) {
        EffectParam v;
        ASSERT_TRUE(effect->EnumPresetData(p, 0, &v));
        EXPECT_EQ(v.value.color, rows[p].colour) << p;
        EXPECT_EQ(PresetSlider(effect, p, 1), rows[p].sensitivity);
        ASSERT_TRUE(effect->EnumPresetData(p, 2, &v));
        // A check value occupies the low byte; the other bytes of the raw value are masked off and
        // not relied on.
        EXPECT_EQ(int(v.value.raw & 0xFF), rows[p].show);
        EXPECT_EQ(PresetSlider(effect, p, 3), rows[p].smoothing);
    }
    EffectParam out;
    // Six presets and four parameters: index 6 and index 4 are the first ones past the end.
    EXPECT_FALSE(effect->EnumPresetData(6, 0, &out));
    EXPECT_FALSE(effect->EnumPresetData(0, 4, &out));
}

// The expected picture is built by running the key directly with the effect's colour and default
// sensitivity, then comparing pixel by pixel. The view repeats the key in red, green and blue but
// keeps the source's alpha.
TEST_F(SkinTouchUp, ShowMaskGivesTheKeyInGrey) {
    host.SetColor(0, Abgr(230, 190, 170));
    host.SetCheck(2, true);
    for (PixelFormat f : kHostFormats) {
        SCOPED_TRACE(f);
        TestFrame src(24, 16, f), dst(24, 16, f);
        Faces(src);
        ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
        // The key as the toolkit makes it (a field unless the frame is whole).
        CFrame s, mask;
        ASSERT_TRUE(s.Init(src.Ptr()));
        const bool wide = f == PF_BGRA32F || f == PF_ARGB32F;
        // The mask has one sample per pixel, a float for float frames and a byte otherwise. It
        // takes the source's row direction so that row y means the same line in both.
        ASSERT_TRUE(mask.Init(24, 16, wide ? 4 : 1, nullptr, wide ? PF_Plane32F : PF_Plane8, s.flipped, false));
        ASSERT_TRUE(CVectorKeyMask().Process(&s, &mask, 1, nullptr, Abgr(230, 190, 170), 0.5f, 0.1f, 0.2f, 1.0f));
        int on = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 24; ++x) {
                const RGBA c = dst.Get(x, y);
                // The stride is in bytes, so the row is found first and only then read as floats.
                // Byte masks are scaled to 0..1 to match Get.
                const float m = wide ? reinterpret_cast<float*>(mask.data + y * mask.stride)[x]
                                     : (mask.data + y * mask.stride)[x] / 255.0f;
                ASSERT_NEAR(c.r, m, 1e-6) << x << "," << y;
                ASSERT_EQ(c.g, c.r);
                ASSERT_EQ(c.b, c.r);
                ASSERT_EQ(c.a, src.Get(x, y).a);
                on += m > 0.9f;
            }
        // Without this an empty key would match an equally black view. The skin half has 192
        // pixels, and more than 96 of them must be strongly keyed.
        EXPECT_GT(on, 24 * 16 / 4) << "the skin side is keyed";
    }
}

TEST_F(SkinTouchUp, SmoothsOnlyTheKeyedColour) {
    host.SetColor(0, Abgr(230, 190, 170));
    host.SetSlider(3, 1.0f);
    TestFrame src(40, 24, PF_BGRA8), dst(40, 24, PF_BGRA8);
    Faces(src, 2);
    ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
    // Smoothing is measured as the summed distance of green from 190, the middle of the skin
    // noise. It must fall below 60 percent of what it was.
    double skinBefore = 0, skinAfter = 0;
    int blueChanged = 0;
    for (int y = 2; y < 22; ++y)
        for (int x = 2; x < 38; ++x) {
            // Columns 18 to 22 around the border at x = 20 are left out, because the soft key may
            // mix both sides there. The outer two rows and columns are skipped as well.
            if (x < 18) {
                skinBefore += std::abs(src.Get8(x, y).g - 190);
                skinAfter += std::abs(dst.Get8(x, y).g - 190);
            } else if (x > 22) {
                blueChanged += dst.Get8(x, y) != src.Get8(x, y);
            }
            EXPECT_EQ(dst.Get8(x, y).a, src.Get8(x, y).a);
        }
    EXPECT_LT(skinAfter, skinBefore * 0.6);
    // Outside the key the pixels must come back bit for bit, not just nearly so.
    EXPECT_EQ(blueChanged, 0);
}

// Half transparent; keyed on the left only, so the soft key falls from 1 to
// 0 across the middle. The smoothed colour goes over an opaque copy: no part
// of the picture darkens with its alpha.
TEST_F(SkinTouchUp, TransparentSourcesAreNotDarkened) {
    host.SetColor(0, Abgr(200, 150, 120));
    host.SetSlider(1, 0.3f);
    host.SetSlider(3, 0.5f);
    for (PixelFormat f : kHostFormats) {
        SCOPED_TRACE(f);
        TestFrame src(24, 10, f), dst(24, 10, f);
        // Both sides are flat, so smoothing has no noise to remove and a colour shift points to
        // the blend. If the colour were multiplied by its alpha, 200 would drop to about 200 * 128
        // / 255 = 100, far beyond the one step allowed.
        src.Generate8([](int x, int) { return x < 12 ? RGBA8{200, 150, 120, 128} : RGBA8{30, 60, 220, 128}; });
        ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 24; ++x) {
                const RGBA a = src.Get(x, y), b = dst.Get(x, y);
                EXPECT_NEAR(b.r, a.r, 1.01f / 255) << x << "," << y;
                EXPECT_NEAR(b.g, a.g, 1.01f / 255);
                EXPECT_NEAR(b.b, a.b, 1.01f / 255);
                EXPECT_EQ(b.a, a.a);
            }
    }
}

TEST_F(SkinTouchUp, FormatsAgreeAndInPlaceEqualsAnotherFrame) {
    host.SetColor(0, Abgr(230, 190, 170));
    TestFrame ref(20, 14, PF_BGRA8), refOut(20, 14, PF_BGRA8);
    Faces(ref, 5);
    // Rendered before the loop touches "Show Mask", so this reference holds the smoothed picture.
    // It is therefore compared only while show is false.
    ASSERT_TRUE(RenderCPU(effect, &host, ref, refOut));
    for (PixelFormat f : kHostFormats)
        for (bool show : {false, true}) {
            SCOPED_TRACE(testing::Message() << f << " show " << show);
            host.SetCheck(2, show);
            TestFrame src(20, 14, f), dst(20, 14, f), same(20, 14, f);
            Faces(src, 5);
            Faces(same, 5);
            ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
            if (!show) {
                // The two 8-bit layouts differ in byte order and must match exactly. Float frames
                // get three steps of room.
                EXPECT_LE(MaxDifference(dst, refOut), f == PF_BGRA8 || f == PF_ARGB8 ? 0.0f : 3.0f / 255);
            }
            RenderInfo info = ProgressiveInfo();
            // Source and destination are the same frame. It needs its own copy of the picture,
            // since the render destroys its input.
            ASSERT_TRUE(effect->Render(&host, same.Ptr(), nullptr, same.Ptr(), &info));
            EXPECT_EQ(MaxDifference(dst, same), 0.0f);
        }
}

TEST_F(SkinTouchUp, RefusesBadInput) {
    TestFrame src(8, 8, PF_BGRA8), dst(8, 8, PF_BGRA8), other(8, 8, PF_ARGB8), wide(8, 8, PF_BGRA32F);
    FillPattern(src);
    // A known fill in the three destinations lets the loop at the end show that the refused
    // renders wrote nothing.
    for (TestFrame* f : {&dst, &other, &wide}) f->Fill8({1, 2, 3, 4});
    RenderInfo info = ProgressiveInfo();
    EXPECT_FALSE(effect->Render(nullptr, src.Ptr(), nullptr, dst.Ptr(), &info));
    EXPECT_FALSE(effect->Render(&host, src.Ptr(), nullptr, dst.Ptr(), nullptr));
    EXPECT_FALSE(RenderCPU(effect, &host, src, other)) << "another layout";
    EXPECT_FALSE(RenderCPU(effect, &host, src, wide)) << "another sample size";
    for (unsigned i : {1u, 3u}) {
        host.SetSlider(i, NAN);
        EXPECT_FALSE(RenderCPU(effect, &host, src, dst));
        // Restored before the next round, so that the other slider's NaN has to be caught by
        // itself.
        host.SetSlider(i, 0.5f);
    }
    // Only the parameters are altered; they still describe valid pixel memory, so the format value
    // alone must cause the refusal.
    FrameParams odd = src.Params();
    odd.format = PixelFormat(8);
    EXPECT_FALSE(effect->Render(&host, &odd, nullptr, dst.Ptr(), &info));
    for (TestFrame* f : {&dst, &other, &wide})
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) ASSERT_EQ(f->Get8(x, y), (RGBA8{1, 2, 3, 4}));
}

// --- Selective Touch Up --------------------------------------------------------

using SelectiveTouchUp = EffectTest<CSelectiveTouchUp>;

TEST_F(SelectiveTouchUp, Tables) {
    EXPECT_STREQ(effect->GetName(), "Selective Touch Up");
    EXPECT_EQ(effect->GetCaps(), 961u);
    // A point travels as one 64-bit value with x in the low half and y in the high half.
    auto pt = [](float x, float y) { return Bits(x) | Bits(y) << 32; };
    EffectParamSetup g;
    // A group takes two entries of the same name, one opening and one closing, and both use up an
    // index. That is why the sliders are 1 and 2, the corners 5 to 8, curve and feather 9 and 10,
    // and the checks 11 to 13. The tests below and the presets address parameters by these
    // numbers.
    ExpectParams(effect, {{"Touch Up", PT_Group, 0, 0, 0, 0, 0, 0, 0},
                          {"Smoothing", PT_Slider, 0, 100, Bits(1.0f), 10, 10, 198, 30},
                          {"Blend", PT_Slider, 0, 100, Bits(1.0f), 85, 10, 198, 30},
                          {"Touch Up", PT_Group, 0, 0, 0, 0, -5, 542, 105},
                          {"Mask", PT_Group, 0, 0, 0, 0, 0, 0, 0},
                          {"Top Left", PT_Point, 0, 0, pt(0.14995f, 0.14995f), 10, 125, 200, 30},
                          {"Top Right", PT_Point, 0, 0, pt(0.85005f, 0.14995f), 210, 125, 200, 30},
                          {"Bottom Left", PT_Point, 0, 0, pt(0.14995f, 0.85005f), 10, 225, 200, 30},
                          {"Bottom Right", PT_Point, 0, 0, pt(0.85005f, 0.85005f), 210, 225, 200, 30},
                          {"Curve", PT_Slider, 0, 100, Bits(0.6f), 410, 125, 66, 30},
                          {"Feather", PT_Slider, 0, 100, Bits(0.1f), 485, 125, 66, 30},
                          {"Invert", PT_Check, 0, 0, 0, 410, 225, 130, 10},
                          {"Show Mask", PT_Check, 0, 0, 0, 410, 255, 130, 10},
                          {"Enabled", PT_Check, 0, 0, 1, 410, 285, 130, 10},
                          {"Mask", PT_Group, 0, 0, 0, 0, 110, 542, 205}});
    // The two entries of a group share a name, so the end flag tells them apart: index 3 closes
    // "Touch Up" and index 4 opens "Mask".
    ASSERT_TRUE(effect->EnumParam(3, &g));
    EXPECT_EQ(g.bGroupEnd, 1);
    ASSERT_TRUE(effect->EnumParam(4, &g));
    EXPECT_EQ(g.bGroupEnd, 0);
    // Group entries have no tool tip, which is expected as a null pointer and not as an empty
    // text.
    ExpectToolTips(effect, {nullptr, "Adjust how much the image gets smoothed",
                            "Adjust how much of the smoothed image is blended in", nullptr, nullptr,
                            "Sets the top left corner of the smoothed area",
                            "Sets the top right corner of the smoothed area",
                            "Sets the bottom left corner of the smoothed area",
                            "Sets the bottom right corner of the smoothed area", "Sets the roundness of the mask",
                            "Adjusts sharpness of edge of selected area", "Swaps smoothed and unsmoothed areas",
                            "Show only the area that will be smoothed", "Enables the shape mask", nullptr});
    ExpectPresetNames(effect, {"Before and After", "Blurry Window", "Painted Image", "Reset to None", "Smooth Center",
                               "Smooth Edges Clear Center", "Smooth Lower Left Corner", "Smooth Lower Right Corner",
                               "Smooth Outer Frame", "Smooth Upper Left Corner", "Smooth Upper Right Corner"});
    // A few rows in full.
    const struct {
        unsigned preset;
        float smoothing, blend, tl[2], br[2], curve, feather;
        int invert, show, enabled;
    } rows[] = {{0, 1, 0.5f, {0.333364f, 0}, {0.666667f, 0.666667f}, 0, 0, 0, 0, 1},
                {3, 0, 1, {0.034719f, 0.046295f}, {0.631948f, 0.617279f}, 0, 0, 0, 0, 0},
                {5, 0.656569f, 0.723167f, {0.24995f, 0.24995f}, {0.75005f, 0.75005f}, 0.60761f, 0.291445f, 1, 0, 1},
                {8, 0.5f, 1, {0.052078f, 0.069443f}, {0.947922f, 0.925919f}, 0, 0.5f, 1, 0, 1},
                {10, 0.656569f, 0.723167f, {0.50005f, 0}, {1, 0.49995f}, 0, 0.291445f, 0, 0, 1}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.preset);
        EffectParam v;
        EXPECT_EQ(PresetSlider(effect, r.preset, 1), r.smoothing);
        EXPECT_EQ(PresetSlider(effect, r.preset, 2), r.blend);
        ASSERT_TRUE(effect->EnumPresetData(r.preset, 5, &v));
        EXPECT_EQ(v.value.pt[0], r.tl[0]);
        EXPECT_EQ(v.value.pt[1], r.tl[1]);
        ASSERT_TRUE(effect->EnumPresetData(r.preset, 8, &v));
        EXPECT_EQ(v.value.pt[0], r.br[0]);
        EXPECT_EQ(v.value.pt[1], r.br[1]);
        EXPECT_EQ(PresetSlider(effect, r.preset, 9), r.curve);
        EXPECT_EQ(PresetSlider(effect, r.preset, 10), r.feather);
        // Pairs each check's parameter index with the value wanted for it.
        for (auto [i, want] : {std::pair<unsigned, int>{11, r.invert}, {12, r.show}, {13, r.enabled}}) {
            ASSERT_TRUE(effect->EnumPresetData(r.preset, i, &v));
            EXPECT_EQ(int(v.value.raw & 0xFF), want) << i;
        }
    }
    EffectParam out;
    EXPECT_FALSE(effect->EnumPresetData(11, 0, &out));
    EXPECT_FALSE(effect->EnumPresetData(0, 15, &out));
}

// With nothing blended in, the result must equal the source exactly in float frames too, although
// smoothing would round them to 8 bits.
TEST_F(SelectiveTouchUp, BlendZeroKeepsThePicture) {
    host.SetSlider(2, 0.0f);
    for (PixelFormat f : kHostFormats) {
        TestFrame src(16, 12, f), dst(16, 12, f);
        Faces(src, 3);
        ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
        EXPECT_EQ(MaxDifference(src, dst), 0.0f) << f;
    }
}

TEST_F(SelectiveTouchUp, DisabledMaskSmoothsEverything) {
    host.SetCheck(13, false);
    host.SetCheck(12, true);  // no effect without the mask
    host.SetSlider(1, 0.6f);
    TestFrame src(20, 16, PF_ARGB8), dst(20, 16, PF_ARGB8), want(20, 16, PF_ARGB8);
    Faces(src, 4);
    ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
    CFrame s, w;
    ASSERT_TRUE(s.Init(src.Ptr()) && w.Init(want.Ptr()));
    // The expected picture comes from the filter itself. "Smoothing" 0.6 reaches it as 0.42, which
    // is 0.7 * 0.6, for both strengths. An exact match shows that neither the mask nor the blend
    // alters the result.
    ASSERT_TRUE(BilateralFilter(&s, &w, 0.42f, 0.42f, 7, false, nullptr));
    EXPECT_EQ(MaxDifference(dst, want), 0.0f);
    // Guards against a filter that merely copies, which would satisfy the comparison above. The
    // largest change must exceed 0.02, about five 8-bit steps.
    EXPECT_GT(MaxDifference(dst, src), 0.02f);
}

TEST_F(SelectiveTouchUp, InvertSwapsTheSmoothedArea) {
    host.LoadPreset(effect, 4);  // "Smooth Center"
    // Feather 0 gives a hard edge and blend 1 the full effect, so the points tested lie clearly
    // inside or outside the area.
    host.SetSlider(10, 0.0f);
    host.SetSlider(2, 1.0f);
    TestFrame src(40, 40, PF_BGRA8), dst(40, 40, PF_BGRA8);
    Faces(src, 6);
    for (bool invert : {false, true}) {
        host.SetCheck(11, invert);
        ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
        // Two pixels are tested because smoothing may happen to leave one as it was. Where
        // smoothing is expected one change is enough; where it is not, both pixels must be
        // untouched.
        EXPECT_EQ(dst.Get8(20, 20) != src.Get8(20, 20) || dst.Get8(21, 21) != src.Get8(21, 21), !invert)
            << "centre, invert " << invert;
        EXPECT_EQ(dst.Get8(2, 2) != src.Get8(2, 2) || dst.Get8(37, 37) != src.Get8(37, 37), invert)
            << "corners, invert " << invert;
    }
}

TEST_F(SelectiveTouchUp, ShowMaskIsTheMaskView) {
    host.SetCheck(12, true);
    TestFrame src(24, 18, PF_BGRA32F), dst(24, 18, PF_BGRA32F), want(24, 18, PF_BGRA32F);
    Faces(src, 7);
    ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
    CFrame s, w, mask;
    ASSERT_TRUE(s.Init(src.Ptr()) && w.Init(want.Ptr()));
    // The default corners as x, y pairs in parameter order: top left, top right, bottom left,
    // bottom right.
    const float corners[8] = {0.14995f, 0.14995f, 0.85005f, 0.14995f, 0.14995f, 0.85005f, 0.85005f, 0.85005f};
    RenderInfo info = ProgressiveInfo();
    // Curve is passed on as it stands, 0.6, but the default feather 0.1 arrives as 0.2, twice the
    // slider's value. A change to that scaling in the effect has to be made here as well.
    ASSERT_TRUE(CMask::GetMask(&s, &mask, nullptr, &info, corners, 0.6f, 0.2f, true, 255, false, -1));
    ASSERT_TRUE(CMask::ShowMask(&s, &mask, &w, nullptr, true));
    EXPECT_EQ(MaxDifference(dst, want), 0.0f);
}

TEST_F(SelectiveTouchUp, FormatsAgreeAndInPlaceEqualsAnotherFrame) {
    // Flipped frames with both stride signs. The reference is made anew in the inner loop, with
    // the same row order as the frame under test.
    for (bool negative : {false, true})
        for (PixelFormat f : kHostFormats) {
            SCOPED_TRACE(testing::Message() << f << " negative " << negative);
            // The mask is drawn in memory rows: each layout has its reference.
            TestFrame ref(24, 18, PF_BGRA8, true, negative), refOut(24, 18, PF_BGRA8, true, negative);
            Faces(ref, 8);
            ASSERT_TRUE(RenderCPU(effect, &host, ref, refOut));
            TestFrame src(24, 18, f, true, negative), dst(24, 18, f, true, negative), same(24, 18, f, true, negative);
            Faces(src, 8);
            Faces(same, 8);
            ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
            // Byte order must not matter at all; float frames may differ by three 8-bit steps.
            EXPECT_LE(MaxDifference(dst, refOut), f == PF_BGRA8 || f == PF_ARGB8 ? 0.0f : 3.0f / 255);
            RenderInfo info = ProgressiveInfo();
            ASSERT_TRUE(effect->Render(&host, same.Ptr(), nullptr, same.Ptr(), &info));
            EXPECT_EQ(MaxDifference(dst, same), 0.0f);
        }
}

// However far out the "Curve" value lies, a render returns at once.
TEST_F(SelectiveTouchUp, HugeCurveRendersPromptly) {
    TestFrame src(64, 48, PF_BGRA8), dst(64, 48, PF_BGRA8);
    Faces(src, 9);
    for (float curve : {1e7f, 1e9f, 1e30f}) {
        host.SetSlider(9, curve);
        const auto start = std::chrono::steady_clock::now();
        // The result is ignored on purpose: a refusal is as good as a picture here, and only the
        // time counts. Work that grew with the curve's size would not finish at 1e30.
        RenderCPU(effect, &host, src, dst);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << curve;
    }
}

TEST_F(SelectiveTouchUp, RefusesBadInput) {
    TestFrame src(8, 8, PF_BGRA32F), dst(8, 8, PF_BGRA32F), other(8, 8, PF_ARGB32F);
    FillPattern(src);
    dst.Fill8({1, 2, 3, 4});
    other.Fill8({1, 2, 3, 4});
    RenderInfo info = ProgressiveInfo();
    EXPECT_FALSE(effect->Render(nullptr, src.Ptr(), nullptr, dst.Ptr(), &info));
    EXPECT_FALSE(effect->Render(&host, src.Ptr(), nullptr, dst.Ptr(), nullptr));
    EXPECT_FALSE(RenderCPU(effect, &host, src, other));
    host.SetSlider(2, NAN);
    EXPECT_FALSE(RenderCPU(effect, &host, src, dst));
    // Blend is made valid again first, so the infinite top right corner is the sole reason for the
    // next refusal.
    host.SetSlider(2, 1.0f);
    host.SetPoint(6, INFINITY, 0.5f);
    EXPECT_FALSE(RenderCPU(effect, &host, src, dst));
    for (TestFrame* f : {&dst, &other})
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) ASSERT_EQ(f->Get8(x, y), (RGBA8{1, 2, 3, 4}));
}

// --- GPU ---------------------------------------------------------------------

class SkinTouchUpGL : public GLEffectTest {};

// 240 lines: the GPU's bilateral window is the CPU's. The keys agree within
// the CPU's 8-bit steps; float frames are smoothed at 8-bit precision on the
// CPU.
TEST_F(SkinTouchUpGL, MatchesTheCPU) {
    IVideoEffect* effect = new CSkinTouchUp;
    for (bool show : {false, true}) {
        host->LoadDefaults(effect);
        host->SetColor(0, Abgr(230, 190, 170));
        host->SetCheck(2, show);
        for (PixelFormat f : kHostFormats) {
            SCOPED_TRACE(testing::Message() << "show " << show << " format " << f);
            // Height is what matters for the filter window, so the frame is kept narrow to save
            // time.
            TestFrame src(12, 240, f), cpu(12, 240, f), gpu(12, 240, f);
            Faces(src, 9);
            ASSERT_TRUE(RenderCPU(effect, host, src, cpu));
            ASSERT_TRUE(RenderGPU(effect, *host, src, gpu)) << host->LastShaderError();
            // The same bound serves the mask view and the smoothed picture, in byte and float
            // frames alike.
            EXPECT_LE(MaxDifference(cpu, gpu), 4.0f / 255);
        }
    }
    effect->Release();
}

// "Smoothing" 0 copies on the GPU: the keyed float source comes back exactly
// where the CPU smooths at 8-bit precision.
TEST_F(SkinTouchUpGL, SmoothingZeroCopiesOnTheGPU) {
    IVideoEffect* effect = new CSkinTouchUp;
    host->LoadDefaults(effect);
    host->SetColor(0, Abgr(128, 128, 128));
    host->SetSlider(3, 0.0f);
    TestFrame src(8, 8, PF_BGRA32F), gpu(8, 8, PF_BGRA32F), cpu(8, 8, PF_BGRA32F);
    // 0.5040 lies about midway between 128 / 255 = 0.5020 and 129 / 255 = 0.5059. Whichever way it
    // is rounded, an 8-bit pass moves it by about 0.002, which the 1e-3 limit below detects.
    src.Fill({0.5040f, 0.5040f, 0.5040f, 1.0f});  // grey, as the key; 8-bit: 0.5020
    ASSERT_TRUE(RenderGPU(effect, *host, src, gpu));
    EXPECT_LE(MaxDifference(src, gpu), 1e-6f);
    ASSERT_TRUE(RenderCPU(effect, host, src, cpu));
    EXPECT_GT(MaxDifference(src, cpu), 1e-3f);
    effect->Release();
}

// Tests on this fixture own their effect and release it at the end.
class SelectiveTouchUpGL : public GLEffectTest {};

TEST_F(SelectiveTouchUpGL, MatchesTheCPU) {
    IVideoEffect* effect = new CSelectiveTouchUp;
    // Two cases run without the mask, at full and half blend, and two with it, the last one
    // inverted and partly blended.
    struct Case {
        bool enabled;
        float blend;
        bool invert;
    } cases[] = {{false, 1.0f, false}, {false, 0.5f, false}, {true, 1.0f, false}, {true, 0.7f, true}};
    for (const Case& c : cases) {
        // Defaults are loaded anew for each case, so no setting is carried over from the one
        // before.
        host->LoadDefaults(effect);
        host->SetCheck(13, c.enabled);
        host->SetSlider(2, c.blend);
        host->SetCheck(11, c.invert);
        for (PixelFormat f : kHostFormats) {
            SCOPED_TRACE(testing::Message() << "enabled " << c.enabled << " blend " << c.blend << " format " << f);
            TestFrame src(16, 240, f), cpu(16, 240, f), gpu(16, 240, f);
            Faces(src, 10);
            ASSERT_TRUE(RenderCPU(effect, host, src, cpu));
            ASSERT_TRUE(RenderGPU(effect, *host, src, gpu)) << host->LastShaderError();
            if (!c.enabled) {
                // Without a mask there is no soft edge to draw, so the bound holds for the whole
                // frame and no pixels are excused.
                EXPECT_LE(MaxDifference(cpu, gpu), 2.5f / 255);
                continue;
            }
            // The masks' soft edges are drawn differently: nearly every pixel agrees.
            int off = 0;
            for (int y = 0; y < 240; ++y)
                for (int x = 0; x < 16; ++x) {
                    const RGBA a = cpu.Get(x, y), b = gpu.Get(x, y);
                    // A pixel counts once, by its worst channel, when it is more than four steps
                    // off.
                    off += std::max({std::fabs(a.r - b.r), std::fabs(a.g - b.g), std::fabs(a.b - b.b),
                                     std::fabs(a.a - b.a)}) > 4.0f / 255;
                }
            // At most 191 of the 3840 pixels may differ, just under 5 percent. A shifted or
            // inverted mask would affect far more.
            EXPECT_LT(off, 16 * 240 / 20);
        }
    }
    effect->Release();
}

// The mask view: the picture inside, dimmed outside, opaque, in every layout.
TEST_F(SelectiveTouchUpGL, MaskViewMatchesTheCPU) {
    IVideoEffect* effect = new CSelectiveTouchUp;
    host->LoadDefaults(effect);
    host->SetCheck(12, true);
    host->SetSlider(10, 0.0f);  // a hard edge
    for (PixelFormat f : kHostFormats) {
        SCOPED_TRACE(f);
        TestFrame src(64, 48, f), cpu(64, 48, f), gpu(64, 48, f);
        Faces(src, 11);
        ASSERT_TRUE(RenderCPU(effect, host, src, cpu));
        ASSERT_TRUE(RenderGPU(effect, *host, src, gpu)) << host->LastShaderError();
        int off = 0;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) {
                const RGBA a = cpu.Get(x, y), b = gpu.Get(x, y);
                off += std::max({std::fabs(a.r - b.r), std::fabs(a.g - b.g), std::fabs(a.b - b.b),
                                 std::fabs(a.a - b.a)}) > 4.0f / 255;
            }
        // The limit is 64 * 48 / 20 = 153 pixels. The fixed points below make sure that the two
        // paths are not merely wrong in the same way.
        EXPECT_LT(off, 64 * 48 / 20) << "only along the edge";
        EXPECT_NEAR(gpu.Get(32, 24).g, src.Get(32, 24).g, 4.0f / 255) << "inside: the picture";
        // Outside the mask the colour is scaled by 0.3: a skin green of 190 becomes 57.
        EXPECT_NEAR(gpu.Get(0, 0).g, 0.3f * src.Get(0, 0).g, 4.0f / 255) << "outside: dimmed";
        EXPECT_EQ(gpu.Get(0, 0).a, 1.0f);
    }
    effect->Release();
}

// A disabled mask smooths the whole frame on the GPU too; with "Smoothing"
// 0 the GPU copies the float source exactly where the CPU rounds it.
TEST_F(SelectiveTouchUpGL, DisabledMaskAndNoSmoothingCopyOnTheGPU) {
    IVideoEffect* effect = new CSelectiveTouchUp;
    host->LoadDefaults(effect);
    host->SetCheck(13, false);
    host->SetSlider(1, 0.0f);
    TestFrame src(8, 8, PF_ARGB32F), gpu(8, 8, PF_ARGB32F), cpu(8, 8, PF_ARGB32F);
    // The colours fall between 8-bit steps: 0.1234 * 255 = 31.47, so rounding to 31 shifts it by
    // about 0.0018. That tells the GPU's exact copy from the CPU's rounded one.
    src.Generate([](int x, int y) { return RGBA{0.1234f + 0.01f * x, 0.5f, 0.3333f + 0.02f * y, 0.77f}; });
    ASSERT_TRUE(RenderGPU(effect, *host, src, gpu));
    EXPECT_LE(MaxDifference(src, gpu), 1e-6f);
    ASSERT_TRUE(RenderCPU(effect, host, src, cpu));
    EXPECT_GT(MaxDifference(src, cpu), 1e-3f);
    void* out = nullptr;
    // A successful query adds a reference of its own, so g is released separately from the effect
    // below.
    ASSERT_EQ(effect->QueryInterface(IID_VideoGPUEffect, &out), S_OK);
    auto* g = static_cast<IVideoGPUEffect*>(out);
    GPUCaps caps;
    // Cleared first, so that the 1 expected in usable must have been written by the call.
    std::memset(&caps, 0, sizeof(caps));
    ASSERT_TRUE(g->GetGPUCaps(host, host->Context(), &caps, sizeof(caps)));
    EXPECT_EQ(caps.usable, 1);
    g->Release();
    effect->Release();
}

}  // namespace
