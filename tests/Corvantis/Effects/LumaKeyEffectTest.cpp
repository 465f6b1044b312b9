// "Luma Key": tables, thresholds and ramps in the four formats, Invert,
// soften passes, Show Mask, tiny frames and GPU against CPU.
#include "EffectCase.h"
#include "KeyAlpha.h"
#include "LumaKey.h"
#include "SamplePicture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>
#include <xmmintrin.h>

using namespace efftest;
using TestHost::RGBA;
using TestHost::RGBA8;
using TestHost::TestFrame;

namespace {

// Fixture for the CPU tests of the whole effect. Tests address parameters by their position in the
// table that Tables checks: sliders 0, 1 and 2 are Threshold, Contrast and Soften, checks 3 and 4
// are Invert and Show Mask.
class LumaKey : public EffectTest<CLumaKey> {
protected:
    void SetUp() override {
        EffectTest::SetUp();
        // The default is 0.38, which by the formula above SoftenPasses blurs the alpha from 94
        // rows up (0.38 * 0.0003 * 94^2 = 1.007).
        host.SetSlider(2, 0.0f);  // no soften unless a test asks
    }
};

TEST_F(LumaKey, Tables) {
    EXPECT_STREQ(effect->GetName(), "Luma Key");
    EXPECT_EQ(effect->GetCaps(), 0x3C5u);
    ExpectParams(effect, {
                             {"Threshold", PT_Slider, 0, 100, Bits(0.765f), 0, 0, 48, 30},
                             {"Contrast", PT_Slider, 0, 100, Bits(1.0f), 66, 0, 48, 30},
                             {"Soften", PT_Slider, 0, 100, Bits(0.38f), 132, 0, 48, 30},
                             {"Invert", PT_Check, 0, 0, 0, 0, 95, 114, 10},
                             {"Show Mask", PT_Check, 0, 0, 0, 88, 95, 114, 10},
                         });
    ExpectToolTips(effect, {"Sets the sensitivity to the dark or light colors.", "Sets the image contrast",
                            "Blurs the boundaries between processed and unprocessed image.", "Reverse the luma key",
                            "View the image as a black and white mask"});
    ExpectPresetNames(effect, {"Reset to None", "Apparition", "Cross Fade", "Gray Scale", "Harsh Whites",
                               "Key Black", "Key White", "Negative", "Replace Blacks", "Replace Whites",
                               "See Through Highlights", "See Through Shadows", "Stark Black and White"});
    // Rows stand in the order of the names above, so row 5 is Key Black and row 6 Key White, which
    // differ in Contrast and in Invert. Columns follow the parameter order.
    const struct {
        float t, k, s;
        int invert, mask;
    } presets[13] = {
        {0, 0.0001f, 0, 0, 0},          {0.55f, 0.485f, 0.905f, 0, 0},           {0.5001f, 0.0001f, 0, 0, 0},
        {0.5001f, 0.3501f, 0, 1, 1},    {0.54f, 0.735f, 0, 0, 0},                {0.341189f, 0.5f, 0, 0, 0},
        {0.341189f, 0.41125f, 0, 1, 0}, {0.425f, 0, 0, 0, 1},                    {0.2151f, 0.98f, 0.28f, 0, 0},
        {0.5651f, 0.98f, 0.28f, 1, 0},  {0.190149f, 0.903282f, 0.69419f, 1, 0}, {0.166667f, 0.610166f, 0.328159f, 0, 0},
        {0.5001f, 0.9801f, 0, 1, 1},
    };
    for (unsigned p = 0; p < 13; ++p) {
        SCOPED_TRACE(p);
        // Compared without tolerance: the effect has to hold the very same floats, down to values
        // such as 0.0001f.
        EXPECT_EQ(PresetSlider(effect, p, 0), presets[p].t);
        EXPECT_EQ(PresetSlider(effect, p, 1), presets[p].k);
        EXPECT_EQ(PresetSlider(effect, p, 2), presets[p].s);
        EffectParam v;
        // ASSERT rather than EXPECT, because v carries no value to compare if the call fails. The
        // two checks are read as whole numbers through raw, not as floats.
        ASSERT_TRUE(effect->EnumPresetData(p, 3, &v));
        EXPECT_EQ(v.value.raw, uint64_t(presets[p].invert));
        ASSERT_TRUE(effect->EnumPresetData(p, 4, &v));
        EXPECT_EQ(v.value.raw, uint64_t(presets[p].mask));
    }
    EffectParam v;
    // Presets run from 0 to 12 and parameters from 0 to 4, so these two calls ask for the first
    // index past each end.
    EXPECT_FALSE(effect->EnumPresetData(13, 0, &v));
    EXPECT_FALSE(effect->EnumPresetData(0, 5, &v));
}

// Threshold 0.5, Contrast 0 (d = 63, g = 127) in 8-bit; greys of luma 127,
// 190 and 0 (grey v has luma (859 v) / 1000).
TEST_F(LumaKey, EightBitRamp) {
    // With g the threshold and d half the ramp's width, v = (luma - g) * 128 / d + 128 in whole
    // numbers, and the alpha becomes alpha * v >> 8. At the threshold itself v is 128, so 200
    // turns into 100.
    host.SetSlider(0, 0.5f);
    host.SetSlider(1, 0.0f);
    for (PixelFormat f : {PF_BGRA8, PF_ARGB8}) {
        SCOPED_TRACE(f);
        TestFrame src(4, 1, f), dst(4, 1, f);
        src.Set8(0, 0, {148, 148, 148, 200});  // luma 127
        src.Set8(1, 0, {222, 222, 222, 200});  // luma 190
        src.Set8(2, 0, {0, 0, 0, 200});
        src.Set8(3, 0, {116, 116, 116, 200});  // luma 99: r = -28, v = -28 * 128 / 63 + 128 = 72
        ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
        EXPECT_EQ(dst.Get8(0, 0), (RGBA8{148, 148, 148, (200 * 128) >> 8}));
        // Top end of the ramp: r = 63 gives v = 63 * 128 / 63 + 128 = 256, and 200 * 256 >> 8 is
        // 200 again. A top value of 255 would lose a step and give 199.
        EXPECT_EQ(dst.Get8(1, 0).a, 200);
        // Here r = -127 puts v at -130, which has to end as zero alpha and not wrap round in the
        // byte.
        EXPECT_EQ(dst.Get8(2, 0).a, 0);
        // The division truncates toward zero: -3584 / 63 is -56, so v = 72 and the alpha is 56.
        // Rounding down instead would give v = 71 and an alpha of 55.
        EXPECT_EQ(dst.Get8(3, 0).a, (200 * 72) >> 8);
    }
}

TEST_F(LumaKey, FloatRampAndHardKey) {
    // The float ramp is (Y - threshold) * m / c + 0.5, held to 0..1 and multiplied into the alpha.
    // It reaches 0 and 1 at a distance c from the threshold.
    host.SetSlider(0, 0.5f);
    host.SetSlider(1, 0.0f);  // c = 0.25, m = 0.5
    for (PixelFormat f : {PF_BGRA32F, PF_ARGB32F}) {
        SCOPED_TRACE(f);
        TestFrame src(3, 1, f), dst(3, 1, f);
        src.Set(0, 0, {0.5f, 0.5f, 0.5f, 0.8f});  // Y = 0.4295, r = -0.0705
        src.Set(1, 0, {1, 1, 1, 0.8f});           // Y = 0.859, kept
        src.Set(2, 0, {0, 0, 0, 0.8f});           // r = -0.5: transparent
        ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
        // Traced: -0.0705 * 0.5 / 0.25 + 0.5 = 0.359, and 0.8 * 0.359 = 0.2872.
        EXPECT_NEAR(dst.Get(0, 0).a, 0.8f * ((0.859f * 0.5f - 0.5f) * 0.5f / 0.25f + 0.5f), 1e-6);
        // White gives 0.359 * 2 + 0.5 = 1.218, which must stop at 1. The alpha then returns
        // exactly, hence EXPECT_EQ and no tolerance.
        EXPECT_EQ(dst.Get(1, 0).a, 0.8f);
        EXPECT_EQ(dst.Get(2, 0).a, 0.0f);
        EXPECT_EQ(dst.Get(0, 0).r, 0.5f) << "colours pass unchanged";
    }
    // Contrast 1: a hard key at the threshold.
    host.SetSlider(1, 1.0f);
    TestFrame src(2, 1, PF_BGRA32F), dst(2, 1, PF_BGRA32F);
    // The two greys lie 0.002 below and 0.007 above the threshold. The ramp of Contrast 0 would
    // turn the first into about 0.496, so an exact 0 and 1 show that the ramp has closed up.
    src.Set(0, 0, {0.58f, 0.58f, 0.58f, 1});  // Y = 0.498
    src.Set(1, 0, {0.59f, 0.59f, 0.59f, 1});  // Y = 0.507
    ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
    EXPECT_EQ(dst.Get(0, 0).a, 0.0f);
    EXPECT_EQ(dst.Get(1, 0).a, 1.0f);
}

TEST_F(LumaKey, InvertSwapsTheKeptSide) {
    // A hard key halfway up: the greys 20 and 240 have lumas of about 17 and 206 out of 255, far
    // from the threshold on either side, so the same exact results hold in 8-bit and in float.
    host.SetSlider(0, 0.5f);
    host.SetSlider(1, 1.0f);
    for (PixelFormat f : kHostFormats) {
        SCOPED_TRACE(f);
        TestFrame src(2, 1, f), dst(2, 1, f);
        src.Set8(0, 0, {20, 20, 20, 255});
        src.Set8(1, 0, {240, 240, 240, 255});
        // The host keeps its settings from one format to the next, and the round before left
        // Invert on.
        host.SetCheck(3, false);
        ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
        EXPECT_EQ(dst.Get8(0, 0).a, 0);
        EXPECT_EQ(dst.Get8(1, 0).a, 255);
        host.SetCheck(3, true);
        // Renders over the previous result. The expected alphas are the opposite of what dst
        // holds, so a render that wrote nothing would fail.
        ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
        EXPECT_EQ(dst.Get8(0, 0).a, 255);
        EXPECT_EQ(dst.Get8(1, 0).a, 0);
    }
}

TEST_F(LumaKey, ShowMask) {
    host.SetSlider(0, 0.0f);  // everything kept
    host.SetCheck(4, true);
    for (PixelFormat f : kHostFormats) {
        SCOPED_TRACE(f);
        TestFrame src(3, 2, f), dst(3, 2, f);
        src.Fill8({90, 160, 30, 255});
        ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
        for (int x = 0; x < 3; ++x) EXPECT_EQ(dst.Get8(x, 1), (RGBA8{0, 0, 0, 255})) << "kept: black, opaque";
        // White has a luma of only 0.859, so at Threshold 1 even the brightest pixel falls below
        // it.
        host.SetSlider(0, 1.0f);  // everything keyed
        ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
        // The mask shows a keyed pixel as white in the colours and leaves the frame opaque; the
        // alpha is not cleared as it is without Show Mask.
        EXPECT_EQ(dst.Get8(2, 0), (RGBA8{255, 255, 255, 255}));
        // Threshold was set to 0 once, before the loop, so it has to be put back for the next
        // format.
        host.SetSlider(0, 0.0f);
    }
}

// Soften: passes = (int)(s * 0.0003 * h^2); each is a 3 x 3 average.
TEST_F(LumaKey, SoftenPasses) {
    host.SetSlider(0, 0.5f);
    host.SetSlider(1, 1.0f);
    host.SetSlider(2, 1.0f);
    TestFrame small(10, 10, PF_BGRA8), out(10, 10, PF_BGRA8);  // 0.03 passes
    small.Generate8([](int x, int) { return x < 5 ? RGBA8{0, 0, 0, 255} : RGBA8{255, 255, 255, 255}; });
    ASSERT_TRUE(RenderCPU(effect, &host, small, out));
    // 0.03 is cut to no pass at all, so the hard edge between columns 4 and 5 stays as it was.
    EXPECT_EQ(out.Get8(4, 5).a, 0);
    EXPECT_EQ(out.Get8(5, 5).a, 255);
    // 60 rows: one pass. Across the edge at x = 30 the alpha is (0, 85, 170, 255).
    TestFrame src(60, 60, PF_BGRA8), dst(60, 60, PF_BGRA8);
    // 0.0003 * 60^2 = 1.08, cut to one pass. At column 29 one of the three columns averaged is
    // opaque: (3 * 255 + 4) / 9 = 85. At column 30 two are: (6 * 255 + 4) / 9 = 170.
    src.Generate8([](int x, int) { return x < 30 ? RGBA8{0, 0, 0, 255} : RGBA8{255, 255, 255, 255}; });
    ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
    EXPECT_EQ(dst.Get8(28, 20).a, 0);
    EXPECT_EQ(dst.Get8(29, 20).a, 85);
    EXPECT_EQ(dst.Get8(30, 20).a, 170);
    EXPECT_EQ(dst.Get8(31, 20).a, 255);
    // Rows 0 and 59 belong to the border, which takes its values from rows 3 and 56, so they show
    // the same softened edge as the middle.
    EXPECT_EQ(dst.Get8(29, 0).a, 85) << "edges replicated outward";
    EXPECT_EQ(dst.Get8(29, 59).a, 85);
    EXPECT_EQ(dst.Get8(29, 20).r, 0) << "colours untouched";
}

// The passes one by one, plainly: each the 3 x 3 average of the plane into
// the interior (8-bit: (sum + 4) / 9), then the 3-pixel border copied from
// the interior's edge.
template <class T>
std::vector<T> PassesOneByOne(std::vector<T> a, int w, int h, int passes) {
    // The border of b is never filled, and never read either: the copy back takes only interior
    // pixels. Width and height must be at least 7, since below that the clamps further down would
    // get a lower bound above their upper one.
    std::vector<T> b(a.size());
    for (int p = 0; p < passes; ++p) {
        // The average reaches one pixel out, so the interior's outermost pixels read the border
        // that the pass before filled. That is why the border has to be renewed after each pass.
        for (int y = 3; y < h - 3; ++y)
            for (int x = 3; x < w - 3; ++x) {
                double sum = 0;
                for (int j = -1; j <= 1; ++j)
                    for (int i = -1; i <= 1; ++i) sum += a[static_cast<size_t>(y + j) * w + x + i];
                // Adding 4 before dividing by 9 rounds to the nearest level: a sum of 4 gives 0, a
                // sum of 5 gives 1. The float version keeps the fraction.
                b[static_cast<size_t>(y) * w + x] =
                    std::is_same<T, float>::value ? static_cast<T>(float(sum) / 9) : static_cast<T>((int(sum) + 4) / 9);
            }
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                a[static_cast<size_t>(y) * w + x] =
                    b[static_cast<size_t>(std::clamp(y, 3, h - 4)) * w + std::clamp(x, 3, w - 4)];
    }
    return a;
}

// Many passes go at once through a Gaussian of fixed cost per pixel: within
// a level of the passes one by one (in float), on the sample landscape's
// luma keyed with a soft ramp and on noise, in both sample types, including
// planes smaller than the kernel and planes one interior pixel high or wide.
TEST(KeyAlphaSoften, ManyPassesMatchThePassesOneByOne) {
    const efftest::Sample& sample = efftest::SamplePicture();
    ASSERT_FALSE(sample.rgb.empty()) << TAVRUNE_SAMPLE_PNG;
    struct Case {
        int w, h, passes;
    };
    // All the counts are above the 32 passes that go row by row, 33 being the first. One pass has
    // a variance of 2/3 along each axis, so 531 passes amount to a sigma of about 19, wide against
    // a 40 x 32 plane. Seven rows or columns leave a single interior one between the borders.
    for (Case c : {Case{90, 60, 33}, Case{100, 70, 132}, Case{40, 32, 531}, Case{300, 7, 60}, Case{7, 200, 45}})
        for (bool noise : {false, true})
            for (bool isFloat : {false, true}) {
                SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " passes " << c.passes << (noise ? " noise" : "")
                                                << (isFloat ? " float" : " 8-bit"));
                // Seeded inside the loops, so a case gets the same noise in float and in 8-bit,
                // and again on the next run.
                std::mt19937 rng(c.passes);
                std::vector<int> key(static_cast<size_t>(c.w) * c.h);
                for (int y = 0; y < c.h; ++y)
                    for (int x = 0; x < c.w; ++x) {
                        // A rough luma with weights 3, 6 and 1, used only to get a natural shape;
                        // it need not match the effect's own. Taking every second pixel, the reads
                        // go as far as column 698 and row 398 of the sample.
                        const int luma = (sample.At(x * 2 + 100, y * 2, 0) * 3 + sample.At(x * 2 + 100, y * 2, 1) * 6 +
                                          sample.At(x * 2 + 100, y * 2, 2)) / 10;
                        // Lumas from 100 to 132 are stretched over the full range: 100 gives 0,
                        // 116 gives 128, and 132 gives 256, cut to 255.
                        key[static_cast<size_t>(y) * c.w + x] = noise ? int(rng() % 256) : std::clamp((luma - 100) * 8, 0, 255);
                    }
                const PixelFormat format = isFloat ? PF_Plane32F : PF_Plane8;
                const int bpp = isFloat ? 4 : 1;
                CFrame a, b;
                ASSERT_TRUE(a.Init(c.w, c.h, bpp, nullptr, format, false, false));
                ASSERT_TRUE(b.Init(c.w, c.h, bpp, nullptr, format, false, false));
                double worst = 0;
                if (isFloat) {
                    std::vector<float> v(key.begin(), key.end());
                    for (float& f : v) f /= 255;
                    // Copied row by row because the frame has its own stride, while the vectors
                    // are packed.
                    for (int y = 0; y < c.h; ++y)
                        std::copy_n(v.begin() + static_cast<size_t>(y) * c.w, c.w, reinterpret_cast<float*>(a.data + y * a.stride));
                    // The result is read back from a. The second plane, of the same size and
                    // format, is there for the function to work in.
                    ASSERT_TRUE(KeyAlpha::SoftenPasses(a, b, c.passes, nullptr));
                    const std::vector<float> want = PassesOneByOne(v, c.w, c.h, c.passes);
                    for (int y = 0; y < c.h; ++y)
                        for (int x = 0; x < c.w; ++x)
                            worst = std::max(worst, 255.0 * std::fabs(reinterpret_cast<float*>(a.data + y * a.stride)[x] -
                                                                      want[static_cast<size_t>(y) * c.w + x]));
                } else {
                    std::vector<uint8_t> v(key.begin(), key.end());
                    for (int y = 0; y < c.h; ++y) std::copy_n(v.begin() + static_cast<size_t>(y) * c.w, c.w, a.data + y * a.stride);
                    ASSERT_TRUE(KeyAlpha::SoftenPasses(a, b, c.passes, nullptr));
                    // Against the passes without rounding: 8-bit passes one by
                    // one stall wherever a 3 x 3 sum is within 4 of 9 times
                    // its centre, far from the smoothing they stand for.
                    const std::vector<float> want =
                        PassesOneByOne(std::vector<float>(key.begin(), key.end()), c.w, c.h, c.passes);
                    for (int y = 0; y < c.h; ++y)
                        for (int x = 0; x < c.w; ++x)
                            worst = std::max(worst, std::fabs(double(a.data[y * a.stride + x]) - want[static_cast<size_t>(y) * c.w + x]));
                }
                // Both differences are in levels of 0..255. The 8-bit planes are allowed half a
                // level more because storing a whole number can by itself add that much.
                EXPECT_LE(worst, isFloat ? 0.5 : 1.0);  // levels
            }
}

