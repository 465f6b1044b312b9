// Typed values read off a fuzz input, front to back. Past the end every value
// is zero, so any input describes a complete case.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : m_data(data), m_left(size) {}

    // The next sizeof(T) bytes as T (raw bits: any float, NaN included).
    template <class T>
    T Take() {
        T value;
        std::memset(&value, 0, sizeof(value));
        const size_t n = std::min(sizeof(T), m_left);
        if (n) std::memcpy(&value, m_data, n);
        m_data += n;
        m_left -= n;
        return value;
    }
    uint8_t Byte() { return Take<uint8_t>(); }
    bool Bit() { return Byte() & 1; }
    // lo..hi from one byte (hi - lo below 256).
    int Small(int lo, int hi) { return lo + Byte() % (hi - lo + 1); }
    // Up to max bytes as text (a length byte first).
    std::string Text(size_t max) {
        const size_t n = std::min<size_t>({Byte(), max, m_left});
        std::string s(reinterpret_cast<const char*>(m_data), n);
        m_data += n;
        m_left -= n;
        return s;
    }
    const uint8_t* Rest() const { return m_data; }
    size_t Left() const { return m_left; }

private:
    const uint8_t* m_data;
    size_t m_left;
};
