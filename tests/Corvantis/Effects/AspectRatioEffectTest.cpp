// "Aspect Ratio": tables, letterbox geometry, corners, the mended faults,
// formats and GPU against CPU.
#include "AspectRatio.h"
#include "EffectCase.h"

#include <gtest/gtest.h>

#include <limits>

using namespace efftest;
using TestHost::RGBA;
using TestHost::RGBA8;
using TestHost::TestFrame;

namespace {

// The frame colour 0xFF000000 as it reads back from an 8-bit frame. The alpha of 255 holds because
// the tests that compare with it keep Opacity at 1; at Opacity 0 the bars keep their colour but
// get alpha 0.
const RGBA8 kBlack{0, 0, 0, 255};

// Tests set parameters on the fixture's host by index, render from one frame into another and
// compare pixels. The indices follow the table in the first test: 0 width, 1 height, 2 rounding, 3
// fit, 4 crop, 5 frame colour, 6 opacity, 7 centre. Reordering that table would change what every
// SetSlider, SetCheck, SetColor and SetPoint call here means.
class AspectRatio : public EffectTest<CAspectRatio> {
protected:
    // A picture whose pixels all differ from the frame colours used here.
    static void Picture(TestFrame& f) {
        // Neighbouring pixels differ, so a picture shifted by one column or row fails an exact
        // comparison. The remainders keep red within 100 to 149 and green within 60 to 109, so no
        // picture pixel can be mistaken for black or for a dark frame colour.
        f.Generate8([](int x, int y) { return RGBA8{uint8_t(100 + x % 50), uint8_t(60 + y % 50), 200, 255}; });
    }
};

TEST_F(AspectRatio, IdentityAndTables) {
    EXPECT_STREQ(effect->GetName(), "Aspect Ratio");
    EXPECT_EQ(effect->GetCaps(), 965u);
    // Defaults are compared as raw bits, so a float default must match exactly. The point packs
    // two floats into one value, one in the low 32 bits and one in the high 32.
    ExpectParams(effect, {{"Width", PT_Slider, 0, 100, Bits(1.0f), 0, 0, 66, 30},
                          {"Height", PT_Slider, 0, 100, Bits(1.0f), 66, 0, 66, 30},
                          {"Rounding", PT_Slider, 0, 100, Bits(0.0f), 132, 0, 66, 30},
                          {"Fit Frame", PT_Check, 0, 0, 0, 0, 90, 198, 10},
                          {"Crop", PT_Slider, 0, 100, Bits(0.0f), 0, 115, 66, 30},
                          {"Frame", PT_Color, 0, 0, 0xFF000000u, 66, 115, 66, 30},
                          {"Opacity", PT_Slider, 0, 100, Bits(1.0f), 132, 115, 66, 30},
                          {"Center", PT_Point, 0, 0, Bits(0.5f) | (Bits(0.5f) << 32), 0, 205, 198, 30}});
    ExpectToolTips(effect, {"Sets % of width to be included in image", "Sets % of height to be included in image",
                            "Adds rounded corners", "Resizes image to fit in letterbox",
                            "Increase image size prior to processing", "Chooses color of letterbox frame",
                            "Mixes the border with a background image",
                            "Adjusts the position of the underlying image"});
    ExpectPresetNames(effect, {"1.33 Standard 4:3 / 16mm", "1.37 Academy Ratio", "1.66 Super16", "1.75 Metroscope",
                               "1.78 HDTV Broadcast 16:9", "1.85 Vistavision", "1.96 Epic Full Frame", "16mm Window",
                               "2.00 Panascope / IMAX", "2.20 Super Technirama", "2.35 Panavision/Cinescope",
                               "2.37 RED Wide", "2.39 Anamorphic(aka 2.40)", "2.55 Cinescope 55",
                               "2.76 MGM Camera 65", "4.00 Polyvision", "Bright Box", "Circle"});
    struct Row {
        float w, h, round;
        uint32_t colour;
        float opacity;
    };
    // Rows stand in the order of the preset names above. Ratios narrower than 16:9 reduce the
    // width, as 1.37 / 1.778 = 0.771 does for the second row; wider ones reduce the height, as
    // 1.778 / 2.00 = 0.889 does for the ninth.
    const Row rows[18] = {{0.748f, 1, 0, 0xFF000000u, 1},    {0.771f, 1, 0, 0xFF000000u, 1},
                          {0.933f, 1, 0, 0xFF000000u, 1},    {0.984f, 1, 0, 0xFF000000u, 1},
                          {1, 1, 0, 0xFF000000u, 1},         {1, 0.962f, 0, 0xFF000000u, 1},
                          {1, 0.908f, 0, 0xFF000000u, 1},    {0.6f, 0.8f, 0.25f, 0x00202020u, 1},
                          {1, 0.889f, 0, 0xFF000000u, 1},    {1, 0.809f, 0, 0xFF000000u, 1},
                          {1, 0.758f, 0, 0xFF000000u, 1},    {1, 0.75f, 0, 0xFF000000u, 1},
                          {1, 0.744f, 0, 0xFF000000u, 1},    {1, 0.698f, 0, 0xFF000000u, 1},
                          {1, 0.646f, 0, 0xFF000000u, 1},    {1, 0.446f, 0, 0xFF000000u, 1},
                          {0.6f, 0.8f, 0.1f, 0x00000000u, 0.2f}, {0.52f, 0.915f, 1, 0x00000000u, 0.75f}};
    for (unsigned p = 0; p < 18; ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(PresetSlider(effect, p, 0), rows[p].w);
        EXPECT_EQ(PresetSlider(effect, p, 1), rows[p].h);
        EXPECT_EQ(PresetSlider(effect, p, 2), rows[p].round);
        EXPECT_EQ(PresetSlider(effect, p, 4), 0.0f);
        EXPECT_EQ(PresetSlider(effect, p, 6), rows[p].opacity);
        // Values that are not sliders are fetched directly, with the wanted type written into v
        // before each call. One EffectParam serves all three calls, so the type has to be set
        // again each time.
        EffectParam v;
        v.type = PT_Color;
        ASSERT_TRUE(effect->EnumPresetData(p, 5, &v));
        EXPECT_EQ(v.value.color, rows[p].colour);
        EXPECT_EQ(v.type, PT_Color);
        v.type = PT_Check;
        ASSERT_TRUE(effect->EnumPresetData(p, 3, &v));
        // Only the low byte of the check value is compared, so the other bytes of the raw field
        // may hold anything.
        EXPECT_EQ(v.value.raw & 0xFF, 0u);
        v.type = PT_Point;
        ASSERT_TRUE(effect->EnumPresetData(p, 7, &v));
        EXPECT_EQ(v.value.pt[0], 0.5f);
        EXPECT_EQ(v.value.pt[1], 0.5f);
    }
    EffectParam out;
    // The first index past each end is tried: presets run from 0 to 17 and parameters from 0 to 7.
    // A null output must also give false.
    EXPECT_FALSE(effect->EnumPresetData(18, 0, &out));
    EXPECT_FALSE(effect->EnumPresetData(0, 8, &out));
    EXPECT_FALSE(effect->EnumPresetData(0, 0, nullptr));
}

TEST_F(AspectRatio, DefaultsCopyThePicture) {
    for (PixelFormat f : kHostFormats) {
        TestFrame src(7, 5, f), dst(7, 5, f);
        FillPattern(src);
        ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
        // With width and height 1, no rounding and no crop, the box covers the whole frame, so the
        // copy has to be exact in every host format, floats included.
        EXPECT_EQ(MaxDifference(src, dst), 0.0f) << f;
    }
}

TEST_F(AspectRatio, VistavisionOnFullHD) {
    // Preset 5 has height 0.962, and 1080 * 0.962 = 1038.96 leaves about 20.5 rows on each side.
    // The expected result is 21 bar rows at the top (0 to 20), 21 at the bottom (1059 to 1079) and
    // the picture between. The rows tested lie on both sides of each edge, so an error of one row
    // in rounding shows.
    ASSERT_TRUE(host.LoadPreset(effect, 5));
    TestFrame src(1920, 1080, PF_BGRA8), dst(1920, 1080, PF_BGRA8);
    Picture(src);
    ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
    for (int y : {0, 20, 1059, 1079}) EXPECT_EQ(dst.Get8(960, y), kBlack) << y;
    for (int y : {21, 540, 1058}) EXPECT_EQ(dst.Get8(960, y), src.Get8(960, y)) << y;
    EXPECT_EQ(dst.Get8(0, 21), src.Get8(0, 21));
}

TEST_F(AspectRatio, OpacityZeroGivesTransparentBarsOfTheFrameColour) {
    // Half of 8 rows leaves a box of rows 2 to 5, so rows 0 and 7 are bars and row 4 is picture.
    host.SetSlider(1, 0.5f);
    host.SetSlider(6, 0.0f);
    host.SetColor(5, 0xFF3020A0u);  // red A0, green 20, blue 30
    TestFrame src(6, 8, PF_ARGB8), dst(6, 8, PF_ARGB8);
    Picture(src);
    ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
    EXPECT_EQ(dst.Get8(3, 0), (RGBA8{0xA0, 0x20, 0x30, 0}));
    EXPECT_EQ(dst.Get8(3, 7), (RGBA8{0xA0, 0x20, 0x30, 0}));
    EXPECT_EQ(dst.Get8(3, 4), src.Get8(3, 4));
}

TEST_F(AspectRatio, CropWithFitFrameScalesTheInsetPicture) {
    // Full crop takes one twelfth off each side: 24 / 12 = 2 pixels, exactly the red border. Fit
    // Frame then scales the remaining 20 x 20 interior back over the box, which fills the frame at
    // the default width and height.
    host.SetSlider(4, 1.0f);
    host.SetCheck(3, true);
    TestFrame src(24, 24, PF_BGRA32F), dst(24, 24, PF_BGRA32F);
    // A one-twelfth border (2 pixels) in red around a green interior.
    src.Generate([](int x, int y) {
        const bool border = x < 2 || y < 2 || x >= 22 || y >= 22;
        return border ? RGBA{1, 0, 0, 1} : RGBA{0, 1, 0, 1};
    });
    ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
    // The outermost diagonal pixels would pick up red if resampling read beyond the inset. Pixel
    // 12 checks the middle.
    for (int p : {0, 1, 12, 22, 23}) {
        const RGBA c = dst.Get(p, p);
        EXPECT_NEAR(c.r, 0, 1e-4) << p;
        EXPECT_NEAR(c.g, 1, 1e-4) << p;
    }
}

TEST_F(AspectRatio, WidthZeroLeavesOnlyTheFrameColour) {
    // A box without columns has no picture to draw, and the render must still succeed and paint
    // all 20 pixels.
    host.SetSlider(0, 0.0f);
    TestFrame src(5, 4, PF_BGRA8), dst(5, 4, PF_BGRA8);
    Picture(src);
    ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(dst.Get8(x, y), kBlack);
}

// Corners of a 20 x 20 box filling a 20 x 20 frame.
int CountFrameColoured(const TestFrame& f, const RGBA8& colour) {
    // The count is a fair measure of painted pixels because Picture produces no pixel of the frame
    // colour.
    int n = 0;
    for (int y = 0; y < f.Height(); ++y)
        for (int x = 0; x < f.Width(); ++x) n += f.Get8(x, y) == colour;
    return n;
}

TEST_F(AspectRatio, CircleCornersAreQuarterEllipses) {
    host.SetSlider(2, 1.0f);  // R = 10
    TestFrame src(20, 20, PF_BGRA8), dst(20, 20, PF_BGRA8);
    Picture(src);
    ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
    // Pixel (i, j) of a corner is painted when 100 < i² + j².
    int want = 0;
    // Here i and j count outwards from the corner's centre, so (9, 9) is the pixel at the frame's
    // corner. The comparison is strict: 6² + 8² = 100 stays picture, while 5² + 9² = 106 is
    // painted. That gives 12 pixels per corner and 48 in all.
    for (int j = 0; j < 10; ++j)
        for (int i = 0; i < 10; ++i) want += 100 < i * i + j * j;
    EXPECT_EQ(CountFrameColoured(dst, kBlack), 4 * want);
    EXPECT_EQ(dst.Get8(0, 0), kBlack);
    EXPECT_EQ(dst.Get8(19, 19), kBlack);
    EXPECT_EQ(dst.Get8(10, 0), src.Get8(10, 0));
    EXPECT_EQ(dst.Get8(10, 10), src.Get8(10, 10));
}

TEST_F(AspectRatio, FieldRenderHalvesTheCornerRows) {
    host.SetSlider(2, 0.5f);
    TestFrame src(20, 20, PF_BGRA8), dst(20, 20, PF_BGRA8);
    Picture(src);
    RenderInfo info = ProgressiveInfo();
    info.field = 1;
    ASSERT_TRUE(RenderCPU(effect, &host, src, dst, info));
    // r0 = min(10, 10 * 2) = 10, R = 5: 5 columns and 2 rows per corner,
    // painted where 25 < i² + 4 j².
    int want = 0;
    // The largest sum is 16 + 4 = 20, so want stays 0 and no pixel may take the frame colour.
    // Under the unweighted rule of the circle test, radius 5 would paint one pixel per corner,
    // since 4² + 4² = 32 exceeds 25; the count therefore tells the two rules apart.
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 5; ++i) want += 25 < i * i + 4 * j * j;
    EXPECT_EQ(CountFrameColoured(dst, kBlack), 4 * want);
    EXPECT_EQ(dst.Get8(0, 2), src.Get8(0, 2)) << "no third corner row";
}

