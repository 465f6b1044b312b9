// Alpha premultiplication, alpha compositing and HSV conversions.
#include "ipp_alpha.h"
#include "IppInternal.h"
#include "TargetClones.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

using namespace ipp_detail;

namespace {

// v / 255 truncated for v <= 130050, without a division.
inline unsigned Div255(unsigned v) {
    const unsigned t = (v + 1) * 257;
    return (t + (t >> 16)) >> 16;
}

inline Ipp8u Round255(float v) {
    v = v * 255.0f + 0.5f;
    return static_cast<Ipp8u>(std::min(std::max(v, 0.0f), 255.0f));
}

// Row kernels: plain loops without branches on the data, so that the
// compiler turns them into vector code (the widest unit of the processor is
// chosen when the library loads). Each gives exactly the results of the
// per-pixel formulas written beside it.
#define TR_VECTOR_CLONES TR_TARGET_CLONES("avx2", "default")

// v / 255 truncated for a product v of two bytes, in 16-bit arithmetic.
inline uint16_t Div255Product(uint16_t v) { return static_cast<uint16_t>(v + 1 + (v >> 8)) >> 8; }

TR_VECTOR_CLONES void PremulRow(const Ipp8u* s, Ipp8u* d, int n) {
    for (int x = 0; x < n; ++x, s += 4, d += 4) {
        const uint16_t a = s[3];
        d[0] = static_cast<Ipp8u>(Div255Product(static_cast<uint16_t>(s[0] * a)));
        d[1] = static_cast<Ipp8u>(Div255Product(static_cast<uint16_t>(s[1] * a)));
        d[2] = static_cast<Ipp8u>(Div255Product(static_cast<uint16_t>(s[2] * a)));
        d[3] = static_cast<Ipp8u>(a);
    }
}

// a over b: colour (a c fa + b c k) / 255 with k = b alpha (255 - fa) / 255,
// alpha fa + k; premultiplied: b c (255 - fa) / 255 + a c.
TR_VECTOR_CLONES void OverRow(const Ipp8u* a, const Ipp8u* b, Ipp8u* d, int n) {
    for (int x = 0; x < n; ++x, a += 4, b += 4, d += 4) {
        const unsigned fa = a[3], k = Div255(b[3] * (255 - fa));
        for (int c = 0; c < 3; ++c) d[c] = static_cast<Ipp8u>(std::min(255u, Div255(a[c] * fa + b[c] * k)));
        d[3] = static_cast<Ipp8u>(std::min(255u, fa + k));
    }
}

TR_VECTOR_CLONES void OverPremulRow(const Ipp8u* a, const Ipp8u* b, Ipp8u* d,
                                    int n) {
    for (int x = 0; x < n; ++x, a += 4, b += 4, d += 4) {
        const unsigned inv = 255 - a[3];
        for (int c = 0; c < 4; ++c) d[c] = static_cast<Ipp8u>(std::min(255u, Div255(b[c] * inv) + a[c]));
    }
}

// Hue of the largest channel's sector: (g - b) / d for red, 2 + (b - r) / d
// for green, 4 + (r - g) / d for blue (an offset of +0 leaves the red
// quotient unchanged), raised by 6 when negative, over 6; saturation d / v.
TR_VECTOR_CLONES void RGBToHSVRow(const Ipp8u* s, Ipp8u* d, int n) {
    for (int x = 0; x < n; ++x, s += 4, d += 4) {
        const int r = s[0], g = s[1], b = s[2];
        const int v = std::max(std::max(r, g), b), d0 = v - std::min(std::min(r, g), b);
        const bool redMax = r == v, greenMax = !redMax & (g == v);
        const int num = redMax ? g - b : greenMax ? b - r : r - g;
        const float offset = redMax ? 0.0f : greenMax ? 2.0f : 4.0f;
        const bool chroma = d0 > 0;
        float h = offset + static_cast<float>(num) / static_cast<float>(chroma ? d0 : 1);
        h = h < 0 ? h + 6 : h;
        h /= 6;
        const float sat = static_cast<float>(d0) / static_cast<float>(chroma ? v : 1);
        d[0] = Round255(chroma ? h : 0.0f);
        d[1] = Round255(chroma ? sat : 0.0f);
        d[2] = static_cast<Ipp8u>(v);
    }
}

// Per byte value: i / 255; per hue byte (h6 = i / 255 x 6 in sector
// floor(h6) mod 6, fraction f) the weight w of each channel in
// v (1 - s w): 0 gives v, 1 gives p = v (1 - s), f gives q and 1 - f gives t,
// as the sector's channel order says. Each product is the same operation as
// in the per-sector formulas (s x 0 and s x 1 are exact).
struct HsvTables {
    float unit[256];
    float weight[3][256];
    HsvTables() {
        for (int i = 0; i < 256; ++i) {
            unit[i] = i / 255.0f;
            const float h6 = i / 255.0f * 6.0f;
            const int sector = static_cast<int>(std::floor(h6)) % 6;
            const float f = h6 - std::floor(h6), v = 0, p = 1, q = f, t = 1 - f;
            const float rgb[6][3] = {{v, t, p}, {q, v, p}, {p, v, t}, {p, q, v}, {t, p, v}, {v, p, q}};
            for (int c = 0; c < 3; ++c) weight[c][i] = rgb[sector][c];
        }
    }
};
const HsvTables kHsv;

TR_VECTOR_CLONES void HSVToRGBRow(const Ipp8u* s, Ipp8u* d, int n) {
    for (int x = 0; x < n; ++x, s += 4, d += 4) {
        const float v = kHsv.unit[s[2]], sat = kHsv.unit[s[1]];
        const int h = s[0];
        d[0] = Round255(v * (1 - sat * kHsv.weight[0][h]));
        d[1] = Round255(v * (1 - sat * kHsv.weight[1][h]));
        d[2] = Round255(v * (1 - sat * kHsv.weight[2][h]));
    }
}

#undef TR_VECTOR_CLONES

#if defined(__x86_64__)
// Round255 of eight values, as 32-bit lanes.
__attribute__((target("avx2"), always_inline)) inline __m256i Round255x8(__m256 v) {
    const __m256 k255 = _mm256_set1_ps(255.0f);
    const __m256 r = _mm256_add_ps(_mm256_mul_ps(v, k255), _mm256_set1_ps(0.5f));
    return _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(r, _mm256_setzero_ps()), k255));
}

