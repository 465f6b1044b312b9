// "Lens Correction": tables, the camera maps and the fit, identities, the
// backgrounds, the mended faults, formats, in place, and GPU against CPU.
#include "EffectCase.h"
#include "LensCorrection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <thread>
#include <vector>

using namespace efftest;
using Processors::Rect;
using TestHost::RGBA;
using TestHost::RGBA8;
using TestHost::TestFrame;

namespace {

enum { kDistortion, kCenter, kZoom, kBackground };

class LensCorrection : public EffectTest<CLensCorrection> {
protected:
    // Opaque, with a distinct colour at every pixel.
    static void Picture(TestFrame& f) {
        f.Generate8([](int x, int y) { return RGBA8{uint8_t(x * 3), uint8_t(y * 5), uint8_t(x + y), 255}; });
    }
    static int Transparent(const TestFrame& f) {
        int n = 0;
        for (int y = 0; y < f.Height(); ++y)
            for (int x = 0; x < f.Width(); ++x) n += f.Get(x, y).a == 0;
        return n;
    }
};

void ExpectRect(const Rect& r, int l, int t, int rr, int b) {
    EXPECT_EQ(r.left, l);
    EXPECT_EQ(r.top, t);
    EXPECT_EQ(r.right, rr);
    EXPECT_EQ(r.bottom, b);
}

TEST_F(LensCorrection, Tables) {
    EXPECT_STREQ(effect->GetName(), "Lens Correction");
    EXPECT_EQ(effect->GetCaps(), 965u);
    ExpectParams(effect, {{"Distortion", PT_Slider, -100, 100, Bits(0.5f), 0, 0, 66, 30},
                          {"Focal Center", PT_Point, 0, 0, Bits(0.5f) | (Bits(0.5f) << 32), 66, 0, 198, 30},
                          {"Zoom", PT_Slider, -100, 100, Bits(0.5f), 0, 90, 66, 30},
                          {"Background", PT_List, 0, 0, 2, 66, 90, 122, 20}});
    EffectParamSetup s;
    ASSERT_TRUE(effect->EnumParam(3, &s));
    ASSERT_EQ(s.nItems, 3);
    EXPECT_STREQ(s.szItems[0], "Transparent");
    EXPECT_STREQ(s.szItems[1], "Original Image");
    EXPECT_STREQ(s.szItems[2], "Size to Fit");
    ExpectToolTips(effect, {"Sets the amount of distortion correction", "Sets the center point of the lens",
                            "Makes image larger or smaller",
                            "Provides options for parts of image revealed with distortion"});
    ExpectPresetNames(effect, {"Big Bulge", "Fun House", "Inner Twist", "Intoxicated", "Jumbotronic",
                               "Patternic Planet", "Phantasm", "Reduce Fisheye", "Reset to None", "TV In Space"});
    struct Row {
        float d, x, y, z;
        int b;
    };
    const Row rows[10] = {{0.7501f, 0.5001f, 0.4999f, 0.5001f, 2}, {0, 0.4884f, 0.4651f, 0.49f, 0},
                          {0.3751f, 0.5001f, 0.4999f, 0.3751f, 1}, {0.7251f, 1, 1, 0.5751f, 2},
                          {0.8751f, 0, 0, 0.0001f, 2},            {0, 0, 0, 0, 2},
                          {0.0001f, 0.25f, 0.25f, 0.5001f, 2},     {0.3401f, 0.5001f, 0.4999f, 0.5301f, 1},
                          {0.5001f, 0.5001f, 0.4999f, 0.5001f, 1}, {0.6251f, 0.5001f, 0.4999f, 0.6251f, 0}};
    for (unsigned p = 0; p < 10; ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(PresetSlider(effect, p, 0), rows[p].d);
        EXPECT_EQ(PresetSlider(effect, p, 2), rows[p].z);
        EffectParam v;
        ASSERT_TRUE(effect->EnumPresetData(p, 1, &v));
        EXPECT_EQ(v.value.pt[0], rows[p].x);
        EXPECT_EQ(v.value.pt[1], rows[p].y);
        ASSERT_TRUE(effect->EnumPresetData(p, 3, &v));
        EXPECT_EQ(v.value.raw, uint64_t(rows[p].b));
    }
    EffectParam out;
    EXPECT_FALSE(effect->EnumPresetData(10, 0, &out));
    EXPECT_FALSE(effect->EnumPresetData(0, 4, &out));
    EXPECT_FALSE(effect->EnumPresetData(0, 0, nullptr));
}

// Defaults on 1920 x 1080: the identity map, centre (959, 539), half sizes
// 959 and 539, the window (0, 0, 1918, 1078) over the whole frame; the
// GPU's proxy is 320 x 180 (s = 1/6).
TEST_F(LensCorrection, DefaultFitOnFullHD) {
    MemoryAllocator allocator(&host);
    CFrame xs, ys;
    ASSERT_TRUE(CLensCorrection::CreateCameraMaps(&allocator, xs, ys, 1920, 1080, 5, 960, 540, 0, 0));
    Rect src{0, 0, 1920, 1080}, dst{0, 0, 1920, 1080};
    ASSERT_TRUE(CLensCorrection::SizeToFit(xs, ys, src, dst, 0));
    ExpectRect(src, 0, 0, 1918, 1078);
    ExpectRect(dst, 0, 0, 1920, 1080);
    ASSERT_TRUE(CLensCorrection::GetScaleRects(&host, 1920, 1080, 0, 5, 0.5, 0.5, 0, 0, src, dst));
    ExpectRect(src, 0, 0, 1908, 1068);  // (0, 0, 318, 178) of the proxy, times 6
    ExpectRect(dst, 0, 0, 1920, 1080);
    // Zooming in from the fit: half sizes times 1 - z'.
    src = dst = Rect{0, 0, 1920, 1080};
    ASSERT_TRUE(CLensCorrection::SizeToFit(xs, ys, src, dst, 0.25f));
    ExpectRect(src, 959 - 719, 539 - 404, 959 + 719, 539 + 404);
    // Zooming all the way out: e = 3, D = 3 / 963, the window grows by 3
    // and 1 to the map's edges, and the picture shrinks by v = 0.4984.
    src = dst = Rect{0, 0, 1920, 1080};
    ASSERT_TRUE(CLensCorrection::SizeToFit(xs, ys, src, dst, -0.5f));
    ExpectRect(src, 0, 0, 1920, 1079);
    EXPECT_NEAR(dst.left, 478, 1);
    EXPECT_NEAR(dst.top, 268, 1);
    EXPECT_EQ(dst.right, 1920 - dst.left);
    EXPECT_EQ(dst.bottom, 1080 - dst.top);
}

// The fit's scan one entry at a time, as a reference for ScanFit.
float* Row(const CFrame& map, int y) {
    return reinterpret_cast<float*>(map.data + static_cast<ptrdiff_t>(y) * map.stride);
}

CLensCorrection::FitRuns ReferenceRuns(const CFrame& xMap, const CFrame& yMap) {
    const int W = xMap.width, H = xMap.height;
    CLensCorrection::FitRuns r;
    r.first.assign(size_t(H), 0);
    r.end.assign(size_t(H), 0);
    r.top.assign(size_t(W), 0);
    r.bottom.assign(size_t(W), H - 1);
    std::vector<int> state(size_t(W), 0);  // 0 none yet, 1 inside the first run, 2 ended
    for (int j = 0; j < H; ++j) {
        int rowState = 0, f = 0, e = W - 1;
        for (int c = 0; c < W; ++c) {
            const float x = Row(xMap, j)[c], y = Row(yMap, j)[c];
            const bool valid = x >= 0 && x <= W - 1 && y >= 0 && y <= H - 1;
            if (valid) {
                ++r.count;
                r.sumX += c;
                r.sumY += j;
                if (rowState == 0) f = c, rowState = 1;
                if (state[size_t(c)] == 0) r.top[size_t(c)] = j, state[size_t(c)] = 1;
            } else {
                if (rowState == 1) e = c, rowState = 2;
                if (state[size_t(c)] == 1) r.bottom[size_t(c)] = j, state[size_t(c)] = 2;
            }
        }
        r.first[size_t(j)] = rowState ? f : 0;
        r.end[size_t(j)] = rowState ? e : 0;
    }
    for (int c = 0; c < W; ++c)
        if (state[size_t(c)] == 0) r.bottom[size_t(c)] = 0;
    return r;
}

// The fit's scan gives the reference's runs and sums on camera maps of many
// lenses and sizes (rows wider than the scan's blocks of 4096 too) and on
// maps with holes, several runs per row and column, and empty rows.
TEST_F(LensCorrection, FitScanEqualsTheReference) {
    MemoryAllocator allocator(&host);
    struct Lens {
        int w, h;
        double cx, cy, k1;
    };
    const Lens lenses[] = {{64, 48, 32, 24, 0},     {64, 48, 32, 24, 200},   {64, 48, 32, 24, -50},
                           {64, 48, 0, 48, 150},    {64, 48, 64, 0, -50},    {48, 64, 12, 50, 30},
                           {5000, 3, 2500, 1.5, 0}, {3, 700, 1.5, 350, -20}, {97, 31, 16, 9, -35},
                           {1, 1, 0.5, 0.5, 0},     {300, 5, 150, 2, 180}};
    std::mt19937 rng(11);
    for (const Lens& l : lenses)
        for (int holes = 0; holes < 3; ++holes) {
            CFrame xs, ys;
            ASSERT_TRUE(CLensCorrection::CreateCameraMaps(&allocator, xs, ys, l.w, l.h, 5, l.cx, l.cy, l.k1, 0));
            if (holes) {
                // Blocks of entries pushed off the picture.
                std::uniform_int_distribution<int> px(0, l.w - 1), py(0, l.h - 1);
                for (int n = 0; n < 6 * holes; ++n) {
                    const int x0 = px(rng), y0 = py(rng), x1 = std::min(l.w, x0 + 1 + px(rng) / 4),
                              y1 = std::min(l.h, y0 + 1 + py(rng) / 4);
                    for (int y = y0; y < y1; ++y)
                        for (int x = x0; x < x1; ++x)
                            (n % 2 ? Row(xs, y) : Row(ys, y))[x] = n % 3 ? -0.5f : 1e6f;
                }
            }
            SCOPED_TRACE(testing::Message() << l.w << "x" << l.h << " k1 " << l.k1 << " holes " << holes);
            CLensCorrection::FitRuns runs;
            ASSERT_TRUE(CLensCorrection::ScanFit(xs, ys, runs));
            const CLensCorrection::FitRuns want = ReferenceRuns(xs, ys);
            EXPECT_EQ(runs.first, want.first);
            EXPECT_EQ(runs.end, want.end);
            EXPECT_EQ(runs.top, want.top);
            EXPECT_EQ(runs.bottom, want.bottom);
            EXPECT_EQ(runs.sumX, want.sumX);
            EXPECT_EQ(runs.sumY, want.sumY);
            EXPECT_EQ(runs.count, want.count);
        }
}

TEST_F(LensCorrection, FocalCentreFollowsTheRowOrder) {
    ParamValues p{};
    p.p[kDistortion].value.f = 0.5f;
    p.p[kCenter].value.pt[0] = 0;
    p.p[kCenter].value.pt[1] = 0;
    p.p[kZoom].value.f = 0.5f;
    p.p[kBackground].value.i = 2;
    CLensCorrection::Lens lens;
    ASSERT_TRUE(CLensCorrection::ReadLens(p, false, lens));
    EXPECT_EQ(lens.x, 0);
    EXPECT_EQ(lens.y, 1);  // bottom-up rows: the centre at cy = H
    ASSERT_TRUE(CLensCorrection::ReadLens(p, true, lens));
    EXPECT_EQ(lens.y, 0);
    p.p[kDistortion].value.f = 1;
    ASSERT_TRUE(CLensCorrection::ReadLens(p, true, lens));
    EXPECT_EQ(lens.k1, 200);
    p.p[kDistortion].value.f = 0;
    ASSERT_TRUE(CLensCorrection::ReadLens(p, true, lens));
    EXPECT_EQ(lens.k1, -50);
    p.p[kBackground].value.i = 3;
    EXPECT_FALSE(CLensCorrection::ReadLens(p, true, lens));
}

// Zoom 0.5 (and within 0.001 of it) without the fit remaps through the
// identity map: the picture is unchanged with either background.
TEST_F(LensCorrection, IdentityWithoutFit) {
    for (int background : {0, 1})
        for (float zoom : {0.5f, 0.5009f, 0.4991f})
            for (PixelFormat f : kHostFormats) {
                host.SetChoice(kBackground, background);
                host.SetSlider(kZoom, zoom);
                TestFrame src(37, 21, f), dst(37, 21, f);
                FillPattern(src, 2);
                ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
                EXPECT_LE(MaxDifference(src, dst), 1e-6f) << background << " " << zoom << " " << f;
            }
}

// The default fit stretches the map window (0, 0, W - 2, H - 2) over the frame.
TEST_F(LensCorrection, DefaultStretchesSlightly) {
    TestFrame src(200, 100, PF_BGRA32F), dst(200, 100, PF_BGRA32F);
    src.Generate([](int x, int y) { return RGBA{x / 200.0f, y / 100.0f, 0.5f, 1}; });
    ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
    for (int X : {0, 50, 120, 199}) {
        const float want = (X + 0.5f) * 198.0f / 200.0f - 0.5f;
        EXPECT_NEAR(dst.Get(X, 50).r * 200.0f, std::max(want, 0.0f), 0.1f) << X;
    }
    EXPECT_NEAR(dst.Get(100, 99).g * 100.0f, (99.5f * 98.0f / 100.0f - 0.5f), 0.1f);
}

// Distortion 1 pushes the corners outside the source: they keep the
// background (transparent, or the unchanged source), while "Size to Fit"
// leaves no empty pixel; the same for Distortion 0 (k1 = -50) and for no
// distortion, where the stretched window's edges fall half a pixel short.
TEST_F(LensCorrection, BackgroundsAndTheFit) {
    for (PixelFormat f : kHostFormats) {
        SCOPED_TRACE(f);
        TestFrame src(64, 48, f), dst(64, 48, f);
        Picture(src);
        host.SetSlider(kDistortion, 1.0f);
        host.SetChoice(kBackground, 0);
        ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
        EXPECT_EQ(dst.Get(0, 0).a, 0);
        EXPECT_EQ(dst.Get(63, 47).a, 0);
        EXPECT_EQ(dst.Get8(32, 24), src.Get8(32, 24));
        host.SetChoice(kBackground, 1);
        ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
        EXPECT_EQ(dst.Get8(0, 0), src.Get8(0, 0));
        EXPECT_EQ(dst.Get8(63, 47), src.Get8(63, 47));
        EXPECT_EQ(Transparent(dst), 0);
        for (float d : {1.0f, 0.0f, 0.8f, 0.5f}) {
            host.SetSlider(kDistortion, d);
            host.SetChoice(kBackground, 2);
            ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
            EXPECT_EQ(Transparent(dst), 0) << d;
        }
    }
}

// Maps whose valid entries lie in two blocks left and right put the centre
// in a column without a valid entry: the half height would be negative.
// The fit is refused and the rectangles stay whole.
TEST_F(LensCorrection, FitWithNegativeHalfSizeIsRefused) {
    MemoryAllocator allocator(&host);
    CFrame xs, ys;
    ASSERT_TRUE(CLensCorrection::CreateCameraMaps(&allocator, xs, ys, 30, 20, 5, 15, 10, 0, 0));
    for (int y = 0; y < 20; ++y) {
        float* row = reinterpret_cast<float*>(xs.data + ptrdiff_t(y) * xs.stride);
        for (int x = 10; x < 20; ++x) row[x] = -1;
    }
    Rect src{0, 0, 30, 20}, dst{0, 0, 30, 20};
    EXPECT_FALSE(CLensCorrection::SizeToFit(xs, ys, src, dst, 0));
    ExpectRect(src, 0, 0, 30, 20);
    ExpectRect(dst, 0, 0, 30, 20);
}

TEST_F(LensCorrection, FailedMapAllocationReturnsFalse) {
    TestFrame src(16, 12, PF_BGRA8), dst(16, 12, PF_BGRA8);
    Picture(src);
    dst.Fill8(RGBA8{1, 2, 3, 4});
    host.Allocator().SetFailAll(true);
    EXPECT_FALSE(RenderCPU(effect, &host, src, dst));
    host.Allocator().SetFailAll(false);
    EXPECT_EQ(dst.Get8(3, 3), (RGBA8{1, 2, 3, 4}));
}

TEST_F(LensCorrection, RefusesMismatchedFramesAndBadArguments) {
    TestFrame src(16, 12, PF_BGRA8), wide(17, 12, PF_BGRA8), tall(16, 13, PF_BGRA8), small(16, 11, PF_BGRA8),
        other(16, 12, PF_ARGB8);
    Picture(src);
    for (TestFrame* d : {&wide, &tall, &small, &other}) {
        d->Fill8(RGBA8{1, 2, 3, 4});
        EXPECT_FALSE(RenderCPU(effect, &host, src, *d));
        EXPECT_EQ(d->Get8(0, 0), (RGBA8{1, 2, 3, 4}));
    }
    EXPECT_FALSE(effect->Render(&host, nullptr, nullptr, src.Ptr(), nullptr));
    EXPECT_FALSE(effect->Render(&host, src.Ptr(), nullptr, nullptr, nullptr));
    host.SetChoice(kBackground, 7);
    TestFrame dst(16, 12, PF_BGRA8);
    dst.Fill8(RGBA8{1, 2, 3, 4});
    EXPECT_FALSE(RenderCPU(effect, &host, src, dst));
    EXPECT_EQ(dst.Get8(5, 5), (RGBA8{1, 2, 3, 4}));
}

TEST_F(LensCorrection, ThinFramesAndNonFiniteParameters) {
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -3.0f};
    for (int background = 0; background < 3; ++background)
        for (float b : bad)
            for (auto wh : {std::pair<int, int>{1, 9}, {9, 1}, {1, 1}, {2, 3}}) {
                host.LoadDefaults(effect);
                host.SetChoice(kBackground, background);
                host.SetSlider(kDistortion, b);
                host.SetSlider(kZoom, b);
                host.SetPoint(kCenter, b, b);
                TestFrame src(wh.first, wh.second, PF_BGRA32F), dst(wh.first, wh.second, PF_BGRA32F);
                FillPattern(src);
                EXPECT_TRUE(RenderCPU(effect, &host, src, dst));
                for (int y = 0; y < wh.second; ++y)
                    for (int x = 0; x < wh.first; ++x) ASSERT_TRUE(std::isfinite(dst.Get(x, y).r));
            }
}

