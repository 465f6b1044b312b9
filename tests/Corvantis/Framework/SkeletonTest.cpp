// The effect skeleton through a small test-only effect: identity, tables,
// the CPU preamble and its four-format dispatch, the GPU entry and the
// "Forced CPU" check, and the refusals.
#include "BaseShaderHelper.h"
#include "Effect.h"
#include "EffectTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <typeinfo>

using namespace efftest;
using TestHost::RGBA8;
using TestHost::TestFrame;

namespace {

// An amount of 0 keeps the colour and 1 inverts it, so 0.25 becomes 0.75; alpha passes through
// unchanged. This mirrors what RenderT does on the CPU.
const char kFragmentInvert[] = TR_GLSL_PRELUDE R"GLSL(
varying vec2 texCoord0;
uniform int SwapChannelsSrc;
uniform float amount;
void main() {
    vec4 c = TR_SWAP(SwapChannelsSrc, texture2D(Texture0_texture, texCoord0));
    gl_FragColor = vec4(mix(c.rgb, 1.0 - c.rgb, amount), c.a);
}
)GLSL";
const GPUHelper::ShaderStruct ssFragmentInvert = GLSLBlock(kFragmentInvert);

// Uses an undeclared name, so the program cannot build. The tests put it into s_FragmentList to
// reach the failure paths.
const char kFragmentBroken[] = TR_GLSL_PRELUDE "void main() { gl_FragColor = undefinedThing; }\n";
const GPUHelper::ShaderStruct ssFragmentBroken = GLSLBlock(kFragmentBroken);

// Inverts the colours by "Amount" (0 or 1) and records what it was given.
class CProbeEffect : public TEffect<CProbeEffect, true> {
public:
    static constexpr const char* kName = "Probe";
    static constexpr uint32_t kCaps = 0x3C1;
    static const ParamDef s_Params[4];
    static const char* const s_szPresetNames[2];
    // Each row is one preset, with its values in the column order of s_Params.
    static const uint64_t s_llPresetData[2][4];
    static const char* const s_szToolTips[3];
    static const GPUHelper::ShaderStruct* const s_VertexList[2];
    // Static, so a swapped entry stays for every later test; whoever replaces it must put
    // ssFragmentInvert back before leaving.
    static const GPUHelper::ShaderStruct* s_FragmentList[2];  // swapped by the tests

    template <class Sample>
    bool RenderT(CpuRender& r) {
        // Leaves a trace of which instantiation the skeleton chose. It stays null as long as no
        // dispatch took place, which the refusal tests rely on.
        sampleType = &typeid(Sample);
        lastParams = r.params;
        const bool invert = r.params.Slider(0) > 0.5f;
        for (int y = 0; y < std::min(r.src.height, r.dst.height); ++y) {
            // Strides count bytes, so the row offset is added to the byte pointer before the cast
            // to Sample. The loops stop at the smaller of the two sizes, so neither frame is
            // overrun.
            auto* s = reinterpret_cast<const Sample*>(r.src.data + y * r.src.stride);
            auto* d = reinterpret_cast<Sample*>(r.dst.data + y * r.dst.stride);
            for (int x = 0; x < std::min(r.src.width, r.dst.width); ++x) {
                // Copies the whole sample first, which carries alpha over; only the three colours
                // are changed after that.
                d[x] = s[x];
                if (invert) {
                    // A 4-byte sample has 8-bit channels with white at 255, the float samples have
                    // it at 1. An 8-bit red of 10 becomes 245. The decltype casts turn the float
                    // result back into the channel's own type.
                    const float top = sizeof(Sample) == 4 ? 255.0f : 1.0f;
                    d[x].r = decltype(d[x].r)(top - s[x].r);
                    d[x].g = decltype(d[x].g)(top - s[x].g);
                    d[x].b = decltype(d[x].b)(top - s[x].b);
                }
            }
        }
        return true;
    }
    bool RenderPass(GpuRender& r) {
        ++gpuPasses;
        const float amount = r.params.Slider(0);
        // Reads the list entry at the time of the call, so a program swapped in by a test takes
        // effect at once. Of the three callbacks the first leaves the texture parameters alone,
        // the second sets the uniform the shader mixes by, and the third draws the source.
        const bool ok = SinglePass(
            CommonShaders::ssVertexDefault, *s_FragmentList[0], r.src, r.dst, [](TextureParams&) {},
            [&](GLShaderProgram& p) { p.SetFloat1("amount", amount); },
            [&](GLShaderProgram&) { return DrawSource(*r.src); });
        // Runs after the pass, so this program is the one still current when control returns to
        // the skeleton, which then has to clear it.
        if (leaveCurrent) SetCurrentProgram(leaveCurrent);  // as a pass of the toolkit might
        return ok;
    }
    GLShaderProgram* leaveCurrent = nullptr;
    void AddUsageStatistics(const char* name, FrameParams*) override {
        ++usageCalls;
        usageName = name;
    }

