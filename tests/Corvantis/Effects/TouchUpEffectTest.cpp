// "Touch Up" (catalogue and built-in) and the bilateral smoothing behind it:
// tables, window sizes, pixel results in the four formats, bad input, and the
// GPU against the CPU.
#include "Bilateral.h"
#include "EffectCase.h"
#include "TouchUp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace efftest;
using TestHost::RGBA;
using TestHost::RGBA8;
using TestHost::TestFrame;

namespace {

// The typed suite runs one body against both classes, so the two must agree on name, caps,
// parameter table, tooltips and presets.
template <class T>
class TouchUpTables : public EffectTest<T> {};
using TouchUpClasses = ::testing::Types<CSmootherVC1OpenGL, CTouchUp>;
TYPED_TEST_SUITE(TouchUpTables, TouchUpClasses);

TYPED_TEST(TouchUpTables, NameParameterPresetsAndTooltip) {
    IVideoEffect* e = this->effect;
    EXPECT_STREQ(e->GetName(), "Touch Up");
    EXPECT_EQ(e->GetCaps(), 961u);
    ExpectParams(e, {{"Smoothing", PT_Slider, 0, 100, Bits(0.2f), 0, 0, 198, 30}});
    ExpectToolTips(e, {"Sets degree of image smoothing"});
    ExpectPresetNames(e, {"Blemish Be Gone!", "Painted", "Reset to None", "Subtle"});
    const float values[4] = {0.485f, 1.0f, 0.0f, 0.2f};
    // Exact comparison works because a preset hands back a stored float rather than a computed
    // one.
    for (unsigned p = 0; p < 4; ++p) EXPECT_EQ(PresetSlider(e, p, 0), values[p]);
    EffectParam out;
    // Presets run 0 to 3 and there is one parameter, so preset 4 and parameter 1 are the first
    // indices past each end.
    EXPECT_FALSE(e->EnumPresetData(4, 0, &out));
    EXPECT_FALSE(e->EnumPresetData(0, 1, &out));
    void* gpu = nullptr;
    // A successful QueryInterface hands over a reference, which is given back at once since just
    // the presence of the GPU interface matters here.
    ASSERT_EQ(e->QueryInterface(IID_VideoGPUEffect, &gpu), S_OK);
    static_cast<IUnknown*>(gpu)->Release();
}

// The size passed in holds at 240 lines and grows with a power of height / 240: exponent 0.3 below
// the reference, 0.9 above it. For 240 lines of a field the height counts as 480, so 7 x 2^0.9 =
// 13.06 gives width 13; half of that, 6, is made odd for height 7. Odd sizes keep a centre pixel.
TEST(BilateralWindow, ScalesWithTheHeight) {
    const struct {
        int height;
        bool fields;
        int w, h;
    } cases[] = {
        {240, false, 7, 7},    // the reference height
        {120, false, 5, 5},    // 0.5^0.3 = 0.812
        {480, true, 25, 13},   // a field of 480 lines counts as 960
        {1080, false, 27, 27}, // 4.5^0.9 = 3.87
        {720, false, 19, 19},  // 7 x 2.69 = 18.8, made odd
        {1, false, 1, 1},      // a tiny picture still gets one pixel
        {240, true, 13, 7},
    };
    for (const auto& c : cases) {
        const BilateralWindow w = BilateralWindowSize(c.height, 7, c.fields);
        EXPECT_EQ(w.width, c.w) << c.height;
        EXPECT_EQ(w.height, c.h) << c.height;
    }
}

// Both conditions are needed: bit 0x20 in flags and a field code of 1 or 2. The code is set before
// the flag so that the first refusal can come from the missing flag alone.
TEST(BilateralWindow, FieldsNeedTheFlagAndAFieldCode) {
    RenderInfo info = ProgressiveInfo();
    EXPECT_FALSE(IsFieldRender(nullptr));
    info.field = 1;
    EXPECT_FALSE(IsFieldRender(&info)) << "no field flag";
    info.flags = 0x20;
    EXPECT_TRUE(IsFieldRender(&info));
    info.field = 2;
    EXPECT_TRUE(IsFieldRender(&info));
    info.field = 3;
    EXPECT_FALSE(IsFieldRender(&info));
}

using TouchUp = EffectTest<CSmootherVC1OpenGL>;

// A noisy picture: two flat halves (dark, light) with +-8 noise, alpha varying.
void Noisy(TestFrame& f, int seed = 1) {
    // A fixed seed repeats the same number sequence, so tests can draw the same picture into
    // frames of different formats and compare the results.
    std::mt19937 rng(seed);
    f.Generate8([&](int x, int y) {
        const int base = x < f.Width() / 2 ? 60 : 190;
        // rng() % 17 is 0 to 16, so the offset runs from -8 to 8 and the halves span 52 to 68 and
        // 182 to 198; the cast to a byte never wraps.
        auto n = [&] { return static_cast<uint8_t>(base + int(rng() % 17) - 8); };
        // Braced initialisation evaluates left to right, which fixes the draw that goes to each
        // colour. Alpha wraps at 256 and uses no random draw: pixel (3, 2) gets 111 + 22 = 133.
        return RGBA8{n(), n(), n(), static_cast<uint8_t>((x * 37 + y * 11) % 256)};
    });
}

// A weighted mean of equal colours is that colour whatever the weights, so full smoothing must
// return the picture unchanged. Alpha differs from pixel to pixel, so averaging it by mistake
// would show.
TEST_F(TouchUp, FlatPicturesStayFlatAndAlphaIsKept) {
    host.SetSlider(0, 1.0f);
    for (PixelFormat f : kHostFormats)
        for (bool flipped : {true, false})
            for (bool negative : {false, true}) {
                SCOPED_TRACE(testing::Message() << f << " flipped " << flipped << " negative " << negative);
                TestFrame src(9, 6, f, flipped, negative, 8), dst(9, 6, f, flipped, negative, 8);
                src.Generate8([](int x, int y) { return RGBA8{40, 120, 210, uint8_t(x * 20 + y)}; });
                ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
                for (int y = 0; y < 6; ++y)
                    for (int x = 0; x < 9; ++x) {
                        const RGBA8 c = dst.Get8(x, y);
                        ASSERT_EQ(c, (RGBA8{40, 120, 210, uint8_t(x * 20 + y)})) << x << "," << y;
                        // Alpha is compared unrounded as well, because the 8-bit reading above
                        // could hide a small change in a float frame.
                        ASSERT_EQ(dst.Get(x, y).a, src.Get(x, y).a);
                    }
                EXPECT_TRUE(dst.PaddingIntact());
            }
}

// Two things are measured on the green channel: the summed distance from the clean value must at
// least halve, and no pixel may drift across the step between the halves.
TEST_F(TouchUp, ReducesNoiseAndKeepsTheEdge) {
    host.SetSlider(0, 0.485f);  // "Blemish Be Gone!"
    TestFrame src(40, 24, PF_BGRA8), dst(40, 24, PF_BGRA8);
    Noisy(src);
    ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
    double before = 0, after = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 40; ++x) {
            const int ideal = x < 20 ? 60 : 190;
            before += std::abs(src.Get8(x, y).g - ideal);
            after += std::abs(dst.Get8(x, y).g - ideal);
            // The noise is at most 8, so 9 leaves one level for rounding. Mixing in a tenth of the
            // other half would already shift a pixel by 13 levels and fail.
            ASSERT_NEAR(dst.Get8(x, y).g, ideal, 9) << "the edge stays sharp at " << x << "," << y;
        }
    EXPECT_LT(after, before * 0.5) << "noise reduced";
}

