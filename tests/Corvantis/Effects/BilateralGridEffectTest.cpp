// The bilateral grid against the plain exact filter (a separate reference,
// term by term in double precision): on the sample landscape and on uniform
// noise, for the windows and sigmas the smoothers use, plane by plane and
// through BilateralFilter on 8-bit and float frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "../../Platform/IPP/BilateralReference.h"
#include "Bilateral.h"
#include "BilateralGrid.h"
#include "SamplePicture.h"

#include <opencv2/imgcodecs.hpp>

namespace {

using efftest::SamplePicture;

enum class Picture { Landscape, Noise };

// w x h values of a picture: the landscape's green from column x0 on, or noise.
std::vector<uint8_t> Values(Picture kind, int w, int h, int x0 = 250) {
    std::vector<uint8_t> v(static_cast<size_t>(w) * h);
    std::mt19937 rng(17);
    const efftest::Sample& s = SamplePicture();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            v[static_cast<size_t>(y) * w + x] =
                static_cast<uint8_t>(kind == Picture::Noise ? rng() % 256 : s.At(x0 + x, y + 40, 1));
    return v;
}

// The plane with a border of b replicated pixels, stride w + 2b.
std::vector<uint8_t> Padded(const std::vector<uint8_t>& v, int w, int h, int b) {
    const int pw = w + 2 * b;
    std::vector<uint8_t> p(static_cast<size_t>(pw) * (h + 2 * b));
    for (int y = 0; y < h + 2 * b; ++y)
        for (int x = 0; x < pw; ++x)
            p[static_cast<size_t>(y) * pw + x] =
                v[static_cast<size_t>(std::clamp(y - b, 0, h - 1)) * w + std::clamp(x - b, 0, w - 1)];
    return p;
}

struct Difference {
    int worst = 0;
    double mean = 0;
};

Difference Compare(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
    Difference d;
    for (size_t i = 0; i < got.size(); ++i) {
        const int e = std::abs(int(got[i]) - int(want[i]));
        d.worst = std::max(d.worst, e);
        d.mean += e;
    }
    d.mean /= static_cast<double>(got.size());
    return d;
}

struct GridCase {
    int kw, kh;
    float sigmaSq;  // both sigmas, as the smoothers pass them
    const char* what;
};

void PrintTo(const GridCase& c, std::ostream* os) { *os << c.kw << "x" << c.kh << " " << c.what; }

class BilateralGridCases : public ::testing::TestWithParam<GridCase> {};

TEST_P(BilateralGridCases, WithinTwoLevelsOfTheExactFilter) {
    ASSERT_FALSE(SamplePicture().rgb.empty()) << TAVRUNE_SAMPLE_PNG;
    const GridCase& c = GetParam();
    const int w = 120, h = 72, b = std::max(c.kw, c.kh);
    for (Picture kind : {Picture::Landscape, Picture::Noise}) {
        SCOPED_TRACE(kind == Picture::Noise ? "noise" : "landscape");
        const std::vector<uint8_t> src = Padded(Values(kind, w, h), w, h, b);
        const int pw = w + 2 * b;
        const uint8_t* at = src.data() + static_cast<size_t>(b) * pw + b;
        std::vector<uint8_t> got(static_cast<size_t>(w) * h, 7), want(got.size());
        std::vector<float> work(BilateralGridWorkFloats(w, h, c.kw, c.kh, c.sigmaSq, c.sigmaSq));
        ASSERT_FALSE(work.empty());
        ASSERT_TRUE(BilateralGrid8u(at, pw, got.data(), w, w, h, c.kw, c.kh, c.sigmaSq, c.sigmaSq, work.data(),
                                    work.size()));
        BilateralReference8u(at, pw, want.data(), w, w, h, c.kw, c.kh, c.sigmaSq, c.sigmaSq);
        const Difference d = Compare(got, want);
        EXPECT_LE(d.worst, 2);
        EXPECT_LT(d.mean, 0.5);
    }
}

// Squared sigmas (0.7 x Smoothing x 40 + 0.05)^2: "Touch Up" at its default
// 0.2, "Blemish Be Gone!" 0.485, "Painted" 1 and a Smoothing of 0.1; windows
// of 720, 1080 and 2160 lines, and of their fields.
INSTANTIATE_TEST_SUITE_P(
    Smoothers, BilateralGridCases,
    ::testing::Values(GridCase{27, 27, 31.9f, "1080 lines, default"}, GridCase{27, 27, 185.7f, "1080, Blemish"},
                      GridCase{27, 27, 786.8f, "1080, Painted"}, GridCase{27, 13, 31.9f, "1080-line field"},
                      GridCase{51, 51, 31.9f, "2160 lines, default"}, GridCase{51, 25, 786.8f, "2160-line field"},
                      GridCase{39, 39, 91.2f, "1500 lines, Smoothing 0.3"},
                      GridCase{19, 19, 31.9f, "720 lines, default"}, GridCase{27, 27, 8.1f, "1080, Smoothing 0.1"},
                      GridCase{51, 51, 8.1f, "2160, Smoothing 0.1"}));

// A crop of a natural photo with hard edges (a helmet's rim against dark
// sky, the photo scaled to 1080 lines): pixels on and beside the edges have
// few neighbours near their own value, so the grid's sums hold little weight
// there and its error is large against it. Each colour plane with the
// 1080-line window at the sigmas of "Touch Up", "Skin Touch Up" and
// "Selective Touch Up": every pixel within four levels of the exact filter.
TEST(BilateralGrid, HardEdgesOfANaturalPhoto) {
    const cv::Mat crop = cv::imread(TAVRUNE_HELMET_EDGE_PNG, cv::IMREAD_COLOR);
    ASSERT_FALSE(crop.empty()) << TAVRUNE_HELMET_EDGE_PNG;
    ASSERT_EQ(crop.type(), CV_8UC3);
    const int w = crop.cols, h = crop.rows, k = BilateralWindowSize(1080, 7, false).width, b = k;
    for (float smoothing : {0.2f, 0.745f, 1.0f}) {
        const float s = 0.7f * smoothing * 40 + 0.05f, sq = s * s;
        ASSERT_TRUE(BilateralGridServes(k, k, sq, sq));
        std::vector<float> work(BilateralGridWorkFloats(w, h, k, k, sq, sq));
        for (int c = 0; c < 3; ++c) {
            SCOPED_TRACE(testing::Message() << "Smoothing " << smoothing << " plane " << c);
            std::vector<uint8_t> plane(static_cast<size_t>(w) * h);
            for (size_t i = 0; i < plane.size(); ++i) plane[i] = crop.data[i * 3 + c];
            const std::vector<uint8_t> padded = Padded(plane, w, h, b);
            std::vector<uint8_t> got(plane.size()), want(plane.size());
            // Green read from interleaved pixels, as BilateralFilter hands
            // over 8-bit frames; blue and red from planes.
            const int step = c == 1 ? 4 : 1;
            std::vector<uint8_t> pixels(plane.size() * step, 0);
            for (size_t i = 0; i < plane.size(); ++i) pixels[i * step] = plane[i];
            ASSERT_TRUE(BilateralGrid8u(pixels.data(), w * step, got.data(), w, w, h, k, k, sq, sq, work.data(),
                                        work.size(), step, 1));
            BilateralReference8u(padded.data() + static_cast<size_t>(b) * (w + 2 * b) + b, w + 2 * b, want.data(), w,
                                 w, h, k, k, sq, sq);
            const Difference d = Compare(got, want);
            EXPECT_LE(d.worst, 4);
            EXPECT_LT(d.mean, 0.5);
        }
    }
}

// Planes narrower or shorter than the window, down to one pixel: few
// pixels to average over, within three levels (BilateralFilter gives such
// frames to the exact filter).
TEST(BilateralGrid, TinyPlanes) {
    struct Plane {
        int w, h;
    };
    for (Plane p : {Plane{1, 1}, Plane{1, 40}, Plane{40, 1}, Plane{3, 2}})
        for (GridCase c : {GridCase{27, 27, 31.9f, ""}, GridCase{51, 25, 786.8f, ""}}) {
            SCOPED_TRACE(testing::Message() << p.w << "x" << p.h << " window " << c.kw << "x" << c.kh);
            const int b = std::max(c.kw, c.kh), pw = p.w + 2 * b;
            const std::vector<uint8_t> src = Padded(Values(Picture::Noise, p.w, p.h), p.w, p.h, b);
            const uint8_t* at = src.data() + static_cast<size_t>(b) * pw + b;
            std::vector<uint8_t> got(static_cast<size_t>(p.w) * p.h), want(got.size());
            std::vector<float> work(BilateralGridWorkFloats(p.w, p.h, c.kw, c.kh, c.sigmaSq, c.sigmaSq));
            ASSERT_TRUE(BilateralGrid8u(at, pw, got.data(), p.w, p.w, p.h, c.kw, c.kh, c.sigmaSq, c.sigmaSq,
                                        work.data(), work.size()));
            BilateralReference8u(at, pw, want.data(), p.w, p.w, p.h, c.kw, c.kh, c.sigmaSq, c.sigmaSq);
            EXPECT_LE(Compare(got, want).worst, 3);
        }
}

// The squared sigma the smoothers pass for a "Smoothing" value.
float SquaredSigma(float smoothing) {
    const float s = 0.7f * smoothing * 40 + 0.05f;
    return s * s;
}

int Reflect(int i, int n) {
    const int j = i % (2 * n);
    return j < n ? j : 2 * n - 1 - j;
}

// Plane c of a w x h picture that walks the sample landscape to and fro:
// natural content with its edges, however long or narrow the picture.
std::vector<uint8_t> Walk(int w, int h, int c) {
    const efftest::Sample& s = SamplePicture();
    std::vector<uint8_t> v(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            v[static_cast<size_t>(y) * w + x] =
                static_cast<uint8_t>(s.At(Reflect(x + 150, s.w), Reflect(y + 40, s.h), c));
    return v;
}

// Planes far narrower or shorter than the window (a window as a picture of
// 4000 or 2000 lines gets): most of the window's reach repeats the edge
// pixels. Every pixel within four levels of the exact filter; on average
// within 0.75 (the spatial fit's errors along the long side add up more
// than across a wide plane, where neighbours' errors partly cancel).
TEST(BilateralGrid, NarrowPlanesOfANaturalPicture) {
    ASSERT_FALSE(SamplePicture().rgb.empty()) << TAVRUNE_SAMPLE_PNG;
    struct Narrow {
        int w, h, kw, kh;
        float smoothing;
    };
    for (Narrow n : {Narrow{1, 4000, 87, 87, 0.745f}, Narrow{3, 2000, 47, 47, 1.0f}, Narrow{2000, 3, 47, 47, 0.745f},
                     Narrow{2, 3000, 127, 63, 0.2f}, Narrow{5, 1, 27, 27, 1.0f}}) {
        SCOPED_TRACE(testing::Message() << n.w << "x" << n.h << " window " << n.kw << "x" << n.kh);
        const float sq = SquaredSigma(n.smoothing);
        ASSERT_TRUE(BilateralGridServes(n.kw, n.kh, sq, sq));
        const int b = std::max(n.kw, n.kh), pw = n.w + 2 * b;
        const std::vector<uint8_t> plane = Walk(n.w, n.h, 1), padded = Padded(plane, n.w, n.h, b);
        const uint8_t* at = padded.data() + static_cast<size_t>(b) * pw + b;
        std::vector<uint8_t> got(plane.size()), want(plane.size());
        std::vector<float> work(BilateralGridWorkFloats(n.w, n.h, n.kw, n.kh, sq, sq));
        ASSERT_TRUE(BilateralGrid8u(plane.data(), n.w, got.data(), n.w, n.w, n.h, n.kw, n.kh, sq, sq, work.data(),
                                    work.size()));
        BilateralReference8u(at, pw, want.data(), n.w, n.w, n.h, n.kw, n.kh, sq, sq);
        const Difference d = Compare(got, want);
        EXPECT_LE(d.worst, 4);
        EXPECT_LT(d.mean, 0.75);
    }
}

// Plane c of a strip w wide cut from the sample landscape.
std::vector<uint8_t> Strip(int w, int h, int c) {
    std::vector<uint8_t> v(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const efftest::SamplePoint at = efftest::StripOfSample(w, x, y);
            v[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(SamplePicture().At(at.x, at.y, c));
        }
    return v;
}

// Strips of the landscape as tall pictures' windows and the Touch Up
// family's presets smooth them: each pixel's neighbours lie along a line,
// and steps of a pixel or two between plateaus leave the pixels on them
// much weight a sigma or two away. Each colour plane within four levels of
// the exact filter, hardly any pixel more than two off.
TEST(BilateralGrid, StripsOfANaturalPicture) {
    ASSERT_FALSE(SamplePicture().rgb.empty()) << TAVRUNE_SAMPLE_PNG;
    struct Cut {
        int w, h;
        float smoothing;
        const char* preset;
    };
    for (Cut n : {Cut{3, 4000, 0.745f, "Skin Touch Up"}, Cut{3, 4000, 1.0f, "Painted"},
                  Cut{8, 4000, 0.656569f, "Smooth Edges Clear Center"}, Cut{8, 2160, 0.5f, "Smooth Outer Frame"},
                  Cut{1, 4000, 0.485f, "Blemish Be Gone!"}}) {
        const float sq = SquaredSigma(n.smoothing);
        const BilateralWindow k = BilateralWindowSize(n.h, 7, false);
        ASSERT_TRUE(BilateralGridServes(k.width, k.height, sq, sq));
        const int b = std::max(k.width, k.height), pw = n.w + 2 * b;
        std::vector<float> work(BilateralGridWorkFloats(n.w, n.h, k.width, k.height, sq, sq));
        for (int c = 0; c < 3; ++c) {
            SCOPED_TRACE(testing::Message() << n.w << "x" << n.h << " " << n.preset << " plane " << c);
            const std::vector<uint8_t> plane = Strip(n.w, n.h, c), padded = Padded(plane, n.w, n.h, b);
            std::vector<uint8_t> got(plane.size()), want(plane.size());
            ASSERT_TRUE(BilateralGrid8u(plane.data(), n.w, got.data(), n.w, n.w, n.h, k.width, k.height, sq, sq,
                                        work.data(), work.size()));
            BilateralReference8u(padded.data() + static_cast<size_t>(b) * pw + b, pw, want.data(), n.w, n.w, n.h,
                                 k.width, k.height, sq, sq);
            const Difference d = Compare(got, want);
            size_t far = 0;
            for (size_t i = 0; i < got.size(); ++i) far += std::abs(int(got[i]) - int(want[i])) > 2;
            EXPECT_LE(d.worst, 4);
            EXPECT_LT(d.mean, 0.5);
            EXPECT_LE(far * 1000, got.size()) << far << " pixels more than two levels off";
        }
    }
}

// The grid keeps nodes only where its blur carries sums to the picture:
// once the window reaches past that (as those of pictures some 35000 and
// 60000 lines tall do at this sigma), reaching further needs no more of them.
TEST(BilateralGrid, NarrowPlanesNeedNoMoreWorkForFartherWindows) {
    const float sq = SquaredSigma(0.745f);
    for (int w : {1, 8})
        EXPECT_EQ(BilateralGridWorkFloats(w, 16000, 615, 615, sq, sq),
                  BilateralGridWorkFloats(w, 16000, 1023, 1023, sq, sq))
            << w << " columns";
}

// BilateralFilter gives tall narrow frames, whose windows grow with their
// height and not their width, to the grid like any other; a 1 x 4000 and a
// 3 x 2000 frame as "Skin Touch Up" and "Selective Touch Up" smooth them:
// each colour plane within four levels of the exact filter (0.75 on
// average, as above).
TEST(BilateralGrid, FilterGivesNarrowFramesToTheGrid) {
    ASSERT_FALSE(SamplePicture().rgb.empty()) << TAVRUNE_SAMPLE_PNG;
    struct Frame {
        int w, h;
        float smoothing;
    };
    for (Frame f : {Frame{1, 16000, 0.745f}, Frame{8, 16000, 1.0f}, Frame{1, 8000, 0.2f}})
        EXPECT_TRUE(BilateralFilterUsesGrid(f.w, f.h, 0.7f * f.smoothing, 0.7f * f.smoothing, 7, false))
            << f.w << "x" << f.h;
    for (Frame f : {Frame{1, 4000, 0.745f}, Frame{3, 2000, 1.0f}}) {
        SCOPED_TRACE(testing::Message() << f.w << "x" << f.h);
        const float sigma = 0.7f * f.smoothing, sq = SquaredSigma(f.smoothing);
        ASSERT_TRUE(BilateralFilterUsesGrid(f.w, f.h, sigma, sigma, 7, false));
        const int k = BilateralWindowSize(f.h, 7, false).width;
        std::vector<uint8_t> planes[3];
        std::vector<uint8_t> pixels(static_cast<size_t>(f.w) * f.h * 4, 255);
        for (int c = 0; c < 3; ++c) {
            planes[c] = Walk(f.w, f.h, 2 - c);
            for (size_t i = 0; i < planes[c].size(); ++i) pixels[i * 4 + c] = planes[c][i];
        }
        CFrame frame;
        ASSERT_TRUE(frame.Init(pixels.data(), f.w, f.h, f.w * 4, 4, PF_BGRA8, false, false));
        ASSERT_TRUE(BilateralFilter(&frame, &frame, sigma, sigma, 7, false, nullptr));
        for (int c = 0; c < 3; ++c) {
            const std::vector<uint8_t> padded = Padded(planes[c], f.w, f.h, k);
            std::vector<uint8_t> want(planes[c].size()), got(want.size());
            BilateralReference8u(padded.data() + static_cast<size_t>(k) * (f.w + 2 * k) + k, f.w + 2 * k, want.data(),
                                 f.w, f.w, f.h, k, k, sq, sq);
            for (size_t i = 0; i < got.size(); ++i) got[i] = pixels[i * 4 + c];
            const Difference d = Compare(got, want);
            EXPECT_LE(d.worst, 4) << "plane " << c;
            EXPECT_LT(d.mean, 0.75) << "plane " << c;
        }
    }
}

// The grid takes over where it is the cheaper: large windows of wide
// spatial weights.
TEST(BilateralGrid, ServesWhereItIsTheCheaper) {
    EXPECT_TRUE(BilateralGridServes(27, 27, 31.9f, 31.9f));
    EXPECT_TRUE(BilateralGridServes(51, 51, 31.9f, 31.9f));
    EXPECT_TRUE(BilateralGridServes(89, 89, 786.8f, 786.8f));
    EXPECT_FALSE(BilateralGridServes(7, 7, 31.9f, 31.9f));
    // Narrow sigmas: the exact filter leaves out all but a disc of cells
    // that does not grow with the window.
    EXPECT_FALSE(BilateralGridServes(51, 51, 8.1f, 8.1f));
    EXPECT_FALSE(BilateralGridServes(89, 89, 8.1f, 8.1f));
    EXPECT_FALSE(BilateralGridServes(1, 27, 31.9f, 31.9f));
    EXPECT_FALSE(BilateralGridServes(27, 27, NAN, 31.9f));
}

TEST(BilateralGrid, RefusesUnusableArguments) {
    std::vector<uint8_t> src(64 * 64, 9), dst(16, 5);
    const uint8_t* at = src.data() + 20 * 64 + 20;
    std::vector<float> work(BilateralGridWorkFloats(4, 4, 27, 27, 31.9f, 31.9f));
    ASSERT_FALSE(work.empty());
    float* wk = work.data();
    const size_t n = work.size();
    EXPECT_FALSE(BilateralGrid8u(nullptr, 64, dst.data(), 4, 4, 4, 27, 27, 31.9f, 31.9f, wk, n));
    EXPECT_FALSE(BilateralGrid8u(at, 64, nullptr, 4, 4, 4, 27, 27, 31.9f, 31.9f, wk, n));
    EXPECT_FALSE(BilateralGrid8u(at, 64, dst.data(), 4, 0, 4, 27, 27, 31.9f, 31.9f, wk, n));
    EXPECT_FALSE(BilateralGrid8u(at, 64, dst.data(), 4, 4, 4, 27, 27, 0.0f, 31.9f, wk, n));
    EXPECT_FALSE(BilateralGrid8u(at, 64, dst.data(), 4, 4, 4, 27, 27, 31.9f, INFINITY, wk, n));
    EXPECT_FALSE(BilateralGrid8u(at, 64, dst.data(), 4, 4, 4, 27, 27, 31.9f, 31.9f, nullptr, n));
    EXPECT_FALSE(BilateralGrid8u(at, 64, dst.data(), 4, 4, 4, 27, 27, 31.9f, 31.9f, wk, n - 1)) << "too little work memory";
    EXPECT_EQ(BilateralGridWorkFloats(4, 4, 27, 27, NAN, 31.9f), 0u);
    EXPECT_EQ(BilateralGridWorkFloats(0, 4, 27, 27, 31.9f, 31.9f), 0u);
    for (uint8_t v : dst) EXPECT_EQ(v, 5);
    // A flat plane stays flat.
    ASSERT_TRUE(BilateralGrid8u(at, 64, dst.data(), 4, 4, 4, 27, 27, 31.9f, 31.9f, wk, n));
    for (uint8_t v : dst) EXPECT_EQ(v, 9);
}

// BilateralFilter on a frame of 1080 lines (a 27 x 27 window: the grid) in
// both sample types, into another frame and in place: each colour plane as
// the exact filter gives it, within two levels; alpha kept. Float samples
// are multiples of 1/255, so the 8-bit working copy holds them exactly.
TEST(BilateralGrid, FilterFramesOfBothSampleTypes) {
    ASSERT_FALSE(SamplePicture().rgb.empty()) << TAVRUNE_SAMPLE_PNG;
    const int w = 32, h = 1080, k = 27;
    ASSERT_EQ(BilateralWindowSize(h, 7, false).width, k);
    const float sigma = 0.7f * 0.2f, sq = (sigma * 40 + 0.05f) * (sigma * 40 + 0.05f);
    ASSERT_TRUE(BilateralGridServes(k, k, sq, sq));
    struct Run {
        Picture kind;
        bool isFloat, inPlace;
    };
    for (Run run : {Run{Picture::Landscape, false, false}, Run{Picture::Noise, true, false},
                    Run{Picture::Noise, false, true}, Run{Picture::Landscape, true, true}}) {
        const Picture kind = run.kind;
        const bool isFloat = run.isFloat;
            SCOPED_TRACE(testing::Message() << (kind == Picture::Noise ? "noise " : "landscape ")
                                            << (isFloat ? "float" : "8-bit") << (run.inPlace ? " in place" : ""));
            // Planes B, G, R: three stretches of the landscape, each row shown
            // three times to make up the height; or noise.
            std::vector<uint8_t> planes[3];
            for (int c = 0; c < 3; ++c) {
                if (kind == Picture::Noise) {
                    planes[c] = Values(kind, w, h);
                    for (uint8_t& v : planes[c]) v = static_cast<uint8_t>(v * (2 * c + 1) + 50 * c);
                    continue;
                }
                const std::vector<uint8_t> part = Values(kind, w, h / 3, 100 + 150 * c);
                planes[c].resize(static_cast<size_t>(w) * h);
                for (int y = 0; y < h; ++y)
                    std::copy_n(part.begin() + static_cast<size_t>(y / 3) * w, w,
                                planes[c].begin() + static_cast<size_t>(y) * w);
            }
            const int bpp = isFloat ? 16 : 4;
            std::vector<uint8_t> in(static_cast<size_t>(w) * h * bpp), out(in.size(), 0);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const size_t i = static_cast<size_t>(y) * w + x;
                    const int values[4] = {planes[0][i], planes[1][i], planes[2][i], (x * 13 + y) % 256};
                    for (int c = 0; c < 4; ++c) {
                        if (isFloat) {
                            const float f = values[c] / 255.0f;
                            std::memcpy(&in[i * 16 + c * 4], &f, 4);
                        } else {
                            in[i * 4 + c] = static_cast<uint8_t>(values[c]);
                        }
                    }
                }
            const PixelFormat format = isFloat ? PF_BGRA32F : PF_BGRA8;
            if (run.inPlace) out = in;
            CFrame src, dst;
            ASSERT_TRUE(src.Init(run.inPlace ? out.data() : in.data(), w, h, w * bpp, bpp, format, false, false));
            ASSERT_TRUE(dst.Init(out.data(), w, h, w * bpp, bpp, format, false, false));
            ASSERT_TRUE(BilateralFilter(&src, &dst, sigma, sigma, 7, false, nullptr));
            for (int c = 0; c < 3; ++c) {
                const std::vector<uint8_t> padded = Padded(planes[c], w, h, k);
                std::vector<uint8_t> want(static_cast<size_t>(w) * h), got(want.size());
                BilateralReference8u(padded.data() + static_cast<size_t>(k) * (w + 2 * k) + k, w + 2 * k, want.data(), w,
                                     w, h, k, k, sq, sq);
                for (size_t i = 0; i < got.size(); ++i) {
                    if (isFloat) {
                        float f;
                        std::memcpy(&f, &out[i * 16 + c * 4], 4);
                        got[i] = static_cast<uint8_t>(std::lround(f * 255));
                    } else {
                        got[i] = out[i * 4 + c];
                    }
                }
                const Difference d = Compare(got, want);
                EXPECT_LE(d.worst, 2) << "plane " << c;
                EXPECT_LT(d.mean, 0.5) << "plane " << c;
            }
            for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) {
                if (isFloat)
                    ASSERT_EQ(std::memcmp(&out[i * 16 + 12], &in[i * 16 + 12], 4), 0);
                else
                    ASSERT_EQ(out[i * 4 + 3], in[i * 4 + 3]);
            }
        }
}

}  // namespace
