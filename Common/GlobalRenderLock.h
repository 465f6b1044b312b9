// Process-wide lock around GL context use and the cached render road.
#pragma once

#include <atomic>
#include <cstdint>

#include "Lock.h"

class GlobalRenderLock {
public:
    enum : int32_t { RenderTypeUndecided = 0, RenderTypeCPU = 1, RenderTypeGPU = 2 };

    // Guards the GPU-support probe and taking and giving back the GL context.
    static CCritSect m_FieldLock;
    // Cached render road; loads and stores are atomic so readers outside the
    // lock always see a complete value.
    static std::atomic<int32_t> m_RenderType;
};
