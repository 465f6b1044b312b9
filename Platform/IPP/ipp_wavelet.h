// One level of a separable two-dimensional discrete wavelet transform on
// float planes, with caller-given low-pass and high-pass taps.
#pragma once

#include "ipp_types.h"

struct IppiWTFwdSpec_32f_C1R;
struct IppiWTInvSpec_32f_C1R;

// Prepares a transform with the taps (copied). An anchor lies in 0 .. len - 1.
IppStatus ippiWTFwdInitAlloc_32f_C1R(IppiWTFwdSpec_32f_C1R** ppSpec, const Ipp32f* pTapsLow, int lenLow,
                                     int anchorLow, const Ipp32f* pTapsHigh, int lenHigh, int anchorHigh);
IppStatus ippiWTFwdFree_32f_C1R(IppiWTFwdSpec_32f_C1R* pSpec);
IppStatus ippiWTInvInitAlloc_32f_C1R(IppiWTInvSpec_32f_C1R** ppSpec, const Ipp32f* pTapsLow, int lenLow,
                                     int anchorLow, const Ipp32f* pTapsHigh, int lenHigh, int anchorHigh);
IppStatus ippiWTInvFree_32f_C1R(IppiWTInvSpec_32f_C1R* pSpec);

// Forward: with the filter f of length n and anchor a along each axis
// (low-pass or high-pass),
//   band(x, y) = sum over j, k of fy[j] fx[k] src(2x + k + 1 - ax, 2y + j + 1 - ay)
// for the dstRoiSize bands: approximation (low, low), detail X (high across
// x, low across y), detail Y (low across x, high across y) and detail XY
// (high, high). src must be readable from column and row 1 - anchor to
// 2 x size - 1 + len - 1 - anchor + 1 for both filters (a border the caller
// fills, wrapped for a periodic transform).
IppStatus ippiWTFwd_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pApproxDst, int approxStep,
                            Ipp32f* pDetailXDst, int detailXStep, Ipp32f* pDetailYDst, int detailYStep,
                            Ipp32f* pDetailXYDst, int detailXYStep, IppiSize dstRoiSize,
                            const IppiWTFwdSpec_32f_C1R* pSpec);

// Inverse over srcRoiSize bands into 2 x srcRoiSize pixels: with the
// inverse filter g of length n and anchor a along each axis,
//   dst(u, v) = sum over the four bands, and over j, k with 2x = u + ax - k
//               and 2y = v + ay - j, of gy[ny - 1 - j] gx[nx - 1 - k] band(x, y).
// With the forward taps reversed as inverse taps this is the forward
// transform's transpose: dst(u, v) is the forward input pixel (u + 1, v + 1)
// times the gain of the taps (1 for orthonormal taps). The bands must be
// readable from index (1 + a - n) / 2, rounded up, to size - 1 + (a + 1) / 2
// (rounded down), the smaller and larger of the two filters' indices.
IppStatus ippiWTInv_32f_C1R(const Ipp32f* pApproxSrc, int approxStep, const Ipp32f* pDetailXSrc, int detailXStep,
                            const Ipp32f* pDetailYSrc, int detailYStep, const Ipp32f* pDetailXYSrc,
                            int detailXYStep, IppiSize srcRoiSize, Ipp32f* pDst, int dstStep,
                            const IppiWTInvSpec_32f_C1R* pSpec);
