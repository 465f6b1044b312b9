// Both render roads over what a real application hands in: padded and
// bottom-up rows, renders at a fraction of the full size with point values
// kept in pixels, worlds of their own formats, and memory that runs out.
#include <gtest/gtest.h>

#include <AdobeCustomUI.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "TransitionSession.h"

using namespace adobehost;
using World = AdobeHost::World;

namespace {

class StrictHost : public TransitionSession {
protected:
    // Worlds of that size in the current row layout.
    void Worlds(int width, int height) {
        host->SetInputLayer(width, height);
        host->SetSecondLayer(width, height);
        host->SetFrameSize(width, height);
    }
};

// ---------------------------------------------------------------------------
// Row layouts on every road

struct LayoutCase {
    const char* label;
    const char* plugin;
    bool gpu;
    bool converted;  // the application keeps ARGB frames: the wipe gets BGRA copies
    int padding;
    bool bottomUp;
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.label; }

class RowLayouts : public StrictHost, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(RowLayouts, RenderReadsAndWritesRowsAsLaidOut) {
    const LayoutCase& c = GetParam();
    Start(PremiereProCC2015(), c.plugin);
    host->SetRowLayout(c.padding, c.bottomUp);
    Worlds(8, 6);
    if (c.converted) host->SetSuiteMode(kPFPixelFormatSuite, SuiteMode::Missing);
    if (!c.gpu) ForcedCPU("yes");
    SetUpEffect();
    // Rows differ so that an order mix-up shows.
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            const uint8_t v = static_cast<uint8_t>(20 * y + 2 * x);
            std::memcpy(static_cast<uint8_t*>(host->InputLayer().u.ld.data) +
                            static_cast<ptrdiff_t>(y) * host->InputLayer().u.ld.rowbytes + 4 * x,
                        std::vector<uint8_t>{255, v, v, v}.data(), 4);
        }
    host->FillWorld(World::Second, {255, 0, 0, 0});
    const size_t handles = host->LiveHandles();
    host->Time().current = 15;
    ASSERT_EQ(host->Send(PF_Cmd_RENDER), PF_Err_NONE);
    const int number = std::string(c.plugin) == "Brakmoor" ? kTransitionDissolve : kTransitionWipe;
    EXPECT_EQ(Calls(c.gpu ? kCallRenderGPU : kCallRender, number), 1);
    EXPECT_EQ(host->LiveHandles(), handles) << "copies freed";
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            const std::vector<uint8_t> in = host->WorldPixel(World::Input, x, y);
            const std::vector<uint8_t> out = host->WorldPixel(World::Output, x, y);
            if (number == kTransitionWipe) {
                // Half way: the left half shows the second input.
                const std::vector<uint8_t> want = x < 4 ? std::vector<uint8_t>{255, 0, 0, 0} : in;
                ASSERT_EQ(out, want) << x << "," << y;
            } else {
                for (int k = 0; k < 4; ++k) {
                    // Half way between the inputs, alpha first in memory.
                    const int want = k == 0 ? 255 : (in[k] + 1) / 2;
                    ASSERT_NEAR(out[k], want, 1) << x << "," << y << " byte " << k;
                }
            }
        }
}

INSTANTIATE_TEST_SUITE_P(
    Roads, RowLayouts,
    ::testing::Values(LayoutCase{"CpuPadded", "Brakmoor", false, false, 12, false},
                      LayoutCase{"CpuBottomUp", "Brakmoor", false, false, 0, true},
                      LayoutCase{"CpuPaddedBottomUp", "Brakmoor", false, false, 20, true},
                      LayoutCase{"GpuPadded", "Brakmoor", true, false, 12, false},
                      LayoutCase{"GpuBottomUp", "Brakmoor", true, false, 0, true},
                      LayoutCase{"GpuPaddedBottomUp", "Brakmoor", true, false, 20, true},
                      LayoutCase{"ConvertedPaddedBottomUp", "Quadrisel", false, true, 8, true}));