TEST_F(AspectRatio, CornersStayInsideTheFrameForAnyPixelAspect) {
    host.SetSlider(0, 0.3f);
    host.SetSlider(2, 1.0f);
    // Very large and very small ratios could stretch a corner radius past the box or the frame,
    // while zero and negative ones cannot serve as a ratio at all. Width 0.3 of 30 columns leaves
    // a box of only 9, so little room is needed for an oversized corner to spill out.
    for (double aspect : {8.0, 100.0, 0.01, 0.0, -3.0}) {
        SCOPED_TRACE(aspect);
        TestFrame src(30, 10, PF_BGRA8, true, false, 16), dst(30, 10, PF_BGRA8, true, false, 16);
        Picture(src);
        RenderInfo info = ProgressiveInfo();
        info.flags = RI_PixelAspect;
        info.pixelAspect = aspect;
        ASSERT_TRUE(RenderCPU(effect, &host, src, dst, info));
        EXPECT_TRUE(dst.PaddingIntact());
        // The box is columns 10..18; everything outside it is frame colour.
        for (int y = 0; y < 10; ++y)
            for (int x : {0, 9, 19, 29}) EXPECT_EQ(dst.Get8(x, y), kBlack);
        // The reference is rendered with ratio 1 into a frame built with other layout arguments,
        // so the comparison is of picture content and not of memory.
        if (aspect <= 0) {
            TestFrame square(30, 10, PF_BGRA8);
            info.pixelAspect = 1;
            ASSERT_TRUE(RenderCPU(effect, &host, src, square, info));
            EXPECT_EQ(MaxDifference(dst, square), 0.0f) << "treated as square pixels";
        }
    }
}

