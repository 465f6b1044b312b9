// The three composites: their documents read back parameter by parameter,
// presets, links and routes, the Show Mask outputs, and GPU against CPU.
#include "Composites.h"
#include "EffectCase.h"
#include "EffectFactory.h"
#include "InnerDifference.h"
#include "OverlayItemEffects.h"
#include "ParameterMapping.h"
#include "Processors.h"
#include "SamplePicture.h"
#include "Bilateral.h"
#include "CommonShaders.h"
#include "TouchUp.h"

#include "../../Platform/IPP/BilateralReference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

using namespace efftest;
using TestHost::RGBA;
using TestHost::TestFrame;

namespace {

struct Row {
    const char* name;
    ParamType type;
    uint64_t def;  // value bytes (sliders: float bits)
    int x, y, w, h;
    uint8_t groupEnd = 0;
};

uint64_t S(float v) { return Bits(v); }
uint64_t Pt(float x, float y) { return Bits(x) | (Bits(y) << 32); }

void ExpectRows(IVideoEffect* e, const std::vector<Row>& rows) {
    for (unsigned i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(testing::Message() << i << " " << rows[i].name);
        EffectParamSetup s;
        std::memset(&s, 0, sizeof(s));
        ASSERT_TRUE(e->EnumParam(i, &s));
        EXPECT_STREQ(s.szName, rows[i].name);
        EXPECT_EQ(s.def.type, rows[i].type);
        EXPECT_EQ(uint64_t(s.def.value.raw), rows[i].def);
        EXPECT_EQ(s.x, rows[i].x);
        EXPECT_EQ(s.y, rows[i].y);
        EXPECT_EQ(s.w, rows[i].w);
        EXPECT_EQ(s.h, rows[i].h);
        EXPECT_EQ(s.bVisible, 1);
        if (rows[i].type == PT_Slider) {
            EXPECT_EQ(s.fMin, 0.0f);
            EXPECT_EQ(s.slider.fMax, 100.0f);
        }
        if (rows[i].type == PT_Group) {
            EXPECT_EQ(s.bGroupEnd, rows[i].groupEnd);
        }
    }
    EffectParamSetup end;
    EXPECT_FALSE(e->EnumParam(static_cast<unsigned>(rows.size()), &end));
}

// Every link of every item has the effect the factory makes for its names
// (none for names it does not know) and a store equal to its preset.
void ExpectLinksBuilt(const COverlayFilter* f) {
    for (IVideoHost* item : f->Params().Masks()) {
        auto* store = dynamic_cast<CParameterMapping*>(item);
        ASSERT_NE(store, nullptr);
        for (unsigned p : {0u, 4u}) {
            EffectLinkList* list = EffectDataList(store, store->StoredValue(p));
            ASSERT_NE(list, nullptr);
            for (const EffectLink& link : *list) {
                SCOPED_TRACE(link.szEffectName);
                EXPECT_EQ(link.nVisible, 1);
                IVideoEffect* known = g_EffectFactory.CreateEffect(link.szLibraryName, link.szEffectName);
                // Copies: the packed record's pointers need not be aligned.
                IVideoEffect* effect = link.pEffect;
                CParameterMapping* mapping = link.pMapping;
                EXPECT_EQ(effect != nullptr, known != nullptr);
                if (known) {
                    EXPECT_STREQ(effect->GetName(), known->GetName());
                    known->Release();
                }
                ASSERT_NE(mapping, nullptr);
                ASSERT_GT(link.nPresetCount, 0);
                for (int i = 0; i < link.nPresetCount; ++i)
                    EXPECT_EQ(uint64_t(mapping->StoredValue(i).value.raw), uint64_t(link.presetValues[i].value.raw))
                        << i;
            }
        }
    }
}

TEST(Composites, DetailByChromaTables) {
    CDetailByChroma* e = new CDetailByChroma;
    EXPECT_STREQ(e->GetName(), "Detail by Chroma");
    EXPECT_EQ(e->GetCaps(), 0x43C5u);
    void* out = nullptr;
    EXPECT_EQ(e->QueryInterface(IID_ParamToolTip, &out), E_NOINTERFACE);
    ExpectRows(e, {
                      {"Color", PT_Color, 6318232, 0, 0, 66, 30},
                      {"Range", PT_Slider, S(0.41f), 66, 0, 66, 30},
                      {"Invert", PT_Check, 1, 0, 90, 132, 10},
                      {"Show Mask", PT_Check, 0, 0, 112, 132, 10},
                      {"Strength", PT_Slider, S(0.4f), 0, 140, 66, 30},
                      {"Definition", PT_Slider, S(0.25f), 66, 140, 66, 30},
                  });
    ExpectPresetNames(e, {"Avoid Skin", "Better Blue Contrast", "Better Contrast", "Crisp Reds", "Crispy Greens",
                          "Detail Greens", "Detail Skin", "Gritty Skin", "Pump Up Blues", "Pump Up Greens",
                          "Reset to None"});
    EffectParam p;
    p.type = PT_NoValue;
    ASSERT_TRUE(e->EnumPresetData(7, 0, &p));
    EXPECT_EQ(uint64_t(p.value.raw), 0x0083A9D9u);
    EXPECT_EQ(p.type, PT_NoValue) << "the caller's type stays";
    ASSERT_TRUE(e->EnumPresetData(7, 5, &p));
    EXPECT_FLOAT_EQ(p.value.f, 0.31f);
    ASSERT_TRUE(e->EnumPresetData(0, 2, &p));
    EXPECT_EQ(uint64_t(p.value.raw), 1u);
    EXPECT_FALSE(e->EnumPresetData(11, 0, &p));
    EXPECT_FALSE(e->EnumPresetData(0, 6, &p));
    EXPECT_FALSE(e->EnumPresetData(0, 0, nullptr));
    ExpectLinksBuilt(e);
    // The routes: Color into the Chroma Key's colour, Invert into the item's, inverted.
    auto* mask = dynamic_cast<CParameterMapping*>(e->Params().Masks()[0]);
    const CParameterMapping::Mapping* invert = mask->FindMapping(3);
    ASSERT_NE(invert, nullptr);
    EXPECT_TRUE(invert->invert);
    EXPECT_EQ(invert->sourceIndex, 2u);
    EffectLinkList* keys = EffectDataList(mask, mask->StoredValue(4));
    const CParameterMapping::Mapping* range = (*keys)[0].pMapping->FindMapping(2);
    ASSERT_NE(range, nullptr);
    EXPECT_FLOAT_EQ(range->range.max, 0.565f);
    e->Release();
}

TEST(Composites, DetailByLumaTables) {
    CDetailByLuma* e = new CDetailByLuma;
    EXPECT_STREQ(e->GetName(), "Detail by Luma");
    ExpectRows(e, {
                      {"Highlights", PT_Group, 0, 0, 0, 0, 30, 0},
                      {"Strength", PT_Slider, S(0.0f), 11, 15, 66, 30},
                      {"Halo", PT_Slider, S(0.0f), 72, 15, 66, 30},
                      {"Threshold", PT_Slider, S(0.45f), 132, 15, 66, 30},
                      {"Highlights", PT_Group, 0, 0, 0, 253, 105, 1},
                      {"Shadows", PT_Group, 0, 0, 90, 0, 30, 0},
                      {"Strength", PT_Slider, S(0.0f), 11, 125, 66, 30},
                      {"Halo", PT_Slider, S(0.0f), 72, 125, 66, 30},
                      {"Threshold", PT_Slider, S(0.25f), 132, 125, 66, 30},
                      {"Cleanup", PT_Slider, S(0.0f), 193, 125, 66, 30},
                      {"Shadows", PT_Group, 0, 0, 110, 253, 105, 1},
                      {"Show Mask", PT_List, 0, 0, 220, 96, 24},
                  });
    EffectParamSetup s;
    ASSERT_TRUE(e->EnumParam(11, &s));
    EXPECT_EQ(s.nItems, 3);
    EXPECT_STREQ(s.szItems[2], "Shadow Mask");
    ExpectPresetNames(e, {"Clean Mids", "Crisp the Highs", "Crisp the Lows", "Crispen", "Define Clouds",
                          "Define Darks", "Fat Crossover", "Reset to None", "Silky Lows", "Smooth Definition",
                          "Strong Shadows"});
    EffectParam p;
    ASSERT_TRUE(e->EnumPresetData(6, 3, &p));
    EXPECT_FLOAT_EQ(p.value.f, 1.0f);
    ASSERT_TRUE(e->EnumPresetData(9, 9, &p));
    EXPECT_FLOAT_EQ(p.value.f, 0.15f);
    EXPECT_FALSE(e->EnumPresetData(0, 12, &p));
    ExpectLinksBuilt(e);
    e->Release();
}

TEST(Composites, QuickPixelatorTables) {
    CQuickPixelator* e = new CQuickPixelator;
    EXPECT_STREQ(e->GetName(), "Quick Pixelator");
    ExpectRows(e, {
                      {"Pixelate Color", PT_Group, 0, 0, 0, 312, 110, 0},
                      {"Color", PT_Color, 8429009, 11, 15, 66, 30},
                      {"Range", PT_Slider, S(0.25f), 72, 15, 66, 30},
                      {"Shrink", PT_Slider, S(0.25f), 132, 15, 66, 30},
                      {"Block Size", PT_Slider, S(0.25f), 192, 15, 66, 30},
                      {"Blur", PT_Slider, S(0.0f), 252, 15, 66, 30},
                      {"Pixelate Color", PT_Group, 0, 0, 0, 312, 110, 1},
                      {"4-point Region Mask", PT_Group, 0, 0, 0, 0, 30, 0},
                      {"Top Left", PT_Point, Pt(0, 0), 11, 130, 198, 30},
                      {"Top Right", PT_Point, Pt(1, 0), 198, 130, 198, 30},
                      {"Bottom Left", PT_Point, Pt(0, 1), 11, 215, 198, 30},
                      {"Bottom Right", PT_Point, Pt(1, 1), 198, 215, 198, 30},
                      {"Curve", PT_Slider, S(0.0f), 11, 300, 66, 30},
                      {"Feather", PT_Slider, S(0.0f), 72, 300, 66, 30},
                      {"Invert", PT_Check, 0, 132, 300, 132, 10},
                      {"4-point Region Mask", PT_Group, 0, 0, 115, 385, 280, 1},
                  });
    ExpectPresetNames(e, {"Block Skin", "Blocky Center", "Blocky Vignette", "Cover the Table", "Obscure Left Side",
                          "Obscure License Plate", "Obscure Right Side", "Reset to None", "Wall Art Be Gone"});
    EffectParam p;
    ASSERT_TRUE(e->EnumPresetData(5, 10, &p));
    EXPECT_FLOAT_EQ(p.value.pt[0], 0.409378f);
    EXPECT_FLOAT_EQ(p.value.pt[1], 0.724075f);
    ASSERT_TRUE(e->EnumPresetData(2, 14, &p));
    EXPECT_EQ(uint64_t(p.value.raw), 1u);
    ASSERT_TRUE(e->EnumPresetData(7, 1, &p));
    EXPECT_EQ(uint64_t(p.value.raw), 0x00FFFFFFu);
    EXPECT_FALSE(e->EnumPresetData(9, 0, &p));
    EXPECT_FALSE(e->EnumPresetData(0, 16, &p));
    ExpectLinksBuilt(e);
    // Block Size reaches the Pixelator's fourth parameter scaled to 0..0.48.
    auto* mask = dynamic_cast<CParameterMapping*>(e->Params().Masks()[0]);
    EffectLinkList* source = EffectDataList(mask, mask->StoredValue(0));
    const CParameterMapping::Mapping* block = (*source)[0].pMapping->FindMapping(3);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->sourceIndex, 4u);
    EXPECT_FLOAT_EQ(block->range.max, 0.48f);
    EffectLinkList* maskList = EffectDataList(mask, mask->StoredValue(4));
    ASSERT_EQ(maskList->size(), 3u);
    EXPECT_NE((*maskList)[2].pMapping->FindMapping(1), nullptr) << "Top Left into the Garbage Matte";
    e->Release();
}