    const std::type_info* sampleType = nullptr;
    ParamValues lastParams{};
    int usageCalls = 0;
    int gpuPasses = 0;
    std::string usageName;
};

using namespace EffectTable;
// The tests address these rows by index: 0 slider, 1 check, 2 colour, 3 point. The Amount default
// of 1 means that a render with default values inverts the picture.
const ParamDef CProbeEffect::s_Params[4] = {
    Slider("Amount", 0, 100, 1.0f, 0, 0, 66, 30),
    Check("Flag", true, 66, 0, 66, 10),
    Color("Tint", 0xFF102030u, 0, 90, 66, 30),
    Point("Where", 0.25f, 0.75f, 66, 90, 66, 30),
};
const char* const CProbeEffect::s_szPresetNames[2] = {"First", "Second"};
// The second preset differs from the table defaults in its colour and point, so a value read from
// the preset can be told from a default.
const uint64_t CProbeEffect::s_llPresetData[2][4] = {
    {Float(0.0f), 0x0, 0xFF0000FFu, PointXY(0.5f, 0.5f)},
    {Float(1.0f), 0x1, 0xFF00FF00u, PointXY(0.1f, 0.9f)},
};
// One tip fewer than there are parameters, so the end of this table is tested apart from the end
// of s_Params.
const char* const CProbeEffect::s_szToolTips[3] = {"Tip amount", "Tip flag", "Tip tint"};
const GPUHelper::ShaderStruct* const CProbeEffect::s_VertexList[2] = {&CommonShaders::ssVertexDefault, nullptr};
const GPUHelper::ShaderStruct* CProbeEffect::s_FragmentList[2] = {&ssFragmentInvert, nullptr};

// --- identity and tables -------------------------------------------------------

TEST(Skeleton, AnswersItsInterfacesAndCountsReferences) {
    // Compared as a difference, because objects made elsewhere in the process may already be
    // counted.
    const int live = DLLDependentObject::m_nInstanceCount;
    auto* effect = new CProbeEffect;
    EXPECT_EQ(DLLDependentObject::m_nInstanceCount, live + 1);
    IVideoEffect* asEffect = effect;
    void* out = nullptr;
    for (const _GUID* iid : {&IID_IUnknown, &IID_VideoEffect, &IID_VideoGPUEffect}) {
        ASSERT_EQ(asEffect->QueryInterface(*iid, &out), S_OK);
        // All three identifiers must give the same pointer, the IVideoGPUEffect base.
        EXPECT_EQ(out, static_cast<IVideoGPUEffect*>(effect));
        // Gives back the reference the successful query took. The exact counts of 2, 1 and 0
        // further down hold only if each query is paired with one release.
        asEffect->Release();
    }
    ASSERT_EQ(asEffect->QueryInterface(IID_ParamToolTip, &out), S_OK);
    auto* tips = static_cast<IParamToolTip*>(out);
    // The tool tip interface is another base of the object, so the answer has to be the adjusted
    // pointer of that base, not the one compared above.
    EXPECT_EQ(static_cast<void*>(tips), static_cast<void*>(static_cast<IParamToolTip*>(effect)));
    EXPECT_STREQ(tips->EnumToolTip(1), "Tip flag");
    // Released through the other interface, yet it lowers the same count; otherwise AddRef below
    // would not return 2.
    tips->Release();
    EXPECT_EQ(asEffect->QueryInterface(IID_EffectUniqueId, &out), E_NOINTERFACE);
    // out still held the tool tip pointer before this query, so null here shows that a refused
    // query clears it.
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(asEffect->QueryInterface(IID_VideoHost, &out), E_NOINTERFACE);
    EXPECT_EQ(asEffect->AddRef(), 2u);
    EXPECT_EQ(asEffect->Release(), 1u);
    // The last reference deletes the effect, which brings the instance count back to its starting
    // value. The pointer must not be used after this.
    EXPECT_EQ(asEffect->Release(), 0u);
    EXPECT_EQ(DLLDependentObject::m_nInstanceCount, live);
}

