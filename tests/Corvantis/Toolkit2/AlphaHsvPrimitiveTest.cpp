#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "Images.h"
#include "ipp_alpha.h"

namespace {

TEST(AlphaPremul, ColourTimesAlphaTruncated) {
    Img<Ipp8u> src(3, 2, 4), dst(3, 2, 4, 9);
    src.Fill([](int x, int y, int c) { return c == 3 ? 60 * x + 100 * y : 50 * c + 70 + x; });
    ASSERT_EQ(ippiAlphaPremul_8u_AC4R(src.Ptr(), src.Step(), dst.Ptr(), dst.Step(), src.Size()), ippStsNoErr);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            const int a = src.At(x, y, 3);
            for (int c = 0; c < 3; ++c) EXPECT_EQ(dst.At(x, y, c), src.At(x, y, c) * a / 255);
            EXPECT_EQ(dst.At(x, y, 3), a);
        }
    EXPECT_TRUE(dst.GuardsIntact());
}

TEST(AlphaComp, OverAndPremultipliedOver) {
    Img<Ipp8u> a(2, 1, 4), b(2, 1, 4), out(2, 1, 4);
    const int fa[4] = {200, 50, 0, 100}, fb[4] = {10, 250, 128, 200};
    a.Fill([&](int, int, int c) { return fa[c]; });
    b.Fill([&](int, int, int c) { return fb[c]; });
    ASSERT_EQ(ippiAlphaComp_8u_AC4R(a.Ptr(), a.Step(), b.Ptr(), b.Step(), out.Ptr(), out.Step(), a.Size(),
                                    ippAlphaOver),
              ippStsNoErr);
    const int k = 200 * 155 / 255;
    for (int c = 0; c < 3; ++c) EXPECT_EQ(out.At(1, 0, c), (fa[c] * 100 + fb[c] * k) / 255);
    EXPECT_EQ(out.At(1, 0, 3), 100 + k);
    // In place over b, premultiplied: every channel min(255, B (255 - a) / 255 + A).
    ASSERT_EQ(ippiAlphaComp_8u_AC4R(a.Ptr(), a.Step(), b.Ptr(), b.Step(), b.Ptr(), b.Step(), a.Size(),
                                    ippAlphaOverPremul),
              ippStsNoErr);
    for (int c = 0; c < 4; ++c) EXPECT_EQ(b.At(0, 0, c), std::min(255, fb[c] * 155 / 255 + fa[c]));
    EXPECT_EQ(ippiAlphaComp_8u_AC4R(a.Ptr(), a.Step(), b.Ptr(), b.Step(), out.Ptr(), out.Step(), a.Size(),
                                    IppiAlphaType(3)),
              ippStsBadArgErr);
    EXPECT_EQ(ippiAlphaComp_8u_AC4R(a.Ptr(), a.Step(), nullptr, b.Step(), out.Ptr(), out.Step(), a.Size(),
                                    ippAlphaOver),
              ippStsNullPtrErr);
}

struct HsvCase {
    int c0, c1, c2;  // channel 0 plays red
    int h, s, v;
};

TEST(HsvPrimitives, ChannelZeroIsRed) {
    const HsvCase cases[] = {
        {255, 0, 0, 0, 255, 255},   {0, 255, 0, 85, 255, 255}, {0, 0, 255, 170, 255, 255},
        {80, 80, 80, 0, 0, 80},     {0, 0, 0, 0, 0, 0},        {255, 255, 0, 43, 255, 255},
        {200, 100, 100, 0, 128, 200},
    };
    for (const HsvCase& hc : cases) {
        Img<Ipp8u> rgb(1, 1, 4), hsv(1, 1, 4, 33), back(1, 1, 4, 44);
        rgb.At(0, 0, 0) = Ipp8u(hc.c0), rgb.At(0, 0, 1) = Ipp8u(hc.c1), rgb.At(0, 0, 2) = Ipp8u(hc.c2);
        rgb.At(0, 0, 3) = 7;
        ASSERT_EQ(ippiRGBToHSV_8u_AC4R(rgb.Ptr(), rgb.Step(), hsv.Ptr(), hsv.Step(), rgb.Size()), ippStsNoErr);
        EXPECT_EQ(hsv.At(0, 0, 0), hc.h) << hc.c0 << "," << hc.c1 << "," << hc.c2;
        EXPECT_EQ(hsv.At(0, 0, 1), hc.s);
        EXPECT_EQ(hsv.At(0, 0, 2), hc.v);
        EXPECT_EQ(hsv.At(0, 0, 3), 33);  // the fourth channel is not written
        ASSERT_EQ(ippiHSVToRGB_8u_AC4R(hsv.Ptr(), hsv.Step(), back.Ptr(), back.Step(), hsv.Size()), ippStsNoErr);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(back.At(0, 0, c), rgb.At(0, 0, c), 4) << c;  // hue in 256 steps
        EXPECT_EQ(back.At(0, 0, 3), 44);
    }
}

TEST(HsvPrimitives, RoundTripAllHues) {
    Img<Ipp8u> rgb(64, 8, 4), hsv(64, 8, 4), back(64, 8, 4);
    rgb.Fill([](int x, int y, int c) { return (x * 4 * (c + 1) + y * 31 + c * 80) % 256; });
    ASSERT_EQ(ippiRGBToHSV_8u_AC4R(rgb.Ptr(), rgb.Step(), hsv.Ptr(), hsv.Step(), rgb.Size()), ippStsNoErr);
    ASSERT_EQ(ippiHSVToRGB_8u_AC4R(hsv.Ptr(), hsv.Step(), back.Ptr(), back.Step(), hsv.Size()), ippStsNoErr);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 64; ++x)
            for (int c = 0; c < 3; ++c) ASSERT_NEAR(back.At(x, y, c), rgb.At(x, y, c), 4) << x << "," << y;
}

}  // namespace
