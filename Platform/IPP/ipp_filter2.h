// One-dimensional linear filters (row and column) of 8-bit and float images.
#pragma once

#include "ipp_types.h"

// Reported for a zero divisor of the integer forms.
constexpr IppStatus ippStsDivisorErr = static_cast<IppStatus>(-51);

// Convolution along a column: dst(x, y) = sum over i of pKernel[i] *
// src(x, y + yAnchor - i), i = 0 .. kernelSize - 1; the kernel cell at the
// anchor lies over the destination pixel and the kernel is applied reversed.
// The rows yAnchor - kernelSize + 1 .. yAnchor around each pixel must be
// readable. Row filters do the same along a row with xAnchor.
// 8-bit forms take integer kernels: the sum is divided by divisor, rounded to
// nearest (halves away from zero) and saturated. The C4 forms filter all four
// channels, the AC4 forms the first three and never write the fourth.
IppStatus ippiFilterColumn_8u_C1R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize dstRoiSize,
                                  const Ipp32s* pKernel, int kernelSize, int yAnchor, int divisor);
IppStatus ippiFilterColumn_8u_C4R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize dstRoiSize,
                                  const Ipp32s* pKernel, int kernelSize, int yAnchor, int divisor);
IppStatus ippiFilterColumn_8u_AC4R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize dstRoiSize,
                                   const Ipp32s* pKernel, int kernelSize, int yAnchor, int divisor);
IppStatus ippiFilterColumn_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize dstRoiSize,
                                   const Ipp32f* pKernel, int kernelSize, int yAnchor);
IppStatus ippiFilterColumn_32f_C4R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize dstRoiSize,
                                   const Ipp32f* pKernel, int kernelSize, int yAnchor);
IppStatus ippiFilterColumn_32f_AC4R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize dstRoiSize,
                                    const Ipp32f* pKernel, int kernelSize, int yAnchor);

IppStatus ippiFilterRow_8u_C1R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize dstRoiSize,
                               const Ipp32s* pKernel, int kernelSize, int xAnchor, int divisor);
IppStatus ippiFilterRow_8u_C4R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize dstRoiSize,
                               const Ipp32s* pKernel, int kernelSize, int xAnchor, int divisor);
IppStatus ippiFilterRow_8u_AC4R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize dstRoiSize,
                                const Ipp32s* pKernel, int kernelSize, int xAnchor, int divisor);
IppStatus ippiFilterRow_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize dstRoiSize,
                                const Ipp32f* pKernel, int kernelSize, int xAnchor);
IppStatus ippiFilterRow_32f_C4R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize dstRoiSize,
                                const Ipp32f* pKernel, int kernelSize, int xAnchor);
IppStatus ippiFilterRow_32f_AC4R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize dstRoiSize,
                                 const Ipp32f* pKernel, int kernelSize, int xAnchor);
