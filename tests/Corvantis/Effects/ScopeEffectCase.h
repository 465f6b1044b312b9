// Helpers of the tests of effects that show video scopes: comparing regions
// of two pictures and finding where a frame was changed.
#pragma once

#include "EffectCase.h"

#include <algorithm>
#include <cmath>

namespace efftest {

// Mean channel difference (0..1 units) of the w x h picture region at
// (ax, ay) of a and (bx, by) of b (picture coordinates, y from the top).
inline double MeanDifference(const TestHost::TestFrame& a, int ax, int ay, const TestHost::TestFrame& b, int bx,
                             int by, int w, int h) {
    double sum = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const TestHost::RGBA p = a.Get(ax + x, ay + y), q = b.Get(bx + x, by + y);
            sum += std::fabs(p.r - q.r) + std::fabs(p.g - q.g) + std::fabs(p.b - q.b) + std::fabs(p.a - q.a);
        }
    return w > 0 && h > 0 ? sum / (4.0 * w * h) : 0;
}

// Largest difference of block means (block x block pixels, each channel)
// over a region, as MeanDifference: pictures alike up to small shifts and
// resampling.
inline double BlockDifference(const TestHost::TestFrame& a, int ax, int ay, const TestHost::TestFrame& b, int bx,
                              int by, int w, int h, int block) {
    double worst = 0;
    for (int y0 = 0; y0 + block <= h; y0 += block)
        for (int x0 = 0; x0 + block <= w; x0 += block) {
            double d[4] = {};
            for (int y = y0; y < y0 + block; ++y)
                for (int x = x0; x < x0 + block; ++x) {
                    const TestHost::RGBA p = a.Get(ax + x, ay + y), q = b.Get(bx + x, by + y);
                    d[0] += p.r - q.r;
                    d[1] += p.g - q.g;
                    d[2] += p.b - q.b;
                    d[3] += p.a - q.a;
                }
            for (double v : d) worst = std::max(worst, std::fabs(v) / (block * block));
        }
    return worst;
}

// Largest channel difference over a region, as MeanDifference.
inline float RegionMaxDifference(const TestHost::TestFrame& a, int ax, int ay, const TestHost::TestFrame& b, int bx,
                                 int by, int w, int h) {
    float worst = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const TestHost::RGBA p = a.Get(ax + x, ay + y), q = b.Get(bx + x, by + y);
            worst = std::max({worst, std::fabs(p.r - q.r), std::fabs(p.g - q.g), std::fabs(p.b - q.b),
                              std::fabs(p.a - q.a)});
        }
    return worst;
}

// The bounding box (picture coordinates) of the pixels where a and b differ
// by more than tolerance; w = 0 when none.
struct Box {
    int x = 0, y = 0, w = 0, h = 0;
};
inline Box Changed(const TestHost::TestFrame& a, const TestHost::TestFrame& b, float tolerance = 0.5f / 255) {
    int x0 = a.Width(), y0 = a.Height(), x1 = -1, y1 = -1;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x) {
            const TestHost::RGBA p = a.Get(x, y), q = b.Get(x, y);
            if (std::max({std::fabs(p.r - q.r), std::fabs(p.g - q.g), std::fabs(p.b - q.b), std::fabs(p.a - q.a)}) <=
                tolerance)
                continue;
            x0 = std::min(x0, x);
            y0 = std::min(y0, y);
            x1 = std::max(x1, x);
            y1 = std::max(y1, y);
        }
    return x1 < 0 ? Box{} : Box{x0, y0, x1 + 1 - x0, y1 + 1 - y0};
}

// Null host, frames or RenderInfo are refused and the destination is left
// as it was.
inline void ExpectRefusesNullArguments(IVideoEffect* effect, IVideoHost* host) {
    TestHost::TestFrame src(8, 8, PF_BGRA8), dst(8, 8, PF_BGRA8);
    dst.Fill8({1, 2, 3, 4});
    RenderInfo info = ProgressiveInfo();
    EXPECT_FALSE(effect->Render(host, src.Ptr(), nullptr, dst.Ptr(), nullptr));
    EXPECT_FALSE(effect->Render(nullptr, src.Ptr(), nullptr, dst.Ptr(), &info));
    EXPECT_FALSE(effect->Render(host, nullptr, nullptr, dst.Ptr(), &info));
    EXPECT_FALSE(effect->Render(host, src.Ptr(), nullptr, nullptr, &info));
    EXPECT_EQ(dst.Get8(3, 3), (TestHost::RGBA8{1, 2, 3, 4}));
}

// The effect's capability check on the GL host: every program builds.
inline void ExpectGPUUsable(IVideoEffect* effect, TestHost::GLVideoHost& host) {
    void* out = nullptr;
    ASSERT_EQ(effect->QueryInterface(IID_VideoGPUEffect, &out), S_OK);
    auto* gpu = static_cast<IVideoGPUEffect*>(out);
    GPUCaps caps;
    EXPECT_TRUE(gpu->GetGPUCaps(&host, host.Context(), &caps, sizeof(caps)));
    EXPECT_EQ(caps.usable, 1) << host.LastShaderError();
    EXPECT_EQ(host.ShaderErrorCount(), 0u);
    gpu->Release();
}

inline RenderInfo FieldInfo(int field) {
    RenderInfo info = ProgressiveInfo();
    info.flags |= RI_Field;
    info.field = static_cast<int16_t>(field);
    return info;
}

}  // namespace efftest