// Values outside a parameter's range (not a number, infinite, huge) render
// as the nearest value within it; not a number counts as the low end.
TEST_F(AspectRatio, OutOfRangeParametersRenderAsTheirNearestValue) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        unsigned param;
        float value, same;
    };
    // Each case pairs an odd value with the one it must render like. The upper end is 1 for width,
    // height, rounding and opacity, but 6 for crop.
    const Case cases[] = {{0, inf, 1}, {0, 1e30f, 1}, {0, nan, 0}, {0, -inf, 0}, {1, 3e9f, 1}, {1, nan, 0},
                          {2, inf, 1}, {2, nan, 0},   {4, 1e30f, 6}, {4, nan, 0}, {4, -1e30f, 0}, {6, nan, 0},
                          {6, inf, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "param " << c.param << " = " << c.value);
        TestHost::VideoHost odd, near;
        odd.LoadDefaults(effect);
        near.LoadDefaults(effect);
        for (TestHost::VideoHost* h : {&odd, &near}) {
            // A partial width and some crop give the other parameters something visible to act on.
            // They are set before the tested value, so that a case for parameter 0 or 4 overrides
            // them.
            h->SetSlider(0, 0.7f);
            h->SetSlider(4, 0.5f);
        }
        odd.SetSlider(c.param, c.value);
        near.SetSlider(c.param, c.same);
        TestFrame src(24, 16, PF_BGRA8), a(24, 16, PF_BGRA8), b(24, 16, PF_BGRA8);
        Picture(src);
        ASSERT_TRUE(RenderCPU(effect, &odd, src, a));
        ASSERT_TRUE(RenderCPU(effect, &near, src, b));
        EXPECT_EQ(MaxDifference(a, b), 0.0f);
    }
    for (float v : {nan, inf, -inf, 1e30f}) {
        SCOPED_TRACE(v);
        TestHost::VideoHost odd, near;
        odd.LoadDefaults(effect);
        near.LoadDefaults(effect);
        odd.SetSlider(0, 0.5f);
        near.SetSlider(0, 0.5f);
        odd.SetPoint(7, v, v);
        // Any comparison with NaN is false, so NaN falls to 0 here together with minus infinity,
        // matching the low-end rule.
        const float same = v > 0 ? 1.0f : 0.0f;
        near.SetPoint(7, same, same);
        TestFrame src(24, 16, PF_BGRA32F), a(24, 16, PF_BGRA32F), b(24, 16, PF_BGRA32F);
        Picture(src);
        ASSERT_TRUE(RenderCPU(effect, &odd, src, a));
        ASSERT_TRUE(RenderCPU(effect, &near, src, b));
        EXPECT_EQ(MaxDifference(a, b), 0.0f);
    }
}

