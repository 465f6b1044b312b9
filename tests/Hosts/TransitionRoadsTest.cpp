// Which road a transition render takes, and what each road does to the
// frames, observed through the stand-in host bundle's call counts and
// switches.
#include <gtest/gtest.h>

#include <AdobeCustomUI.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "TransitionSession.h"

using namespace adobehost;

namespace {

class TransitionRoads : public TransitionSession {
protected:
    static void Fill(std::vector<uint8_t>& pixels, const std::vector<uint8_t>& pixel) {
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = pixel[i % pixel.size()];
    }
    static std::vector<uint8_t> PixelAt(const std::vector<uint8_t>& pixels, int x, int y, int width) {
        const size_t at = (static_cast<size_t>(y) * width + x) * 4;
        return std::vector<uint8_t>(pixels.begin() + at, pixels.begin() + at + 4);
    }
    static int WorstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
        int worst = a.size() == b.size() ? 0 : 256;
        for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
        return worst;
    }
};

// ---------------------------------------------------------------------------
// The road taken

TEST_F(TransitionRoads, EachRenderTakesTheDecidedRoadOnly) {
    Start(PremiereProCC2015());
    SetUpEffect();
    ASSERT_NE(host->OutData().out_flags2 & 0x8000, 0) << "no GPU road (no GL context?)";
    host->Time().current = 15;
    ASSERT_EQ(host->Send(PF_Cmd_RENDER), PF_Err_NONE);
    EXPECT_EQ(Calls(kCallRenderGPU), 1);
    EXPECT_EQ(Calls(kCallRender), 0);
    ForcedCPU("yes");
    ASSERT_EQ(host->Send(PF_Cmd_RENDER), PF_Err_NONE);
    EXPECT_EQ(Calls(kCallRenderGPU), 1);
    EXPECT_EQ(Calls(kCallRender), 1);
    ForcedCPU("no");
    ASSERT_EQ(host->Send(PF_Cmd_RENDER), PF_Err_NONE);
    EXPECT_EQ(Calls(kCallRenderGPU), 2);
    EXPECT_EQ(Calls(kCallRender), 1);
}

// A probe that found no context learnt nothing: the next render asks again.
TEST_F(TransitionRoads, MissingContextIsNotRememberedAsNoGPU) {
    Start(PremiereProCC2015());
    control->SetGLContextOffered(false);
    SetUpEffect();
    EXPECT_EQ(host->OutData().out_flags2 & 0x8000, 0);
    host->Time().current = 15;
    ASSERT_EQ(host->Send(PF_Cmd_RENDER), PF_Err_NONE);
    EXPECT_EQ(Calls(kCallRender), 1);
    control->SetGLContextOffered(true);
    ASSERT_EQ(host->Send(PF_Cmd_RENDER), PF_Err_NONE);
    EXPECT_EQ(Calls(kCallRenderGPU), 1) << "the GPU road once a context is there";
    EXPECT_EQ(Calls(kCallRender), 1);
}

// A probe that found the GPU unusable stands until "Forced CPU" changes; a
// change asks the effect again.
TEST_F(TransitionRoads, FailedProbeStandsUntilForcedCPUChanges) {
    Start(PremiereProCC2015());
    control->SetTransitionSwitches(kTransitionDissolve, kSwitchGPUUnusable);
    SetUpEffect();
    EXPECT_EQ(host->OutData().out_flags2 & 0x8000, 0);
    EXPECT_EQ(Calls(kCallGetGPUCaps), 1);
    host->Time().current = 15;
    ASSERT_EQ(host->Send(PF_Cmd_RENDER), PF_Err_NONE);
    ASSERT_EQ(host->Send(PF_Cmd_RENDER), PF_Err_NONE);
    EXPECT_EQ(Calls(kCallGetGPUCaps), 1) << "no probe while nothing changed";
    EXPECT_EQ(Calls(kCallRender), 2);

    ForcedCPU("no");
    ASSERT_EQ(host->Send(PF_Cmd_RENDER), PF_Err_NONE);
    EXPECT_EQ(Calls(kCallGetGPUCaps), 2) << "the setting changed: asked again";
    ASSERT_EQ(host->Send(PF_Cmd_RENDER), PF_Err_NONE);
    EXPECT_EQ(Calls(kCallGetGPUCaps), 2);

    control->SetTransitionSwitches(kTransitionDissolve, 0);  // the next effect made can use the GPU
    ForcedCPU("yes");
    ASSERT_EQ(host->Send(PF_Cmd_RENDER), PF_Err_NONE);
    ForcedCPU("no");
    ASSERT_EQ(host->Send(PF_Cmd_RENDER), PF_Err_NONE);
    EXPECT_EQ(Calls(kCallRenderGPU), 1) << "a change back to no reaches the GPU road";
    EXPECT_EQ(Calls(kCallRender), 5);
}

