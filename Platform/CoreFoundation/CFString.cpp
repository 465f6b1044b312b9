#include "CFInternal.h"

#include <cstring>
#include <map>
#include <new>

namespace {

// Number of UTF-16 units of valid UTF-8 text, or -1 when the text is not UTF-8.
long Utf16Length(const std::string& s) {
  long units = 0;
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t extra;
    unsigned long cp;
    if (c < 0x80) { extra = 0; cp = c; }
    else if ((c & 0xE0) == 0xC0) { extra = 1; cp = c & 0x1F; }
    else if ((c & 0xF0) == 0xE0) { extra = 2; cp = c & 0x0F; }
    else if ((c & 0xF8) == 0xF0) { extra = 3; cp = c & 0x07; }
    else return -1;
    if (i + extra >= s.size() && extra) return -1;
    for (size_t k = 1; k <= extra; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return -1;
      cp = (cp << 6) | (cc & 0x3F);
    }
    static const unsigned long minimum[4] = {0, 0x80, 0x800, 0x10000};
    if (cp < minimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
    units += cp >= 0x10000 ? 2 : 1;
    i += extra + 1;
  }
  return units;
}

bool IsAscii(const std::string& s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

bool Acceptable(const std::string& s, CFStringEncoding encoding) {
  if (encoding == kCFStringEncodingASCII) return IsAscii(s);
  return Utf16Length(s) >= 0;
}

}  // namespace

namespace cfimpl {

CFStringRef NewString(std::string text) {
  try {
    return new CFStringObject(std::move(text));
  } catch (...) {
    return nullptr;
  }
}

const std::string* StringText(CFStringRef s) {
  return (s && s->type == kTypeString) ? &s->utf8 : nullptr;
}

}  // namespace cfimpl

CFTypeID CFStringGetTypeID() { return kTypeString; }

CFStringRef CFStringCreateWithCString(CFAllocatorRef, const char* text, CFStringEncoding encoding) {
  if (!text) return nullptr;
  return CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(text),
                                 static_cast<CFIndex>(std::strlen(text)), encoding, false);
}

CFStringRef CFStringCreateWithBytes(CFAllocatorRef, const UInt8* bytes, CFIndex n, CFStringEncoding encoding,
                                    Boolean) {
  if (n < 0 || (!bytes && n > 0)) return nullptr;
  try {
    std::string text(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
    if (!Acceptable(text, encoding)) return nullptr;
    return cfimpl::NewString(std::move(text));
  } catch (...) {
    return nullptr;
  }
}

CFIndex CFStringGetLength(CFStringRef s) {
  const std::string* t = cfimpl::StringText(s);
  return t ? Utf16Length(*t) : 0;
}

CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding) {
  if (length < 0) return 0;
  return encoding == kCFStringEncodingUTF8 ? length * 3 : length;
}

Boolean CFStringGetCString(CFStringRef s, char* buffer, CFIndex bufferSize, CFStringEncoding encoding) {
  const std::string* t = cfimpl::StringText(s);
  if (!t || !buffer || bufferSize <= 0) return false;
  if (static_cast<size_t>(bufferSize) < t->size() + 1 || !Acceptable(*t, encoding)) return false;
  std::memcpy(buffer, t->c_str(), t->size() + 1);
  return true;
}

CFStringRef CFStringMakeConstantString(const char* text) {
  static std::mutex* lock = new std::mutex;
  static auto* table = new std::map<std::string, CFStringObject*>;
  if (!text) return nullptr;
  std::lock_guard<std::mutex> g(*lock);
  try {
    auto& slot = (*table)[text];
    if (!slot) {
      slot = new CFStringObject(text);
      slot->immortal = true;
    }
    return slot;
  } catch (...) {
    return nullptr;
  }
}
