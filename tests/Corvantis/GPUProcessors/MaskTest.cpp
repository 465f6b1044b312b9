// The region mask on both paths: shapes by pixel counts, feathering, applying
// and showing, blank masks and orientation.
#include "GPUProcessorsTestSupport.h"
#include "Mask.h"

#include <cmath>

using namespace gputest;

namespace {

constexpr float k8 = 1.0f / 255;
const float kInner[8] = {0.25f, 0.25f, 0.75f, 0.25f, 0.25f, 0.75f, 0.75f, 0.75f};
const float kWhole[8] = {0, 0, 1, 0, 0, 1, 1, 1};
// A dart with its notch at (0.3, 0.3) and a crossed (bow-tie) outline.
const float kDart[8] = {0.1f, 0.1f, 0.9f, 0.1f, 0.1f, 0.9f, 0.3f, 0.3f};
const float kBowTie[8] = {0.1f, 0.1f, 0.9f, 0.1f, 0.9f, 0.9f, 0.1f, 0.9f};

int CountOn(const CFrame& mask, float threshold = 0.5f) {
    int n = 0;
    for (int y = 0; y < mask.height; ++y)
        for (int x = 0; x < mask.width; ++x) n += Get(mask, x, y, 0) > threshold;
    return n;
}

class MaskTest : public GPUTest {
protected:
    // The GPU mask of a w x h picture into a plane texture, read back.
    void GpuMask(int w, int h, PixelFormat format, const float corners[8], float curve, float feather, bool insideOn,
                 CFrame& out, bool flipped = true, const RenderInfo* info = nullptr, float reference = -1) {
        TextureParams mask = Blank(w, h, format);
        mask.flipped = flipped;
        const int textures = TestHost::GLVideoHost::LiveTextures();
        ASSERT_TRUE(CMask::GetMaskGPU(&helper, mask, info, corners, curve, feather, insideOn, reference, nullptr,
                                      nullptr));
        EXPECT_EQ(TestHost::GLVideoHost::LiveTextures(), textures) << "temporaries freed";
        Download(mask, out);
        Free(mask);
    }
    void CpuMask(int w, int h, PixelFormat format, const float corners[8], float curve, float feather, bool insideOn,
                 CFrame& out, bool flipped = true, const RenderInfo* info = nullptr, float reference = -1) {
        CFrame src;
        Make(src, w, h, format, [](int, int, int) { return 0.5f; });
        src.flipped = flipped;
        ASSERT_TRUE(CMask::GetMask(&src, &out, nullptr, info, corners, curve, feather, insideOn, 255, false,
                                   reference));
    }
    // A 24 x 20 picture, its feathered inner-rectangle mask and a frame for the CPU result.
    void FrameAndMask(PixelFormat format, int seed, CFrame& frame, CFrame& mask, CFrame& out) {
        MakePattern(frame, 24, 20, format, seed);
        ASSERT_TRUE(CMask::GetMask(&frame, &mask, nullptr, nullptr, kInner, 0.2f, 0.3f, true, 255, false, -1));
        ASSERT_TRUE(out.Init(24, 20, frame.bytesPerPixel, nullptr, format, true, false));
    }
};

TEST_F(MaskTest, ProgramsBuild) { EXPECT_TRUE(CMask::IsSupportedGetMaskGPU(&helper)); }

TEST_F(MaskTest, InnerRectangleOnTheCPU) {
    CFrame mask;
    CpuMask(40, 32, PF_BGRA8, kInner, 0, 0, true, mask);
    EXPECT_EQ(mask.format, PF_Plane8);
    EXPECT_EQ(mask.width, 40);
    // Outline on columns 10 and 30, rows 8 and 24 (off); inside 19 x 15 on.
    EXPECT_EQ(CountOn(mask), 19 * 15);
    EXPECT_EQ(Get(mask, 11, 9, 0), 1.0f);
    EXPECT_EQ(Get(mask, 10, 9, 0), 0.0f);
    CFrame inverse;
    CpuMask(40, 32, PF_BGRA32F, kInner, 0, 0, false, inverse);
    EXPECT_EQ(inverse.format, PF_Plane32F);
    EXPECT_EQ(CountOn(inverse), 40 * 32 - 19 * 15);
    EXPECT_EQ(Get(inverse, 0, 0, 0), 1.0f);
}

TEST_F(MaskTest, ShapesAgreeBetweenThePaths) {
    const struct {
        const float* corners;
        float curve;
        bool insideOn;
        double fraction;  // of the picture that is on, 0 when not checked
    } cases[] = {
        {kInner, 0, true, 0.25}, {kInner, 0, false, 0.75}, {kWhole, 1, true, 5.0 / 6}, {kWhole, 0.5f, false, 0},
    };
    const int w = 64, h = 48;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "curve " << c.curve << " insideOn " << c.insideOn);
        CFrame cpu, gpu;
        CpuMask(w, h, PF_ARGB8, c.corners, c.curve, 0, c.insideOn, cpu);
        GpuMask(w, h, PF_Plane8, c.corners, c.curve, 0, c.insideOn, gpu);
        // The CPU outline pixels belong to the outside: at most a perimeter apart.
        const int perimeter = 2 * (w + h);
        EXPECT_NEAR(CountOn(cpu), CountOn(gpu), perimeter);
        if (c.fraction > 0) {
            EXPECT_NEAR(CountOn(gpu), c.fraction * w * h, perimeter / 2);
        }
        int disagree = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) disagree += (Get(cpu, x, y, 0) > 0.5f) != (Get(gpu, x, y, 0) > 0.5f);
        EXPECT_LE(disagree, perimeter);
    }
}

