// "Pixelator": tables, the layout's worked numbers, the ellipse at full HD,
// block averages, the kept alpha, formats and GPU against CPU.
#include "EffectCase.h"
#include "InnerDifference.h"
#include "Pixelator.h"
#include "SamplePicture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

using namespace efftest;
using TestHost::RGBA;
using TestHost::RGBA8;
using TestHost::TestFrame;

namespace {

using Pixelator = EffectTest<CPixelator>;

template <class Host>
ParamValues Values(const Host& host) {
    ParamValues v;
    for (unsigned i = 0; i < 5; ++i) v.p[i] = host.Value(i);
    return v;
}

TEST_F(Pixelator, Tables) {
    EXPECT_STREQ(effect->GetName(), "Pixelator");
    EXPECT_EQ(effect->GetCaps(), 961u);
    ExpectParams(effect, {
                             {"Center", PT_Point, 0, 0, Bits(0.511628f) | (Bits(0.465116f) << 32), 0, 0, 198, 30},
                             {"Width", PT_Slider, 0, 100, Bits(0.41f), 0, 90, 48, 30},
                             {"Height", PT_Slider, 0, 100, Bits(0.615f), 66, 90, 48, 30},
                             {"Block Size", PT_Slider, 0, 100, Bits(0.505f), 132, 90, 48, 30},
                             {"Blur", PT_Slider, 0, 100, Bits(0), 198, 90, 48, 30},
                         });
    const int flags[5] = {0, 1, 0, 0, 0};
    for (unsigned i = 1; i < 5; ++i) {
        EffectParamSetup s;
        ASSERT_TRUE(effect->EnumParam(i, &s));
        EXPECT_EQ(s.slider.nFlag, flags[i]) << i;
    }
    ExpectToolTips(effect, {"Positions pixelator oval over object to hide", "Sets width of oval",
                            "Sets height of oval", "Sets size of image blocks", "Sets power of blur"});
    ExpectPresetNames(effect, {"Left Face", "Max", "Min", "Reset to None", "Right Face"});
    const float values[5][6] = {{0.244186f, 0.395349f, 0.345f, 0.53f, 0.505f, 0}, {0.488372f, 0.465116f, 1, 1, 1, 0},
                                {0.511628f, 0.44186f, 1, 1, 0, 0},             {0.511628f, 0.465116f, 0, 0, 0.0001f, 0},
                                {0.767442f, 0.348837f, 0.365f, 0.53f, 0.505f, 0}};
    for (unsigned p = 0; p < 5; ++p) {
        EffectParam v;
        ASSERT_TRUE(effect->EnumPresetData(p, 0, &v));
        EXPECT_EQ(v.value.pt[0], values[p][0]);
        EXPECT_EQ(v.value.pt[1], values[p][1]);
        for (unsigned i = 1; i < 5; ++i) EXPECT_EQ(PresetSlider(effect, p, i), values[p][i + 1]) << p << " " << i;
    }
    EffectParam v;
    EXPECT_FALSE(effect->EnumPresetData(5, 0, &v));
    EXPECT_FALSE(effect->EnumPresetData(0, 5, &v));
}

TEST_F(Pixelator, LayoutWorkedNumbers) {
    RenderInfo info = ProgressiveInfo();
    CPixelator::Layout l;
    ASSERT_TRUE(CPixelator::MakeLayout(Values(host), 1920, 1080, true, &info, l));
    EXPECT_EQ(l.bh, 81);
    EXPECT_EQ(l.bw, 81);
    EXPECT_EQ(l.soften, 151);
    EXPECT_EQ(l.rx, int(0.41f * 1.28f * 1920 * 0.5f));
    RenderInfo field = info;
    field.flags |= RI_Field;
    field.field = 1;
    ASSERT_TRUE(CPixelator::MakeLayout(Values(host), 1920, 1080, true, &field, l));
    EXPECT_EQ(l.bw, 162) << "a field doubles the block width";
    host.SetSlider(3, 0);
    RenderInfo aspect = info;
    aspect.flags |= RI_PixelAspect;
    aspect.pixelAspect = 1.9;
    ASSERT_TRUE(CPixelator::MakeLayout(Values(host), 1920, 1080, true, &aspect, l));
    EXPECT_EQ(l.bh, 1);
    EXPECT_EQ(l.bw, 1);
    aspect.pixelAspect = -2;  // counts as 1
    ASSERT_TRUE(CPixelator::MakeLayout(Values(host), 1920, 1080, true, &aspect, l));
    EXPECT_EQ(l.bw, 1);
    // The centre keeps off the outermost 1 %; sliders outside 0..1 are held.
    host.SetPoint(0, 0, 1);
    host.SetSlider(1, 7);
    host.SetSlider(2, -3);
    ASSERT_TRUE(CPixelator::MakeLayout(Values(host), 1000, 500, true, &info, l));
    EXPECT_EQ(l.xc, 10);
    EXPECT_EQ(l.yc, 495);
    EXPECT_EQ(l.rx, 640);
    EXPECT_EQ(l.ry, 0);
    ASSERT_TRUE(CPixelator::MakeLayout(Values(host), 1000, 500, false, &info, l));
    EXPECT_EQ(l.yc, 5) << "a bottom-up frame counts y from the other end";
    host.SetSlider(3, NAN);
    EXPECT_FALSE(CPixelator::MakeLayout(Values(host), 1000, 500, true, &info, l));
}

// Full width and height on a full-HD frame: every outline point lies on the
// ellipse (the decision values need 64 bits), and the fill stays inside it.
TEST_F(Pixelator, EllipseAtFullSize) {
    const int rx = int(1.28f * 1920 * 0.5f), ry = int(1.28f * 1080 * 0.5f);
    const int w = 2 * rx + 3, h = 2 * ry + 3, xc = rx + 1, yc = ry + 1;
    std::vector<uint8_t> pixels(size_t(w) * h, 0);
    CFrame plane;
    ASSERT_TRUE(plane.Init(pixels.data(), w, h, w, 1, PF_Plane8, true, false));
    CPixelator::DrawEllipse(plane, xc, yc, rx, ry);
    int points = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (pixels[size_t(y) * w + x]) {
                ++points;
                const double e = std::pow(double(x - xc) / rx, 2) + std::pow(double(y - yc) / ry, 2);
                ASSERT_NEAR(e, 1.0, 0.01) << x << "," << y;
            }
    EXPECT_GT(points, 2 * (rx + ry));
    EXPECT_EQ(pixels[size_t(yc) * w + xc + rx], 255) << "the ends of the axes";
    EXPECT_EQ(pixels[size_t(yc - ry) * w + xc], 255);
    CPixelator::FloodFill(plane, xc, yc);
    EXPECT_EQ(pixels[size_t(yc) * w + xc], 255);
    EXPECT_EQ(pixels[size_t(yc + ry / 2) * w + xc + rx / 2], 255);
    EXPECT_EQ(pixels[0], 0) << "the fill stays inside";
    EXPECT_EQ(pixels[size_t(h - 1) * w + w - 1], 0);
}

// The rows the GPU's ellipse covers are the CPU's outline with its fill, pixel
// for pixel: small, flat and degenerate ellipses, ones the frame cuts, and
// ones whose tips land on or next to the outermost rows and columns.
TEST_F(Pixelator, EllipseSpansAreTheDrawnAndFilledEllipse) {
    struct Case {
        int w, h, xc, yc, rx, ry;
    };
    std::vector<Case> cases = {{40, 30, 20, 15, 0, 0},   {40, 30, 20, 15, 0, 9},   {40, 30, 20, 15, 12, 0},
                               {40, 30, 20, 15, 1, 10},  {40, 30, 20, 15, 10, 1},  {40, 30, 20, 15, 2, 2},
                               {40, 30, 37, 15, 2, 14},  {40, 30, 20, 27, 19, 2},  {40, 30, 0, 0, 25, 25},
                               {600, 400, 457, 139, 140, 106}, {600, 400, 30, 250, 51, 300}, {64, 48, 32, 24, 60, 40}};
    unsigned seed = 7;
    const auto next = [&](int n) {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 8) % unsigned(n));
    };
    for (int i = 0; i < 200; ++i) {
        const int w = 1 + next(90), h = 1 + next(90);
        cases.push_back({w, h, next(w), next(h), next(70), next(70)});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " centre " << c.xc << "," << c.yc << " axes " << c.rx
                                        << "," << c.ry);
        std::vector<uint8_t> pixels(size_t(c.w) * c.h, 0);
        CFrame plane;
        ASSERT_TRUE(plane.Init(pixels.data(), c.w, c.h, c.w, 1, PF_Plane8, true, false));
        CPixelator::DrawEllipse(plane, c.xc, c.yc, c.rx, c.ry);
        CPixelator::FloodFill(plane, c.xc, c.yc);
        std::vector<float> spans;
        CPixelator::EllipseSpans(c.h, c.w, c.yc, c.rx, c.ry, spans);
        ASSERT_EQ(spans.size(), size_t(c.h));
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                ASSERT_EQ(pixels[size_t(y) * c.w + x] != 0, std::abs(x - c.xc) < spans[size_t(y)]) << x << "," << y;
    }
}

