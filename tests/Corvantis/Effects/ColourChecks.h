// Checks the colour and tone effects share: orientations and strides, in
// place against out of place, refused inputs that leave the destination
// untouched, and a GPU-against-CPU sweep over presets and formats.
#pragma once

#include "ColourVector.h"
#include "EffectCase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace efftest {

inline bool IsEightBit(PixelFormat f) { return f == PF_BGRA8 || f == PF_ARGB8; }

// Largest channel difference inside a border of inset pixels.
inline float MaxDifferenceInside(const TestHost::TestFrame& a, const TestHost::TestFrame& b, int inset) {
    float worst = 0;
    for (int y = inset; y < a.Height() - inset; ++y)
        for (int x = inset; x < a.Width() - inset; ++x) {
            const TestHost::RGBA p = a.Get(x, y), q = b.Get(x, y);
            for (float d : {p.r - q.r, p.g - q.g, p.b - q.b, p.a - q.a}) worst = std::max(worst, std::fabs(d));
        }
    return worst;
}

// Every orientation and stride direction gives the reference picture
// (within tol, 0 for per-pixel effects).
inline void ExpectOrientationsAgree(IVideoEffect* e, IVideoHost* host, int w, int h, float tol, int seed = 2) {
    for (PixelFormat f : kHostFormats) {
        TestHost::TestFrame ref(w, h, f), refOut(w, h, f);
        FillPattern(ref, seed);
        ASSERT_TRUE(RenderCPU(e, host, ref, refOut));
        for (bool flipped : {true, false})
            for (bool negative : {false, true}) {
                SCOPED_TRACE(testing::Message() << "format " << f << " flipped " << flipped << " negative "
                                                << negative);
                TestHost::TestFrame src(w, h, f, flipped, negative, 8), dst(w, h, f, flipped, negative, 8);
                FillPattern(src, seed);
                ASSERT_TRUE(RenderCPU(e, host, src, dst));
                EXPECT_LE(MaxDifference(dst, refOut), tol);
                EXPECT_TRUE(dst.PaddingIntact());
            }
    }
}

// Rendering a frame onto itself gives the picture rendered into another frame.
inline void ExpectInPlaceSame(IVideoEffect* e, IVideoHost* host, int w, int h, int seed = 4) {
    for (PixelFormat f : kHostFormats) {
        SCOPED_TRACE(f);
        TestHost::TestFrame src(w, h, f), out(w, h, f), inPlace(w, h, f);
        FillPattern(src, seed);
        FillPattern(inPlace, seed);
        ASSERT_TRUE(RenderCPU(e, host, src, out));
        ASSERT_TRUE(RenderCPU(e, host, inPlace, inPlace));
        EXPECT_EQ(MaxDifference(out, inPlace), 0.0f);
    }
}

inline const float kNonFinite[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                   -std::numeric_limits<float>::infinity()};

// Render refuses and dst keeps its bytes.
inline void ExpectRefusedUntouched(IVideoEffect* e, IVideoHost* host, TestHost::TestFrame& src,
                                   TestHost::TestFrame& dst, const char* what) {
    SCOPED_TRACE(what);
    dst.Fill8({7, 8, 9, 10});
    const std::vector<uint8_t> before(dst.At(0, 0), dst.At(0, 0) + dst.Params().bytesPerPixel);
    RenderInfo info = ProgressiveInfo();
    EXPECT_FALSE(e->Render(host, src.Ptr(), nullptr, dst.Ptr(), &info));
    for (int y = 0; y < dst.Height(); ++y)
        for (int x = 0; x < dst.Width(); ++x) ASSERT_EQ(dst.Get8(x, y), (TestHost::RGBA8{7, 8, 9, 10}));
}

// A source of one layout into a destination of the other (same sample
// size) gives the picture rendered into a destination of the source's layout.
inline void ExpectLayoutPairsWritten(IVideoEffect* e, IVideoHost* host) {
    const PixelFormat pairs[][2] = {
        {PF_BGRA8, PF_ARGB8}, {PF_ARGB8, PF_BGRA8}, {PF_BGRA32F, PF_ARGB32F}, {PF_ARGB32F, PF_BGRA32F}};
    for (const auto& pair : pairs) {
        SCOPED_TRACE(testing::Message() << "source " << pair[0] << " destination " << pair[1]);
        TestHost::TestFrame src(16, 12, pair[0]), same(16, 12, pair[0]), other(16, 12, pair[1]);
        FillPattern(src, 5);
        ASSERT_TRUE(RenderCPU(e, host, src, same));
        ASSERT_TRUE(RenderCPU(e, host, src, other));
        EXPECT_EQ(MaxDifference(same, other), 0.0f);
    }
}