TEST(Skeleton, EnumParamFillsEachKindFromTheTable) {
    auto* effect = new CProbeEffect;
    EffectParamSetup s;
    // Fills the struct with a nonzero pattern, so a field that EnumParam forgets to write does not
    // pass as zero.
    std::memset(&s, 0x5A, sizeof(s));
    ASSERT_TRUE(effect->EnumParam(0, &s));
    EXPECT_EQ(s.def.type, PT_Slider);
    EXPECT_FLOAT_EQ(s.def.value.f, 1.0f);
    EXPECT_FLOAT_EQ(s.fMin, 0);
    EXPECT_FLOAT_EQ(s.slider.fMax, 100);
    EXPECT_EQ(s.slider.nFlag, 1);
    EXPECT_STREQ(s.szName, "Amount");
    EXPECT_EQ(s.bVisible, 1);
    EXPECT_EQ(s.w, 66);

    ASSERT_TRUE(effect->EnumParam(1, &s));
    EXPECT_EQ(s.def.type, PT_Check);
    // Compares the whole raw word: the true in the table must arrive as exactly 1, with no pattern
    // bytes left in the upper part.
    EXPECT_EQ(s.def.value.raw, 1u);
    ASSERT_TRUE(effect->EnumParam(2, &s));
    EXPECT_EQ(s.def.type, PT_Color);
    EXPECT_EQ(s.def.value.color, 0xFF102030u);
    ASSERT_TRUE(effect->EnumParam(3, &s));
    EXPECT_EQ(s.def.type, PT_Point);
    EXPECT_FLOAT_EQ(s.def.value.pt[0], 0.25f);
    EXPECT_FLOAT_EQ(s.def.value.pt[1], 0.75f);
    EXPECT_EQ(s.x, 66);
    EXPECT_EQ(s.y, 90);

    // Index 4 equals the number of rows and is the first one past the end.
    EXPECT_FALSE(effect->EnumParam(4, &s));
    EXPECT_FALSE(effect->EnumParam(0, nullptr));
    effect->Release();
}

TEST(Skeleton, PresetsAndToolTipsEndAtTheirCounts) {
    auto* effect = new CProbeEffect;
    EXPECT_STREQ(effect->EnumPreset(1), "Second");
    // Past the last entry the names and tips end with null, while the calls that fill a struct
    // return false.
    EXPECT_EQ(effect->EnumPreset(2), nullptr);
    EXPECT_STREQ(effect->EnumToolTip(2), "Tip tint");
    EXPECT_EQ(effect->EnumToolTip(3), nullptr);

    EffectParam p;
    // The caller's type is left as it is even when the column holds something else: the later read
    // of column 3 gets a point while type still says check.
    p.type = PT_Check;
    p.value.raw = 0xDEAD;
    ASSERT_TRUE(effect->EnumPresetData(1, 1, &p));
    EXPECT_EQ(p.type, PT_Check) << "the type field is the caller's";
    EXPECT_EQ(p.value.raw, 1u);
    ASSERT_TRUE(effect->EnumPresetData(1, 3, &p));
    // A point is two floats packed into one 64-bit word, and both halves have to come back from
    // it.
    EXPECT_FLOAT_EQ(p.value.pt[0], 0.1f);
    EXPECT_FLOAT_EQ(p.value.pt[1], 0.9f);
    // The first index is the preset and the second the parameter, so 2 is past the two presets and
    // 4 is past the four columns.
    EXPECT_FALSE(effect->EnumPresetData(2, 0, &p));
    EXPECT_FALSE(effect->EnumPresetData(0, 4, &p));
    EXPECT_FALSE(effect->EnumPresetData(0, 0, nullptr));
    effect->Release();
}

// --- CPU preamble ----------------------------------------------------------------

struct FormatCase {
    PixelFormat format;
    const std::type_info* sample;
};

