// Fuzz entry: any bytes as a preset buffer of that size (and as the record's
// texts), then the record copied by assignment and grown by one value.
#include "EffectPreset.h"

#include <algorithm>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CEffectPreset preset(false);
    const bool loaded = preset.LoadFromBuffer(data, size);
    const size_t n = preset.GetParamCount();
    if ((!loaded && n) || n > CEffectPreset::kMaxParams) __builtin_trap();
    const std::string text(reinterpret_cast<const char*>(data), std::min<size_t>(size, 2 * CEffectPreset::kTextSize));
    preset.SetFamily(text.c_str());
    preset.SetEffectName(text.c_str() + std::min<size_t>(text.size(), 7));

    CEffectPreset copy(true);
    copy = preset;
    if (copy.GetParamCount() != n || std::strcmp(copy.m_szFamily, preset.m_szFamily) != 0) __builtin_trap();
    for (size_t i = 0; i < n; ++i)
        if (std::memcmp(copy.GetParam(i), preset.GetParam(i), sizeof(EffectParam)) != 0) __builtin_trap();
    EffectParam p{};
    if (copy.AddParam(&p) != (n < CEffectPreset::kMaxParams)) __builtin_trap();
    return 0;
}
