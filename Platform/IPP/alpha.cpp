// Alpha premultiplication, alpha compositing and HSV conversions.
#include "ipp_alpha.h"
#include "IppInternal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace ipp_detail;

namespace {

// v / 255 truncated for v <= 130050, without a division.
inline unsigned Div255(unsigned v) {
    const unsigned t = (v + 1) * 257;
    return (t + (t >> 16)) >> 16;
}

inline Ipp8u Round255(float v) {
    v = v * 255.0f + 0.5f;
    return static_cast<Ipp8u>(v <= 0 ? 0 : (v >= 255 ? 255 : v));
}

// Runs fn(src pixel, dst pixel) over a region of four-byte pixels.
template <class Fn>
IppStatus ForEachPixel(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roi, Fn fn) {
    return Guard([&] {
        IppStatus st = CheckImage(pSrc, srcStep, roi, 4);
        if (st == ippStsNoErr) st = CheckImage(pDst, dstStep, roi, 4);
        if (st != ippStsNoErr) return st;
        for (int y = 0; y < roi.height; ++y) {
            const Ipp8u* s = Row(pSrc, srcStep, y);
            Ipp8u* d = Row(pDst, dstStep, y);
            for (int x = 0; x < roi.width; ++x, s += 4, d += 4) fn(s, d);
        }
        return ippStsNoErr;
    });
}

}  // namespace

IppStatus ippiAlphaPremul_8u_AC4R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize) {
    return ForEachPixel(pSrc, srcStep, pDst, dstStep, roiSize, [](const Ipp8u* s, Ipp8u* d) {
        const unsigned a = s[3];
        d[0] = static_cast<Ipp8u>(Div255(s[0] * a));
        d[1] = static_cast<Ipp8u>(Div255(s[1] * a));
        d[2] = static_cast<Ipp8u>(Div255(s[2] * a));
        d[3] = static_cast<Ipp8u>(a);
    });
}

IppStatus ippiAlphaComp_8u_AC4R(const Ipp8u* pSrc1, int src1Step, const Ipp8u* pSrc2, int src2Step, Ipp8u* pDst,
                                int dstStep, IppiSize roiSize, IppiAlphaType alphaType) {
    return Guard([&] {
        IppStatus st = CheckImage(pSrc1, src1Step, roiSize, 4);
        if (st == ippStsNoErr) st = CheckImage(pSrc2, src2Step, roiSize, 4);
        if (st == ippStsNoErr) st = CheckImage(pDst, dstStep, roiSize, 4);
        if (st != ippStsNoErr) return st;
        if (alphaType != ippAlphaOver && alphaType != ippAlphaOverPremul) return ippStsBadArgErr;
        const bool premul = alphaType == ippAlphaOverPremul;
        for (int y = 0; y < roiSize.height; ++y) {
            const Ipp8u* a = Row(pSrc1, src1Step, y);
            const Ipp8u* b = Row(pSrc2, src2Step, y);
            Ipp8u* d = Row(pDst, dstStep, y);
            for (int x = 0; x < roiSize.width; ++x, a += 4, b += 4, d += 4) {
                const unsigned fa = a[3], inv = 255 - fa;
                if (premul) {
                    for (int c = 0; c < 4; ++c) d[c] = static_cast<Ipp8u>(std::min(255u, Div255(b[c] * inv) + a[c]));
                } else {
                    const unsigned k = Div255(b[3] * inv);
                    Ipp8u r[4];
                    for (int c = 0; c < 3; ++c) r[c] = static_cast<Ipp8u>(std::min(255u, Div255(a[c] * fa + b[c] * k)));
                    r[3] = static_cast<Ipp8u>(std::min(255u, fa + k));
                    std::memcpy(d, r, 4);
                }
            }
        }
        return ippStsNoErr;
    });
}

IppStatus ippiRGBToHSV_8u_AC4R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize) {
    return ForEachPixel(pSrc, srcStep, pDst, dstStep, roiSize, [](const Ipp8u* s, Ipp8u* d) {
        const int r = s[0], g = s[1], b = s[2];
        const int v = std::max({r, g, b}), d0 = v - std::min({r, g, b});
        float h = 0, sat = 0;
        if (v > 0 && d0 > 0) {
            sat = static_cast<float>(d0) / v;
            if (r == v)
                h = static_cast<float>(g - b) / d0;
            else if (g == v)
                h = 2 + static_cast<float>(b - r) / d0;
            else
                h = 4 + static_cast<float>(r - g) / d0;
            if (h < 0) h += 6;
            h /= 6;
        }
        d[0] = Round255(h);
        d[1] = Round255(sat);
        d[2] = static_cast<Ipp8u>(v);
    });
}

IppStatus ippiHSVToRGB_8u_AC4R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize) {
    return ForEachPixel(pSrc, srcStep, pDst, dstStep, roiSize, [](const Ipp8u* s, Ipp8u* d) {
        const float v = s[2] / 255.0f, sat = s[1] / 255.0f;
        const float h6 = s[0] / 255.0f * 6.0f;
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
    });
}