TEST_F(LensCorrection, FormatsOrientationsAndInPlaceAgree) {
    for (unsigned preset = 0; preset < 10; ++preset) {
        host.LoadPreset(effect, preset);
        TestFrame ref(48, 36, PF_BGRA32F), refOut(48, 36, PF_BGRA32F);
        FillPattern(ref, 5);
        ASSERT_TRUE(RenderCPU(effect, &host, ref, refOut));
        for (PixelFormat f : kHostFormats)
            for (const ParityCase& pc : kParityCases) {
                SCOPED_TRACE(testing::Message() << "preset " << preset << " format " << f << " " << pc);
                TestFrame src(48, 36, f, pc.flipped, pc.negativeStride), dst(48, 36, f, pc.flipped, pc.negativeStride),
                    inPlace(48, 36, f, pc.flipped, pc.negativeStride);
                FillPattern(src, 5);
                FillPattern(inPlace, 5);
                ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
                ASSERT_TRUE(RenderCPU(effect, &host, inPlace, inPlace));
                EXPECT_EQ(MaxDifference(dst, inPlace), 0.0f);
                if (pc.flipped) {
                    EXPECT_LE(MaxDifference(dst, refOut), 1.0f / 255);
                }
            }
    }
}

// The maps are kept between renders: after every change of a parameter,
// the frame size or the row order, a render equals a fresh instance's.
TEST_F(LensCorrection, KeptMapsFollowEveryChange) {
    struct Step {
        float distortion, zoom, cx, cy;
        int background, w, h;
        bool flipped;
    };
    const Step steps[] = {
        {0.8f, 0.5f, 0.5f, 0.5f, 2, 40, 30, false},  {0.8f, 0.5f, 0.5f, 0.5f, 2, 40, 30, false},
        {0.2f, 0.5f, 0.5f, 0.5f, 2, 40, 30, false},  {0.2f, 0.7f, 0.5f, 0.5f, 2, 40, 30, false},
        {0.2f, 0.7f, 0.3f, 0.5f, 2, 40, 30, false},  {0.2f, 0.7f, 0.3f, 0.6f, 2, 40, 30, false},
        {0.2f, 0.7f, 0.3f, 0.6f, 2, 40, 30, true},   {0.2f, 0.7f, 0.3f, 0.6f, 0, 40, 30, true},
        {0.2f, 0.7f, 0.3f, 0.6f, 1, 40, 30, true},   {0.2f, 0.7f, 0.3f, 0.6f, 1, 41, 30, true},
        {0.2f, 0.7f, 0.3f, 0.6f, 1, 41, 29, true},   {0.2f, 0.5005f, 0.3f, 0.6f, 1, 41, 29, true},
        {0.2f, 0.5f, 0.3f, 0.6f, 2, 41, 29, true},
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(testing::Message() << st.distortion << " " << st.zoom << " " << st.cx << " " << st.cy << " "
                                        << st.background << " " << st.w << "x" << st.h << " " << st.flipped);
        host.SetSlider(kDistortion, st.distortion);
        host.SetSlider(kZoom, st.zoom);
        host.SetPoint(kCenter, st.cx, st.cy);
        host.SetChoice(kBackground, st.background);
        TestFrame src(st.w, st.h, PF_BGRA8, st.flipped), kept(st.w, st.h, PF_BGRA8, st.flipped),
            fresh(st.w, st.h, PF_BGRA8, st.flipped);
        Picture(src);
        ASSERT_TRUE(RenderCPU(effect, &host, src, kept));
        IVideoEffect* other = new CLensCorrection;
        ASSERT_TRUE(RenderCPU(other, &host, src, fresh));
        other->Release();
        EXPECT_EQ(MaxDifference(kept, fresh), 0.0f);
    }
}

