/*
 * Tests the 8-bit four-channel alpha premultiply, alpha compositing and RGB/HSV conversion calls.
 * Small cases with hand-picked pixels fix the rounding, the error codes and the handling of the
 * fourth channel. The functions in plain then restate the conversions and the division by 255 one
 * value at a time, and the later tests compare the library with them byte for byte over exhaustive
 * inputs.
 */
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
            // Integer division drops the fraction: at x 1, y 0 the first channel is 71 * 60 / 255
            // = 16.7, which must come out as 16, not 17.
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
    // k is what remains of b's alpha 200 under a's alpha 100: 31000 / 255 truncates to 121.
    // Channel 0 is then (200 * 100 + 10 * 121) / 255 = 83, and the alpha is 221.
    const int k = 200 * 155 / 255;
    for (int c = 0; c < 3; ++c) EXPECT_EQ(out.At(1, 0, c), (fa[c] * 100 + fb[c] * k) / 255);
    EXPECT_EQ(out.At(1, 0, 3), 100 + k);
    // In place over b, premultiplied: every channel min(255, B (255 - a) / 255 + A).
    ASSERT_EQ(ippiAlphaComp_8u_AC4R(a.Ptr(), a.Step(), b.Ptr(), b.Step(), b.Ptr(), b.Step(), a.Size(),
                                    ippAlphaOverPremul),
              ippStsNoErr);
    // The expected values come from the constants in fb because b itself has just been
    // overwritten. Channel 0 gives 10 * 155 / 255 + 200 = 206.
    for (int c = 0; c < 4; ++c) EXPECT_EQ(b.At(0, 0, c), std::min(255, fb[c] * 155 / 255 + fa[c]));
    EXPECT_EQ(ippiAlphaComp_8u_AC4R(a.Ptr(), a.Step(), b.Ptr(), b.Step(), out.Ptr(), out.Step(), a.Size(),
                                    IppiAlphaType(3)),
              ippStsBadArgErr);
    EXPECT_EQ(ippiAlphaComp_8u_AC4R(a.Ptr(), a.Step(), nullptr, b.Step(), out.Ptr(), out.Step(), a.Size(),
                                    ippAlphaOver),
              ippStsNullPtrErr);
}

// A full turn of hue is 255, so green at a third is 85 and blue at two thirds is 170. Yellow at a
// sixth is 42.5 and rounds up to 43.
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
        // Different start values in hsv and back show whether a conversion writes the fourth
        // channel: it must still read 33 and 44, not the 7 set in rgb.
        Img<Ipp8u> rgb(1, 1, 4), hsv(1, 1, 4, 33), back(1, 1, 4, 44);
        rgb.At(0, 0, 0) = Ipp8u(hc.c0), rgb.At(0, 0, 1) = Ipp8u(hc.c1), rgb.At(0, 0, 2) = Ipp8u(hc.c2);
        rgb.At(0, 0, 3) = 7;
        ASSERT_EQ(ippiRGBToHSV_8u_AC4R(rgb.Ptr(), rgb.Step(), hsv.Ptr(), hsv.Step(), rgb.Size()), ippStsNoErr);
        EXPECT_EQ(hsv.At(0, 0, 0), hc.h) << hc.c0 << "," << hc.c1 << "," << hc.c2;
        EXPECT_EQ(hsv.At(0, 0, 1), hc.s);
        EXPECT_EQ(hsv.At(0, 0, 2), hc.v);
        EXPECT_EQ(hsv.At(0, 0, 3), 33);  // the fourth channel is not written
        ASSERT_EQ(ippiHSVToRGB_8u_AC4R(hsv.Ptr(), hsv.Step(), back.Ptr(), back.Step(), hsv.Size()), ippStsNoErr);
        // Yellow shows the loss: hue 43 stands for 43 * 6 / 255 = 1.012 sixths, slightly past
        // yellow, so red returns as 252 instead of 255.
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

