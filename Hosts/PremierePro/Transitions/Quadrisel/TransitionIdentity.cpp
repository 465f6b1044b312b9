// Identity of the "Quadrisel" transition.
#include "AEHost.h"

const char* const g_szFamilyName = "Transitions";
const unsigned g_nEffectID = 11;
const char* const g_szEffectName = "Quadrisel";
