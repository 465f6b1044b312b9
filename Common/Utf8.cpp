/*
 * Converts between 32-bit wide characters and UTF-8 by bit arithmetic, with no shared state. Both
 * directions refuse surrogates and values above 0x10FFFF, so what the encoder writes the decoder
 * accepts.
 */
#include "Utf8.h"

#include <cstdint>

namespace Common {

long WideToUtf8(const wchar_t* src, size_t n, char* out, size_t maxBytes) {
  size_t w = 0;
  for (size_t i = 0; i < n && src[i]; ++i) {
    uint32_t c = static_cast<uint32_t>(src[i]);
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return -1;
    unsigned char bytes[4];
    size_t k;
    if (c < 0x80) {
      bytes[0] = static_cast<unsigned char>(c);
      k = 1;
    } else if (c < 0x800) {
      bytes[0] = static_cast<unsigned char>(0xC0 | (c >> 6));
      k = 2;
    } else if (c < 0x10000) {
      bytes[0] = static_cast<unsigned char>(0xE0 | (c >> 12));
      k = 3;
    } else {
      bytes[0] = static_cast<unsigned char>(0xF0 | (c >> 18));
      k = 4;
    }
    // Six bits per continuation byte, highest first: 0x20AC has k = 3, so shifts 6 and 0 give E2
    // 82 AC.
    for (size_t j = 1; j < k; ++j) bytes[j] = static_cast<unsigned char>(0x80 | ((c >> (6 * (k - 1 - j))) & 0x3F));
    // A character that does not fit ends the output without an error, so out never holds part of
    // one.
    if (w + k > maxBytes) break;
    for (size_t j = 0; j < k; ++j) out[w++] = static_cast<char>(bytes[j]);
  }
  return static_cast<long>(w);
}

long Utf8ToWide(const char* src, size_t srcBytes, wchar_t* out, size_t maxChars) {
  static const uint32_t minimum[4] = {0, 0x80, 0x800, 0x10000};
  size_t w = 0;
  for (size_t i = 0; i < srcBytes && src[i] && w < maxChars;) {
    unsigned char b = static_cast<unsigned char>(src[i]);
    size_t extra;
    uint32_t c;
    if (b < 0x80) { extra = 0; c = b; }
    else if ((b & 0xE0) == 0xC0) { extra = 1; c = b & 0x1F; }
    else if ((b & 0xF0) == 0xE0) { extra = 2; c = b & 0x0F; }
    else if ((b & 0xF8) == 0xF0) { extra = 3; c = b & 0x07; }
    else return -1;
    // Checked before the continuation bytes are read: a sequence cut off by srcBytes is an error,
    // not a shorter result.
    if (i + extra >= srcBytes && extra) return -1;
    for (size_t j = 1; j <= extra; ++j) {
      unsigned char cc = static_cast<unsigned char>(src[i + j]);
      if ((cc & 0xC0) != 0x80) return -1;
      c = (c << 6) | (cc & 0x3F);
    }
    // The minimum rejects overlong forms: C0 80 decodes to 0, which is below 0x80.
    if (c < minimum[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return -1;
    out[w++] = static_cast<wchar_t>(c);
    i += extra + 1;
  }
  return static_cast<long>(w);
}

}  // namespace Common
