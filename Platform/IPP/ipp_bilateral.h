// Edge-preserving smoothing of 8-bit planes: a Gaussian bilateral filter
// over a rectangular window.
#pragma once

#include "ipp_types.h"

enum IppiFilterBilateralType {
    ippiFilterBilaGauss = 100,
};

// State and work area of the bilateral filter, in a caller-owned block.
struct IppiFilterBilateralSpec;

// Bytes of the block a filter over regions up to maxDstRoiSize with windows
// up to maxKernelSize (at most 1023 x 1023) needs.
IppStatus ippiFilterBilateralGetBufSize_8u_C1R(IppiFilterBilateralType filter, IppiSize maxDstRoiSize,
                                               IppiSize maxKernelSize, int* pBufferSize);

// Prepares pSpec (a block of the size above, for the same maximum region)
// for a kernelSize window: the weight of a neighbour at distance r whose
// value differs by d from the centre's is exp(-d^2 / (2 valSquareSigma)) x
// exp(-r^2 / (2 posSquareSigma)). stepInKernel must be 1 (every pixel of the
// window takes part).
IppStatus ippiFilterBilateralInit_8u_C1R(IppiFilterBilateralType filter, IppiSize maxDstRoiSize,
                                         IppiSize kernelSize, Ipp32f valSquareSigma, Ipp32f posSquareSigma,
                                         int stepInKernel, IppiFilterBilateralSpec* pSpec);

// dst = the weighted mean of each pixel's window, rounded to nearest. The
// window is centred on the pixel (kernelSize / 2 before it, the rest after),
// so pSrc must be readable kernelSize.width / 2 columns and
// kernelSize.height / 2 rows around the region (a border the caller fills).
// kernelSize must be the one the state was prepared for. pSrc and pDst must
// not overlap.
IppStatus ippiFilterBilateral_8u_C1R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize dstRoiSize,
                                     IppiSize kernelSize, IppiFilterBilateralSpec* pSpec);

namespace ipp_detail {

// For tests: true runs the plain code even where the processor has the
// vector units it would otherwise use.
void BilateralWithoutVectorUnits(bool plain);

// For tests: true keeps the paired filter on AVX2 where the processor has
// AVX-512.
void BilateralWithoutWideVectorUnits(bool narrow);

// The weights the vector units use for odd windows, fastest first.
enum class BilateralWeights { Linear, Staggered, Quadratic };

// For tests: the bound, in grey levels, that a prepared state guarantees on
// the distance of its results (before rounding) from the exact weighted
// means, and the weights the vector units use for it. -1 for a block never
// prepared.
float BilateralErrorBound(const IppiFilterBilateralSpec* pSpec, BilateralWeights* weights);

// For tests: the window cells a prepared state sums (those whose weights
// can matter within its bound), -1 for a block never prepared.
int BilateralCellsKept(const IppiFilterBilateralSpec* pSpec);

}  // namespace ipp_detail
