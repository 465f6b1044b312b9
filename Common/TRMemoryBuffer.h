// TRMemoryBuffer: an owned run of raw bytes, usable as an ordered map key.
#pragma once

#include <cstdint>

#include "TRString.h"

class TRMemoryBuffer {
 public:
  TRMemoryBuffer() = default;
  TRMemoryBuffer(const TRMemoryBuffer& other) { init(other.m_pData, other.m_nSize); }
  TRMemoryBuffer& operator=(const TRMemoryBuffer& other);
  ~TRMemoryBuffer() { delete[] m_pData; }

  // size bytes of unset contents; empty when they cannot be allocated.
  void init(uint64_t size);
  // A copy of n bytes; empty for null bytes or on failure.
  void init(const void* bytes, uint64_t n);

  uint8_t* Data() { return m_pData; }
  const uint8_t* Data() const { return m_pData; }
  uint64_t Size() const { return m_nSize; }

  // "[  1, -56]": the first n bytes as signed decimal numbers.
  TRString ShowContent(uint64_t n) const;
  // Lexicographic over signed bytes; a prefix orders first.
  bool operator<(const TRMemoryBuffer& other) const;

 private:
  void Free();

  uint8_t* m_pData = nullptr;
  uint64_t m_nSize = 0;
};
