// Cubic resizing of four-channel images and float planes against the exact
// separable Keys kernel (a = -0.75) with the edge repeated: 8-bit within one
// level of the rounded exact sample, float within float rounding; only the
// destination rectangle is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <type_traits>

#include "Images.h"

namespace {

// The four weights of the taps floor(f) - 1 .. floor(f) + 2 at fraction x.
void Keys(double x, double w[4]) {
    // Keys' two cubic pieces meet at distance 1, where both give 0, and the outer one falls to 0
    // again at distance 2. At distance 0 the weight is 1, so a sample that lands on a source pixel
    // returns that pixel unchanged.
    auto k = [](double t) {
        const double a = -0.75;
        t = std::fabs(t);
        if (t <= 1) return ((a + 2) * t - (a + 3)) * t * t + 1;
        if (t < 2) return ((a * t - 5 * a) * t + 8 * a) * t - 4 * a;
        return 0.0;
    };
    // Tap i lies at floor(f) - 1 + i, so its distance from the sample is x + 1 - i. For x = 0.5
    // the distances are 1.5, 0.5, -0.5 and -1.5 and the weights -0.09375, 0.59375, 0.59375 and
    // -0.09375, which sum to 1.
    for (int i = 0; i < 4; ++i) w[i] = k(x + 1 - i);
}

// The position (fx, fy) counts from the corner of roi, not of the image. The result is neither
// rounded nor clamped and can overshoot the samples around it, so a caller comparing bytes must do
// both.
template <class T>
double ExactCubic(const Img<T>& src, IppiRect roi, double fx, double fy, int c) {
    // floor rather than a cast, because positions near the left and top edges are negative: -0.19
    // must give tap base -1 and fraction 0.81, where a cast would give 0 and a negative fraction.
    const int sx = int(std::floor(fx)), sy = int(std::floor(fy));
    double wx[4], wy[4];
    Keys(fx - sx, wx);
    Keys(fy - sy, wy);
    double sum = 0;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            // Taps are clamped to the region and not to the image, so pixels just outside roi must
            // not leak in. With roi {3, 2, 17, 13} the columns read stay within 3..19.
            const int x = roi.x + std::clamp(sx - 1 + i, 0, roi.width - 1);
            const int y = roi.y + std::clamp(sy - 1 + j, 0, roi.height - 1);
            sum += wy[j] * wx[i] * double(src.At(x, y, c));
        }
    return sum;
}

// The scale factors are not stored: CheckCubic derives them from the sizes of roi and to. The
// rectangle to has to fit the 40 x 30 frame.
struct CubicCase {
    int sw, sh;
    IppiRect roi;  // source region
    IppiRect to;   // destination rectangle in a 40 x 30 frame
};

