/*
 * Converts between UTF-8 bytes, wide characters and CFString. Each conversion fills a temporary
 * buffer sized for the longest possible or requested result, then init copies just the part that
 * was written. When memory or the conversion fails, the resulting string is empty.
 */
#include "TRString.h"

#include <memory>
#include <new>

#include "Utf8.h"

// Serves both sscanf and snprintf with 11 unsigned fields. The widths pad with zeros on writing;
// on reading they split run-together digits into bytes of two.
const char* const TRString::s_szGUIDFormat = "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x";

TRString::TRString(const wchar_t* text, uint64_t n) { *this = TRUnicodeString(text, n).ToUTF8(); }

TRUnicodeString TRString::GetUnicode() const {
  TRUnicodeString r;
  if (IsEmpty()) return r;
  // One wide character per byte is enough, since a UTF-8 character takes at least one byte.
  std::unique_ptr<wchar_t[]> buf(new (std::nothrow) wchar_t[m_nLength + 1]);
  if (!buf) return r;
  long n = Common::Utf8ToWide(m_pData, m_nLength, buf.get(), m_nLength);
  if (n > 0) r.init(buf.get(), static_cast<uint64_t>(n));
  return r;
}

void TRString::FromCFString(CFStringRef cf) {
  Clear();
  if (!cf || CFStringGetLength(cf) == 0) return;
  // Room for the whole UTF-8 form.
  CFIndex size = CFStringGetMaximumSizeForEncoding(CFStringGetLength(cf), kCFStringEncodingUTF8) + 1;
  std::unique_ptr<char[]> buf(new (std::nothrow) char[static_cast<size_t>(size)]);
  if (buf && CFStringGetCString(cf, buf.get(), size, kCFStringEncodingUTF8)) init(buf.get(), maxLen);
}

CFStringRef TRString::CreateCFString() const {
  // ConstData gives "" for an empty string, where m_pData may be null.
  return CFStringCreateWithCString(kCFAllocatorDefault, ConstData(), kCFStringEncodingUTF8);
}

TRUnicodeString::TRUnicodeString(const char* text, uint64_t n) { *this = TRString(text, n).GetUnicode(); }

TRString TRUnicodeString::Encode(uint64_t capacity) const {
  TRString r;
  if (IsEmpty()) return r;
  std::unique_ptr<char[]> buf(new (std::nothrow) char[capacity + 1]);
  if (!buf) return r;
  long n = Common::WideToUtf8(m_pData, m_nLength, buf.get(), capacity);
  if (n > 0) r.init(buf.get(), static_cast<uint64_t>(n));
  return r;
}

TRString TRUnicodeString::GetMultibyteString() const { return Encode(m_nLength); }

// UTF-8 takes at most 4 bytes per character, so 3 characters get room for 12 bytes.
TRString TRUnicodeString::ToUTF8() const { return Encode(4 * m_nLength); }

void TRUnicodeString::FromUTF8(const char* text, uint64_t n) {
  Clear();
  if (!text || n == 0) return;
  size_t bytes = std::char_traits<char>::length(text);
  if (n == maxLen) n = bytes;
  if (static_cast<int32_t>(n) <= 0) return;
  if (n > bytes) n = bytes;  // a character takes at least one byte
  std::unique_ptr<wchar_t[]> buf(new (std::nothrow) wchar_t[n + 1]);
  if (!buf) return;
  // The whole text goes in; n is the room for wide characters, not a byte count.
  long count = Common::Utf8ToWide(text, bytes, buf.get(), n);
  if (count > 0) init(buf.get(), static_cast<uint64_t>(count));
}
