// The operations shared by TRString (bytes) and TRUnicodeString (wchar_t):
// an owned, zero-terminated run of characters with its length.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>

// Character-level operations of the C library, per character type.
struct TRNarrowTraits {
  // TRStringT takes its character type from here, and each call below has a twin of the same name
  // in TRWideTraits.
  typedef char Char;
  static size_t Len(const char* s);
  static int NCmp(const char* a, const char* b, size_t n);
  // True means that the n characters match; NoCaseCmp turns this into the 0 of a comparison.
  static bool NEqualNoCase(const char* a, const char* b, size_t n);
  static char Lower(char c);
  static char Upper(char c);
  static const char* Empty();
  // False when no number could be read; GetLong then returns its default.
  static bool ScanLong(const char* s, long* v);
  static bool ScanULong(const char* s, unsigned* v);
  // Reports no result: v keeps its value when nothing is scanned, which GetDouble relies on.
  static void ScanDouble(const char* s, double* v);
  // The limit includes the terminating zero.
  static void VFormat(char* buf, size_t limit, const char* format, va_list args);
};

struct TRWideTraits {
  typedef wchar_t Char;
  static size_t Len(const wchar_t* s);
  static int NCmp(const wchar_t* a, const wchar_t* b, size_t n);
  static bool NEqualNoCase(const wchar_t* a, const wchar_t* b, size_t n);
  static wchar_t Lower(wchar_t c);
  static wchar_t Upper(wchar_t c);
  static const wchar_t* Empty();
  static bool ScanLong(const wchar_t* s, long* v);
  static bool ScanULong(const wchar_t* s, unsigned* v);
  static void ScanDouble(const wchar_t* s, double* v);
  static void VFormat(wchar_t* buf, size_t limit, const wchar_t* format, va_list args);
};

// "%u", "%d" or "%f" text of a number, however long.
std::string TRFormatNumber(unsigned value);
std::string TRFormatNumber(int value);
std::string TRFormatNumber(double value);

// Derived is the inheriting class itself, as in TRStringT<TRString, TRNarrowTraits>, so results
// such as that of Substr have the full string type. Running out of memory does not throw:
// operations that build a new text give an empty one, while Append keeps the old text.
template <class Derived, class Traits>
class TRStringT {
 public:
  typedef typename Traits::Char Char;
  // As a length: up to the terminating zero, or to the end. As a search
  // result: not found.
  static constexpr uint64_t maxLen = UINT64_MAX;

  TRStringT() = default;
  TRStringT(const TRStringT& other) { init(other.m_pData, other.m_nLength); }
  TRStringT& operator=(const TRStringT& other) {
    if (this != &other) {
      // The new text is copied first and then swapped in, so the old one is freed together with
      // copy. If the allocation fails, this string ends up empty.
      Derived copy;
      copy.init(other.m_pData, other.m_nLength);
      Swap(copy);
    }
    return *this;
  }
  TRStringT(TRStringT&& other) noexcept { Swap(other); }
  TRStringT& operator=(TRStringT&& other) noexcept {
    if (this != &other) {
      // Clearing before the swap leaves other empty; the test above keeps a self-move from wiping
      // the text.
      Clear();
      Swap(other);
    }
    return *this;
  }
  virtual ~TRStringT() { delete[] m_pData; }

  // Replaces the text with n characters of text (maxLen: up to its zero).
  // text may point into this string: the copy is made before the old text goes.
  void init(const Char* text, uint64_t n) {
    if (text && n == maxLen) n = Traits::Len(text);
    Char* data = nullptr;
    // The limit keeps the byte size of n + 1 characters from overflowing. Null text, a zero length
    // or a length beyond the limit gives an empty string.
    if (text && n != 0 && n < maxLen / sizeof(Char) - 1) {
      data = new (std::nothrow) Char[n + 1];
      if (data) {
        std::char_traits<Char>::copy(data, text, n);
        data[n] = 0;
      }
    }
    delete[] m_pData;
    m_pData = data;
    m_nLength = data ? n : 0;
  }

  void Clear() {
    delete[] m_pData;
    m_pData = nullptr;
    m_nLength = 0;
  }

  uint64_t Size() const { return m_nLength; }
  Char* Data() { return m_pData; }
  const Char* Data() const { return m_pData; }
  // Never null, unlike Data, so it can be passed to functions that expect a terminated text.
  const Char* ConstData() const { return m_nLength ? m_pData : Traits::Empty(); }
  bool IsSet() const { return m_nLength != 0; }
  bool IsEmpty() const { return m_nLength == 0; }
  bool HasOf(uint64_t i) const { return i < m_nLength; }
  // An index past the end gives a zero character instead of reading outside the block.
  Char operator[](uint64_t i) const { return i < m_nLength ? m_pData[i] : Char(0); }

