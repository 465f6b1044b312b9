// Linear filters and morphology.
#pragma once

#include "ipp_types.h"

// Convolution: dst(x, y) = sum of kernel(i, j) * src(x + anchor.x - i,
// y + anchor.y - j) over the kernel (row-major, kernelSize.width columns), so
// the kernel cell at the anchor lies over the destination pixel and the
// kernel is applied reversed. The source around the region must be readable.
// 8-bit forms round and saturate; the C4 forms filter all four channels.
IppStatus ippiFilter32f_8u_C1R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize dstRoiSize,
                               const Ipp32f* pKernel, IppiSize kernelSize, IppiPoint anchor);
IppStatus ippiFilter32f_8u_C4R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize dstRoiSize,
                               const Ipp32f* pKernel, IppiSize kernelSize, IppiPoint anchor);
IppStatus ippiFilter_32f_C4R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize dstRoiSize,
                             const Ipp32f* pKernel, IppiSize kernelSize, IppiPoint anchor);

// Morphology state for one structuring element (nonzero mask bytes are part
// of the element) and the widest region it serves.
IppStatus ippiMorphologyInitAlloc_8u_C1R(int roiWidth, const Ipp8u* pMask, IppiSize maskSize, IppiPoint anchor,
                                         IppiMorphState** ppState);
IppStatus ippiMorphologyInitAlloc_8u_C4R(int roiWidth, const Ipp8u* pMask, IppiSize maskSize, IppiPoint anchor,
                                         IppiMorphState** ppState);
IppStatus ippiMorphologyInitAlloc_32f_C1R(int roiWidth, const Ipp8u* pMask, IppiSize maskSize, IppiPoint anchor,
                                          IppiMorphState** ppState);
IppStatus ippiMorphologyInitAlloc_32f_C4R(int roiWidth, const Ipp8u* pMask, IppiSize maskSize, IppiPoint anchor,
                                          IppiMorphState** ppState);
IppStatus ippiMorphologyFree(IppiMorphState* pState);

// Minimum (erode) or maximum (dilate) over the element, all channels; pixels
// outside the region repeat its edge (borderType ippBorderRepl only).
IppStatus ippiErodeBorderReplicate_8u_C1R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize,
                                          IppiBorderType borderType, IppiMorphState* pState);
IppStatus ippiErodeBorderReplicate_8u_C4R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize,
                                          IppiBorderType borderType, IppiMorphState* pState);
IppStatus ippiErodeBorderReplicate_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep,
                                           IppiSize roiSize, IppiBorderType borderType, IppiMorphState* pState);
IppStatus ippiErodeBorderReplicate_32f_C4R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep,
                                           IppiSize roiSize, IppiBorderType borderType, IppiMorphState* pState);
IppStatus ippiDilateBorderReplicate_8u_C1R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize,
                                           IppiBorderType borderType, IppiMorphState* pState);
IppStatus ippiDilateBorderReplicate_8u_C4R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize,
                                           IppiBorderType borderType, IppiMorphState* pState);
IppStatus ippiDilateBorderReplicate_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep,
                                            IppiSize roiSize, IppiBorderType borderType, IppiMorphState* pState);
IppStatus ippiDilateBorderReplicate_32f_C4R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep,
                                            IppiSize roiSize, IppiBorderType borderType, IppiMorphState* pState);