// Up to 32 passes go row by row in one sweep: exactly the passes one by one
// in 8-bit, within float rounding in float, on noise, for heights from the
// least with an interior up, and for more passes than rows.
TEST(KeyAlphaSoften, FewPassesEqualThePassesOneByOne) {
    struct Case {
        int w, h, passes;
    };
    // Includes one interior row (9 x 7), one interior column (7 x 8), the full 32 passes, and 31
    // passes over 12 rows, where a sweep has more passes under way than there are rows.
    for (Case c : {Case{9, 7, 1}, Case{7, 8, 2}, Case{20, 9, 5}, Case{33, 21, 3}, Case{16, 40, 32}, Case{41, 12, 31}})
        for (bool isFloat : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " passes " << c.passes << (isFloat ? " float" : " 8-bit"));
            std::mt19937 rng(c.w * 100 + c.h);
            std::vector<int> key(static_cast<size_t>(c.w) * c.h);
            for (int& k : key) k = int(rng() % 256);
            CFrame a, b;
            ASSERT_TRUE(a.Init(c.w, c.h, isFloat ? 4 : 1, nullptr, isFloat ? PF_Plane32F : PF_Plane8, false, false));
            ASSERT_TRUE(b.Init(c.w, c.h, isFloat ? 4 : 1, nullptr, isFloat ? PF_Plane32F : PF_Plane8, false, false));
            for (int y = 0; y < c.h; ++y)
                for (int x = 0; x < c.w; ++x) {
                    const int k = key[static_cast<size_t>(y) * c.w + x];
                    if (isFloat)
                        reinterpret_cast<float*>(a.data + y * a.stride)[x] = k / 255.0f;
                    else
                        a.data[y * a.stride + x] = uint8_t(k);
                }
            // The result must equal passes that each round to whole levels, so in 8-bit the sweep
            // has to keep every intermediate rounding; a single combined kernel would not match.
            ASSERT_TRUE(KeyAlpha::SoftenPasses(a, b, c.passes, nullptr));
            if (isFloat) {
                std::vector<float> v(key.begin(), key.end());
                for (float& f : v) f /= 255;
                const std::vector<float> want = PassesOneByOne(v, c.w, c.h, c.passes);
                for (int y = 0; y < c.h; ++y)
                    for (int x = 0; x < c.w; ++x)
                        ASSERT_NEAR(reinterpret_cast<float*>(a.data + y * a.stride)[x], want[static_cast<size_t>(y) * c.w + x],
                                    1e-5f) << x << "," << y;
            } else {
                // The uint8_t version of the reference, unlike the many-pass test, since here the
                // rounding of each pass is part of what is compared.
                const std::vector<uint8_t> want =
                    PassesOneByOne(std::vector<uint8_t>(key.begin(), key.end()), c.w, c.h, c.passes);
                for (int y = 0; y < c.h; ++y)
                    for (int x = 0; x < c.w; ++x)
                        ASSERT_EQ(a.data[y * a.stride + x], want[static_cast<size_t>(y) * c.w + x]) << x << "," << y;
            }
        }
}

