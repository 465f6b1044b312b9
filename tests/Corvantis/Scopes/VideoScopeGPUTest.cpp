// The GPU video scopes on the headless GL context: the source's image
// rectangle only, the vectorscope's square and centring, the hue/saturation
// radius, orientation, rectangles, and agreement with the CPU scopes.
#include "EffectTestSupport.h"
#include "ScopeInternal.h"
#include "VideoScope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

using namespace VideoScope;
using TestHost::RGBA;
using TestHost::RGBA8;
using TestHost::TestFrame;

namespace {

class VideoScopeGL : public efftest::GLEffectTest {
protected:
    void SetUp() override {
        GLEffectTest::SetUp();
        ASSERT_TRUE(gpu.SetParams(host, ctx));
    }
    void TearDown() override {
        gpu.SetParams(nullptr, nullptr);
        GLEffectTest::TearDown();
    }

    // Runs draw(src texture, dst texture) and reads dst back into out.
    void Run(TestFrame& src, TestFrame& out, const std::function<void(TextureParams&, TextureParams&)>& draw,
             const std::function<void(TextureParams&)>& adjust = nullptr) {
        TextureParams s = efftest::Upload(*host, src), d = efftest::Blank(*host, out);
        if (adjust) adjust(s);
        draw(s, d);
        EXPECT_TRUE(efftest::Download(*host, d, out));
        host->FreeTexture(s);
        host->FreeTexture(d);
    }

    GPUHelper gpu;
    CVideoScope scope;
};

// Every GPU scope, as a function of source and destination textures.
std::vector<std::pair<const char*, std::function<void(CVideoScope&, GPUHelper&, TextureParams&, TextureParams&)>>>
Scopes() {
    RenderInfo info = efftest::ProgressiveInfo();
    return {
        {"vector white", [info](CVideoScope& s, GPUHelper& g, TextureParams& a, TextureParams& b) mutable {
             s.DrawVectorscopeGPU(&a, &b, &g, nullptr, 0, &info, nullptr);
         }},
        {"vector colour", [info](CVideoScope& s, GPUHelper& g, TextureParams& a, TextureParams& b) mutable {
             s.DrawVectorscopeGPU(&a, &b, &g, nullptr, 1, &info, nullptr);
         }},
        {"vector sat", [info](CVideoScope& s, GPUHelper& g, TextureParams& a, TextureParams& b) mutable {
             s.DrawVectorscopeGPU(&a, &b, &g, nullptr, 2, &info, nullptr);
         }},
        {"parade", [](CVideoScope& s, GPUHelper& g, TextureParams& a,
                      TextureParams& b) { s.DrawRGBParadeGPU(&a, &b, &g, nullptr, 3, 40, 200, nullptr); }},
        {"waveform", [](CVideoScope& s, GPUHelper& g, TextureParams& a,
                        TextureParams& b) { s.DrawRGBParadeGPU(&a, &b, &g, nullptr, 4, -1, -1, nullptr); }},
        {"histogram",
         [](CVideoScope& s, GPUHelper& g, TextureParams& a, TextureParams& b) {
             s.DrawHistogramGPU(&a, &b, &g, nullptr, nullptr);
         }},
    };
}

RGBA8 Pattern(int x, int y) {
    return RGBA8{uint8_t(x * 6), uint8_t(255 - y * 8), uint8_t((x * y) & 0xFF), uint8_t(255 - x)};
}

TEST_F(VideoScopeGL, OnlyTheSourceImageRectangleIsMeasured) {
    // The same 40 x 30 image alone in its texture, and inside a 64 x 48
    // texture of white at (8, 4): the scopes must not tell them apart.
    TestFrame alone(40, 30, PF_BGRA8, false), inside(64, 48, PF_BGRA8, false);
    alone.Generate8([](int x, int y) { return Pattern(x, 29 - y); });  // by storage row
    inside.Fill8({255, 255, 255, 255});
    for (int row = 0; row < 30; ++row)
        for (int x = 0; x < 40; ++x) inside.Set8(8 + x, 47 - (4 + row), Pattern(x, row));
    for (auto& [name, scopeDraw] : Scopes()) {
        SCOPED_TRACE(name);
        auto& draw = scopeDraw;  // a lambda may not capture a structured binding before C++20
        TestFrame a(200, 150, PF_BGRA8, false), b(200, 150, PF_BGRA8, false);
        Run(alone, a, [&](TextureParams& s, TextureParams& d) { draw(scope, gpu, s, d); });
        Run(inside, b, [&](TextureParams& s, TextureParams& d) { draw(scope, gpu, s, d); },
            [](TextureParams& s) {
                s.x = 8;
                s.y = 4;
                s.width = 40;
                s.height = 30;
            });
        EXPECT_EQ(efftest::MaxDifference(a, b), 0.0f);
        EXPECT_GT(efftest::MaxDifference(a, TestFrame(200, 150, PF_BGRA8, false)), 0.1f) << "something was drawn";
    }
}

TEST_F(VideoScopeGL, FlippedSourcesGiveTheMirroredComposite) {
    TestFrame up(40, 30, PF_BGRA8, false), down(40, 30, PF_BGRA8, true);
    up.Generate8(Pattern);
    down.Generate8(Pattern);
    for (auto& [name, scopeDraw] : Scopes()) {
        SCOPED_TRACE(name);
        auto& draw = scopeDraw;  // a lambda may not capture a structured binding before C++20
        TestFrame a(160, 120, PF_BGRA8, false), b(160, 120, PF_BGRA8, false);
        Run(up, a, [&](TextureParams& s, TextureParams& d) { draw(scope, gpu, s, d); });
        Run(down, b, [&](TextureParams& s, TextureParams& d) { draw(scope, gpu, s, d); });
        float worst = 0;  // b's storage row r is a's row 119 - r
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 160; ++x) {
                const RGBA8 p = a.Get8(x, y), q = b.Get8(x, 119 - y);
                worst = std::max({worst, float(std::abs(p.r - q.r)), float(std::abs(p.g - q.g)),
                                  float(std::abs(p.b - q.b))});
            }
        EXPECT_LE(worst, 1.0f);
    }
}