TEST_F(TouchUp, SmoothingZeroKeepsEightBitPictures) {
    host.SetSlider(0, 0.0f);  // sigmas 0.05: neighbours one level apart weigh e^-200
    TestFrame src(12, 9, PF_ARGB8), dst(12, 9, PF_ARGB8);
    Noisy(src, 3);
    ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
    // With the neighbours' weights this small the centre pixel decides the mean, and rounding to 8
    // bits gives back its exact value.
    EXPECT_EQ(MaxDifference(src, dst), 0.0f);
}

// One BGRA8 render serves as the reference for all host formats. The slider is left as the fixture
// set it.
TEST_F(TouchUp, FormatsAgree) {
    TestFrame ref(20, 16, PF_BGRA8), refOut(20, 16, PF_BGRA8);
    Noisy(ref, 4);
    ASSERT_TRUE(RenderCPU(effect, &host, ref, refOut));
    for (PixelFormat f : kHostFormats) {
        SCOPED_TRACE(f);
        TestFrame src(20, 16, f), dst(20, 16, f);
        // The seed matches the reference, so a difference can come from the format handling alone.
        // The float allowance of 0.51 / 255 is half an 8-bit step plus a little slack.
        Noisy(src, 4);
        ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
        // Float frames are smoothed at 8-bit precision.
        EXPECT_LE(MaxDifference(dst, refOut), f == PF_BGRA8 || f == PF_ARGB8 ? 0.0f : 0.51f / 255);
    }
}

