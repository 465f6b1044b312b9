/*
 * Checks the forward and inverse wavelet transforms, then Sobel and Canny on a step edge. A
 * forward call splits a plane into four half-size bands, and an inverse call takes four such bands
 * back to a plane; both work through a spec that must first be allocated from the taps and
 * anchors, and freed afterwards. The taps read beyond the region asked for, so the tests lay a
 * border around the data and pass pointers moved inside it. One group of tests checks a round trip
 * within a tolerance, another compares each direction with plain sums exactly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <tuple>
#include <vector>

#include "Images.h"
#include "ipp_edges.h"
#include "ipp_wavelet.h"

namespace {

// The four-tap Daubechies filters scaled to sum 1, and their reverses.
const Ipp32f kFwdLow[4] = {0.3415064f, 0.5915064f, 0.1584937f, -0.0915064f};
// The low taps in reverse order with every second sign flipped. They sum to 0 up to the last
// digit, so a flat area gives no detail.
const Ipp32f kFwdHigh[4] = {-0.0915064f, -0.1584937f, 0.5915064f, -0.3415064f};
// With low taps summing to 1 instead of the square root of 2, a forward and inverse pass halves
// the signal along each axis, hence the quarter after both axes.
const Ipp32f kInvLow[4] = {-0.0915064f, 0.1584937f, 0.5915064f, 0.3415064f};
const Ipp32f kInvHigh[4] = {-0.3415064f, 0.5915064f, -0.1584937f, -0.0915064f};

// % keeps the sign of i, so -1 % 16 is -1; adding n and reducing again gives 15. n must be
// positive.
int Wrap(int i, int n) { return ((i % n) + n) % n; }

// A w x h plane inside a periodic border of b pixels.
Img<Ipp32f> Periodic(const std::vector<float>& p, int w, int h, int b) {
    // Pixel (b, b) of the image is pixel (0, 0) of the plane, so callers pass Ptr(b, b). p holds w
    // * h values row by row.
    Img<Ipp32f> img(w + 2 * b, h + 2 * b, 1);
    img.Fill([&](int x, int y, int) { return p[static_cast<size_t>(Wrap(y - b, h)) * w + Wrap(x - b, w)]; });
    return img;
}

// Owns one forward and one inverse spec for the length of a test. The constructor uses EXPECT
// because ASSERT returns from the function, which doesn't compile in a constructor.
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
    // Odd sizes round down: a 21 x 9 plane gives 10 x 4 bands.
    const int w = GetParam().first, h = GetParam().second, wh = w / 2, hh = h / 2;
    std::mt19937 rng(w * 7 + h);
    std::vector<float> plane(static_cast<size_t>(w) * h);
    for (float& v : plane) v = static_cast<float>(rng() % 256);
    // Four taps with anchor 2 read from 2x - 1 to 2x + 2. For w = 16 and x = 0..7 that is -1..16,
    // one pixel past each side, so a border of 1 is just enough.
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
    // For even sizes each plane pixel has the same total weight in the band, and the two means
    // agree up to rounding. Odd sizes cover the edge unevenly, which the bound of 20 leaves room
    // for.
    double mean = 0;
    for (float v : plane) mean += v;
    EXPECT_NEAR(sum / (wh * hh), mean / plane.size(), 20.0);

    // Each pair of output pixels needs the next band sample as well, so the inverse covers one
    // sample fewer per axis. For w = 16 the bands are 8 wide, the output is 14, and the last
    // column reads band sample 7.
    Img<Ipp32f> out(2 * (wh - 1), 2 * (hh - 1), 1);
    ASSERT_EQ(ippiWTInv_32f_C1R(bands[0].Ptr(), bands[0].Step(), bands[1].Ptr(), bands[1].Step(), bands[2].Ptr(),
                                bands[2].Step(), bands[3].Ptr(), bands[3].Step(), {wh - 1, hh - 1}, out.Ptr(),
                                out.Step(), t.inv),
              ippStsNoErr);
    // Keeps only the largest error, so a bad transform gives one failure instead of one per pixel.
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

// Plain per-pixel transforms straight from the header's sums, adding the
// terms in the same order (taps ascending from 0): the fast transforms must
// give the same bits.
struct Taps {
    // The two filters may differ in length and anchor; each anchor is an index into its own taps.
    std::vector<float> low, high;
    int lowAnchor, highAnchor;
};

// Halves rounding down, where / rounds toward zero: -3 gives -2, not -1. The taps of the inverse
// reach negative positions, so this matters at the left and top.
int Floor2(int a) { return a >= 0 ? a / 2 : -((1 - a) / 2); }

template <class Band>
float Synthesis(const std::vector<float>& f, int anchor, int u, Band&& band) {
    // One output sample along one axis. The band counts as spread to every second position, so
    // only taps landing on an even position add to the sum. With four taps, anchor 2 and u = 0,
    // that is f[3] * band(1) + f[1] * band(0).
    const int n = static_cast<int>(f.size());
    float sum = 0;
    for (int k = 0; k < n; ++k)
        if (((u + anchor - k) & 1) == 0) sum += f[n - 1 - k] * band(Floor2(u + anchor - k));
    return sum;
}

// The parameters are band width, band height and the index of the tap set.
class WaveletMatchesPlainSums : public ::testing::TestWithParam<std::tuple<int, int, int>> {};

TEST_P(WaveletMatchesPlainSums, ForwardAndInverse) {
    const int w = std::get<0>(GetParam()), h = std::get<1>(GetParam());
    // Besides the Daubechies pair, the sets have unequal and odd lengths and anchors at the first
    // and the last tap, so reads run to one side only: the three-tap filter reads 2x + 1..2x + 3,
    // the five-tap one 2x - 3..2x + 1.
    const Taps sets[3] = {
        {{kFwdLow, kFwdLow + 4}, {kFwdHigh, kFwdHigh + 4}, 2, 2},
        {{0.25f, 0.5f, 0.25f}, {-0.1f, 0.3f, -0.7f, 0.3f, 0.2f}, 0, 4},
        {{0.5f, 0.5f}, {0.1f, -0.2f, 0.3f, 0.4f, -0.5f, 0.6f}, 1, 3},
    };
    const Taps& taps = sets[std::get<2>(GetParam())];
    const int nl = static_cast<int>(taps.low.size()), nh = static_cast<int>(taps.high.size());
    std::mt19937 rng(w * 131 + h);
    std::uniform_real_distribution<float> value(-300.0f, 300.0f);
    // The source with room for every tap around 2 x the band size.
    const int b = 8;
    Img<Ipp32f> src(2 * w + 2 * b, 2 * h + 2 * b, 1);
    src.Fill([&](int, int, int) { return value(rng); });
    // Reads the source with the corner of the region as (0, 0); coordinates down to -b are valid.
    auto s = [&](int x, int y) { return src.At(x + b, y + b); };

    IppiWTFwdSpec_32f_C1R* fwd = nullptr;
    IppiWTInvSpec_32f_C1R* inv = nullptr;
    ASSERT_EQ(ippiWTFwdInitAlloc_32f_C1R(&fwd, taps.low.data(), nl, taps.lowAnchor, taps.high.data(), nh,
                                         taps.highAnchor),
              ippStsNoErr);
    // The inverse gets the same taps as the forward. They don't need to undo each other, because
    // each direction is checked on its own data.
    ASSERT_EQ(ippiWTInvInitAlloc_32f_C1R(&inv, taps.low.data(), nl, taps.lowAnchor, taps.high.data(), nh,
                                         taps.highAnchor),
              ippStsNoErr);
    std::vector<Img<Ipp32f>> bands(4, Img<Ipp32f>(w, h, 1, -1.0f));
    EXPECT_EQ(ippiWTFwd_32f_C1R(src.Ptr(b, b), src.Step(), bands[0].Ptr(), bands[0].Step(), bands[1].Ptr(),
                                bands[1].Step(), bands[2].Ptr(), bands[2].Step(), bands[3].Ptr(), bands[3].Step(),
                                {w, h}, fwd),
              ippStsNoErr);
    const std::vector<float>* f[2] = {&taps.low, &taps.high};
    const int anchors[2] = {taps.lowAnchor, taps.highAnchor};
    for (int band = 0; band < 4; ++band) {
        // Bit 0 of the band number picks the filter across and bit 1 the filter down: band 1 is
        // high across and low down, band 2 the reverse.
        const std::vector<float>& fx = *f[band & 1];
        const std::vector<float>& fy = *f[band >> 1];
        const int ax = anchors[band & 1], ay = anchors[band >> 1];
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Sums stay in float, each row across first and then the rows. Float addition is
                // not associative, so a double or another order would change the last bits and
                // break the exact comparison.
                float sum = 0;
                for (size_t j = 0; j < fy.size(); ++j) {
                    const int row = 2 * y + static_cast<int>(j) + 1 - ay;
                    float across = 0;
                    for (size_t k = 0; k < fx.size(); ++k)
                        across += fx[k] * s(2 * x + static_cast<int>(k) + 1 - ax, row);
                    sum += fy[j] * across;
                }
                ASSERT_EQ(bands[band].At(x, y), sum) << "band " << band << " at " << x << "," << y;
            }
        EXPECT_TRUE(bands[band].GuardsIntact());
    }

    // The inverse of random bands with room for every tap.
    std::vector<Img<Ipp32f>> in(4, Img<Ipp32f>(w + 2 * b, h + 2 * b, 1));
    for (Img<Ipp32f>& img : in) img.Fill([&](int, int, int) { return value(rng); });
    // Like s above, but for band i: (0, 0) is the corner passed to the inverse, and the border
    // takes the taps' overrun.
    auto band = [&](int i, int x, int y) { return in[i].At(x + b, y + b); };
    Img<Ipp32f> out(2 * w, 2 * h, 1, -1.0f);
    EXPECT_EQ(ippiWTInv_32f_C1R(in[0].Ptr(b, b), in[0].Step(), in[1].Ptr(b, b), in[1].Step(), in[2].Ptr(b, b),
                                in[2].Step(), in[3].Ptr(b, b), in[3].Step(), {w, h}, out.Ptr(), out.Step(), inv),
              ippStsNoErr);
    for (int v = 0; v < 2 * h; ++v)
        for (int u = 0; u < 2 * w; ++u) {
            // Filters down column x first, joining a low and a high band. Bands 0 and 2 share the
            // low filter across, and 1 and 3 the high one, as in the forward numbering.
            auto columns = [&](int lowBand, int highBand, int x) {
                return Synthesis(taps.low, taps.lowAnchor, v, [&](int y) { return band(lowBand, x, y); }) +
                       Synthesis(taps.high, taps.highAnchor, v, [&](int y) { return band(highBand, x, y); });
            };
            // The columns are then filtered across, low part plus high part; this order too is
            // part of the exact result.
            const float expected =
                Synthesis(taps.low, taps.lowAnchor, u, [&](int x) { return columns(0, 2, x); }) +
                Synthesis(taps.high, taps.highAnchor, u, [&](int x) { return columns(1, 3, x); });
            ASSERT_EQ(out.At(u, v), expected) << u << "," << v;
        }
    EXPECT_TRUE(out.GuardsIntact());
    ippiWTFwdFree_32f_C1R(fwd);
    ippiWTInvFree_32f_C1R(inv);
}

// A band size of 1 is the smallest possible, where nearly every tap reads the border; 7 and 33 are
// not multiples of a usual vector width.
INSTANTIATE_TEST_SUITE_P(SizesAndTaps, WaveletMatchesPlainSums,
                         ::testing::Combine(::testing::Values(1, 2, 7, 33), ::testing::Values(1, 3, 10),
                                            ::testing::Values(0, 1, 2)));

// The low taps sum to 1 and the high taps to 0, so band 0 keeps the level of 100, and the other
// three, each with a high filter on at least one axis, vanish up to rounding.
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
    // An anchor must be below the number of taps, so 4 is refused for four taps. The refused call
    // has to leave fwd null, so there is nothing to free.
    EXPECT_EQ(ippiWTFwdInitAlloc_32f_C1R(&fwd, kFwdLow, 4, 4, kFwdHigh, 4, 2), ippStsAnchorErr);
    EXPECT_EQ(fwd, nullptr);
    // With no taps there is no valid anchor, so an empty filter is reported as an anchor error
    // too.
    EXPECT_EQ(ippiWTFwdInitAlloc_32f_C1R(&fwd, kFwdLow, 0, 0, kFwdHigh, 4, 2), ippStsAnchorErr);
    Transform t;
    // A 4 x 4 plane holds every tap of a single band sample read from (1, 1), so the null band
    // pointer is the only thing wrong with the forward call.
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
    // Columns 0..7 are dark and 8..15 bright, a step of 200 between columns 7 and 8.
    src.Fill([](int x, int, int) { return x < 8 ? 20 : 220; });
    Img<Ipp16s> dx(w, h, 1), dy(w, h, 1);
    ASSERT_EQ(ippiFilterSobelVertBorder_8u16s_C1R(src.Ptr(), src.Step(), dx.Ptr(), dx.Step(), {w, h}, ippBorderRepl, 0),
              ippStsNoErr);
    ASSERT_EQ(ippiFilterSobelHorizBorder_8u16s_C1R(src.Ptr(), src.Step(), dy.Ptr(), dy.Step(), {w, h}, ippBorderRepl, 0),
              ippStsNoErr);
    // Sobel's smoothing weights 1 + 2 + 1 multiply the difference of the left and right
    // neighbours. Columns 7 and 8 both straddle the step, so both give 4 * 200 = 800.
    EXPECT_EQ(dx.At(8, 5), 4 * 200);
    EXPECT_EQ(dx.At(7, 5), 4 * 200);
    EXPECT_EQ(dx.At(0, 0), 0) << "replicated border";
    // All rows are alike, so there is no gradient down the image, not even at the top row with its
    // repeated border.
    EXPECT_EQ(dy.At(8, 0), 0);
    Img<Ipp8u> edges(w, h, 1);
    ASSERT_EQ(ippiCanny_16s8u_C1R(dx.Ptr(), dx.Step(), dy.Ptr(), dy.Step(), edges.Ptr(), edges.Step(), {w, h}, 50, 100),
              ippStsNoErr);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (x < 6 || x > 9) {
                EXPECT_EQ(edges.At(x, y), 0) << x << "," << y;
            }
    // The gradient is equal in columns 7 and 8, so thinning may keep either one; each row must
    // have an edge in at least one of them.
    int on = 0;
    for (int y = 0; y < h; ++y) on += edges.At(7, y) != 0 || edges.At(8, y) != 0;
    EXPECT_EQ(on, h);
    // NaN compares false with everything, so a plain check of low against high could let it
    // through; the call must refuse it explicitly.
    EXPECT_EQ(ippiCanny_16s8u_C1R(dx.Ptr(), dx.Step(), dy.Ptr(), dy.Step(), edges.Ptr(), edges.Step(), {w, h}, NAN, 1),
              ippStsBadArgErr);
}

}  // namespace