// Show Mask: the mask of the Chroma Key, opaque grey; "Detail by Luma" with
// choice 2 shows the shadow item's mask over whatever the highlight item did.
TEST(Composites, ShowMaskOutputs) {
    TestHost::VideoHost host;
    for (int which : {0, 1}) {
        IVideoEffect* e = which == 0 ? static_cast<IVideoEffect*>(new CDetailByChroma)
                                     : static_cast<IVideoEffect*>(new CDetailByLuma);
        host.LoadDefaults(e);
        if (which == 0) host.SetCheck(3, true);
        else host.SetChoice(11, 2);
        for (PixelFormat f : kHostFormats) {
            TestFrame src(16, 12, f), dst(16, 12, f);
            FillPattern(src, 3);
            ASSERT_TRUE(RenderCPU(e, &host, src, dst));
            for (int y = 0; y < 12; ++y)
                for (int x = 0; x < 16; ++x) {
                    const RGBA c = dst.Get(x, y);
                    ASSERT_EQ(c.r, c.g);
                    ASSERT_EQ(c.g, c.b);
                    ASSERT_FLOAT_EQ(c.a, 1.0f);
                }
        }
        e->Release();
    }
}

// "Detail by Chroma" equals its chain run step by step as the mask item
// lays it out, each step into a picture of its own: "Detail Enhancer" of the
// source, "Chroma Key" of a BGRA 8-bit copy, the key inverted when the item
// says so, then blended through the key's alpha or shown. Exactly, in every
// format, for source and destination of the same and of different
// orientations, rows descending in memory, and in place.
TEST(Composites, DetailByChromaIsItsChainStepByStep) {
    TestHost::VideoHost host;
    CDetailByChroma* e = new CDetailByChroma;
    IVideoHost* item = e->Params().Masks()[0];
    auto* store = dynamic_cast<CParameterMapping*>(item);
    ASSERT_NE(store, nullptr);
    EffectLink& detail = (*EffectDataList(store, store->StoredValue(0)))[0];
    EffectLink& key = (*EffectDataList(store, store->StoredValue(4)))[0];
    ASSERT_TRUE(detail.pEffect && key.pEffect);
    // Half the picture near the key's colour, half the sample landscape.
    const int w = 48, h = 32;
    auto picture = [&](int x, int y) {
        const Sample& sample = SamplePicture();
        if (x >= w / 2 || sample.rgb.empty())
            return TestHost::RGBA8{uint8_t(sample.At(x + 300, y + 200, 0)), uint8_t(sample.At(x + 300, y + 200, 1)),
                                   uint8_t(sample.At(x + 300, y + 200, 2)), uint8_t(255 - 3 * y)};
        const int n = (x * 7 + y * 13) % 48 - 24;
        return TestHost::RGBA8{uint8_t(0x98 + n), uint8_t(0x68 - n / 2), uint8_t(0x60 + n / 3), 255};
    };
    struct Layout {
        bool srcFlipped, srcNegative, dstFlipped, dstNegative, inPlace;
    };
    const Layout layouts[] = {{true, false, true, false, false},
                              {false, false, true, false, false},
                              {true, true, true, true, false},
                              {true, false, true, false, true}};
    for (int preset : {0, 1})
        for (bool show : {false, true})
            for (PixelFormat f : kHostFormats)
                for (const Layout& l : layouts) {
                    SCOPED_TRACE(testing::Message() << "preset " << preset << " show " << show << " format " << f
                                                    << " layout " << (&l - layouts));
                    host.LoadPreset(e, static_cast<unsigned>(preset));
                    host.SetCheck(3, show);
                    host.SetColor(0, 0x00606898);  // the picture's left half; presets 0 and 1 differ in "Invert"
                    TestFrame src(w, h, f, l.srcFlipped, l.srcNegative), dst(w, h, f, l.dstFlipped, l.dstNegative),
                        expected(w, h, f, l.dstFlipped, l.dstNegative);
                    src.Generate8(picture);
                    dst.Fill8({1, 2, 3, 4});
                    expected.Fill8({1, 2, 3, 4});
                    RenderInfo info = ProgressiveInfo();

                    // The steps, through the links' own parameter stores.
                    e->Params().Source()->SetHost(&host);
                    CFrame s, d, R, Q, I;
                    ASSERT_TRUE(s.Init(src.Ptr()) && d.Init(expected.Ptr()));
                    ASSERT_TRUE(R.Init(w, h, s.bytesPerPixel, nullptr, s.format, s.flipped, false));
                    ASSERT_TRUE(Q.Init(w, h, 4, nullptr, PF_BGRA8, s.flipped, false));
                    ASSERT_TRUE(I.Init(w, h, 4, nullptr, PF_BGRA8, s.flipped, false));
                    FrameParams sp = s.GetFrameParams(), rp = R.GetFrameParams(), qp = Q.GetFrameParams(),
                                ip = I.GetFrameParams();
                    ASSERT_TRUE(detail.pEffect->Render(detail.pMapping, &sp, nullptr, &rp, &info));
                    ASSERT_TRUE(f == PF_BGRA8 ? Processors::CCopy().Process(&s, &Q)
                                              : Processors::CColorSpaceConverter().Process(&s, &Q));
                    ASSERT_TRUE(key.pEffect->Render(key.pMapping, &qp, nullptr, &ip, &info));
                    int low = 255, high = 0;
                    for (int y = 0; y < h; ++y)
                        for (int x = 0; x < w; ++x) {
                            low = std::min<int>(low, I.data[y * I.stride + 4 * x + 3]);
                            high = std::max<int>(high, I.data[y * I.stride + 4 * x + 3]);
                        }
                    ASSERT_LT(low, 64) << "the key takes some pixels";
                    ASSERT_GT(high, 192) << "and leaves others";
                    EffectParam invert;
                    ASSERT_TRUE(item->GetParam(COverlayMaskRenderEffect::Invert, &invert, PT_Check));
                    EXPECT_EQ(invert.value.raw & 1, preset == 0 ? 0u : 1u);
                    if (invert.value.raw & 1) {
                        ASSERT_TRUE(Processors::CInvert().Process(&I, &I));
                    }
                    ASSERT_TRUE(show ? COverlayMaskRenderEffect::DrawMask(&I, &d)
                                     : COverlayMaskRenderEffect::BlendByMask(&s, &R, &d, &I));
                    e->Params().Source()->SetHost(nullptr);

                    ASSERT_TRUE(l.inPlace ? RenderCPU(e, &host, src, src) : RenderCPU(e, &host, src, dst));
                    EXPECT_EQ(MaxDifference(l.inPlace ? src : dst, expected), 0.0f);
                }
    e->Release();
}