// Concave and crossing outlines: the GPU fills each row between the
// outline's outermost crossings, as the CPU does, in both orientations and
// both senses. A dart with its notch at (0.3, 0.3) (with and without curve),
// a chevron whose rows cut it twice, a crossed (bow-tie) outline, and convex
// shapes as before.
TEST_F(MaskTest, ConcaveOutlinesAgreeBetweenThePaths) {
    const float* dart = kDart;
    const float* bowTie = kBowTie;
    const float chevron[8] = {0.5f, 0.5f, 0.9f, 0.1f, 0.1f, 0.1f, 0.7f, 0.9f};
    const struct {
        const float* corners;
        float curve;
        int cpuOn;  // the CPU's count on 200 x 200, inside on (both senses tried); 0: not checked
    } cases[] = {{dart, 0, 5967}, {dart, 0.6f, 0}, {chevron, 0, 0}, {bowTie, 0, 0}, {kInner, 0, 99 * 99}, {kWhole, 0.7f, 0}, {kInner, 0.3f, 0}};
    const int w = 200, h = 200;
    for (const auto& c : cases)
        for (bool flipped : {true, false})
            for (bool insideOn : {true, false}) {
                if (!insideOn && !c.cpuOn) continue;  // the other sense once is enough
                SCOPED_TRACE(testing::Message() << c.corners[6] << " curve " << c.curve << " flipped " << flipped
                                                << " insideOn " << insideOn);
                CFrame cpu, gpu;
                CpuMask(w, h, PF_BGRA8, c.corners, c.curve, 0, insideOn, cpu, flipped);
                GpuMask(w, h, PF_Plane8, c.corners, c.curve, 0, insideOn, gpu, flipped);
                if (c.cpuOn && insideOn) {
                    EXPECT_EQ(CountOn(cpu), c.cpuOn);
                }
                // The CPU's outline pixels belong to the outside: within a pixel of the outline.
                int disagree = 0;
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) disagree += (Get(cpu, x, y, 0) > 0.5f) != (Get(gpu, x, y, 0) > 0.5f);
                EXPECT_LE(disagree, 2 * (w + h));
                EXPECT_NEAR(CountOn(cpu), CountOn(gpu), 2 * (w + h));
            }
}