  bool Equals(const Derived& s) const {
    // Two empty strings are equal without calling NCmp, since their pointers may be null.
    return m_nLength == s.m_nLength && (m_nLength == 0 || Traits::NCmp(m_pData, s.m_pData, m_nLength) == 0);
  }
  bool operator==(const Derived& s) const { return Equals(s); }
  bool EqualsIgnoreCase(const Derived& s) const {
    return m_nLength == s.m_nLength && (m_nLength == 0 || Traits::NEqualNoCase(m_pData, s.m_pData, m_nLength));
  }
  // Longer strings order first; equal lengths compare their characters.
  bool operator<(const Derived& s) const {
    // "abc" orders before "ab", and an empty string comes after any other. The test for zero keeps
    // null pointers away from NCmp.
    if (s.m_nLength != 0 && s.m_nLength == m_nLength) return Traits::NCmp(m_pData, s.m_pData, m_nLength) < 0;
    return s.m_nLength < m_nLength;
  }
  bool EndsWith(const Derived& s) const {
    if (s.m_nLength == 0 || s.m_nLength > m_nLength) return false;
    // The search starts at the one position where s still fits: for "file.txt" and ".txt" that is
    // 8 - 4 = 4.
    return IndexOf(s, m_nLength - s.m_nLength) != maxLen;
  }

  void Append(const Derived& s) {
    if (s.m_nLength == 0) return;
    uint64_t n = m_nLength + s.m_nLength;
    Char* data = new (std::nothrow) Char[n + 1];
    if (!data) return;
    if (m_nLength) std::char_traits<Char>::copy(data, m_pData, m_nLength);
    std::char_traits<Char>::copy(data + m_nLength, s.m_pData, s.m_nLength);
    data[n] = 0;
    // Freed only after both copies, because s may be this very string.
    delete[] m_pData;
    m_pData = data;
    m_nLength = n;
  }
  Derived& operator+=(const Derived& s) {
    Append(s);
    return self();
  }
  Derived& operator+=(const Char* s) {
    Append(Derived(s));
    return self();
  }
  Derived operator+(const Derived& s) const {
    Derived r(self());
    r.Append(s);
    return r;
  }
  Derived operator+(const Char* s) const { return *this + Derived(s); }

  Derived Substr(uint64_t pos, uint64_t n = maxLen) const {
    Derived r;
    // Comparing n with the remaining length, rather than adding it to pos, keeps maxLen from
    // wrapping: "hello" from position 3 gives 5 - 3 = 2 characters.
    if (pos < m_nLength) r.init(m_pData + pos, n < m_nLength - pos ? n : m_nLength - pos);
    return r;
  }

  // Left to right; the search goes on behind each inserted repl.
  Derived Replace(const Derived& find, const Derived& repl) const {
    if (find.IsEmpty()) return self();
    uint64_t count = 0;
    for (uint64_t at = 0; (at = IndexOf(find, at)) != maxLen; at += find.m_nLength) ++count;
    if (count == 0) return self();
    // Replacing "-" by "::" in "a-b-c" gives 5 - 2 * 1 + 2 * 2 = 7. The loop below must step over
    // matches exactly as the counting loop does, or it would write past this size.
    const uint64_t n = m_nLength - count * find.m_nLength + count * repl.m_nLength;
    Derived r;
    // Reached when the matches cover the whole text and repl is empty.
    if (n == 0) return r;
    Char* data = new (std::nothrow) Char[n + 1];
    if (!data) return r;
    Char* out = data;
    uint64_t from = 0;
    for (uint64_t at; (at = IndexOf(find, from)) != maxLen; from = at + find.m_nLength) {
      std::char_traits<Char>::copy(out, m_pData + from, at - from);
      out += at - from;
      if (repl.m_nLength) std::char_traits<Char>::copy(out, repl.m_pData, repl.m_nLength);
      out += repl.m_nLength;
    }
    std::char_traits<Char>::copy(out, m_pData + from, m_nLength - from);
    data[n] = 0;
    // r holds no block yet, so it can take over data without freeing anything.
    r.m_pData = data;
    r.m_nLength = n;
    return r;
  }

  Derived ToLower() const { return Mapped(Traits::Lower); }
  Derived ToUpper() const { return Mapped(Traits::Upper); }

