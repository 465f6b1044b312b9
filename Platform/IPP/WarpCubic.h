// Cubic interpolation of affine warps (internal to the primitive layer).
#pragma once

#include <opencv2/core.hpp>

namespace ipp_detail {

// Writes every pixel (x, y) of dst with src sampled at m * (x, y, 1) (source
// pixel centres on integers), cubic convolution with the edge of src
// repeated. The arithmetic is OpenCV's (coordinates on a 1/32 pixel grid,
// its weight tables, its sums and rounding), so the result equals
// cv::warpAffine(src, dst, m, dst.size(), INTER_CUBIC | WARP_INVERSE_MAP,
// BORDER_REPLICATE) bit for bit, without its per-call set-up. False, with
// nothing written, for types other than 8-bit and float with 1 or 4 channels,
// or when tests chose OpenCV's road.
bool WarpCubicBlock(const cv::Mat& src, cv::Mat& dst, const cv::Matx23d& m);

}  // namespace ipp_detail