template <class T, int cn>
void CheckCubic(const CubicCase& cc, bool noise) {
    constexpr bool k8u = std::is_same<T, Ipp8u>::value;
    Img<T> src(cc.sw, cc.sh, cn);
    // The seed depends on the case alone, so a failing case repeats with the same noise.
    std::mt19937 rng(cc.sw * 31 + cc.to.width);
    std::uniform_int_distribution<int> level(0, 255);
    src.Fill([&](int x, int y, int c) {
        // Without noise the picture is a ramp that wraps at 256, so the larger sources also hold a
        // few hard steps.
        const int v = noise ? level(rng) : (x * 9 + y * 5 + c * 40) % 256;
        return k8u ? double(v) : v / 255.0;
    });
    const T untouched = k8u ? T(7) : T(-1);
    Img<T> dst(40, 30, cn, untouched);
    const double xf = double(cc.to.width) / cc.roi.width, yf = double(cc.to.height) / cc.roi.height;
    // Destination = factor * source + shift, with the shift solved so that the corner of roi lands
    // on the corner of to. For roi.x = 3, width 17 onto to.x = 1, width 20, xf is 20 / 17 and xs
    // is 1 - 3 * 20 / 17, about -2.53.
    const double xs = cc.to.x - xf * cc.roi.x, ys = cc.to.y - yf * cc.roi.y;
    Ipp8u buffer[64];
    IppStatus st;
    if constexpr (k8u)
        st = ippiResizeSqrPixel_8u_C4R(src.Ptr(), src.Size(), src.Step(), cc.roi, dst.Ptr(), dst.Step(),
                                       {0, 0, 40, 30}, xf, yf, xs, ys, IPPI_INTER_CUBIC, buffer);
    else if constexpr (cn == 4)
        st = ippiResizeSqrPixel_32f_C4R(src.Ptr(), src.Size(), src.Step(), cc.roi, dst.Ptr(), dst.Step(),
                                        {0, 0, 40, 30}, xf, yf, xs, ys, IPPI_INTER_CUBIC, buffer);
    else
        st = ippiResizeSqrPixel_32f_C1R(src.Ptr(), src.Size(), src.Step(), cc.roi, dst.Ptr(), dst.Step(),
                                        {0, 0, 40, 30}, xf, yf, xs, ys, IPPI_INTER_CUBIC, buffer);
    // A failed ASSERT leaves only this function; the loop in the calling test goes on to the next
    // format and case.
    ASSERT_EQ(st, ippStsNoErr);
    EXPECT_TRUE(dst.GuardsIntact());
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            for (int c = 0; c < cn; ++c) {
                const bool inside = x >= cc.to.x && x < cc.to.x + cc.to.width && y >= cc.to.y &&
                                    y < cc.to.y + cc.to.height;
                SCOPED_TRACE(testing::Message() << "pixel " << x << ", " << y << " channel " << c);
                if (!inside) {
                    ASSERT_EQ(dst.At(x, y, c), untouched);
                    continue;
                }
                // Pixel centres are mapped, hence the two halves. Enlarging 8 to 13 gives xf =
                // 1.625, so x = 0 samples at -0.19 and x = 12 at 7.19, both past the outer centres
                // and served by the repeated edge. At equal sizes fx is just x - to.x.
                const double fx = (x - cc.to.x + 0.5) / xf - 0.5, fy = (y - cc.to.y + 0.5) / yf - 0.5;
                const double exact = ExactCubic(src, cc.roi, fx, fy, c);
                // Beside sharp steps the cubic leaves 0..255, so the byte reference is clamped as
                // the stored result must be. Float results are expected to keep the overshoot.
                if (k8u)
                    ASSERT_LE(std::fabs(dst.At(x, y, c) - std::clamp(std::round(exact), 0.0, 255.0)), 1.0) << exact;
                else
                    ASSERT_NEAR(dst.At(x, y, c), exact, 1e-5);
            }
}

TEST(IppResizeCubic, FollowsTheExactKernel) {
    const CubicCase cases[] = {
        {8, 6, {0, 0, 8, 6}, {0, 0, 13, 9}},       // up
        {13, 9, {0, 0, 13, 9}, {0, 0, 8, 6}},      // down
        {4, 3, {0, 0, 4, 3}, {2, 1, 37, 26}},      // narrowest source, into an offset rectangle
        {5, 1, {0, 0, 5, 1}, {0, 0, 9, 2}},        // one source row
        {24, 20, {3, 2, 17, 13}, {1, 3, 20, 15}},  // region inside the source
        {17, 11, {0, 0, 17, 11}, {0, 0, 17, 11}},  // same size
        {40, 30, {0, 0, 40, 30}, {0, 0, 40, 30}},
        {37, 25, {4, 3, 31, 21}, {0, 0, 40, 30}},  // the crop of a frame scaled back up
    };
    // Each case runs with the ramp and with noise, and each of those in three formats. With a
    // single source row all four vertical taps clamp to row 0, and their weights still add up to
    // 1.
    for (const CubicCase& cc : cases)
        for (bool noise : {false, true}) {
            SCOPED_TRACE(testing::Message() << cc.sw << "x" << cc.sh << " onto " << cc.to.width << "x"
                                            << cc.to.height << " noise " << noise);
            CheckCubic<Ipp8u, 4>(cc, noise);
            CheckCubic<Ipp32f, 4>(cc, noise);
            CheckCubic<Ipp32f, 1>(cc, noise);
        }
}

