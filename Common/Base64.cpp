/*
 * Turns bytes into Base64 text and back, working directly in the caller's buffer with one lookup
 * table for each direction. Encoding and decoding both take the capacity from *outLen, set it to 0
 * and store the real count as their last step, so each early return leaves 0 there. The encoder's
 * line rule is shared with the size estimate, which keeps the two in step.
 */
#include "Base64.h"

#include <cstring>

namespace {

const char cb64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Characters 43 ('+') to 122 ('z'): value + 62, or '$' outside the alphabet.
const char cd64[] = "|$$$}rstuvwxyz{$$$$$$$>?@ABCDEFGHIJKLMNOPQRSTUVW$$$$$$XYZ[\\]^_`abcdefghijklmnopq";

// Characters per line: whole groups of four.
uint64_t LineChars(uint64_t lineLength) { return (lineLength >= 4 ? lineLength : 64) / 4 * 4; }

// The value of an alphabet character, or -1.
int Value(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  // Worked example: 'A' is 65, index 22 holds '>' (62), which gives 0; '/' is 47, index 4 holds
  // '}' (125), which gives 63.
  if (u < 43 || u > 122 || cd64[u - 43] == '$') return -1;
  return cd64[u - 43] - 62;
}

}  // namespace

uint64_t Base64EstimateEncodedDataSize(uint64_t n, uint64_t lineLength) {
  // For n = 100 and lineLength = 76: q is 136, which makes one full line and one partial one, so
  // the result is 136 + 4 = 140.
  uint64_t q = (n + 2) / 3 * 4;
  uint64_t line = LineChars(lineLength);
  return q + 2 * (q / line + (q % line ? 1 : 0));
}

// An upper bound: line breaks and padding are counted as if they carried data.
uint64_t Base64EstimateDecodedDataSize(uint64_t n) { return (n + 3) / 4 * 3; }

bool Base64EncodeData(const void* data, uint64_t n, char* out, uint64_t* outLen, uint64_t lineLength) {
  if (!outLen) return false;
  const uint64_t capacity = *outLen;
  *outLen = 0;
  // Empty input succeeds before the pointers are checked, so both may be null here.
  if (n == 0) return true;
  if (!data || !out) return false;
  const uint8_t* in = static_cast<const uint8_t*>(data);
  const uint64_t groupsPerLine = LineChars(lineLength) / 4;
  uint64_t w = 0, groups = 0;
  for (uint64_t i = 0; i < n; i += 3) {
    uint64_t k = n - i < 3 ? n - i : 3;
    // Absent bytes count as zero bits. The single byte 'M' (0x4D) gives v = 0x4D0000, hence the
    // values 19 and 16 and the text "TQ==".
    uint32_t v = uint32_t(in[i]) << 16 | (k > 1 ? uint32_t(in[i + 1]) << 8 : 0) | (k > 2 ? in[i + 2] : 0);
    char group[4] = {cb64[v >> 18 & 63], cb64[v >> 12 & 63], k > 1 ? cb64[v >> 6 & 63] : '=',
                     k > 2 ? cb64[v & 63] : '='};
    // w never exceeds capacity, so this subtraction cannot wrap around.
    if (capacity - w < 4) return false;
    std::memcpy(out + w, group, 4);
    w += 4;
    // The last group also ends its line; a last line that is exactly full still gets one CR LF.
    if (++groups == groupsPerLine || i + 3 >= n) {
      if (capacity - w < 2) return false;
      out[w++] = '\r';
      out[w++] = '\n';
      groups = 0;
    }
  }
  *outLen = w;
  return true;
}

bool Base64DecodeData(const char* text, uint64_t n, void* out, uint64_t* outLen) {
  if (!outLen) return false;
  const uint64_t capacity = *outLen;
  *outLen = 0;
  if (capacity && !out) return false;
  if (n && !text) return false;
  uint8_t* o = static_cast<uint8_t*>(out);
  if (capacity) std::memset(o, '.', capacity);
  uint64_t w = 0;
  int quad[4] = {0, 0, 0, 0};
  int k = 0;
  // Runs one step past the text: at i == n nothing is read and the characters left in quad are
  // flushed.
  for (uint64_t i = 0; i <= n; ++i) {
    if (i < n) {
      int v = Value(text[i]);
      // '=' has no value either, so padding is skipped and the count k alone decides how many
      // bytes come out.
      if (v < 0) continue;
      quad[k++] = v;
      if (k < 4) continue;
    }
    // A full group, or the partial one at the end: k characters give k - 1 bytes.
    const uint8_t bytes[3] = {uint8_t(quad[0] << 2 | (k > 1 ? quad[1] >> 4 : 0)),
                              uint8_t(k > 1 ? quad[1] << 4 | (k > 2 ? quad[2] >> 2 : 0) : 0),
                              uint8_t(k > 2 ? quad[2] << 6 | (k > 3 ? quad[3] : 0) : 0)};
    for (int b = 0; b + 1 < k; ++b) {
      if (w == capacity) return false;
      o[w++] = bytes[b];
    }
    k = 0;
  }
  *outLen = w;
  return true;
}