// ---------------------------------------------------------------------------
// Renders at a fraction of the full size

struct ScaleCase {
    const char* label;
    AppProfile (*profile)();
    int divisor;
};

void PrintTo(const ScaleCase& c, std::ostream* os) { *os << c.label; }

class Downsampled : public StrictHost, public ::testing::WithParamInterface<ScaleCase> {};

// The point's value is kept in pixels of the full-size layer; every version
// reads the same normalised position at any downsampling.
TEST_P(Downsampled, PointReadsTheSamePosition) {
    const ScaleCase& c = GetParam();
    Start(c.profile(), "Quadrisel");
    Worlds(16 / c.divisor, 12 / c.divisor);
    host->Time().downsampleX = host->Time().downsampleY = {1, static_cast<A_u_long>(c.divisor)};
    SetUpEffect();
    host->Time().current = 15;
    float xy[2] = {-1.0f, -1.0f};
    ASSERT_EQ(host->Send(PF_Cmd_RENDER), PF_Err_NONE);
    ASSERT_TRUE(control->GetTransitionPointRead(xy));
    EXPECT_NEAR(xy[0], 0.5f, 1e-4) << "the default, given in percent";
    EXPECT_NEAR(xy[1], 0.5f, 1e-4);

    host->Param(2)->u.td.x_value = 4 << 16;  // 4 of 16 full-size pixels
    host->Param(2)->u.td.y_value = 9 << 16;  // 9 of 12
    ASSERT_EQ(host->Send(PF_Cmd_RENDER), PF_Err_NONE);
    ASSERT_TRUE(control->GetTransitionPointRead(xy));
    EXPECT_NEAR(xy[0], 0.25f, 1e-4);
    EXPECT_NEAR(xy[1], 0.75f, 1e-4);
}

INSTANTIATE_TEST_SUITE_P(Versions, Downsampled,
                         ::testing::Values(ScaleCase{"CS3Full", PremiereProCS3, 1},
                                           ScaleCase{"CS3Half", PremiereProCS3, 2},
                                           ScaleCase{"CS4Full", PremiereProCS4, 1},
                                           ScaleCase{"CS4Half", PremiereProCS4, 2},
                                           ScaleCase{"CCQuarter", PremiereProCC2015, 4}));

// ---------------------------------------------------------------------------
// Memory that runs out

struct MemoryCase {
    const char* label;
    bool gpu;
    bool lockFails;
};

void PrintTo(const MemoryCase& c, std::ostream* os) { *os << c.label; }

class OutOfMemory : public StrictHost, public ::testing::WithParamInterface<MemoryCase> {};

// An older application hands the second frame reversed: the CPU road needs a
// copy. Without memory the render still ends cleanly and leaves nothing
// behind.
TEST_P(OutOfMemory, RenderEndsCleanly) {
    const MemoryCase& c = GetParam();
    Start(PremiereProCC(), "Brakmoor");
    if (!c.gpu) ForcedCPU("yes");
    SetUpEffect();
    host->FillWorld(World::Input, {10, 20, 30, 255});
    host->FillWorld(World::Second, {255, 30, 20, 10});
    const size_t handles = host->LiveHandles();
    if (c.lockFails)
        host->SetLockFails(true);
    else
        host->FailAllocationsAfter(0);
    host->Time().current = 30;
    EXPECT_EQ(host->Send(PF_Cmd_RENDER), PF_Err_NONE);
    host->SetLockFails(false);
    host->FailAllocationsAfter(-1);
    EXPECT_EQ(Calls(c.gpu ? kCallRenderGPU : kCallRender), 1);
    EXPECT_EQ(host->LiveHandles(), handles);
    // The GPU road needs no copy: the second frame arrives all the same.
    if (c.gpu) {
        EXPECT_EQ(host->WorldPixel(World::Output, 3, 3), (std::vector<uint8_t>{10, 20, 30, 255}));
    }
}