// --- the vector kernels against the plain per-pixel forms ------------------

// The plain forms: one pixel at a time, branching on the data.
namespace plain {

unsigned Div255(unsigned v) { return v / 255; }

// Halves round up, so 0.5 becomes 128. The limits are tested before the cast because converting an
// out-of-range float to a byte is undefined in C++.
Ipp8u Round255(float v) {
    v = v * 255.0f + 0.5f;
    return static_cast<Ipp8u>(v <= 0 ? 0 : (v >= 255 ? 255 : v));
}

void RGBToHSV(const Ipp8u* s, Ipp8u* d) {
    const int r = s[0], g = s[1], b = s[2];
    const int v = std::max({r, g, b}), d0 = v - std::min({r, g, b});
    float h = 0, sat = 0;
    // Greys have d0 zero and keep hue and saturation 0, which also avoids dividing by zero below.
    if (v > 0 && d0 > 0) {
        sat = static_cast<float>(d0) / v;
        // h counts sixths of the circle. Where two channels tie for the largest, the first match
        // wins, yet both give the same hue: yellow is 1 by the red branch and 2 - 1 by the green
        // one.
        if (r == v)
            h = static_cast<float>(g - b) / d0;
        else if (g == v)
            h = 2 + static_cast<float>(b - r) / d0;
        else
            h = 4 + static_cast<float>(r - g) / d0;
        // Only the red branch goes negative, when b exceeds g; magenta gives -1 and wraps to 5.
        if (h < 0) h += 6;
        h /= 6;
    }
    d[0] = Round255(h);
    d[1] = Round255(sat);
    d[2] = static_cast<Ipp8u>(v);
}

void HSVToRGB(const Ipp8u* s, Ipp8u* d) {
    const float v = s[2] / 255.0f, sat = s[1] / 255.0f;
    const float h6 = s[0] / 255.0f * 6.0f;
    // Hue byte 255 gives h6 = 6, and the remainder brings it back to sector 0, so hues 255 and 0
    // yield the same colour.
    const int sector = static_cast<int>(std::floor(h6)) % 6;
    const float f = h6 - std::floor(h6);
    const float p = v * (1 - sat), q = v * (1 - sat * f), t = v * (1 - sat * (1 - f));
    float r, g, b;
    switch (sector) {
        case 0: r = v, g = t, b = p; break;
        case 1: r = q, g = v, b = p; break;
        case 2: r = p, g = v, b = t; break;
        case 3: r = p, g = q, b = v; break;
        case 4: r = t, g = p, b = v; break;
        default: r = v, g = p, b = q; break;
    }
    d[0] = Round255(r);
    d[1] = Round255(g);
    d[2] = Round255(b);
}

}  // namespace plain

// Every one of the 2^24 inputs, as 16 frames of 1024 x 1024 (odd widths and
// in-place calls are covered by the smaller tests above).
TEST(HsvPrimitives, EveryInputMatchesThePlainForm) {
    const int w = 1024, h = 1024;
    Img<Ipp8u> src(w, h, 4), toHsv(w, h, 4), toRgb(w, h, 4);
    for (int block = 0; block < 16; ++block) {
        src.Fill([&](int x, int y, int c) {
            // The block supplies the top 4 bits, y the next 10 and x the low 10, so each 24-bit
            // value occurs once across the 16 frames. Channel 0 takes the low byte.
            const int i = (block << 20) | (y << 10) | x;
            return c == 3 ? 77 : (i >> (8 * c)) & 0xFF;
        });
        ASSERT_EQ(ippiRGBToHSV_8u_AC4R(src.Ptr(), src.Step(), toHsv.Ptr(), toHsv.Step(), src.Size()), ippStsNoErr);
        ASSERT_EQ(ippiHSVToRGB_8u_AC4R(src.Ptr(), src.Step(), toRgb.Ptr(), toRgb.Step(), src.Size()), ippStsNoErr);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                Ipp8u in[4], hsv[4], rgb[4];
                for (int c = 0; c < 4; ++c) in[c] = static_cast<Ipp8u>(src.At(x, y, c));
                // The same bytes serve as an RGB pixel and as an HSV pixel. The plain forms leave
                // the fourth element unset, so only three channels are compared.
                plain::RGBToHSV(in, hsv);
                plain::HSVToRGB(in, rgb);
                for (int c = 0; c < 3; ++c) {
                    ASSERT_EQ(toHsv.At(x, y, c), hsv[c]) << int(in[0]) << "," << int(in[1]) << "," << int(in[2]);
                    ASSERT_EQ(toRgb.At(x, y, c), rgb[c]) << int(in[0]) << "," << int(in[1]) << "," << int(in[2]);
                }
            }
    }
}

