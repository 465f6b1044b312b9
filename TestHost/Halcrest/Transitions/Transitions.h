// The stand-in's own family "Transitions": a dissolve (23) with a GPU
// interface, and a CPU-only wipe (11) that takes BGRA 8-bit frames only and
// answers IEffectUniqueId. They exercise both roads of the transition adapter.
#pragma once

#include <videofx.h>

inline constexpr const char* kTransitionsFamily = "Transitions";

enum : int { kTransitionDissolve = 23, kTransitionWipe = 11 };

// Capability bits of the two transitions.
enum : uint32_t {
    kDissolveCaps = 0x2 | 0x80 | 0x100 | 0x200,
    kWipeCaps = 0x2,
};

// The transition of that number with one reference, or null. The dissolve
// reads the "Forced CPU" setting of `manager` (not referenced) for its GPU caps.
IVideoEffect* CreateTransition(int effectNumber, IHalcrest* manager = nullptr);

// Number of transition objects alive.
int GetLiveTransitionCount();
