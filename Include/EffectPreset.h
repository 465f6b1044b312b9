// One set of parameter values for one effect, as handed between the effects,
// the transition plug-ins and the host bundle. The layout is binary.
#pragma once

#include "Vector.h"
#include "videofx.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

class CEffectPreset {
public:
    static constexpr size_t kMaxParams = 10000;
    static constexpr size_t kTextSize = 260;

    explicit CEffectPreset(bool = false) {
        ClearTexts();
        m_Params.reserve(kMaxParams);
    }
    CEffectPreset(const CEffectPreset& other) : CEffectPreset() { *this = other; }

    CEffectPreset& operator=(const CEffectPreset& other) {
        if (this == &other) return *this;
        m_bFlag = other.m_bFlag;
        CopyText(m_szText0, other.m_szText0);
        CopyText(m_szFamily, other.m_szFamily);
        CopyText(m_szEffect, other.m_szEffect);
        m_Params = other.m_Params;
        return *this;
    }

    // Appends a copy of *p; false for null or when the list is full.
    bool AddParam(const EffectParam* p) {
        if (!p || m_Params.size() >= kMaxParams) return false;
        m_Params.add(*p);
        return true;
    }

    // Replaces the values with those of the buffer form: a little-endian int32
    // count, then count packed 12-byte EffectParam records. size is the number
    // of bytes the buffer holds. A count of 0 or below gives an empty list.
    // False (and an empty list) for a null or short buffer, or a count above
    // the limit or beyond the buffer's end.
    bool LoadFromBuffer(const uint8_t* buffer, size_t size) {
        m_Params.clear();
        if (!buffer || size < sizeof(int32_t)) return false;
        int32_t count = 0;
        std::memcpy(&count, buffer, sizeof(count));
        if (count <= 0) return true;
        const size_t n = static_cast<size_t>(count);
        if (n > kMaxParams || n > (size - sizeof(int32_t)) / sizeof(EffectParam)) return false;
        m_Params.resize(n);
        std::memcpy(m_Params.data(), buffer + sizeof(int32_t), n * sizeof(EffectParam));
        return true;
    }

    size_t GetParamCount() const { return m_Params.size(); }
    // Null past the last value.
    const EffectParam* GetParam(size_t index) const { return index < m_Params.size() ? &m_Params[index] : nullptr; }

    void SetFamily(const char* text) { CopyText(m_szFamily, text); }
    void SetEffectName(const char* text) { CopyText(m_szEffect, text); }

    // Binary fields, in order.
    uint8_t m_bFlag;
    char m_szText0[kTextSize];
    char m_szFamily[kTextSize];
    char m_szEffect[kTextSize];
    Vector<EffectParam> m_Params;

private:
    void ClearTexts() {
        m_bFlag = 0;
        std::memset(m_szText0, 0, kTextSize);
        std::memset(m_szFamily, 0, kTextSize);
        std::memset(m_szEffect, 0, kTextSize);
    }
    // Copies a NUL-terminated text, cut to fit; the target is cleared first.
    static void CopyText(char* to, const char* from) {
        std::memset(to, 0, kTextSize);
        if (!from) return;
        size_t n = 0;
        while (n < kTextSize - 1 && from[n]) ++n;
        std::memcpy(to, from, n);
    }
};

static_assert(offsetof(CEffectPreset, m_szText0) == 1 && offsetof(CEffectPreset, m_szFamily) == 261 &&
                  offsetof(CEffectPreset, m_szEffect) == 521 && offsetof(CEffectPreset, m_Params) == 784,
              "CEffectPreset layout");
