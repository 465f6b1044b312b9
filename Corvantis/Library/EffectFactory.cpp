/*
 * Makes built-in effects from a pair of names by searching one table, which EnumEffect also reads,
 * so both agree on contents and order. Each row carries its own maker function, and the wrapped
 * effect it builds stays out of the usage statistics.
 */
#include "EffectFactory.h"

#include "AlphaProcessor.h"
#include "ChromaKey.h"
#include "DetailEnhancer.h"
#include "GarbageMatte.h"
#include "LumaKey.h"
#include "Pixelator.h"
#include "TouchUp.h"

#include <cstring>
#include <new>

namespace {

template <class T>
IVideoEffect* MakeBuiltin() {
    try {
        return static_cast<IVideoEffect*>(new CBuiltinEffectWrapper<T>());
    } catch (...) {
        return nullptr;
    }
}

struct Builtin {
    const char* library;
    const char* effect;
    IVideoEffect* (*make)();
};

// The built-ins by their names, in the order they are compared. A built-in
// joins with one row.
const Builtin kBuiltins[] = {
    {"Tavrune Video Corvantis", "Pixelator", MakeBuiltin<CPixelator>},
    {"Tavrune Video Corvantis", "Detail Enhancer", MakeBuiltin<CDetailEnhancer>},
    {"Tavrune Video Corvantis", "Touch Up", MakeBuiltin<CTouchUp>},
    {"Tavrune Video Corvantis II", "Chroma Key", MakeBuiltin<CChromaKey>},
    {"Tavrune Video Corvantis IV", "Luma Key", MakeBuiltin<CLumaKey>},
    {"Tavrune Video Corvantis V", "Alpha Processor", MakeBuiltin<CAlphaProcessor>},
    {"Tavrune Video Corvantis VI", "Garbage Matte", MakeBuiltin<CGarbageMatte>},
};

}  // namespace

IVideoEffect* EffectFactory::CreateEffect(const char* libraryName, const char* effectName) {
    if (!libraryName || !effectName) return nullptr;
    // Both names must match in the same row: "Touch Up" with "Tavrune Video Corvantis II" gives
    // null.
    for (const Builtin& b : kBuiltins)
        if (std::strcmp(libraryName, b.library) == 0 && std::strcmp(effectName, b.effect) == 0) return b.make();
    return nullptr;
}

bool EffectFactory::EnumEffect(unsigned index, const char** libraryName, const char** effectName) {
    // With seven rows, index 6 is the last and 7 returns false, leaving both outputs untouched.
    if (index >= sizeof(kBuiltins) / sizeof(kBuiltins[0])) return false;
    // Either output may be null; the names are literals the caller must not free.
    if (libraryName) *libraryName = kBuiltins[index].library;
    if (effectName) *effectName = kBuiltins[index].effect;
    return true;
}