// A curve far beyond 0..1 puts the curve ends far off the picture: each
// corner's curve keeps at most a piece per pixel of the width, and both paths
// still make their mask.
TEST_F(MaskTest, HugeCurvesStayBounded) {
    const int w = 64, h = 48;
    for (float curve : {1e7f, 1e9f, 1e30f, INFINITY, NAN}) {
        SCOPED_TRACE(testing::Message() << "curve " << curve);
        long pieces = 0;
        CMask::ForEachOutlinePiece(kInner, curve, true, float(w), [&](float, float, float, float) { ++pieces; });
        EXPECT_LE(pieces, 4 * (w + 3));
        CFrame cpu, gpu;
        CpuMask(w, h, PF_BGRA8, kInner, curve, 0, true, cpu);
        GpuMask(w, h, PF_Plane8, kInner, curve, 0, true, gpu);
    }
}

TEST_F(MaskTest, OrientationFollowsTheFlippedFlag) {
    const float top[8] = {0, 0, 1, 0, 0, 0.5f, 1, 0.5f};
    for (bool flipped : {true, false}) {
        SCOPED_TRACE(flipped);
        CFrame cpu, gpu;
        CpuMask(16, 16, PF_BGRA8, top, 0, 0, false, cpu, flipped);
        GpuMask(16, 16, PF_BGRA8, top, 0, 0, false, gpu, flipped);
        // Off inside (the top half of the picture), on outside.
        const int topRow = flipped ? 2 : 13, bottomRow = flipped ? 13 : 2;
        EXPECT_EQ(Get(cpu, 5, topRow, 0), 0.0f);
        EXPECT_EQ(Get(cpu, 5, bottomRow, 0), 1.0f);
        EXPECT_EQ(Get(gpu, 5, topRow, 0), 0.0f);
        EXPECT_EQ(Get(gpu, 5, bottomRow, 2), 1.0f);
    }
}

// Hard masks on both paths, pixel for pixel: the GPU draws the CPU's region,
// outline pixels inside the picture on the outside, regions that reach the
// picture's edge with their edge pixels, in both orientations and senses.
TEST_F(MaskTest, HardMasksAgreePixelForPixel) {
    const float pyramid[8] = {0.395833f, 0, 0.59375f, 0, 0, 1, 1, 1};
    const float lowerLeft[8] = {0, 0.49995f, 0.50005f, 0.49995f, 0, 1, 0.5f, 1};
    const struct {
        const float* corners;
        float curve;
    } cases[] = {{kInner, 0},   {kInner, 0.3f}, {kWhole, 0},  {kWhole, 1},
                 {kDart, 0},    {kDart, 0.6f},  {kBowTie, 0}, {pyramid, 0}, {lowerLeft, 0.041889f}};
    const int w = 101, h = 67;
    for (const auto& c : cases)
        for (bool flipped : {true, false})
            for (bool insideOn : {true, false}) {
                SCOPED_TRACE(testing::Message() << c.corners[0] << "," << c.corners[1] << " curve " << c.curve
                                                << " flipped " << flipped << " insideOn " << insideOn);
                CFrame cpu, gpu;
                CpuMask(w, h, PF_BGRA8, c.corners, c.curve, 0, insideOn, cpu, flipped);
                GpuMask(w, h, PF_Plane8, c.corners, c.curve, 0, insideOn, gpu, flipped);
                EXPECT_EQ(MaxDiff(cpu, gpu), 0.0f) << Where(cpu, gpu, 0.0f);
            }
}