// Away from a small opaque square the softened alpha fades to exact zeros,
// never to subnormal floats (which would slow the recursions), and the
// caller's floating-point mode is as it was.
TEST(KeyAlphaSoften, FloatFadesToZeroNotToSubnormals) {
    // 60 passes have a sigma of about 6.3, so by the right edge, 280 columns from the square, a
    // true Gaussian is far below the smallest float. On the way there it crosses the subnormal
    // range, some 13 sigmas or 84 columns out.
    const int w = 300, h = 200;
    CFrame a, b;
    ASSERT_TRUE(a.Init(w, h, 4, nullptr, PF_Plane32F, false, false));
    ASSERT_TRUE(b.Init(w, h, 4, nullptr, PF_Plane32F, false, false));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            reinterpret_cast<float*>(a.data + y * a.stride)[x] = x > 10 && x < 20 && y > 5 && y < 12 ? 1.0f : 0.0f;
    // Read directly before the call and compared directly after it, because the register also
    // gathers exception flags from ordinary float arithmetic. The comparison covers those flags as
    // well as the rounding and flush modes.
    const unsigned mode = _mm_getcsr();
    ASSERT_TRUE(KeyAlpha::SoftenPasses(a, b, 60, nullptr));
    EXPECT_EQ(_mm_getcsr(), mode);
    int subnormal = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) subnormal += std::fpclassify(reinterpret_cast<float*>(a.data + y * a.stride)[x]) == FP_SUBNORMAL;
    EXPECT_EQ(subnormal, 0);
    // A point inside the square: an output that was simply all zeros would pass the subnormal
    // count.
    EXPECT_GT(reinterpret_cast<float*>(a.data + 8 * a.stride)[15], 0.01f);
}

