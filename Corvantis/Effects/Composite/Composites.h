// The three composites described by documents compiled into the library:
// "Quick Pixelator" (16), "Detail by Chroma" (4) and "Detail by Luma" (5).
// Each is an overlay filter over its document, with its own name and presets.
#pragma once

#include "OverlayFilter.h"

#include <cstdint>

extern const char pDataQuickPixelatorXML[];
extern const char pDataSelectiveDetailXML[];
extern const char pDataDetailbyLumaReworkedXML[];

// Reads a document and creates its linked built-in effects.
COverlayParams LoadCompositeDocument(const char* text);

template <class Derived>
class TXmlComposite : public COverlayFilter {
public:
    TXmlComposite() : COverlayFilter(LoadCompositeDocument(Derived::kDocument)) {}

    const char* GetName() override { return Derived::kName; }
    const char* EnumPreset(unsigned index) override {
        return index < kPresets ? Derived::s_szPresetNames[index] : nullptr;
    }
    // The 8-byte value of the table; the caller's type stays.
    bool EnumPresetData(unsigned preset, unsigned param, EffectParam* out) override {
        if (preset >= kPresets || param >= kParams || !out) return false;
        out->value.raw = Derived::s_llPresetData[preset][param];
        return true;
    }

private:
    static constexpr unsigned kPresets = std::extent<decltype(Derived::s_szPresetNames)>::value;
    static constexpr unsigned kParams = std::extent<decltype(Derived::s_llPresetData), 1>::value;
};

class CQuickPixelator : public TXmlComposite<CQuickPixelator> {
public:
    static constexpr const char* kName = "Quick Pixelator";
    static constexpr const char* kDocument = pDataQuickPixelatorXML;
    static const char* const s_szPresetNames[9];
    static const uint64_t s_llPresetData[9][16];
};

class CDetailByChroma : public TXmlComposite<CDetailByChroma> {
public:
    static constexpr const char* kName = "Detail by Chroma";
    static constexpr const char* kDocument = pDataSelectiveDetailXML;
    static const char* const s_szPresetNames[11];
    static const uint64_t s_llPresetData[11][6];
};

class CDetailByLuma : public TXmlComposite<CDetailByLuma> {
public:
    static constexpr const char* kName = "Detail by Luma";
    static constexpr const char* kDocument = pDataDetailbyLumaReworkedXML;
    static const char* const s_szPresetNames[11];
    static const uint64_t s_llPresetData[11][12];
};