// Null arguments, foreign destinations and non-finite sliders are refused
// with the destination untouched. With layoutPairs a destination of the
// other layout is written in its own layout instead.
inline void ExpectBadInputsRefused(IVideoEffect* e, TestHost::VideoHost& host, const std::vector<unsigned>& sliders,
                                   bool layoutPairs = false) {
    TestHost::TestFrame src(4, 3, PF_BGRA8), dst(4, 3, PF_BGRA8), floatDst(4, 3, PF_BGRA32F), argbDst(4, 3, PF_ARGB8);
    FillPattern(src, 1);
    RenderInfo info = ProgressiveInfo();
    EXPECT_FALSE(e->Render(nullptr, src.Ptr(), nullptr, dst.Ptr(), &info));
    EXPECT_FALSE(e->Render(&host, nullptr, nullptr, dst.Ptr(), &info));
    EXPECT_FALSE(e->Render(&host, src.Ptr(), nullptr, nullptr, &info));
    ExpectRefusedUntouched(e, &host, src, floatDst, "float destination for 8-bit source");
    if (layoutPairs)
        ExpectLayoutPairsWritten(e, &host);
    else
        ExpectRefusedUntouched(e, &host, src, argbDst, "alpha-first destination for alpha-last source");
    FrameParams noPixels = src.Params();
    noPixels.pixels = nullptr;
    dst.Fill8({7, 8, 9, 10});
    EXPECT_FALSE(e->Render(&host, &noPixels, nullptr, dst.Ptr(), &info));
    EXPECT_EQ(dst.Get8(0, 0), (TestHost::RGBA8{7, 8, 9, 10}));
    for (unsigned i : sliders)
        for (float bad : kNonFinite) {
            SCOPED_TRACE(testing::Message() << "slider " << i << " = " << bad);
            host.LoadDefaults(e);
            host.SetSlider(i, bad);
            ExpectRefusedUntouched(e, &host, src, dst, "non-finite slider");
        }
    host.LoadDefaults(e);
}

// Float frames with NaN, infinite and huge channels render; with inRange
// the colour channels do not leave 0..1 (effects that only move pixels pass
// values through).
inline void ExpectBadFloatPixelsContained(IVideoEffect* e, IVideoHost* host, bool inRange = true) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    for (PixelFormat f : {PF_BGRA32F, PF_ARGB32F}) {
        TestHost::TestFrame src(6, 3, f), dst(6, 3, f);
        FillPattern(src, 3);
        src.Set(0, 0, {nan, nan, nan, 1});
        src.Set(1, 1, {inf, inf, inf, 1});
        src.Set(2, 2, {-inf, 0.5f, inf, 1});
        src.Set(3, 0, {1e30f, -1e30f, 1e30f, 1});
        src.Set(4, 1, {nan, 0.2f, 0.3f, 0.5f});
        RenderInfo info = ProgressiveInfo();
        EXPECT_TRUE(e->Render(host, src.Ptr(), nullptr, dst.Ptr(), &info));
        if (!inRange) continue;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 6; ++x) {
                const TestHost::RGBA c = dst.Get(x, y);
                for (float v : {c.r, c.g, c.b}) ASSERT_TRUE(v >= 0 && v <= 1) << x << "," << y << " " << v;
            }
    }
}

// The two outermost rows and columns repeat the third. The CPU blur renews
// the two outermost rows and columns from the inside, where the GPU blur
// replicates the edge pixels; on such a picture the two agree inside that
// border.
inline void RepeatBorder(TestHost::TestFrame& f) {
    const int w = f.Width(), h = f.Height();
    auto inside = [](int v, int n) { return v < 2 ? 2 : (v > n - 3 ? n - 3 : v); };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (inside(x, w) != x || inside(y, h) != y) f.Set(x, y, f.Get(inside(x, w), inside(y, h)));
}

