// Placeholder for retired effect numbers: an effect that does nothing.
#pragma once

#include "DLLDependentObject.h"

#include <SmartPtr.h>
#include <videofx.h>

// Being a DLLDependentObject, even this placeholder keeps CanUnloadDLLNow false while it lives.
class CFakeEffect : public DLLDependentObject, public RefCounted<IVideoEffect> {
public:
    CFakeEffect() = default;

    int32_t QueryInterface(const _GUID& iid, void** out) override;

    const char* GetName() override;
    uint32_t GetCaps() override;
    bool EnumParam(unsigned index, EffectParamSetup* out) override;
    bool Render(IVideoHost* host, FrameParams* src, FrameParams* src2, FrameParams* dst, RenderInfo* info) override;
    const char* EnumPreset(unsigned index) override;
    bool EnumPresetData(unsigned preset, unsigned param, EffectParam* out) override;

private:
    // Private, so outside code can neither delete it directly nor put one on the stack; its
    // lifetime is left to the reference count.
    ~CFakeEffect() override = default;
};
