// Every effect of the catalogue, with each parameter in turn set far outside
// its range, on the CPU and the GPU: the render either refuses and leaves the
// destination as it was, or gives a picture (finite float samples, row
// padding untouched). Run under the sanitizers, any undefined behaviour the
// values reach ends the test.
#include "CatalogueEntries.h"
#include "EffectTestSupport.h"
#include "VideoHostImpl.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

using catalogue::Entry;
using catalogue::Picture;
using TestHost::TestFrame;

const float kOutside[] = {-1.0f, 2.0f, -1e30f, 1e30f, FLT_MAX};
const PixelFormat kFormats[] = {PF_BGRA8, PF_ARGB8, PF_BGRA32F, PF_ARGB32F};

// v as a 32-bit integer, saturated.
int32_t Saturated(float v) {
    if (v <= float(INT32_MIN)) return INT32_MIN;
    if (v >= float(INT32_MAX)) return INT32_MAX;
    return static_cast<int32_t>(v);
}

// The default of the parameter with v put in where its kind keeps a value;
// false for kinds without one (groups, data blocks).
bool OutsideValue(const EffectParamSetup& s, float v, EffectParam& out) {
    out = s.def;
    switch (s.def.type) {
    case PT_Slider: out.value.f = v; return true;
    case PT_Point: out.value.pt[0] = out.value.pt[1] = v; return true;
    case PT_List: out.value.i = Saturated(v); return true;
    case PT_Color: out.value.color = static_cast<uint32_t>(Saturated(v)); return true;
    case PT_Check: out.value.raw = static_cast<uint64_t>(static_cast<int64_t>(Saturated(v))); return true;
    default: return false;
    }
}

bool IsFloat(PixelFormat f) { return f == PF_BGRA32F || f == PF_ARGB32F; }

bool SamplesFinite(const TestFrame& f) {
    if (!IsFloat(f.Format())) return true;
    for (int y = 0; y < f.Height(); ++y) {
        const float* p = reinterpret_cast<const float*>(f.At(0, y));
        for (int k = 0; k < 4 * f.Width(); ++k)
            if (!std::isfinite(p[k])) return false;
    }
    return true;
}

constexpr int kW = 32, kH = 24;

// One render: the effect's defaults with parameter `index` set to `value`.
struct Case {
    unsigned index;
    std::string name;
    EffectParam value;
    float outside;
    unsigned ordinal;  // of outside in kOutside
};

// Every parameter with a value, each with every outside value.
std::vector<Case> Cases(IVideoEffect* effect) {
    std::vector<Case> cases;
    EffectParamSetup s;
    for (unsigned i = 0; std::memset(&s, 0, sizeof(s)), effect->EnumParam(i, &s); ++i)
        for (unsigned k = 0; k < std::size(kOutside); ++k) {
            const float v = kOutside[k];
            Case c{i, s.szName, {}, v, k};
            if (OutsideValue(s, v, c.value)) cases.push_back(c);
        }
    return cases;
}

// The destination is filled with this before each render, so that a refusal
// can be told from a render.
void Mark(TestFrame& f) { f.Fill8({9, 99, 199, 77}); }

std::string Describe(const Case& c, PixelFormat f) {
    return "parameter " + std::to_string(c.index) + " \"" + c.name + "\" = " + std::to_string(c.outside) +
           ", format " + std::to_string(f);
}

class CatalogueOutOfRange : public ::testing::TestWithParam<Entry> {};

