// Identity of the "Brakmoor" transition.
#include "AEHost.h"

const char* const g_szFamilyName = "Transitions";
const unsigned g_nEffectID = 23;
const char* const g_szEffectName = "Brakmoor";
