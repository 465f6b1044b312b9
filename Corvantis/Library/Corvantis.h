// The library object the host bundle receives, with the effect catalogue.
#pragma once

#include "DLLDependentObject.h"

#include <SmartPtr.h>
#include <videofx.h>

class CCorvantis : public DLLDependentObject, public RefCounted<IEffectLibrary> {
public:
    CCorvantis() = default;

    int32_t QueryInterface(const _GUID& iid, void** out) override;

    const char* GetName() override;
    IVideoEffect* CreateEffect(unsigned effectNumber) override;
    void OpenHelp(OpaqueWindowPtr* window, unsigned effectNumber) override;
    void* Reserved8() override;
    IFrameProcessor* GetFrameProcessor() override;
    void* GetPresetSaver() override;

    // The custom-UI bundle, loaded at most once per process.
    static bool LoadPontevarUILibrary();
    static IUnknown* GetPontevarUILibrary();

private:
    ~CCorvantis() override = default;
};
