// "Region Scope": tables, the region and the scope's place, the outline,
// formats, orientations and rendering in place, and the GPU against the CPU.
#include "RegionScope.h"
#include "ScopeEffectCase.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

using namespace efftest;
using TestHost::RGBA;
using TestHost::RGBA8;
using TestHost::TestFrame;

namespace {

using RegionScope = EffectTest<CRegionScope>;

// Turns a bit pattern into the float it encodes. Copying the bytes with memcpy keeps this defined,
// where reading the integer through a float pointer would break the aliasing rules.
float FromBits(uint32_t b) {
    float v;
    std::memcpy(&v, &b, 4);
    return v;
}

// Packs a point the way the parameter tables hold it in one 64-bit value: x in the low half, y in
// the high half.
uint64_t PointBits(float x, float y) { return Bits(x) | (Bits(y) << 32); }

TEST_F(RegionScope, Tables) {
    EXPECT_STREQ(effect->GetName(), "Region Scope");
    EXPECT_EQ(effect->GetCaps(), 9157u);
    // The default centre, about 0.40698 across and 0.55814 down. It is spelled as bits so that the
    // comparisons below can ask for exact equality instead of a tolerance.
    const float dx = FromBits(0x3ED05F41), dy = FromBits(0x3F0EE23C);
    // Both "Target Region" entries take up an index, so the sliders are parameters 2 and 3 and the
    // scope list is 5. Those numbers are used throughout the tests below, and adding or moving an
    // entry shifts them.
    ExpectParams(effect, {{"Target Region", PT_Group, 0, 0, 0, 4, 0, -18, 30},
                          {"Position", PT_Point, 0, 0, PointBits(dx, dy), 11, 20, 198, 30},
                          {"Width", PT_Slider, 1, 100, Bits(0.15f), 209, 20, 66, 30},
                          {"Height", PT_Slider, 1, 100, Bits(0.15f), 275, 20, 66, 30},
                          {"Target Region", PT_Group, 0, 0, 0, 0, 0, 334, 116},
                          {"Video Scope", PT_List, 0, 0, 1, 11, 125, 120, 30}});
    // The two group entries share a name and a type. The bGroupEnd flag tells them apart: 0 on the
    // one that opens the group, 1 on the one that closes it.
    EffectParamSetup s;
    ASSERT_TRUE(effect->EnumParam(0, &s));
    EXPECT_EQ(s.bGroupEnd, 0);
    ASSERT_TRUE(effect->EnumParam(4, &s));
    EXPECT_EQ(s.bGroupEnd, 1);
    ASSERT_TRUE(effect->EnumParam(5, &s));
    ASSERT_EQ(s.nItems, 7);
    const char* items[] = {"Vector - Classic", "Vector - Color", "Vector - Sat", "RGB Parade",
                           "Waveform",         "Histogram",      "Off"};
    for (int i = 0; i < 7; ++i) EXPECT_STREQ(s.szItems[i], items[i]);
    ASSERT_TRUE(effect->EnumParam(2, &s));
    EXPECT_EQ(s.slider.nFlag, 1);
    ExpectPresetNames(effect, {"Analyze Small Region", "Ignore Letterbox Bars", "Ignore Pillarbox Bars",
                               "Inspect Lower Region", "Inspect Total Image", "Inspect Upper Region",
                               "Reset to None"});
    // Rows follow the preset names above. The scope column indexes the item list, so 1 is "Vector
    // - Color", 4 is "Waveform" and 6 is "Off". Centres are fractions measured downwards as seen:
    // 0.75 with height 0.5 spans 0.5 to 1, the lower half.
    const struct {
        float x, y, w, h;
        int scope;
    } presets[7] = {{dx, dy, 0.15f, 0.15f, 1}, {0.5f, 0.5f, 1, 0.75f, 4}, {0.5f, 0.5f, 0.75f, 1, 4},
                    {0.5f, 0.75f, 1, 0.5f, 4}, {0.5f, 0.5f, 1, 1, 1},      {0.5f, 0.25f, 1, 0.5f, 4},
                    {0.5f, 0.5f, 1, 1, 6}};
    for (unsigned p = 0; p < 7; ++p) {
        EffectParam v;
        ASSERT_TRUE(effect->EnumPresetData(p, 1, &v));
        EXPECT_EQ(v.value.raw, PointBits(presets[p].x, presets[p].y)) << p;
        EXPECT_EQ(PresetSlider(effect, p, 2), presets[p].w) << p;
        EXPECT_EQ(PresetSlider(effect, p, 3), presets[p].h) << p;
        ASSERT_TRUE(effect->EnumPresetData(p, 5, &v));
        EXPECT_EQ(v.value.raw, uint64_t(presets[p].scope)) << p;
    }
    // Valid presets are 0 to 6 and valid parameters 0 to 5, so 7 and 6 are the first indices past
    // each end. The last call has valid indices and fails for its null output alone.
    EffectParam out;
    EXPECT_FALSE(effect->EnumPresetData(7, 0, &out));
    EXPECT_FALSE(effect->EnumPresetData(0, 6, &out));
    EXPECT_FALSE(effect->EnumPresetData(0, 1, nullptr));
    // The tooltip interface is present but has no text to give. The loop asks for all six
    // parameters and one index beyond, and expects null each time.
    void* tips = nullptr;
    ASSERT_EQ(effect->QueryInterface(IID_ParamToolTip, &tips), S_OK);
    for (unsigned i = 0; i < 7; ++i) EXPECT_EQ(static_cast<IParamToolTip*>(tips)->EnumToolTip(i), nullptr);
    static_cast<IParamToolTip*>(tips)->Release();
}

// The placement arithmetic with no frame or host. Rectangles are in storage rows, which count up
// from the bottom of an unflipped frame, while the centre's y is given from the top as seen.
TEST(RegionScopeNumbers, RegionAndPlace) {
    const float dx = FromBits(0x3ED05F41), dy = FromBits(0x3F0EE23C);
    // Traced: the width is 0.15 * 1920 = 288 and the left edge 0.40698 * 1920 - 144 = 637.4, cut
    // to 637. Unflipped, y turns round: (1 - 0.55814) * 1080 - 81 = 396.2, cut to 396.
    const IppiRect r = CRegionScope::Region(1920, 1080, dx, dy, 0.15f, 0.15f, false);
    EXPECT_EQ(r.x, 637);
    EXPECT_EQ(r.y, 396);
    EXPECT_EQ(r.width, 288);
    EXPECT_EQ(r.height, 162);
    int sw, sh;
    CRegionScope::ScopeSize(1920, 1080, 1, 1.0f, sw, sh);
    EXPECT_EQ(sw, 718);
    EXPECT_EQ(sh, 540);
    // The first choice is (5, 5), covering columns up to 723 and rows up to 545. This region
    // starts at (637, 396) and overlaps it, so the scope goes to the opposite corner: 1920 - 5 -
    // 718 = 1197 and 1080 - 5 - 540 = 535.
    IppiRect p = CRegionScope::FindPlaceForRect(1920, 1080, r, sw, sh);
    EXPECT_EQ(p.x, 1197);
    EXPECT_EQ(p.y, 535);
    // This region is clear of the first choice, so the scope stays at the 5 pixel margin.
    p = CRegionScope::FindPlaceForRect(1920, 1080, IppiRect{1500, 900, 100, 100}, sw, sh);
    EXPECT_EQ(p.x, 5);
    EXPECT_EQ(p.y, 5);
    // Touching edges count as overlapping.
    p = CRegionScope::FindPlaceForRect(1920, 1080, IppiRect{723, 545, 10, 10}, sw, sh);
    EXPECT_EQ(p.x, 1197);
    // The height is half the frame's, and the waveform's width is int(1080 * 1.24) / 2 = 669. The
    // outline test below relies on the same formula.
    CRegionScope::ScopeSize(1920, 1080, 4, 1.0f, sw, sh);
    EXPECT_EQ(sw, 669);
    // At the edges the region keeps its size and stays inside.
    EXPECT_EQ(CRegionScope::Region(100, 50, 0, 0.5f, 0.3f, 0.2f, false).x, 0);
    EXPECT_EQ(CRegionScope::Region(100, 50, 0, 0.5f, 0.3f, 0.2f, false).width, 30);
    // A centre at 1 would put the left edge at 100 - 15 = 85 and the right edge outside. The
    // region is pushed back to 70 instead of being narrowed, just as a centre at 0 is pushed from
    // -15 to 0.
    EXPECT_EQ(CRegionScope::Region(100, 50, 1, 0.5f, 0.3f, 0.2f, false).x, 70);
    // The lower half as seen: storage rows 0.. unflipped, the upper rows flipped.
    EXPECT_EQ(CRegionScope::Region(100, 50, 0.5f, 0.75f, 1, 0.5f, false).y, 0);
    // Flipped storage runs from the top as seen, so y is used directly: 0.75 * 50 - 12.5 = 25.
    EXPECT_EQ(CRegionScope::Region(100, 50, 0.5f, 0.75f, 1, 0.5f, true).y, 25);
    const IppiRect all = CRegionScope::Region(100, 50, 0.5f, 0.5f, 1, 1, false);
    EXPECT_EQ(all.x + all.y, 0);
    EXPECT_EQ(all.width * all.height, 5000);
}

// "Off" drops the outline as well as the scope: the result must equal the source exactly in each
// host format.
TEST_F(RegionScope, OffPassesThePictureThrough) {
    ASSERT_TRUE(host.LoadPreset(effect, 6));
    for (PixelFormat f : kHostFormats) {
        TestFrame src(30, 20, f), dst(30, 20, f);
        FillPattern(src, 2);
        ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
        EXPECT_EQ(MaxDifference(src, dst), 0.0f) << f;
    }
}

TEST_F(RegionScope, OutlineAndScopeWhereTheyBelong) {
    // "Inspect Lower Region" as seen, on both orientations: the outline runs
    // round the lower half and the scope takes the top-right corner as seen
    // (the region covers (5, 5)).
    ASSERT_TRUE(host.LoadPreset(effect, 3));
    // For a height of 200 the waveform is 100 high and int(248) / 2 = 124 wide, so its left edge
    // is 300 - 5 - 124 = 171. The probes at columns 150 and 299 therefore lie clear of it.
    const int W = 300, H = 200, sh = 100, sw = int(200 * 1.24f) / 2;
    for (bool flipped : {false, true}) {
        SCOPED_TRACE(flipped);
        TestFrame src(W, H, PF_BGRA8, flipped), dst(W, H, PF_BGRA8, flipped);
        src.Fill8({90, 60, 150, 255});
        ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
        const RGBA8 green{0, 255, 0, 255};
        EXPECT_EQ(dst.Get8(0, H - 1), green);
        EXPECT_EQ(dst.Get8(W - 1, H / 2), green) << "top edge of the region at the middle row";
        EXPECT_EQ(dst.Get8(150, H / 2), green);
        EXPECT_EQ(dst.Get8(150, H / 2 + 10), (RGBA8{90, 60, 150, 255})) << "inside stays";
        // The scope sits at storage (W - 5 - sw, H - 5 - sh): the top right as seen
        // unflipped, the bottom right flipped.
        const Box b = Changed(src, dst);
        EXPECT_EQ(b.x, 0);
        const int top = flipped ? H - 5 - sh : 5;
        EXPECT_NE(dst.Get8(W - 5 - sw, top), (RGBA8{90, 60, 150, 255}));
        // Column 170 is the last one before the scope. Three rows down it must still be plain; in
        // the flipped frame that is row 98, just above the region's outline at row 100.
        EXPECT_EQ(dst.Get8(W - 6 - sw, top + 3), (RGBA8{90, 60, 150, 255}));
    }
}

// Positions are storage coordinates: each orientation is compared with a
// reference of its own (a negative stride turns the storage order round).
TEST_F(RegionScope, FormatsAndRenderingInPlace) {
    for (unsigned preset : {0u, 1u, 4u, 5u}) {
        ASSERT_TRUE(host.LoadPreset(effect, preset));
        for (int type : {0, 2, 3, 5}) {
            // The scope types are varied with the first preset alone. The other presets vary the
            // region and are run with type 0, which replaces the scope they loaded.
            if (preset != 0 && type != 0) continue;
            host.SetChoice(5, type);
            for (int layout = 0; layout < 4; ++layout) {
                // Bit 0 of the layout is the flip and bit 1 the negative stride. When both are set
                // they cancel out, so layout 3 is compared with an unflipped reference.
                const bool flipped = layout & 1, negative = layout & 2;
                TestFrame ref(120, 80, PF_BGRA8, flipped != negative), refOut(120, 80, PF_BGRA8, flipped != negative);
                FillPattern(ref, 7);
                ASSERT_TRUE(RenderCPU(effect, &host, ref, refOut));
                for (PixelFormat f : kHostFormats) {
                    SCOPED_TRACE(testing::Message() << "preset " << preset << " type " << type << " format " << f
                                                    << " layout " << layout);
                    TestFrame src(120, 80, f, flipped, negative), dst(120, 80, f, flipped, negative);
                    FillPattern(src, 7);
                    ASSERT_TRUE(RenderCPU(effect, &host, src, dst));
                    // The mean is compared because conversions between formats may move single
                    // scope pixels; the limit is an average of 0.003 over the frame.
                    EXPECT_LE(MeanDifference(dst, 0, 0, refOut, 0, 0, 120, 80), 0.003);
                    // This has to come after the render into dst, since it overwrites src. A
                    // render that read region pixels after drawing over them would differ from dst
                    // here.
                    ASSERT_TRUE(RenderCPU(effect, &host, src, src));
                    EXPECT_EQ(MaxDifference(src, dst), 0.0f) << "in place";
                }
            }
        }
    }
}

TEST_F(RegionScope, ScopesWiderThanTheFrameAreClipped) {
    // At height 200 this scope is 100 high and about 133 wide, so its left edge falls near 30 - 5
    // - 133 = -108. Unclipped writes there would land in neighbouring rows or their padding.
    ASSERT_TRUE(host.LoadPreset(effect, 4));  // the whole frame: the scope goes to the far corner
    for (int field : {3, 2}) {
        TestFrame src(30, 200, PF_ARGB8, false, false, 12), dst(30, 200, PF_ARGB8, false, false, 12);
        src.Fill8({10, 200, 10, 255});
        // In this loop 3 merely selects the progressive info; 2 is passed on as a field render.
        const RenderInfo info = field == 3 ? ProgressiveInfo() : FieldInfo(field);
        ASSERT_TRUE(RenderCPU(effect, &host, src, dst, info));
        EXPECT_TRUE(dst.PaddingIntact());
        EXPECT_NE(dst.Get8(6, 10), (RGBA8{10, 200, 10, 255})) << "the part inside is drawn";
    }
}

TEST_F(RegionScope, RefusesBadInput) {
    ExpectRefusesNullArguments(effect, &host);
    TestFrame src(8, 8, PF_BGRA8), dst(8, 8, PF_BGRA8);
    dst.Fill8({1, 2, 3, 4});
    host.SetPoint(1, std::numeric_limits<float>::quiet_NaN(), 0.5f);
    EXPECT_FALSE(RenderCPU(effect, &host, src, dst));
    // The point is made valid again so that the infinite width is the one thing left to refuse.
    host.SetPoint(1, 0.5f, 0.5f);
    host.SetSlider(2, std::numeric_limits<float>::infinity());
    EXPECT_FALSE(RenderCPU(effect, &host, src, dst));
    // One check serves both refusals: neither may have written to the destination.
    EXPECT_EQ(dst.Get8(3, 3), (RGBA8{1, 2, 3, 4}));
    host.SetSlider(2, 7.0f);  // beyond the slider: held to the frame
    EXPECT_TRUE(RenderCPU(effect, &host, src, dst));
    TestFrame one(1, 5, PF_BGRA32F), oneOut(1, 5, PF_BGRA32F);
    // The defaults undo the width of 7. On a one-column frame the default width comes to 0.15 of a
    // pixel, and the render must still succeed.
    host.LoadDefaults(effect);
    EXPECT_TRUE(RenderCPU(effect, &host, one, oneOut));
}

// This fixture is not tied to an effect type, so each test creates its own effect and releases it.
// Here host is a pointer, unlike in the CPU tests.
class RegionScopeGL : public GLEffectTest {};

// The picture and the outline agree exactly (8-bit) or to 1e-6 (float);
// the scope inset, composed with linear filtering on the GPU, within 0.15
// of 8 x 8 block means (0.2 for the hue/saturation view, whose hue the GPU
// computes unquantised).
TEST_F(RegionScopeGL, MatchesTheCPU) {
    IVideoEffect* effect = new CRegionScope;
    ASSERT_TRUE(host->LoadPreset(effect, 0));
    for (int type : {0, 1, 2, 3, 4, 5, 6})
        for (PixelFormat f : kHostFormats)
            for (bool flipped : {false, true}) {
                SCOPED_TRACE(testing::Message() << "type " << type << " format " << f << (flipped ? " flipped" : ""));
                host->SetChoice(5, type);
                const int W = type == 5 ? 1000 : 400, H = type == 5 ? 922 : 300;
                TestFrame src(W, H, f, flipped), cpu(W, H, f, flipped), gpu(W, H, f, flipped);
                // Each channel has its own ramp and reaches 255 at the last pixel. For blue at 400
                // x 300, x + 2y ends at 399 + 598 = 997, which is the divisor 400 + 600 - 3.
                src.Generate8([&](int x, int y) {
                    return RGBA8{uint8_t(x * 255 / (W - 1)), uint8_t(y * 255 / (H - 1)),
                                 uint8_t((x + 2 * y) * 255 / (W + 2 * H - 3)), 255};
                });
                ASSERT_TRUE(RenderCPU(effect, host, src, cpu));
                ASSERT_TRUE(RenderGPU(effect, *host, src, gpu)) << host->LastShaderError();
                // "Off" draws no scope, so whole frames must match exactly and the placement below
                // is skipped.
                if (type == 6) {
                    EXPECT_EQ(MaxDifference(cpu, gpu), 0.0f);
                    continue;
                }
                int sw, sh;
                CRegionScope::ScopeSize(W, H, type, 1.0f, sw, sh);
                const float dx = FromBits(0x3ED05F41), dy = FromBits(0x3F0EE23C);
                const IppiRect region = CRegionScope::Region(W, H, dx, dy, 0.15f, 0.15f, flipped);
                const IppiRect place = CRegionScope::FindPlaceForRect(W, H, region, sw, sh);
                // Picture coordinates of the scope (storage rows count up from the bottom
                // of an unflipped frame).
                const int left = place.x, top = flipped ? place.y : H - place.y - sh;
                // These two areas, everything left of the scope and everything above it, lie
                // outside the filtered inset, so the strict limit applies.
                EXPECT_LE(RegionMaxDifference(cpu, 0, 0, gpu, 0, 0, left, H), 1e-6f) << "the picture and the outline";
                EXPECT_LE(RegionMaxDifference(cpu, 0, 0, gpu, 0, 0, W, top), 1e-6f);
                EXPECT_LE(BlockDifference(cpu, left, top, gpu, left, top, sw, sh, 8), type == 2 ? 0.2 : 0.15);
            }
    effect->Release();
}

// A "Video Scope" choice outside its list is refused on both roads alike,
// the destination left as it was.
TEST_F(RegionScopeGL, ScopesOutsideTheListAreRefusedOnBothRoads) {
    IVideoEffect* effect = new CRegionScope;
    ASSERT_TRUE(host->LoadPreset(effect, 0));
    void* out = nullptr;
    ASSERT_EQ(effect->QueryInterface(IID_VideoGPUEffect, &out), S_OK);
    auto* gpu = static_cast<IVideoGPUEffect*>(out);
    // The list has items 0 to 6, so -1 and 7 are its nearest neighbours outside.
    for (int choice : {-1, 7, 1000}) {
        SCOPED_TRACE(choice);
        host->SetChoice(5, choice);
        TestFrame src(64, 48, PF_BGRA8), cpu(64, 48, PF_BGRA8), gpuOut(64, 48, PF_BGRA8);
        FillPattern(src, 1);
        cpu.Fill8({1, 2, 3, 4});
        gpuOut.Fill8({1, 2, 3, 4});
        EXPECT_FALSE(RenderCPU(effect, host, src, cpu));
        // The destination texture starts with the 1, 2, 3, 4 fill, so a draw that went ahead would
        // show after the download. The download has to come before the textures are freed.
        TextureParams s = Upload(*host, src), d = Upload(*host, gpuOut);
        RenderInfo info = ProgressiveInfo();
        EXPECT_FALSE(gpu->RenderGPU(0, host, ctx, &s, nullptr, &d, &info));
        ASSERT_TRUE(Download(*host, d, gpuOut));
        host->FreeTexture(s);
        host->FreeTexture(d);
        EXPECT_EQ(MaxDifference(cpu, gpuOut), 0.0f) << "the two roads differ";
        // Equal frames alone would also pass if both roads had drawn the same thing. The last
        // pixel still holding the fill rules that out.
        EXPECT_EQ(cpu.Get8(63, 47), (RGBA8{1, 2, 3, 4}));
    }
    // QueryInterface added a reference of its own, so both pointers are released.
    gpu->Release();
    effect->Release();
}

TEST_F(RegionScopeGL, CapabilityCheckBuildsEveryProgram) {
    IVideoEffect* effect = new CRegionScope;
    ExpectGPUUsable(effect, *host);
    effect->Release();
}

}  // namespace
