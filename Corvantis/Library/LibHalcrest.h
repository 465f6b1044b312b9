// The host bundle's manager as last given to one of the library's exports.
// Kept for the life of the process without a reference; every export call
// stores it while renders on other threads read it.
#pragma once

#include <videofx.h>

#include <atomic>

inline std::atomic<IHalcrest*> g_pHalcrest{nullptr};

inline void InitLibHalcrest(IHalcrest* manager) { g_pHalcrest.store(manager); }
inline IHalcrest* GetLibHalcrest() { return g_pHalcrest.load(); }