// GPU against CPU over presets and the four formats; the GPU road must
// have drawn (the blank destination texture would not match). prepare, when
// given, adjusts each source picture.
inline void ExpectGPUMatchesCPU(IVideoEffect* e, TestHost::GLVideoHost& host, const std::vector<unsigned>& presets,
                                float tol8, float tolFloat, int w = 11, int h = 6,
                                void (*prepare)(TestHost::TestFrame&) = nullptr, int inset = 0) {
    for (unsigned preset : presets) {
        ASSERT_TRUE(host.LoadPreset(e, preset));
        for (PixelFormat f : kHostFormats) {
            SCOPED_TRACE(testing::Message() << "preset " << preset << " format " << f);
            TestHost::TestFrame src(w, h, f), cpu(w, h, f), gpu(w, h, f);
            FillPattern(src, int(preset));
            if (prepare) prepare(src);
            gpu.Fill8({1, 2, 3, 4});
            ASSERT_TRUE(RenderCPU(e, &host, src, cpu));
            ASSERT_TRUE(RenderGPU(e, host, src, gpu)) << host.LastShaderError();
            EXPECT_LE(MaxDifferenceInside(cpu, gpu, inset), IsEightBit(f) ? tol8 : tolFloat);
        }
    }
}

// Non-finite sliders are refused on the GPU road as on the CPU, with the
// destination texture left as it was; the defaults render.
inline void ExpectBadSlidersRefusedGPU(IVideoEffect* e, TestHost::GLVideoHost& host,
                                       const std::vector<unsigned>& sliders) {
    void* out = nullptr;
    ASSERT_EQ(e->QueryInterface(IID_VideoGPUEffect, &out), S_OK);
    auto* gpu = static_cast<IVideoGPUEffect*>(out);
    TestHost::TestFrame src(8, 6, PF_BGRA8), dst(8, 6, PF_BGRA8);
    FillPattern(src, 1);
    for (unsigned i : sliders)
        for (float bad : kNonFinite) {
            SCOPED_TRACE(testing::Message() << "slider " << i << " = " << bad);
            host.LoadDefaults(e);
            host.SetSlider(i, bad);
            dst.Fill8({7, 8, 9, 10});
            TextureParams s = Upload(host, src), d = Upload(host, dst);
            RenderInfo info = ProgressiveInfo();
            EXPECT_FALSE(gpu->RenderGPU(0, &host, host.Context(), &s, nullptr, &d, &info));
            EXPECT_TRUE(Download(host, d, dst));
            host.FreeTexture(s);
            host.FreeTexture(d);
            for (int y = 0; y < dst.Height(); ++y)
                for (int x = 0; x < dst.Width(); ++x) ASSERT_EQ(dst.Get8(x, y), (TestHost::RGBA8{7, 8, 9, 10}));
        }
    host.LoadDefaults(e);
    EXPECT_TRUE(RenderGPU(e, host, src, dst)) << host.LastShaderError();
    gpu->Release();
}

// A byte of an 8-bit colour twist as the effects' rows compute it: row
// (input blue, green, red, offset) in single precision plus the rounding
// 0.5, clamped to 0..255 and truncated. The vector rows of processors with
// AVX2 fuse the blue and red products into the sums; the plain rows sum the
// four terms in order.
inline int TwistedByte(const float row[4], int b, int g, int r) {
    const float fb = static_cast<float>(b), fg = static_cast<float>(g), fr = static_cast<float>(r);
    const float offset = row[3] + 0.5f;
    float v;
    if (ColourFx::HasAVX2())
        v = std::fma(fr, row[2], std::fma(fb, row[0], fg * row[1])) + offset;
    else
        v = row[0] * fb + row[1] * fg + row[2] * fr + offset;
    v = v > 0 ? v : 0;
    v = v < 255 ? v : 255;
    return static_cast<int>(v);
}

// (over m + under (255 - m)) / 255 rounded to nearest.
inline int MixedByte(int over, int under, int m) { return (over * m + under * (255 - m) + 127) / 255; }

// An 8-bit frame of random colours and alpha, with runs of one colour.
inline void FillRandom8(TestHost::TestFrame& f, unsigned seed) {
    std::mt19937 rng(seed);
    TestHost::RGBA8 c{};
    for (int y = 0; y < f.Height(); ++y)
        for (int x = 0; x < f.Width(); ++x) {
            const uint32_t v = rng();
            if (v % 4 == 0 || x == 0) c = {uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24), uint8_t(rng())};
            c.a = static_cast<uint8_t>(rng());
            f.Set8(x, y, c);
        }
}

}  // namespace efftest