TEST_P(CatalogueOutOfRange, CPURefusesOrRenders) {
    IVideoEffect* effect = catalogue::NewEffect(GetParam().number);
    ASSERT_NE(effect, nullptr);
    TestHost::VideoHost host;
    // One format per case, in turn over values and parameters.
    for (const Case& c : Cases(effect)) {
        const PixelFormat f = kFormats[(c.ordinal + c.index) % std::size(kFormats)];
        SCOPED_TRACE(Describe(c, f));
        TestFrame src(kW, kH, f, true, false, 16), dst(kW, kH, f, true, false, 16);
        efftest::FillPattern(src, 3);
        Mark(dst);
        const std::vector<uint8_t> before = Picture(dst);
        host.LoadDefaults(effect);
        host.SetValue(c.index, c.value);
        RenderInfo info = efftest::ProgressiveInfo();
        if (!effect->Render(&host, src.Ptr(), nullptr, dst.Ptr(), &info))
            EXPECT_TRUE(Picture(dst) == before) << "refused, but wrote the destination";
        else
            EXPECT_TRUE(SamplesFinite(dst));
        EXPECT_TRUE(dst.PaddingIntact());
    }
    effect->Release();
}

class CatalogueOutOfRangeGL : public efftest::GLEffectTest, public ::testing::WithParamInterface<Entry> {};

TEST_P(CatalogueOutOfRangeGL, GPURefusesOrRenders) {
    IVideoEffect* effect = catalogue::NewEffect(GetParam().number);
    ASSERT_NE(effect, nullptr);
    void* out = nullptr;
    ASSERT_EQ(effect->QueryInterface(IID_VideoGPUEffect, &out), S_OK);
    auto* gpu = static_cast<IVideoGPUEffect*>(out);
    // The defaults render on the GPU, so that the cases below reach it.
    {
        host->LoadDefaults(effect);
        TestFrame src(kW, kH, PF_BGRA8), dst(kW, kH, PF_BGRA8);
        efftest::FillPattern(src, 3);
        TextureParams s = efftest::Upload(*host, src), d = efftest::Blank(*host, dst);
        RenderInfo info = efftest::ProgressiveInfo();
        EXPECT_TRUE(gpu->RenderGPU(0, host, ctx, &s, nullptr, &d, &info)) << host->LastShaderError();
        host->FreeTexture(s);
        host->FreeTexture(d);
    }
    // One format per case, in turn (the programs are built anew for each render).
    for (const Case& c : Cases(effect)) {
        const PixelFormat f = (c.ordinal + c.index) % 2 ? PF_ARGB32F : PF_BGRA8;
        SCOPED_TRACE(Describe(c, f));
        TestFrame src(kW, kH, f), dst(kW, kH, f);
        efftest::FillPattern(src, 3);
        Mark(dst);
        const std::vector<uint8_t> before = Picture(dst);
        host->LoadDefaults(effect);
        host->SetValue(c.index, c.value);
        TextureParams s = efftest::Upload(*host, src), d = efftest::Upload(*host, dst);
        RenderInfo info = efftest::ProgressiveInfo();
        const bool rendered = gpu->RenderGPU(0, host, ctx, &s, nullptr, &d, &info);
        ASSERT_TRUE(efftest::Download(*host, d, dst));
        host->FreeTexture(s);
        host->FreeTexture(d);
        if (!rendered)
            EXPECT_TRUE(Picture(dst) == before) << "refused, but wrote the destination";
        else
            EXPECT_TRUE(SamplesFinite(dst));
    }
    gpu->Release();
    effect->Release();
}

INSTANTIATE_TEST_SUITE_P(Catalogue, CatalogueOutOfRange, ::testing::ValuesIn(catalogue::Entries()),
                         catalogue::TestName);
// The effects that offer a GPU render.
std::vector<Entry> GPUEntries() {
    std::vector<Entry> entries;
    for (const Entry& e : catalogue::Entries()) {
        IVideoEffect* effect = catalogue::NewEffect(e.number);
        void* gpu = nullptr;
        if (effect->QueryInterface(IID_VideoGPUEffect, &gpu) == S_OK) {
            static_cast<IVideoGPUEffect*>(gpu)->Release();
            entries.push_back(e);
        }
        effect->Release();
    }
    return entries;
}

INSTANTIATE_TEST_SUITE_P(Catalogue, CatalogueOutOfRangeGL, ::testing::ValuesIn(GPUEntries()),
                         catalogue::TestName);

}  // namespace
