// One transition plug-in in the simulated application, with the stand-in
// host bundle loaded first so its test control can be used before the first
// command. At the end every check a real application would make must hold.
#pragma once

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <memory>
#include <string>

#include "AdobeHost.h"
#include "BundleSandbox.h"
#include "HalcrestControl.h"
#include "Transitions/Transitions.h"

// Fixture that runs a plug-in through a whole host lifetime and gives tests a handle for steering
// and counting. A test calls Start first, since the setting and call-count helpers go through the
// control pointer it obtains. Switches and settings may then be changed before or after
// SetUpEffect, which sends the setup commands, and renders follow. TearDown reverses this: effect,
// control, library.
class TransitionSession : public ::testing::Test {
protected:
    // Fresh copies of the plug-in and the host bundle.
    void Start(const adobehost::AppProfile& profile, const std::string& plugin = "Brakmoor") {
        const std::string bundle = sandbox.Copy(plugin);
        const std::string halcrest = sandbox.Copy("Halcrest");
        ASSERT_FALSE(bundle.empty() || halcrest.empty());
        library = dlopen(BundleSandbox::Executable(halcrest, "Halcrest").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        auto get = reinterpret_cast<IUnknown* (*)()>(dlsym(library, "GetHalcrest"));
        IUnknown* manager = get ? get() : nullptr;
        void* answer = nullptr;
        // QueryInterface hands back a reference of its own, so the manager can be released at
        // once; TearDown releases the control.
        if (manager) {
            manager->QueryInterface(IID_HalcrestTestControl, &answer);
            manager->Release();
        }
        control = static_cast<IHalcrestTestControl*>(answer);
        ASSERT_NE(control, nullptr);
        host = std::make_unique<adobehost::AdobeHost>(profile);
        ASSERT_TRUE(host->Load(bundle)) << host->LoadError();
    }
    void SetUpEffect() {
        ASSERT_EQ(host->GlobalSetup(), PF_Err_NONE);
        ASSERT_EQ(host->Send(PF_Cmd_PARAMS_SETUP), PF_Err_NONE);
        ASSERT_EQ(host->Send(PF_Cmd_SEQUENCE_SETUP), PF_Err_NONE);
    }
    void TearDown() override {
        // Runs even after a failed assertion in Start, when these pointers may still be null.
        if (host && host->IsLoaded()) {
            host->Send(PF_Cmd_SEQUENCE_SETDOWN);
            host->GlobalSetdown();
            // Counted only after both setdowns, so whatever the plug-in gives back there is not
            // reported as a leak.
            EXPECT_EQ(host->CheckedOutLayers(), 0);
            EXPECT_EQ(host->OpenSuites(), 0);
            EXPECT_TRUE(host->Faults().empty()) << host->Faults().front();
            EXPECT_TRUE(host->DirectParamWrites().empty()) << host->DirectParamWrites().front();
            EXPECT_EQ(host->LockedHandles(), 0u);
            EXPECT_TRUE(host->GuardsIntact()) << "a write past the end of a row";
        }
        if (control) {
            control->SetGLContextOffered(true);
            control->Release();
        }
        // Last, because the control's code lives in this library.
        if (library) dlclose(library);
    }
    void ForcedCPU(const char* value) { control->SetSetting("Transitions", kTransitionDissolve, "Forced CPU", value); }
    // Counts are kept per transition: a wipe test must pass kTransitionWipe.
    int Calls(TransitionCall call, int number = kTransitionDissolve) {
        return control->GetTransitionCallCount(number, call);
    }

    BundleSandbox sandbox;
    void* library = nullptr;
    IHalcrestTestControl* control = nullptr;
    std::unique_ptr<adobehost::AdobeHost> host;
};
