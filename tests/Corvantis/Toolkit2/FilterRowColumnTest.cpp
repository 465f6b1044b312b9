/*
 * Compares the one-dimensional IPP filters, by column and by row, with a direct sum in double
 * precision. The comparison tests build a source with a margin along the filter axis, run the C1,
 * C4 and AC4 forms on a region inside it and check each value against Reference. Destinations
 * start with a known value, which shows that the AC4 forms leave the fourth channel alone. The
 * last test spoils one argument at a time and expects the matching status.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Images.h"
#include "ipp_filter2.h"

namespace {

// dst(x, y) = sum k[i] src(x, y + anchor - i) (column) or src(x + anchor - i, y) (row).
template <class T, class K>
double Reference(const Img<T>& src, int ox, int oy, int x, int y, int c, const std::vector<K>& k, int anchor,
                 bool column) {
    // ox and oy place the region's origin inside the padded source, so taps before it still land
    // in the image. The kernel runs backwards: with six taps and anchor 3, k[0] reads the sample 3
    // ahead and k[5] the one 2 behind.
    double sum = 0;
    for (size_t i = 0; i < k.size(); ++i) {
        const int d = anchor - static_cast<int>(i);
        sum += k[i] * static_cast<double>(column ? src.At(ox + x, oy + y + d, c) : src.At(ox + x + d, oy + y, c));
    }
    return sum;
}

// The anchor must lie in 0..size - 1, and the divisor applies to the finished integer sum.
struct OneDCase {
    std::vector<int> kernel;
    int anchor, divisor;
};

class FilterOneD : public ::testing::TestWithParam<OneDCase> {};

TEST_P(FilterOneD, BytesMatchTheReferenceAndSkipAlphaInAC4) {
    const OneDCase fc = GetParam();
    const int n = static_cast<int>(fc.kernel.size()), rw = 7, rh = 5;
    for (bool column : {true, false}) {
        for (int form = 0; form < 3; ++form) {  // C1, C4, AC4
            const int ch = form == 0 ? 1 : 4;
            // Taps reach from anchor - (n - 1) to anchor, so a margin of n - 1 on both sides holds
            // them for any legal anchor.
            const int ox = column ? 0 : n - 1, oy = column ? n - 1 : 0;
            Img<Ipp8u> src(rw + (column ? 0 : 2 * (n - 1)), rh + (column ? 2 * (n - 1) : 0), ch);
            src.Fill([](int x, int y, int c) { return (x * 41 + y * 89 + c * 23 + x * y) % 256; });
            Img<Ipp8u> dst(rw, rh, ch, 200);
            const Ipp8u* from = src.Ptr(ox, oy);
            auto fn = column ? (form == 0 ? ippiFilterColumn_8u_C1R : form == 1 ? ippiFilterColumn_8u_C4R
                                                                                   : ippiFilterColumn_8u_AC4R)
                             : (form == 0 ? ippiFilterRow_8u_C1R : form == 1 ? ippiFilterRow_8u_C4R
                                                                             : ippiFilterRow_8u_AC4R);
            const IppStatus st =
                fn(from, src.Step(), dst.Ptr(), dst.Step(), {rw, rh}, fc.kernel.data(), n, fc.anchor, fc.divisor);
            ASSERT_EQ(st, ippStsNoErr);
            for (int y = 0; y < rh; ++y)
                for (int x = 0; x < rw; ++x)
                    for (int c = 0; c < ch; ++c) {
                        if (form == 2 && c == 3) {
                            EXPECT_EQ(dst.At(x, y, c), 200);
                            continue;
                        }
                        const double q = Reference(src, ox, oy, x, y, c, fc.kernel, fc.anchor, column) / fc.divisor;
                        // std::round takes halves away from zero: {1, 1} over samples 1 and 2
                        // gives 3 / 2 = 1.5 and then 2. Sums outside a byte saturate instead of
                        // wrapping.
                        const double expected = std::clamp(std::round(q), 0.0, 255.0);
                        ASSERT_EQ(dst.At(x, y, c), expected) << column << form << " " << x << "," << y << "," << c;
                    }
            EXPECT_TRUE(dst.GuardsIntact());
        }
    }
}

// The kernels bring anchors at both ends, even and odd tap counts, a single tap and negative
// weights. {-1, 4, -1} can reach from -510 to 1020, beyond both byte limits.
INSTANTIATE_TEST_SUITE_P(Kernels, FilterOneD,
                         ::testing::Values(OneDCase{{1, 2, 1}, 1, 4}, OneDCase{{1, 2, 3, 3, 2, 1}, 3, 12},
                                           OneDCase{{1, 1}, 0, 2},  // halves round up
                                           OneDCase{{3, 1, -2, 5}, 3, 7}, OneDCase{{-1, 4, -1}, 1, 1},
                                           OneDCase{{7}, 0, 3}));

TEST(FilterOneD, FloatFormsMatchTheReference) {
    // The taps are not symmetric, so a kernel applied in the wrong direction would not match.
    const std::vector<float> k = {0.1f, -0.25f, 0.6f, 0.3f, 0.25f};
    const int n = 5, anchor = 1, rw = 6, rh = 4;
    for (bool column : {true, false})
        for (int form = 0; form < 3; ++form) {
            const int ch = form == 0 ? 1 : 4;
            const int ox = column ? 0 : n, oy = column ? n : 0;
            Img<Ipp32f> src(rw + 2 * n, rh + 2 * n, ch);
            // Multiples of 1/16 in 0..1 are exact in float, so the tolerance only has to absorb
            // the taps and the sum.
            src.Fill([](int x, int y, int c) { return ((x * 13 + y * 7 + c * 3) % 17) / 16.0; });
            // No result can be mistaken for -9: the absolute taps add up to 1.5 and the inputs
            // stay within 0..1.
            Img<Ipp32f> dst(rw, rh, ch, -9.0f);
            auto fn = column ? (form == 0 ? ippiFilterColumn_32f_C1R : form == 1 ? ippiFilterColumn_32f_C4R
                                                                                   : ippiFilterColumn_32f_AC4R)
                             : (form == 0 ? ippiFilterRow_32f_C1R : form == 1 ? ippiFilterRow_32f_C4R
                                                                             : ippiFilterRow_32f_AC4R);
            ASSERT_EQ(fn(src.Ptr(ox, oy), src.Step(), dst.Ptr(), dst.Step(), {rw, rh}, k.data(), n, anchor),
                      ippStsNoErr);
            for (int y = 0; y < rh; ++y)
                for (int x = 0; x < rw; ++x)
                    for (int c = 0; c < ch; ++c)
                        EXPECT_NEAR(dst.At(x, y, c),
                                    form == 2 && c == 3 ? -9.0 : Reference(src, ox, oy, x, y, c, k, anchor, column),
                                    1e-5);
            EXPECT_TRUE(dst.GuardsIntact());
        }
}

TEST(FilterOneD, Errors) {
    Img<Ipp8u> src(8, 8, 4), dst(8, 8, 4);
    const Ipp32s k[3] = {1, 2, 1};
    const IppiSize roi{4, 4};
    EXPECT_EQ(ippiFilterColumn_8u_C4R(nullptr, src.Step(), dst.Ptr(), dst.Step(), roi, k, 3, 1, 4), ippStsNullPtrErr);
    // Starting at (2, 2) leaves two pixels around the 4 x 4 region, more than three taps with
    // anchor 1 reach, so the spoilt argument is the only reason to refuse.
    EXPECT_EQ(ippiFilterColumn_8u_C4R(src.Ptr(2, 2), src.Step(), dst.Ptr(), dst.Step(), roi, nullptr, 3, 1, 4),
              ippStsNullPtrErr);
    EXPECT_EQ(ippiFilterRow_8u_C4R(src.Ptr(2, 2), src.Step(), dst.Ptr(), dst.Step(), {0, 4}, k, 3, 1, 4),
              ippStsSizeErr);
    EXPECT_EQ(ippiFilterRow_8u_C4R(src.Ptr(2, 2), src.Step(), dst.Ptr(), dst.Step(), roi, k, 0, 0, 4),
              ippStsMaskSizeErr);
    // Anchor 3 is the first value past the end of a three-tap kernel.
    EXPECT_EQ(ippiFilterRow_8u_C4R(src.Ptr(2, 2), src.Step(), dst.Ptr(), dst.Step(), roi, k, 3, 3, 4),
              ippStsAnchorErr);
    EXPECT_EQ(ippiFilterRow_8u_C4R(src.Ptr(2, 2), src.Step(), dst.Ptr(), dst.Step(), roi, k, 3, 1, 0),
              ippStsDivisorErr);
    // A row of four 4-channel pixels takes 16 bytes, so a step of 8 cannot hold it.
    EXPECT_EQ(ippiFilterRow_8u_C4R(src.Ptr(2, 2), 8, dst.Ptr(), dst.Step(), roi, k, 3, 1, 4), ippStsStepErr);
    EXPECT_TRUE(dst.GuardsIntact());
}

}  // namespace
