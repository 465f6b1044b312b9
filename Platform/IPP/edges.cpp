/*
 * Computes 3x3 Sobel derivatives and Canny edges on caller-owned buffers through OpenCV. The
 * 16-bit horizontal and vertical derivatives from the Sobel functions have the format the Canny
 * function takes as its two inputs. Arguments are checked first, and results are built in
 * temporaries before being copied out.
 */
#include "ipp_edges.h"

#include "IppInternal.h"

#include <opencv2/imgproc.hpp>

#include <cmath>

namespace {

IppStatus Sobel(const Ipp8u* pSrc, int srcStep, Ipp16s* pDst, int dstStep, IppiSize roi, IppiBorderType borderType,
                Ipp8u borderValue, int dx, int dy) {
    // Any nonzero status ends the call here, before OpenCV sees the buffers.
    if (IppStatus s = ipp_detail::CheckImage(pSrc, srcStep, roi, 1)) return s;
    if (IppStatus s = ipp_detail::CheckImage(pDst, dstStep, roi, 2)) return s;
    if (borderType != ippBorderRepl && borderType != ippBorderConst) return ippStsBadArgErr;
    return ipp_detail::Guard([&] {
        const cv::Mat src = ipp_detail::Wrap(pSrc, srcStep, roi, CV_8UC1);
        cv::Mat dst = ipp_detail::Wrap(pDst, dstStep, roi, CV_16SC1);
        // OpenCV's border extends the roi itself, never the memory around it.
        cv::Mat padded;
        if (borderType == ippBorderRepl)
            cv::copyMakeBorder(src, padded, 1, 1, 1, 1, cv::BORDER_REPLICATE);
        else
            cv::copyMakeBorder(src, padded, 1, 1, 1, 1, cv::BORDER_CONSTANT, cv::Scalar(borderValue));
        cv::Mat out;
        // Filtering the padded image makes its own border mode irrelevant: it affects only the
        // outermost ring, which the next step cuts off.
        cv::Sobel(padded, out, CV_16S, dx, dy, 3, 1, 0, cv::BORDER_REPLICATE);
        // A 4x3 roi was padded to 6x5, and the 4x3 part at (1, 1) is kept. dst already has this
        // size and type, so copyTo writes into the caller's memory instead of reallocating.
        out(cv::Rect(1, 1, roi.width, roi.height)).copyTo(dst);
        return ippStsNoErr;
    });
}

}  // namespace

IppStatus ippiFilterSobelVertBorder_8u16s_C1R(const Ipp8u* pSrc, int srcStep, Ipp16s* pDst, int dstStep,
                                              IppiSize roiSize, IppiBorderType borderType, Ipp8u borderValue) {
    return Sobel(pSrc, srcStep, pDst, dstStep, roiSize, borderType, borderValue, 1, 0);
}

IppStatus ippiFilterSobelHorizBorder_8u16s_C1R(const Ipp8u* pSrc, int srcStep, Ipp16s* pDst, int dstStep,
                                               IppiSize roiSize, IppiBorderType borderType, Ipp8u borderValue) {
    return Sobel(pSrc, srcStep, pDst, dstStep, roiSize, borderType, borderValue, 0, 1);
}

IppStatus ippiCanny_16s8u_C1R(const Ipp16s* pSrcDx, int srcDxStep, const Ipp16s* pSrcDy, int srcDyStep, Ipp8u* pDst,
                              int dstStep, IppiSize roiSize, Ipp32f lowThresh, Ipp32f highThresh) {
    if (IppStatus s = ipp_detail::CheckImage(pSrcDx, srcDxStep, roiSize, 2)) return s;
    if (IppStatus s = ipp_detail::CheckImage(pSrcDy, srcDyStep, roiSize, 2)) return s;
    if (IppStatus s = ipp_detail::CheckImage(pDst, dstStep, roiSize, 1)) return s;
    // The finite test is needed because NaN would slip through both comparisons.
    if (!std::isfinite(lowThresh) || !std::isfinite(highThresh) || lowThresh < 0 || highThresh < lowThresh)
        return ippStsBadArgErr;
    return ipp_detail::Guard([&] {
        const cv::Mat dx = ipp_detail::Wrap(pSrcDx, srcDxStep, roiSize, CV_16SC1);
        const cv::Mat dy = ipp_detail::Wrap(pSrcDy, srcDyStep, roiSize, CV_16SC1);
        cv::Mat dst = ipp_detail::Wrap(pDst, dstStep, roiSize, CV_8UC1);
        cv::Mat edges;
        // false selects the |dx| + |dy| magnitude, so dx 30 and dy -40 count as 70 against the
        // thresholds.
        cv::Canny(dx, dy, edges, lowThresh, highThresh, false);
        edges.copyTo(dst);
        return ippStsNoErr;
    });
}
