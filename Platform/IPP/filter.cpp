// Linear filters and morphology.
#include "ipp_filter.h"
#include "IppInternal.h"

#include <opencv2/imgproc.hpp>

#include <new>

using namespace ipp_detail;

// Made by MorphInit, read by Morph and deleted by ippiMorphologyFree. Morph takes it as const, so
// one state can serve many calls.
struct IppiMorphState {
    cv::Mat element;  // 8-bit, nonzero = part of the element
    cv::Point anchor;
    // Largest roi width Morph accepts with this state; narrower regions are fine.
    int roiWidth;
    int type;  // image type the state serves
};

namespace {

// Computes a true convolution, whereas filter2D correlates, so the kernel is turned round and the
// anchor mirrored. pSrc addresses the first pixel of the region, and the caller must have readable
// pixels around it: kernelSize.width - 1 extra columns and kernelSize.height - 1 extra rows, split
// by the anchor.
IppStatus Filter(const void* pSrc, int srcStep, int srcType, void* pDst, int dstStep, int dstType, IppiSize roi,
                 const Ipp32f* pKernel, IppiSize kernelSize, IppiPoint anchor) {
    return Guard([&] {
        IppStatus st = CheckImage(pSrc, srcStep, roi, CV_ELEM_SIZE(srcType));
        if (st == ippStsNoErr) st = CheckImage(pDst, dstStep, roi, CV_ELEM_SIZE(dstType));
        if (st == ippStsNoErr && !pKernel) st = ippStsNullPtrErr;
        if (st != ippStsNoErr) return st;
        if (!ValidSize(kernelSize)) return ippStsMaskSizeErr;
        // The anchor must lie inside the kernel, which also keeps left and top below from going
        // negative.
        if (anchor.x < 0 || anchor.y < 0 || anchor.x >= kernelSize.width || anchor.y >= kernelSize.height)
            return ippStsAnchorErr;
        // Pixels read around the region: left/top and right/bottom extents.
        const int left = kernelSize.width - 1 - anchor.x, top = kernelSize.height - 1 - anchor.y;
        const int pix = CV_ELEM_SIZE(srcType);
        // Steps back to the first pixel read. A 5x3 kernel with anchor (1, 1) gives left 3 and top
        // 1, so the origin is one row up and three pixels left. The casts keep the row offset from
        // being computed in int.
        const auto* origin = static_cast<const unsigned char*>(pSrc) - static_cast<ptrdiff_t>(top) * srcStep -
                             static_cast<ptrdiff_t>(left) * pix;
        // A parent header over everything read, so OpenCV takes the real
        // neighbours instead of a made-up border.
        cv::Mat whole = Wrap(origin, srcStep, {roi.width + kernelSize.width - 1, roi.height + kernelSize.height - 1},
                             srcType);
        // As a sub-rectangle of whole, src lets filter2D look past its edges into the parent. The
        // parent covers the full kernel reach, so BORDER_REPLICATE never has to invent a pixel.
        cv::Mat src = whole(cv::Rect(left, top, roi.width, roi.height));
        cv::Mat dst = Wrap(pDst, dstStep, roi, dstType);
        // A header over the caller's coefficients; the const_cast only satisfies the constructor,
        // since flip writes to a separate matrix.
        cv::Mat kernel(kernelSize.height, kernelSize.width, CV_32F, const_cast<Ipp32f*>(pKernel));
        cv::Mat reversed;
        // -1 flips both axes, turning the kernel by 180 degrees.
        cv::flip(kernel, reversed, -1);
        // (left, top) is the anchor's position after the flip: in a 3-wide kernel, anchor.x 0
        // moves to 2.
        cv::filter2D(src, dst, CV_MAT_DEPTH(dstType), reversed, cv::Point(left, top), 0, cv::BORDER_REPLICATE);
        return ippStsNoErr;
    });
}

// Validates the mask and builds the state for one image type. The caller owns the result and
// releases it with ippiMorphologyFree.
IppStatus MorphInit(int type, int roiWidth, const Ipp8u* pMask, IppiSize maskSize, IppiPoint anchor,
                    IppiMorphState** ppState) {
    return Guard([&] {
        // This comes first so that the output can be cleared; every later error then leaves the
        // caller with a null state.
        if (!ppState) return ippStsNullPtrErr;
        *ppState = nullptr;
        if (!pMask) return ippStsNullPtrErr;
        if (roiWidth <= 0) return ippStsSizeErr;
        if (!ValidSize(maskSize)) return ippStsMaskSizeErr;
        if (anchor.x < 0 || anchor.y < 0 || anchor.x >= maskSize.width || anchor.y >= maskSize.height)
            return ippStsAnchorErr;
        cv::Mat mask(maskSize.height, maskSize.width, CV_8U, const_cast<Ipp8u*>(pMask));
        // A mask without a nonzero entry selects no pixels, so there would be nothing to take a
        // minimum or maximum of.
        if (cv::countNonZero(mask) == 0) return ippStsZeroMaskValuesErr;
        // clone gives the state its own copy, so the caller may reuse or free pMask afterwards.
        // The nothrow form returns null, which is turned into a status below.
        auto* state = new (std::nothrow) IppiMorphState{mask.clone(), cv::Point(anchor.x, anchor.y), roiWidth, type};
        if (!state) return ippStsMemAllocErr;
        *ppState = state;
        return ippStsNoErr;
    });
}

// Erosion takes the minimum and dilation the maximum over the pixels the element selects, per
// channel.
IppStatus Morph(bool dilate, int type, const void* pSrc, int srcStep, void* pDst, int dstStep, IppiSize roi,
                IppiBorderType border, const IppiMorphState* state) {
    return Guard([&] {
        IppStatus st = CheckImage(pSrc, srcStep, roi, CV_ELEM_SIZE(type));
        if (st == ippStsNoErr) st = CheckImage(pDst, dstStep, roi, CV_ELEM_SIZE(type));
        if (st == ippStsNoErr && !state) st = ippStsNullPtrErr;
        if (st != ippStsNoErr) return st;
        // Replication is the one border handled, and a state made for another pixel type is
        // refused even if the element would fit.
        if (border != ippBorderRepl || state->type != type) return ippStsBadArgErr;
        if (roi.width > state->roiWidth) return ippStsSizeErr;
        // The header spans just the roi, so replication repeats the roi's own edge pixels, unlike
        // Filter, which reads real neighbours.
        cv::Mat src = Wrap(pSrc, srcStep, roi, type);
        cv::Mat dst = Wrap(pDst, dstStep, roi, type);
        if (dilate)
            cv::dilate(src, dst, state->element, state->anchor, 1, cv::BORDER_REPLICATE);
        else
            cv::erode(src, dst, state->element, state->anchor, 1, cv::BORDER_REPLICATE);
        return ippStsNoErr;
    });
}

}  // namespace

