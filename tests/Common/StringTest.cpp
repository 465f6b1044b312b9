/*
 * Checks TRString and TRUnicodeString against fixed expected results. The typed tests build their
 * inputs from narrow literals, so one body runs once for each of the two classes. The plain tests
 * after them cover construction, printf-style formatting, GUIDs, and conversion to and from UTF-8
 * and CoreFoundation strings. Each test makes its own strings, so no state passes from one test to
 * the next.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>

#include "TRString.h"
#include "TRUnicodeString.h"
#include "videofx.h"

namespace {

// Both classes are held to this one value for "not found". The tests below also pass maxLen as a
// length, where it means "up to the end".
const uint64_t kNone = TRString::maxLen;

// Takes the stored size rather than stopping at a terminator, so text with zero bytes inside is
// compared whole.
std::string Str(const TRString& s) { return std::string(s.ConstData(), s.Size()); }

// The operations both string classes share run over both.
template <class S>
class SharedStringTest : public ::testing::Test {};
using StringTypes = ::testing::Types<TRString, TRUnicodeString>;
TYPED_TEST_SUITE(SharedStringTest, StringTypes);

TYPED_TEST(SharedStringTest, Searching) {
  // `from` applies to IndexOf alone; IndexLastOf looks through the whole text. So "b" in "abc"
  // from 5 is not found going forward but is 1 going backward. An empty `s` matches at `from`
  // while that lies inside the text, gives kNone at the end (3), and gives the size as its last
  // index.
  struct Case { const char* text; const char* s; uint64_t from; uint64_t first; uint64_t last; };
  const Case cases[] = {
      {"abc", "b", 5, kNone, 1},      {"abc", "", 1, 1, 3},          {"abc", "", 3, kNone, 3},
      {"abc", "abcd", 0, kNone, kNone}, {"abcabc", "bc", 2, 4, 4},   {"abcabc", "bc", 0, 1, 4},
      {"abc", "x", 0, kNone, kNone},  {"", "a", 0, kNone, kNone},
  };
  for (const Case& c : cases) {
    TypeParam text(c.text), s(c.s);
    EXPECT_EQ(text.IndexOf(s, c.from), c.first) << c.text << " / " << c.s;
    EXPECT_EQ(text.IndexLastOf(s), c.last) << c.text << " / " << c.s;
  }
  // The "AB" at 1 lies before the start index 2, so the match is the "ab" at 4.
  EXPECT_EQ(TypeParam("xABcab").IndexOfIgnoreCase(TypeParam("aB"), 2), 4u);
  EXPECT_EQ(TypeParam("ABcab").IndexLastOfIgnoreCase(TypeParam("Ab")), 3u);
}

TYPED_TEST(SharedStringTest, SubstrReplaceAndCase) {
  TypeParam abc("abc");
  // A length beyond the end is cut to what is left, and a start equal to the size gives an empty
  // string.
  EXPECT_TRUE(abc.Substr(1, TypeParam::maxLen) == TypeParam("bc"));
  EXPECT_TRUE(abc.Substr(3, 1).IsEmpty());
  EXPECT_TRUE(abc.Substr(0, 2) == TypeParam("ab"));

  struct Case { const char* text; const char* find; const char* repl; const char* result; };
  // Replaced text is not searched again: "aba" with a -> aa ends as "aabaa". Matches don't overlap
  // either, so "aaaa" holds two of "aa" and becomes "aa", which is not reduced further.
  const Case cases[] = {
      {"aba", "a", "aa", "aabaa"}, {"xxx", "x", "", ""}, {"abc", "z", "q", "abc"},
      {"a.b.c", ".", "::", "a::b::c"}, {"aaaa", "aa", "a", "aa"}, {"", "a", "b", ""},
  };
  for (const Case& c : cases)
    EXPECT_TRUE(TypeParam(c.text).Replace(TypeParam(c.find), TypeParam(c.repl)) == TypeParam(c.result)) << c.text;
  EXPECT_TRUE(abc.Replace(TypeParam(), TypeParam("x")) == abc);  // empty find: unchanged copy

  EXPECT_TRUE(TypeParam("aBc1").ToUpper() == TypeParam("ABC1"));
  EXPECT_TRUE(TypeParam("AbC1").ToLower() == TypeParam("abc1"));
}

TYPED_TEST(SharedStringTest, InitFromItsOwnTextCopiesBeforeFreeing) {
  TypeParam s("abcdefghijklmnopqrstuvwxyz0123456789");
  // The source lies in the buffer that init replaces, so the 4 characters from index 1 must be
  // copied out before that buffer goes.
  s.init(s.Data() + 1, 4);
  EXPECT_TRUE(s == TypeParam("bcde"));
  s.init(s.Data(), TypeParam::maxLen);
  EXPECT_TRUE(s == TypeParam("bcde"));
  s.init(s.Data() + 2, 0);
  EXPECT_TRUE(s.IsEmpty());
}

TYPED_TEST(SharedStringTest, MovesTakeTheTextWithoutCopying) {
  TypeParam a("moved text");
  // The address is kept to prove the hand-over: equal text would also pass after a copy, an equal
  // pointer would not.
  const auto* text = a.Data();
  TypeParam b(std::move(a));
  EXPECT_EQ(b.Data(), text);
  EXPECT_TRUE(b == TypeParam("moved text"));
  EXPECT_TRUE(a.IsEmpty());  // NOLINT: the moved-from string is empty and usable
  // The target already holds text, so the assignment must replace that as well as take over b's
  // buffer.
  TypeParam c("old");
  c = std::move(b);
  EXPECT_EQ(c.Data(), text);
  EXPECT_TRUE(b.IsEmpty());  // NOLINT
  a = TypeParam("again");
  EXPECT_TRUE(a == TypeParam("again"));
}

TYPED_TEST(SharedStringTest, ReplaceManyOccurrencesInOnePass) {
  const size_t n = 200000;
  std::string text;
  // Even steps add "ab" and odd ones "x", which makes 300000 characters with 100000 matches. Each
  // replacement adds one character, hence the expected size of text.size() + n / 2.
  for (size_t i = 0; i < n; ++i) text += i % 2 ? "x" : "ab";
  const auto start = std::chrono::steady_clock::now();
  TypeParam r = TypeParam(text.c_str()).Replace(TypeParam("x"), TypeParam("yz"));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(r.Size(), text.size() + n / 2);
  EXPECT_TRUE(r.Substr(0, 7) == TypeParam("abyzaby"));
  EXPECT_TRUE(r.Substr(r.Size() - 2) == TypeParam("yz"));
  EXPECT_LT(seconds, 1.0);  // appending per occurrence takes minutes here
}

TYPED_TEST(SharedStringTest, OrderingPutsLongerStringsFirst) {
  struct Case { const char* a; const char* b; bool less; };
  // Length decides first and the characters only break ties: "abc" < "ab" holds although it is the
  // reverse of dictionary order. Equal strings are not less than each other, as sorting needs.
  const Case cases[] = {
      {"ab", "abc", false}, {"abc", "ab", true}, {"abc", "abd", true}, {"abd", "abc", false},
      {"abc", "", true},    {"", "abc", false},  {"", "", false},      {"abc", "abc", false},
  };
  for (const Case& c : cases) EXPECT_EQ(TypeParam(c.a) < TypeParam(c.b), c.less) << c.a << " < " << c.b;
}

TYPED_TEST(SharedStringTest, EqualityEndsWithAndAppend) {
  EXPECT_TRUE(TypeParam("abc") == TypeParam("abc"));
  EXPECT_FALSE(TypeParam("abc") == TypeParam("abd"));
  EXPECT_FALSE(TypeParam("abc") == TypeParam("ab"));
  EXPECT_TRUE(TypeParam() == TypeParam(""));
  EXPECT_TRUE(TypeParam("ABC").EqualsIgnoreCase(TypeParam("abc")));
  EXPECT_FALSE(TypeParam("abc").EqualsIgnoreCase(TypeParam("abcd")));
  EXPECT_TRUE(TypeParam().EqualsIgnoreCase(TypeParam()));

  // An empty ending doesn't count as a match, unlike in many string libraries.
  EXPECT_FALSE(TypeParam("abc").EndsWith(TypeParam("")));
  EXPECT_TRUE(TypeParam("abc").EndsWith(TypeParam("bc")));
  EXPECT_FALSE(TypeParam("abc").EndsWith(TypeParam("xabc")));
  EXPECT_FALSE(TypeParam("abc").EndsWith(TypeParam("b")));

  TypeParam s("ab");
  s += TypeParam("cd");
  s.Append(TypeParam());
  s.Append(s);  // appending itself
  EXPECT_TRUE(s == TypeParam("abcdabcd"));
  EXPECT_TRUE(TypeParam("x") + TypeParam("y") == TypeParam("xy"));
  EXPECT_EQ(s[0], 'a');
  // An index past the end reads as 0. The string has 8 characters here, so HasOf accepts index 7
  // and refuses 8.
  EXPECT_EQ(s[100], 0);
  EXPECT_TRUE(s.HasOf(7));
  EXPECT_FALSE(s.HasOf(8));
}

TYPED_TEST(SharedStringTest, NumberParsing) {
  struct Case { const char* text; int32_t def; int32_t value; };
  // A leading number is read and the rest ignored; without one the default comes back. 4294967297
  // is 2^32 + 1, and its low 32 bits give 1.
  const Case longs[] = {{"42", 0, 42}, {"-7 apples", 0, -7}, {"x", 5, 5}, {"", 9, 9}, {"4294967297", 0, 1}};
  for (const Case& c : longs) EXPECT_EQ(TypeParam(c.text).GetLong(c.def), c.value) << c.text;
  EXPECT_EQ(TypeParam("17").GetULong(3), 17u);
  EXPECT_EQ(TypeParam("abc").GetULong(3), 3u);
  EXPECT_DOUBLE_EQ(TypeParam("2.5").GetDouble(0), 2.5);
  EXPECT_DOUBLE_EQ(TypeParam("q").GetDouble(1.5), 1.5);
  EXPECT_DOUBLE_EQ(TypeParam().GetDouble(1.5), 1.5);
}

TYPED_TEST(SharedStringTest, NumberFormatting) {
  TypeParam s;
  s.FromDword(4294967295u);
  EXPECT_TRUE(s == TypeParam("4294967295"));
  s.FromInt(-12);
  EXPECT_TRUE(s == TypeParam("-12"));
  s.FromDouble(1.5);
  EXPECT_TRUE(s == TypeParam("1.500000"));
  // "%f" of huge values is longer than the usual number buffer.
  s.FromDouble(-1e300);
  // One sign, 301 digits before the point, then the point and six decimals: 309 characters.
  EXPECT_EQ(s.Size(), 1u + 301u + 7u);
  EXPECT_TRUE(s.Substr(0, 3) == TypeParam("-10"));
  EXPECT_TRUE(s.EndsWith(TypeParam(".000000")));
}

TEST(TRStringTest, Construction) {
  EXPECT_EQ(Str(TRString("abc", 2)), "ab");
  // The cast selects the narrow constructor, as the class can be built from wide text too. Data()
  // then stays null while ConstData() gives a readable empty string.
  TRString null(static_cast<const char*>(nullptr));
  EXPECT_TRUE(null.IsEmpty());
  EXPECT_EQ(null.Data(), nullptr);
  EXPECT_STREQ(null.ConstData(), "");
  TRString zero("a\0b", 3);
  EXPECT_EQ(zero.Size(), 3u);
  // The counted comparison stops at a zero byte.
  EXPECT_TRUE(zero == TRString("a\0c", 3));
  TRString copy(zero);
  // Assigning a string to itself must keep its text, including the zero byte inside.
  copy = copy;
  EXPECT_EQ(Str(copy), std::string("a\0b", 3));
}

TEST(TRStringTest, FromFormatKeepsAtMost510Characters) {
  TRString s;
  s.FromFormat("%s", std::string(600, 'x').c_str());
  EXPECT_EQ(Str(s), std::string(510, 'x'));
  s.FromFormat("%d-%s", 7, "a");
  EXPECT_EQ(Str(s), "7-a");
  s.FromFormat("");
  EXPECT_TRUE(s.IsEmpty());

  TRUnicodeString w;
  w.FromFormat(L"%ls", std::wstring(600, L'y').c_str());
  EXPECT_EQ(std::wstring(w.ConstData()), std::wstring(510, L'y'));
  w.FromFormat(L"");
  EXPECT_TRUE(w.IsEmpty());
}

// Arguments and the format itself may point into the string being set.
TEST(TRStringTest, FromFormatOfItsOwnText) {
  TRString s("abcdefghijklmnopqrstuvwxyz");
  s.FromFormat("%s/x", s.ConstData());
  EXPECT_EQ(Str(s), "abcdefghijklmnopqrstuvwxyz/x");
  s = TRString("n=%d");
  // The format is read from the very text being replaced, so the result has to be complete before
  // the old text is dropped.
  s.FromFormat(s.ConstData(), 5);
  EXPECT_EQ(Str(s), "n=5");
  s.FromFormat(s.ConstData() + s.Size());  // its own empty tail
  EXPECT_TRUE(s.IsEmpty());

  TRUnicodeString w(L"abcdefghijklmnopqrstuvwxyz");
  w.FromFormat(L"%ls/x", w.ConstData());
  EXPECT_EQ(std::wstring(w.ConstData()), L"abcdefghijklmnopqrstuvwxyz/x");
  w = TRUnicodeString(L"n=%d");
  w.FromFormat(w.ConstData(), 5);
  EXPECT_EQ(std::wstring(w.ConstData()), L"n=5");
}

TEST(TRStringTest, GuidRoundTrip) {
  const char* text = "6f1c3a2b-0d4e-11d2-9a3b-00c04fa2b1e0";
  bool ok = false;
  _GUID g = TRString(text).GetGUID<_GUID>(&ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(g.Data1, 0x6f1c3a2bu);
  EXPECT_EQ(g.Data2, 0x0d4e);
  EXPECT_EQ(g.Data4[0], 0x9a);
  EXPECT_EQ(g.Data4[7], 0xe0);
  TRString back;
  back.FromGUID(g);
  EXPECT_EQ(Str(back), text);

  // The last group is one byte short, so ten of the eleven fields can be read. A failure gives
  // zeros even for the fields that were read.
  _GUID z = TRString("6f1c3a2b-0d4e-11d2-9a3b-00c04fa2b1").GetGUID<_GUID>(&ok);  // ten fields
  EXPECT_FALSE(ok);
  EXPECT_EQ(z.Data1, 0u);
  EXPECT_EQ(z.Data4[0], 0);
  TRString().GetGUID<_GUID>(nullptr);
}

TEST(TRUnicodeStringTest, Utf8Conversions) {
  // Holds UTF-8 sequences of one, two, three and four bytes. wchar_t has 32 bits on the Mac, so
  // the last of them is a single wide character.
  const char* utf8 = "h\xc3\xa9llo \xe2\x82\xac \xf0\x9f\x98\x80";
  TRUnicodeString w = TRString(utf8).GetUnicode();
  EXPECT_EQ(std::wstring(w.ConstData()), std::wstring(L"h\u00e9llo \u20ac \U0001F600"));
  EXPECT_EQ(Str(w.ToUTF8()), utf8);
  EXPECT_EQ(Str(TRString(w.ConstData())), utf8);
  EXPECT_TRUE(TRUnicodeString(utf8) == w);

  // The multibyte form gets only as many bytes as there are characters.
  EXPECT_EQ(Str(TRUnicodeString(L"ab").GetMultibyteString()), "ab");
  EXPECT_TRUE(TRUnicodeString(L"\u00e9").GetMultibyteString().IsEmpty());

  TRUnicodeString f(L"keep");
  // The count is in characters, not bytes: 2 takes both two-byte letters and leaves the z.
  f.FromUTF8("\xc3\xa9\xc3\xa9z", 2);
  EXPECT_EQ(std::wstring(f.ConstData()), L"\u00e9\u00e9");
  // One bad byte rejects the whole input; the valid "ab" before it is not kept.
  f.FromUTF8("ab\xff");  // not UTF-8
  EXPECT_TRUE(f.IsEmpty());
  f.FromUTF8("abc", 0x100000000ull);  // not positive as a 32-bit number
  EXPECT_TRUE(f.IsEmpty());
  f.FromUTF8(nullptr);
  EXPECT_TRUE(f.IsEmpty());

  TRUnicodeString keep(L"abc");
  EXPECT_TRUE(keep.ToUTF16(true).IsEmpty());
  // A null source leaves the present text alone.
  keep.FromUTF16(nullptr, true, 3);
  EXPECT_TRUE(keep == TRUnicodeString(L"abc"));
  EXPECT_TRUE(TRString("\xff").GetUnicode().IsEmpty());
}

TEST(TRStringTest, CoreFoundationStrings) {
  const char* utf8 = "Caf\xc3\xa9 \xe2\x82\xac";
  CFStringRef cf = CFStringCreateWithCString(kCFAllocatorDefault, utf8, kCFStringEncodingUTF8);
  ASSERT_NE(cf, nullptr);
  TRString s("old");
  s.FromCFString(cf);
  EXPECT_EQ(Str(s), utf8);  // the whole text, not only ASCII
  CFRelease(cf);

  s.FromCFString(nullptr);
  EXPECT_TRUE(s.IsEmpty());

  // The caller owns the created reference and must release it. An empty TRString still gives a
  // real CFString of length 0, so CFRelease, which doesn't accept null, can follow.
  CFStringRef made = TRString("x/y").CreateCFString();
  EXPECT_EQ(CFStringGetLength(made), 3);
  EXPECT_TRUE(CFEqual(made, CFSTR("x/y")));
  CFRelease(made);
  CFStringRef empty = TRString().CreateCFString();
  EXPECT_EQ(CFStringGetLength(empty), 0);
  CFRelease(empty);
}

}  // namespace
