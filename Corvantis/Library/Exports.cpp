// The library's C entry points, the only symbols the bundle exports.
#include "Corvantis.h"
#include "LibHalcrest.h"

#include <new>

#define CORVANTIS_EXPORT extern "C" __attribute__((visibility("default")))

CORVANTIS_EXPORT IEffectLibrary* GetEffectLibraryWithManager(IHalcrest* manager) {
    InitLibHalcrest(manager);
    // The nothrow form gives null when memory runs out, so that failure does not cross the C
    // boundary as an exception.
    CCorvantis* library = new (std::nothrow) CCorvantis();
    return library ? static_cast<IEffectLibrary*>(library) : nullptr;
}

CORVANTIS_EXPORT IUnknown* GetCustomUIWithManager(IHalcrest* manager) {
    // Must come first: the UI load reads the manager back through GetLibHalcrest.
    InitLibHalcrest(manager);
    return CCorvantis::GetPontevarUILibrary();
}

CORVANTIS_EXPORT bool CanUnloadDLLNow() { return DLLDependentObject::m_nInstanceCount == 0; }