// Blocks of 2 x 2 average their colours (8-bit truncated); the alpha is the
// source's everywhere.
TEST_F(Pixelator, BlockAveragesAndKeptAlpha) {
    host.SetPoint(0, 0.5f, 0.5f);
    host.SetSlider(1, 1);
    host.SetSlider(2, 1);
    host.SetSlider(3, 0.8f);  // bh = (int)(20 * 0.4 * 0.3) = 2
    for (PixelFormat f : kHostFormats) {
        SCOPED_TRACE(f);
        TestFrame src(20, 20, f), dst(20, 20, f);
        src.Generate8([](int x, int y) { return RGBA8{uint8_t(x * 10 + y), uint8_t(y * 9), 77, uint8_t(x * 12 + y)}; });
        ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
        // The block at (10, 10) .. (11, 11) lies well inside the ellipse.
        const RGBA8 p = dst.Get8(10, 10), q = dst.Get8(11, 11);
        const bool eightBit = f == PF_BGRA8 || f == PF_ARGB8;
        const double r = (100 + 10 + 110 + 11 + 100 + 11 + 110 + 10) / 4.0, g = (90 + 90 + 99 + 99) / 4.0;
        EXPECT_NEAR(p.r, eightBit ? std::floor(r) : r, eightBit ? 0 : 0.51);
        EXPECT_NEAR(p.g, eightBit ? std::floor(g) : g, eightBit ? 0 : 0.51);
        EXPECT_EQ(p.r, q.r);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x) ASSERT_EQ(dst.Get8(x, y).a, src.Get8(x, y).a);
    }
}

