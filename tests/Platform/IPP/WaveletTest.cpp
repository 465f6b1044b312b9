#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "Images.h"
#include "ipp_edges.h"
#include "ipp_wavelet.h"

namespace {

// The four-tap Daubechies filters scaled to sum 1, and their reverses.
const Ipp32f kFwdLow[4] = {0.3415064f, 0.5915064f, 0.1584937f, -0.0915064f};
const Ipp32f kFwdHigh[4] = {-0.0915064f, -0.1584937f, 0.5915064f, -0.3415064f};
const Ipp32f kInvLow[4] = {-0.0915064f, 0.1584937f, 0.5915064f, 0.3415064f};
const Ipp32f kInvHigh[4] = {-0.3415064f, 0.5915064f, -0.1584937f, -0.0915064f};

int Wrap(int i, int n) { return ((i % n) + n) % n; }

// A w x h plane inside a periodic border of b pixels.
Img<Ipp32f> Periodic(const std::vector<float>& p, int w, int h, int b) {
    Img<Ipp32f> img(w + 2 * b, h + 2 * b, 1);
    img.Fill([&](int x, int y, int) { return p[static_cast<size_t>(Wrap(y - b, h)) * w + Wrap(x - b, w)]; });
    return img;
}

struct Transform {
    Transform() {
        EXPECT_EQ(ippiWTFwdInitAlloc_32f_C1R(&fwd, kFwdLow, 4, 2, kFwdHigh, 4, 2), ippStsNoErr);
        EXPECT_EQ(ippiWTInvInitAlloc_32f_C1R(&inv, kInvLow, 4, 2, kInvHigh, 4, 2), ippStsNoErr);
    }
    ~Transform() {
        ippiWTFwdFree_32f_C1R(fwd);
        ippiWTInvFree_32f_C1R(inv);
    }
    IppiWTFwdSpec_32f_C1R* fwd = nullptr;
    IppiWTInvSpec_32f_C1R* inv = nullptr;
};

class WaveletSizes : public ::testing::TestWithParam<std::pair<int, int>> {};

// Forward over a periodic plane, bands wrapped by one, inverse: the
// reconstruction is the plane / 4, one pixel in from the top-left corner.
TEST_P(WaveletSizes, RoundTripGivesAQuarter) {
    const int w = GetParam().first, h = GetParam().second, wh = w / 2, hh = h / 2;
    std::mt19937 rng(w * 7 + h);
    std::vector<float> plane(static_cast<size_t>(w) * h);
    for (float& v : plane) v = static_cast<float>(rng() % 256);
    Img<Ipp32f> src = Periodic(plane, w, h, 1);
    std::vector<Img<Ipp32f>> bands(4, Img<Ipp32f>(wh, hh, 1));
    Transform t;
    ASSERT_EQ(ippiWTFwd_32f_C1R(src.Ptr(1, 1), src.Step(), bands[0].Ptr(), bands[0].Step(), bands[1].Ptr(),
                                bands[1].Step(), bands[2].Ptr(), bands[2].Step(), bands[3].Ptr(), bands[3].Step(),
                                {wh, hh}, t.fwd),
              ippStsNoErr);
    // The approximation of the scaled taps averages: within 0..255.
    double sum = 0;
    for (int y = 0; y < hh; ++y)
        for (int x = 0; x < wh; ++x) sum += bands[0].At(x, y);
    double mean = 0;
    for (float v : plane) mean += v;
    EXPECT_NEAR(sum / (wh * hh), mean / plane.size(), 20.0);

    Img<Ipp32f> out(2 * (wh - 1), 2 * (hh - 1), 1);
    ASSERT_EQ(ippiWTInv_32f_C1R(bands[0].Ptr(), bands[0].Step(), bands[1].Ptr(), bands[1].Step(), bands[2].Ptr(),
                                bands[2].Step(), bands[3].Ptr(), bands[3].Step(), {wh - 1, hh - 1}, out.Ptr(),
                                out.Step(), t.inv),
              ippStsNoErr);
    float worst = 0;
    for (int y = 0; y < out.h; ++y)
        for (int x = 0; x < out.w; ++x)
            worst = std::max(worst, std::fabs(out.At(x, y) - plane[static_cast<size_t>(y + 1) * w + x + 1] / 4));
    EXPECT_LT(worst, 2e-3f);
    EXPECT_TRUE(out.GuardsIntact());
}

INSTANTIATE_TEST_SUITE_P(Planes, WaveletSizes,
                         ::testing::Values(std::pair<int, int>{16, 12}, std::pair<int, int>{21, 9},
                                           std::pair<int, int>{6, 40}, std::pair<int, int>{64, 5}));

TEST(Wavelet, DetailsOfAFlatPlaneAreZero) {
    const int w = 12, h = 10;
    Img<Ipp32f> src = Periodic(std::vector<float>(w * h, 100.0f), w, h, 1);
    std::vector<Img<Ipp32f>> bands(4, Img<Ipp32f>(w / 2, h / 2, 1, -1.0f));
    Transform t;
    ASSERT_EQ(ippiWTFwd_32f_C1R(src.Ptr(1, 1), src.Step(), bands[0].Ptr(), bands[0].Step(), bands[1].Ptr(),
                                bands[1].Step(), bands[2].Ptr(), bands[2].Step(), bands[3].Ptr(), bands[3].Step(),
                                {w / 2, h / 2}, t.fwd),
              ippStsNoErr);
    for (int y = 0; y < h / 2; ++y)
        for (int x = 0; x < w / 2; ++x) {
            EXPECT_NEAR(bands[0].At(x, y), 100.0f, 1e-3f);
            for (int b = 1; b < 4; ++b) EXPECT_NEAR(bands[b].At(x, y), 0.0f, 1e-3f);
        }
}

TEST(Wavelet, RefusesBadArguments) {
    IppiWTFwdSpec_32f_C1R* fwd = nullptr;
    EXPECT_EQ(ippiWTFwdInitAlloc_32f_C1R(nullptr, kFwdLow, 4, 2, kFwdHigh, 4, 2), ippStsNullPtrErr);
    EXPECT_EQ(ippiWTFwdInitAlloc_32f_C1R(&fwd, kFwdLow, 4, 4, kFwdHigh, 4, 2), ippStsAnchorErr);
    EXPECT_EQ(fwd, nullptr);
    EXPECT_EQ(ippiWTFwdInitAlloc_32f_C1R(&fwd, kFwdLow, 0, 0, kFwdHigh, 4, 2), ippStsAnchorErr);
    Transform t;
    Img<Ipp32f> a(4, 4, 1);
    EXPECT_EQ(ippiWTFwd_32f_C1R(a.Ptr(1, 1), a.Step(), nullptr, a.Step(), a.Ptr(), a.Step(), a.Ptr(), a.Step(),
                                a.Ptr(), a.Step(), {1, 1}, t.fwd),
              ippStsNullPtrErr);
    EXPECT_EQ(ippiWTInv_32f_C1R(a.Ptr(), a.Step(), a.Ptr(), a.Step(), a.Ptr(), a.Step(), a.Ptr(), a.Step(), {0, 1},
                                a.Ptr(), a.Step(), t.inv),
              ippStsSizeErr);
}

TEST(Edges, SobelAndCannyFindAStep) {
    const int w = 16, h = 12;
    Img<Ipp8u> src(w, h, 1);
    src.Fill([](int x, int, int) { return x < 8 ? 20 : 220; });
    Img<Ipp16s> dx(w, h, 1), dy(w, h, 1);
    ASSERT_EQ(ippiFilterSobelVertBorder_8u16s_C1R(src.Ptr(), src.Step(), dx.Ptr(), dx.Step(), {w, h}, ippBorderRepl, 0),
              ippStsNoErr);
    ASSERT_EQ(ippiFilterSobelHorizBorder_8u16s_C1R(src.Ptr(), src.Step(), dy.Ptr(), dy.Step(), {w, h}, ippBorderRepl, 0),
              ippStsNoErr);
    EXPECT_EQ(dx.At(8, 5), 4 * 200);
    EXPECT_EQ(dx.At(7, 5), 4 * 200);
    EXPECT_EQ(dx.At(0, 0), 0) << "replicated border";
    EXPECT_EQ(dy.At(8, 0), 0);
    Img<Ipp8u> edges(w, h, 1);
    ASSERT_EQ(ippiCanny_16s8u_C1R(dx.Ptr(), dx.Step(), dy.Ptr(), dy.Step(), edges.Ptr(), edges.Step(), {w, h}, 50, 100),
              ippStsNoErr);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (x < 6 || x > 9) {
                EXPECT_EQ(edges.At(x, y), 0) << x << "," << y;
            }
    int on = 0;
    for (int y = 0; y < h; ++y) on += edges.At(7, y) != 0 || edges.At(8, y) != 0;
    EXPECT_EQ(on, h);
    EXPECT_EQ(ippiCanny_16s8u_C1R(dx.Ptr(), dx.Step(), dy.Ptr(), dy.Step(), edges.Ptr(), edges.Step(), {w, h}, NAN, 1),
              ippStsBadArgErr);
}

}  // namespace