// "Touch Up" through the plain exact filter (a separate reference, in
// double precision): the road BilateralFilter takes for small windows, here
// for every window. 8-bit frames only.
class CExactTouchUp : public TEffect<CExactTouchUp, true>, public TouchUpTables {
public:
    using TouchUpTables::kCaps;
    using TouchUpTables::kName;
    static const GPUHelper::ShaderStruct* const s_VertexList[2];
    static const GPUHelper::ShaderStruct* const s_FragmentList[2];
    bool ToolkitSupported() { return false; }

    template <class Sample>
    bool RenderT(CpuRender& r) {
        if (sizeof(Sample) != 4 || r.src.width != r.dst.width || r.src.height != r.dst.height) return false;
        const int w = r.src.width, h = r.src.height;
        const float s = 0.7f * r.params.Slider(0) * 40 + 0.05f, sq = s * s;
        const BilateralWindow k = BilateralWindowSize(h, 7, IsFieldRender(r.info));
        const int b = std::max(k.width, k.height), pw = w + 2 * b;
        std::vector<uint8_t> padded(static_cast<size_t>(pw) * (h + 2 * b)), out(static_cast<size_t>(w) * h);
        const int alpha = IsAlphaFirst(r.src.format) ? 0 : 3;
        for (int c = 0; c < 4; ++c) {
            for (int y = 0; y < h + 2 * b; ++y)
                for (int x = 0; x < pw; ++x)
                    padded[static_cast<size_t>(y) * pw + x] =
                        r.src.data[static_cast<size_t>(std::clamp(y - b, 0, h - 1)) * r.src.stride +
                                   std::clamp(x - b, 0, w - 1) * 4 + c];
            if (c != alpha)
                BilateralReference8u(padded.data() + static_cast<size_t>(b) * pw + b, pw, out.data(), w, w, h, k.width,
                                     k.height, sq, sq);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    r.dst.data[static_cast<size_t>(y) * r.dst.stride + x * 4 + c] =
                        c == alpha ? padded[static_cast<size_t>(y + b) * pw + x + b] : out[static_cast<size_t>(y) * w + x];
        }
        return true;
    }
    bool RenderPass(GpuRender&) { return false; }
    bool RenderOther(CpuRender&) { return false; }
};