// HSVToRGBRow eight pixels at a time, in the same single-precision steps
// (no fused multiply-add): the byte quotients i / 255 by division, the
// weight of each channel as c + e f from the sector's constants (c 0 or 1, e
// 0, 1 or -1, so that c + e f is exactly 0, 1, f or 1 - f). Returns the
// pixels done.
__attribute__((target("avx2"))) int HSVToRGBRowAvx2(const Ipp8u* s, Ipp8u* d, int n) {
    const __m256 k255 = _mm256_set1_ps(255.0f), six = _mm256_set1_ps(6.0f), one = _mm256_set1_ps(1.0f);
    const __m256i byte = _mm256_set1_epi32(0xFF);
    // Per sector 0..5: the constant and the factor of f for each channel.
    const __m256 c[3] = {_mm256_setr_ps(0, 0, 1, 1, 1, 0, 0, 0), _mm256_setr_ps(1, 0, 0, 0, 1, 1, 0, 0),
                         _mm256_setr_ps(1, 1, 1, 0, 0, 0, 0, 0)};
    const __m256 e[3] = {_mm256_setr_ps(0, 1, 0, 0, -1, 0, 0, 0), _mm256_setr_ps(-1, 0, 0, 1, 0, 0, 0, 0),
                         _mm256_setr_ps(0, 0, -1, 0, 0, 1, 0, 0)};
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        const __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 4 * x));
        auto unit = [&](int shift) __attribute__((target("avx2"))) {
            return _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(px, shift), byte)), k255);
        };
        const __m256 h6 = _mm256_mul_ps(unit(0), six), sat = unit(8), v = unit(16);
        const __m256 whole = _mm256_floor_ps(h6), f = _mm256_sub_ps(h6, whole);
        const __m256i sector =
            _mm256_cvttps_epi32(_mm256_andnot_ps(_mm256_cmp_ps(whole, six, _CMP_GE_OQ), whole));  // 6 -> 0
        const __m256i old = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + 4 * x));
        __m256i out = _mm256_andnot_si256(_mm256_set1_epi32(0xFFFFFF), old);
        for (int ch = 0; ch < 3; ++ch) {
            const __m256 w = _mm256_add_ps(_mm256_permutevar8x32_ps(c[ch], sector),
                                           _mm256_mul_ps(_mm256_permutevar8x32_ps(e[ch], sector), f));
            const __m256 value = _mm256_mul_ps(v, _mm256_sub_ps(one, _mm256_mul_ps(sat, w)));
            out = _mm256_or_si256(out, _mm256_slli_epi32(Round255x8(value), 8 * ch));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 4 * x), out);
    }
    return x;
}