TEST_F(TouchUp, InPlaceEqualsAnotherFrame) {
    host.SetSlider(0, 0.6f);
    for (PixelFormat f : kHostFormats) {
        SCOPED_TRACE(f);
        TestFrame src(14, 10, f), dst(14, 10, f), same(14, 10, f);
        FillPattern(src, 2);
        FillPattern(same, 2);
        ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
        RenderInfo info = ProgressiveInfo();
        // The same frame is source and destination. A filter that read neighbours it had already
        // overwritten would drift from the render into a separate frame, so the match must be
        // exact.
        ASSERT_TRUE(effect->Render(&host, same.Ptr(), nullptr, same.Ptr(), &info));
        EXPECT_EQ(MaxDifference(dst, same), 0.0f);
    }
}

// The common region is the smaller width by the smaller height: 6 x 8 from 10 x 8 and 6 x 12.
// Source columns 6 to 9 must not leak into the result even though the window could reach them.
TEST_F(TouchUp, DifferentSizesUseTheCommonRegion) {
    host.SetSlider(0, 0.5f);
    TestFrame src(10, 8, PF_BGRA8), dst(6, 12, PF_BGRA8), small(6, 8, PF_BGRA8), want(6, 8, PF_BGRA8);
    Noisy(src, 6);
    // The marker colour makes rows 8 to 11 recognisable as untouched afterwards.
    dst.Fill8({1, 2, 3, 4});
    // The common region filtered alone, edges replicated as the filter does.
    small.Generate8([&](int x, int y) { return src.Get8(x, y); });
    ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
    ASSERT_TRUE(RenderCPU(effect, &host, small, want));
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 6; ++x) {
            if (y < 8)
                ASSERT_EQ(dst.Get8(x, y), want.Get8(x, y)) << x << "," << y;
            else
                ASSERT_EQ(dst.Get8(x, y), (RGBA8{1, 2, 3, 4})) << "below the common region";
        }
}

TEST_F(TouchUp, OneRowAndOneColumnFrames) {
    host.SetSlider(0, 1.0f);
    // With a side of one pixel the window reaches past the frame on both sides, so these sizes
    // exercise the edge handling. Alpha is checked because it must come through whatever the
    // colour weights do.
    for (auto size : {std::pair<int, int>{1, 9}, {9, 1}, {1, 1}}) {
        TestFrame src(size.first, size.second, PF_BGRA32F), dst(size.first, size.second, PF_BGRA32F);
        FillPattern(src, 1);
        ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
        for (int y = 0; y < size.second; ++y)
            for (int x = 0; x < size.first; ++x) EXPECT_EQ(dst.Get(x, y).a, src.Get(x, y).a);
    }
}

// Each bad call must return false before it writes a pixel; the marker colour in the destinations
// is what proves it.
TEST_F(TouchUp, RefusesBadInputAndLeavesTheDestination) {
    TestFrame src(6, 6, PF_BGRA8), dst(6, 6, PF_BGRA8), other(6, 6, PF_ARGB8), wide(6, 6, PF_BGRA32F);
    FillPattern(src);
    dst.Fill8({1, 2, 3, 4});
    other.Fill8({1, 2, 3, 4});
    wide.Fill8({1, 2, 3, 4});
    RenderInfo info = ProgressiveInfo();
    EXPECT_FALSE(effect->Render(nullptr, src.Ptr(), nullptr, dst.Ptr(), &info)) << "no host";
    EXPECT_FALSE(effect->Render(&host, src.Ptr(), nullptr, dst.Ptr(), nullptr)) << "no render info";
    EXPECT_FALSE(effect->Render(&host, nullptr, nullptr, dst.Ptr(), &info));
    EXPECT_FALSE(effect->Render(&host, src.Ptr(), nullptr, nullptr, &info));
    EXPECT_FALSE(RenderCPU(effect, &host, src, other)) << "another layout";
    EXPECT_FALSE(RenderCPU(effect, &host, src, wide)) << "another sample size";
    // Non-finite slider values cannot give usable sigmas, so the render has to refuse them instead
    // of spreading NaN through the weights.
    for (float bad : {NAN, INFINITY, -INFINITY}) {
        host.SetSlider(0, bad);
        EXPECT_FALSE(RenderCPU(effect, &host, src, dst)) << bad;
    }
    // A copy of the valid description with just the format changed, so the refusal can have no
    // other cause.
    FrameParams odd = src.Params();
    odd.format = PixelFormat(6);
    EXPECT_FALSE(effect->Render(&host, &odd, nullptr, dst.Ptr(), &info)) << "a plane format";
    // One check at the end covers the calls aimed at these two frames: they were filled once, so a
    // stray write by an earlier call would still be visible.
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) {
            ASSERT_EQ(dst.Get8(x, y), (RGBA8{1, 2, 3, 4}));
            ASSERT_EQ(other.Get8(x, y), (RGBA8{1, 2, 3, 4}));
        }
}

