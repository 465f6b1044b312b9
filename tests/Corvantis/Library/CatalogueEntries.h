// The effects the catalogue answers, for tests that run over all of them.
#pragma once

#include "Corvantis.h"
#include "TestFrame.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace catalogue {

struct Entry {
    unsigned number;
    std::string name;
};

inline void PrintTo(const Entry& e, std::ostream* os) { *os << e.number << " \"" << e.name << "\""; }

// Numbers the catalogue answers with an effect (it answers null above its last).
inline std::vector<Entry> Entries() {
    std::vector<Entry> entries;
    CCorvantis* library = new CCorvantis;
    for (unsigned n = 0; n < 256; ++n) {
        IVideoEffect* effect = library->CreateEffect(n);
        if (!effect) continue;
        entries.push_back({n, effect->GetName() ? effect->GetName() : ""});
        effect->Release();
    }
    library->Release();
    return entries;
}

// A test name for the entry: its number and the start of its name.
inline std::string TestName(const ::testing::TestParamInfo<Entry>& info) {
    std::string name = "Effect" + std::to_string(info.param.number) + "_";
    for (char c : info.param.name.substr(0, 24)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

// A new effect of the catalogue (null when the number has none).
inline IVideoEffect* NewEffect(unsigned number) {
    CCorvantis* library = new CCorvantis;
    IVideoEffect* effect = library->CreateEffect(number);
    library->Release();
    return effect;
}

// The picture's bytes, row by row in picture order.
inline std::vector<uint8_t> Picture(TestHost::TestFrame& f) {
    std::vector<uint8_t> bytes;
    const size_t row = static_cast<size_t>(f.Width()) * TestHost::BytesPerPixel(f.Format());
    for (int y = 0; y < f.Height(); ++y) bytes.insert(bytes.end(), f.At(0, y), f.At(0, y) + row);
    return bytes;
}

}  // namespace catalogue
