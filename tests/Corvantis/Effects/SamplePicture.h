// The project's sample picture (640 x 360, larger than any proxy size) in a
// test frame of any format and orientation, for GPU-against-CPU checks on a
// natural picture.
#pragma once

#include "TestFrame.h"

#include <opencv2/imgcodecs.hpp>

namespace efftest {

// Fills frame (640 x 360) with the sample; false when it cannot be read.
inline bool LoadSample(TestHost::TestFrame& frame) {
    const cv::Mat sample = cv::imread(TAVRUNE_SAMPLE_PNG, cv::IMREAD_UNCHANGED);
    if (sample.empty() || sample.type() != CV_8UC4 || sample.cols != frame.Width() || sample.rows != frame.Height())
        return false;
    frame.Generate8([&](int x, int y) {
        const cv::Vec4b p = sample.at<cv::Vec4b>(y, x);
        return TestHost::RGBA8{p[2], p[1], p[0], p[3]};
    });
    return true;
}

}  // namespace efftest
