// Edge detection on 8-bit planes: 3 x 3 Sobel derivatives and the Canny
// detector over them.
#pragma once

#include "ipp_types.h"

// dst = the derivative across x (a vertical-edge filter: right minus left,
// rows weighted 1 2 1) or across y (lower minus upper row, columns weighted
// 1 2 1) of the roi, 16-bit signed. Pixels outside the roi repeat its edge
// (borderType ippBorderRepl) or take borderValue (ippBorderConst).
IppStatus ippiFilterSobelVertBorder_8u16s_C1R(const Ipp8u* pSrc, int srcStep, Ipp16s* pDst, int dstStep,
                                              IppiSize roiSize, IppiBorderType borderType, Ipp8u borderValue);
IppStatus ippiFilterSobelHorizBorder_8u16s_C1R(const Ipp8u* pSrc, int srcStep, Ipp16s* pDst, int dstStep,
                                               IppiSize roiSize, IppiBorderType borderType, Ipp8u borderValue);

// dst = 255 on the edges that the Canny detector finds from the derivatives
// (gradient magnitude |dx| + |dy|, thinned across the gradient, hysteresis
// between lowThresh and highThresh), 0 elsewhere.
IppStatus ippiCanny_16s8u_C1R(const Ipp16s* pSrcDx, int srcDxStep, const Ipp16s* pSrcDy, int srcDyStep, Ipp8u* pDst,
                              int dstStep, IppiSize roiSize, Ipp32f lowThresh, Ipp32f highThresh);