// A region that reaches the picture's edge keeps the pixels along it; an
// edge of the region inside the picture puts its outline pixels outside.
TEST_F(MaskTest, RegionsReachingTheEdgeKeepTheirEdgePixels) {
    const float leftHalf[8] = {0, 0, 0.5f, 0, 0, 1, 0.5f, 1};
    const float lowerBand[8] = {0, 0.75f, 1, 0.75f, 0, 1, 1, 1};
    const struct {
        const float* corners;
        int x0, x1, y0, y0Up;  // the on columns and first on row (top down) of a 40 x 32 picture stored
                               // top down and bottom up: rows count from the stored row 0
    } cases[] = {{kWhole, 0, 39, 0, 0}, {leftHalf, 0, 19, 0, 0}, {lowerBand, 0, 39, 25, 24}};
    for (const auto& c : cases)
        for (bool flipped : {true, false})
            for (bool gpuPath : {false, true}) {
                SCOPED_TRACE(testing::Message() << c.corners[2] << "," << c.corners[5] << " flipped " << flipped
                                                << (gpuPath ? " GPU" : " CPU"));
                CFrame mask;
                if (gpuPath)
                    GpuMask(40, 32, PF_BGRA8, c.corners, 0, 0, true, mask, flipped);
                else
                    CpuMask(40, 32, PF_ARGB32F, c.corners, 0, 0, true, mask, flipped);
                for (int y = 0; y < 32; ++y)
                    for (int x = 0; x < 40; ++x) {
                        const int seen = flipped ? y : 31 - y;
                        const bool on = x >= c.x0 && x <= c.x1 && seen >= (flipped ? c.y0 : c.y0Up);
                        ASSERT_EQ(Get(mask, x, y, 0), on ? 1.0f : 0.0f) << x << "," << seen;
                    }
            }
}


TEST_F(MaskTest, MaskIsRemadeForAnotherSource) {
    CFrame src, mask;
    Make(src, 8, 6, PF_BGRA8, [](int, int, int) { return 0.0f; });
    ASSERT_TRUE(CMask::GetBlankMask(&src, &mask, nullptr, true));
    uint8_t* first = mask.data;
    EXPECT_EQ(CountOn(mask), 48);
    ASSERT_TRUE(CMask::GetBlankMask(&src, &mask, nullptr, false));
    EXPECT_EQ(mask.data, first) << "kept when it fits";
    EXPECT_EQ(CountOn(mask, -1), 48);
    EXPECT_EQ(CountOn(mask), 0);
    src.flipped = false;
    ASSERT_TRUE(CMask::GetBlankMask(&src, &mask, nullptr, true));
    EXPECT_FALSE(mask.flipped);
    CFrame wrong;
    Make(wrong, 4, 4, PF_Plane8, [](int, int, int) { return 0.0f; });
    wrong.format = PixelFormat(2);
    EXPECT_FALSE(CMask::GetBlankMask(&wrong, &mask, nullptr, true));
    EXPECT_FALSE(CMask::GetMask(nullptr, &mask, nullptr, nullptr, kInner, 0, 0, true, 255, false, -1));
}

TEST_F(MaskTest, FeatherSoftensTheEdgeAlikeOnBothPaths) {
    for (bool insideOn : {true, false}) {
        SCOPED_TRACE(insideOn);
        CFrame cpu, gpu;
        // Feather 0.1 of 48 lines: L = 1.92, blur lengths 3 (GPU) and 6 (CPU, rounded up to 4k + 2).
        CpuMask(64, 48, PF_BGRA32F, kInner, 0, 0.5f, insideOn, cpu);
        GpuMask(64, 48, PF_BGRA32F, kInner, 0, 0.5f, insideOn, gpu);
        double sum = 0;
        int soft = 0;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) {
                sum += std::fabs(Get(cpu, x, y, 0) - Get(gpu, x, y, 2));
                const float v = Get(gpu, x, y, 2);
                soft += v > 0.05f && v < 0.95f;
            }
        EXPECT_LT(sum / (64 * 48), 0.03);
        EXPECT_GT(soft, 2 * (32 + 24)) << "a soft band along the outline";
        EXPECT_NEAR(Get(gpu, 32, 24, 2), insideOn ? 1.0f : 0.0f, 1e-3f);
        EXPECT_NEAR(Get(cpu, 32, 24, 0), insideOn ? 1.0f : 0.0f, 1e-3f);
        EXPECT_NEAR(Get(gpu, 0, 0, 2), insideOn ? 0.0f : 1.0f, 1e-3f) << "outside colour beyond the image";
    }
}