const GPUHelper::ShaderStruct* const CExactTouchUp::s_VertexList[2] = {&CommonShaders::ssVertexDefault, nullptr};
const GPUHelper::ShaderStruct* const CExactTouchUp::s_FragmentList[2] = {&ssFragmentBilateral, nullptr};

// "Detail by Luma" chains "Touch Up" before "Detail Enhancer", which
// sharpens whatever the smoothing leaves: on narrow strips of the sample
// landscape (windows far wider than the strip, the grid's road), "Fat
// Crossover" and "Silky Lows" (Cleanup 0.25) give what they give with the
// exact filter in the chain, within four levels, hardly any pixel more than
// two off.
TEST(Composites, DetailByLumaOnStripsAsWithTheExactFilter) {
    ASSERT_FALSE(SamplePicture().rgb.empty()) << TAVRUNE_SAMPLE_PNG;
    TestHost::VideoHost host;
    CDetailByLuma* e = new CDetailByLuma;
    auto* shadows = dynamic_cast<CParameterMapping*>(e->Params().Masks()[1]);
    ASSERT_NE(shadows, nullptr);
    EffectLink& touchUp = (*EffectDataList(shadows, shadows->StoredValue(0)))[0];
    ASSERT_STREQ(touchUp.szEffectName, "Touch Up");
    IVideoEffect* const builtIn = touchUp.pEffect;
    CExactTouchUp* exact = new CExactTouchUp;
    struct Cut {
        int w, h;
        unsigned preset;
    };
    for (Cut c : {Cut{3, 2160, 6}, Cut{1, 4000, 8}}) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " " << e->EnumPreset(c.preset));
        ASSERT_TRUE(BilateralFilterUsesGrid(c.w, c.h, 0.7f * 0.25f, 0.7f * 0.25f, 7, false));
        host.LoadPreset(e, c.preset);
        TestFrame src(c.w, c.h, PF_BGRA8), got(c.w, c.h, PF_BGRA8), want(c.w, c.h, PF_BGRA8);
        src.Generate8([&](int x, int y) {
            const SamplePoint at = StripOfSample(c.w, x, y);
            const Sample& s = SamplePicture();
            return TestHost::RGBA8{uint8_t(s.At(at.x, at.y, 0)), uint8_t(s.At(at.x, at.y, 1)),
                                   uint8_t(s.At(at.x, at.y, 2)), 255};
        });
        ASSERT_TRUE(RenderCPU(e, &host, src, got));
        touchUp.pEffect = exact;
        const bool rendered = RenderCPU(e, &host, src, want);
        touchUp.pEffect = builtIn;
        ASSERT_TRUE(rendered);
        EXPECT_GT(MaxDifference(src, want), 1.5f / 255) << "the chain changed the strip";
        int worst = 0, far = 0;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                const TestHost::RGBA8 a = got.Get8(x, y), b = want.Get8(x, y);
                for (int d : {a.r - b.r, a.g - b.g, a.b - b.b}) {
                    worst = std::max(worst, std::abs(d));
                    far += std::abs(d) > 2;
                }
            }
        EXPECT_LE(worst, 4);
        EXPECT_LE(far * 1000, 3 * c.w * c.h) << far << " channels more than two levels off";
    }
    exact->Release();
    e->Release();
}