// RGBToHSVRow eight pixels at a time, in the same single-precision steps.
// Returns the pixels done.
__attribute__((target("avx2"))) int RGBToHSVRowAvx2(const Ipp8u* s, Ipp8u* d, int n) {
    const __m256 six = _mm256_set1_ps(6.0f), zero = _mm256_setzero_ps(), oneF = _mm256_set1_ps(1.0f);
    const __m256i byte = _mm256_set1_epi32(0xFF), one = _mm256_set1_epi32(1);
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        const __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 4 * x));
        const __m256i r = _mm256_and_si256(px, byte), g = _mm256_and_si256(_mm256_srli_epi32(px, 8), byte);
        const __m256i b = _mm256_and_si256(_mm256_srli_epi32(px, 16), byte);
        const __m256i v = _mm256_max_epi32(_mm256_max_epi32(r, g), b);
        const __m256i d0 = _mm256_sub_epi32(v, _mm256_min_epi32(_mm256_min_epi32(r, g), b));
        const __m256i redMax = _mm256_cmpeq_epi32(r, v);
        const __m256i greenMax = _mm256_andnot_si256(redMax, _mm256_cmpeq_epi32(g, v));
        // Blue's sector unless red or green is the largest.
        __m256i num = _mm256_sub_epi32(r, g);
        num = _mm256_blendv_epi8(num, _mm256_sub_epi32(b, r), greenMax);
        num = _mm256_blendv_epi8(num, _mm256_sub_epi32(g, b), redMax);
        __m256 offset = _mm256_set1_ps(4.0f);
        offset = _mm256_blendv_ps(offset, _mm256_set1_ps(2.0f), _mm256_castsi256_ps(greenMax));
        offset = _mm256_blendv_ps(offset, zero, _mm256_castsi256_ps(redMax));
        const __m256i chroma = _mm256_cmpgt_epi32(d0, _mm256_setzero_si256());
        const __m256 d0f = _mm256_cvtepi32_ps(d0);
        const __m256 divisor = _mm256_cvtepi32_ps(_mm256_max_epi32(d0, one));
        __m256 h = _mm256_add_ps(offset, _mm256_div_ps(_mm256_cvtepi32_ps(num), divisor));
        h = _mm256_blendv_ps(h, _mm256_add_ps(h, six), _mm256_cmp_ps(h, zero, _CMP_LT_OQ));
        h = _mm256_div_ps(h, six);
        const __m256 keep = _mm256_castsi256_ps(chroma);
        const __m256 sat = _mm256_div_ps(d0f, _mm256_blendv_ps(oneF, _mm256_cvtepi32_ps(v), keep));
        const __m256i hb = Round255x8(_mm256_and_ps(h, keep)), sb = Round255x8(_mm256_and_ps(sat, keep));
        const __m256i old = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + 4 * x));
        const __m256i out = _mm256_or_si256(_mm256_andnot_si256(_mm256_set1_epi32(0xFFFFFF), old),
                                            _mm256_or_si256(_mm256_or_si256(hb, _mm256_slli_epi32(sb, 8)),
                                                            _mm256_slli_epi32(v, 16)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 4 * x), out);
    }
    return x;
}