// Hosts render frames of one instance at once, here with two lenses.
TEST_F(LensCorrection, ConcurrentRendersOfOneInstanceKeepTheirOwnLens) {
    TestHost::VideoHost hosts[2];
    TestFrame src(64, 48, PF_BGRA8), want[2] = {TestFrame(64, 48, PF_BGRA8), TestFrame(64, 48, PF_BGRA8)};
    Picture(src);
    for (int i = 0; i < 2; ++i) {
        hosts[i].LoadDefaults(effect);
        hosts[i].SetSlider(kDistortion, i ? 0.9f : 0.1f);
        IVideoEffect* fresh = new CLensCorrection;
        ASSERT_TRUE(RenderCPU(fresh, &hosts[i], src, want[i]));
        fresh->Release();
    }
    ASSERT_GT(MaxDifference(want[0], want[1]), 0.1f);
    int wrong[2] = {0, 0};
    auto run = [&](int i) {
        TestFrame dst(64, 48, PF_BGRA8);
        for (int n = 0; n < 40; ++n) {
            if (!RenderCPU(effect, &hosts[i], src, dst) || MaxDifference(dst, want[i]) != 0.0f) ++wrong[i];
        }
    };
    std::thread a(run, 0), b(run, 1);
    a.join();
    b.join();
    EXPECT_EQ(wrong[0], 0);
    EXPECT_EQ(wrong[1], 0);
}