// "Blocky Center": pixelated inside the region of the four corners, the
// corners of the picture left alone.
TEST(Composites, QuickPixelatorCoversTheRegion) {
    TestHost::VideoHost host;
    IVideoEffect* e = new CQuickPixelator;
    ASSERT_TRUE(host.LoadPreset(e, 1));
    for (PixelFormat f : kHostFormats) {
        TestFrame src(160, 120, f), dst(160, 120, f);
        FillPattern(src, 2);
        ASSERT_TRUE(RenderCPU(e, &host, src, dst));
        EXPECT_EQ(dst.Get8(2, 2), src.Get8(2, 2)) << f;
        EXPECT_EQ(dst.Get8(157, 117), src.Get8(157, 117)) << f;
        int changed = 0;
        for (int y = 40; y < 80; ++y)
            for (int x = 50; x < 110; ++x) changed += dst.Get8(x, y) != src.Get8(x, y) ? 1 : 0;
        EXPECT_GT(changed, 1200) << f << ": most of the middle is in blocks";
    }
    e->Release();
}

class CompositesGL : public GLEffectTest {};

// Mean channel difference (0..1 units) of the pixels at least margin inside.
float MeanDifference(const TestFrame& a, const TestFrame& b, int margin) {
    double sum = 0;
    int n = 0;
    for (int y = margin; y < a.Height() - margin; ++y)
        for (int x = margin; x < a.Width() - margin; ++x, n += 4) {
            const RGBA p = a.Get(x, y), q = b.Get(x, y);
            sum += std::fabs(p.r - q.r) + std::fabs(p.g - q.g) + std::fabs(p.b - q.b) + std::fabs(p.a - q.a);
        }
    return n ? static_cast<float>(sum / n) : 0.0f;
}


