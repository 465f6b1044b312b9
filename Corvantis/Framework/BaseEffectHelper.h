// Hooks some effects call after each render.
#pragma once

#include <videofx.h>

class CBaseEffectHelper {
public:
    virtual bool AllowUsageStatistics() { return true; }
    // Called after each render with the effect's name; does nothing.
    virtual void AddUsageStatistics(const char* effectName, FrameParams* dst) {
        (void)effectName;
        (void)dst;
    }
    virtual ~CBaseEffectHelper() = default;
};