// Premultiplication for every colour and alpha; over and premultiplied over
// for every alpha pair with a spread of colours, also in place.
TEST(AlphaPrimitives, EveryAlphaMatchesThePlainForm) {
    Img<Ipp8u> src(256, 256, 4), out(256, 256, 4);
    src.Fill([](int x, int y, int c) { return c == 3 ? y : x; });
    ASSERT_EQ(ippiAlphaPremul_8u_AC4R(src.Ptr(), src.Step(), out.Ptr(), out.Step(), src.Size()), ippStsNoErr);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            for (int c = 0; c < 3; ++c) ASSERT_EQ(out.At(x, y, c), int(plain::Div255(x * y))) << x << "," << y;
            ASSERT_EQ(out.At(x, y, 3), y);
        }
    Img<Ipp8u> a(256, 256, 4), b(256, 256, 4), over(256, 256, 4), premul(256, 256, 4);
    a.Fill([](int x, int y, int c) { return c == 3 ? x : (x * 7 + y * 3 + c * 91) & 0xFF; });
    b.Fill([](int x, int y, int c) { return c == 3 ? y : (x * 5 + y * 11 + c * 37) & 0xFF; });
    ASSERT_EQ(ippiAlphaComp_8u_AC4R(a.Ptr(), a.Step(), b.Ptr(), b.Step(), over.Ptr(), over.Step(), a.Size(),
                                    ippAlphaOver),
              ippStsNoErr);
    ASSERT_EQ(ippiAlphaComp_8u_AC4R(a.Ptr(), a.Step(), b.Ptr(), b.Step(), premul.Ptr(), premul.Step(), a.Size(),
                                    ippAlphaOverPremul),
              ippStsNoErr);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            const unsigned fa = a.At(x, y, 3), inv = 255 - fa, k = plain::Div255(b.At(x, y, 3) * inv);
            // In plain over, k is at most inv, so the sums cannot pass 255 and the minimum has no
            // effect. In the premultiplied form it can matter, because a may hold a colour larger
            // than its alpha.
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(over.At(x, y, c), int(std::min(255u, plain::Div255(a.At(x, y, c) * fa + b.At(x, y, c) * k))));
            ASSERT_EQ(over.At(x, y, 3), int(std::min(255u, fa + k)));
            for (int c = 0; c < 4; ++c)
                ASSERT_EQ(premul.At(x, y, c), int(std::min(255u, plain::Div255(b.At(x, y, c) * inv) + a.At(x, y, c))));
        }
    // In place over b gives the same.
    ASSERT_EQ(ippiAlphaComp_8u_AC4R(a.Ptr(), a.Step(), b.Ptr(), b.Step(), b.Ptr(), b.Step(), a.Size(), ippAlphaOver),
              ippStsNoErr);
    // b now holds the result, so over, computed while b was still intact, serves as the reference.
    // This has to stay the last use of b as an input.
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            for (int c = 0; c < 4; ++c) ASSERT_EQ(b.At(x, y, c), over.At(x, y, c));
}

}  // namespace
