// "Alpha Processor": tables, element and soften sizes, identities, shrink and
// grow, Invert, Premultiply, Test Mask, formats and GPU against CPU.
#include "AlphaProcessor.h"
#include "EffectCase.h"
#include "InnerDifference.h"
#include "SamplePicture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace efftest;
using TestHost::RGBA;
using TestHost::RGBA8;
using TestHost::TestFrame;

namespace {

class AlphaProcessor : public EffectTest<CAlphaProcessor> {
protected:
    // Grow 0.5 neither shrinks nor grows and Blur 0 doesn't soften, which leaves the check boxes
    // as the only controls that change the picture.
    void Plain() {
        host.SetSlider(0, 0.5f);
        host.SetSlider(1, 0.0f);
    }
};

// An opaque square of side 10 at (15, 15) in a transparent 40 x 40 picture.
void Square(TestFrame& f) {
    // The half-open bounds cover 15 to 24, ten pixels each way. The colours vary with position
    // outside the square too, so a test can see whether colour passes where alpha is 0.
    f.Generate8([](int x, int y) {
        const bool in = x >= 15 && x < 25 && y >= 15 && y < 25;
        return RGBA8{uint8_t(100 + x), uint8_t(50 + y), 200, uint8_t(in ? 255 : 0)};
    });
}

// Counts the pixels of the middle row with alpha above 127. For Square that is row 20, which
// crosses the square, so the untouched source gives 10.
int OpaqueRun(const TestFrame& f) {
    int n = 0;
    for (int x = 0; x < f.Width(); ++x) n += f.Get8(x, f.Height() / 2).a > 127;
    return n;
}

TEST_F(AlphaProcessor, Tables) {
    EXPECT_STREQ(effect->GetName(), "Alpha Processor");
    EXPECT_EQ(effect->GetCaps(), 965u);
    ExpectParams(effect, {
                             {"Grow", PT_Slider, -100, 100, Bits(0.4f), 0, 0, 66, 30},
                             {"Blur", PT_Slider, 0, 100, Bits(0.5f), 66, 0, 66, 30},
                             {"Invert", PT_Check, 0, 0, 0, 132, 0, 132, 10},
                             {"Premultiply", PT_Check, 0, 0, 0, 132, 30, 132, 10},
                             {"Test Mask", PT_Check, 0, 0, 0, 132, 60, 132, 10},
                         });
    EffectParamSetup s;
    ASSERT_TRUE(effect->EnumParam(0, &s));
    EXPECT_EQ(s.slider.nFlag, 1);
    ExpectToolTips(effect, {"Sets the size of the alpha mask", "Sets how sharp the alpha mask is",
                            "Inverts the alpha mask", "Blends transparent edges of alpha channel with background",
                            "Shows the image as a black and white mask"});
    ExpectPresetNames(effect, {"Black and White Mask", "Black Halo", "Clean Chromakey", "Cutout",
                               "Overlapping Cutout", "Premultiply", "Reset to None", "Transparent Edges"});
    // The rows follow the order of the names above. Row 4, with both sliders at 0 and Invert on,
    // is "Overlapping Cutout", which a later test loads by that index.
    const struct {
        float grow, blur;
        int invert, premultiply, testMask;
    } presets[8] = {{0.5f, 0.316165f, 0, 0, 1}, {0.8f, 0.77f, 0, 0, 0}, {0.3801f, 0.2651f, 0, 0, 0},
                    {0.5f, 0.1001f, 1, 0, 0},   {0, 0, 1, 0, 0},        {0.5001f, 0.0001f, 0, 1, 0},
                    {0.5001f, 0.0001f, 0, 0, 0}, {0.08f, 0, 0, 0, 0}};
    for (unsigned p = 0; p < 8; ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(PresetSlider(effect, p, 0), presets[p].grow);
        EXPECT_EQ(PresetSlider(effect, p, 1), presets[p].blur);
        // The check boxes are parameters 2 to 4, after the two sliders, hence the 2 + i below.
        const int checks[3] = {presets[p].invert, presets[p].premultiply, presets[p].testMask};
        for (unsigned i = 0; i < 3; ++i) {
            EffectParam v;
            ASSERT_TRUE(effect->EnumPresetData(p, 2 + i, &v));
            EXPECT_EQ(v.value.raw, uint64_t(checks[i]));
        }
    }
    EffectParam v;
    // Eight presets of five parameters make 8 and 5 the first indexes out of range; both must be
    // refused.
    EXPECT_FALSE(effect->EnumPresetData(8, 0, &v));
    EXPECT_FALSE(effect->EnumPresetData(0, 5, &v));
}

TEST_F(AlphaProcessor, Sizes) {
    // Shrink is measured on the height: 4 * 0.025 * 1080 = 108 for both sides of the element.
    auto s = CAlphaProcessor::MakeSizes(0, 0, 1920, 1080, 1, false);
    EXPECT_TRUE(s.shrink);
    EXPECT_FLOAT_EQ(s.elementW, 108);
    EXPECT_FLOAT_EQ(s.elementH, 108);
    s = CAlphaProcessor::MakeSizes(0, 0, 1920, 1080, 1, true);
    EXPECT_FLOAT_EQ(s.elementW, 216) << "a field doubles the width";
    // Grow is measured on the width: 2 * 1920 * 0.05 = 192, again for both sides.
    s = CAlphaProcessor::MakeSizes(1, 0, 1920, 1080, 1, false);
    EXPECT_TRUE(s.grow);
    EXPECT_FLOAT_EQ(s.elementW, 192);
    EXPECT_FLOAT_EQ(s.elementH, 192);
    // Just above the limit the computed size, 0.1 * 0.00011 * 1920, is a small fraction of a
    // pixel, yet the soften size comes out as 3.
    s = CAlphaProcessor::MakeSizes(0.5f, 0.00011f, 1920, 1080, 1, false);
    EXPECT_FALSE(s.shrink || s.grow);
    EXPECT_FLOAT_EQ(s.softX, 3);
    EXPECT_FLOAT_EQ(s.softY, 3);
    // The limit itself is excluded, so presets with Blur 0.0001, such as "Reset to None", don't
    // soften.
    s = CAlphaProcessor::MakeSizes(0.5f, 0.0001f, 1920, 1080, 1, false);
    EXPECT_EQ(s.softX, 0) << "no soften at 0.0001";
}

TEST_F(AlphaProcessor, NeutralSettingsAreACopy) {
    Plain();
    for (PixelFormat f : kHostFormats) {
        TestFrame src(20, 12, f), dst(20, 12, f);
        FillPattern(src);
        ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
        // The tolerance is zero in the float formats as well, so neutral settings may not cost any
        // rounding.
        EXPECT_EQ(MaxDifference(src, dst), 0.0f) << f;
    }
}

// Grow just above 0.5 makes a one-pixel element: the alpha stays as it is.
TEST_F(AlphaProcessor, OnePixelElementIsACopy) {
    // Grow is active here, unlike at 0.5. The size of 0.4 comes out as one pixel, and a window of
    // one pixel can only give back its own alpha.
    host.SetSlider(0, 0.6f);  // 0.4 * 20 * 0.05 = 0.4 -> 1 x 1
    host.SetSlider(1, 0.0f);
    for (PixelFormat f : kHostFormats) {
        TestFrame src(20, 20, f), dst(20, 20, f);
        FillPattern(src);
        ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
        EXPECT_EQ(MaxDifference(src, dst), 0.0f) << f;
    }
}

TEST_F(AlphaProcessor, ShrinkAndGrow) {
    host.SetSlider(1, 0.0f);
    for (PixelFormat f : kHostFormats) {
        SCOPED_TRACE(f);
        TestFrame src(40, 40, f), dst(40, 40, f);
        Square(src);
        host.SetSlider(0, 0.0f);  // 4 * 0.025 * 40 = 4: 4 x 4
        ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
        // A full 4 x 4 window would leave 7 of the 10 pixels when shrinking and make 13 when
        // growing. The bounds are looser: they ask for the right direction and for something to be
        // left of the square.
        EXPECT_LT(OpaqueRun(dst), 10);
        EXPECT_GT(OpaqueRun(dst), 2);
        host.SetSlider(0, 1.0f);  // grow: 2 * 40 * 0.05 = 4: 4 x 4
        ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
        EXPECT_GT(OpaqueRun(dst), 10);
        // Column 5 is ten pixels from the square's left edge, out of reach of a 4-pixel element.
        EXPECT_EQ(dst.Get8(5, 20).a, 0) << "far outside stays transparent";
        EXPECT_EQ(dst.Get8(5, 20).r, src.Get8(5, 20).r) << "colours pass";
    }
}

TEST_F(AlphaProcessor, InvertPremultiplyAndTestMask) {
    Plain();
    for (PixelFormat f : kHostFormats) {
        SCOPED_TRACE(f);
        TestFrame src(6, 6, f), dst(6, 6, f);
        // One colour fills the frame, so any pixel can be sampled. Alpha 64 inverts to 255 - 64 =
        // 191, a value that can't be mistaken for the source.
        src.Fill8({200, 100, 50, 64});
        host.SetCheck(2, true);
        ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
        EXPECT_EQ(dst.Get8(3, 3), (RGBA8{200, 100, 50, 191}));
        // Check boxes stay set in the host between renders, so each is cleared before a step that
        // must not have it.
        host.SetCheck(2, false);
        host.SetCheck(3, true);
        ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
        const RGBA8 p = dst.Get8(3, 3);
        // 200 * 64 / 255 is about 50.2 and 100 * 64 / 255 about 25.1; the tolerance of 1.01
        // accepts rounding either way.
        EXPECT_NEAR(p.r, 200 * 64 / 255.0, 1.01);
        EXPECT_NEAR(p.g, 100 * 64 / 255.0, 1.01);
        EXPECT_EQ(p.a, 64);
        host.SetCheck(4, true);  // Test Mask ignores Premultiply
        ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
        EXPECT_EQ(dst.Get8(3, 3), (RGBA8{64, 64, 64, 255}));
        // Cleared for the next format, whose first render expects Invert alone.
        host.SetCheck(3, false);
        host.SetCheck(4, false);
    }
}

// "Overlapping Cutout": the inverse of the most shrunk alpha.
TEST_F(AlphaProcessor, OverlappingCutout) {
    host.LoadPreset(effect, 4);
    TestFrame src(40, 40, PF_BGRA8), dst(40, 40, PF_BGRA8);
    Square(src);
    ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
    EXPECT_EQ(dst.Get8(20, 20).a, 0) << "the square's middle survives the shrink, then is inverted";
    // Column 15 is the square's first, so the 4 x 4 window there also covers transparent pixels.
    // The shrink makes its alpha 0 and Invert turns that into 255.
    EXPECT_EQ(dst.Get8(15, 20).a, 255) << "its edge is shrunk away";
    EXPECT_EQ(dst.Get8(2, 2).a, 255);
}

TEST_F(AlphaProcessor, SoftenBlursTheEdge) {
    host.SetSlider(0, 0.5f);
    host.SetSlider(1, 1.0f);  // 0.1 * 40 = 4
    TestFrame src(40, 40, PF_BGRA32F), dst(40, 40, PF_BGRA32F);
    Square(src);
    ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
    // Column 14 is the last transparent one and 15 the first opaque one, so the blur must raise
    // the first and lower the second. The centre is at least five pixels from any transparent
    // pixel, beyond a soften of 4, and stays exactly 1.
    EXPECT_GT(dst.Get(14, 20).a, 0.05f);
    EXPECT_LT(dst.Get(15, 20).a, 0.95f);
    EXPECT_EQ(dst.Get(20, 20).a, 1.0f);
}

TEST_F(AlphaProcessor, FormatsLayoutsAndInPlace) {
    host.SetSlider(0, 0.3f);
    host.SetSlider(1, 0.4f);
    // One float render serves as the reference for all formats and layouts below.
    TestFrame ref(30, 40, PF_BGRA32F), refOut(30, 40, PF_BGRA32F);
    FillPattern(ref, 2);
    ASSERT_TRUE(RenderCPU(effect, &host, ref, refOut));
    for (PixelFormat f : kHostFormats)
        for (bool negative : {false, true}) {
            SCOPED_TRACE(testing::Message() << f << negative);
            // Rows in the same memory order (an even tent leans towards later rows).
            TestFrame src(30, 40, f, !negative, negative), dst(30, 40, f, !negative, negative);
            FillPattern(src, 2);
            ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
            const bool eightBit = f == PF_BGRA8 || f == PF_ARGB8;
            // 8-bit results may be one step of 255 away from the float reference; the other
            // formats have to agree to 1e-5.
            EXPECT_LE(MaxDifference(dst, refOut), eightBit ? 1.01f / 255 : 1e-5f);
            RenderInfo info = ProgressiveInfo();
            // Source and destination are the same memory here, so src is overwritten. dst was
            // rendered from it before this and holds the result that the in-place render must
            // repeat exactly.
            ASSERT_TRUE(effect->Render(&host, src.Ptr(), nullptr, src.Ptr(), &info));
            EXPECT_EQ(MaxDifference(dst, src), 0.0f) << "in place";
        }
}

TEST_F(AlphaProcessor, BadInputsAndTinyFrames) {
    TestFrame src(4, 4, PF_BGRA8), dst(4, 4, PF_BGRA8);
    FillPattern(src);
    // A marker colour: the loop further down finds it in each pixel, which shows that the refused
    // renders wrote nothing.
    dst.Fill8({1, 2, 3, 4});
    RenderInfo info = ProgressiveInfo();
    EXPECT_FALSE(effect->Render(nullptr, src.Ptr(), nullptr, dst.Ptr(), &info));
    EXPECT_FALSE(effect->Render(&host, nullptr, nullptr, dst.Ptr(), &info));
    EXPECT_FALSE(effect->Render(&host, src.Ptr(), nullptr, nullptr, &info));
    EXPECT_FALSE(effect->Render(&host, src.Ptr(), nullptr, dst.Ptr(), nullptr));
    // Source and destination must share one pixel format; the effect refuses to convert.
    TestFrame other(4, 4, PF_BGRA32F);
    EXPECT_FALSE(RenderCPU(effect, &host, src, other));
    // A NaN slider has to be refused before anything is drawn, as the marker check that follows
    // covers this render too.
    host.SetSlider(0, NAN);
    EXPECT_FALSE(RenderCPU(effect, &host, src, dst));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) ASSERT_EQ(dst.Get8(x, y), (RGBA8{1, 2, 3, 4}));
    host.LoadDefaults(effect);
    // Frames one pixel wide or high, at both ends of Grow and with full Blur, give windows that
    // could reach past the picture. The 8 passed as the last argument adds padding to the frames,
    // and it must come through untouched.
    for (auto size : {std::pair<int, int>{1, 30}, {30, 1}, {1, 1}})
        for (float grow : {0.0f, 1.0f}) {
            host.SetSlider(0, grow);
            host.SetSlider(1, 1.0f);
            TestFrame s(size.first, size.second, PF_ARGB32F, true, false, 8), d(size.first, size.second, PF_ARGB32F, true, false, 8);
            FillPattern(s);
            EXPECT_TRUE(RenderCPU(effect, &host, s, d));
            EXPECT_TRUE(d.PaddingIntact());
        }
}

