// Splitting of strings into pieces.
#pragma once

#include "TRString.h"
#include "Vector.h"

namespace StringLibrary {

// The pieces of text between separators, in order. With skipEmpty, empty
// pieces are left out; a trailing separator never gives a trailing empty
// piece. An empty text or an empty separator gives no pieces.
template <class S>
Vector<S> Split(const S& text, const S& separator, bool skipEmpty) {
  Vector<S> pieces;
  if (text.IsEmpty() || separator.IsEmpty()) return pieces;
  uint64_t b = 0;
  for (uint64_t a; (a = text.IndexOf(separator, b)) != S::maxLen; b = a + separator.Size()) {
    if (!skipEmpty || a > b) pieces.add(text.Substr(b, a - b));
  }
  // The rest after the last separator, when there is any.
  if (b < text.Size()) pieces.add(text.Substr(b));
  return pieces;
}

}  // namespace StringLibrary