// GPU against CPU with alpha-first destinations among the formats. The
// built-in effects' own GPU paths set the terms: the picture's edges left
// out, on average within a level, and single pixels up to 0.12 apart where a
// key's threshold or the strongest "Detail Enhancer" presets fall differently.
TEST_F(CompositesGL, MatchTheCPU) {
    for (int which : {0, 1, 2}) {
        IVideoEffect* e = which == 0   ? static_cast<IVideoEffect*>(new CDetailByChroma)
                          : which == 1 ? static_cast<IVideoEffect*>(new CDetailByLuma)
                                       : static_cast<IVideoEffect*>(new CQuickPixelator);
        const std::vector<int> presets = which == 2 ? std::vector<int>{0, 1, 2, 3} : std::vector<int>{0, 1, 3, 8};
        for (int preset : presets) {
            host->LoadPreset(e, static_cast<unsigned>(preset));
            for (PixelFormat f : kHostFormats) {
                SCOPED_TRACE(testing::Message() << e->GetName() << " preset " << preset << " format " << f);
                // Blocks scale with the height: the pixelator needs a taller
                // picture, and its blocks are laid from the top row.
                const bool quick = which == 2;
                const int w = quick ? 160 : 40, h = quick ? 120 : 32;
                TestFrame src(w, h, f, quick), cpu(w, h, f, quick), gpu(w, h, f, quick);
                FillPattern(src, 7);
                gpu.Fill8({1, 2, 3, 4});
                ASSERT_TRUE(RenderCPU(e, host, src, cpu));
                ASSERT_TRUE(RenderGPU(e, *host, src, gpu)) << host->LastShaderError();
                EXPECT_LE(InnerDifference(cpu, gpu, 8), 0.12f);
                EXPECT_LE(MeanDifference(cpu, gpu, 8), 1.01f / 255);
                EXPECT_GT(MaxDifference(src, gpu), 0.02f) << "the GPU changed the picture";
            }
        }
        e->Release();
    }
}

}  // namespace