// With factor 1 and shift 0 each sample falls on a pixel, the weights are 0, 1, 0, 0, and so
// equality is asked for instead of one level of tolerance.
TEST(IppResizeCubic, SameSizeCopies) {
    Img<Ipp8u> src(23, 7, 4), dst(23, 7, 4);
    src.Fill([](int x, int y, int c) { return (x * 37 + y * 91 + c * 13) % 256; });
    Ipp8u buffer[64];
    ASSERT_EQ(ippiResizeSqrPixel_8u_C4R(src.Ptr(), src.Size(), src.Step(), {0, 0, 23, 7}, dst.Ptr(), dst.Step(),
                                        {0, 0, 23, 7}, 1, 1, 0, 0, IPPI_INTER_CUBIC, buffer),
              ippStsNoErr);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 23; ++x)
            for (int c = 0; c < 4; ++c) ASSERT_EQ(dst.At(x, y, c), src.At(x, y, c));
}

// A float plane resamples with the same arithmetic as each channel of a
// four-channel float image, bit for bit: near-equal sizes (positions whose
// taps run on consecutive pixels), enlargements, reductions and ragged
// widths.
TEST(IppResizeCubic, PlaneMatchesEachChannelExactly) {
    // From 62 to 64 the source position moves 62 / 64 = 0.97 pixel per destination pixel, so
    // neighbouring samples mostly use taps one pixel apart; from 70 to 33 it moves 2.1.
    const IppiSize cases[][2] = {{{62, 9}, {64, 11}}, {{64, 7}, {64, 7}},  {{101, 5}, {97, 6}},
                                 {{33, 8}, {70, 13}}, {{70, 13}, {33, 8}}, {{5, 3}, {9, 4}}, {{200, 4}, {203, 4}}};
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> value(-3, 3);
    for (const auto& c : cases) {
        const IppiSize from = c[0], to = c[1];
        SCOPED_TRACE(testing::Message() << from.width << "x" << from.height << " onto " << to.width << "x"
                                        << to.height);
        Img<Ipp32f> four(from.width, from.height, 4), out4(to.width, to.height, 4);
        four.Fill([&](int, int, int) { return double(value(rng)); });
        Ipp8u buffer[64];
        const double xf = double(to.width) / from.width, yf = double(to.height) / from.height;
        ASSERT_EQ(ippiResizeSqrPixel_32f_C4R(four.Ptr(), four.Size(), four.Step(), {0, 0, from.width, from.height},
                                             out4.Ptr(), out4.Step(), {0, 0, to.width, to.height}, xf, yf, 0, 0,
                                             IPPI_INTER_CUBIC, buffer),
                  ippStsNoErr);
        for (int ch = 0; ch < 4; ++ch) {
            Img<Ipp32f> plane(from.width, from.height, 1), out1(to.width, to.height, 1);
            // Going through double loses nothing, since each float has an exact double, so the
            // plane holds the very bits of channel ch.
            plane.Fill([&](int x, int y, int) { return double(four.At(x, y, ch)); });
            ASSERT_EQ(ippiResizeSqrPixel_32f_C1R(plane.Ptr(), plane.Size(), plane.Step(),
                                                 {0, 0, from.width, from.height}, out1.Ptr(), out1.Step(),
                                                 {0, 0, to.width, to.height}, xf, yf, 0, 0, IPPI_INTER_CUBIC, buffer),
                      ippStsNoErr);
            for (int y = 0; y < to.height; ++y)
                for (int x = 0; x < to.width; ++x) {
                    // Comparing bytes is stricter than ==, which would take 0.0 and -0.0 as equal.
                    const float a = out1.At(x, y, 0), b = out4.At(x, y, ch);
                    ASSERT_EQ(std::memcmp(&a, &b, sizeof(float)), 0) << x << ", " << y << " channel " << ch;
                }
        }
    }
}

}  // namespace
