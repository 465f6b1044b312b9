/*
 * Pins down the behaviour of a byte buffer, a small vector and a string splitter that other code
 * can rely on. The buffer tests cover its printed form, its ordering as a map key, and who holds
 * the bytes after init and assignment. The splitter is driven by a table of texts, separators and
 * expected pieces.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "StringLibrary.h"
#include "TRMemoryBuffer.h"
#include "Vector.h"

namespace {

TRMemoryBuffer Buffer(std::vector<uint8_t> bytes) {
  TRMemoryBuffer b;
  // The vector dies when this function returns, so the buffer has to hold its own copy of the
  // bytes.
  b.init(bytes.data(), bytes.size());
  return b;
}

TEST(TRMemoryBufferTest, ShowContent) {
  TRMemoryBuffer b = Buffer({1, 200, 3});
  // Bytes print as signed numbers padded to three places: 200 - 256 = -56. A count above the size
  // stops at the last byte, and with nothing to print there is no closing bracket.
  EXPECT_STREQ(b.ShowContent(2).ConstData(), "[  1, -56]");
  EXPECT_STREQ(b.ShowContent(9).ConstData(), "[  1, -56,   3]");
  EXPECT_STREQ(b.ShowContent(0).ConstData(), "[");
  EXPECT_STREQ(TRMemoryBuffer().ShowContent(5).ConstData(), "[");
}

TEST(TRMemoryBufferTest, OrdersBySignedBytesPrefixFirst) {
  struct Case { std::vector<uint8_t> a, b; bool less; };
  const Case cases[] = {
      {{0x80}, {0x01}, true}, {{0x01}, {0x80}, false}, {{1, 2}, {1, 2, 0}, true}, {{1, 2, 0}, {1, 2}, false},
      {{}, {0}, true},        {{}, {}, false},         {{5}, {5}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(Buffer(c.a) < Buffer(c.b), c.less);

  std::map<TRMemoryBuffer, int> log;
  log[Buffer({3})] = 1;
  log[Buffer({3})] = 2;
  log[Buffer({0x90})] = 3;
  ASSERT_EQ(log.size(), 2u);
  // 0x90 is -112 as a signed byte, so it sorts before 3. The two equal {3} buffers share one
  // entry.
  EXPECT_EQ(log.begin()->second, 3);
}

TEST(TRMemoryBufferTest, InitFromItsOwnBytesCopiesBeforeFreeing) {
  TRMemoryBuffer b = Buffer({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20});
  // The source lies inside the storage that init replaces.
  b.init(b.Data() + 1, 4);
  ASSERT_EQ(b.Size(), 4u);
  EXPECT_STREQ(b.ShowContent(4).ConstData(), "[  2,   3,   4,   5]");
}

TEST(TRMemoryBufferTest, InitAndCopy) {
  TRMemoryBuffer b;
  b.init(nullptr, 4);
  EXPECT_EQ(b.Size(), 0u);
  b.init(8);
  EXPECT_EQ(b.Size(), 8u);
  b.init(0);
  EXPECT_EQ(b.Data(), nullptr);
  TRMemoryBuffer c = Buffer({1, 2, 3});
  TRMemoryBuffer d;
  d = c;
  c.init(nullptr, 0);
  ASSERT_EQ(d.Size(), 3u);
  EXPECT_EQ(d.Data()[2], 3);
}

TEST(VectorTest, AddAndRemove) {
  Vector<int> v;
  v.add(1);
  v.remove(0);
  EXPECT_TRUE(v.empty());
  for (int i : {1, 2, 3}) v.add(i);
  // An index past the end is ignored.
  v.remove(5);
  EXPECT_EQ(v, (Vector<int>{1, 2, 3}));
  v.remove(1);
  EXPECT_EQ(v, (Vector<int>{1, 3}));
}

TEST(SplitTest, Rules) {
  struct Case { const char* text; const char* sep; bool skipEmpty; std::vector<std::string> pieces; };
  // Empty pieces at the start or in the middle are kept unless skipped, but one after the final
  // separator is dropped either way. An empty separator gives no pieces.
  const Case cases[] = {
      {"a,,b", ",", false, {"a", "", "b"}},
      {"a,,b", ",", true, {"a", "b"}},
      {"a,b,", ",", false, {"a", "b"}},
      {"a,b,", ",", true, {"a", "b"}},
      {",a", ",", false, {"", "a"}},
      {"", ",", false, {}},
      {"abc", ",", false, {"abc"}},
      {"a::b", "::", false, {"a", "b"}},  // a final piece shorter than the separator is kept
      {"a::b::", "::", false, {"a", "b"}},
      {"abc", "", false, {}},
  };
  for (const Case& c : cases) {
    Vector<TRString> pieces = StringLibrary::Split<TRString>(c.text, c.sep, c.skipEmpty);
    std::vector<std::string> got;
    for (const TRString& p : pieces) got.emplace_back(p.ConstData(), p.Size());
    EXPECT_EQ(got, c.pieces) << c.text << " at " << c.sep << (c.skipEmpty ? " skipping" : "");
  }
}

}  // namespace
