// The folder of the custom-UI bundle. Test builds point it elsewhere.
#include "PontevarBundle.h"

#ifndef TAVRUNE_PONTEVAR_UI_FOLDER
#define TAVRUNE_PONTEVAR_UI_FOLDER "/Library/Application Support/Tavrune/Common/PontevarUI"
#endif

const char* Common::PontevarUIBundle::GetFolder() { return TAVRUNE_PONTEVAR_UI_FOLDER; }
