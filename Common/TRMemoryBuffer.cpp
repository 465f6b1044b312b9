/*
 * Manages a heap block of raw bytes. Both forms of init and the assignment replace the block, and
 * a failed allocation leaves an empty buffer instead of throwing. The size is non-zero only while
 * a block is held, so loops bounded by it never touch a null pointer.
 */
#include "TRMemoryBuffer.h"

#include <cstdio>
#include <cstring>
#include <new>

TRMemoryBuffer& TRMemoryBuffer::operator=(const TRMemoryBuffer& other) {
  if (this != &other) {
    // The copy takes over the old block in the swaps and frees it on leaving scope.
    TRMemoryBuffer copy(other);
    std::swap(m_pData, copy.m_pData);
    std::swap(m_nSize, copy.m_nSize);
  }
  return *this;
}

void TRMemoryBuffer::Free() {
  delete[] m_pData;
  m_pData = nullptr;
  m_nSize = 0;
}

void TRMemoryBuffer::init(uint64_t size) {
  Free();
  if (size == 0) return;
  m_pData = new (std::nothrow) uint8_t[size];
  if (m_pData) m_nSize = size;
}

void TRMemoryBuffer::init(const void* bytes, uint64_t n) {
  // bytes may lie inside this buffer: copy before the old contents go.
  uint8_t* data = (bytes && n) ? new (std::nothrow) uint8_t[n] : nullptr;
  if (data) std::memcpy(data, bytes, n);
  Free();
  m_pData = data;
  m_nSize = data ? n : 0;
}

TRString TRMemoryBuffer::ShowContent(uint64_t n) const {
  if (n > m_nSize) n = m_nSize;
  TRString text("[");
  for (uint64_t i = 0; i < n; ++i) {
    char item[16];
    // A zero byte prints as three blanks, because the precision is 0.
    std::snprintf(item, sizeof item, i + 1 < n ? "%3.d, " : "%3.d]", static_cast<int>(static_cast<int8_t>(m_pData[i])));
    text += item;
  }
  return text;
}

bool TRMemoryBuffer::operator<(const TRMemoryBuffer& other) const {
  uint64_t n = m_nSize < other.m_nSize ? m_nSize : other.m_nSize;
  for (uint64_t i = 0; i < n; ++i) {
    // Signed, so 0xFF counts as -1 and orders before 0x00.
    int8_t a = static_cast<int8_t>(m_pData[i]);
    int8_t b = static_cast<int8_t>(other.m_pData[i]);
    if (a != b) return a < b;
  }
  return m_nSize < other.m_nSize;
}
