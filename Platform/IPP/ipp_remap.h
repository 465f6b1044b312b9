// Camera undistortion maps and remapping through coordinate maps.
#pragma once

#include "ipp_types.h"

// Scratch size of ippiCreateMapCameraUndistort_32f_C1R for a region.
IppStatus ippiUndistortGetSize(IppiSize roiSize, int* pBufSize);

// For each destination pixel (X, Y) of roiSize the source position of the
// radial and tangential camera model: with u = (X - cx) / fx,
// v = (Y - cy) / fy, r2 = u^2 + v^2 and s = 1 + k1 r2 + k2 r2^2,
// x = cx + fx (u s + 2 p1 u v + p2 (r2 + 2 u^2)),
// y = cy + fy (v s + p1 (r2 + 2 v^2) + 2 p2 u v).
// fx and fy must be non-zero; pBuffer may be null.
IppStatus ippiCreateMapCameraUndistort_32f_C1R(Ipp32f* pxMap, int xStep, Ipp32f* pyMap, int yStep,
                                                IppiSize roiSize, Ipp64f fx, Ipp64f fy, Ipp64f cx, Ipp64f cy,
                                                Ipp64f k1, Ipp64f k2, Ipp64f p1, Ipp64f p2, Ipp8u* pBuffer);

// dst(X, Y) = src sampled at (xMap(X, Y), yMap(X, Y)) for each pixel of
// dstRoiSize. A destination pixel is written exactly when its map position
// lies inside srcRoi, its last row and column included (samples beyond the
// region repeat its edge); every other pixel is left untouched. Maps that
// are not numbers count as outside. Interpolation: IPPI_INTER_NN or
// IPPI_INTER_LINEAR; linear samples take the positions rounded to 1/32
// pixel. Source and destination must not overlap; regions and the
// destination stay below 32766 pixels a side.
IppStatus ippiRemap_8u_C4R(const Ipp8u* pSrc, IppiSize srcSize, int srcStep, IppiRect srcRoi, const Ipp32f* pxMap,
                           int xMapStep, const Ipp32f* pyMap, int yMapStep, Ipp8u* pDst, int dstStep,
                           IppiSize dstRoiSize, int interpolation);
IppStatus ippiRemap_32f_C4R(const Ipp32f* pSrc, IppiSize srcSize, int srcStep, IppiRect srcRoi,
                            const Ipp32f* pxMap, int xMapStep, const Ipp32f* pyMap, int yMapStep, Ipp32f* pDst,
                            int dstStep, IppiSize dstRoiSize, int interpolation);