TEST_F(AspectRatio, InPlaceWithFitFrameReadsTheOriginalPicture) {
    host.SetSlider(0, 0.6f);
    host.SetCheck(3, true);
    host.SetSlider(4, 0.5f);
    for (PixelFormat f : kHostFormats) {
        SCOPED_TRACE(f);
        TestFrame src(30, 20, f), out(30, 20, f);
        FillPattern(src, 2);
        // The reference has to be rendered first, because the in-place call below overwrites src.
        ASSERT_TRUE(RenderCPU(effect, &host, src, out));
        // The copied parameters make a second description of the same pixels, so source and
        // destination are different objects that share memory. The effect has to notice the
        // overlap from the contents; otherwise resizing would read pixels it had already written.
        FrameParams alias = src.Params();
        RenderInfo info = ProgressiveInfo();
        ASSERT_TRUE(effect->Render(&host, src.Ptr(), nullptr, &alias, &info));
        EXPECT_EQ(MaxDifference(src, out), 0.0f);
    }
}

TEST_F(AspectRatio, InPlaceFailsCleanlyWithoutMemoryForItsCopy) {
    // Fit Frame with half the width makes the in-place render resample, which needs a copy of the
    // source. With every allocation failing, the call must return false.
    host.SetCheck(3, true);
    host.SetSlider(0, 0.5f);
    host.Allocator().SetFailAll(true);
    TestFrame src(12, 8, PF_BGRA8);
    Picture(src);
    FrameParams alias = src.Params();
    RenderInfo info = ProgressiveInfo();
    EXPECT_FALSE(effect->Render(&host, src.Ptr(), nullptr, &alias, &info));
}