TEST(Skeleton, RenderDispatchesEachHostFormatToItsSampleType) {
    const FormatCase cases[] = {{PF_BGRA8, &typeid(VideoSample)},
                                {PF_ARGB8, &typeid(VideoSampleSwapped)},
                                {PF_BGRA32F, &typeid(VideoSampleFloat)},
                                {PF_ARGB32F, &typeid(VideoSampleSwappedFloat)}};
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.format);
        // A fresh effect for each format, so that usageCalls starts at 0 and sampleType at null.
        auto* effect = new CProbeEffect;
        TestHost::VideoHost host;
        host.LoadDefaults(effect);
        // An odd width and more than one row, so that the last pixel, read below, is right only if
        // the row offsets are.
        TestFrame src(3, 2, c.format), dst(3, 2, c.format);
        src.Fill8({10, 20, 30, 40});
        RenderInfo info = ProgressiveInfo();
        ASSERT_TRUE(effect->Render(&host, src.Ptr(), nullptr, dst.Ptr(), &info));
        EXPECT_EQ(effect->sampleType, c.sample);
        // The default Amount of 1 inverts: 255 - 10 = 245, 255 - 20 = 235, 255 - 30 = 225, and
        // alpha stays 40. Get8 reads the float formats in 8-bit units too, so one expectation
        // serves all four.
        EXPECT_EQ(dst.Get8(2, 1), (RGBA8{245, 235, 225, 40}));
        EXPECT_EQ(effect->usageCalls, 1);
        EXPECT_EQ(effect->usageName, "Probe");
        // Memory taken from the host's allocator during the render must be back by the time the
        // call returns.
        EXPECT_EQ(host.Allocator().LiveBlocks(), 0u);
        effect->Release();
    }
}

TEST(Skeleton, RenderReadsEachParameterWithItsTableType) {
    auto* effect = new CProbeEffect;
    TestHost::VideoHost host;
    ASSERT_TRUE(host.LoadPreset(effect, 1));
    // Overrides only the slider, so the picture passes through unchanged while the other three
    // values still come from the preset.
    host.SetSlider(0, 0.0f);
    TestFrame src(2, 2, PF_BGRA8), dst(2, 2, PF_BGRA8);
    src.Fill8({1, 2, 3, 4});
    RenderInfo info = ProgressiveInfo();
    ASSERT_TRUE(effect->Render(&host, src.Ptr(), nullptr, dst.Ptr(), &info));
    EXPECT_EQ(dst.Get8(0, 0), (RGBA8{1, 2, 3, 4}));
    const ParamValues& p = effect->lastParams;
    const ParamType types[] = {PT_Slider, PT_Check, PT_Color, PT_Point};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(p.p[i].type, types[i]) << i;
    EXPECT_FLOAT_EQ(p.Slider(0), 0.0f);
    EXPECT_TRUE(p.Check(1));
    EXPECT_EQ(p.Color(2), 0xFF00FF00u);
    EXPECT_FLOAT_EQ(p.PointY(3), 0.9f);
    // One query for each row of the table, with no parameter read twice.
    EXPECT_EQ(host.GetParamCalls(), 4u);
    effect->Release();
}

TEST(Skeleton, RenderWithoutHostValuesUsesTheDefaults) {
    auto* effect = new CProbeEffect;
    TestHost::VideoHost host;  // no parameters stored
    TestFrame src(2, 1, PF_BGRA8), dst(2, 1, PF_BGRA8);
    src.Fill8({0, 0, 0, 9});
    RenderInfo info = ProgressiveInfo();
    ASSERT_TRUE(effect->Render(&host, src.Ptr(), nullptr, dst.Ptr(), &info));
    // With nothing stored at the host, Amount falls back to its table default of 1, so black turns
    // to 255 and alpha 9 is kept.
    EXPECT_EQ(dst.Get8(1, 0), (RGBA8{255, 255, 255, 9}));
    effect->Release();
}

