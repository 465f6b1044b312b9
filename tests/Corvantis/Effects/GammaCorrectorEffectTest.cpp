// "Gamma Corrector": tables, the power curve, the scope inset, formats and
// orientations, and the GPU against the CPU.
#include "ColourChecks.h"
#include "GammaCorrector.h"
#include "ScopeEffectCase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace efftest;
using TestHost::RGBA;
using TestHost::RGBA8;
using TestHost::TestFrame;

namespace {

using GammaCorrector = EffectTest<CGammaCorrector>;

// The sliders a render refuses when not finite.
const std::vector<unsigned> kCheckedSliders = {0, 1};

TEST_F(GammaCorrector, Tables) {
    EXPECT_STREQ(effect->GetName(), "Gamma Corrector");
    EXPECT_EQ(effect->GetCaps(), 0x23C5u);
    // Slider defaults are positions from 0 to 1 along the range, not values within it: Compress
    // runs from 1 to 4, yet its default is 0, which stands for 1. Expand's default position 1
    // likewise stands for the top of its range, 1.
    ExpectParams(effect, {{"Expand", PT_Slider, 0.25f, 1, Bits(1.0f), 0, 0, 66, 30},
                          {"Compress", PT_Slider, 1, 4, Bits(0.0f), 66, 0, 66, 30},
                          {"Video Scope", PT_List, 0, 0, 0, 0, 95, 116, 30}});
    EffectParamSetup s;
    ASSERT_TRUE(effect->EnumParam(0, &s));
    EXPECT_EQ(s.slider.nFlag, 3);
    ASSERT_TRUE(effect->EnumParam(2, &s));
    EXPECT_EQ(s.nItems, 4);
    // The place in this list is the number that presets hold and that later tests pass to
    // SetChoice, so a new order would change what those tests draw; 3, the histogram, has a width
    // factor of its own.
    const char* items[] = {"Off", "Waveform", "RGB Parade", "Histogram"};
    for (int i = 0; i < 4; ++i) EXPECT_STREQ(s.szItems[i], items[i]);
    ExpectPresetNames(effect, {"Reset to None", "Gamma Drop", "Gamma Lift", "Show Histogram", "Show RGB Parade",
                               "Show Waveform", "Slight Compression", "Slight Expansion"});
    // Each row holds the positions of Expand and Compress for one preset, in the order of the
    // names above. Slight Expansion's 0.7333 gives 0.25 + 0.75 x 0.7333, an exponent of about 0.8.
    const float sliders[8][2] = {{1, 0}, {1, 0.1f}, {0.6f, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0.0667f}, {0.7333f, 0}};
    const int scopes[8] = {0, 1, 1, 3, 2, 1, 0, 0};
    for (unsigned p = 0; p < 8; ++p) {
        EXPECT_EQ(PresetSlider(effect, p, 0), sliders[p][0]) << p;
        EXPECT_EQ(PresetSlider(effect, p, 1), sliders[p][1]) << p;
        EffectParam v;
        ASSERT_TRUE(effect->EnumPresetData(p, 2, &v));
        EXPECT_EQ(v.value.raw, uint64_t(scopes[p])) << p;
    }
    EffectParam out;
    // One past the last preset, one past the last parameter and a null output are each refused.
    EXPECT_FALSE(effect->EnumPresetData(8, 0, &out));
    EXPECT_FALSE(effect->EnumPresetData(0, 3, &out));
    EXPECT_FALSE(effect->EnumPresetData(0, 0, nullptr));
    void* tips = nullptr;
    // A successful query hands out a reference, which the Release below returns. The loop also
    // asks for index 3, one past the last parameter, and expects null there too.
    ASSERT_EQ(effect->QueryInterface(IID_ParamToolTip, &tips), S_OK);
    for (unsigned i = 0; i < 4; ++i) EXPECT_EQ(static_cast<IParamToolTip*>(tips)->EnumToolTip(i), nullptr);
    static_cast<IParamToolTip*>(tips)->Release();
}

// The exponent is the product of both sliders' values: (0.25 + 0.75 x Expand) x (1 + 3 x
// Compress). Compress at 0.0667 gives 1 + 0.2001, about 1.2; Expand at 0.6 gives 0.25 + 0.45 =
// 0.7.
TEST_F(GammaCorrector, WorkedNumbers) {
    EXPECT_FLOAT_EQ(CGammaCorrector::Exponent(1, 0), 1.0f);
    EXPECT_NEAR(CGammaCorrector::Exponent(1, 0.0667f), 1.2f, 1e-3);
    EXPECT_NEAR(CGammaCorrector::Exponent(0.6f, 0), 0.7f, 1e-6);
    EXPECT_FLOAT_EQ(CGammaCorrector::Exponent(0, 1), 1.0f);  // 0.25 x 4
    uint8_t table[256];
    CGammaCorrector::BuildTable(1.0f, table);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(table[i], i) << "the identity is exact";
    CGammaCorrector::BuildTable(CGammaCorrector::Exponent(1, 0.0667f), table);
    // 255 x (128 / 255)^1.2 is about 111.5, and the byte expected is 111, not 112.
    EXPECT_EQ(table[128], 111);
}

// With an exponent of 1 and no scope, 8-bit pixels must come back byte for byte, which rests on
// the exact identity table. Float colours are still brought into 0 to 1, while alpha may lie
// outside that range.
TEST_F(GammaCorrector, DefaultsKeepEightBitAndClampFloat) {
    TestFrame src(256, 1, PF_ARGB8), dst(256, 1, PF_ARGB8);
    // Red runs through all 256 levels and every channel follows a different formula, so a wrong
    // table entry or two swapped channels would show.
    src.Generate8([](int x, int) { return RGBA8{uint8_t(x), uint8_t(255 - x), uint8_t(x / 2), uint8_t(x ^ 0x55)}; });
    ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
    EXPECT_EQ(MaxDifference(src, dst), 0.0f);
    TestFrame f(3, 1, PF_BGRA32F), g(3, 1, PF_BGRA32F);
    f.Set(0, 0, {1.5f, -0.2f, 0.25f, 1.7f});
    f.Set(1, 0, {std::numeric_limits<float>::quiet_NaN(), 0.5f, 0.5f, -0.5f});
    ASSERT_TRUE(RenderCPU(effect, &host, f, g));
    EXPECT_EQ(g.Get(0, 0).r, 1.0f);
    EXPECT_EQ(g.Get(0, 0).g, 0.0f);
    EXPECT_EQ(g.Get(0, 0).b, 0.25f);
    EXPECT_EQ(g.Get(0, 0).a, 1.7f) << "alpha kept exactly";
    EXPECT_EQ(g.Get(1, 0).r, 0.0f) << "NaN counts as 0";
    EXPECT_EQ(g.Get(1, 0).a, -0.5f);
}

TEST_F(GammaCorrector, SlightCompressionLowersTheMidtones) {
    ASSERT_TRUE(host.LoadPreset(effect, 6));
    for (PixelFormat f : kHostFormats) {
        SCOPED_TRACE(f);
        TestFrame src(2, 2, f), dst(2, 2, f);
        src.Fill8({128, 128, 128, 77});
        ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
        const RGBA c = dst.Get(1, 1);
        // The 8-bit formats give the table's 111, and the tolerance of 0.6 shuts out 112. Float
        // frames keep the fraction, near 111.5.
        EXPECT_NEAR(c.r * 255, f == PF_BGRA8 || f == PF_ARGB8 ? 111 : 111.4, 0.6);
        // Alpha does not go through the curve, which would take 77 down to about 61.
        EXPECT_NEAR(c.a * 255, 77, 0.01);
    }
}

// Where the CPU puts the scope: sh = H / 2, sw = trunc(trunc(sh f) A),
// 5 pixels from the right and bottom edges as seen.
TEST_F(GammaCorrector, ScopeSitsBottomRightInEitherOrientation) {
    for (int choice : {1, 2, 3}) {
        host.SetChoice(2, choice);
        const int W = 400, H = 300, sh = 150;
        // At 150 rows the waveform and the parade are trunc(199.5) = 199 wide and the histogram
        // 186, so the left edge is at 400 - 199 - 5 = 196 or at 209. The last factor is the
        // aspect, 1 for this render.
        const int sw = int(int(sh * (choice == 3 ? 1.24f : 1.33f)) * 1.0f);
        for (bool flipped : {false, true}) {
            SCOPED_TRACE(testing::Message() << "choice " << choice << (flipped ? " flipped" : ""));
            TestFrame src(W, H, PF_BGRA8, flipped), dst(W, H, PF_BGRA8, flipped);
            // The sliders are left alone, so the flat colour passes unchanged and the box of
            // changed pixels is the scope itself.
            src.Fill8({200, 30, 30, 255});
            ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
            const Box b = Changed(src, dst);
            EXPECT_EQ(b.x, W - sw - 5);
            EXPECT_EQ(b.w, sw);
            EXPECT_EQ(b.y, H - 5 - sh);
            EXPECT_EQ(b.h, sh);
        }
    }
}

TEST_F(GammaCorrector, FormatsAndOrientationsAgree) {
    ASSERT_TRUE(host.LoadPreset(effect, 4));  // RGB parade, E = 1
    // Set after the preset, whose own Compress is 0. The exponent becomes 1 + 3 x 0.2 = 1.6, so
    // the curve is compared along with the scope.
    host.SetSlider(1, 0.2f);
    TestFrame ref(160, 90, PF_BGRA8), refOut(160, 90, PF_BGRA8);
    FillPattern(ref, 4);
    ASSERT_TRUE(RenderCPU(effect, &host, ref, refOut));
    for (PixelFormat f : kHostFormats)
        for (bool flipped : {false, true}) {
            SCOPED_TRACE(testing::Message() << f << (flipped ? " flipped" : ""));
            // The flag is passed twice: a flipped frame here has both its row order and its stride
            // reversed.
            TestFrame src(160, 90, f, flipped, flipped), dst(160, 90, f, flipped, flipped);
            FillPattern(src, 4);
            ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
            // The scope is drawn from the corrected picture, which float
            // frames hold unrounded: a point may move one level.
            const bool eightBit = f == PF_BGRA8 || f == PF_ARGB8;
            EXPECT_LE(MeanDifference(dst, 0, 0, refOut, 0, 0, 160, 90), eightBit ? 0.0 : 0.01);
            // The scope is 45 rows high and starts at row 90 - 5 - 45 = 40, so these 40 rows hold
            // the corrected picture alone.
            EXPECT_LE(RegionMaxDifference(dst, 0, 0, refOut, 0, 0, 160, 40), eightBit ? 0.0f : 1.01f / 255);
        }
}

TEST_F(GammaCorrector, InsetsWiderThanTheFrameAreClipped) {
    // A tall frame, and a field render that doubles the aspect: the scope
    // is wider than the room left of its place and is cut at the left edge.
    host.SetChoice(2, 1);
    for (int field : {3, 1}) {
        SCOPED_TRACE(field);
        // The unclipped scope is 199 wide and would start at 40 - 5 - 199 = -164; the field render
        // makes it 398 wide. Only columns 0 to 34 remain in either case. The padding between rows
        // would reveal pixels written outside the frame.
        TestFrame src(40, 300, PF_BGRA32F, false, false, 16), dst(40, 300, PF_BGRA32F, false, false, 16);
        src.Fill({0.2f, 0.6f, 0.9f, 1});
        RenderInfo info = field == 3 ? ProgressiveInfo() : FieldInfo(field);
        ASSERT_TRUE(RenderCPU(effect, &host, src, dst, info));
        EXPECT_TRUE(dst.PaddingIntact());
        // Differences up to 0.01 are ignored, so float rounding in the power cannot widen the box.
        const Box b = Changed(src, dst, 0.01f);
        EXPECT_EQ(b.x, 0) << "the visible part of the scope reaches the left edge";
        EXPECT_EQ(b.w, 35);
        EXPECT_EQ(b.h, 150);
    }
}

TEST_F(GammaCorrector, RefusesBadInput) {
    TestFrame src(4, 4, PF_BGRA8), dst(4, 4, PF_BGRA8);
    src.Fill8({9, 9, 9, 9});
    // A known fill lets the check below tell a refusal from a render that wrote pixels and then
    // returned false.
    dst.Fill8({1, 2, 3, 4});
    EXPECT_FALSE(effect->Render(&host, src.Ptr(), nullptr, dst.Ptr(), nullptr));
    EXPECT_EQ(dst.Get8(2, 2), (RGBA8{1, 2, 3, 4}));
    ExpectBadInputsRefused(effect, host, kCheckedSliders);
    TestFrame plane(4, 4, PF_Plane8), planeOut(4, 4, PF_Plane8);
    EXPECT_TRUE(RenderCPU(effect, &host, plane, planeOut)) << "other formats: nothing written, still true";
}

// Exponents past the sliders' product saturate rather than wrap.
TEST(GammaCorrectorNumbers, TablesPastTheSlidersSaturate) {
    uint8_t table[256];
    // 0.25 - 0.75 = -0.5, and a fraction raised to a negative power exceeds 1: level 128 would
    // become about 360. Level 0 gives infinity. Both must end at 255.
    CGammaCorrector::BuildTable(CGammaCorrector::Exponent(-1, 0), table);  // exponent -0.5
    for (int i = 0; i < 256; ++i) ASSERT_EQ(table[i], 255) << i;
    // A NaN power makes every base but 1 NaN, which is stored as 0, just as a NaN colour counts as
    // 0 in float frames.
    CGammaCorrector::BuildTable(std::numeric_limits<float>::quiet_NaN(), table);
    for (int i = 0; i < 255; ++i) ASSERT_EQ(table[i], 0) << i;
    EXPECT_EQ(table[255], 255);  // 1 to any power
}

// This fixture brings a GL host but no effect, so each test below creates its own and releases it
// at the end.
class GammaCorrectorGL : public GLEffectTest {};

TEST_F(GammaCorrectorGL, RefusesNonFiniteSliders) {
    IVideoEffect* effect = new CGammaCorrector;
    ExpectBadSlidersRefusedGPU(effect, *host, kCheckedSliders);
    effect->Release();
}

// The GPU raises to the power in single precision: 8-bit within 1/255,
// float within 1e-4. The scope has the CPU's size and sits 5 pixels from the
// right and bottom edges on both roads; it is composed with linear
// filtering: 8 x 8 block means within 0.15.
TEST_F(GammaCorrectorGL, MatchesTheCPU) {
    IVideoEffect* effect = new CGammaCorrector;
    // Presets 1 and 2 pair the waveform with exponents 1.3 and 0.7, 3 and 4 show the histogram and
    // the parade at exponent 1, and 6 has no scope, so there the curve is compared over the whole
    // frame.
    for (unsigned preset : {1u, 2u, 3u, 4u, 6u}) {
        ASSERT_TRUE(host->LoadPreset(effect, preset));
        EffectParam choice;
        effect->EnumPresetData(preset, 2, &choice);
        for (PixelFormat f : kHostFormats)
            for (bool flipped : {false, true}) {
                SCOPED_TRACE(testing::Message() << "preset " << preset << " format " << f << (flipped ? " flipped" : ""));
                // The GPU histogram leaves 20 rows above its bars, the CPU one
                // 29 of 669: alike at a scope 461 rows high.
                const bool histogram = choice.value.i == 3;
                // 922 / 2 = 461 rows, and 461 x 29 / 669 is almost exactly 20, so both histograms
                // start their bars at the same height. The frame is 1000 wide to leave room beside
                // a scope of 571.
                const int W = histogram ? 1000 : 360, H = histogram ? 922 : 240;
                TestFrame src(W, H, f, flipped), cpu(W, H, f, flipped), gpu(W, H, f, flipped);
                // Smooth ramps: every level is met about as often, so the
                // scopes hold no single-pixel detail.
                src.Generate8([&](int x, int y) {
                    // The divisors make each colour reach 255 in the last column, the last row or
                    // the far corner. Alpha drops a level every two rows and, in the 922-row
                    // frame, wraps round to 255 at row 512.
                    return RGBA8{uint8_t(x * 255 / (W - 1)), uint8_t(y * 255 / (H - 1)),
                                 uint8_t((x + 2 * y) * 255 / (W + 2 * H - 3)), uint8_t(255 - y / 2)};
                });
                ASSERT_TRUE(RenderCPU(effect, host, src, cpu));
                ASSERT_TRUE(RenderGPU(effect, *host, src, gpu)) << host->LastShaderError();
                const bool eightBit = f == PF_BGRA8 || f == PF_ARGB8;
                const float tolerance = eightBit ? 1.01f / 255 : 1e-4f;
                if (choice.value.i == 0) {
                    EXPECT_LE(MaxDifference(cpu, gpu), tolerance);
                    continue;
                }
                const int sh = H / 2, sw = int(int(sh * (choice.value.i == 3 ? 1.24f : 1.33f)));
                // These four bands overlap at the corners and together cover everything outside
                // the scope, so the strict pixel tolerance applies there and the loose block means
                // only within it. A scope shifted by a pixel would spill into a band.
                EXPECT_LE(RegionMaxDifference(cpu, 0, 0, gpu, 0, 0, W, H - sh - 5), tolerance) << "above the scope";
                EXPECT_LE(RegionMaxDifference(cpu, 0, 0, gpu, 0, 0, W - sw - 5, H), tolerance) << "left of it";
                EXPECT_LE(RegionMaxDifference(cpu, W - 5, 0, gpu, W - 5, 0, 5, H), tolerance) << "right margin";
                EXPECT_LE(RegionMaxDifference(cpu, 0, H - 5, gpu, 0, H - 5, W, 5), tolerance) << "bottom margin";
                EXPECT_LE(BlockDifference(cpu, W - sw - 5, H - sh - 5, gpu, W - sw - 5, H - sh - 5, sw, sh, 8), 0.15);
            }
    }
    effect->Release();
}

TEST_F(GammaCorrectorGL, CapabilityCheckBuildsEveryProgram) {
    IVideoEffect* effect = new CGammaCorrector;
    ExpectGPUUsable(effect, *host);
    effect->Release();
}

}  // namespace
