// Parameter layout and rendering of the two transitions in the simulated
// application, through the stand-in host bundle's effects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <AdobeCustomUI.h>

#include "AdobeHost.h"
#include "BundleSandbox.h"
#include "HalcrestControl.h"

using namespace adobehost;

namespace {

const A_long kGPURenderFlag = 0x8000;  // out flags 2: the transition renders on the GPU

// Start only loads the bundles and SetUpEffect sends the set-up commands. Between the two a test
// can take a suite away or leave the set-up out, as the After Effects tests do because the global
// set-up is refused there. Rendering tests then fill the host's frames, set the time, send a
// render and read the output frame; Calls tells which road the render took.
class TransitionRender : public ::testing::Test {
protected:
    // Loads fresh copies of the plug-in and the host bundle and runs the
    // global, parameter and sequence set-ups.
    void Start(const AppProfile& profile, const std::string& plugin) {
        const std::string bundle = sandbox.Copy(plugin);
        ASSERT_FALSE(bundle.empty());
        const std::string halcrest = sandbox.Copy("Halcrest");
        ASSERT_FALSE(halcrest.empty());
        // SetForcedCPU and Calls open this path, so it must be the copy the plug-in loaded.
        halcrestFile = BundleSandbox::Executable(halcrest, "Halcrest");
        host = std::make_unique<AdobeHost>(profile);
        ASSERT_TRUE(host->Load(bundle)) << host->LoadError();
    }
    // The sequence set-up comes last, after the parameters exist. Tests that expect one of these
    // commands to fail send them themselves.
    void SetUpEffect() {
        ASSERT_EQ(host->GlobalSetup(), PF_Err_NONE);
        ASSERT_EQ(host->Send(PF_Cmd_PARAMS_SETUP), PF_Err_NONE);
        ASSERT_EQ(host->Send(PF_Cmd_SEQUENCE_SETUP), PF_Err_NONE);
    }
    // Sets "Forced CPU" of the dissolve in the loaded host bundle.
    void SetForcedCPU(const char* value) {
        // Finds the library only if it is already loaded, so the setting reaches the instance that
        // renders. The dlclose below returns just this extra reference.
        void* library = dlopen(halcrestFile.c_str(), RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(library, nullptr) << "the host bundle is not loaded";
        auto get = reinterpret_cast<IUnknown* (*)()>(dlsym(library, "GetHalcrest"));
        IUnknown* manager = get ? get() : nullptr;
        void* control = nullptr;
        if (manager && manager->QueryInterface(IID_HalcrestTestControl, &control) == S_OK && control) {
            // The setting stays in the host bundle until it is changed again, so it governs later
            // renders and later global set-ups in the same test.
            static_cast<IHalcrestTestControl*>(control)->SetSetting("Transitions", 23, "Forced CPU", value);
            static_cast<IHalcrestTestControl*>(control)->Release();
        }
        if (manager) manager->Release();
        dlclose(library);
        // Placed after the clean-up because ASSERT returns at once. The interface is already
        // released, and the pointer is merely tested for null.
        ASSERT_NE(control, nullptr);
    }
    // Calls of a render road of the dissolve (0 Render, 1 RenderGPU).
    int Calls(int call) {
        void* library = dlopen(halcrestFile.c_str(), RTLD_NOW | RTLD_NOLOAD);
        auto get = library ? reinterpret_cast<IUnknown* (*)()>(dlsym(library, "GetHalcrest")) : nullptr;
        IUnknown* manager = get ? get() : nullptr;
        void* control = nullptr;
        // Stays -1 when the control interface cannot be reached, so a test that expects 0 calls
        // fails instead of passing by accident.
        int count = -1;
        if (manager && manager->QueryInterface(IID_HalcrestTestControl, &control) == S_OK && control) {
            count = static_cast<IHalcrestTestControl*>(control)->GetTransitionCallCount(23, call);
            static_cast<IHalcrestTestControl*>(control)->Release();
        }
        if (manager) manager->Release();
        if (library) dlclose(library);
        return count;
    }
    void TearDown() override {
        // Nothing was set up if the bundle did not load, so there is nothing to set down or to
        // check.
        if (!host || !host->IsLoaded()) return;
        // The sequence goes before the global state, the reverse of the set-up.
        host->Send(PF_Cmd_SEQUENCE_SETDOWN);
        host->GlobalSetdown();
        // Layers checked out during a render must have been checked in again, in the tests with a
        // failing checkout as well.
        EXPECT_EQ(host->CheckedOutLayers(), 0);
        EXPECT_EQ(host->OpenSuites(), 0);
        EXPECT_TRUE(host->DirectParamWrites().empty()) << host->DirectParamWrites().front();
            EXPECT_TRUE(host->Faults().empty()) << host->Faults().front();
            EXPECT_EQ(host->LockedHandles(), 0u);
    }
    // Repeats a four-byte pixel over the buffer by position. It knows nothing of channel order:
    // the bytes mean whatever the application's pixel format says.
    static void Fill(std::vector<uint8_t>& pixels, const std::vector<uint8_t>& pixel) {
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = pixel[i % 4];
    }
    std::vector<uint8_t> PixelAt(const std::vector<uint8_t>& pixels, int x, int y, int width) const {
        // Assumes rows without padding. For (3, 2) in a frame 8 wide the offset is (2 * 8 + 3) * 4
        // = 76, so bytes 76 to 79 are returned. The caller keeps the point inside the frame.
        const size_t at = (static_cast<size_t>(y) * width + x) * 4;
        return std::vector<uint8_t>(pixels.begin() + at, pixels.begin() + at + 4);
    }

    // Declared before host so that the copied bundles are removed only after the host is
    // destroyed.
    BundleSandbox sandbox;
    std::string halcrestFile;
    std::unique_ptr<AdobeHost> host;
};

// ---------------------------------------------------------------------------
// Layout

TEST_F(TransitionRender, DissolveLayoutHasOptionsPresetsSliderAndInput) {
    Start(PremiereProCC2015(), "Brakmoor");
    SetUpEffect();
    ASSERT_EQ(host->ParamCount(), 5u);
    EXPECT_EQ(host->OutData().num_params, 5);

    // Index 0 is not registered by the plug-in, so its own parameters start at 1.
    const PF_ParamDef& options = *host->Param(1);
    EXPECT_EQ(options.param_type, PF_Param_ARBITRARY_DATA);
    EXPECT_EQ(options.param_type, 11) << "arbitrary data; 9 is a parameter without data";
    EXPECT_STREQ(options.name, "Options");
    EXPECT_EQ(options.uu.id, 1234);
    EXPECT_EQ(options.ui_flags, 6);
    EXPECT_EQ(options.ui_width, 237);
    EXPECT_EQ(options.ui_height, 20);
    const PF_Handle dephault = options.u.arb_d.dephault;
    ASSERT_NE(dephault, nullptr);
    // Two 32-bit integers, the same 8 bytes that the flattened form of the options data takes.
    EXPECT_EQ(host->HandleSize(dephault), 8u);
    int32_t data[2] = {0, 0};
    // Copied out while the handle is locked, so the checks do not depend on the pointer after the
    // unlock.
    std::memcpy(data, host->LockHandle(dephault), sizeof(data));
    host->UnlockHandle(dephault);
    EXPECT_EQ(data[0], 60);
    EXPECT_EQ(data[1], 18);
    EXPECT_TRUE(host->Called("register_ui 4"));

    const PF_ParamDef& presets = *host->Param(2);
    EXPECT_EQ(presets.param_type, PF_Param_POPUP);
    EXPECT_STREQ(presets.name, "Presets");
    EXPECT_EQ(presets.uu.id, 2);
    EXPECT_EQ(presets.flags, 0x46);
    EXPECT_EQ(presets.ui_flags, 4);
    // Choices count from 1, so the line of underscores is choice 3. Adding a built-in preset would
    // shift the numbers of the entries after it.
    EXPECT_STREQ(presets.u.pd.namesptr, "Full|Half|_______________|Open Preset:|Save Preset As:");
    EXPECT_EQ(presets.u.pd.num_choices, 5);

    const PF_ParamDef& amount = *host->Param(3);
    EXPECT_EQ(amount.param_type, PF_Param_FLOAT_SLIDER);
    EXPECT_STREQ(amount.name, "Amount");
    EXPECT_EQ(amount.uu.id, 3);
    EXPECT_EQ(amount.flags, 0x60);
    EXPECT_DOUBLE_EQ(amount.u.fs_d.value, 100.0) << "preset 0's value";
    EXPECT_EQ(amount.u.fs_d.precision, 2);

    const PF_ParamDef& input = *host->Param(4);
    EXPECT_EQ(input.param_type, PF_Param_LAYER);
    EXPECT_STREQ(input.name, "Input");
    EXPECT_EQ(input.uu.id, 4);
    EXPECT_EQ(input.u.ld.dephault, PF_LayerDefault_NONE);
    EXPECT_EQ(input.u.ld.dephault, 0) << "no default layer (-1 would be the effect's own layer)";
    EXPECT_EQ(host->TransitionInputs(), std::vector<A_long>{4}) << "the registered position of the input";
}

TEST_F(TransitionRender, WipeLayoutRegistersEachKindAndClosesItsGroup) {
    // The wipe registers more kinds of parameter than the dissolve, among them a group that must
    // be closed in the right place, hence the check of the whole sequence of types.
    Start(PremiereProCC2015(), "Quadrisel");
    SetUpEffect();
    ASSERT_EQ(host->ParamCount(), 9u);
    EXPECT_EQ(host->OutData().num_params, 9);
    const PF_ParamType types[] = {PF_Param_LAYER, PF_Param_ARBITRARY_DATA, PF_Param_POINT, PF_Param_POPUP,
                                  PF_Param_GROUP_START, PF_Param_COLOR, PF_Param_CHECKBOX, PF_Param_GROUP_END,
                                  PF_Param_LAYER};
    for (size_t i = 0; i < 9; ++i) EXPECT_EQ(host->Param(i)->param_type, types[i]) << i;

    // Added counts the registrations from 0, while Param also counts the layer at index 0, so
    // Added(1) and Param(2) are the same parameter.
    const PF_ParamDef& center = *host->Added(1);  // as registered, in percent
    // Point values are 16.16 fixed point: the whole part sits in the upper 16 bits, so 50 is
    // written 50 << 16.
    EXPECT_EQ(center.u.td.x_value, 50 << 16);
    EXPECT_EQ(center.u.td.y_dephault, 50 << 16);
    // Half of the layer, 8 / 2 = 4 across and 6 / 2 = 3 down, again shifted by 16.
    EXPECT_EQ(host->Param(2)->u.td.x_value, 4 << 16) << "kept in pixels of the 8 x 6 layer";
    EXPECT_EQ(host->Param(2)->u.td.y_value, 3 << 16);
    EXPECT_EQ(center.u.td.restrict_bounds, 1);
    EXPECT_EQ(center.flags, 0x20);
    EXPECT_STREQ(host->Param(3)->u.pd.namesptr, "Horizontal|Vertical");
    EXPECT_EQ(host->Param(3)->u.pd.value, 1);
    EXPECT_EQ(host->Param(3)->u.pd.num_choices, 2);
    EXPECT_STREQ(host->Param(4)->name, "Border");
    const PF_Pixel colour = host->Param(5)->u.cd.value;
    EXPECT_EQ(colour.alpha, 255);
    EXPECT_EQ(colour.red, 255);
    EXPECT_EQ(colour.green, 0);
    EXPECT_EQ(host->Param(7)->uu.id, host->Param(4)->uu.id) << "the end carries its start's id";
    EXPECT_STREQ(host->Param(7)->name, "");
    // The input layer is the last of the nine entries, index 8.
    EXPECT_EQ(host->TransitionInputs(), std::vector<A_long>{8});
}

TEST_F(TransitionRender, FailedAdditionEndsTheSetUpWithTheApplicationsError) {
    Start(PremiereProCC2015(), "Quadrisel");
    ASSERT_EQ(host->GlobalSetup(), PF_Err_NONE);
    // Additions count from 0, so two succeed and the third fails.
    host->SetAddParamFailsAt(2);
    EXPECT_EQ(host->Send(PF_Cmd_PARAMS_SETUP), kSuiteFailure);
    // The entry at index 0 and the two accepted additions; nothing was added after the failure.
    EXPECT_EQ(host->ParamCount(), 3u);
}

// ---------------------------------------------------------------------------
// CPU rendering

TEST_F(TransitionRender, CpuDissolveMixesBothInputsByProgress) {
    Start(PremiereProCC2015(), "Brakmoor");
    SetUpEffect();
    // Without this the render could take the GPU road, and the call counts below would differ.
    SetForcedCPU("yes");
    Fill(host->InputPixels(), {200, 100, 0, 255});
    Fill(host->SecondPixels(), {0, 50, 100, 255});
    // A copy, because SecondPixels gives access to the host's own buffer and the render must leave
    // that buffer as it was.
    const std::vector<uint8_t> second = host->SecondPixels();
    host->Time().current = 15;  // half of 30
    ASSERT_EQ(host->Send(PF_Cmd_RENDER), PF_Err_NONE);
    EXPECT_EQ(Calls(0), 1);
    EXPECT_EQ(Calls(1), 0);
    // Each byte is the mean of both inputs: (200 + 0) / 2 = 100, (100 + 50) / 2 = 75, (0 + 100) /
    // 2 = 50, and 255 stays 255.
    EXPECT_EQ(PixelAt(host->OutputPixels(), 3, 2, 8), (std::vector<uint8_t>{100, 75, 50, 255}));
    EXPECT_EQ(host->SecondPixels(), second);
    EXPECT_EQ(host->LiveHandles(), 1u) << "only the options data remains";
}

TEST_F(TransitionRender, CpuSecondFrameOfOlderApplicationsIsReversedOnACopy) {
    Start(PremiereProCC(), "Brakmoor");  // application 7.0: second frame arrives reversed
    SetUpEffect();
    SetForcedCPU("yes");
    // With progress at its end this frame has no weight, so the output shows the bytes of the
    // second one alone.
    Fill(host->InputPixels(), {0, 0, 0, 0});
    Fill(host->SecondPixels(), {10, 20, 30, 40});
    host->Time().current = 30;  // the second frame only
    ASSERT_EQ(host->Send(PF_Cmd_RENDER), PF_Err_NONE);
    // The four bytes of the pixel come out in the opposite order, 10, 20, 30, 40 becoming 40, 30,
    // 20, 10.
    EXPECT_EQ(PixelAt(host->OutputPixels(), 0, 0, 8), (std::vector<uint8_t>{40, 30, 20, 10}));
    // The application's own frame keeps its order: reversing it in place would show here.
    EXPECT_EQ(PixelAt(host->SecondPixels(), 0, 0, 8), (std::vector<uint8_t>{10, 20, 30, 40}));
}

TEST_F(TransitionRender, CpuFailedSecondCheckoutGivesTransparentBlackOfTheSourceSize) {
    Start(PremiereProCC2015(), "Brakmoor");
    SetUpEffect();
    SetForcedCPU("yes");
    Fill(host->InputPixels(), {200, 100, 40, 255});
    // The render still succeeds: a second frame that cannot be had is replaced and does not end
    // the command.
    host->SetSecondCheckoutFails(true);
    host->Time().current = 15;
    ASSERT_EQ(host->Send(PF_Cmd_RENDER), PF_Err_NONE);
    // Mixed half and half with zeros: 200, 100 and 40 are halved, and 255 / 2 = 127.5 is rounded
    // up to 128. The point is the last pixel of the 8 x 6 frame, so the replacement must cover the
    // full size.
    EXPECT_EQ(PixelAt(host->OutputPixels(), 7, 5, 8), (std::vector<uint8_t>{100, 50, 20, 128}));
}

TEST_F(TransitionRender, WipeReadsPopupAndCheckBox) {
    struct Case {
        A_long direction;
        A_long reverse;
        int x, y;
        bool second;
    };
    // Halfway through, the edge lies at x = 4 or y = 3. In direction 1 columns 0 to 3 show the
    // second frame, in direction 2 rows 0 to 2 do, and the check box swaps the sides. The points
    // sit next to the edge, where an error of one pixel would show.
    const Case cases[] = {{1, 0, 3, 0, true}, {1, 0, 4, 0, false}, {2, 0, 7, 2, true},
                          {2, 0, 0, 3, false}, {1, 1, 3, 0, false}, {1, 1, 4, 0, true}};
    Start(PremiereProCC2015(), "Quadrisel");
    SetUpEffect();
    Fill(host->InputPixels(), {1, 1, 1, 1});
    Fill(host->SecondPixels(), {2, 2, 2, 2});
    host->Time().current = 15;
    for (const Case& c : cases) {
        // Written straight into the parameters: the render reads them when it runs, and no change
        // command is needed.
        host->Param(3)->u.pd.value = c.direction;
        host->Param(6)->u.bd.value = c.reverse;
        ASSERT_EQ(host->Send(PF_Cmd_RENDER), PF_Err_NONE);
        // One byte is enough, since the four bytes of each input pixel are equal.
        EXPECT_EQ(PixelAt(host->OutputPixels(), c.x, c.y, 8)[0], c.second ? 2 : 1)
            << c.direction << " " << c.reverse << " at " << c.x << "," << c.y;
    }
}

// Without the pixel-format suite the application keeps its ARGB frames; the
// wipe takes BGRA only and gets converted copies.
TEST_F(TransitionRender, WipeWithoutArgbCapabilityGetsConvertedFrames) {
    Start(PremiereProCC2015(), "Quadrisel");
    // Must come before SetUpEffect, so that the set-up already runs without the suite.
    host->SetSuiteMode(kPFPixelFormatSuite, SuiteMode::Missing);
    SetUpEffect();
    Fill(host->InputPixels(), {255, 10, 20, 30});
    Fill(host->SecondPixels(), {255, 40, 50, 60});
    // Kept to show that the conversion works on copies and not on the application's frame.
    const std::vector<uint8_t> input = host->InputPixels();
    host->Time().current = 15;
    ASSERT_EQ(host->Send(PF_Cmd_RENDER), PF_Err_NONE);
    // The first corner shows the second frame and the opposite corner the first. Both are back in
    // the application's byte order, so the result was converted on the way out as well.
    EXPECT_EQ(PixelAt(host->OutputPixels(), 0, 0, 8), (std::vector<uint8_t>{255, 40, 50, 60}));
    EXPECT_EQ(PixelAt(host->OutputPixels(), 7, 5, 8), (std::vector<uint8_t>{255, 10, 20, 30}));
    EXPECT_EQ(host->InputPixels(), input);
    EXPECT_EQ(host->LiveHandles(), 2u) << "converted copies are freed";
}

// ---------------------------------------------------------------------------
// Smart rendering in After Effects

struct SmartWorlds {
    PF_EffectWorld input;
    PF_EffectWorld output;
    int checkouts = 0;
};
// The smart-render callbacks have no argument for user data, so they reach the worlds through this
// pointer. It must be set before the command is sent, and is cleared after each case because it
// points to a variable inside the loop.
SmartWorlds* g_Worlds = nullptr;

// Hands out the same input world whatever index is asked for.
PF_Err CheckoutPixels(PF_ProgPtr, A_long, PF_EffectWorld** world) {
    ++g_Worlds->checkouts;
    *world = &g_Worlds->input;
    return PF_Err_NONE;
}
PF_Err CheckinPixels(PF_ProgPtr, A_long) { return PF_Err_NONE; }
// The world stays owned by the test; the effect writes through it into the test's output buffer.
PF_Err CheckoutOutput(PF_ProgPtr, PF_EffectWorld** world) {
    *world = &g_Worlds->output;
    return PF_Err_NONE;
}

// Describes the buffer without owning it: the vector must outlive the world and must not be
// resized meanwhile. Rows are packed, so 2 float pixels of 16 bytes give rowbytes 32. The fields
// not set here are zero.
PF_EffectWorld WorldOver(std::vector<uint8_t>& pixels, int width, int height, int bytesPerPixel) {
    PF_EffectWorld world;
    std::memset(&world, 0, sizeof(world));
    world.data = pixels.data();
    world.width = width;
    world.height = height;
    world.rowbytes = width * bytesPerPixel;
    return world;
}

// The result and the rendering are separate expectations, because a format can be accepted without
// an error and still leave the output untouched, as ARGB64 does.
struct SmartCase {
    PF_PixelFormat format;
    PF_Err result;
    bool rendered;
};

TEST_F(TransitionRender, SmartRenderTakesArgbAndFloatWorlds) {
    const SmartCase cases[] = {{PF_PixelFormat_ARGB32, PF_Err_NONE, true},
                               {PF_PixelFormat_ARGB128, PF_Err_NONE, true},
                               {PF_PixelFormat_ARGB64, PF_Err_NONE, false},
                               {PF_FourCC('y', 'u', 'v', '8'), PF_Err_BAD_CALLBACK_PARAM, false}};
    Start(AfterEffects(), "Brakmoor");
    // The refusal does not stop the smart-render command from being handled, which is why the test
    // goes on without SetUpEffect.
    EXPECT_NE(host->GlobalSetup(), PF_Err_NONE) << "transitions are refused here";
    host->Time().current = 15;
    for (const SmartCase& c : cases) {
        const bool deep = c.format == PF_PixelFormat_ARGB128;
        // Four floats make 16 bytes. The other formats get 4 bytes per pixel, ARGB64 too, since
        // its case expects no pixel to be written; a case that renders it would need larger
        // buffers.
        const int bytes = deep ? 16 : 4;
        std::vector<uint8_t> in(2 * 2 * bytes), out(2 * 2 * bytes, 0);
        if (deep) {
            const float pixel[4] = {1.0f, 0.5f, 0.25f, 0.0f};
            for (int i = 0; i < 4; ++i) std::memcpy(in.data() + 16 * i, pixel, 16);
        } else {
            Fill(in, {200, 100, 50, 0});
        }
        // Fills input and output in declaration order; the counter keeps its initial 0.
        SmartWorlds worlds{WorldOver(in, 2, 2, bytes), WorldOver(out, 2, 2, bytes)};
        g_Worlds = &worlds;
        PF_SmartRenderCallbacks cb = {CheckoutPixels, CheckinPixels, CheckoutOutput};
        PF_SmartRenderInput input;
        std::memset(&input, 0, sizeof(input));
        PF_SmartRenderExtra extra = {&input, &cb};
        // The format is something the host reports and not a field of the world, so it has to be
        // set for each case before sending.
        host->SetWorldPixelFormat(c.format);
        EXPECT_EQ(host->Send(PF_Cmd_SMART_RENDER, &extra), c.result) << c.format;
        if (!c.rendered) {
            // The buffer began as zeros, so any byte written for an unsupported format would show.
            EXPECT_EQ(out, std::vector<uint8_t>(out.size(), 0)) << c.format;
        } else if (deep) {
            float first[4];
            std::memcpy(first, out.data(), 16);
            // No second picture is supplied, so halfway the input fades to half its value: 1.0 to
            // 0.5 and 0.5 to 0.25.
            EXPECT_FLOAT_EQ(first[0], 0.5f);
            EXPECT_FLOAT_EQ(first[1], 0.25f);
        } else {
            // The same fade in bytes: 200, 100, 50 become 100, 50, 25. The width passed is 2, the
            // size of these small worlds.
            EXPECT_EQ(PixelAt(out, 1, 1, 2), (std::vector<uint8_t>{100, 50, 25, 0}));
        }
        EXPECT_EQ(host->OpenSuites(), 0);
        g_Worlds = nullptr;
    }
    EXPECT_EQ(host->Send(PF_Cmd_SMART_RENDER, nullptr), PF_Err_BAD_CALLBACK_PARAM);
}

PF_Err CheckoutLayerRect(PF_ProgPtr, A_long index, A_long id, const PF_RenderRequest* request, A_long, A_long,
                         A_u_long, PF_CheckoutResult* result) {
    // Answers only a request for layer 0 under id 0. Anything else gets an error, so a wrong index
    // would leave the output rectangles without these values.
    if (index != 0 || id != 0 || !request) return PF_Err_INVALID_INDEX;
    result->result_rect = {2, 2, 6, 5};
    result->max_result_rect = {0, 0, 8, 6};
    return PF_Err_NONE;
}

TEST_F(TransitionRender, PreRenderExtendsTheResultByTheInput) {
    Start(AfterEffects(), "Brakmoor");
    PF_PreRenderInput input;
    std::memset(&input, 0, sizeof(input));
    PF_PreRenderOutput output;
    std::memset(&output, 0, sizeof(output));
    // Starts partly outside the layer's rectangle, so that both rectangles contribute edges to the
    // union.
    output.result_rect = {1, 3, 4, 4};
    PF_PreRenderCallbacks cb = {CheckoutLayerRect};
    PF_PreRenderExtra extra = {&input, &output, &cb};
    EXPECT_EQ(host->Send(PF_Cmd_SMART_PRE_RENDER, &extra), PF_Err_NONE);
    // The union takes the smaller left and top and the larger right and bottom: {1, 3, 4, 4} with
    // {2, 2, 6, 5} gives {1, 2, 6, 5}.
    EXPECT_EQ(output.result_rect.left, 1);
    EXPECT_EQ(output.result_rect.top, 2);
    EXPECT_EQ(output.result_rect.right, 6);
    EXPECT_EQ(output.result_rect.bottom, 5);
    // The maximum rectangle started as zeros and grows to the layer's right edge at 8.
    EXPECT_EQ(output.max_result_rect.right, 8);
    EXPECT_EQ(host->Send(PF_Cmd_SMART_PRE_RENDER, nullptr), PF_Err_BAD_CALLBACK_PARAM);
}

// ---------------------------------------------------------------------------
// GPU rendering (the stand-in's EGL context; these fail without one)

struct RoadCase {
    const char* label;
    // A function and not a finished profile, so the profile is made when the test runs and not
    // when the cases are listed.
    AppProfile (*profile)();
    // True makes the checkout of the second frame fail, so both roads must agree on the empty
    // replacement.
    bool secondFails;
};

// GoogleTest finds this through the namespace of RoadCase and prints the label in place of the raw
// bytes. It has to stay in the same namespace as the type.
void PrintTo(const RoadCase& c, std::ostream* os) { *os << c.label; }

// Adds the case parameter to the rendering fixture. WithParamInterface does not derive from Test,
// so the fixture keeps a single Test base.
class Roads : public TransitionRender, public ::testing::WithParamInterface<RoadCase> {};

// The same render on the GPU, then with "Forced CPU" on the CPU: the
// set-up reports the road, and both results agree.
TEST_P(Roads, GpuAndCpuRendersAgree) {
    const RoadCase& c = GetParam();
    Start(c.profile(), "Brakmoor");
    SetUpEffect();
    ASSERT_NE(host->OutData().out_flags2 & kGPURenderFlag, 0) << "no GPU road (no GL context?)";
    auto& a = host->InputPixels();
    auto& b = host->SecondPixels();
    // Gives neighbouring bytes different values, so that swapped channels, rows or inputs would
    // show. Both patterns wrap at 256: for i = 40, 283 becomes 27; for i = 52, -5 becomes 251.
    for (size_t i = 0; i < a.size(); ++i) {
        a[i] = static_cast<uint8_t>(i * 7 + 3);
        b[i] = static_cast<uint8_t>(255 - i * 5);
    }
    const std::vector<uint8_t> second = b;
    host->SetSecondCheckoutFails(c.secondFails);
    // A third of the way and not half, so that exchanging the two inputs gives another result.
    host->Time().current = 10;

    ASSERT_EQ(host->Send(PF_Cmd_RENDER), PF_Err_NONE);
    // Taken as a copy, because the output buffer is cleared and used again for the second render.
    const std::vector<uint8_t> gpu = host->OutputPixels();
    EXPECT_EQ(host->SecondPixels(), second);
    EXPECT_EQ(Calls(1), 1) << "rendered on the GPU";
    EXPECT_EQ(Calls(0), 0);

    SetForcedCPU("yes");
    // Clears the GPU's picture; otherwise a CPU render that wrote nothing would seem to agree
    // perfectly.
    std::fill(host->OutputPixels().begin(), host->OutputPixels().end(), 0);
    ASSERT_EQ(host->Send(PF_Cmd_RENDER), PF_Err_NONE);
    const std::vector<uint8_t> cpu = host->OutputPixels();
    EXPECT_EQ(Calls(0), 1) << "rendered on the CPU";
    EXPECT_EQ(Calls(1), 1);
    ASSERT_EQ(gpu.size(), cpu.size());
    int worst = 0;
    // The bytes are promoted to int before the subtraction, so the difference may be negative and
    // abs sees its true size.
    for (size_t i = 0; i < gpu.size(); ++i) worst = std::max(worst, std::abs(gpu[i] - cpu[i]));
    // One step per byte is allowed, as the two roads may round differently.
    EXPECT_LE(worst, 1);
    // Two empty pictures would agree too, so the result must contain something.
    EXPECT_NE(cpu, std::vector<uint8_t>(cpu.size(), 0));

    // Cleared first, so that the flag seen afterwards can only come from the new set-up. The
    // global set-up is repeated because that is where the road is reported.
    host->OutData().out_flags2 = 0;
    ASSERT_EQ(host->GlobalSetup(), PF_Err_NONE);
    EXPECT_EQ(host->OutData().out_flags2 & kGPURenderFlag, 0) << "the road is the CPU now";
    // No clearing is needed this time: the check above has shown that the flag is off.
    SetForcedCPU("no");
    ASSERT_EQ(host->GlobalSetup(), PF_Err_NONE);
    EXPECT_NE(host->OutData().out_flags2 & kGPURenderFlag, 0) << "and the GPU again";
}

// The cases cover a second frame in normal order, one that arrives reversed, and one that cannot
// be checked out, so the agreement is tested on each way of obtaining that frame.
INSTANTIATE_TEST_SUITE_P(Transitions, Roads,
                         ::testing::Values(RoadCase{"Current", PremiereProCC2015, false},
                                           RoadCase{"SwappedSecondFrame", PremiereProCC, false},
                                           RoadCase{"NoSecondFrame", PremiereProCC2015, true}));

}  // namespace
