// The library's internal factory of built-in effects, made by library and
// effect name for the composites that chain them.
#pragma once

#include <videofx.h>

// An effect of class T (whose first base is CBaseEffectHelper) that keeps
// out of the usage statistics; everything else is T's.
template <class T>
class CBuiltinEffectWrapper : public T {
public:
    bool AllowUsageStatistics() override { return false; }
};

class BaseEffectFactory {};

class EffectFactory : public BaseEffectFactory, public IEffectFactory {
public:
    // A new effect (reference count 1) for an exact, case-sensitive pair of
    // names; null for any other pair, a null name or a failed allocation.
    IVideoEffect* CreateEffect(const char* libraryName, const char* effectName) override;

    // The names of the built-in at `index`, in the order they are compared;
    // false past the last.
    static bool EnumEffect(unsigned index, const char** libraryName, const char** effectName);
};

extern EffectFactory g_EffectFactory;