// Callers pass a slider times 2: a feather past that masks as 2 does, on
// both paths.
TEST_F(MaskTest, FeatherPastTheSliderIsHeldAtItsEnd) {
    CFrame cpuEnd, gpuEnd;
    CpuMask(32, 24, PF_BGRA8, kInner, 0, 2.0f, true, cpuEnd);
    GpuMask(32, 24, PF_BGRA8, kInner, 0, 2.0f, true, gpuEnd);
    for (float feather : {2.5f, 1e10f, 1e30f}) {
        SCOPED_TRACE(feather);
        CFrame cpu, gpu;
        CpuMask(32, 24, PF_BGRA8, kInner, 0, feather, true, cpu);
        GpuMask(32, 24, PF_BGRA8, kInner, 0, feather, true, gpu);
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 32; ++x) {
                ASSERT_EQ(Get(cpu, x, y, 0), Get(cpuEnd, x, y, 0)) << x << "," << y;
                ASSERT_EQ(Get(gpu, x, y, 2), Get(gpuEnd, x, y, 2)) << x << "," << y;
            }
    }
}

TEST_F(MaskTest, LargeFeatherWorksAtAReducedSizeOnBothPaths) {
    // L = 1000 * 0.7 * 0.4 = 280 > 250 halves the 160 x 130 picture once.
    CFrame cpu, gpu;
    CpuMask(160, 130, PF_BGRA8, kInner, 0.3f, 0.7f, true, cpu, true, nullptr, 1000);
    GpuMask(160, 130, PF_BGRA8, kInner, 0.3f, 0.7f, true, gpu, true, nullptr, 1000);
    EXPECT_EQ(cpu.width, 160) << "resized back";
    double sum = 0;
    for (int y = 0; y < 130; ++y)
        for (int x = 0; x < 160; ++x) sum += std::fabs(Get(cpu, x, y, 0) - Get(gpu, x, y, 0));
    EXPECT_LT(sum / (160 * 130), 0.03);
    EXPECT_LT(Get(gpu, 80, 65, 0), 0.6f) << "a wide feather dims the middle";
    EXPECT_GT(Get(gpu, 80, 65, 0), Get(gpu, 2, 2, 0));

    CFrame src, reduced;
    Make(src, 160, 130, PF_BGRA8, [](int, int, int) { return 0.0f; });
    ASSERT_TRUE(CMask::GetMask(&src, &reduced, nullptr, nullptr, kInner, 0.3f, 0.7f, true, 255, true, 1000));
    EXPECT_EQ(reduced.width, 80);
    EXPECT_EQ(reduced.height, 65);
}

TEST_F(MaskTest, ApplyMultipliesAlphaOnBothPaths) {
    for (const Format& f : kHostFormats) {
        SCOPED_TRACE(f.name);
        CFrame frame, mask, cpuOut, gpuOut;
        FrameAndMask(f.format, 3, frame, mask, cpuOut);
        ASSERT_TRUE(CMask::ApplyMaskMul(&frame, &mask, &cpuOut, nullptr));
        TextureParams tf = Upload(frame), tm = Upload(mask), out = Blank(24, 20, f.format);
        ASSERT_TRUE(CMask::ApplyMaskGPU(&helper, tf, tm, out));
        Download(out, gpuOut);
        EXPECT_LE(MaxDiff(cpuOut, gpuOut), 1.5f * k8) << Where(cpuOut, gpuOut, 1.5f * k8);
        const int alpha = IsAlphaFirst(f.format) ? 0 : 3;
        EXPECT_NEAR(Get(gpuOut, 12, 10, alpha), Get(frame, 12, 10, alpha), 1e-6f) << "inside kept";
        EXPECT_EQ(Get(gpuOut, 0, 0, alpha), 0.0f) << "outside cleared";
        EXPECT_NEAR(Get(gpuOut, 0, 0, alpha == 0 ? 1 : 0), Get(frame, 0, 0, alpha == 0 ? 1 : 0), 1e-6f);
        Free(tf);
        Free(tm);
        Free(out);
    }
}