// Each test on this fixture makes its own effect and gives it up with Release at the end; the host
// comes from the fixture as a pointer.
class AlphaProcessorGL : public GLEffectTest {};

// GPU against CPU without reshaping, inside an 8-pixel border (the CPU blur
// repeats the edge from 2 pixels in): float within 1e-4, 8-bit within 2.
TEST_F(AlphaProcessorGL, MatchesTheCPU) {
    IVideoEffect* effect = new CAlphaProcessor;
    // Option 0 is a plain render without Blur. Options 1 to 3 add Blur 0.3 and turn on one check
    // box each: Invert, Premultiply, Test Mask.
    for (int option = 0; option < 4; ++option) {
        host->LoadDefaults(effect);
        host->SetSlider(0, 0.5f);
        host->SetSlider(1, option == 0 ? 0.0f : 0.3f);
        host->SetCheck(2, option == 1);
        host->SetCheck(3, option == 2);
        host->SetCheck(4, option == 3);
        for (PixelFormat f : kHostFormats) {
            SCOPED_TRACE(testing::Message() << "option " << option << " format " << f);
            TestFrame src(32, 40, f, false), cpu(32, 40, f, false), gpu(32, 40, f, false);
            FillPattern(src, 1);
            ASSERT_TRUE(RenderCPU(effect, host, src, cpu));
            // The marker is there for the last check: a GPU render that reports success but draws
            // nothing would leave it in the middle pixel.
            gpu.Fill8({1, 2, 3, 4});
            ASSERT_TRUE(RenderGPU(effect, *host, src, gpu)) << host->LastShaderError();
            const bool eightBit = f == PF_BGRA8 || f == PF_ARGB8;
            EXPECT_LE(InnerDifference(cpu, gpu, 8), eightBit ? 2.01f / 255 : 1e-4f);
            EXPECT_NE(gpu.Get8(16, 20), (RGBA8{1, 2, 3, 4})) << "the GPU drew";
        }
    }
    effect->Release();
}

