// Subnormal floats flushed to zero, in results and operands, while an object
// of this class lives; the thread's mode as before afterwards. Sums that fade
// towards zero would otherwise slow every step that touches them.
#pragma once

#include <xmmintrin.h>

class FlushSubnormals {
public:
    FlushSubnormals() : m_csr(_mm_getcsr()) { _mm_setcsr(m_csr | 0x8040); }
    ~FlushSubnormals() { _mm_setcsr(m_csr); }
    FlushSubnormals(const FlushSubnormals&) = delete;
    FlushSubnormals& operator=(const FlushSubnormals&) = delete;

private:
    unsigned m_csr;
};
