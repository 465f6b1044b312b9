// "Davez Evaver Plus": tables, the pivoted contrast, the scope corner and the
// four-part screen, formats and orientations, and the GPU against the CPU.
#include "ScopeEffectCase.h"
#include "VideoTuneupPlus.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace efftest;
using TestHost::RGBA;
using TestHost::RGBA8;
using TestHost::TestFrame;

namespace {

using DavezEvaverPlus = EffectTest<CVideoTuneupPlus>;

// Checks an effect that corrects contrast, brightness, saturation and hue and can draw measuring
// scopes over the picture, either one in a corner or three beside it on a four-part screen. The
// tests load a preset or set the scope choice on the host, render flat colours or gradients, and
// then look at single pixels, at the area that changed, or at the difference between two renders.
// The GL tests repeat the comparison between GPU and CPU. The rows of this table follow the preset
// names and the columns the five sliders; the scope choice is checked apart from it.
const float kPresets[14][5] = {
    {0.5f, 0.5f, 0.5f, 0.5f, 0.5f},       {0.575f, 0.75f, 0.5f, 0.5f, 0.5f},    {0.575f, 0.25f, 0.5f, 0.5f, 0.5f},
    {0.525f, 0.675f, 0.515f, 0.515f, 0.5f}, {0.55f, 0.0f, 0.5f, 0.0f, 0.5f},    {0.425f, 0.25f, 0.5f, 0.0f, 0.5f},
    {0.575f, 0.75f, 0.5f, 0.0f, 0.5f},    {0.525f, 0.5f, 0.565f, 0.405f, 0.495f}, {0.43f, 0.665f, 0.355f, 0.605f, 0.5f},
    {0.65f, 0.25f, 0.5f, 0.45f, 0.5f},    {0.525f, 0.25f, 0.5f, 0.525f, 0.5f},  {0.5f, 0.5f, 0.5f, 0.5f, 0.5f},
    {0.5f, 0.5f, 0.5f, 0.5f, 0.5f},       {0.395f, 0.26f, 0.67f, 0.245f, 0.5f}};

TEST_F(DavezEvaverPlus, Tables) {
    EXPECT_STREQ(effect->GetName(), "Davez Evaver Plus");
    EXPECT_EQ(effect->GetCaps(), 0x23C1u);
    ExpectParams(effect, {{"Contrast", PT_Slider, -100, 100, Bits(0.5f), 0, 0, 48, 30},
                          {"Contrast Center", PT_Slider, -100, 100, Bits(0.5f), 66, 0, 48, 30},
                          {"Brightness", PT_Slider, -100, 100, Bits(0.5f), 132, 0, 48, 30},
                          {"Saturation", PT_Slider, -100, 100, Bits(0.5f), 0, 100, 48, 30},
                          {"Hue", PT_Slider, -100, 100, Bits(0.5f), 66, 100, 48, 30},
                          {"Video Scopes", PT_List, 0, 0, 0, 0, 197, 100, 30}});
    EffectParamSetup s;
    ASSERT_TRUE(effect->EnumParam(5, &s));
    ASSERT_EQ(s.nItems, 5);
    const char* items[] = {"None", "Vector (color)", "Waveform", "Histogram", "All Three"};
    for (int i = 0; i < 5; ++i) EXPECT_STREQ(s.szItems[i], items[i]);
    ExpectPresetNames(effect, {"Reset to None", "2 to 1 Blacks", "2 to 1 Brights", "A Little Tune", "B&W Bloom",
                               "B&W Flat", "B&W XP", "Brighten", "Darken", "Log to Beautiful", "Punchy Colors",
                               "Show All Scopes", "Show Waveform", "Washed Out"});
    for (unsigned p = 0; p < 14; ++p) {
        for (unsigned i = 0; i < 5; ++i) EXPECT_EQ(PresetSlider(effect, p, i), kPresets[p][i]) << p << "," << i;
        EffectParam v;
        ASSERT_TRUE(effect->EnumPresetData(p, 5, &v));
        // Only two presets switch a scope on: 11 selects item 4, All Three, and 12 selects item 2,
        // Waveform. The others must store 0.
        EXPECT_EQ(v.value.raw, uint64_t(p == 11 ? 4 : p == 12 ? 2 : 0)) << p;
    }
    EffectParam out;
    // Fourteen presets with six parameters make 14 and 6 the first indices past the end.
    EXPECT_FALSE(effect->EnumPresetData(14, 0, &out));
    EXPECT_FALSE(effect->EnumPresetData(0, 6, &out));
    EXPECT_FALSE(effect->EnumPresetData(0, 0, nullptr));
    void* tips = nullptr;
    ASSERT_EQ(effect->QueryInterface(IID_ParamToolTip, &tips), S_OK);
    // The tooltip interface must be offered even though it has no text for the first parameter.
    // The query hands out a reference, which is released below.
    EXPECT_EQ(static_cast<IParamToolTip*>(tips)->EnumToolTip(0), nullptr);
    static_cast<IParamToolTip*>(tips)->Release();
}

TEST_F(DavezEvaverPlus, ContrastPivotsOnTheCentre) {
    // Both values lie on 3.8 * (slider - 0.04)^2 + 0.2. At 0.5 that is 3.8 * 0.2116 + 0.2 =
    // 1.0041, so the neutral slider raises contrast very slightly instead of giving exactly 1.
    EXPECT_NEAR(CVideoTuneupPlus::ContrastFactor(0.5f), 1.0041f, 1e-4);
    EXPECT_NEAR(CVideoTuneupPlus::ContrastFactor(0.575f), 3.8f * 0.535f * 0.535f + 0.2f, 1e-6);
    // "Reset to None": black and white stay; "2 to 1 Blacks": 191 about
    // stays, 100 drops to about 74.
    const struct {
        unsigned preset;
        // Worked through for preset 1 and input 100: the centre slider 0.75 puts the pivot at 0.75
        // * 255 = 191.25 and the factor is about 1.2877. The result is 191.25 - 91.25 * 1.2877 =
        // 73.75, which rounds to 74. With preset 0 the pivot is 127.5, and 0 and 255 land about
        // half a level outside the range and are clamped back.
        int in, out;
    } cases[] = {{0, 0, 0}, {0, 255, 255}, {0, 128, 128}, {1, 191, 191}, {1, 100, 74}};
    for (const auto& c : cases) {
        ASSERT_TRUE(host.LoadPreset(effect, c.preset));
        TestFrame src(1, 1, PF_BGRA8), dst(1, 1, PF_BGRA8);
        // Grey gives saturation and hue nothing to act on, so the red channel alone shows the
        // contrast. The odd alpha of 99 shows whether alpha passes through.
        src.Set8(0, 0, {uint8_t(c.in), uint8_t(c.in), uint8_t(c.in), 99});
        ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
        EXPECT_NEAR(dst.Get8(0, 0).r, c.out, 1) << c.preset << ": " << c.in;
        EXPECT_EQ(dst.Get8(0, 0).a, 99);
    }
}

TEST_F(DavezEvaverPlus, ScopeInTheBottomRightCornerAsSeen) {
    // 400 x 300, waveform: f = 1.24 < 4 / 3, so the scope is 150 high and
    // trunc(1.24 x 150) = 186 wide, 5 pixels from the right and bottom edges.
    host.SetChoice(5, 2);
    for (bool flipped : {false, true}) {
        TestFrame src(400, 300, PF_BGRA8, flipped), dst(400, 300, PF_BGRA8, flipped);
        src.Fill8({120, 80, 40, 200});
        ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
        // The default contrast factor is not exactly 1 and may shift a colour slightly. The
        // threshold of 2.5 levels ignores that, so the box encloses the scope alone.
        const Box b = Changed(src, dst, 2.5f / 255);
        // For this frame the box must start at column 209 and row 145. The expected position is
        // the same for both orientations because the frame is addressed as seen.
        EXPECT_EQ(b.x, 400 - 186 - 5) << flipped;
        EXPECT_EQ(b.w, 186);
        EXPECT_EQ(b.y, 300 - 150 - 5);
        EXPECT_EQ(b.h, 150);
        EXPECT_EQ(dst.Get8(10, 10).a, 200) << "alpha survives";
    }
}

TEST_F(DavezEvaverPlus, AllThreeOnTheCPU) {
    // Picture top-left, histogram top-right, waveform bottom-left,
    // vectorscope bottom-right as seen, in either orientation.
    ASSERT_TRUE(host.LoadPreset(effect, 11));
    const int W = 400, H = 300;
    for (bool flipped : {false, true}) {
        SCOPED_TRACE(flipped);
        TestFrame src(W, H, PF_BGRA8, flipped), dst(W, H, PF_BGRA8, flipped);
        src.Fill8({250, 10, 10, 100});
        ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
        const RGBA8 p = dst.Get8(W / 4, H / 4);
        EXPECT_GT(p.r, 200);
        EXPECT_EQ(p.a, 100) << "the picture quarter keeps the source alpha";
        // Row 153 is just below the middle and column 2 close to the left edge, a spot in the
        // waveform quarter that the scope itself leaves free. The canvas is opaque although the
        // source alpha is 100.
        EXPECT_EQ(dst.Get8(2, H / 2 + 3), (RGBA8{0x34, 0x34, 0x34, 255})) << "canvas";
        // The vectorscope of pure red is a red dot beside its target: some
        // red pixel in the vectorscope quarter.
        int red = 0;
        // Asking for high red and low green together leaves out the dark grey canvas and any white
        // or light grey markings.
        for (int y = H / 2; y < H; ++y)
            for (int x = W / 2; x < W; ++x) red += dst.Get8(x, y).r > 200 && dst.Get8(x, y).g < 100;
        EXPECT_GT(red, 0);
    }
}

TEST_F(DavezEvaverPlus, FormatsAndRenderingInPlace) {
    // Presets 1, 3 and 9 only correct colours, 11 draws the four-part screen and 12 the waveform,
    // so both kinds of scope output are covered as well as the plain picture.
    for (unsigned preset : {1u, 3u, 9u, 11u, 12u}) {
        ASSERT_TRUE(host.LoadPreset(effect, preset));
        for (bool flipped : {false, true}) {
            // The reference is made anew for each orientation, so a frame is compared only with
            // one stored the same way up.
            TestFrame ref(160, 100, PF_BGRA8, flipped), refOut(160, 100, PF_BGRA8, flipped);
            FillPattern(ref, 5);
            ASSERT_TRUE(RenderCPU(effect, &host, ref, refOut));
            for (PixelFormat f : kHostFormats) {
                SCOPED_TRACE(testing::Message() << "preset " << preset << " format " << f << (flipped ? " flipped" : ""));
                TestFrame src(160, 100, f, flipped), dst(160, 100, f, flipped);
                FillPattern(src, 5);
                ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
                // Float frames hold the corrected picture unrounded: scope
                // points may move a level, so their scopes are compared by
                // 8 x 8 block means.
                const bool eightBit = f == PF_BGRA8 || f == PF_ARGB8;
                if (eightBit) {
                    EXPECT_EQ(MaxDifference(dst, refOut), 0.0f);
                } else {
                    EXPECT_LE(BlockDifference(dst, 0, 0, refOut, 0, 0, 160, 100, 8), 0.12);
                }
                // This overwrites the source, so it has to come after the render into dst that it
                // is compared with.
                ASSERT_TRUE(RenderCPU(effect, &host, src, src));
                EXPECT_EQ(MaxDifference(src, dst), 0.0f) << "in place";
            }
        }
    }
}

TEST_F(DavezEvaverPlus, TallFramesClipTheScope) {
    host.SetChoice(5, 1);
    // The frame is far narrower than a scope sized from its height: half of 300 rows is 150, and
    // 1.33 times that gives 199 columns against 30 available. The last argument adds padding to
    // the rows so that writes past their ends can be detected.
    TestFrame src(30, 300, PF_BGRA32F, false, false, 8), dst(30, 300, PF_BGRA32F, false, false, 8);
    src.Fill({0.9f, 0.1f, 0.1f, 1});
    const RenderInfo info = FieldInfo(1);
    ASSERT_TRUE(RenderCPU(effect, &host, src, dst, info));
    // The picture itself is not examined; the point is that drawing stays within the 30 columns.
    EXPECT_TRUE(dst.PaddingIntact());
}

TEST_F(DavezEvaverPlus, RefusesBadInput) {
    TestFrame src(4, 4, PF_BGRA8), dst(4, 4, PF_BGRA8);
    dst.Fill8({1, 2, 3, 4});
    RenderInfo info = ProgressiveInfo();
    EXPECT_FALSE(effect->Render(nullptr, src.Ptr(), nullptr, dst.Ptr(), &info));
    EXPECT_FALSE(effect->Render(&host, nullptr, nullptr, dst.Ptr(), &info));
    host.SetSlider(1, std::numeric_limits<float>::quiet_NaN());
    EXPECT_FALSE(RenderCPU(effect, &host, src, dst));
    EXPECT_EQ(dst.Get8(1, 1), (RGBA8{1, 2, 3, 4}));
    // The NaN would otherwise stay in the host and make the next render fail too.
    host.LoadDefaults(effect);
    EXPECT_TRUE(effect->Render(&host, src.Ptr(), nullptr, dst.Ptr(), nullptr)) << "no RenderInfo needed";
    TestFrame plane(4, 4, PF_Plane8), planeOut(4, 4, PF_Plane8);
    *plane.At(2, 2) = 77;
    EXPECT_FALSE(RenderCPU(effect, &host, plane, planeOut)) << "copied, reported false";
    // A false result does not always mean an untouched destination. For this single-plane format
    // the source bytes are copied across and the render still reports false, unlike the NaN case
    // above.
    EXPECT_EQ(*planeOut.At(2, 2), 77);
}

class DavezEvaverPlusGL : public GLEffectTest {};

// The twist agrees within 2/255 (8-bit) or 1e-4 (float); the scope, of the
// CPU's size and 5 pixels from the right and bottom edges on both roads,
// within 0.15 of 8 x 8 block means.
TEST_F(DavezEvaverPlusGL, MatchesTheCPU) {
    IVideoEffect* effect = new CVideoTuneupPlus;
    for (int choice : {0, 1, 2, 3})
        for (PixelFormat f : kHostFormats)
            for (bool flipped : {false, true}) {
                SCOPED_TRACE(testing::Message() << "choice " << choice << " format " << f << (flipped ? " flipped" : ""));
                ASSERT_TRUE(host->LoadPreset(effect, 3));
                // Must follow the preset, which stores a scope choice of 0 and would undo this
                // one. The preset is there to move contrast, its centre, brightness and saturation
                // off their neutral values.
                host->SetChoice(5, choice);
                const bool histogram = choice == 3;
                // At 1200 x 922 the histogram scope comes to 571 x 461 pixels; the other scopes
                // are 150 rows high.
                const int W = histogram ? 1200 : 400, H = histogram ? 922 : 300;
                TestFrame src(W, H, f, flipped), cpu(W, H, f, flipped), gpu(W, H, f, flipped);
                // Each colour channel runs over the full 0 to 255: red across, green down and blue
                // diagonally. The divisor for blue is the value of x + 2y in the last pixel, (W -
                // 1) + 2(H - 1).
                src.Generate8([&](int x, int y) {
                    return RGBA8{uint8_t(x * 255 / (W - 1)), uint8_t(y * 255 / (H - 1)),
                                 uint8_t((x + 2 * y) * 255 / (W + 2 * H - 3)), uint8_t(200 + x % 50)};
                });
                ASSERT_TRUE(RenderCPU(effect, host, src, cpu));
                ASSERT_TRUE(RenderGPU(effect, *host, src, gpu)) << host->LastShaderError();
                const bool eightBit = f == PF_BGRA8 || f == PF_ARGB8;
                // The extra 0.01 keeps a difference of exactly two levels from failing through
                // float rounding.
                const float tolerance = eightBit ? 2.01f / 255 : 1e-4f;
                if (choice == 0) {
                    EXPECT_LE(MaxDifference(cpu, gpu), tolerance);
                    continue;
                }
                // Both roads size the scope by its type: 1.33 for the
                // vectorscope, 1.24 for the waveform and the histogram.
                const int sh = H / 2, sw = int((choice == 1 ? 1.33f : 1.24f) * sh);
                // Four overlapping strips, left of the scope, above it, the last 5 columns and the
                // last 5 rows, cover the whole frame except the scope. For the vectorscope at 400
                // x 300 the left strip is 196 columns wide and the upper one 145 rows high. A
                // scope of another size or place on one road would spill into a strip and exceed
                // the tight bound.
                EXPECT_LE(RegionMaxDifference(cpu, 0, 0, gpu, 0, 0, W - sw - 5, H), tolerance);
                EXPECT_LE(RegionMaxDifference(cpu, 0, 0, gpu, 0, 0, W, H - sh - 5), tolerance);
                EXPECT_LE(RegionMaxDifference(cpu, W - 5, 0, gpu, W - 5, 0, 5, H), tolerance);
                EXPECT_LE(RegionMaxDifference(cpu, 0, H - 5, gpu, 0, H - 5, W, 5), tolerance);
                // The waveform's interior is left out of the block comparison; for that choice the
                // strips above check its size and position.
                if (choice != 2) {
                    EXPECT_LE(BlockDifference(cpu, W - sw - 5, H - sh - 5, gpu, W - sw - 5, H - sh - 5, sw, sh, 8),
                              0.15);
                }
            }
    effect->Release();
}

TEST_F(DavezEvaverPlusGL, AllThreeKeepsItsArrangementInEitherOrientation) {
    IVideoEffect* effect = new CVideoTuneupPlus;
    ASSERT_TRUE(host->LoadPreset(effect, 11));
    const int W = 400, H = 300;
    for (bool flipped : {false, true}) {
        SCOPED_TRACE(flipped);
        TestFrame src(W, H, PF_ARGB8, flipped), gpu(W, H, PF_ARGB8, flipped);
        // A flat red makes each quarter easy to recognise: the picture quarter is red all over,
        // while the vectorscope shows red only as a small dot. There is no CPU render here, only
        // the arrangement is checked.
        src.Fill8({250, 10, 10, 255});
        ASSERT_TRUE(RenderGPU(effect, *host, src, gpu)) << host->LastShaderError();
        EXPECT_GT(gpu.Get8(W / 4, H / 4).r, 200) << "the picture top-left as seen";
        EXPECT_LT(gpu.Get8(W / 4, H / 4).g, 60);
        int red = 0;  // the red dot of the vectorscope, bottom right as seen
        for (int y = H / 2; y < H; ++y)
            for (int x = W / 2; x < W; ++x) red += gpu.Get8(x, y).r > 200 && gpu.Get8(x, y).g < 100;
        EXPECT_GT(red, 0);
    }
    effect->Release();
}

TEST_F(DavezEvaverPlusGL, CapabilityCheckBuildsEveryProgram) {
    IVideoEffect* effect = new CVideoTuneupPlus;
    ExpectGPUUsable(effect, *host);
    effect->Release();
}

}  // namespace