TEST(Skeleton, RenderRefusesMissingArgumentsAndMismatchedDestinations) {
    auto* effect = new CProbeEffect;
    TestHost::VideoHost host;
    host.LoadDefaults(effect);
    TestFrame src(2, 2, PF_BGRA8), dst(2, 2, PF_BGRA8), floatDst(2, 2, PF_BGRA32F), argbDst(2, 2, PF_ARGB8);
    src.Fill8({1, 2, 3, 4});
    // A known value in the destination, which shows at the end that none of the refused calls
    // wrote to it.
    dst.Fill8({7, 7, 7, 7});
    RenderInfo info = ProgressiveInfo();
    EXPECT_FALSE(effect->Render(nullptr, src.Ptr(), nullptr, dst.Ptr(), &info));
    EXPECT_FALSE(effect->Render(&host, nullptr, nullptr, dst.Ptr(), &info));
    EXPECT_FALSE(effect->Render(&host, src.Ptr(), nullptr, nullptr, &info));
    EXPECT_FALSE(effect->Render(&host, src.Ptr(), nullptr, dst.Ptr(), nullptr));
    FrameParams noPixels = dst.Params();
    noPixels.pixels = nullptr;
    EXPECT_FALSE(effect->Render(&host, src.Ptr(), nullptr, &noPixels, &info));
    // Another sample size or layout than the source's would be overrun or garbled.
    EXPECT_FALSE(effect->Render(&host, src.Ptr(), nullptr, floatDst.Ptr(), &info));
    // Here the sample size matches at 4 bytes and only the channel order differs.
    EXPECT_FALSE(effect->Render(&host, src.Ptr(), nullptr, argbDst.Ptr(), &info));
    FrameParams lying = src.Params();
    // Source and destination now carry the same format, so comparing formats alone cannot refuse
    // this. A float pixel takes 16 bytes, four times what each source pixel holds.
    lying.format = PF_BGRA32F;  // 4-byte pixels labelled as float
    EXPECT_FALSE(effect->Render(&host, &lying, nullptr, floatDst.Ptr(), &info));
    EXPECT_EQ(dst.Get8(0, 0), (RGBA8{7, 7, 7, 7}));
    // The refusals come before the format dispatch and before the usage count.
    EXPECT_EQ(effect->sampleType, nullptr);
    EXPECT_EQ(effect->usageCalls, 0);
    effect->Release();
}

TEST(Skeleton, UnsupportedSourceFormatRendersNothingButSucceeds) {
    auto* effect = new CProbeEffect;
    TestHost::VideoHost host;
    host.LoadDefaults(effect);
    TestFrame src(4, 2, PF_Plane8), dst(4, 2, PF_Plane8);
    // Marks the four bytes of row 0, one for each pixel of the 8-bit plane.
    std::memset(dst.At(0, 0), 0x33, 4);
    RenderInfo info = ProgressiveInfo();
    // A source in none of the four dispatched formats counts as success, without RenderT being
    // called and with the destination left as it was.
    EXPECT_TRUE(effect->Render(&host, src.Ptr(), nullptr, dst.Ptr(), &info));
    EXPECT_EQ(effect->sampleType, nullptr);
    EXPECT_EQ(*dst.At(0, 0), 0x33);
    effect->Release();
}

// --- GPU entry -------------------------------------------------------------------

class SkeletonGL : public GLEffectTest {
protected:
    void SetUp() override {
        GLEffectTest::SetUp();
        // The skeleton asks this manager for its settings. Tests change the object in place, so
        // the registered address stays good.
        InitLibHalcrest(&manager);
        effect = new CProbeEffect;
        host->LoadDefaults(effect);
    }
    void TearDown() override {
        // The effect goes first, because the base class then expects a single host reference and
        // the starting texture and program counts. The manager is unregistered here, before the
        // fixture destroys it.
        if (effect) effect->Release();
        InitLibHalcrest(nullptr);
        GLEffectTest::TearDown();
    }
    GPUCaps Caps(bool expectResult = true) {
        GPUCaps caps;
        // Filled with 0xEE, so a test can tell a field that was written from one left untouched.
        std::memset(&caps, 0xEE, sizeof(caps));
        EXPECT_EQ(effect->GetGPUCaps(host, ctx, &caps, sizeof(caps)), expectResult);
        return caps;
    }

    SettingsManager manager;
    CProbeEffect* effect = nullptr;
};

struct ForcedCase {
    bool halcrest2;
    const char* value;  // null: no setting
    uint8_t forced;
};