// The numbers after the two frames are the value sigma, the position sigma and the window size at
// 240 lines, followed by the field flag. One argument is spoiled at a time.
TEST(BilateralFilter, RefusesUnusableArguments) {
    TestFrame src(5, 5, PF_BGRA8), dst(5, 5, PF_BGRA8), other(5, 5, PF_ARGB8);
    FillPattern(src);
    dst.Fill8({7, 7, 7, 7});
    CFrame s, d, o;
    // The CFrames are views on the test frames' memory, so whatever the filter writes through d
    // can be read back from dst.
    ASSERT_TRUE(s.Init(src.Ptr()) && d.Init(dst.Ptr()) && o.Init(other.Ptr()));
    EXPECT_FALSE(BilateralFilter(nullptr, &d, 0.5f, 0.5f, 7, false, nullptr));
    EXPECT_FALSE(BilateralFilter(&s, nullptr, 0.5f, 0.5f, 7, false, nullptr));
    EXPECT_FALSE(BilateralFilter(&s, &o, 0.5f, 0.5f, 7, false, nullptr));
    EXPECT_FALSE(BilateralFilter(&s, &d, 0.5f, 0.5f, 0, false, nullptr));
    EXPECT_FALSE(BilateralFilter(&s, &d, NAN, 0.5f, 7, false, nullptr));
    EXPECT_FALSE(BilateralFilter(&s, &d, 0.5f, INFINITY, 7, false, nullptr));
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) ASSERT_EQ(dst.Get8(x, y), (RGBA8{7, 7, 7, 7}));
    // Even scaled down for 5 lines, by (5 / 240)^0.3 = 0.31, this leaves a window over 600 million
    // pixels wide. It must be refused with the destination still untouched.
    EXPECT_FALSE(BilateralFilter(&s, &d, 0.5f, 0.5f, 2000000000, false, nullptr)) << "a window past any picture";
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) ASSERT_EQ(dst.Get8(x, y), (RGBA8{7, 7, 7, 7}));
    // The same frames work with ordinary arguments, which shows that the refusals above came from
    // the arguments and not from the frames.
    EXPECT_TRUE(BilateralFilter(&s, &d, 0.5f, 0.5f, 7, true, nullptr));
}

// 8-bit frames are filtered where they lie; a destination that overlaps the
// source a few pixels over still gets the result of separate frames, alpha
// included.
TEST(BilateralFilter, OverlappingFramesEqualSeparateOnes) {
    for (PixelFormat f : {PF_BGRA8, PF_ARGB8}) {
        SCOPED_TRACE(f);
        const int w = 16, h = 11, shift = 3;
        // The shared frame is 19 pixels wide: the source view covers columns 0 to 15 and the
        // destination view columns 3 to 18, so 13 columns belong to both.
        TestFrame shared(w + shift, h, f), src(w, h, f), want(w, h, f);
        std::mt19937 rng(9);
        shared.Generate8([&](int x, int y) {
            auto n = [&] { return static_cast<uint8_t>((x < 9 ? 70 : 180) + int(rng() % 21) - 10); };
            return RGBA8{n(), n(), n(), static_cast<uint8_t>(x * 13 + y)};
        });
        // The separate source must be copied before the filter runs on the shared frame, because
        // that run overwrites columns 3 to 15 of the source.
        src.Generate8([&](int x, int y) { return shared.Get8(x, y); });
        CFrame all, s, d, separate, out;
        ASSERT_TRUE(all.Init(shared.Ptr()) && separate.Init(src.Ptr()) && out.Init(want.Ptr()));
        ASSERT_TRUE(s.Init(&all, 0, 0, w, h, all.flipped, false) && d.Init(&all, shift, 0, w, h, all.flipped, false));
        ASSERT_TRUE(BilateralFilter(&separate, &out, 0.4f, 0.4f, 7, false, nullptr));
        ASSERT_TRUE(BilateralFilter(&s, &d, 0.4f, 0.4f, 7, false, nullptr));
        int worst = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Destination column x lies at column x + 3 of the shared frame.
                const RGBA8 got = shared.Get8(x + shift, y), expected = want.Get8(x, y);
                worst = std::max({worst, std::abs(got.r - expected.r), std::abs(got.g - expected.g),
                                  std::abs(got.b - expected.b), std::abs(got.a - expected.a)});
            }
        EXPECT_EQ(worst, 0);
        // Without this check a filter that merely copied its input would pass the comparison too.
        EXPECT_GT(MaxDifference(src, want), 0.0f) << "the filter changed the picture";
    }
}

