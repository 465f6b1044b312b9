// The "Presets" popup, the "Options" arbitrary data and the Info/Help strip
// of the dissolve in the simulated application.
#include <gtest/gtest.h>

#include <AdobeCustomUI.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "AdobeHost.h"
#include "BundleSandbox.h"
#include "HalcrestControl.h"

using namespace adobehost;

namespace {

// Indices into the host's parameter list, the same numbers that Param() takes and that param_index
// carries. Index 1 is the options strip, which the strip's events below name as well.
const A_long kPopup = 2, kAmount = 3;
// Choices: 1 "Full", 2 "Half", 3 separator, 4 "Open Preset:", 5 "Save Preset As:".
const A_long kHalf = 2, kSeparator = 3, kOpen = 4, kSave = 5;
// Compared as a value and not dereferenced here. The integer is widened to pointer size before the
// cast. It has to equal what the plug-in expects, since NEW_FUNC with another pointer is answered
// with an error.
void* const kRefcon = reinterpret_cast<void*>(static_cast<uintptr_t>(0x4F505453));

class TransitionPresets : public ::testing::Test {
protected:
    // Returns void because the ASSERT macros return from the function that holds them.
    void Start(const AppProfile& profile) {
        const std::string bundle = sandbox.Copy("Brakmoor");
        const std::string halcrest = sandbox.Copy("Halcrest");
        ASSERT_FALSE(bundle.empty() || halcrest.empty());
        // Kept for Control, whose dlopen must name the very file the plug-in has loaded.
        halcrestFile = BundleSandbox::Executable(halcrest, "Halcrest");
        host = std::make_unique<AdobeHost>(profile);
        ASSERT_TRUE(host->Load(bundle)) << host->LoadError();
        host->GlobalSetup();  // refused outside Premiere Pro; the link is loaded all the same
        ASSERT_EQ(host->Send(PF_Cmd_PARAMS_SETUP), PF_Err_NONE);
        ASSERT_EQ(host->ParamCount(), 5u);
        // Comes after the set-up, because Control finds the host bundle only once the plug-in has
        // brought it into the process.
        control = Control();
        ASSERT_NE(control, nullptr);
    }
    // The order matters: Release runs code inside the library, so it precedes dlclose, and the
    // plug-in is set down last. The guards let this run after a Start that stopped half-way.
    void TearDown() override {
        if (control) control->Release();
        if (library) dlclose(library);
        if (host && host->IsLoaded()) {
            host->GlobalSetdown();
            // The streamed part is evaluated only when the expectation fails, so front() is not
            // reached on an empty list.
            EXPECT_TRUE(host->DirectParamWrites().empty()) << host->DirectParamWrites().front();
            EXPECT_TRUE(host->Faults().empty()) << host->Faults().front();
            EXPECT_EQ(host->LockedHandles(), 0u);
        }
    }
    // RTLD_NOLOAD returns a handle only for a library that is already loaded, so this reaches the
    // instance the plug-in uses and not a second one with its own state. The handle still counts
    // as a reference, which TearDown gives back. If a step fails the answer is null; otherwise the
    // caller owns one reference to it.
    IHalcrestTestControl* Control() {
        library = dlopen(halcrestFile.c_str(), RTLD_NOW | RTLD_NOLOAD);
        auto get = library ? reinterpret_cast<IUnknown* (*)()>(dlsym(library, "GetHalcrest")) : nullptr;
        IUnknown* manager = get ? get() : nullptr;
        void* answer = nullptr;
        if (manager) {
            manager->QueryInterface(IID_HalcrestTestControl, &answer);
            // The queried interface holds a reference of its own, so the manager can go at once.
            manager->Release();
        }
        return static_cast<IHalcrestTestControl*>(answer);
    }
    // Reports a user change of one parameter without touching its value; Choose writes the value
    // first and then comes here.
    PF_Err Changed(A_long index) {
        struct {
            A_long param_index;
        } extra = {index};
        // Cleared so that flags seen after the command were set by this command and not by an
        // earlier one.
        host->OutData().out_flags = 0;
        return host->Send(PF_Cmd_USER_CHANGED_PARAM, &extra);
    }
    // The value is written before the command goes out, because the plug-in learns the choice from
    // the parameter; the command carries just the index.
    PF_Err Choose(A_long choice) {
        host->Param(kPopup)->u.pd.value = choice;
        return Changed(kPopup);
    }
    // Builds a preset of sliders in the given order. Values are fractions of the slider's range:
    // 0.25 here is read back as an Amount of 25.0.
    static CEffectPreset SliderPreset(std::initializer_list<float> values) {
        CEffectPreset preset;
        for (float v : values) {
            EffectParam p;
            // Clears the whole value union, so the bytes a float does not cover are defined too.
            std::memset(&p, 0, sizeof(p));
            p.type = PT_Slider;
            p.value.f = v;
            preset.AddParam(&p);
        }
        return preset;
    }
    double Amount() { return host->Param(kAmount)->u.fs_d.value; }

