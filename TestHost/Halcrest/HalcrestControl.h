// Test-side control of the Halcrest stand-in, asked of its manager with
// IID_HalcrestTestControl. Only our tests and tools use it.
#pragma once

#include <EffectPreset.h>
#include <videofx.h>

TR_DEFINE_GUID(IID_HalcrestTestControl, 0x5E1C0A77, 0x2B4D, 0x4F1A, 0x9C, 0x3E, 0x71, 0x0D, 0x42, 0xA8, 0x6B, 0x19);

// Family under which the stand-in serves the Corvantis catalogue.
inline constexpr const char* kCorvantisFamily = "Corvantis";

class IHalcrestTestControl : public IUnknown {
public:
    // Sets a setting (value null removes it). family null and effectNumber -1
    // give the value for every family or every number.
    virtual void SetSetting(const char* family, int effectNumber, const char* key, const char* value) = 0;
    // Sets a setting for the effects of that display name (slot 21).
    virtual void SetEffectSetting(const char* effectName, const char* key, const char* value) = 0;
    virtual void ClearSettings() = 0;

    // The last host description received and how many were received.
    virtual bool GetHostDescription(HostDescription* out) = 0;
    virtual int GetHostDescriptionCount() = 0;
    virtual int GetHelpPopupCount() = 0;
    virtual int GetInfoPopupCount() = 0;

    // The preset store behind the preset objects.
    virtual void StorePreset(const char* family, int effectNumber, const CEffectPreset* preset) = 0;
    virtual bool GetStoredPreset(const char* family, int effectNumber, CEffectPreset* out) = 0;

    // The Corvantis library object (loaded on first use, no new reference),
    // and its unloading: true when the bundle was unloaded.
    virtual IEffectLibrary* GetEffectLibrary() = 0;
    virtual bool UnloadEffectLibrary() = 0;
    // The path of the Corvantis bundle the stand-in loads.
    virtual const char* GetEffectLibraryPath() = 0;

    // The stand-in's own "Transitions": switches of one effect number (see
    // Transitions.h), calls of its render roads (0 Render, 1 RenderGPU,
    // 2 GetGPUCaps) and the shader-error log its failing GPU render read.
    virtual void SetTransitionSwitches(int effectNumber, uint32_t switches) = 0;
    virtual int GetTransitionCallCount(int effectNumber, int call) = 0;
    virtual void ResetTransitionCallCounts() = 0;
    virtual unsigned GetTransitionGPULog(char* buffer, unsigned size) = 0;
    // The "Center" point the last wipe render read (false: none read).
    virtual bool GetTransitionPointRead(float* xy) = 0;

    // Whether the manager offers a frame processor and GL contexts.
    virtual void SetFrameProcessorOffered(bool offered) = 0;
    virtual void SetGLContextOffered(bool offered) = 0;
    // The GL context the manager treats as the application's own.
    virtual CGLContextObj GetApplicationGLContext() = 0;
};