TEST_F(Pixelator, ResetToNoneKeepsThePicture) {
    host.LoadPreset(effect, 3);
    for (PixelFormat f : kHostFormats) {
        TestFrame src(30, 20, f), dst(30, 20, f);
        FillPattern(src);
        ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
        EXPECT_LE(MaxDifference(src, dst), 1e-6f) << f;
    }
}

TEST_F(Pixelator, OutsideTheEllipseStays) {
    host.SetPoint(0, 0.25f, 0.25f);
    host.SetSlider(1, 0.2f);
    host.SetSlider(2, 0.2f);
    TestFrame src(100, 100, PF_BGRA8), dst(100, 100, PF_BGRA8);
    FillPattern(src);
    ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
    EXPECT_EQ(dst.Get8(90, 90), src.Get8(90, 90));
    EXPECT_NE(dst.Get8(26, 26), src.Get8(26, 26));
}

TEST_F(Pixelator, FormatsLayoutsAndInPlace) {
    host.SetSlider(4, 0.02f);  // blur 4
    ExpectFormatsMatchFloatAndInPlace(effect, &host, 40, 30, 2, 3.01f / 255, true);
}

// The blur of the blocks takes its memory from the host as the rest of the
// render does, and memory refused at any point fails the render cleanly.
TEST_F(Pixelator, TakesItsMemoryFromTheHostAndFailsCleanlyWithout) {
    TestFrame src(40, 30, PF_BGRA32F), dst(40, 30, PF_BGRA32F);
    FillPattern(src);
    const size_t sharp = ExpectCleanFailuresUntilRendered(effect, host, src, dst);
    host.SetSlider(4, 0.02f);  // blur 4
    EXPECT_GT(ExpectCleanFailuresUntilRendered(effect, host, src, dst), sharp) << "the blur's memory";
}