// The comparison is exact: another case or a trailing blank counts as no. The same rule is tested
// on both routes, the effect's own setting and the generic one.
TEST_F(SkeletonGL, ForcedCpuIsExactlyLowerCaseYes) {
    const ForcedCase cases[] = {{true, "yes", 1}, {true, "Yes", 0}, {true, "yes ", 0}, {true, "no", 0},
                                {true, nullptr, 0}, {false, "yes", 1}, {false, "YES", 0}, {false, nullptr, 0}};
    for (const ForcedCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "halcrest2 " << c.halcrest2 << " value " << (c.value ? c.value : "none"));
        // Assigns into the registered object, which resets values and counters for the row without
        // registering it again.
        manager = SettingsManager();
        manager.answerHalcrest2 = c.halcrest2;
        // Sets only the answer of the route under test, so a query that went the other way would
        // find nothing.
        std::string& value = c.halcrest2 ? manager.effectValue : manager.genericValue;
        (c.halcrest2 ? manager.hasEffectValue : manager.hasGenericValue) = c.value != nullptr;
        if (c.value) value = c.value;
        const GPUCaps caps = Caps();
        EXPECT_EQ(caps.usable, 1);
        EXPECT_EQ(caps.forcedCPU, c.forced);
        EXPECT_EQ(caps.reserved, 0);
        if (c.halcrest2) {
            // With the second interface present only the effect route is used; the generic one
            // serves when that interface is refused, and the two are not tried one after the
            // other.
            EXPECT_EQ(manager.effectSettingCalls, 1);
            EXPECT_EQ(manager.genericSettingCalls, 0);
            EXPECT_EQ(manager.lastEffectName, "Probe");
        } else {
            EXPECT_EQ(manager.effectSettingCalls, 0);
            EXPECT_EQ(manager.genericSettingCalls, 1);
            // The generic route passes a null family and the number -1. The manager's starting
            // values are "unset" and 0, so these must come from the call.
            EXPECT_EQ(manager.lastFamily, nullptr);
            EXPECT_EQ(manager.lastNumber, -1);
        }
    }
}

TEST_F(SkeletonGL, WithoutManagerNothingIsForced) {
    InitLibHalcrest(nullptr);
    const GPUCaps caps = Caps();
    EXPECT_EQ(caps.usable, 1);
    EXPECT_EQ(caps.forcedCPU, 0);
}

TEST_F(SkeletonGL, ProgramThatDoesNotBuildIsNotUsable) {
    CProbeEffect::s_FragmentList[0] = &ssFragmentBroken;
    const GPUCaps caps = Caps();
    // Restored right after the call and before the check, since the list is shared by all the
    // tests. The call itself still succeeds; only usable reports that the program failed to build.
    CProbeEffect::s_FragmentList[0] = &ssFragmentInvert;
    EXPECT_EQ(caps.usable, 0);
}

TEST_F(SkeletonGL, CapsNeedAGLHost) {
    TestHost::VideoHost cpuHost;
    GPUCaps caps;
    std::memset(&caps, 0xEE, sizeof(caps));
    EXPECT_FALSE(effect->GetGPUCaps(&cpuHost, ctx, &caps, sizeof(caps)));
    EXPECT_EQ(caps.usable, 0xEE) << "caps untouched";
    EXPECT_FALSE(effect->GetGPUCaps(nullptr, ctx, &caps, sizeof(caps)));
    // A refused call must not leave its context bound to the effect.
    EXPECT_EQ(effect->GetContext(), nullptr);
}