// PremulRow eight pixels at a time in 16-bit lanes, the same quotients;
// returns the pixels done.
__attribute__((target("avx2"))) int PremulRowAvx2(const Ipp8u* s, Ipp8u* d, int n) {
    // Each pixel's alpha word (3 or 7 of each half lane) into its four words.
    const __m256i alphaWords = _mm256_setr_epi8(6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15, 6, 7, 6, 7, 6,
                                                7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15);
    const __m256i alphaBytes = _mm256_set1_epi32(static_cast<int>(0xFF000000u)), one = _mm256_set1_epi16(1);
    const __m256i zero = _mm256_setzero_si256();
    auto premultiply = [&](__m256i words) __attribute__((target("avx2"), always_inline)) {
        const __m256i v = _mm256_mullo_epi16(words, _mm256_shuffle_epi8(words, alphaWords));
        return _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(v, one), _mm256_srli_epi16(v, 8)), 8);
    };
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 4 * x));
        const __m256i q = _mm256_packus_epi16(premultiply(_mm256_unpacklo_epi8(p, zero)),
                                              premultiply(_mm256_unpackhi_epi8(p, zero)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 4 * x), _mm256_blendv_epi8(q, p, alphaBytes));
    }
    return x;
}

void PremulRows(const Ipp8u* s, Ipp8u* d, int n) {
    const int done = CpuHasAvx2() ? PremulRowAvx2(s, d, n) : 0;
    PremulRow(s + 4 * done, d + 4 * done, n - done);
}

void RGBToHSVRows(const Ipp8u* s, Ipp8u* d, int n) {
    const int done = CpuHasAvx2() ? RGBToHSVRowAvx2(s, d, n) : 0;
    RGBToHSVRow(s + 4 * done, d + 4 * done, n - done);
}

void HSVToRGBRows(const Ipp8u* s, Ipp8u* d, int n) {
    const int done = CpuHasAvx2() ? HSVToRGBRowAvx2(s, d, n) : 0;
    HSVToRGBRow(s + 4 * done, d + 4 * done, n - done);
}
#else
void PremulRows(const Ipp8u* s, Ipp8u* d, int n) { PremulRow(s, d, n); }
void RGBToHSVRows(const Ipp8u* s, Ipp8u* d, int n) { RGBToHSVRow(s, d, n); }
void HSVToRGBRows(const Ipp8u* s, Ipp8u* d, int n) { HSVToRGBRow(s, d, n); }
#endif

// Runs row(src row, dst row, width) over a region of four-byte pixels.
template <class RowFn>
IppStatus ForEachRow(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roi, RowFn row) {
    return Guard([&] {
        IppStatus st = CheckImage(pSrc, srcStep, roi, 4);
        if (st == ippStsNoErr) st = CheckImage(pDst, dstStep, roi, 4);
        if (st != ippStsNoErr) return st;
        for (int y = 0; y < roi.height; ++y) row(Row(pSrc, srcStep, y), Row(pDst, dstStep, y), roi.width);
        return ippStsNoErr;
    });
}

}  // namespace

IppStatus ippiAlphaPremul_8u_AC4R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize) {
    return ForEachRow(pSrc, srcStep, pDst, dstStep, roiSize, PremulRows);
}

IppStatus ippiAlphaComp_8u_AC4R(const Ipp8u* pSrc1, int src1Step, const Ipp8u* pSrc2, int src2Step, Ipp8u* pDst,
                                int dstStep, IppiSize roiSize, IppiAlphaType alphaType) {
    return Guard([&] {
        IppStatus st = CheckImage(pSrc1, src1Step, roiSize, 4);
        if (st == ippStsNoErr) st = CheckImage(pSrc2, src2Step, roiSize, 4);
        if (st == ippStsNoErr) st = CheckImage(pDst, dstStep, roiSize, 4);
        if (st != ippStsNoErr) return st;
        if (alphaType != ippAlphaOver && alphaType != ippAlphaOverPremul) return ippStsBadArgErr;
        auto row = alphaType == ippAlphaOverPremul ? OverPremulRow : OverRow;
        for (int y = 0; y < roiSize.height; ++y)
            row(Row(pSrc1, src1Step, y), Row(pSrc2, src2Step, y), Row(pDst, dstStep, y), roiSize.width);
        return ippStsNoErr;
    });
}

IppStatus ippiRGBToHSV_8u_AC4R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize) {
    return ForEachRow(pSrc, srcStep, pDst, dstStep, roiSize, RGBToHSVRows);
}

IppStatus ippiHSVToRGB_8u_AC4R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize) {
    return ForEachRow(pSrc, srcStep, pDst, dstStep, roiSize, HSVToRGBRows);
}
