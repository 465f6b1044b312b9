// The library's static objects, in the order they are constructed when the
// bundle loads (and destroyed, in reverse, when it unloads). Keep every
// static object of the library with a constructor or destructor here.
#include "EffectFactory.h"
#include "FlashRemover.h"
#include "LibraryGlobals.h"
#include "Processors.h"

// Binds the image primitives before anything renders.
static Processors::COptimize s_Optimize;

// The outside UI bundles and whether the custom-UI bundle was tried.
Common::PontevarBundle g_PontevarBundle;
Common::PontevarUIBundle g_PontevarUIBundle;
bool g_bPontevarUITriedToLoad = false;

// The factory of built-in effects by name.
EffectFactory g_EffectFactory;

// "Devur Izidevo Zoz": the frame caches and the brightness memo, the object
// that frees the caches at unload, then the two locks (destroyed first).
std::map<unsigned, CFlashRemoverPro::FrameCaches*> CFlashRemoverPro::m_FrameCachesPool;
std::map<unsigned, CFlashRemoverPro::FrameMemo> CFlashRemoverPro::m_FrameIntensitiesPool;
CFlashRemoverPro::FrameCachesPoolCleanupHelper CFlashRemoverPro::m_FrameCachesPoolCleanup;
CCritSect CFlashRemoverPro::m_FrameCachesPoolLock;
CCritSect CFlashRemoverPro::m_FrameIntensitiesPoolLock;
