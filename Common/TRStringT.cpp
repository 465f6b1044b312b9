/*
 * Backs the string template with C library calls, one set for bytes and one for wide characters,
 * so that the same template code runs on either. The number formatting at the end yields plain
 * byte text, which the template widens character by character where needed.
 */
#include "TRStringT.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <strings.h>
#include <vector>

size_t TRNarrowTraits::Len(const char* s) { return std::strlen(s); }
int TRNarrowTraits::NCmp(const char* a, const char* b, size_t n) { return std::strncmp(a, b, n); }
bool TRNarrowTraits::NEqualNoCase(const char* a, const char* b, size_t n) { return strncasecmp(a, b, n) == 0; }
// The cast matters for UTF-8 bytes from 0x80 up: where char is signed they are negative, and
// tolower is undefined for negative values other than EOF.
char TRNarrowTraits::Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }
char TRNarrowTraits::Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }
const char* TRNarrowTraits::Empty() { return ""; }
// sscanf returns 0 for no match and EOF, a negative value, for exhausted input; both count as
// failure.
bool TRNarrowTraits::ScanLong(const char* s, long* v) { return std::sscanf(s, "%ld", v) >= 1; }
bool TRNarrowTraits::ScanULong(const char* s, unsigned* v) { return std::sscanf(s, "%ud", v) >= 1; }
void TRNarrowTraits::ScanDouble(const char* s, double* v) { std::sscanf(s, "%lf", v); }
void TRNarrowTraits::VFormat(char* buf, size_t limit, const char* format, va_list args) {
  std::vsnprintf(buf, limit, format, args);
}

size_t TRWideTraits::Len(const wchar_t* s) { return std::wcslen(s); }
int TRWideTraits::NCmp(const wchar_t* a, const wchar_t* b, size_t n) { return std::wcsncmp(a, b, n); }
bool TRWideTraits::NEqualNoCase(const wchar_t* a, const wchar_t* b, size_t n) {
  // Does not stop at a zero, so both texts must hold at least n characters.
  for (size_t i = 0; i < n; ++i)
    if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i]))) return false;
  return true;
}
wchar_t TRWideTraits::Lower(wchar_t c) { return static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c))); }
wchar_t TRWideTraits::Upper(wchar_t c) { return static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c))); }
const wchar_t* TRWideTraits::Empty() { return L""; }
bool TRWideTraits::ScanLong(const wchar_t* s, long* v) { return std::swscanf(s, L"%ld", v) >= 1; }
bool TRWideTraits::ScanULong(const wchar_t* s, unsigned* v) { return std::swscanf(s, L"%ud", v) >= 1; }
void TRWideTraits::ScanDouble(const wchar_t* s, double* v) { std::swscanf(s, L"%lf", v); }
void TRWideTraits::VFormat(wchar_t* buf, size_t limit, const wchar_t* format, va_list args) {
  std::vswprintf(buf, limit, format, args);
}

namespace {
// The type of value must match the conversion in format, as the variadic call does not convert it.
template <class T>
std::string Format(const char* format, T value) {
  char small[32];
  // snprintf returns the full length even when the text was cut. 1e30 as "%f" needs 31 digits, a
  // point and 6 decimals: 38 characters, too many for small, so the second pass uses 39 bytes.
  int n = std::snprintf(small, sizeof small, format, value);
  if (n < 0) return std::string();
  if (static_cast<size_t>(n) < sizeof small) return small;
  // Large magnitudes of "%f" need more room.
  std::vector<char> big(static_cast<size_t>(n) + 1);
  std::snprintf(big.data(), big.size(), format, value);
  return big.data();
}
}  // namespace

std::string TRFormatNumber(unsigned value) { return Format("%u", value); }
std::string TRFormatNumber(int value) { return Format("%d", value); }
std::string TRFormatNumber(double value) { return Format("%f", value); }