IppStatus ippiFilter32f_8u_C1R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize dstRoiSize,
                               const Ipp32f* pKernel, IppiSize kernelSize, IppiPoint anchor) {
    return Filter(pSrc, srcStep, CV_8UC1, pDst, dstStep, CV_8UC1, dstRoiSize, pKernel, kernelSize, anchor);
}
IppStatus ippiFilter32f_8u_C4R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize dstRoiSize,
                               const Ipp32f* pKernel, IppiSize kernelSize, IppiPoint anchor) {
    return Filter(pSrc, srcStep, CV_8UC4, pDst, dstStep, CV_8UC4, dstRoiSize, pKernel, kernelSize, anchor);
}
// Float results are stored without clamping, while the 8-bit variants saturate to 0..255.
IppStatus ippiFilter_32f_C4R(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep, IppiSize dstRoiSize,
                             const Ipp32f* pKernel, IppiSize kernelSize, IppiPoint anchor) {
    return Filter(pSrc, srcStep, CV_32FC4, pDst, dstStep, CV_32FC4, dstRoiSize, pKernel, kernelSize, anchor);
}

IppStatus ippiMorphologyInitAlloc_8u_C1R(int roiWidth, const Ipp8u* pMask, IppiSize maskSize, IppiPoint anchor,
                                         IppiMorphState** ppState) {
    return MorphInit(CV_8UC1, roiWidth, pMask, maskSize, anchor, ppState);
}
IppStatus ippiMorphologyInitAlloc_8u_C4R(int roiWidth, const Ipp8u* pMask, IppiSize maskSize, IppiPoint anchor,
                                         IppiMorphState** ppState) {
    return MorphInit(CV_8UC4, roiWidth, pMask, maskSize, anchor, ppState);
}
IppStatus ippiMorphologyInitAlloc_32f_C1R(int roiWidth, const Ipp8u* pMask, IppiSize maskSize, IppiPoint anchor,
                                          IppiMorphState** ppState) {
    return MorphInit(CV_32FC1, roiWidth, pMask, maskSize, anchor, ppState);
}
IppStatus ippiMorphologyInitAlloc_32f_C4R(int roiWidth, const Ipp8u* pMask, IppiSize maskSize, IppiPoint anchor,
                                          IppiMorphState** ppState) {
    return MorphInit(CV_32FC4, roiWidth, pMask, maskSize, anchor, ppState);
}
// Null is reported as an error, although delete itself would accept it.
IppStatus ippiMorphologyFree(IppiMorphState* pState) {
    if (!pState) return ippStsNullPtrErr;
    delete pState;
    return ippStsNoErr;
}

// Generates one public function per pixel type and operation. T only types the pointers; the type
// argument is what Morph compares with the state, so the two must agree.
#define TAVRUNE_MORPH(name, dilate, T, type)                                                                    \
    IppStatus name(const T* pSrc, int srcStep, T* pDst, int dstStep, IppiSize roiSize, IppiBorderType borderType, \
                   IppiMorphState* pState) {                                                                    \
        return Morph(dilate, type, pSrc, srcStep, pDst, dstStep, roiSize, borderType, pState);                  \
    }
TAVRUNE_MORPH(ippiErodeBorderReplicate_8u_C1R, false, Ipp8u, CV_8UC1)
TAVRUNE_MORPH(ippiErodeBorderReplicate_8u_C4R, false, Ipp8u, CV_8UC4)
TAVRUNE_MORPH(ippiErodeBorderReplicate_32f_C1R, false, Ipp32f, CV_32FC1)
TAVRUNE_MORPH(ippiErodeBorderReplicate_32f_C4R, false, Ipp32f, CV_32FC4)
TAVRUNE_MORPH(ippiDilateBorderReplicate_8u_C1R, true, Ipp8u, CV_8UC1)
TAVRUNE_MORPH(ippiDilateBorderReplicate_8u_C4R, true, Ipp8u, CV_8UC4)
TAVRUNE_MORPH(ippiDilateBorderReplicate_32f_C1R, true, Ipp32f, CV_32FC1)
TAVRUNE_MORPH(ippiDilateBorderReplicate_32f_C4R, true, Ipp32f, CV_32FC4)
#undef TAVRUNE_MORPH