// --- GPU ---------------------------------------------------------------------

class TouchUpGL : public GLEffectTest {};

// A host whose render targets can be made to fail.
class FailingTargets : public TestHost::GLVideoHost {
public:
    using GLVideoHost::GLVideoHost;
    // Starts false so that a normal render can succeed before the failure is switched on.
    bool fail = false;
    bool SetRenderTarget(IGLContext* c, const TextureParams* target, unsigned long samples, bool f1,
                         bool f2) override {
        // Just binding a real target fails. A null target, which unbinds, still reaches the base
        // class, so cleanup after a failed pass keeps working.
        if (fail && target) return false;
        return GLVideoHost::SetRenderTarget(c, target, samples, f1, f2);
    }
};

// On 240 lines the GPU's half-size 3 gives the CPU's 7 x 7 window. The CPU
// smooths at 8-bit precision: 8-bit frames agree within 1/255 (rounding),
// float frames within 2.5/255.
TEST_F(TouchUpGL, MatchesTheCPU) {
    // The casts give both list elements one type. Each object starts with a reference held by the
    // test, given back by Release at the end of its turn.
    for (IVideoEffect* effect : {static_cast<IVideoEffect*>(new CSmootherVC1OpenGL), static_cast<IVideoEffect*>(new CTouchUp)}) {
        for (float smoothing : {0.2f, 1.0f}) {
            // Defaults are loaded before the slider is set, so that they cannot overwrite the
            // value under test.
            host->LoadDefaults(effect);
            host->SetSlider(0, smoothing);
            for (PixelFormat f : kHostFormats) {
                SCOPED_TRACE(testing::Message() << "smoothing " << smoothing << " format " << f);
                TestFrame src(12, 240, f), cpu(12, 240, f), gpu(12, 240, f);
                src.Generate8([](int x, int y) {
                    // Blocks of 3 x 7 pixels put edges inside the 7 x 7 windows. v stays within 70
                    // to 92 or 170 to 192, so neither 255 - v nor v / 2 leaves the byte range.
                    const int v = ((x / 3 + y / 7) % 2 ? 170 : 70) + (x * 7 + y * 13) % 23;
                    return RGBA8{uint8_t(v), uint8_t(255 - v), uint8_t(v / 2), uint8_t(x * 20 + y % 7)};
                });
                ASSERT_TRUE(RenderCPU(effect, host, src, cpu));
                ASSERT_TRUE(RenderGPU(effect, *host, src, gpu)) << host->LastShaderError();
                const bool eightBit = f == PF_BGRA8 || f == PF_ARGB8;
                EXPECT_LE(MaxDifference(cpu, gpu), eightBit ? 1.01f / 255 : 2.5f / 255);
            }
        }
        effect->Release();
    }
}

// With "Smoothing" 0 the GPU copies the float source exactly, where the CPU
// gives it back at 8-bit precision: the GPU road ran.
TEST_F(TouchUpGL, SmoothingZeroCopiesOnTheGPU) {
    IVideoEffect* effect = new CSmootherVC1OpenGL;
    host->LoadDefaults(effect);
    host->SetSlider(0, 0.0f);
    TestFrame src(8, 6, PF_ARGB32F), gpu(8, 6, PF_ARGB32F), cpu(8, 6, PF_ARGB32F);
    // These values lie between 8-bit steps: 0.1234 x 255 = 31.47, which rounds to 31 and comes
    // back as 0.1216. The CPU result must therefore differ by more than 1e-4.
    src.Generate([](int x, int y) { return RGBA{0.1234f + 0.01f * x, 0.5f, 0.3333f + 0.02f * y, 0.77f}; });
    ASSERT_TRUE(RenderGPU(effect, *host, src, gpu));
    EXPECT_EQ(MaxDifference(src, gpu), 0.0f);
    ASSERT_TRUE(RenderCPU(effect, host, src, cpu));
    EXPECT_GT(MaxDifference(src, cpu), 1e-4f);
    effect->Release();
}

