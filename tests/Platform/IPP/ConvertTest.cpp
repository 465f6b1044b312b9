/*
 * Checks the pixel arithmetic of the ippi calls: multiplying by constants, scaling between bytes
 * and floats, and reducing colour to gray. Each test fills an image from a function of column, row
 * and channel, passes its pointer, step and region size to the call, then compares single pixels
 * with values worked out in the test. Integer results are compared exactly except where the
 * rounding of a value is left open.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Images.h"

namespace {

TEST(IppArith, MulCScaleRoundsProductOver255) {
    Img<Ipp8u> img(256, 1, 4);
    img.Fill([](int x, int, int) { return x; });
    const Ipp8u c[4] = {0, 1, 128, 255};
    ASSERT_EQ(ippiMulCScale_8u_C4IR(c, img.Ptr(), img.Step(), {256, 1}), ippStsNoErr);
    // The column number is the pixel value, so one row covers all 256 bytes against each constant.
    // For example 3 * 128 / 255 = 1.51 gives 2. A product over 255 never ends in exactly one half,
    // as 255 is odd, so the rule for ties does not matter.
    for (int v = 0; v < 256; ++v)
        for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(img.At(v, 0, ch), std::lround(v * c[ch] / 255.0)) << v << " " << ch;
    Img<Ipp8u> plane(2, 1, 1);
    plane.Fill([](int x, int, int) { return 200 + x; });
    ASSERT_EQ(ippiMulCScale_8u_C1IR(128, plane.Ptr(), plane.Step(), {2, 1}), ippStsNoErr);
    EXPECT_EQ(plane.At(0, 0), 100);  // 200 * 128 / 255 = 100.39
}

TEST(IppArith, MulCFloat) {
    Img<Ipp32f> img(2, 2, 4), plane(2, 2, 1);
    img.Fill([](int, int, int) { return 0.5f; });
    plane.Fill([](int, int, int) { return 2.0f; });
    // Powers of two and zero keep the products exact in float, which is why the results can be
    // compared with EXPECT_EQ.
    const Ipp32f c[4] = {1.0f, 0.5f, 2.0f, 0.0f};
    ASSERT_EQ(ippiMulC_32f_C4IR(c, img.Ptr(), img.Step(), {2, 2}), ippStsNoErr);
    ASSERT_EQ(ippiMulC_32f_C1IR(0.25f, plane.Ptr(), plane.Step(), {2, 2}), ippStsNoErr);
    EXPECT_EQ(img.At(1, 1, 0), 0.5f);
    EXPECT_EQ(img.At(1, 1, 1), 0.25f);
    EXPECT_EQ(img.At(1, 1, 2), 1.0f);
    EXPECT_EQ(img.At(1, 1, 3), 0.0f);
    EXPECT_EQ(plane.At(1, 1), 0.5f);
    EXPECT_TRUE(img.GuardsIntact());
}

TEST(IppScale, ByteToFloatAndBack) {
    Img<Ipp8u> bytes(256, 1, 1), back(256, 1, 1);
    bytes.Fill([](int x, int, int) { return x; });
    Img<Ipp32f> floats(256, 1, 1);
    ASSERT_EQ(ippiScale_8u32f_C1R(bytes.Ptr(), bytes.Step(), floats.Ptr(), floats.Step(), {256, 1}, 0, 1), ippStsNoErr);
    ASSERT_EQ(ippiScale_32f8u_C1R(floats.Ptr(), floats.Step(), back.Ptr(), back.Step(), {256, 1}, 0, 1), ippStsNoErr);
    for (int v = 0; v < 256; ++v) {
        // Half a float step just below 1 is about 3e-8, so 1e-7 allows for rounding and little
        // more. The way back must be exact, since neighbouring levels lie about 0.0039 apart.
        EXPECT_NEAR(floats.At(v, 0), v / 255.0, 1e-7);
        EXPECT_EQ(back.At(v, 0), v);
    }
}

TEST(IppScale, FloatToByteClampsAndMapsRange) {
    Img<Ipp32f> src(6, 1, 4);
    const float values[6] = {-0.5f, 0.0f, 0.5f, 1.0f, 3.0f, std::numeric_limits<float>::quiet_NaN()};
    src.Fill([&](int x, int, int) { return values[x]; });
    Img<Ipp8u> dst(6, 1, 4);
    ASSERT_EQ(ippiScale_32f8u_C4R(src.Ptr(), src.Step(), dst.Ptr(), dst.Step(), {6, 1}, 0, 1), ippStsNoErr);
    const int expected[5] = {0, 0, 128, 255, 255};
    // 0.5 * 255 = 127.5 lies between two levels, so either neighbour passes; the other values must
    // match exactly.
    for (int x = 0; x < 5; ++x) EXPECT_NEAR(dst.At(x, 0, 2), expected[x], x == 2 ? 1 : 0);
    EXPECT_EQ(dst.At(5, 0, 0), 0);  // NaN
    Img<Ipp32f> wide(1, 1, 4);
    Img<Ipp8u> one(1, 1, 4);
    one.Fill([](int, int, int) { return 255; });
    // The range -1 to 3 is 4 wide, so 255 maps to -1 + 4 = 3.
    ASSERT_EQ(ippiScale_8u32f_C4R(one.Ptr(), one.Step(), wide.Ptr(), wide.Step(), {1, 1}, -1, 3), ippStsNoErr);
    EXPECT_FLOAT_EQ(wide.At(0, 0, 0), 3.0f);
    // Equal ends make an empty range, which is refused.
    EXPECT_EQ(ippiScale_8u32f_C4R(one.Ptr(), one.Step(), wide.Ptr(), wide.Step(), {1, 1}, 1, 1), ippStsScaleRangeErr);
}

TEST(IppGray, WeightedSumOfFirstThreeChannels) {
    Img<Ipp8u> src(2, 1, 4);
    src.Fill([](int x, int, int c) { return c == 3 ? 77 : (x == 0 ? 255 : 10 * (c + 1)); });
    Img<Ipp8u> dst(2, 1, 1);
    const Ipp32f w[3] = {0.114f, 0.587f, 0.299f};
    ASSERT_EQ(ippiColorToGray_8u_AC4C1R(src.Ptr(), src.Step(), dst.Ptr(), dst.Step(), {2, 1}, w), ippStsNoErr);
    // The weights add up to 1, so white must stay 255; cutting off a sum slightly below 255 would
    // give 254.
    EXPECT_EQ(dst.At(0, 0), 255);
    // 1.14 + 11.74 + 8.97 = 21.85, which rounds to 22.
    EXPECT_EQ(dst.At(1, 0), std::lround(0.114 * 10 + 0.587 * 20 + 0.299 * 30));

    Img<Ipp32f> fs(1, 1, 4);
    // NaN spreads through any sum it enters, even with a weight of zero, so a finite result shows
    // that the fourth channel stayed out.
    fs.Fill([](int, int, int c) { return c == 3 ? std::numeric_limits<float>::quiet_NaN() : 0.5f * c; });
    Img<Ipp32f> fd(1, 1, 1);
    ASSERT_EQ(ippiColorToGray_32f_AC4C1R(fs.Ptr(), fs.Step(), fd.Ptr(), fd.Step(), {1, 1}, w), ippStsNoErr);
    EXPECT_NEAR(fd.At(0, 0), 0.587 * 0.5 + 0.299 * 1.0, 1e-6);  // the fourth channel is not read
}

TEST(IppGray, PackedRgb) {
    Img<Ipp8u> src(3, 1, 3), dst(3, 1, 1);
    const int rgb[3][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    src.Fill([&](int x, int, int c) { return rgb[x][c]; });
    ASSERT_EQ(ippiRGBToGray_8u_C3C1R(src.Ptr(), src.Step(), dst.Ptr(), dst.Step(), {3, 1}), ippStsNoErr);
    // This form takes no weights and expects red first, so channel 0 carries 0.299, where the test
    // above gave it 0.114.
    EXPECT_NEAR(dst.At(0, 0), 0.299 * 255, 1);
    EXPECT_NEAR(dst.At(1, 0), 0.587 * 255, 1);
    EXPECT_NEAR(dst.At(2, 0), 0.114 * 255, 1);
}

}  // namespace