    // Declared before host, hence destroyed after it: the copied bundles outlive the host that
    // loaded them.
    BundleSandbox sandbox;
    std::string halcrestFile;
    std::unique_ptr<AdobeHost> host;
    // The extra reference taken by Control; null as long as the bundle was not found.
    void* library = nullptr;
    IHalcrestTestControl* control = nullptr;
};

// A built-in preset keeps its own name in the popup, whereas an opened file leaves the popup on
// the separator.
TEST_F(TransitionPresets, BuiltInPresetIsAppliedAndStaysChosen) {
    Start(PremiereProCC2015());
    EXPECT_EQ(Choose(kHalf), PF_Err_NONE);
    EXPECT_DOUBLE_EQ(Amount(), 50.0);
    // Recorded calls are matched as text, the function's name followed by the parameter index; 3
    // is kAmount.
    EXPECT_TRUE(host->Called("PF_UpdateParamUI 3"));
    EXPECT_EQ(host->Param(kPopup)->u.pd.value, kHalf);
    // The mask holds two bits. Comparing with the whole mask demands both; a test for non-zero
    // would pass with one of them.
    EXPECT_EQ(host->OutData().out_flags & 0x420000, 0x420000);
    EXPECT_EQ(host->OpenSuites(), 0);
}

// The command alone moves the popup: Amount keeps the value the preset gave it.
TEST_F(TransitionPresets, ChangingAParameterMovesThePopupToTheSeparator) {
    Start(PremiereProCC2015());
    ASSERT_EQ(Choose(kHalf), PF_Err_NONE);
    // Forgets the calls made while the preset was applied, so the update found below belongs to
    // the change of Amount.
    host->ClearCalls();
    EXPECT_EQ(Changed(kAmount), PF_Err_NONE);
    EXPECT_EQ(host->Param(kPopup)->u.pd.value, kSeparator);
    EXPECT_TRUE(host->Called("PF_UpdateParamUI 2"));
    // Needed again: the popup's update just recorded would otherwise make the negative check fail.
    host->ClearCalls();
    EXPECT_EQ(Changed(1), PF_Err_NONE);
    EXPECT_FALSE(host->Called("PF_UpdateParamUI 2")) << "the options strip changes nothing";
}

TEST_F(TransitionPresets, OpenPresetAppliesTheFileBoundedByTheParameters) {
    Start(PremiereProCC2015());
    const CEffectPreset stored = SliderPreset({0.25f, 0.5f, 0.75f, 1.0f});  // more values than parameters
    // The plug-in looks its file up under this same pair of family and number;
    // SavePresetStoresTheCurrentValues reads it back with the same pair.
    control->StorePreset("Transitions", 23, &stored);
    EXPECT_EQ(Choose(kOpen), PF_Err_NONE);
    // The first value lands on the one slider, 0.25 becoming 25.0; the three values after it have
    // no parameter to go to.
    EXPECT_DOUBLE_EQ(Amount(), 25.0);
    EXPECT_EQ(host->Param(kPopup)->u.pd.value, kSeparator);
    EXPECT_EQ(host->CountCalls("PF_UpdateParamUI"), 2) << "one parameter and the popup";
}

// A preset file may hold a value of another kind than the parameter it
// lands on: such a value is skipped, the others are applied.
TEST_F(TransitionPresets, OpenPresetSkipsValuesOfAnotherKind) {
    Start(PremiereProCC2015());
    CEffectPreset stored;
    EffectParam point;
    std::memset(&point, 0, sizeof(point));
    // The first stored value meets the slider, so the kinds differ at the very first position.
    point.type = PT_Point;
    point.value.pt[0] = 0.5f;
    point.value.pt[1] = 0.5f;
    stored.AddParam(&point);
    control->StorePreset("Transitions", 23, &stored);
    // Read from the host instead of written as a constant, so the test does not depend on the
    // slider's default.
    const double before = Amount();
    EXPECT_EQ(Choose(kOpen), PF_Err_NONE);
    EXPECT_DOUBLE_EQ(Amount(), before);
    // A skipped value must not even cause a rewrite of the old one.
    EXPECT_FALSE(host->Called("PF_UpdateParamUI 3"));
    // The popup leaves "Open Preset:" even though the file changed no parameter.
    EXPECT_EQ(host->Param(kPopup)->u.pd.value, kSeparator);
}

// In Premiere Pro the popup changes only through the application's update.
TEST_F(TransitionPresets, PopupMovesOnlyThroughTheUpdateInPremiere) {
    Start(PremiereProCC2015());
    // Failing keeps the suite obtainable but makes its calls fail; Missing, used further down,
    // makes the suite itself unobtainable.
    host->SetSuiteMode(kPFParamUtilsSuite, SuiteMode::Failing);
    // Set directly and not with Choose, since applying the preset would need the suite that now
    // fails.
    host->Param(kPopup)->u.pd.value = kHalf;
    EXPECT_EQ(Changed(kAmount), PF_Err_NONE);
    // The update was attempted, so the unchanged popup below is due to the failure and not to a
    // path that skipped it.
    EXPECT_TRUE(host->Called("PF_UpdateParamUI 2"));
    EXPECT_EQ(host->Param(kPopup)->u.pd.value, kHalf) << "the update failed: nothing changed";
}

TEST_F(TransitionPresets, SavePresetStoresTheCurrentValues) {
    Start(PremiereProCC2015());
    host->Param(kAmount)->u.fs_d.value = 40.0;
    // Saving reads Amount and scales it back to a fraction, the reverse of opening: 40.0 is stored
    // as 0.4.
    EXPECT_EQ(Choose(kSave), PF_Err_NONE);
    CEffectPreset saved;
    ASSERT_TRUE(control->GetStoredPreset("Transitions", 23, &saved));
    EXPECT_STREQ(saved.m_szFamily, "Transitions");
    EXPECT_STREQ(saved.m_szEffect, "Dissolve");
    // One value, the slider's: the options data, the popup and the input layer have no place in a
    // preset.
    ASSERT_EQ(saved.GetParamCount(), 1u);
    EXPECT_FLOAT_EQ(saved.GetParam(0)->value.f, 0.4f);
    EXPECT_EQ(host->Param(kPopup)->u.pd.value, kSeparator);
}

// Older versions send one choice as two commands: the first loads the file,
// the second applies what the first loaded.
TEST_F(TransitionPresets, OlderVersionsHandTheLoadedPresetToTheSecondCommand) {
    Start(PremiereProCS4());
    const CEffectPreset first = SliderPreset({0.25f});
    control->StorePreset("Transitions", 23, &first);
    // The first command of the pair loads the file and already applies it, so 0.25 shows as 25.0
    // here.
    EXPECT_EQ(Choose(kOpen), PF_Err_NONE);
    EXPECT_DOUBLE_EQ(Amount(), 25.0);

    const CEffectPreset changed = SliderPreset({0.75f});
    // Swapping the file between the two commands tells the cases apart: a reload would give 75.0,
    // the kept preset gives 25.0.
    control->StorePreset("Transitions", 23, &changed);
    // Moved away from 25.0, so finding that value again proves it was applied and not merely left
    // over.
    host->Param(kAmount)->u.fs_d.value = 0.0;
    EXPECT_EQ(Choose(kOpen), PF_Err_NONE);
    EXPECT_DOUBLE_EQ(Amount(), 25.0) << "the second command applies the first one's preset";

    // The pair is complete, so the third command starts a new choice and reads the replaced file.
    host->Param(kAmount)->u.fs_d.value = 0.0;
    EXPECT_EQ(Choose(kOpen), PF_Err_NONE);
    EXPECT_DOUBLE_EQ(Amount(), 75.0) << "a new choice loads again";
}

TEST_F(TransitionPresets, MissingParamUtilsSuiteEndsTheCommandWithMissingSuite) {
    Start(PremiereProCC2015());
    // Taken away after Start, so the parameters were registered normally and just the change
    // command meets the gap.
    host->SetSuiteMode(kPFParamUtilsSuite, SuiteMode::Missing);
    EXPECT_EQ(Choose(kHalf), PF_Err_BAD_CALLBACK_PARAM);
}

// ---------------------------------------------------------------------------
// "Options" arbitrary data

class OptionsData : public TransitionPresets {
protected:
    // The plug-in gets a pointer to the caller's structure and answers through the pointers stored
    // in its union, so the variables behind them must live until Send returns.
    PF_Err Arb(PF_ArbParamsExtra& extra) { return host->Send(PF_Cmd_ARBITRARY_CALLBACK, &extra); }
    // Zeroing leaves each pointer in the union null. A test that sends the result without filling
    // in the union is therefore testing missing pointers. The id is the one the "Options"
    // parameter is registered with.
    static PF_ArbParamsExtra Extra(PF_FunctionSelector which) {
        PF_ArbParamsExtra extra;
        std::memset(&extra, 0, sizeof(extra));
        extra.which_function = which;
        extra.id = 1234;
        return extra;
    }
};

// Follows one piece of data through its life: made with defaults, measured, flattened, rebuilt
// from other flat data, compared and disposed of.
TEST_F(OptionsData, RoundTripThroughFlattening) {
    Start(PremiereProCC2015());
    // Counted after Start because the registered default data is itself a live handle.
    const size_t handles = host->LiveHandles();

    PF_Handle made = nullptr;
    PF_ArbParamsExtra extra = Extra(PF_Arbitrary_NEW_FUNC);
    extra.u.new_func_params = {kRefcon, &made};
    ASSERT_EQ(Arb(extra), PF_Err_NONE);
    ASSERT_NE(made, nullptr);

    A_u_long size = 0;
    extra = Extra(PF_Arbitrary_FLAT_SIZE_FUNC);
    extra.u.flat_size_func_params = {nullptr, made, &size};
    ASSERT_EQ(Arb(extra), PF_Err_NONE);
    EXPECT_EQ(size, 8u);

    int32_t flat[2] = {0, 0};
    extra = Extra(PF_Arbitrary_FLATTEN_FUNC);
    // The buffer size is given in bytes: two 32-bit integers make 8.
    extra.u.flatten_func_params = {nullptr, made, 8, flat};
    ASSERT_EQ(Arb(extra), PF_Err_NONE);
    EXPECT_EQ(flat[0], 60);
    EXPECT_EQ(flat[1], 18);

    // Differs from the defaults 60 and 18, so the check sees the flat input and not freshly made
    // default data.
    const int32_t other[2] = {7, 9};
    PF_Handle unflat = nullptr;
    extra = Extra(PF_Arbitrary_UNFLATTEN_FUNC);
    extra.u.unflatten_func_params = {nullptr, 8, other, &unflat};
    ASSERT_EQ(Arb(extra), PF_Err_NONE);
    ASSERT_NE(unflat, nullptr);
    EXPECT_EQ(std::memcmp(host->LockHandle(unflat), other, 8), 0);

    // Starts at a value other than the expected one, so the 0 below must have been written.
    A_long compare = -1;
    extra = Extra(PF_Arbitrary_COMPARE_FUNC);
    extra.u.compare_func_params = {nullptr, made, unflat, &compare};
    ASSERT_EQ(Arb(extra), PF_Err_NONE);
    // The answer is 0 although the two handles hold 60, 18 and 7, 9: the result does not reflect
    // their contents.
    EXPECT_EQ(compare, 0);

    A_u_long printSize = 0;
    extra = Extra(PF_Arbitrary_PRINT_SIZE_FUNC);
    extra.u.print_size_func_params = {kRefcon, made, &printSize};
    ASSERT_EQ(Arb(extra), PF_Err_NONE);
    EXPECT_EQ(printSize, 512u);

    // Both handles belong to the test once the plug-in has made them, and go back through the
    // plug-in's own dispose function.
    for (PF_Handle h : {made, unflat}) {
        extra = Extra(PF_Arbitrary_DISPOSE_FUNC);
        extra.u.dispose_func_params = {kRefcon, h};
        ASSERT_EQ(Arb(extra), PF_Err_NONE);
    }
    EXPECT_EQ(host->LiveHandles(), handles);
}

// The flat form is read from a handle only when the handle holds it all.
TEST_F(OptionsData, FlattenRefusesAShortHandle) {
    Start(PremiereProCC2015());
    // Half of the 8 bytes the flat form needs, while the size passed below is the right one, so
    // the refusal can only come from the handle.
    PF_Handle shortHandle = host->NewHandle(4);
    std::memset(host->LockHandle(shortHandle), 0xAB, 4);
    // Marker values: if even part of the handle were copied before the refusal, the first entry
    // would no longer be -1.
    int32_t flat[2] = {-1, -1};
    PF_ArbParamsExtra extra = Extra(PF_Arbitrary_FLATTEN_FUNC);
    extra.u.flatten_func_params = {nullptr, shortHandle, 8, flat};
    EXPECT_EQ(Arb(extra), PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(flat[0], -1);
    EXPECT_EQ(flat[1], -1);
    host->DisposeHandle(shortHandle);
}

// The default data of "Options" goes back when the application refuses the
// parameter.
TEST(OptionsDefault, IsDisposedWhenTheAdditionFails) {
    // Built without the fixture, whose Start insists on a successful parameter set-up.
    BundleSandbox sandbox;
    const std::string bundle = sandbox.Copy("Brakmoor");
    // The second copy is made only if the first succeeded. Its path is not kept, as this test
    // needs no control interface.
    ASSERT_FALSE(bundle.empty() || sandbox.Copy("Halcrest").empty());
    AdobeHost host(PremiereProCC2015());
    ASSERT_TRUE(host.Load(bundle)) << host.LoadError();
    ASSERT_EQ(host.GlobalSetup(), PF_Err_NONE);
    host.SetAddParamFailsAt(0);  // every addition fails
    EXPECT_EQ(host.Send(PF_Cmd_PARAMS_SETUP), kSuiteFailure) << "the set-up went on to the popup";
    // The popup was still offered after "Options" had been refused, so the error is returned after
    // further additions were tried.
    EXPECT_EQ(host.Called("add_param -1 Presets"), true);
    // Zero and not one: no parameter took over the default data, so its handle must be gone.
    EXPECT_EQ(host.LiveHandles(), 0u);
    host.GlobalSetdown();
}

// The functions answer a foreign reference value differently: NEW and DISPOSE report damage, COPY
// and INTERP report success but make nothing, PRINT_SIZE reports an unrecognized type. The outputs
// are checked after the group, since a success code alone does not show that nothing was made.
TEST_F(OptionsData, WrongRefconAndBadPointersAreRefusedCleanly) {
    Start(PremiereProCC2015());
    const size_t handles = host->LiveHandles();
    int other = 0;
    // A valid address that cannot be equal to kRefcon's value by intent, taken from a local
    // variable.
    void* wrong = &other;
    PF_Handle made = nullptr;
    A_u_long size = 0;

    PF_ArbParamsExtra extra = Extra(PF_Arbitrary_NEW_FUNC);
    extra.u.new_func_params = {wrong, &made};
    EXPECT_EQ(Arb(extra), PF_Err_INTERNAL_STRUCT_DAMAGED);
    extra = Extra(PF_Arbitrary_DISPOSE_FUNC);
    extra.u.dispose_func_params = {wrong, nullptr};
    EXPECT_EQ(Arb(extra), PF_Err_INTERNAL_STRUCT_DAMAGED);
    extra = Extra(PF_Arbitrary_COPY_FUNC);
    extra.u.copy_func_params = {wrong, nullptr, &made};
    EXPECT_EQ(Arb(extra), PF_Err_NONE);
    extra = Extra(PF_Arbitrary_INTERP_FUNC);
    extra.u.interp_func_params = {wrong, nullptr, nullptr, 0.5, &made};
    EXPECT_EQ(Arb(extra), PF_Err_NONE);
    extra = Extra(PF_Arbitrary_PRINT_SIZE_FUNC);
    extra.u.print_size_func_params = {wrong, nullptr, &size};
    EXPECT_EQ(Arb(extra), PF_Err_UNRECOGNIZED_PARAM_TYPE);
    // Shared by the NEW, COPY and INTERP calls above, so one check covers the three.
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(size, 0u);

    // Missing pointers and wrong sizes.
    extra = Extra(PF_Arbitrary_NEW_FUNC);
    // The reference value is right this time, which leaves the missing destination as the reason
    // for the error.
    extra.u.new_func_params = {kRefcon, nullptr};
    EXPECT_EQ(Arb(extra), PF_Err_BAD_CALLBACK_PARAM);
    extra = Extra(PF_Arbitrary_FLAT_SIZE_FUNC);
    EXPECT_EQ(Arb(extra), PF_Err_BAD_CALLBACK_PARAM);
    extra = Extra(PF_Arbitrary_FLATTEN_FUNC);
    extra.u.flatten_func_params = {nullptr, nullptr, 8, nullptr};
    EXPECT_EQ(Arb(extra), PF_Err_BAD_CALLBACK_PARAM);
    extra = Extra(PF_Arbitrary_UNFLATTEN_FUNC);
    // A size other than 8 is not an error: the call succeeds and leaves the handle null, so a
    // caller has to look at the handle and not at the code.
    extra.u.unflatten_func_params = {nullptr, 4, nullptr, &made};
    EXPECT_EQ(Arb(extra), PF_Err_NONE);
    EXPECT_EQ(made, nullptr) << "a wrong size makes nothing";
    extra = Extra(PF_Arbitrary_COMPARE_FUNC);
    EXPECT_EQ(Arb(extra), PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(host->Send(PF_Cmd_ARBITRARY_CALLBACK, nullptr), PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(host->LiveHandles(), handles);
}

// ---------------------------------------------------------------------------
// The Info/Help strip

class OptionsStrip : public TransitionPresets {
protected:
    // An event over the strip, whose frame starts at (100, 40).
    static PF_EventExtra Event(A_long type, A_long h = 0, A_long v = 0, A_long area = PF_EA_CONTROL) {
        PF_EventExtra e;
        std::memset(&e, 0, sizeof(e));
        e.e_type = type;
        e.effect_win.area = area;
        e.effect_win.index = 1;
        // Left, top, right, bottom. The buttons' coordinates in the tests below are worked out
        // from this frame and move with it.
        e.effect_win.current_frame = {100, 40, 400, 60};
        // The event data is a union, so only the member that belongs to the type is filled; a draw
        // event leaves it zero.
        if (type == PF_Event_DO_CLICK) e.u.do_click.screen_point = {h, v};
        if (type == PF_Event_ADJUST_CURSOR) e.u.adjust_cursor.screen_point = {h, v};
        return e;
    }
};

// A point and how much each popup counter must grow when it is clicked, 0 or 1.
struct HitCase {
    A_long h, v;
    int info, help;
};

// The points sit on both sides of the edges: x 136 is border and misses, 137 is the first hit, 195
// the last, 196 misses. Each point is sent as a click and as a cursor move, so the two must agree
// on the buttons' areas.
TEST_F(OptionsStrip, ClicksOpenTheButtonsPopupsInsideTheirBorders) {
    // Premiere Pro: "Info" spans x 136..196, "Help" 206..266, y 41..58, borders outside.
    const HitCase cases[] = {{137, 50, 1, 0}, {195, 57, 1, 0}, {196, 50, 0, 0}, {136, 50, 0, 0}, {150, 41, 0, 0},
                             {150, 58, 0, 0}, {207, 42, 0, 1}, {265, 50, 0, 1}, {266, 50, 0, 0}, {300, 50, 0, 0}};
    Start(PremiereProCC2015());
    for (const HitCase& c : cases) {
        // The counters run on through the loop, so a case is judged by the difference it makes.
        const int info = control->GetInfoPopupCount(), help = control->GetHelpPopupCount();
        PF_EventExtra e = Event(PF_Event_DO_CLICK, c.h, c.v);
        EXPECT_EQ(host->Send(PF_Cmd_EVENT, &e), PF_Err_NONE);
        EXPECT_EQ(control->GetInfoPopupCount() - info, c.info) << c.h << "," << c.v;
        EXPECT_EQ(control->GetHelpPopupCount() - help, c.help) << c.h << "," << c.v;

        PF_EventExtra cursor = Event(PF_Event_ADJUST_CURSOR, c.h, c.v);
        EXPECT_EQ(host->Send(PF_Cmd_EVENT, &cursor), PF_Err_NONE);
        // The condition groups as (info or help) ? 23 : 2, so one cursor value covers both
        // buttons.
        EXPECT_EQ(cursor.u.adjust_cursor.set_cursor, c.info || c.help ? 23 : 2) << c.h << "," << c.v;
    }
    // Outside the control area nothing happens.
    const int info = control->GetInfoPopupCount();
    // The point (150, 50) lies inside "Info", so only the different area can keep the popup shut.
    PF_EventExtra e = Event(PF_Event_DO_CLICK, 150, 50, 1);
    EXPECT_EQ(host->Send(PF_Cmd_EVENT, &e), PF_Err_NONE);
    EXPECT_EQ(control->GetInfoPopupCount(), info);
    PF_EventExtra cursor = Event(PF_Event_ADJUST_CURSOR, 150, 50, 1);
    host->Send(PF_Cmd_EVENT, &cursor);
    // Still the zero from Event: outside the control area the cursor is left alone, whereas bare
    // strip sets it to 2.
    EXPECT_EQ(cursor.u.adjust_cursor.set_cursor, 0);
}

TEST_F(OptionsStrip, DrawingPaintsTheStripAndBothButtons) {
    Start(PremiereProCC2015());
    host->ClearCalls();
    PF_EventExtra e = Event(PF_Event_DRAW);
    EXPECT_EQ(host->Send(PF_Cmd_EVENT, &e), PF_Err_NONE);
    EXPECT_EQ(e.evt_out_flags & 1, 1);
    // Position and size follow from the frame: x 100, y 40, width 400 - 100 = 300. The height is
    // 21, one more than 60 - 40.
    EXPECT_TRUE(host->Called("PaintRect 29 100 40 300 21"));
    EXPECT_TRUE(host->Called("DrawString Info 166 54.5 1")) << "centre (136 + 196) / 2, baseline (41 + 58 + 10) / 2";
    // Centre (206 + 266) / 2 = 236; the baseline is the same as for "Info".
    EXPECT_TRUE(host->Called("DrawString Help 236 54.5 1"));
    EXPECT_EQ(host->CountCalls("FillPath"), 2);
    EXPECT_EQ(host->CountCalls("StrokePath"), 2);
    EXPECT_EQ(host->LiveDrawObjects(), 0) << "every drawing object is released";
    EXPECT_EQ(host->OpenSuites(), 0);

    // Other parameters are not drawn; a missing suite is reported.
    PF_EventExtra other = Event(PF_Event_DRAW);
    // Index 3 is the slider, whose draw event is accepted without an error and without drawing.
    other.effect_win.index = 3;
    host->ClearCalls();
    EXPECT_EQ(host->Send(PF_Cmd_EVENT, &other), PF_Err_NONE);
    EXPECT_EQ(host->CountCalls("DrawString"), 0);
    host->SetSuiteMode(kDRAWBOT_SurfaceSuite, SuiteMode::Missing);
    EXPECT_EQ(host->Send(PF_Cmd_EVENT, &e), PF_Err_BAD_CALLBACK_PARAM);
    // Suites acquired before the missing one must be given back on the error path too.
    EXPECT_EQ(host->OpenSuites(), 0);
}

// Each count is 2 because both buttons are drawn in the same colours.
TEST_F(OptionsStrip, ButtonsTakeTheApplicationColoursOrTheDefaults) {
    Start(PremiereProCC2015());
    PF_EventExtra e = Event(PF_Event_DRAW);
    host->ClearCalls();
    ASSERT_EQ(host->Send(PF_Cmd_EVENT, &e), PF_Err_NONE);
    // The simulator answers colour n with 0x1000 * n in each channel.
    EXPECT_EQ(host->CountCalls("NewPen 0.437507 1"), 2) << "outline: colour 7";
    // A 16-bit channel is divided by 65535: colour 10 is 0xA000, and 40960 / 65535 gives 0.62501.
    EXPECT_EQ(host->CountCalls("NewBrush 0.62501"), 2) << "fill: colour 10";
    EXPECT_EQ(host->CountCalls("NewBrush 0.562509"), 2) << "label: colour 9";
    // Without the application's colours the drawing still succeeds, now with fixed defaults:
    // 0x7F7F is 32639, and 32639 / 65535 gives 0.498039.
    host->SetSuiteMode(kPFAppSuite, SuiteMode::Failing);
    host->ClearCalls();
    ASSERT_EQ(host->Send(PF_Cmd_EVENT, &e), PF_Err_NONE);
    EXPECT_EQ(host->CountCalls("NewPen 0.14902 1"), 2) << "outline 0x2626";
    EXPECT_EQ(host->CountCalls("NewBrush 0.498039"), 2) << "fill 0x7F7F";
    EXPECT_EQ(host->CountCalls("NewBrush 0.901961"), 2) << "label 0xE6E6";
}

}  // namespace
