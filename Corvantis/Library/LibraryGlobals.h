// Process-wide objects of the library, constructed in StaticInit.cpp.
#pragma once

#include "PontevarBundle.h"

extern Common::PontevarBundle g_PontevarBundle;
extern Common::PontevarUIBundle g_PontevarUIBundle;
extern bool g_bPontevarUITriedToLoad;