TEST_F(Pixelator, BadInputsAndTinyFrames) {
    TestFrame src(8, 8, PF_BGRA8), dst(8, 8, PF_BGRA8);
    FillPattern(src);
    dst.Fill8({1, 2, 3, 4});
    RenderInfo info = ProgressiveInfo();
    EXPECT_FALSE(effect->Render(nullptr, src.Ptr(), nullptr, dst.Ptr(), &info));
    EXPECT_FALSE(effect->Render(&host, nullptr, nullptr, dst.Ptr(), &info));
    EXPECT_FALSE(effect->Render(&host, src.Ptr(), nullptr, dst.Ptr(), nullptr));
    TestFrame other(8, 8, PF_BGRA32F);
    EXPECT_FALSE(RenderCPU(effect, &host, src, other));
    host.SetPoint(0, NAN, 0);
    EXPECT_FALSE(RenderCPU(effect, &host, src, dst));
    host.LoadDefaults(effect);
    host.SetSlider(4, INFINITY);
    EXPECT_FALSE(RenderCPU(effect, &host, src, dst));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(dst.Get8(x, y), (RGBA8{1, 2, 3, 4}));
    host.LoadPreset(effect, 1);  // "Max"
    for (auto size : {std::pair<int, int>{1, 40}, {40, 1}, {1, 1}}) {
        TestFrame s(size.first, size.second, PF_ARGB32F, true, false, 8), d(size.first, size.second, PF_ARGB32F, true, false, 8);
        FillPattern(s);
        EXPECT_TRUE(RenderCPU(effect, &host, s, d));
        EXPECT_TRUE(d.PaddingIntact());
    }
}

class PixelatorGL : public GLEffectTest {};

// GPU against CPU where the ellipse's soft edge is fully in or out: the
// same block averages (8-bit: the CPU truncates, within 1 step) and the
// source outside, in every format.
TEST_F(PixelatorGL, MatchesTheCPU) {
    IVideoEffect* effect = new CPixelator;
    host->LoadDefaults(effect);
    host->SetPoint(0, 0.3f, 0.4f);
    host->SetSlider(1, 0.5f);
    host->SetSlider(2, 0.5f);
    host->SetSlider(3, 0.3f);  // bh = (int)(60 * 0.15 * 0.3) = 2
    for (PixelFormat f : kHostFormats) {
        SCOPED_TRACE(f);
        TestFrame src(80, 60, f), cpu(80, 60, f), gpu(80, 60, f);
        FillPattern(src, 1);
        ASSERT_TRUE(RenderCPU(effect, host, src, cpu));
        ASSERT_TRUE(RenderGPU(effect, *host, src, gpu)) << host->LastShaderError();
        const bool eightBit = f == PF_BGRA8 || f == PF_ARGB8;
        // Centre (24, 24), semi-axes 25 and 19, soft edge 8.
        for (auto p : {std::pair<int, int>{24, 24}, {20, 22}, {30, 26}, {75, 55}, {78, 2}}) {
            const RGBA a = cpu.Get(p.first, p.second), b = gpu.Get(p.first, p.second);
            EXPECT_NEAR(a.r, b.r, eightBit ? 1.01f / 255 : 1e-4f) << p.first << "," << p.second;
            EXPECT_NEAR(a.g, b.g, eightBit ? 1.01f / 255 : 1e-4f) << p.first << "," << p.second;
            EXPECT_EQ(a.a, b.a);
        }
        EXPECT_NE(gpu.Get8(24, 24), src.Get8(24, 24)) << "the GPU pixelated the middle";
        EXPECT_EQ(gpu.Get8(75, 55), src.Get8(75, 55));
    }
    effect->Release();
}

// Rows (picture coordinates, from the top) where dst differs from src.
struct ChangedRows {
    int first = -1, last = -1;
    double mean = 0;
};
ChangedRows Changed(const TestFrame& src, const TestFrame& dst) {
    ChangedRows c;
    double sum = 0;
    long n = 0;
    for (int y = 0; y < src.Height(); ++y)
        for (int x = 0; x < src.Width(); ++x) {
            const RGBA a = src.Get(x, y), b = dst.Get(x, y);
            if (std::fabs(a.r - b.r) + std::fabs(a.g - b.g) + std::fabs(a.b - b.b) < 3.0f / 255) continue;
            if (c.first < 0) c.first = y;
            c.last = y;
            sum += y;
            ++n;
        }
    c.mean = n ? sum / n : -1;
    return c;
}

