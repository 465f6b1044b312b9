// UTF-8 <-> wchar_t (UTF-32) conversions of the strings, independent of the
// process locale. Both stop at a zero character.
#pragma once

#include <cstddef>

namespace Common {
// Encodes up to n wide characters into at most maxBytes bytes, whole
// characters only (no terminator). Bytes written, or -1 for a character
// that is not Unicode.
long WideToUtf8(const wchar_t* src, size_t n, char* out, size_t maxBytes);
// Decodes srcBytes bytes into at most maxChars characters (no terminator).
// Characters written, or -1 for bytes that are not UTF-8.
long Utf8ToWide(const char* src, size_t srcBytes, wchar_t* out, size_t maxChars);
}  // namespace Common