TEST_F(SkeletonGL, RenderGPUDrawsAndUnbinds) {
    for (PixelFormat f : {PF_BGRA8, PF_ARGB8, PF_BGRA32F, PF_ARGB32F}) {
        SCOPED_TRACE(f);
        TestFrame in(4, 3, f), out(4, 3, f);
        FillPattern(in);
        TextureParams src = Upload(*host, in), dst = Blank(*host, out);
        RenderInfo info = ProgressiveInfo();
        ASSERT_TRUE(effect->RenderGPU(0, host, ctx, &src, nullptr, &dst, &info));
        ASSERT_TRUE(Download(*host, dst, out));
        const RGBA8 a = in.Get8(3, 1), b = out.Get8(3, 1);
        // In the 8-bit formats FillPattern gives pixel (3, 1) of a 4 by 3 frame red 255, green
        // 127, blue 230 and alpha 162, so 0, 128, 25 and 162 are expected.
        EXPECT_EQ(b, (RGBA8{uint8_t(255 - a.r), uint8_t(255 - a.g), uint8_t(255 - a.b), a.a}));
        EXPECT_EQ(effect->GetContext(), nullptr) << "bound only during the call";
        EXPECT_EQ(effect->GetHostGL(), nullptr);
        host->FreeTexture(src);
        host->FreeTexture(dst);
    }
    {
        // A program the render left current is gone after the call: no later
        // quad may give it texture information.
        GLShaderProgram local;
        // The program lives only in this block, so leaveCurrent is cleared again before the block
        // ends; the effect outlives it.
        effect->leaveCurrent = &local;
        TestFrame in(4, 3, PF_BGRA8), out(4, 3, PF_BGRA8);
        TextureParams src = Upload(*host, in), dst = Blank(*host, out);
        RenderInfo info = ProgressiveInfo();
        ASSERT_TRUE(effect->RenderGPU(0, host, ctx, &src, nullptr, &dst, &info));
        EXPECT_EQ(effect->GetCurrentProgram(), nullptr);
        effect->leaveCurrent = nullptr;
        host->FreeTexture(src);
        host->FreeTexture(dst);
        // Takes this extra render out of the counts, so the totals below stand for the four
        // formats, one pass and one usage call each.
        effect->gpuPasses--;
        effect->usageCalls--;
    }
    EXPECT_EQ(effect->gpuPasses, 4);
    EXPECT_EQ(effect->usageCalls, 4);
}

TEST_F(SkeletonGL, RenderGPURefusesMissingArgumentsAndPlaneSources) {
    TestFrame in(2, 2, PF_Plane8), out(2, 2, PF_BGRA8), colour(2, 2, PF_BGRA8);
    out.Fill8({9, 9, 9, 9});
    // The destination is uploaded with its 9s instead of made blank, so the final download can
    // show that no refused call drew into it.
    TextureParams plane = Upload(*host, in), dst = Upload(*host, out), src = Upload(*host, colour);
    RenderInfo info = ProgressiveInfo();
    // Plane and destination are both valid textures here, so the source format alone causes the
    // refusal.
    EXPECT_FALSE(effect->RenderGPU(0, host, ctx, &plane, nullptr, &dst, &info));
    EXPECT_FALSE(effect->RenderGPU(0, nullptr, ctx, &src, nullptr, &dst, &info));
    EXPECT_FALSE(effect->RenderGPU(0, host, ctx, nullptr, nullptr, &dst, &info));
    EXPECT_FALSE(effect->RenderGPU(0, host, ctx, &src, nullptr, nullptr, &info));
    EXPECT_FALSE(effect->RenderGPU(0, host, ctx, &src, nullptr, &dst, nullptr));
    TestHost::VideoHost cpuHost;
    EXPECT_FALSE(effect->RenderGPU(0, &cpuHost, ctx, &src, nullptr, &dst, &info));
    // The refusals happen before RenderPass, which counts itself on entry.
    EXPECT_EQ(effect->gpuPasses, 0);
    ASSERT_TRUE(Download(*host, dst, out));
    EXPECT_EQ(out.Get8(1, 1), (RGBA8{9, 9, 9, 9})) << "destination untouched";
    for (TextureParams* t : {&plane, &dst, &src}) host->FreeTexture(*t);
}

TEST_F(SkeletonGL, FailedProgramEndsTheRenderWithNothingLeftBehind) {
    CProbeEffect::s_FragmentList[0] = &ssFragmentBroken;
    TestFrame in(2, 2, PF_BGRA8), out(2, 2, PF_BGRA8);
    TextureParams src = Upload(*host, in), dst = Blank(*host, out);
    RenderInfo info = ProgressiveInfo();
    // The render reports the failed build as false. TearDown then checks that the failed program
    // left no texture, program, host reference or GL error.
    EXPECT_FALSE(effect->RenderGPU(0, host, ctx, &src, nullptr, &dst, &info));
    CProbeEffect::s_FragmentList[0] = &ssFragmentInvert;
    host->FreeTexture(src);
    host->FreeTexture(dst);
}

}  // namespace

