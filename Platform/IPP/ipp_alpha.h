// Alpha premultiplication, alpha compositing and the HSV conversions of
// four-channel 8-bit images. Alpha is the fourth channel (AC4 layout).
#pragma once

#include "ipp_types.h"

// Composition types of ippiAlphaComp.
enum IppiAlphaType {
    ippAlphaOver = 0,
    ippAlphaOverPremul = 6,
};

// Colour channels become c * alpha / 255 (truncated); alpha is carried over.
IppStatus ippiAlphaPremul_8u_AC4R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize);

// Image A over image B by their alpha channels, with k = alphaB * (255 -
// alphaA) / 255 (truncated):
//   ippAlphaOver:        colour min(255, (A * alphaA + B * k) / 255), alpha min(255, alphaA + k)
//   ippAlphaOverPremul:  every channel min(255, B * (255 - alphaA) / 255 + A)
// The result alpha is part of the composition and is written. pDst may be
// either source.
IppStatus ippiAlphaComp_8u_AC4R(const Ipp8u* pSrc1, int src1Step, const Ipp8u* pSrc2, int src2Step, Ipp8u* pDst,
                                int dstStep, IppiSize roiSize, IppiAlphaType alphaType);

// Hexcone HSV with channel 0 as red, 1 green, 2 blue; hue, saturation and
// value each scaled to 0..255 (rounded). The fourth channel is not written.
IppStatus ippiRGBToHSV_8u_AC4R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize);
IppStatus ippiHSVToRGB_8u_AC4R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize);