INSTANTIATE_TEST_SUITE_P(Roads, OutOfMemory,
                         ::testing::Values(MemoryCase{"CpuNoAllocation", false, false},
                                           MemoryCase{"CpuNoLock", false, true},
                                           MemoryCase{"GpuNoAllocation", true, false},
                                           MemoryCase{"GpuNoLock", true, true}));

TEST_F(StrictHost, OptionsDataWithoutMemoryIsRefused) {
    Start(PremiereProCC2015(), "Brakmoor");
    SetUpEffect();
    const size_t handles = host->LiveHandles();
    for (bool lockFails : {false, true}) {
        PF_Handle made = nullptr;
        PF_ArbParamsExtra extra;
        std::memset(&extra, 0, sizeof(extra));
        extra.which_function = PF_Arbitrary_NEW_FUNC;
        extra.u.new_func_params = {reinterpret_cast<void*>(static_cast<uintptr_t>(0x4F505453)), &made};
        if (lockFails)
            host->SetLockFails(true);
        else
            host->FailAllocationsAfter(0);
        EXPECT_EQ(host->Send(PF_Cmd_ARBITRARY_CALLBACK, &extra), PF_Err_OUT_OF_MEMORY);
        host->SetLockFails(false);
        host->FailAllocationsAfter(-1);
        EXPECT_EQ(made, nullptr);
        EXPECT_EQ(host->LiveHandles(), handles);
    }
}

// ---------------------------------------------------------------------------
// Worlds of their own formats

PF_EffectWorld* g_Input = nullptr;
PF_EffectWorld* g_Output = nullptr;

PF_Err CheckoutPixels(PF_ProgPtr, A_long, PF_EffectWorld** world) {
    *world = g_Input;
    return PF_Err_NONE;
}
PF_Err CheckinPixels(PF_ProgPtr, A_long) { return PF_Err_NONE; }
PF_Err CheckoutOutput(PF_ProgPtr, PF_EffectWorld** world) {
    *world = g_Output;
    return PF_Err_NONE;
}

// A float input with an 8-bit output cannot be rendered as one format: the
// output is left alone.
TEST_F(StrictHost, SmartRenderRefusesAnOutputOfAnotherDepth) {
    Start(AfterEffects(), "Brakmoor");
    host->GlobalSetup();  // refused for a transition; smart rendering goes on
    std::vector<uint8_t> in(4 * 2 * 16, 0x3F), out(4 * 2 * 4, 0x11);
    PF_EffectWorld input, output;
    std::memset(&input, 0, sizeof(input));
    std::memset(&output, 0, sizeof(output));
    input.data = in.data();
    input.width = 4;
    input.height = 2;
    input.rowbytes = 64;
    output = input;
    output.data = out.data();
    output.rowbytes = 16;
    g_Input = &input;
    g_Output = &output;
    host->SetWorldPixelFormat(&input, PF_PixelFormat_ARGB128);
    host->SetWorldPixelFormat(&output, PF_PixelFormat_ARGB32);
    PF_SmartRenderCallbacks cb = {CheckoutPixels, CheckinPixels, CheckoutOutput};
    PF_SmartRenderInput request;
    std::memset(&request, 0, sizeof(request));
    PF_SmartRenderExtra extra = {&request, &cb};
    EXPECT_EQ(host->Send(PF_Cmd_SMART_RENDER, &extra), PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(out, std::vector<uint8_t>(out.size(), 0x11));

    host->SetWorldPixelFormat(&output, PF_PixelFormat_ARGB128);
    std::vector<uint8_t> deep(4 * 2 * 16, 0);
    output.data = deep.data();
    output.rowbytes = 64;
    EXPECT_EQ(host->Send(PF_Cmd_SMART_RENDER, &extra), PF_Err_NONE);
    EXPECT_NE(deep, std::vector<uint8_t>(deep.size(), 0));
    g_Input = g_Output = nullptr;
}

}  // namespace