TEST_F(VideoScopeGL, VectorscopeFillsTheCentredSquare) {
    TestFrame src(8, 8, PF_BGRA8), dst(1000, 500, PF_BGRA8, false);
    src.Fill8({255, 0, 0, 255});
    RenderInfo info = efftest::ProgressiveInfo();
    AspectHelper aspect;
    aspect.Init(&info, false, false);
    Run(src, dst, [&](TextureParams& s, TextureParams& d) {
        EXPECT_TRUE(scope.DrawVectorscopeGPU(&s, &d, &gpu, nullptr, 1, &info, &aspect));
    });
    // Outside x 0.25 .. 0.75 only the grey; inside the background square.
    for (int y = 0; y < 500; y += 50) {
        EXPECT_EQ(dst.Get8(240, y), (RGBA8{0x34, 0x34, 0x34, 255})) << y;
        EXPECT_EQ(dst.Get8(760, y), (RGBA8{0x34, 0x34, 0x34, 255})) << y;
    }
    // The circle of 100 % saturation crosses the horizontal axis inside the square.
    int bright = 0;
    for (int x = 250; x < 750; ++x) bright += dst.Get8(x, 250).r > 120;
    EXPECT_GT(bright, 4);
}

TEST_F(VideoScopeGL, HueSaturationRadiusMatchesTheCPU) {
    // Fully saturated colours of every hue: the ring at radius 100 of the
    // plot, on the CPU and the GPU alike (8 x 8 block means within 0.12;
    // a factor of 200 would put the ring at the plot's edges).
    TestFrame src(64, 8, PF_BGRA8, false);  // unflipped: the GPU composite is not mirrored
    src.Generate8([](int x, int) {
        const float h = x / 64.0f * 6;
        const int i = int(h);
        const float f = h - i;
        const uint8_t up = uint8_t(255 * f), down = uint8_t(255 * (1 - f));
        const RGBA8 c[6] = {{255, up, 0, 255}, {down, 255, 0, 255}, {0, 255, up, 255},
                            {0, down, 255, 255}, {up, 0, 255, 255}, {255, 0, down, 255}};
        return c[i % 6];
    });
    // A destination of the composite's own size: the GPU's centred square
    // lands where the CPU's composite holds its plot.
    TestFrame cpu(800, 596, PF_BGRA8, false), gpuOut(800, 596, PF_BGRA8, false);
    CFrame s, d;
    s.Init(src.Params());
    d.Init(cpu.Params());
    RenderInfo info = efftest::ProgressiveInfo();
    scope.DrawVectorscope(&s, &d, nullptr, kScopeVectorSat, &info);
    AspectHelper aspect;
    aspect.Init(&info, false, false);
    Run(src, gpuOut, [&](TextureParams& a, TextureParams& b) {
        EXPECT_TRUE(scope.DrawVectorscopeGPU(&a, &b, &gpu, nullptr, kScopeVectorSat, &info, &aspect));
    });
    double worst = 0;
    for (int y0 = 0; y0 + 8 <= 596; y0 += 8)
        for (int x0 = 0; x0 + 8 <= 800; x0 += 8) {
            double sum[3] = {};
            for (int y = y0; y < y0 + 8; ++y)
                for (int x = x0; x < x0 + 8; ++x) {
                    const RGBA8 p = cpu.Get8(x, y), q = gpuOut.Get8(x, y);
                    sum[0] += p.r - q.r;
                    sum[1] += p.g - q.g;
                    sum[2] += p.b - q.b;
                }
            for (double v : sum) worst = std::max(worst, std::fabs(v) / 64 / 255);
        }
    EXPECT_LE(worst, 0.12);
    // Every dot lies on the ring of radius 100 plot pixels (265 composite
    // pixels about (400, 298)): none beyond it, where a larger factor would
    // put them.
    TestFrame grey(64, 8, PF_BGRA8, false), background(800, 596, PF_BGRA8, false);
    grey.Fill8({128, 128, 128, 255});
    Run(grey, background, [&](TextureParams& a, TextureParams& b) {
        scope.DrawVectorscopeGPU(&a, &b, &gpu, nullptr, kScopeVectorSat, &info, &aspect);
    });
    int near = 0, far = 0;
    for (int y = 0; y < 596; ++y)
        for (int x = 0; x < 800; ++x) {
            const RGBA8 p = gpuOut.Get8(x, y), q = background.Get8(x, y);
            if (std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b) < 60) continue;
            const double d = std::hypot(x - 400.0, (595 - y) - 298.0);
            (d > 280 ? far : near) += 1;
        }
    EXPECT_GT(near, 50);
    EXPECT_EQ(far, 0);
}

