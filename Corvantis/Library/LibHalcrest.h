// The host bundle's manager as last given to one of the library's exports.
// Kept for the life of the process without a reference.
#pragma once

#include <videofx.h>

inline IHalcrest* g_pHalcrest = nullptr;

inline void InitLibHalcrest(IHalcrest* manager) { g_pHalcrest = manager; }
inline IHalcrest* GetLibHalcrest() { return g_pHalcrest; }