// ---------------------------------------------------------------------------
// The second frame

// Without a frame processor the reversed second frame of an older
// application is reversed by hand on a copy, not replaced by black.
TEST_F(TransitionRoads, SecondFrameIsReversedWithoutAFrameProcessor) {
    Start(PremiereProCC());  // application 7.0: the second frame arrives reversed
    control->SetFrameProcessorOffered(false);
    ForcedCPU("yes");
    SetUpEffect();
    Fill(host->InputPixels(), {0, 0, 0, 0});
    Fill(host->SecondPixels(), {10, 20, 30, 40});
    const std::vector<uint8_t> second = host->SecondPixels();
    host->Time().current = 30;  // the second frame only
    ASSERT_EQ(host->Send(PF_Cmd_RENDER), PF_Err_NONE);
    EXPECT_EQ(Calls(kCallRender), 1);
    EXPECT_EQ(PixelAt(host->OutputPixels(), 5, 4, 8), (std::vector<uint8_t>{40, 30, 20, 10}));
    EXPECT_EQ(host->SecondPixels(), second);
    EXPECT_EQ(host->LiveHandles(), 1u) << "the copy is freed (the options data remains)";
}

// ---------------------------------------------------------------------------
// An output the effect marks premultiplied

struct PremulCase {
    const char* label;
    bool gpu;
};

void PrintTo(const PremulCase& c, std::ostream* os) { *os << c.label; }

class PremultipliedOutput : public TransitionRoads, public ::testing::WithParamInterface<PremulCase> {};

// The effect premultiplies its output and says so (capability 0x20000):
// the application receives it unpremultiplied on either road.
TEST_P(PremultipliedOutput, ReachesTheApplicationUnpremultiplied) {
    Start(PremiereProCC2015());
    control->SetTransitionSwitches(kTransitionDissolve, kSwitchOutputPremultiplied);
    if (!GetParam().gpu) ForcedCPU("yes");
    SetUpEffect();
    Fill(host->InputPixels(), {200, 100, 40, 128});
    Fill(host->SecondPixels(), {200, 100, 40, 128});
    host->Time().current = 15;
    ASSERT_EQ(host->Send(PF_Cmd_RENDER), PF_Err_NONE);
    EXPECT_EQ(Calls(GetParam().gpu ? kCallRenderGPU : kCallRender), 1);
    const std::vector<uint8_t> pixel = PixelAt(host->OutputPixels(), 3, 3, 8);
    const std::vector<uint8_t> expected = {200, 100, 40, 128};
    EXPECT_LE(WorstDifference(pixel, expected), 2) << int(pixel[0]) << " " << int(pixel[1]) << " " << int(pixel[2]);
}

INSTANTIATE_TEST_SUITE_P(Roads, PremultipliedOutput,
                         ::testing::Values(PremulCase{"Cpu", false}, PremulCase{"Gpu", true}));

struct SmartWorlds {
    PF_EffectWorld input;
    PF_EffectWorld output;
};
SmartWorlds* g_Worlds = nullptr;

PF_Err CheckoutPixels(PF_ProgPtr, A_long, PF_EffectWorld** world) {
    *world = &g_Worlds->input;
    return PF_Err_NONE;
}
PF_Err CheckinPixels(PF_ProgPtr, A_long) { return PF_Err_NONE; }
PF_Err CheckoutOutput(PF_ProgPtr, PF_EffectWorld** world) {
    *world = &g_Worlds->output;
    return PF_Err_NONE;
}

PF_EffectWorld WorldOver(std::vector<uint8_t>& pixels, int width, int height) {
    PF_EffectWorld world;
    std::memset(&world, 0, sizeof(world));
    world.data = pixels.data();
    world.width = width;
    world.height = height;
    world.rowbytes = width * 4;
    return world;
}

