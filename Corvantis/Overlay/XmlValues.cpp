/*
 * Reads numbers and texts from TinyXML attributes, refusing whatever is not entirely a value in
 * range. Int and Colour narrow the result of Integer, while Float has its own parser. The
 * attribute readers fetch their text through Text, which gives null for a missing element or
 * attribute, so absent and malformed values both return false and leave out unchanged. Callers can
 * therefore set a default first.
 */
#include "XmlValues.h"

#include <tinyxml.h>

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace XmlValues {

namespace {
const char* SkipBlanks(const char* s) {
    while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r') ++s;
    return s;
}
}  // namespace

// Refuses overlong forms, surrogates and values above U+10FFFF by narrowing the first continuation
// byte: C2 A9 passes, ED A0 80 does not. In a truncated sequence the terminating zero fails the
// range check, so nothing is read past the end.
bool IsUtf8(const char* text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    while (*s) {
        const unsigned c = *s++;
        if (c < 0x80) continue;
        int more;
        unsigned lo = 0x80, hi = 0xBF;  // range of the first continuation byte
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else {
            return false;
        }
        if (*s < lo || *s > hi) return false;
        for (++s; --more > 0; ++s)
            if (*s < 0x80 || *s > 0xBF) return false;
    }
    return true;
}

bool Parse(TiXmlDocument& doc, const char* text) {
    // Cleared first, so refused text does not leave the previous tree in doc.
    doc.Clear();
    if (!text || !IsUtf8(text)) return false;
    doc.Parse(text);
    return !doc.Error();
}

const char* Text(const TiXmlElement* e, const char* name) { return e ? e->Attribute(name) : nullptr; }

bool Integer(const char* text, int64_t min, int64_t max, int64_t& out) {
    if (!text) return false;
    const char* s = SkipBlanks(text);
    bool negative = false;
    if (*s == '+' || *s == '-') negative = *s++ == '-';
    if (*s < '0' || *s > '9') return false;
    // Accumulated as a magnitude that stops growing past the widest range.
    uint64_t v = 0;
    for (; *s >= '0' && *s <= '9'; ++s) {
        v = v * 10 + static_cast<uint64_t>(*s - '0');
        // Checked after each digit: v is at most 2^40 before the next multiplication, so 64 bits
        // cannot overflow.
        if (v > (uint64_t(1) << 40)) return false;
    }
    // Only blanks may follow the digits, so "12px" is refused.
    if (*SkipBlanks(s) != 0) return false;
    const int64_t value = negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
    if (value < min || value > max) return false;
    out = value;
    return true;
}

bool Int(const TiXmlElement* e, const char* name, int32_t& out) {
    int64_t v;
    if (!Integer(Text(e, name), INT32_MIN, INT32_MAX, v)) return false;
    out = static_cast<int32_t>(v);
    return true;
}

// Takes signed and unsigned spellings of the same 32 bits: "-1" and "4294967295" both give
// 0xFFFFFFFF.
bool Colour(const TiXmlElement* e, const char* name, uint32_t& out) {
    int64_t v;
    if (!Integer(Text(e, name), INT32_MIN, UINT32_MAX, v)) return false;
    out = static_cast<uint32_t>(v);
    return true;
}

bool Float(const TiXmlElement* e, const char* name, float& out) {
    const char* text = Text(e, name);
    if (!text) return false;
    const char* s = SkipBlanks(text);
    // Decimal notation only: digits, one sign, a point and an exponent.
    for (const char* p = s; *p; ++p)
        if (!std::strchr("0123456789+-.eE \t\r\n", *p)) return false;
    // strtod sets errno on a range error but does not reset it on success.
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(s, &end);
    if (end == s || *SkipBlanks(end) != 0 || errno == ERANGE) return false;
    if (!std::isfinite(v) || std::fabs(v) > FLT_MAX) return false;
    out = static_cast<float>(v);
    return true;
}

const TiXmlElement* First(const TiXmlElement* parent, const char* name) {
    return parent ? parent->FirstChildElement(name) : nullptr;
}

// Steps to the next sibling of any name, unlike First, which filters by name.
const TiXmlElement* Next(const TiXmlElement* e) { return e ? e->NextSiblingElement() : nullptr; }

// Zeroes the whole buffer, so the result is terminated and has no stale tail. With size 8, at most
// 7 characters are kept.
void CopyCut(char* to, const char* text, unsigned size) {
    if (!size) return;
    std::memset(to, 0, size);
    if (!text) return;
    size_t n = std::strlen(text);
    if (n > size - 1) n = size - 1;
    std::memcpy(to, text, n);
}

}  // namespace XmlValues