TEST_F(AspectRatio, RefusesMismatchedFrames) {
    TestFrame src(8, 6, PF_BGRA8), larger(9, 6, PF_BGRA8), smaller(8, 5, PF_BGRA8), other(8, 6, PF_BGRA32F);
    Picture(src);
    for (TestFrame* dst : {&larger, &smaller}) {
        // The marker colour shows that a refusal comes before the first write to the destination.
        dst->Fill8({1, 2, 3, 4});
        EXPECT_FALSE(RenderCPU(effect, &host, src, *dst));
        EXPECT_EQ(dst->Get8(0, 0), (RGBA8{1, 2, 3, 4}));
    }
    // Equal size is not enough: a byte source with a float destination is refused too.
    EXPECT_FALSE(RenderCPU(effect, &host, src, other));
    RenderInfo info = ProgressiveInfo();
    TestFrame same(8, 6, PF_BGRA8);
    EXPECT_FALSE(effect->Render(&host, src.Ptr(), nullptr, same.Ptr(), nullptr)) << "needs its RenderInfo";
    EXPECT_FALSE(effect->Render(nullptr, src.Ptr(), nullptr, same.Ptr(), &info));
}

TEST_F(AspectRatio, FormatsAgree) {
    // This preset brings both box edges, rounded corners and a colour other than black into the
    // comparison. The BGRA8 render is the reference for every format.
    ASSERT_TRUE(host.LoadPreset(effect, 7));  // "16mm Window": rounding, grey frame
    TestFrame ref(40, 30, PF_BGRA8), refOut(40, 30, PF_BGRA8);
    FillPattern(ref, 3);
    ASSERT_TRUE(RenderCPU(effect, &host, ref, refOut));
    for (PixelFormat f : kHostFormats) {
        TestFrame src(40, 30, f), dst(40, 30, f);
        FillPattern(src, 3);
        ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
        EXPECT_LE(MaxDifference(dst, refOut), 1e-6f) << f;
    }
}