TEST_F(AlphaProcessorGL, ShrinkAndGrowOnTheGPU) {
    IVideoEffect* effect = new CAlphaProcessor;
    host->LoadDefaults(effect);
    host->SetSlider(1, 0.0f);
    TestFrame src(40, 40, PF_BGRA8), gpu(40, 40, PF_BGRA8);
    Square(src);
    host->SetSlider(0, 0.0f);
    ASSERT_TRUE(RenderGPU(effect, *host, src, gpu));
    // The source has 10 opaque pixels in this row, so shrink must give fewer and grow more, as on
    // the CPU.
    EXPECT_LT(OpaqueRun(gpu), 10);
    host->SetSlider(0, 1.0f);
    ASSERT_TRUE(RenderGPU(effect, *host, src, gpu));
    EXPECT_GT(OpaqueRun(gpu), 10);
    effect->Release();
}

// Shrink and grow by the CPU's element on both roads: a 30 x 30 opaque
// square on 80 x 80, Blur 0, both orientations, square pixels, an aspect of
// 2 and a field render: the same opaque pixels.
TEST_F(AlphaProcessorGL, GrowAndShrinkCountsMatchTheCPU) {
    IVideoEffect* effect = new CAlphaProcessor;
    host->LoadDefaults(effect);
    host->SetSlider(1, 0.0f);
    // Counts over the whole frame, unlike OpaqueRun, so a difference in height shows as well as
    // one in width.
    auto opaque = [](const TestFrame& f) {
        int n = 0;
        for (int y = 0; y < f.Height(); ++y)
            for (int x = 0; x < f.Width(); ++x) n += f.Get8(x, y).a > 127;
        return n;
    };
    // Aspect 0 means that no aspect is passed on: the flag and the value are set further down only
    // when it is above 0.
    const struct {
        double aspect;
        bool field, flipped;
    } renders[] = {{0, false, true}, {0, false, false}, {2.0, false, false}, {0, true, true}};
    // With square pixels both ends of the slider give 8 pixels here: 4 * 0.025 * 80 for shrink and
    // 2 * 80 * 0.05 for grow. Grow 0.55 gives 0.2 * 80 * 0.05 = 0.8, the one-pixel case.
    for (float grow : {0.0f, 0.45f, 0.55f, 1.0f})
        for (const auto& k : renders) {
            SCOPED_TRACE(testing::Message() << "grow " << grow << " aspect " << k.aspect << " field " << k.field
                                            << " flipped " << k.flipped);
            host->SetSlider(0, grow);
            TestFrame src(80, 80, PF_BGRA8, k.flipped), cpu(80, 80, PF_BGRA8, k.flipped),
                gpu(80, 80, PF_BGRA8, k.flipped);
            src.Generate8([](int x, int y) {
                // The square covers 25 to 54, which leaves 25 free pixels on each side for it to
                // grow into.
                const bool in = x >= 25 && x < 55 && y >= 25 && y < 55;
                return RGBA8{uint8_t(100 + x), uint8_t(50 + y), 200, uint8_t(in ? 255 : 0)};
            });
            RenderInfo info = ProgressiveInfo();
            if (k.aspect > 0) {
                info.flags |= RI_PixelAspect;
                info.pixelAspect = k.aspect;
            }
            if (k.field) {
                info.flags |= RI_Field;
                info.field = 1;
            }
            ASSERT_TRUE(RenderCPU(effect, host, src, cpu, info));
            ASSERT_TRUE(RenderGPU(effect, *host, src, gpu, info)) << host->LastShaderError();
            EXPECT_EQ(opaque(gpu), opaque(cpu));
            // Equal counts could hide a shifted square, so the pixels are compared too, here
            // without leaving out a border.
            EXPECT_LE(InnerDifference(cpu, gpu, 0), 1.01f / 255);
        }
    effect->Release();
}