TEST_F(MaskTest, ShowDimsTheOutsideOnBothPaths) {
    for (const Format& f : kHostFormats) {
        SCOPED_TRACE(f.name);
        CFrame frame, mask, cpuOut, gpuOut;
        FrameAndMask(f.format, 5, frame, mask, cpuOut);
        ASSERT_TRUE(CMask::ShowMask(&frame, &mask, &cpuOut, nullptr, true));
        TextureParams tf = Upload(frame), tm = Upload(mask), out = Blank(24, 20, f.format);
        ASSERT_TRUE(CMask::ShowMaskGPU(&helper, tf, tm, out, false));
        Download(out, gpuOut);
        EXPECT_LE(MaxDiff(cpuOut, gpuOut), 2.01f * k8) << Where(cpuOut, gpuOut, 2.01f * k8);
        const int alpha = IsAlphaFirst(f.format) ? 0 : 3, colour = alpha == 0 ? 1 : 0;
        EXPECT_NEAR(Get(gpuOut, 0, 0, colour), 0.3f * Get(frame, 0, 0, colour), 1.01f * k8);
        EXPECT_EQ(Get(gpuOut, 0, 0, alpha), 1.0f);

        ASSERT_TRUE(CMask::ShowMaskGPU(&helper, tf, tm, out, true));
        Download(out, gpuOut);
        EXPECT_NEAR(Get(gpuOut, 0, 0, colour), 1 - Get(frame, 0, 0, colour), 1.01f * k8) << "inverted background";

        ASSERT_TRUE(CMask::ShowMask(&frame, &mask, &cpuOut, nullptr, false));
        EXPECT_NEAR(Get(cpuOut, 12, 10, colour), 1.0f, 1e-6f) << "the mask as grey";
        EXPECT_EQ(Get(cpuOut, 0, 0, colour), 0.0f);
        EXPECT_EQ(Get(cpuOut, 0, 0, alpha), 1.0f);
        Free(tf);
        Free(tm);
        Free(out);
    }
}

TEST_F(MaskTest, BlankMaskOnTheGPU) {
    TextureParams mask = Blank(4, 3, PF_BGRA8);
    CFrame got;
    ASSERT_TRUE(CMask::GetBlankMaskGPU(&helper, mask, true));
    Download(mask, got);
    EXPECT_EQ(CountOn(got), 12);
    ASSERT_TRUE(CMask::GetBlankMaskGPU(&helper, mask, false));
    Download(mask, got);
    EXPECT_EQ(CountOn(got), 0);
    EXPECT_EQ(Get(got, 1, 1, 3), 1.0f);
    EXPECT_FALSE(CMask::GetBlankMaskGPU(nullptr, mask, true));
    Free(mask);
}

TEST_F(MaskTest, GpuCallsRefuseMissingTextures) {
    TextureParams mask = Blank(4, 3, PF_BGRA8), none = mask;
    none.texture = nullptr;
    EXPECT_FALSE(CMask::GetMaskGPU(&helper, none, nullptr, kInner, 0, 0, true, -1, nullptr, nullptr));
    EXPECT_FALSE(CMask::ApplyMaskGPU(&helper, mask, none, mask));
    EXPECT_FALSE(CMask::ShowMaskGPU(&helper, none, mask, mask, false));
    EXPECT_FALSE(CMask::GetMaskGPU(nullptr, mask, nullptr, kInner, 0, 0, true, -1, nullptr, nullptr));
    Free(mask);
}

}  // namespace