// The oval sits where the CPU puts it in both orientations: "Left Face" and
// a centre near the top, on a picture with a vertical gradient.
TEST_F(PixelatorGL, OvalInPlaceInBothOrientations) {
    IVideoEffect* effect = new CPixelator;
    const struct {
        int w, h;
        bool preset;
        float cx, cy;
    } cases[] = {{160, 120, true, 0, 0}, {120, 90, false, 0.3f, 0.2f}};
    for (const auto& c : cases)
        for (bool flipped : {true, false})
            for (PixelFormat f : {PF_BGRA8, PF_ARGB32F}) {
                SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " flipped " << flipped << " format " << f);
                host->LoadDefaults(effect);
                if (c.preset) {
                    host->LoadPreset(effect, 0);  // "Left Face"
                } else {
                    host->SetPoint(0, c.cx, c.cy);
                    host->SetSlider(1, 0.3f);
                    host->SetSlider(2, 0.3f);
                }
                TestFrame src(c.w, c.h, f, flipped), cpu(c.w, c.h, f, flipped), gpu(c.w, c.h, f, flipped);
                src.Generate8([](int x, int y) { return RGBA8{uint8_t(2 * y), uint8_t(x), uint8_t(255 - 2 * y), 200}; });
                ASSERT_TRUE(RenderCPU(effect, host, src, cpu));
                ASSERT_TRUE(RenderGPU(effect, *host, src, gpu)) << host->LastShaderError();
                const ChangedRows a = Changed(src, cpu), b = Changed(src, gpu);
                ASSERT_GE(b.first, 0) << "the GPU changed the picture";
                EXPECT_NEAR(a.mean, b.mean, 1.0);
                // The soft edge's faintest rows may fall either side of the threshold.
                EXPECT_NEAR(a.first, b.first, 4);
                EXPECT_NEAR(a.last, b.last, 4);
                // The two roads' mask blurs differ by a few levels on the soft edge.
                EXPECT_LE(InnerDifference(cpu, gpu, 0), 5.01f / 255);
            }
    effect->Release();
}

// The sample picture (larger than any proxy size), every pair of
// orientations, defaults and "Right Face" with small blocks: the GPU's
// picture is the CPU's. The GPU's last copy turns the picture to the
// destination's orientation where the CPU keeps the rows as stored, so a
// destination of the other orientation is compared with the CPU's picture
// in the source's orientation.
TEST_F(PixelatorGL, NaturalPictureMatchesTheCPU) {
    IVideoEffect* effect = new CPixelator;
    for (bool srcFlipped : {true, false})
        for (bool dstFlipped : {true, false}) {
            // Same orientations: "Right Face" with small blocks; mixed: defaults.
            const bool preset = srcFlipped == dstFlipped;
            SCOPED_TRACE(testing::Message() << "source " << srcFlipped << " destination " << dstFlipped);
            host->LoadDefaults(effect);
            if (preset) {
                host->LoadPreset(effect, 4);  // "Right Face"
                host->SetSlider(3, 0.1f);
            }
            TestFrame src(640, 360, PF_BGRA8, srcFlipped), cpu(640, 360, PF_BGRA8, srcFlipped),
                gpu(640, 360, PF_BGRA8, dstFlipped);
            ASSERT_TRUE(LoadSample(src));
            ASSERT_TRUE(RenderCPU(effect, host, src, cpu));
            ASSERT_TRUE(RenderGPU(effect, *host, src, gpu)) << host->LastShaderError();
            EXPECT_GT(InnerDifference(src, gpu, 0), 0.1f) << "the GPU pixelated";
            EXPECT_LE(InnerDifference(cpu, gpu, 0), 5.01f / 255);
        }
    effect->Release();
}