// The sample picture with its bright parts opaque (sun, sky, chart), grown
// and shrunk on both roads, both orientations and a mixed pair: the same
// alpha. The GPU's last copy turns the picture to the destination's
// orientation where the CPU keeps the stored rows, so the CPU's picture is
// taken in the source's orientation.
TEST_F(AlphaProcessorGL, NaturalPictureMatchesTheCPU) {
    IVideoEffect* effect = new CAlphaProcessor;
    host->LoadDefaults(effect);
    host->SetSlider(1, 0.0f);
    const struct {
        bool srcFlipped, dstFlipped;
        // Values below 0.5 shrink and those above grow. The third case, with source and
        // destination turned differently, is a shrink.
        float grow;
    } cases[] = {{true, true, 0.2f}, {false, false, 0.8f}, {true, false, 0.3f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "source " << c.srcFlipped << " destination " << c.dstFlipped << " grow "
                                        << c.grow);
        host->SetSlider(0, c.grow);
        TestFrame src(640, 360, PF_BGRA8, c.srcFlipped), cpu(640, 360, PF_BGRA8, c.srcFlipped),
            gpu(640, 360, PF_BGRA8, c.dstFlipped);
        ASSERT_TRUE(LoadSample(src));
        // Rewrites the frame from itself, which works because each pixel depends only on its own
        // old value. The sum is computed as int and can reach 765, so 450 stands for an average of
        // 150 per channel.
        src.Generate8([&](int x, int y) {
            RGBA8 p = src.Get8(x, y);
            p.a = p.r + p.g + p.b > 450 ? 255 : 0;
            return p;
        });
        ASSERT_TRUE(RenderCPU(effect, host, src, cpu));
        ASSERT_TRUE(RenderGPU(effect, *host, src, gpu)) << host->LastShaderError();
        int moved = 0, differ = 0;
        for (int y = 0; y < 360; ++y)
            for (int x = 0; x < 640; ++x) {
                // Counts the pixels whose alpha the element changed. Without this check two plain
                // copies of the source would also agree and pass.
                moved += cpu.Get8(x, y).a != src.Get8(x, y).a;
                // Compares the colours as well as the alpha, and the test allows no difference at
                // all, not even one 8-bit step.
                differ += cpu.Get8(x, y) != gpu.Get8(x, y);
            }
        EXPECT_GT(moved, 1000) << "the element moves the edges";
        EXPECT_EQ(differ, 0);
    }
    effect->Release();
}

}  // namespace
