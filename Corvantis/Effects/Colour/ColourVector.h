// Eight-pixel AVX2 steps of the colour effects' 8-bit rows. Colour is
// twisted in single precision in the order the plain rows' optimised build
// evaluates it (g t1, plus b t0 and r t2 fused, then the offset), so that
// both give the same bytes; the 8-bit mix by a mask runs in 16-bit lanes.
// Callers check HasAVX2() before running any of these.
#pragma once

#include <immintrin.h>

#include <cstdint>
#include <cstring>

#define COLOURFX_AVX2 __attribute__((target("avx2,fma")))
#define COLOURFX_AVX2_INLINE __attribute__((target("avx2,fma"), always_inline)) inline

namespace ColourFx {

// The processor runs AVX2 with FMA.
inline bool HasAVX2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

namespace Eight {

// Bytes of eight 32-bit pixels: B, G, R, A are the bit shifts of the
// channels in a pixel word (0, 8, 16, 24 for BGRA; 24, 16, 8, 0 for ARGB).
template <int B, int G, int R, int A>
struct Layout {
    // pshufb control that spreads the per-lane planes b0-3 g0-3 r0-3 into
    // pixels at the layout's byte positions (alpha bytes zero).
    static constexpr char Select(int j) {
        const int pixel = (j % 16) / 4, shift = (j % 4) * 8;
        return shift == B ? char(pixel) : shift == G ? char(4 + pixel) : shift == R ? char(8 + pixel) : char(0x80);
    }
    COLOURFX_AVX2_INLINE static __m256i Spread() {
        return _mm256_setr_epi8(Select(0), Select(1), Select(2), Select(3), Select(4), Select(5), Select(6),
                                Select(7), Select(8), Select(9), Select(10), Select(11), Select(12), Select(13),
                                Select(14), Select(15), Select(16), Select(17), Select(18), Select(19), Select(20),
                                Select(21), Select(22), Select(23), Select(24), Select(25), Select(26), Select(27),
                                Select(28), Select(29), Select(30), Select(31));
    }
    template <int S>
    COLOURFX_AVX2_INLINE static __m256i Channel(__m256i p) {
        return _mm256_and_si256(_mm256_srli_epi32(p, S), _mm256_set1_epi32(0xFF));
    }
    COLOURFX_AVX2_INLINE static __m256i Blue(__m256i p) { return Channel<B>(p); }
    COLOURFX_AVX2_INLINE static __m256i Green(__m256i p) { return Channel<G>(p); }
    COLOURFX_AVX2_INLINE static __m256i Red(__m256i p) { return Channel<R>(p); }
    COLOURFX_AVX2_INLINE static __m256i Alpha(__m256i p) {
        return _mm256_and_si256(p, _mm256_set1_epi32(static_cast<int>(0xFFu << A)));
    }
};

// A twist of three rows (output blue, green, red) of four coefficients
// (input blue, green, red, offset), each in all lanes.
struct Twist {
    __m256 t[12];
};
COLOURFX_AVX2_INLINE Twist LoadTwist(const float* k) {
    Twist t;
    for (int i = 0; i < 12; ++i) t.t[i] = _mm256_set1_ps(k[i]);
    return t;
}

// Row i of the twist, held below 255 and truncated; values below 0 and NaN
// come out as lanes of 0 or below, which Words clamps to 0.
COLOURFX_AVX2_INLINE __m256i TwistChannel(const Twist& k, int i, __m256 b, __m256 g, __m256 r) {
    const __m256* t = k.t + 4 * i;
    __m256 v = _mm256_mul_ps(g, t[1]);
    v = _mm256_fmadd_ps(b, t[0], v);
    v = _mm256_fmadd_ps(r, t[2], v);
    v = _mm256_add_ps(v, t[3]);
    return _mm256_cvttps_epi32(_mm256_min_ps(_mm256_set1_ps(255.0f), v));
}

// Three channels of eight pixels as 16-bit lanes: lo holds blue and green,
// hi red, each 128-bit half for its four pixels; negative lanes become 0.
struct Words {
    __m256i lo, hi;
};
COLOURFX_AVX2_INLINE Words ToWords(__m256i b, __m256i g, __m256i r) {
    const __m256i zero = _mm256_setzero_si256();
    return {_mm256_max_epi16(_mm256_packs_epi32(b, g), zero), _mm256_max_epi16(_mm256_packs_epi32(r, zero), zero)};
}
// Eight 32-bit lanes of 0..255 in the lanes of Words.
COLOURFX_AVX2_INLINE __m256i LanesToWords(__m256i v) { return _mm256_packs_epi32(v, v); }
// Eight mask bytes in the lanes of Words.
COLOURFX_AVX2_INLINE __m256i MaskWords(const uint8_t* m) {
    int64_t bytes;
    std::memcpy(&bytes, m, 8);
    return LanesToWords(_mm256_cvtepu8_epi32(_mm_cvtsi64_si128(bytes)));
}

// (over m + under n + 128) / 255 to nearest, n = 255 - m, as the plain mix.
COLOURFX_AVX2_INLINE __m256i Mix(__m256i over, __m256i under, __m256i m, __m256i n) {
    const __m256i v = _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(over, m), _mm256_mullo_epi16(under, n)),
                                       _mm256_set1_epi16(128));
    return _mm256_srli_epi16(_mm256_add_epi16(v, _mm256_srli_epi16(v, 8)), 8);
}
COLOURFX_AVX2_INLINE Words Mix(const Words& over, const Words& under, __m256i m, __m256i n) {
    return {Mix(over.lo, under.lo, m, n), Mix(over.hi, under.hi, m, n)};
}

// Eight pixels of the layout from words of 0..255, alpha from p.
template <class L>
COLOURFX_AVX2_INLINE __m256i Join(const Words& w, __m256i p) {
    const __m256i planes = _mm256_packus_epi16(w.lo, w.hi);
    return _mm256_or_si256(_mm256_shuffle_epi8(planes, L::Spread()), L::Alpha(p));
}

COLOURFX_AVX2_INLINE __m256i Load(const uint8_t* s) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s)); }
COLOURFX_AVX2_INLINE void Store(uint8_t* d, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), v); }

// Runs step(s, m, d) on each group of eight pixels of a row of w (s and d
// pixel rows, m one mask byte a pixel or null); the last group, when short,
// through local buffers. Each group is read before it is written, so d may
// be s.
template <class Step>
COLOURFX_AVX2_INLINE void Rows(const Step& step, const uint8_t* s, const uint8_t* m, uint8_t* d, int w) {
    int x = 0;
    for (; x + 8 <= w; x += 8) step(s + 4 * x, m ? m + x : nullptr, d + 4 * x);
    if (x < w) {
        const int n = w - x;
        alignas(32) uint8_t in[32] = {}, mask[8] = {}, out[32];
        std::memcpy(in, s + 4 * x, 4 * static_cast<size_t>(n));
        if (m) std::memcpy(mask, m + x, static_cast<size_t>(n));
        step(in, m ? mask : nullptr, out);
        std::memcpy(d + 4 * x, out, 4 * static_cast<size_t>(n));
    }
}

}  // namespace Eight
}  // namespace ColourFx
