// Helpers of the per-effect tests: rendering one frame on the CPU or the
// GPU with the host's current parameters, and the table checks every effect
// shares.
#pragma once

#include "EffectTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace efftest {

// One parameter row as its table gives it.
struct ParamRow {
    const char* name;
    ParamType type;
    float min, max;
    uint64_t def;  // value bytes of the default (low 32 bits for sliders)
    int x, y, w, h;
};

// Checks EnumParam against rows, and the end of the table.
inline void ExpectParams(IVideoEffect* e, const std::vector<ParamRow>& rows) {
    for (unsigned i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        EffectParamSetup s;
        std::memset(&s, 0, sizeof(s));
        ASSERT_TRUE(e->EnumParam(i, &s));
        EXPECT_STREQ(s.szName, rows[i].name);
        EXPECT_EQ(s.def.type, rows[i].type);
        if (rows[i].type == PT_Slider) {
            EXPECT_FLOAT_EQ(s.fMin, rows[i].min);
            EXPECT_FLOAT_EQ(s.slider.fMax, rows[i].max);
            EXPECT_EQ(s.def.value.raw & 0xFFFFFFFFu, rows[i].def & 0xFFFFFFFFu);
        } else if (rows[i].type == PT_Check) {
            EXPECT_EQ(s.def.value.raw & 0xFF, rows[i].def & 0xFF);
        } else if (rows[i].type == PT_Color) {
            EXPECT_EQ(s.def.value.color, uint32_t(rows[i].def));
        } else {
            EXPECT_EQ(s.def.value.raw, rows[i].def);
        }
        EXPECT_EQ(s.x, rows[i].x);
        EXPECT_EQ(s.y, rows[i].y);
        EXPECT_EQ(s.w, rows[i].w);
        EXPECT_EQ(s.h, rows[i].h);
        EXPECT_EQ(s.bVisible, 1);
    }
    EffectParamSetup s;
    EXPECT_FALSE(e->EnumParam(static_cast<unsigned>(rows.size()), &s));
}

// Preset names, and the end of the list.
inline void ExpectPresetNames(IVideoEffect* e, const std::vector<const char*>& names) {
    for (unsigned i = 0; i < names.size(); ++i) EXPECT_STREQ(e->EnumPreset(i), names[i]) << i;
    EXPECT_EQ(e->EnumPreset(static_cast<unsigned>(names.size())), nullptr);
}

// Tooltips through the effect's IParamToolTip, and the end of the list.
inline void ExpectToolTips(IVideoEffect* e, const std::vector<const char*>& tips) {
    void* out = nullptr;
    ASSERT_EQ(e->QueryInterface(IID_ParamToolTip, &out), S_OK);
    auto* t = static_cast<IParamToolTip*>(out);
    for (unsigned i = 0; i < tips.size(); ++i) EXPECT_STREQ(t->EnumToolTip(i), tips[i]) << i;
    EXPECT_EQ(t->EnumToolTip(static_cast<unsigned>(tips.size())), nullptr);
    t->Release();
}

// A slider preset value (low 32 bits as float), keeping the caller's type.
inline float PresetSlider(IVideoEffect* e, unsigned preset, unsigned param) {
    EffectParam p;
    p.type = PT_Check;
    p.value.raw = 0;
    EXPECT_TRUE(e->EnumPresetData(preset, param, &p));
    EXPECT_EQ(p.type, PT_Check) << "EnumPresetData keeps the type field";
    return p.value.f;
}

inline bool RenderCPU(IVideoEffect* e, IVideoHost* host, TestHost::TestFrame& src, TestHost::TestFrame& dst,
                      RenderInfo info = ProgressiveInfo()) {
    return e->Render(host, src.Ptr(), nullptr, dst.Ptr(), &info);
}

// Renders src into dst on the CPU with host's allocator refusing memory
// after 0, 1, 2 ... blocks, until the render succeeds: each refused render
// must return false and give back everything it took. Returns the number of
// blocks and pictures the render takes from the host.
inline size_t ExpectCleanFailuresUntilRendered(IVideoEffect* e, TestHost::VideoHost& host, TestHost::TestFrame& src,
                                               TestHost::TestFrame& dst) {
    TestHost::CountingAllocator& memory = host.Allocator();
    for (size_t n = 0; n < 64; ++n) {
        const size_t before = memory.Allocations();
        memory.FailAfter(n);
        const bool ok = RenderCPU(e, &host, src, dst);
        memory.SetFailAll(false);
        EXPECT_EQ(memory.LiveBlocks() + memory.LivePictures(), 0u) << "refused after " << n;
        if (ok) return memory.Allocations() - before;
    }
    ADD_FAILURE() << "no render with 64 blocks";
    return 0;
}

// Renders through the GPU entry with host's parameters; dst receives the result.
inline bool RenderGPU(IVideoEffect* e, TestHost::GLVideoHost& host, TestHost::TestFrame& src,
                      TestHost::TestFrame& dst, RenderInfo info = ProgressiveInfo()) {
    void* out = nullptr;
    if (e->QueryInterface(IID_VideoGPUEffect, &out) != S_OK) return false;
    auto* gpu = static_cast<IVideoGPUEffect*>(out);
    TextureParams s = Upload(host, src), d = Blank(host, dst);
    const bool ok = gpu->RenderGPU(0, &host, host.Context(), &s, nullptr, &d, &info) && Download(host, d, dst);
    host.FreeTexture(s);
    host.FreeTexture(d);
    gpu->Release();
    return ok;
}

// Per test: a new effect of class T and a CPU host with its defaults.
template <class T>
class EffectTest : public ::testing::Test {
protected:
    void SetUp() override { host.LoadDefaults(effect); }
    void TearDown() override { effect->Release(); }
    IVideoEffect* effect = new T;
    TestHost::VideoHost host;
};

inline const PixelFormat kHostFormats[] = {PF_BGRA8, PF_ARGB8, PF_BGRA32F, PF_ARGB32F};

// Renders a w x h pattern in each host format (and with negative strides when
// asked) and compares it with the float render of the same pattern, within
// tol8 for 8-bit formats and 1e-5 for float; rendering in place must give the
// same picture as rendering into another frame.
inline void ExpectFormatsMatchFloatAndInPlace(IVideoEffect* e, IVideoHost* host, int w, int h, int seed, float tol8,
                                              bool negativeStrides = false) {
    TestHost::TestFrame ref(w, h, PF_BGRA32F), refOut(w, h, PF_BGRA32F);
    FillPattern(ref, seed);
    ASSERT_TRUE(RenderCPU(e, host, ref, refOut));
    for (PixelFormat f : kHostFormats)
        for (bool negative : {false, true}) {
            if (negative && !negativeStrides) continue;
            SCOPED_TRACE(testing::Message() << f << negative);
            TestHost::TestFrame src(w, h, f, !negative, negative), dst(w, h, f, !negative, negative);
            FillPattern(src, seed);
            ASSERT_TRUE(RenderCPU(e, host, src, dst));
            const bool eightBit = f == PF_BGRA8 || f == PF_ARGB8;
            EXPECT_LE(MaxDifference(dst, refOut), eightBit ? tol8 : 1e-5f);
            RenderInfo info = ProgressiveInfo();
            ASSERT_TRUE(e->Render(host, src.Ptr(), nullptr, src.Ptr(), &info));
            EXPECT_EQ(MaxDifference(dst, src), 0.0f) << "in place";
        }
}

}  // namespace efftest
