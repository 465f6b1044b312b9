/*
 * Checks a Base64 encoder, its decoder and two size estimates against fixed texts and against each
 * other. Encode and Decode wrap the raw buffer calls: they pass a '#'-filled string with its
 * capacity and cut it to the length the call reports back. The tests move from known texts and
 * line breaks to estimates, round trips, stray characters and short buffers. The last one also
 * calls the functions directly, to see bytes beyond the reported length.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base64.h"

namespace {

std::string Encode(const std::string& data, uint64_t lineLength, uint64_t capacity = 1 << 16, bool* ok = nullptr) {
  std::string out(capacity, '#');
  uint64_t len = capacity;
  // len carries the capacity in and the written length out, so a failed call that sets it to 0
  // yields an empty string.
  bool r = Base64EncodeData(data.data(), data.size(), &out[0], &len, lineLength);
  if (ok) *ok = r;
  return out.substr(0, len);
}

std::string Decode(const std::string& text, uint64_t capacity = 1 << 16, bool* ok = nullptr) {
  std::string out(capacity, '#');
  uint64_t len = capacity;
  bool r = Base64DecodeData(text.data(), text.size(), &out[0], &len);
  if (ok) *ok = r;
  return out.substr(0, len);
}

TEST(Base64Test, KnownEncodings) {
  struct Case { std::string data; uint64_t lineLength; std::string text; };
  // Every line ends in CR LF, the last one too, but empty data gives no line at all. With length
  // 8, "abcdefgh" becomes 12 characters, split 8 and 4.
  const Case cases[] = {
      {"", 76, ""},
      {"M", 76, "TQ==\r\n"},
      {"Ma", 76, "TWE=\r\n"},
      {"Man", 76, "TWFu\r\n"},
      {"\xfb\xff\xbf", 76, "+/+/\r\n"},
      {"abcdefgh", 8, "YWJjZGVm\r\nZ2g=\r\n"},
      {"abcdef", 4, "YWJj\r\nZGVm\r\n"},
      {"abcdef", 7, "YWJj\r\nZGVm\r\n"},              // 7 holds one group
  };
  for (const Case& c : cases) EXPECT_EQ(Encode(c.data, c.lineLength), c.text) << c.data << " / " << c.lineLength;
}

TEST(Base64Test, LineLengthRules) {
  const std::string sixty(60, 'x');
  std::string text = Encode(sixty, 0);  // below 4: 64 characters a line
  // 60 bytes make 80 characters, split 64 and 16; two CR LF pairs bring the total to 84.
  ASSERT_EQ(text.size(), 84u);
  EXPECT_EQ(text.substr(64, 2), "\r\n");
  EXPECT_EQ(text.substr(82, 2), "\r\n");
  EXPECT_EQ(Encode(sixty, 3), text);
  EXPECT_EQ(Encode("abc", 76).size(), 6u);
}

TEST(Base64Test, EstimatesMatchWhatTheEncoderWrites) {
  EXPECT_EQ(Base64EstimateEncodedDataSize(3, 76), 6u);
  // Decoded estimates round up to whole groups: 5 characters count as two groups of 4, so 2 * 3 =
  // 6 bytes.
  EXPECT_EQ(Base64EstimateDecodedDataSize(5), 6u);
  EXPECT_EQ(Base64EstimateDecodedDataSize(8), 6u);
  EXPECT_EQ(Base64EstimateDecodedDataSize(0), 0u);
  for (uint64_t lineLength = 0; lineLength <= 80; ++lineLength) {
    for (uint64_t n = 0; n <= 100; ++n) {
      uint64_t estimate = Base64EstimateEncodedDataSize(n, lineLength);
      EXPECT_EQ(Encode(std::string(n, '\x5a'), lineLength).size(), estimate) << n << " / " << lineLength;
      // The estimate is also enough room.
      bool ok = false;
      Encode(std::string(n, 'q'), lineLength, estimate, &ok);
      EXPECT_TRUE(ok) << n << " / " << lineLength;
    }
  }
}

TEST(Base64Test, RoundTripsAllByteValues) {
  std::string data;
  for (int i = 0; i < 256; ++i) data += static_cast<char>(i);
  // 5 is no multiple of 4, and 1000 keeps even 256 bytes (344 characters) on one line.
  for (uint64_t lineLength : {0, 4, 5, 64, 76, 1000}) {
    for (size_t n : {0, 1, 2, 3, 4, 255, 256}) {
      std::string part = data.substr(0, n);
      EXPECT_EQ(Decode(Encode(part, lineLength)), part) << n << " / " << lineLength;
    }
  }
}

TEST(Base64Test, DecodingSkipsCharactersOutsideTheAlphabet) {
  const std::string three = "\x01\x02\x03";
  // The first four characters, "AQID", without the CR LF, so that the cases can place their own
  // separators.
  const std::string text = Encode(three, 76).substr(0, 4);
  struct Case { std::string in; std::string out; };
  const Case cases[] = {
      {text, three},
      {text + "\r\n", three},
      {" " + text.substr(0, 2) + "\r\n\t" + text.substr(2) + "$", three},
      {std::string("AQ\0==", 5), "\x01"},
      {"TQ==", "M"},
      {"TWE", "Ma"},
      {"T", ""},
      {"@@@", ""},
      {"TW Fu TW Fu", "ManMan"},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.in), c.out) << c.in;
}

TEST(Base64Test, OverflowReportsFailure) {
  bool ok = true;
  std::string out(4, '#');
  // The stated capacity is smaller than the real buffer, so a write past it would show up in the
  // '#' characters.
  uint64_t len = 2;
  EXPECT_FALSE(Base64DecodeData("AQID", 4, &out[0], &len));
  EXPECT_EQ(len, 0u);
  EXPECT_EQ(out, std::string("\x01\x02##", 4));  // the first two bytes landed

  // Decoding fills the whole capacity with '.' first.
  std::string filled(6, '#');
  len = 6;
  EXPECT_TRUE(Base64DecodeData("TQ==", 4, &filled[0], &len));
  EXPECT_EQ(len, 1u);
  EXPECT_EQ(filled, "M.....");

  EXPECT_EQ(Encode("abc", 76, 4, &ok), "");  // room for the characters, not the CR LF
  EXPECT_FALSE(ok);
  EXPECT_EQ(Encode("abc", 76, 3, &ok), "");
  EXPECT_FALSE(ok);
  EXPECT_EQ(Encode("", 76, 0, &ok), "");
  EXPECT_TRUE(ok);

  // 8 is room enough for the 6 characters of "abc", which leaves the null pointer as the reason to
  // refuse.
  len = 8;
  EXPECT_FALSE(Base64EncodeData("abc", 3, nullptr, &len, 76));
  EXPECT_FALSE(Base64DecodeData("AQID", 4, nullptr, &len));
  EXPECT_FALSE(Base64DecodeData("AQID", 4, &out[0], nullptr));
}

}  // namespace