TEST_F(TouchUpGL, BothClassesReportAUsableGPU) {
    for (IVideoEffect* effect : {static_cast<IVideoEffect*>(new CSmootherVC1OpenGL), static_cast<IVideoEffect*>(new CTouchUp)}) {
        void* out = nullptr;
        ASSERT_EQ(effect->QueryInterface(IID_VideoGPUEffect, &out), S_OK);
        auto* gpu = static_cast<IVideoGPUEffect*>(out);
        GPUCaps caps;
        // Zeroed first, so a usable value of 1 can come from GetGPUCaps alone.
        std::memset(&caps, 0, sizeof(caps));
        ASSERT_TRUE(gpu->GetGPUCaps(host, host->Context(), &caps, sizeof(caps)));
        EXPECT_EQ(caps.usable, 1);
        // Two references are given back: the one from QueryInterface here, then the one from
        // creation.
        gpu->Release();
        effect->Release();
    }
}

TEST_F(TouchUpGL, FailedPassesReportFailure) {
    FailingTargets failing(host->Context());
    IVideoEffect* effect = new CSmootherVC1OpenGL;
    failing.LoadDefaults(effect);
    failing.SetSlider(0, 0.5f);
    TestFrame src(8, 8, PF_BGRA8), gpu(8, 8, PF_BGRA8);
    FillPattern(src);
    // The render has to succeed once with the same host, effect and frames; after that the refused
    // target is the sole change.
    ASSERT_TRUE(RenderGPU(effect, failing, src, gpu));
    failing.fail = true;
    EXPECT_FALSE(RenderGPU(effect, failing, src, gpu));
    effect->Release();
}

TEST_F(TouchUpGL, BilateralProgramWindowFollowsTheCPU) {
    // CBilateral on its own: 8-bit, 240 lines, half-size 3 = the CPU's 7 x 7.
    // Equal sigmas as the smoothers pass them, and a wide value sigma with a
    // narrow spatial one, under which the noisy columns' means follow the
    // spatial weights.
    TestFrame src(10, 240, PF_BGRA8), cpu(10, 240, PF_BGRA8), gpu(10, 240, PF_BGRA8);
    std::mt19937 rng(9);
    src.Generate8([&](int x, int y) {
        // Light columns span 171 to 200 and dark ones 50 to 79, swapping every 5 rows. Equal
        // colour channels let the value weights depend on one grey level.
        const uint8_t v = static_cast<uint8_t>((x + y / 5) % 2 ? 200 - rng() % 30 : 50 + rng() % 30);
        return RGBA8{v, v, v, 255};
    });
    const struct {
        float value, position;
    } sigmas[] = {{0.5f, 0.5f}, {1.0f, 0.05f}};
    for (const auto& sigma : sigmas) {
        SCOPED_TRACE(testing::Message() << "sigmas " << sigma.value << ", " << sigma.position);
        CFrame s, c;
        ASSERT_TRUE(s.Init(src.Ptr()) && c.Init(cpu.Ptr()));
        ASSERT_TRUE(BilateralFilter(&s, &c, sigma.value, sigma.position, 7, false, nullptr));
        // The smoother object serves as the carrier of host, context and GL state that the static
        // CBilateral calls work through. It needs its host and context before any GL state can be
        // set.
        CSmootherVC1OpenGL helper;
        helper.SetParams(host, host->Context());
        TextureParams t = Upload(*host, src), d = Blank(*host, gpu);
        helper.SetGLStates();
        helper.ConfigProjectionMatrix(10, 10);
        helper.ConfigModelViewMatrix();
        ASSERT_TRUE(CBilateral::ProcessGPU(&helper, t, d, sigma.value, sigma.position, 7, 7,
                                           GPUProcessors::BilateralAlphaKeep, true));
        // Detaches d as the render target before its pixels are read back.
        helper.SetRenderTarget(nullptr, false, false, false);
        ASSERT_TRUE(Download(*host, d, gpu));
        EXPECT_LE(MaxDifference(cpu, gpu), 1.01f / 255);
        EXPECT_TRUE(CBilateral::IsSupportedGPU(&helper));
        host->FreeTexture(t);
        host->FreeTexture(d);
        // Drops the borrowed host and context before the helper leaves scope.
        helper.SetParams(nullptr, nullptr);
    }
}

}  // namespace