TEST_F(LumaKey, TinyFrames) {
    // At 90 rows Soften asks for two passes (0.0003 * 90^2 = 2.43), but a frame 1 or 6 pixels wide
    // has no interior between two 3-pixel borders. Rendering must still succeed, with the key
    // applied.
    host.SetSlider(2, 1.0f);
    host.SetSlider(0, 0.5f);
    for (auto size : {std::pair<int, int>{1, 90}, {90, 1}, {6, 90}, {90, 6}})
        for (PixelFormat f : kHostFormats) {
            SCOPED_TRACE(testing::Message() << size.first << "x" << size.second << " format " << f);
            TestFrame src(size.first, size.second, f, true, false, 8), dst(size.first, size.second, f, true, false, 8);
            src.Fill8({0, 0, 0, 255});
            ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
            // Catches writes past the ends of such short rows, which the pixel checks would not
            // see.
            EXPECT_TRUE(dst.PaddingIntact());
            EXPECT_EQ(dst.Get8(0, 0).a, 0);
        }
}

TEST_F(LumaKey, FormatsLayoutsAndInPlace) {
    host.SetSlider(2, 1.0f);  // 0.0003 * 80^2 = 1.92: one pass
    host.SetSlider(1, 0.4f);
    for (bool eightBit : {true, false}) {
        const PixelFormat a = eightBit ? PF_BGRA8 : PF_BGRA32F, b = eightBit ? PF_ARGB8 : PF_ARGB32F;
        // The first layout serves as the reference for the others of the same depth. A width of 17
        // leaves one pixel over for any loop that takes 4, 8 or 16 at a time.
        TestFrame s1(17, 80, a), d1(17, 80, a);
        FillPattern(s1, 3);
        ASSERT_TRUE(RenderCPU(effect, &host, s1, d1));
        for (PixelFormat f : {a, b})
            for (bool flipped : {true, false})
                for (bool negative : {false, true}) {
                    SCOPED_TRACE(testing::Message() << f << flipped << negative);
                    TestFrame s2(17, 80, f, flipped, negative), d2(17, 80, f, flipped, negative);
                    FillPattern(s2, 3);
                    ASSERT_TRUE(RenderCPU(effect, &host, s2, d2));
                    // Upside down the float soften adds its rows in another order.
                    const float tolerance = eightBit ? 0.0f : 1e-6f;
                    // Whole-number sums come out the same in any order, so 8-bit has to match
                    // exactly.
                    EXPECT_LE(MaxDifference(d1, d2), tolerance);
                    RenderInfo info = ProgressiveInfo();
                    // Source and destination are the same frame. This comes last because it
                    // overwrites s2, which the render into d2 still needed.
                    ASSERT_TRUE(effect->Render(&host, s2.Ptr(), nullptr, s2.Ptr(), &info));
                    EXPECT_EQ(MaxDifference(d2, s2), 0.0f) << "in place";
                }
    }
}

