// Resizing and affine warping.
#pragma once

#include "ipp_types.h"

// Scratch size for ippiResizeSqrPixel_* over the two regions.
IppStatus ippiResizeGetBufSize(IppiRect srcRoi, IppiRect dstRoi, int nChannel, int interpolation, int* pBufferSize);

// Square-pixel resize: the centre of source pixel x lands on destination
// coordinate xFactor * (x + 0.5) + xShift - 0.5 (likewise y). Only the
// destination pixels inside dstRoi whose position maps into srcRoi are
// written; samples beyond srcRoi repeat its edge.
IppStatus ippiResizeSqrPixel_8u_C1R(const Ipp8u* pSrc, IppiSize srcSize, int srcStep, IppiRect srcRoi, Ipp8u* pDst,
                                    int dstStep, IppiRect dstRoi, double xFactor, double yFactor, double xShift,
                                    double yShift, int interpolation, Ipp8u* pBuffer);
IppStatus ippiResizeSqrPixel_8u_C4R(const Ipp8u* pSrc, IppiSize srcSize, int srcStep, IppiRect srcRoi, Ipp8u* pDst,
                                    int dstStep, IppiRect dstRoi, double xFactor, double yFactor, double xShift,
                                    double yShift, int interpolation, Ipp8u* pBuffer);
IppStatus ippiResizeSqrPixel_32f_C1R(const Ipp32f* pSrc, IppiSize srcSize, int srcStep, IppiRect srcRoi,
                                     Ipp32f* pDst, int dstStep, IppiRect dstRoi, double xFactor, double yFactor,
                                     double xShift, double yShift, int interpolation, Ipp8u* pBuffer);
IppStatus ippiResizeSqrPixel_32f_C4R(const Ipp32f* pSrc, IppiSize srcSize, int srcStep, IppiRect srcRoi,
                                     Ipp32f* pDst, int dstStep, IppiRect dstRoi, double xFactor, double yFactor,
                                     double xShift, double yShift, int interpolation, Ipp8u* pBuffer);

// Affine warp: source pixel (x, y) goes to (c00 x + c01 y + c02,
// c10 x + c11 y + c12). Destination pixels of dstRoi whose inverse image lies
// outside srcRoi are left untouched; the edge rows and columns of srcRoi are
// reached exactly.
IppStatus ippiWarpAffine_8u_C1R(const Ipp8u* pSrc, IppiSize srcSize, int srcStep, IppiRect srcRoi, Ipp8u* pDst,
                                int dstStep, IppiRect dstRoi, const double coeffs[2][3], int interpolation);
IppStatus ippiWarpAffine_8u_C4R(const Ipp8u* pSrc, IppiSize srcSize, int srcStep, IppiRect srcRoi, Ipp8u* pDst,
                                int dstStep, IppiRect dstRoi, const double coeffs[2][3], int interpolation);
IppStatus ippiWarpAffine_32f_C1R(const Ipp32f* pSrc, IppiSize srcSize, int srcStep, IppiRect srcRoi, Ipp32f* pDst,
                                 int dstStep, IppiRect dstRoi, const double coeffs[2][3], int interpolation);
IppStatus ippiWarpAffine_32f_C4R(const Ipp32f* pSrc, IppiSize srcSize, int srcStep, IppiRect srcRoi, Ipp32f* pDst,
                                 int dstStep, IppiRect dstRoi, const double coeffs[2][3], int interpolation);

namespace ipp_detail {

// For tests: how cubic warps are computed. Vector: the vector units where
// the processor has them; Plain: one channel at a time; OpenCV: one
// cv::warpAffine call per band of equal rows. All three give the same pixels.
enum class WarpRoad { Vector, Plain, OpenCV };
void SetCubicWarpRoad(WarpRoad road);

}  // namespace ipp_detail