// A smart render whose output is larger than its input: the pass that
// unpremultiplies the output on the GPU needs a target of the output's size.
TEST_F(TransitionRoads, GpuFixOfALargerOutputWritesTheWholeOutput) {
    Start(PremiereProCC2015());
    control->SetTransitionSwitches(kTransitionDissolve, kSwitchOutputPremultiplied);
    SetUpEffect();
    host->Time().current = 0;  // the first frame as it is
    std::vector<uint8_t> in(4 * 4 * 4), out(8 * 6 * 4, 0);
    Fill(in, {128, 200, 100, 40});  // ARGB
    SmartWorlds worlds{WorldOver(in, 4, 4), WorldOver(out, 8, 6)};
    g_Worlds = &worlds;
    PF_SmartRenderCallbacks cb = {CheckoutPixels, CheckinPixels, CheckoutOutput};
    PF_SmartRenderInput input;
    std::memset(&input, 0, sizeof(input));
    PF_SmartRenderExtra extra = {&input, &cb};
    EXPECT_EQ(host->Send(PF_Cmd_SMART_RENDER, &extra), PF_Err_NONE);
    g_Worlds = nullptr;
    EXPECT_EQ(Calls(kCallRenderGPU), 1);
    for (const auto& at : {std::pair<int, int>{0, 0}, {7, 5}, {3, 2}})
        EXPECT_LE(WorstDifference(PixelAt(out, at.first, at.second, 8), {128, 200, 100, 40}), 2)
            << at.first << "," << at.second;
}

// ---------------------------------------------------------------------------
// Parameter shapes the adapter must place

// A parameter of a kind beyond 5 and a group end with no open group take no
// Adobe position: "Amount" is still read where it was registered, and the
// "Input" layer follows the registered parameters.
TEST_F(TransitionRoads, SkippedParametersTakeNoPosition) {
    Start(PremiereProCC2015());
    control->SetTransitionSwitches(kTransitionDissolve, kSwitchTypeAbove5 | kSwitchUnmatchedGroupEnd);
    ForcedCPU("yes");
    SetUpEffect();
    ASSERT_EQ(host->ParamCount(), 5u);
    EXPECT_EQ(host->OutData().num_params, 5);
    EXPECT_STREQ(host->Param(3)->name, "Amount");
    EXPECT_EQ(host->Param(4)->param_type, PF_Param_LAYER);
    EXPECT_EQ(host->TransitionInputs(), std::vector<A_long>{4});

    host->Param(3)->u.fs_d.value = 50.0;  // amount 0.5
    Fill(host->InputPixels(), {200, 100, 0, 255});
    Fill(host->SecondPixels(), {0, 100, 200, 255});
    host->Time().current = 15;  // progress 0.5: a quarter of the way
    ASSERT_EQ(host->Send(PF_Cmd_RENDER), PF_Err_NONE);
    EXPECT_EQ(PixelAt(host->OutputPixels(), 2, 2, 8), (std::vector<uint8_t>{150, 100, 50, 255}));
}

TEST_F(TransitionRoads, ParametersAndChoicesBeyondTheLimitsAreCut) {
    Start(PremiereProCC2015());
    control->SetTransitionSwitches(kTransitionDissolve, kSwitchTooManyChoices | kSwitchTooManyParams);
    SetUpEffect();
    // The input, "Options", "Presets", 255 effect parameters, "Input".
    ASSERT_EQ(host->ParamCount(), 259u);
    EXPECT_EQ(host->OutData().num_params, 259);
    const PF_ParamDef& many = *host->Param(4);
    EXPECT_EQ(many.param_type, PF_Param_POPUP);
    EXPECT_EQ(many.u.pd.num_choices, 10) << "a setup holds ten labels";
    EXPECT_EQ(std::string(many.u.pd.namesptr).size(), 10 * 6 + 9u);
    EXPECT_EQ(host->TransitionInputs(), std::vector<A_long>{258});
}

// A program that does not build leaves its error in the host's log, and the
// render fails without the CPU road being tried.
TEST_F(TransitionRoads, FailedProgramIsLoggedAndTheRoadStays) {
    Start(PremiereProCC2015());
    control->SetTransitionSwitches(kTransitionDissolve, kSwitchShaderFails);
    SetUpEffect();
    host->Time().current = 15;
    ASSERT_EQ(host->Send(PF_Cmd_RENDER), PF_Err_NONE);
    EXPECT_EQ(Calls(kCallRenderGPU), 1);
    EXPECT_EQ(Calls(kCallRender), 0);
    char log[4096] = {};
    control->GetTransitionGPULog(log, sizeof(log));
    const std::string text = log;
    EXPECT_EQ(text.rfind("GL Shader errors: 1\nError #1:\nIn shader \"", 0), 0u) << text;
    EXPECT_NE(text.find("undefined_colour"), std::string::npos) << text;
}

}  // namespace
