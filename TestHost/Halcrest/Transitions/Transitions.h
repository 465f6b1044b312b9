// The stand-in's own family "Transitions": a dissolve (23) with a GPU
// interface, and a CPU-only wipe (11) that takes BGRA 8-bit frames only and
// answers IEffectUniqueId. They exercise both roads of the transition adapter.
// Test switches bend them into the shapes the adapter must cope with, and
// every call of a render road is counted.
#pragma once

#include <videofx.h>

inline constexpr const char* kTransitionsFamily = "Transitions";

enum : int { kTransitionDissolve = 23, kTransitionWipe = 11 };

// Capability bits of the two transitions.
enum : uint32_t {
    kDissolveCaps = 0x2 | 0x80 | 0x100 | 0x200,
    kWipeCaps = 0x2,
    kCapsOutputPremultiplied = 0x20000,
};

// Switches of one transition number (effects made afterwards follow them).
enum : uint32_t {
    // Capability 0x20000; the output is premultiplied and flagged so.
    kSwitchOutputPremultiplied = 0x1,
    // A parameter of type 6 comes before the others.
    kSwitchTypeAbove5 = 0x2,
    // A group end with no open group comes before the others.
    kSwitchUnmatchedGroupEnd = 0x4,
    // 300 more sliders follow the others.
    kSwitchTooManyParams = 0x8,
    // A choice list claiming 40 labels follows the others.
    kSwitchTooManyChoices = 0x10,
    // The GPU render first builds a program that does not compile and keeps
    // the host's shader-error log (the render then fails).
    kSwitchShaderFails = 0x20,
    // GetGPUCaps reports the GPU road unusable.
    kSwitchGPUUnusable = 0x40,
    // A point, a choice list, a colour and a check box follow "Amount".
    kSwitchEveryKind = 0x80,
};

void SetTransitionSwitches(int effectNumber, uint32_t switches);
uint32_t GetTransitionSwitches(int effectNumber);

// Calls of the render roads, per transition number.
enum TransitionCall : int { kCallRender = 0, kCallRenderGPU = 1, kCallGetGPUCaps = 2 };
int GetTransitionCallCount(int effectNumber, TransitionCall call);
void ResetTransitionCallCounts();

// The point the last wipe render read for its "Center" (false when the
// read failed or no wipe rendered).
bool GetTransitionPointRead(float xy[2]);

// The shader-error log text the last failing GPU render read from its host
// (NUL-terminated, cut to size); returns the text's length.
unsigned GetTransitionGPULog(char* buffer, unsigned size);

// The transition of that number with one reference, or null. The dissolve
// reads the "Forced CPU" setting of `manager` (not referenced) for its GPU caps.
IVideoEffect* CreateTransition(int effectNumber, IHalcrest* manager = nullptr);

// Number of transition objects alive.
int GetLiveTransitionCount();