TEST_F(VideoScopeGL, RectanglesAsOnTheCPU) {
    const struct {
        int x, y, w, h;
    } rects[] = {{2, 3, 10, 6}, {30, 10, 50, 50}, {5, 1, 1, 8}, {4, 4, 6, 1}, {0, 0, 40, 20}, {39, 19, 1, 1}};
    for (const auto& r : rects) {
        SCOPED_TRACE(testing::Message() << r.x << "," << r.y << " " << r.w << "x" << r.h);
        TestFrame blank(40, 20, PF_BGRA8, false), cpu(40, 20, PF_BGRA8, false), out(40, 20, PF_BGRA8, false);
        blank.Fill8({0, 0, 0, 0});
        cpu.Fill8({0, 0, 0, 0});
        CFrame c;
        c.Init(cpu.Params());
        scope.DrawRect(&c, r.x, r.y, r.w, r.h, 0x00FF00);
        TextureParams t = efftest::Upload(*host, blank);
        EXPECT_TRUE(scope.DrawRectGPU(&gpu, &t, r.x, r.y, r.w, r.h, 0x00FF00));
        EXPECT_TRUE(efftest::Download(*host, t, out));
        host->FreeTexture(t);
        EXPECT_EQ(efftest::MaxDifference(cpu, out), 0.0f);
    }
}

TEST_F(VideoScopeGL, ParadeAndWaveformMatchTheCPU) {
    // A smooth source, so that no scope holds single-pixel detail: the GPU
    // composite (linear filtering) within 0.1 of the CPU's (cubic) by 8 x 8
    // block means.
    TestFrame src(120, 80, PF_BGRA32F, false);
    src.Generate8([](int x, int y) {
        return RGBA8{uint8_t(x * 2), uint8_t(255 - y * 3), uint8_t((x + y) * 255 / 198), 255};
    });
    for (int mode : {3, 4}) {
        TestFrame cpu(414, 363, PF_BGRA32F, false), out(414, 363, PF_BGRA32F, false);
        CFrame s, d;
        s.Init(src.Params());
        d.Init(cpu.Params());
        scope.DrawRGBParade(&s, &d, nullptr, nullptr, mode, 30, 220);
        Run(src, out, [&](TextureParams& a, TextureParams& b) {
            scope.DrawRGBParadeGPU(&a, &b, &gpu, nullptr, mode, 30, 220, nullptr);
        });
        double worst = 0;
        for (int y0 = 0; y0 + 8 <= 363; y0 += 8)
            for (int x0 = 0; x0 + 8 <= 414; x0 += 8) {
                double sum[3] = {};
                for (int y = y0; y < y0 + 8; ++y)
                    for (int x = x0; x < x0 + 8; ++x) {
                        const RGBA p = cpu.Get(x, y), q = out.Get(x, y);
                        sum[0] += p.r - q.r;
                        sum[1] += p.g - q.g;
                        sum[2] += p.b - q.b;
                    }
                for (double v : sum) worst = std::max(worst, std::fabs(v) / 64);
            }
        EXPECT_LE(worst, 0.1) << mode;
    }
}

TEST_F(VideoScopeGL, WithoutAHostNothingHappens) {
    GPUHelper unbound;
    TextureParams none{};
    EXPECT_FALSE(scope.DrawVectorscopeGPU(&none, &none, &unbound, nullptr, 1, nullptr, nullptr));
    scope.DrawHistogramGPU(nullptr, &none, &unbound, nullptr, nullptr);
    scope.DrawRGBParadeGPU(&none, nullptr, &unbound, nullptr, 3, -1, -1, nullptr);
    EXPECT_FALSE(scope.DrawRectGPU(nullptr, &none, 0, 0, 4, 4, 0));
}

}  // namespace