namespace {

// Source and destination of every pair of orientations (ARGB float,
// preset 1): the caller's destination record comes back as it went in, and
// the GPU's picture is the CPU's as seen. The CPU works in memory rows and
// takes a destination of the source's orientation; the GPU turns its result
// into the destination's orientation, as every GPU road does.
TEST_F(CompositesGL, OrientationPairsMatchTheCPU) {
    for (int which : {0, 1, 2}) {
        IVideoEffect* e = which == 0   ? static_cast<IVideoEffect*>(new CDetailByChroma)
                          : which == 1 ? static_cast<IVideoEffect*>(new CDetailByLuma)
                                       : static_cast<IVideoEffect*>(new CQuickPixelator);
        host->LoadPreset(e, 1);
        void* out = nullptr;
        ASSERT_EQ(e->QueryInterface(IID_VideoGPUEffect, &out), S_OK);
        auto* gpuEffect = static_cast<IVideoGPUEffect*>(out);
        for (bool srcFlipped : {true, false})
            for (bool dstFlipped : {true, false}) {
                SCOPED_TRACE(testing::Message() << e->GetName() << " source " << srcFlipped << " destination "
                                                << dstFlipped);
                // The pixelator's blocks scale with the height: it needs a taller picture.
                const int w = which == 2 ? 160 : 64, h = which == 2 ? 120 : 48;
                TestFrame src(w, h, PF_ARGB32F, srcFlipped), cpu(w, h, PF_ARGB32F, srcFlipped),
                    gpu(w, h, PF_ARGB32F, dstFlipped);
                FillPattern(src, 7);
                ASSERT_TRUE(RenderCPU(e, host, src, cpu));
                TextureParams s = Upload(*host, src), d = Blank(*host, gpu);
                const TextureParams before = d;
                RenderInfo info = ProgressiveInfo();
                ASSERT_TRUE(gpuEffect->RenderGPU(0, host, host->Context(), &s, nullptr, &d, &info));
                EXPECT_EQ(d.flipped, before.flipped);
                EXPECT_EQ(std::memcmp(&before, &d, sizeof(d)), 0) << "the record is kept";
                ASSERT_TRUE(Download(*host, before, gpu));
                EXPECT_GT(InnerDifference(src, gpu, 8), 0.02f) << "the GPU changed the picture";
                EXPECT_LE(InnerDifference(cpu, gpu, 8), 0.12f);
                EXPECT_LE(MeanDifference(cpu, gpu, 8), 1.5f / 255);
                host->FreeTexture(s);
                host->FreeTexture(d);
            }
        gpuEffect->Release();
        e->Release();
    }
}

// "Quick Pixelator" on the sample picture (larger than any proxy size),
// 8-bit, GL's orientation and a mixed pair: the GPU's picture is the CPU's.
TEST_F(CompositesGL, QuickPixelatorOnANaturalPicture) {
    CQuickPixelator* e = new CQuickPixelator;
    host->LoadPreset(e, 4);  // "Obscure Left Side"
    const struct {
        bool srcFlipped, dstFlipped;
    } pairs[] = {{false, false}, {true, false}};
    for (const auto& p : pairs) {
        SCOPED_TRACE(testing::Message() << "source " << p.srcFlipped << " destination " << p.dstFlipped);
        // The CPU in the source's orientation, compared as seen.
        TestFrame src(640, 360, PF_BGRA8, p.srcFlipped), cpu(640, 360, PF_BGRA8, p.srcFlipped),
            gpu(640, 360, PF_BGRA8, p.dstFlipped);
        ASSERT_TRUE(LoadSample(src));
        ASSERT_TRUE(RenderCPU(e, host, src, cpu));
        ASSERT_TRUE(RenderGPU(e, *host, src, gpu)) << host->LastShaderError();
        EXPECT_GT(InnerDifference(cpu, src, 8), 0.1f) << "the picture changed";
        EXPECT_LE(InnerDifference(cpu, gpu, 8), 0.12f);
        EXPECT_LE(MeanDifference(cpu, gpu, 8), 1.01f / 255);
    }
    e->Release();
}

// "Quick Pixelator" on a natural picture of 1280 x 720, its defaults with a
// "Range" that keys the whole picture, in GL's orientation and a mixed pair:
// the region is the whole frame, so the outermost rows and columns are
// pixelated, on both roads alike and as the rows inside them are; colour
// and alpha apart.
TEST_F(CompositesGL, QuickPixelatorReachesTheFrameEdges) {
    CQuickPixelator* e = new CQuickPixelator;
    host->LoadDefaults(e);
    host->SetSlider(2, 1.0f);
    const struct {
        bool srcFlipped, dstFlipped;
    } pairs[] = {{true, true}, {false, true}};
    for (const auto& p : pairs) {
        SCOPED_TRACE(testing::Message() << "source " << p.srcFlipped << " destination " << p.dstFlipped);
        TestFrame src(1280, 720, PF_BGRA8, p.srcFlipped), cpu(1280, 720, PF_BGRA8, p.srcFlipped),
            gpu(1280, 720, PF_BGRA8, p.dstFlipped);
        ASSERT_TRUE(LoadSampleScaled(src));
        gpu.Fill8({1, 2, 3, 4});
        ASSERT_TRUE(RenderCPU(e, host, src, cpu));
        ASSERT_TRUE(RenderGPU(e, *host, src, gpu)) << host->LastShaderError();
        EXPECT_GT(WholeDifference(cpu, src, true).colourMax, 0.2f) << "blocks on the outermost rows and columns";
        const FrameDifference edges = WholeDifference(cpu, gpu, true), all = WholeDifference(cpu, gpu);
        EXPECT_LE(edges.colourMax, InnerDifference(cpu, gpu, 1));
        EXPECT_LE(edges.colourMax, 0.04f);
        EXPECT_LE(edges.colourMean, 0.5 / 255);
        EXPECT_LE(all.colourMean, 0.5 / 255);
        EXPECT_EQ(edges.alphaMax, 0.0f);
        EXPECT_EQ(all.alphaMax, 0.0f);
    }
    e->Release();
}

}  // namespace
