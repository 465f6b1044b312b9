// "Garbage Matte": tables, the region kept or removed, Show Mask, the
// picture's orientation, bad inputs and GPU against CPU.
#include "EffectCase.h"
#include "GarbageMatte.h"
#include "InnerDifference.h"
#include "SamplePicture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace efftest;
using TestHost::RGBA;
using TestHost::RGBA8;
using TestHost::TestFrame;

namespace {

using GarbageMatte = EffectTest<CGarbageMatte>;

TEST_F(GarbageMatte, Tables) {
    EXPECT_STREQ(effect->GetName(), "Garbage Matte");
    EXPECT_EQ(effect->GetCaps(), 965u);
    auto pt = [](float x, float y) { return Bits(x) | (Bits(y) << 32); };
    // The defaults a host sees are "Centered Square"'s.
    ExpectParams(effect, {
                             {"Garbage Matte", PT_Group, 0, 0, 0, 0, 0, 0, 0},
                             {"Top Left", PT_Point, 0, 0, pt(0.197917f, 0), 10, 10, 200, 30},
                             {"Top Right", PT_Point, 0, 0, pt(0.802083f, 0), 210, 10, 200, 30},
                             {"Bottom Left", PT_Point, 0, 0, pt(0.197917f, 1), 10, 110, 200, 30},
                             {"Bottom Right", PT_Point, 0, 0, pt(0.802083f, 1), 210, 110, 200, 30},
                             {"Curve", PT_Slider, 0, 100, Bits(0), 410, 10, 66, 30},
                             {"Feather", PT_Slider, 0, 100, Bits(0), 485, 10, 66, 30},
                             {"Invert", PT_Check, 0, 0, 0, 410, 110, 130, 10},
                             {"Show Mask", PT_Check, 0, 0, 0, 410, 140, 130, 10},
                             {"Garbage Matte", PT_Group, 0, 0, 0, 0, -5, 542, 205},
                         });
    EffectParamSetup s;
    ASSERT_TRUE(effect->EnumParam(9, &s));
    EXPECT_EQ(s.bGroupEnd, 1);
    ASSERT_TRUE(effect->EnumParam(5, &s));
    EXPECT_EQ(s.slider.nFlag, 1);
    ExpectToolTips(effect, {nullptr, "Sets the top left corner of the garbage matte",
                            "Sets the top right corner of the garbage matte",
                            "Sets the bottom left corner of the garbage matte",
                            "Sets the bottom right corner of the garbage matte", "Sets the roundness of the garbage matte",
                            "Blurs the edges of the garbage matte", "Reverses the garbage matte",
                            "Shows the area outside the garbage matte as a negative image", nullptr});
    ExpectPresetNames(effect, {"Reset to None", "Centered Square", "Cropped In", "Keep Center Oval", "Keep Edges",
                               "Keep Lower Left", "Keep Lower Right", "Keep Upper Left", "Keep Upper Right",
                               "Matte Left Side", "Matte Right Side", "Omit Center Oval", "Omit Edges",
                               "Omit Lower Left", "Omit Lower Right", "Omit Upper Left", "Omit Upper Right",
                               "Pyramid"});
    struct Row {
        unsigned preset;
        float p[8], curve, feather;
        int invert;
    };
    const Row rows[] = {
        {0, {0, 0, 1, 0, 0, 1, 1, 1}, 0, 0, 0},
        {2, {0.0625f, 0.092593f, 0.9375f, 0.092593f, 0.0625f, 0.902778f, 0.9375f, 0.902778f}, 0, 0, 0},
        {4, {0.14995f, 0, 0.85005f, 0, 0.14995f, 1, 0.85005f, 1}, 0, 0.15f, 1},
        {6, {0.50005f, 0.49995f, 1, 0.49995f, 0.50005f, 1, 1, 1}, 0.041889f, 0.08478f, 0},
        {11, {0.05f, 0.05f, 0.95f, 0.05f, 0.05f, 0.95f, 0.95f, 0.95f}, 1, 0.15f, 1},
        {16, {0.5f, 0, 1, 0, 0.5f, 0.49995f, 1, 0.49995f}, 0.041889f, 0.08478f, 1},
        {17, {0.395833f, 0, 0.59375f, 0, 0, 1, 1, 1}, 0, 0, 0},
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
        EffectParam v;
        ASSERT_TRUE(effect->EnumPresetData(r.preset, 7, &v));
        EXPECT_EQ(v.value.raw, uint64_t(r.invert));
        ASSERT_TRUE(effect->EnumPresetData(r.preset, 8, &v));
        EXPECT_EQ(v.value.raw, 0u);
    }
    EffectParam v;
    EXPECT_FALSE(effect->EnumPresetData(18, 0, &v));
    EXPECT_FALSE(effect->EnumPresetData(0, 10, &v));
}

// "Centered Square" keeps x from 0.197917 to 0.802083; Invert removes it.
TEST_F(GarbageMatte, InsideAndOutside) {
    for (PixelFormat f : kHostFormats)
        for (bool invert : {false, true}) {
            SCOPED_TRACE(testing::Message() << f << invert);
            host.LoadPreset(effect, 1);
            host.SetCheck(7, invert);
            TestFrame src(50, 20, f), dst(50, 20, f);
            src.Fill8({200, 100, 50, 255});
            ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
            const uint8_t kept = 255, cut = 0;
            EXPECT_EQ(dst.Get8(25, 10).a, invert ? cut : kept);
            EXPECT_EQ(dst.Get8(4, 10).a, invert ? kept : cut);
            EXPECT_EQ(dst.Get8(46, 10).a, invert ? kept : cut);
            EXPECT_EQ(dst.Get8(25, 10).r, 200) << "colours pass";
        }
}

TEST_F(GarbageMatte, ShowMaskDimsOutside) {
    host.LoadPreset(effect, 1);
    host.SetCheck(8, true);
    for (PixelFormat f : kHostFormats) {
        SCOPED_TRACE(f);
        TestFrame src(50, 20, f), dst(50, 20, f);
        src.Fill8({200, 100, 50, 128});
        ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
        const RGBA8 in = dst.Get8(25, 10), out = dst.Get8(4, 10);
        EXPECT_NEAR(in.r, 200, 1);
        EXPECT_EQ(in.a, 255);
        EXPECT_NEAR(out.r, 60, 1);
        EXPECT_NEAR(out.g, 30, 1);
        EXPECT_EQ(out.a, 255);
    }
}

// The corners are in picture coordinates whatever the rows' order in memory:
// a bottom-up or negative-stride frame gets the matte where a top-down one does.
TEST_F(GarbageMatte, TheMatteFollowsThePicture) {
    host.LoadPreset(effect, 7);  // "Keep Upper Left"
    host.SetSlider(6, 0);
    for (bool flipped : {true, false})
        for (bool negative : {false, true}) {
            SCOPED_TRACE(testing::Message() << flipped << negative);
            TestFrame src(40, 30, PF_BGRA8, flipped, negative), dst(40, 30, PF_BGRA8, flipped, negative);
            src.Fill8({90, 90, 90, 255});
            ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
            EXPECT_EQ(dst.Get8(8, 6).a, 255) << "upper left kept";
            EXPECT_EQ(dst.Get8(32, 24).a, 0) << "lower right cut";
            EXPECT_EQ(dst.Get8(8, 24).a, 0);
        }
}

TEST_F(GarbageMatte, FeatherSoftensTheEdge) {
    host.LoadPreset(effect, 1);
    host.SetSlider(6, 0.1f);
    TestFrame src(100, 100, PF_BGRA32F), dst(100, 100, PF_BGRA32F);
    src.Fill({1, 1, 1, 1});
    ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
    const float edge = dst.Get(20, 50).a;
    EXPECT_GT(edge, 0.1f);
    EXPECT_LT(edge, 0.9f);
    EXPECT_GT(dst.Get(50, 50).a, 0.95f);
    EXPECT_LT(dst.Get(2, 50).a, 0.05f);
}

TEST_F(GarbageMatte, InPlaceAndFormats) {
    host.LoadPreset(effect, 3);  // "Keep Center Oval"
    ExpectFormatsMatchFloatAndInPlace(effect, &host, 40, 30, 1, 2.01f / 255);
}

// "Reset to None" is the whole frame: every pixel keeps its alpha and colour
// exactly, outermost rows and columns included, in every format and both
// orientations.
TEST_F(GarbageMatte, ResetToNoneKeepsEveryPixel) {
    host.LoadPreset(effect, 0);
    for (PixelFormat f : kHostFormats)
        for (bool flipped : {true, false}) {
            SCOPED_TRACE(testing::Message() << f << " flipped " << flipped);
            TestFrame src(37, 23, f, flipped), dst(37, 23, f, flipped);
            FillPattern(src, 4);
            ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
            EXPECT_EQ(MaxDifference(dst, src), 0.0f);
        }
}


TEST_F(GarbageMatte, BadInputs) {
    TestFrame src(8, 8, PF_BGRA8), dst(8, 8, PF_BGRA8);
    FillPattern(src);
    dst.Fill8({1, 2, 3, 4});
    RenderInfo info = ProgressiveInfo();
    EXPECT_FALSE(effect->Render(nullptr, src.Ptr(), nullptr, dst.Ptr(), &info));
    EXPECT_FALSE(effect->Render(&host, nullptr, nullptr, dst.Ptr(), &info));
    EXPECT_FALSE(effect->Render(&host, src.Ptr(), nullptr, dst.Ptr(), nullptr));
    TestFrame swapped(8, 8, PF_ARGB8);
    EXPECT_FALSE(RenderCPU(effect, &host, src, swapped));
    host.SetPoint(2, INFINITY, 0);
    EXPECT_FALSE(RenderCPU(effect, &host, src, dst));
    host.LoadDefaults(effect);
    host.SetSlider(6, NAN);
    EXPECT_FALSE(RenderCPU(effect, &host, src, dst));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(dst.Get8(x, y), (RGBA8{1, 2, 3, 4}));
    host.LoadDefaults(effect);
    host.SetSlider(6, 1.0f);
    for (auto size : {std::pair<int, int>{1, 40}, {40, 1}, {1, 1}}) {
        TestFrame s(size.first, size.second, PF_ARGB8, true, false, 8), d(size.first, size.second, PF_ARGB8, true, false, 8);
        FillPattern(s);
        RenderCPU(effect, &host, s, d);
        EXPECT_TRUE(d.PaddingIntact());
    }
}

class GarbageMatteGL : public GLEffectTest {};

// GPU against CPU, the matte's edges included: the alpha is cut the same
// way in every format.
TEST_F(GarbageMatteGL, MatchesTheCPU) {
    IVideoEffect* effect = new CGarbageMatte;
    for (bool invert : {false, true}) {
        host->LoadPreset(effect, 2);  // "Cropped In"
        host->SetCheck(7, invert);
        for (PixelFormat f : kHostFormats) {
            SCOPED_TRACE(testing::Message() << invert << " format " << f);
            TestFrame src(48, 40, f), cpu(48, 40, f), gpu(48, 40, f);
            FillPattern(src, 3);
            ASSERT_TRUE(RenderCPU(effect, host, src, cpu));
            ASSERT_TRUE(RenderGPU(effect, *host, src, gpu)) << host->LastShaderError();
            float worst = 0;
            for (int y = 0; y < 40; ++y)
                for (int x = 0; x < 48; ++x) {
                    const RGBA p = cpu.Get(x, y), q = gpu.Get(x, y);
                    worst = std::max({worst, std::fabs(p.r - q.r), std::fabs(p.g - q.g), std::fabs(p.b - q.b),
                                      std::fabs(p.a - q.a)});
                }
            EXPECT_LE(worst, 1e-5f);
            EXPECT_EQ(gpu.Get8(1, 1).a, invert ? src.Get8(1, 1).a : 0);
        }
    }
    effect->Release();
}

// Show Mask on both roads: the picture inside, the picture at 30 % outside,
// opaque, in every format.
TEST_F(GarbageMatteGL, ShowMaskDimsOutsideLikeTheCPU) {
    IVideoEffect* effect = new CGarbageMatte;
    host->LoadPreset(effect, 1);
    host->SetCheck(8, true);
    for (PixelFormat f : kHostFormats) {
        SCOPED_TRACE(f);
        TestFrame src(50, 20, f), cpu(50, 20, f), gpu(50, 20, f);
        src.Fill8({200, 100, 50, 128});
        ASSERT_TRUE(RenderCPU(effect, host, src, cpu));
        ASSERT_TRUE(RenderGPU(effect, *host, src, gpu)) << host->LastShaderError();
        for (int x : {4, 25, 46}) {
            const RGBA8 c = cpu.Get8(x, 10), g = gpu.Get8(x, 10);
            EXPECT_NEAR(g.r, c.r, 1) << x;
            EXPECT_NEAR(g.g, c.g, 1) << x;
            EXPECT_NEAR(g.b, c.b, 1) << x;
            EXPECT_EQ(g.a, 255) << x;
        }
        EXPECT_NEAR(gpu.Get8(4, 10).r, 60, 1);
        EXPECT_NEAR(gpu.Get8(25, 10).r, 200, 1);
    }
    effect->Release();
}

// A concave matte (notch at (0.3, 0.3)) shown on the sample picture, every
// pair of orientations: the roads differ only along the outline (the CPU's
// outline pixels are outside). The GPU's last copy turns the picture to the
// destination's orientation where the CPU keeps the stored rows, so the
// CPU's picture is taken in the source's orientation.
TEST_F(GarbageMatteGL, ConcaveMatteOnANaturalPicture) {
    IVideoEffect* effect = new CGarbageMatte;
    host->LoadDefaults(effect);
    host->SetPoint(1, 0.1f, 0.1f);
    host->SetPoint(2, 0.9f, 0.1f);
    host->SetPoint(3, 0.1f, 0.9f);
    host->SetPoint(4, 0.3f, 0.3f);
    host->SetCheck(8, true);
    for (bool srcFlipped : {true, false})
        for (bool dstFlipped : {true, false}) {
            if (!srcFlipped && dstFlipped) continue;  // one mixed pair is enough
            SCOPED_TRACE(testing::Message() << "source " << srcFlipped << " destination " << dstFlipped);
            TestFrame src(640, 360, PF_BGRA8, srcFlipped), cpu(640, 360, PF_BGRA8, srcFlipped),
                gpu(640, 360, PF_BGRA8, dstFlipped);
            ASSERT_TRUE(LoadSample(src));
            ASSERT_TRUE(RenderCPU(effect, host, src, cpu));
            ASSERT_TRUE(RenderGPU(effect, *host, src, gpu)) << host->LastShaderError();
            int differ = 0, lit = 0;
            for (int y = 0; y < 360; ++y)
                for (int x = 0; x < 640; ++x) {
                    const RGBA8 c = cpu.Get8(x, y), g = gpu.Get8(x, y), p = src.Get8(x, y);
                    differ += std::abs(c.r - g.r) > 2 || std::abs(c.g - g.g) > 2 || std::abs(c.b - g.b) > 2;
                    lit += g.r == p.r && g.g == p.g && g.b == p.b;
                }
            // The notched region is about 0.16 of the picture; its outline about 2 100 pixels long.
            EXPECT_NEAR(lit, 0.16 * 640 * 360, 0.02 * 640 * 360);
            EXPECT_LE(differ, 2200);
        }
    effect->Release();
}

// "Reset to None" on the GPU: the picture comes back as it went in, in
// every format.
TEST_F(GarbageMatteGL, ResetToNoneKeepsEveryPixel) {
    IVideoEffect* effect = new CGarbageMatte;
    host->LoadPreset(effect, 0);
    for (PixelFormat f : kHostFormats) {
        SCOPED_TRACE(f);
        TestFrame src(37, 23, f), gpu(37, 23, f);
        FillPattern(src, 4);
        gpu.Fill8({1, 2, 3, 4});
        ASSERT_TRUE(RenderGPU(effect, *host, src, gpu)) << host->LastShaderError();
        EXPECT_EQ(MaxDifference(gpu, src), 0.0f);
    }
    effect->Release();
}

// The matte on a natural picture of 1280 x 720 with a natural alpha, in GL's
// orientation, the other one and a mixed pair: the GPU's picture is the
// CPU's within a level everywhere, outermost rows and columns included,
// colour and alpha apart. The whole frame ("Reset to None"), a feathered
// region on two of the frame's edges ("Keep Lower Left"), a feathered oval,
// and "Show Mask".
TEST_F(GarbageMatteGL, NaturalPictureAgreesToTheEdges) {
    IVideoEffect* effect = new CGarbageMatte;
    const struct {
        unsigned preset;
        bool show, srcFlipped, dstFlipped;
    } cases[] = {{0, false, true, true},  {0, false, false, false}, {0, false, false, true}, {5, false, true, true},
                 {5, false, false, true}, {3, false, false, false}, {0, true, false, true},  {1, true, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "preset " << c.preset << " show " << c.show << " source " << c.srcFlipped
                                        << " destination " << c.dstFlipped);
        host->LoadPreset(effect, c.preset);
        host->SetCheck(8, c.show);
        TestFrame src(1280, 720, PF_BGRA8, c.srcFlipped), cpu(1280, 720, PF_BGRA8, c.srcFlipped),
            gpu(1280, 720, PF_BGRA8, c.dstFlipped);
        ASSERT_TRUE(LoadSampleScaledWithAlpha(src, &RGBA8::b));
        gpu.Fill8({1, 2, 3, 4});
        ASSERT_TRUE(RenderCPU(effect, host, src, cpu));
        ASSERT_TRUE(RenderGPU(effect, *host, src, gpu)) << host->LastShaderError();
        const FrameDifference d = WholeDifference(cpu, gpu);
        EXPECT_LE(d.colourMax, 1.01f / 255);
        EXPECT_LE(d.alphaMax, 1.01f / 255);
        // The dimmed outside of "Show Mask" rounds apart by a level here and there.
        EXPECT_LE(d.colourMean, 0.2 / 255);
        EXPECT_LE(d.alphaMean, 0.05 / 255);
    }
    effect->Release();
}


}  // namespace
