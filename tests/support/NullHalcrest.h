// A host-bundle manager that answers every slot with nothing; test managers
// derive from it and override the slots they exercise.
#pragma once

#include <videofx.h>

// Keeps no state: pointer slots return null and bool slots return false, so a caller sees a host
// that offers no service until a derived class overrides a slot.
class NullHalcrest : public IHalcrest2 {
public:
    int32_t QueryInterface(const _GUID&, void** out) override {
        // Clears the result before refusing, so a caller that ignores the return code finds null,
        // not a stale pointer; every id is refused, even IUnknown's.
        if (out) *out = nullptr;
        return E_NOINTERFACE;
    }
    // No count is kept and Release never deletes, so the creator owns the object, which may live
    // on the stack.
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    IVideoEffect* CreateEffect(const char*, int) override { return nullptr; }
    void* Reserved6() override { return nullptr; }
    IFrameProcessor* GetFrameProcessor() override { return nullptr; }
    IUnknown* GetPresetObject(const char*, int) override { return nullptr; }
    void* Reserved9() override { return nullptr; }
    IResourceManagerGL* GetResourceManagerGL() override { return nullptr; }
    bool SetHostDescription(HostDescription*) override { return false; }
    void* Reserved12() override { return nullptr; }
    bool ShowHelpPopup(IVideoHost*, IVideoEffect*, int, int) override { return false; }
    bool ShowInfoPopup(IVideoHost*, IVideoEffect*, int, int) override { return false; }
    void* Reserved15() override { return nullptr; }
    void* Reserved16() override { return nullptr; }
    void* Reserved17() override { return nullptr; }
    // False leaves the char buffer unwritten, so its earlier contents remain.
    bool GetSetting(const char*, int, const char*, char*, unsigned) override { return false; }
    void* Reserved19() override { return nullptr; }
    void* Reserved20() override { return nullptr; }
    bool GetEffectSetting(IVideoEffect*, const char*, char*, unsigned) override { return false; }
};