  uint64_t IndexOf(const Derived& s, uint64_t from = 0) const { return Find(s, from, Traits::NCmp); }
  uint64_t IndexOfIgnoreCase(const Derived& s, uint64_t from = 0) const { return Find(s, from, NoCaseCmp); }
  uint64_t IndexLastOf(const Derived& s) const { return FindLast(s, Traits::NCmp); }
  uint64_t IndexLastOfIgnoreCase(const Derived& s) const { return FindLast(s, NoCaseCmp); }

  // The 32-bit value of "%ld", or def when nothing was scanned.
  int32_t GetLong(int32_t def = 0) const {
    long v = 0;
    return (IsSet() && Traits::ScanLong(m_pData, &v)) ? static_cast<int32_t>(v) : def;
  }
  uint32_t GetULong(uint32_t def = 0) const {
    unsigned v = 0;
    return (IsSet() && Traits::ScanULong(m_pData, &v)) ? v : def;
  }
  double GetDouble(double def = 0) const {
    // Starts as def, so that a failed scan leaves the default in place.
    double v = def;
    if (IsSet()) Traits::ScanDouble(m_pData, &v);
    return v;
  }

  void FromDword(uint32_t u) { AssignAscii(TRFormatNumber(static_cast<unsigned>(u))); }
  void FromInt(int i) { AssignAscii(TRFormatNumber(i)); }
  void FromDouble(double x) { AssignAscii(TRFormatNumber(x)); }

  // At most 510 characters of the formatted text. The format and its
  // arguments may point into this string: it is freed only afterwards.
  void FromFormat(const Char* format, ...) {
    if (!format || !*format) {
      Clear();
      return;
    }
    Char buf[512] = {};
    va_list args;
    va_start(args, format);
    // With a limit of 511 the terminating zero lands at index 510 at the latest.
    Traits::VFormat(buf, 511, format, args);
    va_end(args);
    buf[511] = 0;
    init(buf, maxLen);
  }

 protected:
  void AssignAscii(const std::string& text) {
    Clear();
    Char* data = new (std::nothrow) Char[text.size() + 1];
    if (!data) return;
    // Each byte becomes one character, which suits the number texts passed by FromDword, FromInt
    // and FromDouble.
    for (size_t i = 0; i < text.size(); ++i) data[i] = static_cast<Char>(text[i]);
    data[text.size()] = 0;
    m_pData = data;
    m_nLength = text.size();
  }

  // The length decides whether a string is empty, not the pointer: AssignAscii with an empty text
  // leaves a block with length 0. With a non-zero length, m_pData holds that many characters and a
  // zero behind them.
  uint64_t m_nLength = 0;
  Char* m_pData = nullptr;

 private:
  Derived& self() { return static_cast<Derived&>(*this); }
  const Derived& self() const { return static_cast<const Derived&>(*this); }

  void Swap(TRStringT& o) {
    std::swap(m_nLength, o.m_nLength);
    std::swap(m_pData, o.m_pData);
  }

  static int NoCaseCmp(const Char* a, const Char* b, size_t n) { return Traits::NEqualNoCase(a, b, n) ? 0 : 1; }

  Derived Mapped(Char (*map)(Char)) const {
    Derived r(self());
    // If the copy could not be allocated, its length is 0 and the loop does nothing.
    for (uint64_t i = 0; i < r.m_nLength; ++i) r.m_pData[i] = map(r.m_pData[i]);
    return r;
  }

  uint64_t Find(const Derived& s, uint64_t from, int (*cmp)(const Char*, const Char*, size_t)) const {
    // The first test keeps the subtraction from wrapping. It also means that an empty s is found
    // only at a position inside the text, so never in an empty one.
    if (from >= m_nLength || s.m_nLength > m_nLength - from) return maxLen;
    if (s.m_nLength == 0) return from;
    for (uint64_t p = from; p + s.m_nLength <= m_nLength; ++p)
      if (cmp(m_pData + p, s.m_pData, s.m_nLength) == 0) return p;
    return maxLen;
  }

  uint64_t FindLast(const Derived& s, int (*cmp)(const Char*, const Char*, size_t)) const {
    if (s.m_nLength > m_nLength) return maxLen;
    // Starts one above the last fitting position because p is decremented before use: for "ab" in
    // "abcab" it starts at 4, tests 3 first and returns it. An empty s gives the length of the
    // text.
    for (uint64_t p = m_nLength - s.m_nLength + 1; p-- > 0;)
      if (s.m_nLength == 0 || cmp(m_pData + p, s.m_pData, s.m_nLength) == 0) return p;
    return maxLen;
  }
};