// GLEffectTest supplies the host, but the tests create their own effect and release it at the end.
class AspectRatioGL : public GLEffectTest {};

// GPU against CPU where the picture is windowed 1:1: exact up to float
// rounding (1e-5), except that the CPU stores the frame's opacity as a byte
// (0.75 becomes 191/255), so "Circle" agrees within 1/255; with Fit Frame and crop the GPU samples linearly and the
// CPU cubically, so only the frame around the box is compared there.
TEST_F(AspectRatioGL, MatchesTheCPU) {
    IVideoEffect* effect = new CAspectRatio;
    for (unsigned preset : {4u, 5u, 0u, 7u, 16u, 17u}) {
        for (int16_t field : {int16_t(3), int16_t(1)}) {
            ASSERT_TRUE(host->LoadPreset(effect, preset));
            for (const ParityCase& pc : kParityCases)
                for (PixelFormat f : kHostFormats) {
                    SCOPED_TRACE(testing::Message() << "preset " << preset << " field " << field << " format " << f
                                                    << " " << pc);
                    TestFrame src(33, 24, f, pc.flipped, pc.negativeStride),
                        cpu(33, 24, f, pc.flipped, pc.negativeStride), gpu(33, 24, f, pc.flipped, pc.negativeStride);
                    FillPattern(src, 7);
                    RenderInfo info = WithAspect(ProgressiveInfo(), pc);
                    info.field = field;
                    ASSERT_TRUE(RenderCPU(effect, host, src, cpu, info));
                    ASSERT_TRUE(RenderGPU(effect, *host, src, gpu, info)) << host->LastShaderError();
                    // The slack is for preset 17 alone. Preset 16 also has a partial opacity, but
                    // 0.2 * 255 = 51 is a whole byte, so storing it loses nothing.
                    EXPECT_LE(MaxDifference(cpu, gpu), preset == 17 ? 1.0f / 255 : 1e-5f);
                }
        }
    }
    // Defaults are loaded again because the loop leaves the values of preset 17 behind.
    host->LoadDefaults(effect);
    host->SetSlider(1, 0.5f);
    host->SetSlider(4, 1.0f);
    host->SetCheck(3, true);
    TestFrame src(32, 24, PF_BGRA8), cpu(32, 24, PF_BGRA8), gpu(32, 24, PF_BGRA8);
    FillPattern(src, 2);
    ASSERT_TRUE(RenderCPU(effect, host, src, cpu));
    ASSERT_TRUE(RenderGPU(effect, *host, src, gpu));
    // Half of 24 rows puts the box on rows 6 to 17, so 5 and 18 are the frame rows that touch it.
    for (int y : {0, 5, 18, 23}) EXPECT_EQ(gpu.Get8(4, y), cpu.Get8(4, y)) << y;
    effect->Release();
}

TEST_F(AspectRatioGL, RefusesMismatchedTextures) {
    IVideoEffect* effect = new CAspectRatio;
    host->LoadDefaults(effect);
    TestFrame src(8, 6, PF_BGRA8), dst(9, 6, PF_BGRA8);
    // One extra column is enough for the GPU path to refuse, as the CPU path does.
    EXPECT_FALSE(RenderGPU(effect, *host, src, dst));
    effect->Release();
}

}  // namespace