// An ellipse whose tip reaches the last columns or rows: the CPU's outline
// runs along its outermost column or row for several pixels, and the mask and
// the blur's repeated edge carry that into the outermost pixels, which the
// GPU must cover alike. Blur lengths below one pixel, or below one in either
// direction, leave the block image unblurred on both roads; longer ones are
// cut to whole pixels in both directions on both roads. A natural
// picture with an alpha of its own, every pair of orientations, the
// outermost rows and columns included, colour and alpha apart.
TEST_F(PixelatorGL, EllipseTipsAtTheEdgesAndShortBlursMatchTheCPU) {
    IVideoEffect* effect = new CPixelator;
    const int W = 600, H = 400;
    RenderInfo field = ProgressiveInfo();
    field.flags |= RI_Field;
    field.field = 1;
    const struct {
        const char* name;
        int preset;  // -1: the defaults
        float cx, cy, width, height, block, blur;
        bool field;
    } cases[] = {
        {"right tip", 4, -1, -1, -1, -1, -1, -1, false},                  // "Right Face": x 457 + 140 = 597
        {"bottom tip", -1, 0.4f, 0.8f, 0.3f, 0.318f, 0.2f, -1, false},    // y 317 + 81 = 398 from the top
        {"blur below a pixel", 2, -1, -1, -1, -1, -1, 0.003f, false},     // "Min": blocks of one pixel
        {"no vertical blur", 2, -1, -1, -1, -1, -1, 0.0075f, true},       // 1.5 across, 0.75 down
        {"blur lengths cut", 2, -1, -1, -1, -1, -1, 0.013f, false},       // 2.6 across and down: 2
    };
    for (const auto& c : cases)
        for (bool srcFlipped : {true, false})
            for (bool dstFlipped : {true, false}) {
                // The blur lengths do not depend on the orientations.
                if (c.blur >= 0 && srcFlipped != dstFlipped) continue;
                const PixelFormat f = srcFlipped == dstFlipped ? PF_BGRA8 : PF_ARGB32F;
                SCOPED_TRACE(testing::Message() << c.name << ", source " << srcFlipped << " destination " << dstFlipped
                                                << " format " << f);
                host->LoadDefaults(effect);
                if (c.preset >= 0) host->LoadPreset(effect, unsigned(c.preset));
                if (c.cx >= 0) host->SetPoint(0, c.cx, c.cy);
                if (c.width >= 0) host->SetSlider(1, c.width);
                if (c.height >= 0) host->SetSlider(2, c.height);
                if (c.block >= 0) host->SetSlider(3, c.block);
                if (c.blur >= 0) host->SetSlider(4, c.blur);
                const RenderInfo info = c.field ? field : ProgressiveInfo();
                CPixelator::Layout l;
                ASSERT_TRUE(CPixelator::MakeLayout(Values(*host), W, H, srcFlipped, &info, l));
                if (c.preset == 4) {
                    ASSERT_EQ(l.xc + l.rx, W - 3);
                }
                if (c.height >= 0) {
                    ASSERT_EQ(srcFlipped ? l.yc + l.ry : l.yc - l.ry, srcFlipped ? H - 2 : 1);
                }
                TestFrame src(W, H, f, srcFlipped), cpu(W, H, f, srcFlipped), gpu(W, H, f, dstFlipped);
                ASSERT_TRUE(LoadSampleScaled(src));
                for (int y = 0; y < H; ++y)
                    for (int x = 0; x < W; ++x) {
                        RGBA8 p = src.Get8(x, y);
                        p.a = uint8_t(255 - (x * 3 + y * 5) % 200);
                        src.Set8(x, y, p);
                    }
                ASSERT_TRUE(RenderCPU(effect, host, src, cpu, info));
                ASSERT_TRUE(RenderGPU(effect, *host, src, gpu, info)) << host->LastShaderError();
                if (c.blur < 0) {
                    EXPECT_GT(InnerDifference(src, gpu, 0), 0.1f) << "the GPU pixelated";
                }
                const FrameDifference all = WholeDifference(cpu, gpu), edges = WholeDifference(cpu, gpu, true);
                EXPECT_LE(edges.colourMax, 2.01f / 255) << "outermost rows and columns";
                EXPECT_LE(all.colourMax, 2.01f / 255) << "everywhere, the two outermost rows and columns included";
                EXPECT_LE(all.colourMean, 0.3 / 255);
                EXPECT_EQ(all.alphaMax, 0.0f);
            }
    effect->Release();
}

}  // namespace
