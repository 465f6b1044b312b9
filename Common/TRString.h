// TRString: the library's owned, zero-terminated byte string (UTF-8 by
// convention). Reports failures by empty results; never throws.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

#include <cstdio>

#include "TRStringT.h"

class TRUnicodeString;

class TRString : public TRStringT<TRString, TRNarrowTraits> {
 public:
  TRString() = default;
  TRString(const char* text, uint64_t n = maxLen) { init(text, n); }
  TRString(char* text, uint64_t n = maxLen) { init(text, n); }
  TRString(const wchar_t* text, uint64_t n = maxLen);

  TRString ToUTF8() const { return *this; }
  TRUnicodeString GetUnicode() const;

  // Guid is the 20-byte interface identifier: Data1 (32-bit value in a
  // 64-bit field), Data2, Data3 (16-bit), Data4 (8 bytes).
  template <class Guid>
  Guid GetGUID(bool* ok) const;
  template <class Guid>
  void FromGUID(const Guid& guid);

  void FromCFString(CFStringRef cf);
  // A new string the caller releases; null when the text is not UTF-8.
  CFStringRef CreateCFString() const;

 private:
  static const char* const s_szGUIDFormat;
};

template <class Guid>
Guid TRString::GetGUID(bool* ok) const {
  unsigned v[11] = {};
  bool all = IsSet() && std::sscanf(ConstData(), s_szGUIDFormat, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                                    &v[6], &v[7], &v[8], &v[9], &v[10]) == 11;
  if (ok) *ok = all;
  Guid g{};
  if (all) {
    g.Data1 = v[0];
    g.Data2 = static_cast<uint16_t>(v[1]);
    g.Data3 = static_cast<uint16_t>(v[2]);
    for (int i = 0; i < 8; ++i) g.Data4[i] = static_cast<uint8_t>(v[3 + i]);
  }
  return g;
}

template <class Guid>
void TRString::FromGUID(const Guid& g) {
  char buf[64];
  std::snprintf(buf, sizeof buf, s_szGUIDFormat, static_cast<unsigned>(g.Data1 & 0xFFFFFFFFu),
                static_cast<unsigned>(g.Data2), static_cast<unsigned>(g.Data3), unsigned(g.Data4[0]),
                unsigned(g.Data4[1]), unsigned(g.Data4[2]), unsigned(g.Data4[3]), unsigned(g.Data4[4]),
                unsigned(g.Data4[5]), unsigned(g.Data4[6]), unsigned(g.Data4[7]));
  init(buf, maxLen);
}

#include "TRUnicodeString.h"