TEST_F(LumaKey, BadInputs) {
    TestFrame src(4, 4, PF_ARGB32F), dst(4, 4, PF_ARGB32F);
    FillPattern(src);
    // A recognisable fill: the loop at the end finds it untouched only if each refused call gave
    // up before its first write.
    dst.Fill8({1, 2, 3, 4});
    RenderInfo info = ProgressiveInfo();
    EXPECT_FALSE(effect->Render(nullptr, src.Ptr(), nullptr, dst.Ptr(), &info));
    EXPECT_FALSE(effect->Render(&host, nullptr, nullptr, dst.Ptr(), &info));
    EXPECT_FALSE(effect->Render(&host, src.Ptr(), nullptr, nullptr, &info));
    EXPECT_FALSE(effect->Render(&host, src.Ptr(), nullptr, dst.Ptr(), nullptr));
    TestFrame other(4, 4, PF_ARGB8);
    // Float source and 8-bit destination: the two formats have to agree.
    EXPECT_FALSE(RenderCPU(effect, &host, src, other));
    for (unsigned i = 0; i < 3; ++i) {
        // Reloaded in each round so that one slider alone is NaN; otherwise the NaN in slider 0
        // would go on causing the refusal for sliders 1 and 2. NaN fails every ordered comparison,
        // so a test such as v < 0 || v > 1 would let it through.
        host.LoadDefaults(effect);
        host.SetSlider(i, NAN);
        EXPECT_FALSE(RenderCPU(effect, &host, src, dst)) << i;
    }
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) ASSERT_EQ(dst.Get8(x, y), (RGBA8{1, 2, 3, 4}));
}