// --- choice lists, groups and hidden rows ---------------------------------------

namespace {
// The last label is 19 characters long, 20 with its terminator, which tests that a label of that
// length is copied whole.
const char* const kModes[3] = {"Soft", "Hard", "A label of 19 chars"};

// Exists for its parameter table: the CPU render accepts without touching a pixel, the GPU pass
// refuses, and the program lists hold a single null entry.
class CListProbe : public TEffect<CListProbe> {
public:
    static constexpr const char* kName = "List probe";
    static constexpr uint32_t kCaps = 0x3C1;
    static const ParamDef s_Params[4];
    static const char* const s_szPresetNames[1];
    static const uint64_t s_llPresetData[1][4];
    static const char* const s_szToolTips[1];
    static const GPUHelper::ShaderStruct* const s_VertexList[1];
    static const GPUHelper::ShaderStruct* const s_FragmentList[1];
    template <class Sample>
    bool RenderT(CpuRender&) { return true; }
    bool RenderPass(GpuRender&) { return false; }
};
// Hidden wraps a complete slider row and the second Group closes the first; both keep a place in
// the table, so they count in the indices and in the preset columns.
const ParamDef CListProbe::s_Params[4] = {
    EffectTable::Group("Options", false, 0, 0, 10, 10),
    EffectTable::Choice("Mode", kModes, 2, 1, 2, 3, 4),
    EffectTable::Hidden(EffectTable::Slider("Secret", 0, 50, 0.25f, 0, 0, 1, 1)),
    EffectTable::Group("", true, 0, 0, 0, 0),
};
const char* const CListProbe::s_szPresetNames[1] = {"Only"};
const uint64_t CListProbe::s_llPresetData[1][4] = {{0, 1, EffectTable::Float(0.5f), 0}};
const char* const CListProbe::s_szToolTips[1] = {"Mode tip"};
const GPUHelper::ShaderStruct* const CListProbe::s_VertexList[1] = {nullptr};
const GPUHelper::ShaderStruct* const CListProbe::s_FragmentList[1] = {nullptr};
}  // namespace

TEST(Skeleton, EnumParamDescribesChoiceListsGroupsAndHiddenRows) {
    auto* effect = new CListProbe;
    EffectParamSetup s;
    std::memset(&s, 0x5A, sizeof(s));
    ASSERT_TRUE(effect->EnumParam(1, &s));
    EXPECT_EQ(s.def.type, PT_List);
    // The default is an index into the labels, counted from 0, so 2 stands for the third one.
    EXPECT_EQ(s.def.value.i, 2);
    EXPECT_EQ(s.nItems, 3);
    EXPECT_STREQ(s.szItems[0], "Soft");
    EXPECT_STREQ(s.szItems[1], "Hard");
    EXPECT_STREQ(s.szItems[2], "A label of 19 chars");
    EXPECT_EQ(s.szItems[3][0], '\0');  // cleared past the last label
    EXPECT_STREQ(s.szName, "Mode");
    EXPECT_EQ(s.x, 1);
    EXPECT_EQ(s.h, 4);
    EXPECT_EQ(s.bVisible, 1);

    // Refilled before each query, so the 0 and 1 expected in bGroupEnd cannot be left over from an
    // earlier row.
    std::memset(&s, 0x5A, sizeof(s));
    ASSERT_TRUE(effect->EnumParam(0, &s));
    EXPECT_EQ(s.def.type, PT_Group);
    EXPECT_EQ(s.bGroupEnd, 0);
    std::memset(&s, 0x5A, sizeof(s));
    ASSERT_TRUE(effect->EnumParam(3, &s));
    EXPECT_EQ(s.def.type, PT_Group);
    EXPECT_EQ(s.bGroupEnd, 1);

    std::memset(&s, 0x5A, sizeof(s));
    ASSERT_TRUE(effect->EnumParam(2, &s));
    EXPECT_EQ(s.def.type, PT_Slider);
    // A hidden row is still listed with its type and range; only bVisible tells it apart, so the
    // indices of the rows after it do not shift.
    EXPECT_EQ(s.bVisible, 0);
    EXPECT_FLOAT_EQ(s.slider.fMax, 50);
    EXPECT_FALSE(effect->EnumParam(4, &s));
    effect->Release();
}
