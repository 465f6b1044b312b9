/*
 * Answers queries as a valid video effect but offers no capabilities, parameters or presets, and
 * its Render returns false without touching a frame.
 */
#include "FakeEffect.h"

int32_t CFakeEffect::QueryInterface(const _GUID& iid, void** out) {
    const bool known = iid == IID_IUnknown || iid == IID_VideoEffect;
    return AnswerQuery(out, known ? static_cast<IVideoEffect*>(this) : nullptr);
}

const char* CFakeEffect::GetName() {
    return "Warning! You coul't see this line, please call developer to fix this";
}

uint32_t CFakeEffect::GetCaps() { return 0; }

// False already at index 0, so enumerating until false finds nothing.
bool CFakeEffect::EnumParam(unsigned, EffectParamSetup*) { return false; }

bool CFakeEffect::Render(IVideoHost*, FrameParams*, FrameParams*, FrameParams*, RenderInfo*) { return false; }

const char* CFakeEffect::EnumPreset(unsigned) { return nullptr; }

bool CFakeEffect::EnumPresetData(unsigned, unsigned, EffectParam*) { return false; }