// Fixture for the GPU tests. Here host is a pointer, and each test makes its own effect and gives
// it up through Release.
class LumaKeyGL : public GLEffectTest {};

// Keying without soften: GPU against CPU, float within 1e-5 and 8-bit (CPU
// integer ramp from truncated luma, threshold and width; GPU float ramp)
// within 4 steps.
TEST_F(LumaKeyGL, MatchesTheCPU) {
    IVideoEffect* effect = new CLumaKey;
    for (bool invert : {false, true})
        for (bool mask : {false, true}) {
            // One effect and one host serve all four combinations, so each starts again from the
            // defaults.
            host->LoadDefaults(effect);
            host->SetSlider(0, 0.45f);
            host->SetSlider(1, 0.3f);
            host->SetSlider(2, 0.0f);
            host->SetCheck(3, invert);
            host->SetCheck(4, mask);
            for (PixelFormat f : kHostFormats) {
                SCOPED_TRACE(testing::Message() << invert << mask << " format " << f);
                TestFrame src(16, 9, f), cpu(16, 9, f), gpu(16, 9, f);
                FillPattern(src, 4);
                ASSERT_TRUE(RenderCPU(effect, host, src, cpu));
                // Filled with a value unlike the expected picture, so that a render which draws
                // nothing cannot pass for a match.
                gpu.Fill8({7, 7, 7, 7});
                ASSERT_TRUE(RenderGPU(effect, *host, src, gpu)) << host->LastShaderError();
                const bool eightBit = f == PF_BGRA8 || f == PF_ARGB8;
                // The extra 0.01 keeps a difference of exactly four steps from failing through
                // float rounding.
                EXPECT_LE(MaxDifference(cpu, gpu), eightBit ? 4.01f / 255 : 1e-5f);
                // Counts the pixels of the middle row that the key touched: anything not black in
                // the mask, or an alpha clearly below the source's. Without this, two renders that
                // both left the picture alone would agree and pass.
                int partial = 0;
                for (int x = 0; x < 16; ++x) partial += mask ? gpu.Get(x, 4).r > 0 : gpu.Get(x, 4).a < 0.99f * src.Get(x, 4).a;
                EXPECT_GT(partial, 0) << "the GPU keyed part of the picture";
            }
        }
    effect->Release();
}

