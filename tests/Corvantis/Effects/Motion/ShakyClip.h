// A synthetic shaky clip: a textured picture seen by a camera that pans
// steadily while it jitters and rolls a little. The true camera path is
// kept so that measured motion and stabilised output can be checked.
#pragma once

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "videofx.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace shaky {

struct Camera {
    double x, y;      // position of the frame's centre on the picture, pixels
    double rotation;  // radians
};

class Clip {
public:
    // frames of w x h (BGRA, 8-bit); pan in pixels per frame, jitter in
    // pixels (uniform +-), roll in radians (uniform +-).
    Clip(int w, int h, int frames, double panX, double panY, double jitter, double roll, unsigned seed = 7)
        : w_(w), h_(h) {
        cv::Mat sample = cv::imread(TAVRUNE_SAMPLE_PNG, cv::IMREAD_COLOR);
        // Enough picture around the path; fine grain keeps flat areas trackable.
        const double span = std::max(std::fabs(panX), std::fabs(panY)) * frames + 4 * jitter + 0.3 * (w + h);
        const double scale = std::max((w + span) / sample.cols, (h + span) / sample.rows);
        cv::resize(sample, picture_, cv::Size(), scale, scale, cv::INTER_CUBIC);
        std::mt19937 rng(seed);
        cv::Mat grain(picture_.size(), CV_8UC3);
        cv::RNG(seed).fill(grain, cv::RNG::UNIFORM, 0, 40);
        cv::GaussianBlur(grain, grain, cv::Size(0, 0), 1.2);
        cv::add(picture_, grain, picture_);
        cv::cvtColor(picture_, picture_, cv::COLOR_BGR2BGRA);

        std::uniform_real_distribution<double> u(-1, 1);
        const double x0 = picture_.cols / 2.0 - panX * frames / 2, y0 = picture_.rows / 2.0 - panY * frames / 2;
        for (int i = 0; i < frames; ++i)
            path_.push_back({x0 + panX * i + jitter * u(rng), y0 + panY * i + jitter * u(rng), roll * u(rng)});
    }

    int Width() const { return w_; }
    int Height() const { return h_; }
    int Frames() const { return int(path_.size()); }
    const Camera& At(int i) const { return path_[i]; }

    // Frame i: pixel x shows the picture at R(rotation) (x - c) + camera.
    cv::Mat Frame(int i) const { return Render(path_[i]); }
    cv::Mat Render(const Camera& cam) const {
        const double c = std::cos(cam.rotation), s = std::sin(cam.rotation);
        const double cx = w_ / 2.0, cy = h_ / 2.0;
        cv::Mat m = (cv::Mat_<double>(2, 3) << c, -s, cam.x - (c * cx - s * cy), s, c, cam.y - (s * cx + c * cy));
        cv::Mat out;
        cv::warpAffine(picture_, out, m, cv::Size(w_, h_), cv::INTER_CUBIC | cv::WARP_INVERSE_MAP,
                       cv::BORDER_REFLECT);
        return out;
    }

    // Motion of the picture content from frame i - 1 to frame i at the
    // frame's centre (pixels), and its rotation (radians).
    void TrueStep(int i, double& dx, double& dy, double& rotation) const {
        const Camera& a = path_[i - 1];
        const Camera& b = path_[i];
        const double px = a.x - b.x, py = a.y - b.y;
        const double c = std::cos(-b.rotation), s = std::sin(-b.rotation);
        dx = c * px - s * py;
        dy = s * px + c * py;
        rotation = a.rotation - b.rotation;
    }

private:
    int w_, h_;
    cv::Mat picture_;
    std::vector<Camera> path_;
};

// A view of a cv::Mat as host frame parameters.
inline FrameParams View(cv::Mat& m, PixelFormat format = PF_BGRA8, bool flipped = true) {
    FrameParams p{};
    p.pixels = m.data;
    p.width = m.cols;
    p.height = m.rows;
    p.stride = int(m.step[0]);
    p.bytesPerPixel = int(m.elemSize());
    p.format = format;
    p.flipped = flipped ? 1 : 0;
    return p;
}

// Translation of the content between two BGRA frames by phase correlation
// (pixels), over the centre half of the frames.
inline cv::Point2d Shift(const cv::Mat& a, const cv::Mat& b) {
    const cv::Rect centre(a.cols / 4, a.rows / 4, a.cols / 2, a.rows / 2);
    cv::Mat ga, gb;
    cv::cvtColor(a(centre), ga, cv::COLOR_BGRA2GRAY);
    cv::cvtColor(b(centre), gb, cv::COLOR_BGRA2GRAY);
    ga.convertTo(ga, CV_64F);
    gb.convertTo(gb, CV_64F);
    cv::Mat window;
    cv::createHanningWindow(window, ga.size(), CV_64F);
    return cv::phaseCorrelate(ga, gb, window);
}

// RMS of a path minus its centred moving average of `window` frames.
inline double Jitter(const std::vector<double>& path, int window) {
    double sum = 0;
    int n = 0;
    for (int i = window / 2; i + window / 2 < int(path.size()); ++i) {
        double mean = 0;
        for (int j = i - window / 2; j <= i + window / 2; ++j) mean += path[j];
        mean /= (window / 2) * 2 + 1;
        sum += (path[i] - mean) * (path[i] - mean);
        ++n;
    }
    return std::sqrt(sum / std::max(1, n));
}

}  // namespace shaky
