// Start-up and memory of the image primitives.
#pragma once

#include "ipp_types.h"

#include <cstddef>

// Binds the primitives to the processor. Here it selects nothing, makes the
// primitives run sequentially inside the caller's thread and succeeds.
IppStatus ippStaticInit();

// Blocks aligned for the primitives; free with ippsFree. Null on failure.
Ipp8u* ippsMalloc_8u(int len);
void ippsFree(void* ptr);

// Images with padded, aligned rows; the row step in bytes is written to
// *pStepBytes. Free with ippiFree. Null on failure or a bad size.
Ipp8u* ippiMalloc_8u_C1(int widthPixels, int heightPixels, int* pStepBytes);
Ipp8u* ippiMalloc_8u_C2(int widthPixels, int heightPixels, int* pStepBytes);
Ipp8u* ippiMalloc_8u_C3(int widthPixels, int heightPixels, int* pStepBytes);
Ipp8u* ippiMalloc_8u_C4(int widthPixels, int heightPixels, int* pStepBytes);
Ipp32f* ippiMalloc_32f_C4(int widthPixels, int heightPixels, int* pStepBytes);
void ippiFree(void* ptr);