// The share of pixels on which two frames differ by more than tolerance.
double Differing(const TestFrame& a, const TestFrame& b, float tolerance) {
    int n = 0;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x) {
            const RGBA p = a.Get(x, y), q = b.Get(x, y);
            n += std::fabs(p.r - q.r) > tolerance || std::fabs(p.g - q.g) > tolerance ||
                 std::fabs(p.b - q.b) > tolerance || std::fabs(p.a - q.a) > tolerance;
        }
    return double(n) / (a.Width() * a.Height());
}

class LensCorrectionGL : public GLEffectTest {};

// GPU against CPU on frames below the proxy size (same fit on both): the
// GPU samples its coordinate window linearly where the CPU resizes the maps
// cubically, and decides "inside" in single precision, so pixels at the
// edge of the mapped area may differ; elsewhere they agree within 0.03 on
// this smooth picture. At most 3% of the pixels may differ.
TEST_F(LensCorrectionGL, MatchesTheCPU) {
    IVideoEffect* effect = new CLensCorrection;
    for (unsigned preset : {0u, 1u, 2u, 3u, 7u, 8u, 9u})
        for (const ParityCase& pc : kParityCases)
            for (PixelFormat f : kHostFormats) {
                SCOPED_TRACE(testing::Message() << "preset " << preset << " format " << f << " " << pc);
                ASSERT_TRUE(host->LoadPreset(effect, preset));
                TestFrame src(64, 48, f, pc.flipped, pc.negativeStride), cpu(64, 48, f, pc.flipped, pc.negativeStride),
                    gpu(64, 48, f, pc.flipped, pc.negativeStride);
                src.Generate([](int x, int y) {
                    return RGBA{0.5f + 0.4f * std::sin(x * 0.1f), y / 48.0f, 0.3f, 0.6f + 0.005f * x};
                });
                RenderInfo info = WithAspect(ProgressiveInfo(), pc);
                ASSERT_TRUE(RenderCPU(effect, host, src, cpu, info));
                ASSERT_TRUE(RenderGPU(effect, *host, src, gpu, info)) << host->LastShaderError();
                EXPECT_LE(Differing(cpu, gpu, 0.03f), 0.03);
            }
    effect->Release();
}

// The identity on the GPU: Zoom 0.5, no fit.
TEST_F(LensCorrectionGL, IdentityOnTheGPU) {
    IVideoEffect* effect = new CLensCorrection;
    host->LoadDefaults(effect);
    host->SetChoice(kBackground, 0);
    for (PixelFormat f : kHostFormats) {
        TestFrame src(40, 30, f), gpu(40, 30, f);
        FillPattern(src, 4);
        ASSERT_TRUE(RenderGPU(effect, *host, src, gpu)) << host->LastShaderError();
        EXPECT_LE(MaxDifference(src, gpu), 1.0f / 255) << f;
    }
    effect->Release();
}

TEST_F(LensCorrectionGL, RefusesMismatchedTextures) {
    IVideoEffect* effect = new CLensCorrection;
    host->LoadDefaults(effect);
    TestFrame src(8, 6, PF_BGRA8), dst(9, 6, PF_BGRA8);
    EXPECT_FALSE(RenderGPU(effect, *host, src, dst));
    effect->Release();
}

}  // namespace