TEST_F(LumaKeyGL, SoftenBlursTheAlphaEdge) {
    IVideoEffect* effect = new CLumaKey;
    host->LoadDefaults(effect);
    host->SetSlider(0, 0.5f);
    host->SetSlider(1, 1.0f);
    // The blur here is given by a radius that grows with the height, not by a count of passes, so
    // the test checks the shape of the edge and not equality with the CPU.
    host->SetSlider(2, 1.0f);  // r = 120 * 0.04 = 4
    TestFrame src(60, 120, PF_BGRA32F), gpu(60, 120, PF_BGRA32F);
    src.Generate8([](int x, int) { return x < 30 ? RGBA8{0, 0, 0, 255} : RGBA8{255, 255, 255, 255}; });
    ASSERT_TRUE(RenderGPU(effect, *host, src, gpu));
    // Columns 20 and 40 lie about ten columns from the edge, beyond the radius of 4, so they must
    // be exactly 0 and 1.
    EXPECT_EQ(gpu.Get(20, 30).a, 0.0f);
    // The two columns that meet at the edge. Unblurred they would be 0 and 1 and fail both bounds,
    // which are otherwise loose.
    EXPECT_GT(gpu.Get(29, 30).a, 0.1f);
    EXPECT_LT(gpu.Get(30, 30).a, 0.9f);
    EXPECT_EQ(gpu.Get(40, 30).a, 1.0f);
    EXPECT_EQ(gpu.Get(29, 30).r, 0.0f) << "colours untouched";
    effect->Release();
}

}  // namespace
