// TRUnicodeString: the wide-character (32-bit wchar_t) twin of TRString,
// with the conversions between wide text and UTF-8 byte strings.
#pragma once

#include "TRString.h"
#include "TRStringT.h"

class TRUnicodeString : public TRStringT<TRUnicodeString, TRWideTraits> {
 public:
  TRUnicodeString() = default;
  TRUnicodeString(const wchar_t* text, uint64_t n = maxLen) { init(text, n); }
  TRUnicodeString(wchar_t* text, uint64_t n = maxLen) { init(text, n); }
  TRUnicodeString(const char* text, uint64_t n = maxLen);

  // At most Size() bytes of the multibyte form.
  TRString GetMultibyteString() const;
  TRString ToUTF8() const;
  // At most n characters of text (maxLen: all of it).
  void FromUTF8(const char* text, uint64_t n = maxLen);
  TRString ToUTF16(bool) const { return TRString(); }
  void FromUTF16(void*, bool, uint64_t) {}

 private:
  TRString Encode(uint64_t capacity) const;
};
