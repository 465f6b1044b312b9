// The Halcrest stand-in, loaded as the transition plug-ins load it, and the
// Corvantis bundle loaded through it as a host bundle does.
#include <HalcrestControl.h>
#include <SmartPtr.h>
#include <VideoHostImpl.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <string>

namespace {

using CanUnloadFunc = bool (*)();

// Fixture giving each test its own loaded module and two references to the manager object, one
// through `manager` and one through `control`. Tests may drop these early, as long as they leave
// the fields in a state TearDown can handle.
class Halcrest : public ::testing::Test {
protected:
    void SetUp() override {
        // RTLD_NOW makes an unresolved symbol fail here rather than at a later call; RTLD_LOCAL
        // keeps the module's symbols out of global lookup, so entry points are reached through
        // dlsym.
        handle = dlopen(HALCREST_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
        auto getHalcrest = reinterpret_cast<IUnknown* (*)()>(dlsym(handle, "GetHalcrest"));
        ASSERT_NE(getHalcrest, nullptr);
        IUnknown* object = getHalcrest();
        ASSERT_NE(object, nullptr);
        void* out = nullptr;
        ASSERT_EQ(object->QueryInterface(IID_Halcrest2, &out), S_OK);
        // The query gave `out` its own reference, so the one from GetHalcrest can go. Releasing
        // before the query could drop the last reference.
        object->Release();
        manager = static_cast<IHalcrest2*>(out);
        control = SmartPtr<IHalcrestTestControl>::Query(manager, IID_HalcrestTestControl);
        ASSERT_TRUE(control);
        // Settings may outlive an earlier test in the same process, and the scope test expects to
        // start with none.
        control->ClearSettings();
    }
    // Runs even when an assertion in SetUp failed, hence the null checks. Both references must go
    // before dlclose, because Release runs code inside the module; leaving `control` to its
    // destructor would be too late.
    void TearDown() override {
        control.Reset();
        if (manager) manager->Release();
        if (handle) dlclose(handle);
    }
    bool HalcrestCanUnload() { return reinterpret_cast<CanUnloadFunc>(dlsym(handle, "CanUnloadDLLNow"))(); }

    std::string Setting(const char* family, int number) {
        char buffer[64] = {};
        return manager->GetSetting(family, number, kForcedCPUKey, buffer, sizeof(buffer)) ? buffer : "<none>";
    }
    std::string EffectSetting(IVideoEffect* effect) {
        char buffer[64] = {};
        return manager->GetEffectSetting(effect, kForcedCPUKey, buffer, sizeof(buffer)) ? buffer : "<none>";
    }

    void* handle = nullptr;
    // Raw pointer that owns one reference; whoever releases it early must also null it.
    IHalcrest2* manager = nullptr;
    SmartPtr<IHalcrestTestControl> control;
};

TEST_F(Halcrest, LoadsCorvantisBesideItselfAsAHostWould) {
    EXPECT_STREQ(control->GetEffectLibraryPath(), CORVANTIS_PATH);
    SmartPtr<IVideoEffect> effect(manager->CreateEffect(kCorvantisFamily, 25));
    ASSERT_TRUE(effect);
    EXPECT_STREQ(effect->GetName(), "Warning! You coul't see this line, please call developer to fix this");
    // An unknown number, an unknown family and a null family must each give null.
    EXPECT_EQ(manager->CreateEffect(kCorvantisFamily, 31), nullptr);
    EXPECT_EQ(manager->CreateEffect("No Such Family", 25), nullptr);
    EXPECT_EQ(manager->CreateEffect(nullptr, 25), nullptr);

    IEffectLibrary* library = control->GetEffectLibrary();
    ASSERT_NE(library, nullptr);
    EXPECT_STREQ(library->GetName(), "Corvantis");
    EXPECT_EQ(library->GetFrameProcessor(), manager->GetFrameProcessor());

    // The library bundle stays while an effect of it lives.
    void* corvantis = dlopen(CORVANTIS_PATH, RTLD_NOW | RTLD_NOLOAD);
    // RTLD_NOLOAD finds only a library already in the process, so a non-null handle proves the
    // manager loaded it.
    ASSERT_NE(corvantis, nullptr);
    auto canUnload = reinterpret_cast<CanUnloadFunc>(dlsym(corvantis, "CanUnloadDLLNow"));
    // Even a NOLOAD open adds a reference; kept, it would make the final residency check fail.
    // `canUnload` stays callable because the manager still has the library loaded.
    dlclose(corvantis);
    EXPECT_FALSE(canUnload());
    EXPECT_FALSE(control->UnloadEffectLibrary());
    EXPECT_FALSE(canUnload());  // the effect still holds it
    effect.Reset();
    // Must be asked before the unload below, after which the function pointer would lead into
    // unmapped code.
    EXPECT_TRUE(canUnload());
    EXPECT_TRUE(control->UnloadEffectLibrary());
    EXPECT_EQ(dlopen(CORVANTIS_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr);
}

TEST_F(Halcrest, ForcedCPUSettingByScope) {
    EXPECT_EQ(Setting("Transitions", 23), "<none>");
    // Null family with -1 is the global scope, which 23 falls back to as it has no entry of its
    // own.
    control->SetSetting(nullptr, -1, kForcedCPUKey, kForcedCPUValue);
    EXPECT_EQ(Setting("Transitions", 23), "yes");
    EXPECT_EQ(Setting(nullptr, -1), "yes");
    // The narrower entry wins for 11 only; 23 still reads the global "yes".
    control->SetSetting("Transitions", 11, kForcedCPUKey, "no");
    EXPECT_EQ(Setting("Transitions", 11), "no");
    EXPECT_EQ(Setting("Transitions", 23), "yes");

    SmartPtr<IVideoEffect> effect(manager->CreateEffect(kCorvantisFamily, 26));
    ASSERT_TRUE(effect);
    EXPECT_EQ(EffectSetting(effect.Get()), "yes");
    // Written by effect name but read back through the effect object; it overrides the global
    // "yes" seen just before.
    control->SetEffectSetting(effect->GetName(), kForcedCPUKey, "no");
    EXPECT_EQ(EffectSetting(effect.Get()), "no");

    char small[4] = {};
    // Four bytes hold three characters and the terminator, so the value is cut to "lon" and the
    // call still reports success.
    control->SetSetting(nullptr, -1, kForcedCPUKey, "longer than four");
    EXPECT_TRUE(manager->GetSetting(nullptr, -1, kForcedCPUKey, small, sizeof(small)));
    EXPECT_STREQ(small, "lon");
    EXPECT_FALSE(manager->GetSetting(nullptr, -1, "Other", small, sizeof(small)));
}

TEST_F(Halcrest, PresetObjectsSaveAndLoadThroughTheStore) {
    CEffectPreset saved;
    saved.SetFamily("Transitions");
    saved.SetEffectName("Dissolve");
    EffectParam p{};
    p.value.f = 0.5f;
    p.type = PT_Slider;
    saved.AddParam(&p);

    SmartPtr<IEffectPresetObject> saver(static_cast<IEffectPresetObject*>(manager->GetPresetObject("Transitions", 23)));
    ASSERT_TRUE(saver);
    EXPECT_EQ(saver->Save(nullptr, &saved, 0), 0);

    // A second object for the same family and number, so the preset has to come from the store and
    // not from the saver's own state.
    SmartPtr<IEffectPresetObject> loader(static_cast<IEffectPresetObject*>(manager->GetPresetObject("Transitions", 23)));
    CEffectPreset loaded;
    EXPECT_EQ(loader->Load(nullptr, &loaded, 0), 0);
    EXPECT_STREQ(loaded.m_szEffect, "Dissolve");
    ASSERT_EQ(loaded.GetParamCount(), 1u);
    EXPECT_FLOAT_EQ(loaded.GetParam(0)->value.f, 0.5f);

    // Nothing was saved under 11, so loading must return non-zero; a null preset must be refused
    // too.
    SmartPtr<IEffectPresetObject> other(static_cast<IEffectPresetObject*>(manager->GetPresetObject("Transitions", 11)));
    EXPECT_NE(other->Load(nullptr, &loaded, 0), 0);
    EXPECT_NE(other->Save(nullptr, nullptr, 0), 0);
}

TEST_F(Halcrest, KeepsTheHostDescriptionAndCountsPopups) {
    // Counts are compared with their starting values, since the module's counters may carry over
    // from earlier tests.
    const int before = control->GetHostDescriptionCount();
    HostDescription d{};
    d.size = sizeof(d);
    d.name = "Adobe Premiere Pro";
    d.flags = 1;
    d.sequenceId = 77;
    d.minusOne[0] = d.minusOne[1] = d.minusOne[2] = -1;
    manager->SetHostDescription(&d);
    HostDescription kept{};
    ASSERT_TRUE(control->GetHostDescription(&kept));
    EXPECT_EQ(control->GetHostDescriptionCount(), before + 1);
    // Pins the structure's layout: the value came from sizeof, so adding or resizing a field can
    // break this.
    EXPECT_EQ(kept.size, 56);
    EXPECT_STREQ(kept.name, "Adobe Premiere Pro");
    EXPECT_EQ(kept.sequenceId, 77);
    EXPECT_EQ(kept.minusOne[2], -1);

    TestHost::VideoHost host;
    const int help = control->GetHelpPopupCount(), info = control->GetInfoPopupCount();
    EXPECT_TRUE(manager->ShowHelpPopup(&host, nullptr, 0, 0));
    EXPECT_TRUE(manager->ShowInfoPopup(&host, nullptr, 0, 0));
    EXPECT_TRUE(manager->ShowInfoPopup(&host, nullptr, 0, 0));
    EXPECT_EQ(control->GetHelpPopupCount(), help + 1);
    EXPECT_EQ(control->GetInfoPopupCount(), info + 2);
}

TEST_F(Halcrest, CanUnloadOnceNoClientHoldsTheManager) {
    EXPECT_FALSE(HalcrestCanUnload());
    // Both references have to go before the module agrees to unload. `handle` stays open so the
    // question can still be asked.
    control.Reset();
    manager->Release();
    // Keeps TearDown from releasing the same reference twice.
    manager = nullptr;
    EXPECT_TRUE(HalcrestCanUnload());
}

TEST_F(Halcrest, AnswersItsIdentifiers) {
    for (const _GUID& iid : {IID_IUnknown, IID_Halcrest, IID_Halcrest2}) {
        SmartPtr<IHalcrest> p = SmartPtr<IHalcrest>::Query(manager, iid);
        EXPECT_EQ(p.Get(), static_cast<IHalcrest*>(manager));
    }
    // Starts non-null so that the last check proves a failed query clears the output pointer.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(manager->QueryInterface(IID_EffectLibrary, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
}

}  // namespace
