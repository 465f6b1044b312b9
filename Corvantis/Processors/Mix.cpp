// Mixing, alpha and HSV.
#include "Mix.h"
#include "Toolkit2Internal.h"
#include "ipp_alpha.h"
#include "TargetClones.h"

#include <immintrin.h>

#include <cstddef>

namespace Processors {

using namespace detail;

namespace {

// Takes the smallest width and height of the three, so row and column loops bounded by it stay
// inside each frame; a larger frame is used from its first row and column.
IppiSize Overlap3(const CFrame* a, const CFrame* b, const CFrame* c) {
    return {std::min({a->width, b->width, c->width}), std::min({a->height, b->height, c->height})};
}

// The test v > 0 comes first and fails for NaN, so a NaN weight turns into 0 instead of spreading
// through the picture.
inline float Clamp01(float v) { return v > 0 ? (v < 1 ? v : 1.0f) : 0.0f; }

// Weight as a byte: integer part of w * 255 + 0.5, held to 0..255.
inline int ByteWeight(float w) {
    // Adding 0.5 before the cast rounds to the nearest byte: a weight of 0.5 gives 127.5 + 0.5 =
    // 128.
    const float v = w * 255 + 0.5f;
    // The range is tested while the value is still a float, because casting an out-of-range float
    // to int is undefined. NaN fails the first test and gives 0.
    return v > 0 ? (v < 255 ? static_cast<int>(v) : 255) : 0;
}

// Needs A + B <= 255: the weighted sum is then at most 255 * 255 = 65025 and survives the cast to
// 16 bits. MixRows checks this before calling.
TR_TARGET_CLONES("avx2", "default") void MixRow16(const uint8_t* __restrict pa,
                                                                const uint8_t* __restrict pb,
                                                                uint8_t* __restrict po, int n, uint16_t A,
                                                                uint16_t B) {
    for (int i = 0; i < n; ++i) {
        // With A = 100, B = 155 and samples 200 and 100 the sum is 20000 + 15500 = 35500, and the
        // next line yields 139, the truncated quotient by 255.
        const uint16_t v = static_cast<uint16_t>(A * pa[i] + B * pb[i]);
        // The multiplication has to be unsigned 32-bit: 65535 * 0x8081 is 2155904895, which fits
        // uint32_t but would overflow a signed int.
        po[i] = static_cast<uint8_t>((static_cast<uint32_t>(v) * 0x8081u) >> 23);
    }
}

// n values per row of T.
template <class T>
void MixRows(const CFrame* a, const CFrame* b, CFrame* out, IppiSize size, int perPixel, float wa, float wb) {
    // Channels are not told apart here: perPixel is the number of T values in a pixel, so alpha is
    // weighted just like the colours.
    const int n = size.width * perPixel;
    if constexpr (std::is_same<T, uint8_t>::value) {
        // Below A + B = 256 the quotient never exceeds 255; above it saturates.
        const uint32_t A = ByteWeight(wa), B = ByteWeight(wb);
        // Two weights of 0.5 both become 128, so an even mix sums to 256 and takes the saturating
        // loop further down. White with white there gives 65280, quotient 256, held to 255.
        if (A + B < 256) {
            // The weighted sum fits 16 bits, and v / 255 = (v x 0x8081) >> 23
            // for every 16-bit v: the loop runs in 16-bit lanes.
            const uint16_t A16 = static_cast<uint16_t>(A), B16 = static_cast<uint16_t>(B);
            for (int y = 0; y < size.height; ++y)
                MixRow16(RowOf<const uint8_t>(a, y), RowOf<const uint8_t>(b, y), RowOf<uint8_t>(out, y), n, A16, B16);
            return;
        }
        // With both weights at 255 the sum reaches 130050, too large for 16 bits, which is why A
        // and B stay 32-bit in this loop.
        for (int y = 0; y < size.height; ++y) {
            const uint8_t* __restrict pa = RowOf<const uint8_t>(a, y);
            const uint8_t* __restrict pb = RowOf<const uint8_t>(b, y);
            uint8_t* __restrict po = RowOf<uint8_t>(out, y);
            for (int i = 0; i < n; ++i) po[i] = static_cast<uint8_t>(std::min(Div255(A * pa[i] + B * pb[i]), 255u));
        }
    } else {
        wa = Clamp01(wa), wb = Clamp01(wb);
        // Weights summing to at most 1 cannot lift samples of 0..1 above 1, so the upper limit is
        // applied just when the sum exceeds 1. Negative results are not limited in either case.
        const bool clamp = wa + wb > 1;
        for (int y = 0; y < size.height; ++y) {
            const float* pa = RowOf<const float>(a, y);
            const float* pb = RowOf<const float>(b, y);
            float* po = RowOf<float>(out, y);
            for (int i = 0; i < n; ++i) {
                const float v = wa * pa[i] + wb * pb[i];
                po[i] = clamp ? std::min(1.0f, v) : v;
            }
        }
    }
}

// Colour channels times alpha, alpha carried over (ARGB 8-bit and floats).
template <class S>
bool Premultiply(const CFrame* src, CFrame* dst, IppiSize size) {
    for (int y = 0; y < size.height; ++y) {
        const S* s = RowOf<const S>(src, y);
        S* d = RowOf<S>(dst, y);
        for (int x = 0; x < size.width; ++x) {
            // The pixel is copied before d is written, so src and dst may be the same frame: the
            // alpha and colours used are still the original ones.
            const S p = s[x];
            if constexpr (kIsFloatSample<S>) {
                d[x].r = p.r * p.a, d[x].g = p.g * p.a, d[x].b = p.b * p.a;
            } else {
                // Each product is at most 255 * 255 = 65025, so the quotient fits a byte without
                // saturation.
                d[x].r = static_cast<uint8_t>(Div255(p.r * p.a));
                d[x].g = static_cast<uint8_t>(Div255(p.g * p.a));
                d[x].b = static_cast<uint8_t>(Div255(p.b * p.a));
            }
            d[x].a = p.a;
        }
    }
    // Nothing in the loop can fail; the bool result is there for the dispatching lambda to return.
    return true;
}

// v / 255 truncated, for every 16-bit v.
inline uint16_t Div255x16(uint32_t v) { return static_cast<uint16_t>((v * 0x8081u) >> 23); }

// 8-bit foreground over background, alpha at byte A of each pixel. Every
// intermediate stays below 65536 (k <= 255 - fa, so f fa + b k <= 255 (fa +
// k)), so the loop runs in 16-bit lanes.
template <int A>
void OverRow8(const uint8_t* f, const uint8_t* b, uint8_t* o, int n,
                                                    bool premultiplied) {
    if (premultiplied) {
        for (int x = 0; x < n; ++x, f += 4, b += 4, o += 4) {
            // Read before the channel loop because o may be f: with A = 0 the alpha byte is
            // overwritten first, and the colours after it still need the old value.
            const uint16_t inv = static_cast<uint16_t>(255 - f[A]);
            for (int c = 0; c < 4; ++c) {
                // Alpha goes through the same formula as the colours. Properly premultiplied
                // colour is at most its alpha, so the sum stays within 255; other input, such as
                // colour 255 with alpha 128 over white, gives 255 + 127 = 382 and is held to 255
                // below.
                const uint16_t v = static_cast<uint16_t>(Div255x16(static_cast<uint16_t>(b[c] * inv)) + f[c]);
                o[c] = static_cast<uint8_t>(v > 255 ? 255 : v);
            }
        }
        return;
    }
    for (int x = 0; x < n; ++x, f += 4, b += 4, o += 4) {
        // k is what the foreground leaves of the background's alpha. With fa = 128 over an opaque
        // background k = 127, so colour 200 over 100 gives (25600 + 12700) / 255 = 150 and alpha
        // 128 + 127 = 255. Both values are fixed before the loop, since o may be either input and
        // its alpha byte may be written first.
        const uint16_t fa = f[A], k = Div255x16(static_cast<uint16_t>(b[A] * (255 - fa)));
        for (int c = 0; c < 4; ++c)
            o[c] = static_cast<uint8_t>(c == A ? fa + k : Div255x16(static_cast<uint16_t>(f[c] * fa + b[c] * k)));
    }
}
// OverRow8 on eight pixels at a time: 16-bit lanes, alpha spread over its
// pixel by a byte shuffle, v / 255 as the high half of v x 0x8081 shifted by 7.
template <int A>
__attribute__((target("avx2"))) void OverRow8AVX2(const uint8_t* f, const uint8_t* b, uint8_t* o, int n,
                                                  bool premultiplied) {
    // Each 16-bit lane of a pixel takes the pixel's alpha word.
    const __m256i spread = _mm256_setr_epi8(2 * A, 2 * A + 1, 2 * A, 2 * A + 1, 2 * A, 2 * A + 1, 2 * A, 2 * A + 1,
                                            8 + 2 * A, 9 + 2 * A, 8 + 2 * A, 9 + 2 * A, 8 + 2 * A, 9 + 2 * A,
                                            8 + 2 * A, 9 + 2 * A, 2 * A, 2 * A + 1, 2 * A, 2 * A + 1, 2 * A,
                                            2 * A + 1, 2 * A, 2 * A + 1, 8 + 2 * A, 9 + 2 * A, 8 + 2 * A, 9 + 2 * A,
                                            8 + 2 * A, 9 + 2 * A, 8 + 2 * A, 9 + 2 * A);
    // 0x8081 is above the signed 16-bit range, hence the cast; the bit pattern is what counts, as
    // div255 multiplies unsigned.
    const __m256i full = _mm256_set1_epi16(255), magic = _mm256_set1_epi16(static_cast<short>(0x8081));
    const __m256i zero = _mm256_setzero_si256();
    // The immediate has eight bits and is applied to each 128-bit half, which holds two pixels of
    // four words. For A = 3 it is 0x88, for A = 0 it is 0x11.
    constexpr int alphaLanes = (1 << A) | (1 << (A + 4));  // blend mask: the alpha word of each pixel
    // The high half must come from the unsigned multiply: both v and the constant can have their
    // top bit set, and a signed multiply would take them as negative.
    auto div255 = [&](__m256i v) __attribute__((target("avx2"))) {
        return _mm256_srli_epi16(_mm256_mulhi_epu16(v, magic), 7);
    };
    // Blends four pixels held as sixteen 16-bit words, with the same truncations as OverRow8, so a
    // pixel's result does not depend on whether it falls in a block or in the tail.
    auto over = [&](__m256i F, __m256i B) __attribute__((target("avx2"))) {
        const __m256i fa = _mm256_shuffle_epi8(F, spread), inv = _mm256_sub_epi16(full, fa);
        // The sum can reach 510 and is left so; the saturating pack at the store holds it to 255,
        // in place of the scalar comparison.
        if (premultiplied) return _mm256_add_epi16(div255(_mm256_mullo_epi16(B, inv)), F);
        // The shuffle gives each channel its pixel's background alpha, so k is the same in all
        // four words of a pixel.
        const __m256i k = div255(_mm256_mullo_epi16(_mm256_shuffle_epi8(B, spread), inv));
        const __m256i colour =
            div255(_mm256_add_epi16(_mm256_mullo_epi16(F, fa), _mm256_mullo_epi16(B, k)));
        // The colour formula also ran on the alpha words, where its result is meaningless; the
        // blend replaces them with fa + k.
        return _mm256_blend_epi16(colour, _mm256_add_epi16(fa, k), alphaLanes);
    };
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        // Both inputs are loaded before the store, so o may be the same row as f or b.
        const __m256i F = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(f + 4 * x));
        const __m256i B = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + 4 * x));
        // Unpacking works within 128-bit halves: lo gets pixels 0, 1, 4, 5 and hi gets 2, 3, 6, 7.
        // The pack below also works by halves and so restores the pixel order; a pack across
        // halves would need a permute.
        const __m256i lo = over(_mm256_unpacklo_epi8(F, zero), _mm256_unpacklo_epi8(B, zero));
        const __m256i hi = over(_mm256_unpackhi_epi8(F, zero), _mm256_unpackhi_epi8(B, zero));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 4 * x), _mm256_packus_epi16(lo, hi));
    }
    // The scalar form does the last 0 to 7 pixels, or the whole row when n is below 8.
    OverRow8<A>(f + 4 * x, b + 4 * x, o + 4 * x, n - x, premultiplied);
}

using OverRowFn = void (*)(const uint8_t*, const uint8_t*, uint8_t*, int, bool);

template <int A>
OverRowFn OverRowFor() {
    // The processor is asked once for each A, on the first call. Initialisation of a local static
    // is guarded by the language, so several threads may arrive here together.
    static const OverRowFn fn = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") ? &OverRow8AVX2<A> : &OverRow8<A>;
    }();
    return fn;
}

// Foreground F over background B into O.
template <class S>
bool Composite(const CFrame* fg, const CFrame* bg, CFrame* out, IppiSize size, bool premultiplied) {
    if constexpr (!kIsFloatSample<S>) {
        // Just the alpha position matters, as the colours share one formula. A further 8-bit
        // sample type has to keep its alpha at byte 3 or get its own case here.
        const OverRowFn row = std::is_same<S, VideoSampleSwapped>::value ? OverRowFor<0>() : OverRowFor<3>();
        for (int y = 0; y < size.height; ++y)
            row(RowOf<const uint8_t>(fg, y), RowOf<const uint8_t>(bg, y), RowOf<uint8_t>(out, y), size.width,
                premultiplied);
    } else {
        for (int y = 0; y < size.height; ++y) {
            const S* f = RowOf<const S>(fg, y);
            const S* b = RowOf<const S>(bg, y);
            S* o = RowOf<S>(out, y);
            for (int x = 0; x < size.width; ++x) {
                // Both pixels are copied before o[x] is written, which lets out be either input.
                const S F = f[x], B = b[x];
                S R;
                if (premultiplied) {
                    const float inv = 1 - F.a;
                    R.r = F.r + inv * B.r, R.g = F.g + inv * B.g, R.b = F.b + inv * B.b, R.a = F.a + inv * B.a;
                } else {
                    // Straight alpha: with F.a = 0.5 and B.a = 0.5, k is 0.25, so the result has
                    // alpha 0.75 and colour F * 0.5 + B * 0.25, already multiplied by alpha. Float
                    // results are not limited to 0..1.
                    const float k = B.a * (1 - F.a);
                    R.r = F.r * F.a + B.r * k, R.g = F.g * F.a + B.g * k, R.b = F.b * F.a + B.b * k;
                    R.a = F.a + k;
                }
                o[x] = R;
            }
        }
    }
    return true;
}

// Hexcone HSV with blue as P (the textbook red), green G, red Q (the textbook blue).
void ToHSV(float P, float G, float Q, float out[3]) {
    const float V = std::max({P, G, Q}), m = std::min({P, G, Q});
    float h = 0, s = 0;
    // Greys and black keep hue and saturation at 0. The test also protects both divisions below: d
    // is zero when the channels are equal, and V may be zero for black.
    if (V > 0 && V != m) {
        const float d = V - m;
        // P is tested before G, so ties go to the earlier channel. For P = 0.2, G = 0.4, Q = 1 the
        // last case applies: h = 4 - 0.2 / 0.8 = 3.75, that is 225 degrees, stored as 0.625, with
        // s = 0.8.
        if (P == V)
            h = (G - Q) / d;
        else if (G == V)
            h = 2 + (Q - P) / d;
        else
            h = 4 + (P - G) / d;
        h *= 60;
        // A negative hue arises just around P when Q exceeds G: P = 1, G = 0, Q = 0.5 gives -30
        // degrees, which becomes 330.
        if (h < 0) h += 360;
        h /= 360;
        s = d / V;
    }
    out[0] = h, out[1] = s, out[2] = V;
}

// Back to P (blue), G, Q (red).
void FromHSV(float hue, float sat, float V, float* P, float* G, float* Q) {
    // Without saturation the hue has no meaning and is ignored, so even a hue outside 0..1 gives a
    // grey of value V here.
    if (sat <= 0) {
        *P = *G = *Q = V;
        return;
    }
    float h = hue * 360;
    // Moves the last sixth of the circle below zero so that the sector around P is one interval,
    // -1..1. A hue of 330 degrees becomes -30 and then -0.5.
    if (h >= 300) h -= 360;
    h /= 60;
    const float m = (1 - sat) * V;
    // For hues in 0..1 the three sectors cover the whole range of h. The final branch gives black
    // for hues beyond it and for NaN, which fails all these comparisons.
    if (h >= -1 && h <= 1) {
        // The sign of t tells which neighbour rises above the minimum m. With V = 1, m = 0 and h =
        // -0.5, t is -0.5, so Q = 0.5 and G stays at 0, undoing the ToHSV example at 330 degrees.
        const float t = (V - m) * h;
        *P = V, *G = t >= 0 ? m + t : m, *Q = t < 0 ? m - t : m;
    } else if (h > 1 && h <= 3) {
        const float t = (V - m) * (h - 2);
        *G = V, *Q = t >= 0 ? m + t : m, *P = t < 0 ? m - t : m;
    } else if (h > 3 && h < 5) {
        const float t = (V - m) * (h - 4);
        *Q = V, *P = t >= 0 ? m + t : m, *G = t < 0 ? m - t : m;
    } else {
        *P = *G = *Q = 0;
    }
}

#if defined(__x86_64__)
// The 8-bit rows' ToHSV and FromHSV eight pixels at a time, in the same
// single-precision steps (no fused multiply-add), branches taken as selects;
// the channels of a pixel at byte offsets from the layout S. Each returns the
// pixels done.
#define TR_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

// The offset counts bytes in memory; x86 is little-endian, so byte 0 is the lowest of the lane and
// offset 2 means a shift by 16.
TR_AVX2_INLINE __m256 ByteChannel(__m256i px, size_t offset) {
    return _mm256_cvtepi32_ps(
        _mm256_and_si256(_mm256_srli_epi32(px, static_cast<int>(8 * offset)), _mm256_set1_epi32(0xFF)));
}
// static_cast<uint8_t>(v * 255) of values in 0..1, as 32-bit lanes.
TR_AVX2_INLINE __m256i ToByte(__m256 v) { return _mm256_cvttps_epi32(_mm256_mul_ps(v, _mm256_set1_ps(255))); }
// blendv takes its second operand where the mask's sign bit is set, hence the swapped order. Masks
// must be comparison results or combinations of them.
TR_AVX2_INLINE __m256 Select(__m256 when, __m256 yes, __m256 no) { return _mm256_blendv_ps(no, yes, when); }
// Byte lanes moved to a channel's byte offset.
TR_AVX2_INLINE __m256i Place(__m256i v, size_t offset) { return _mm256_slli_epi32(v, static_cast<int>(8 * offset)); }

// Must run only where AVX2 is present, which RGBRowsToHSV checks. A change to the arithmetic
// belongs in ToHSV too: the tail of the row goes through that function, and a difference would
// show as a seam near the right edge.
template <class S>
__attribute__((target("avx2"))) int RGBRowToHSVAvx2(const S* s, uint8_t* d, int n) {
    const __m256 k = _mm256_set1_ps(kByteToFloat), zero = _mm256_setzero_ps();
    const __m256 two = _mm256_set1_ps(2), four = _mm256_set1_ps(4), c60 = _mm256_set1_ps(60);
    const __m256 c360 = _mm256_set1_ps(360);
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        const __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + x));
        const __m256 P = _mm256_mul_ps(ByteChannel(px, offsetof(S, b)), k);
        const __m256 G = _mm256_mul_ps(ByteChannel(px, offsetof(S, g)), k);
        const __m256 Q = _mm256_mul_ps(ByteChannel(px, offsetof(S, r)), k);
        const __m256 V = _mm256_max_ps(_mm256_max_ps(P, G), Q), m = _mm256_min_ps(_mm256_min_ps(P, G), Q);
        // Lanes where this is false divide zero by zero below and hold NaN for a while; masking
        // with it afterwards turns them into the 0 that ToHSV returns.
        const __m256 coloured = _mm256_and_ps(_mm256_cmp_ps(V, zero, _CMP_GT_OQ), _mm256_cmp_ps(V, m, _CMP_NEQ_OQ));
        const __m256 diff = _mm256_sub_ps(V, m);
        const __m256 isP = _mm256_cmp_ps(P, V, _CMP_EQ_OQ), isG = _mm256_cmp_ps(G, V, _CMP_EQ_OQ);
        // The nesting keeps ToHSV's order of tests, P before G before Q, so ties between channels
        // pick the same numerator.
        const __m256 num = Select(isP, _mm256_sub_ps(G, Q), Select(isG, _mm256_sub_ps(Q, P), _mm256_sub_ps(P, G)));
        const __m256 q = _mm256_div_ps(num, diff);
        __m256 h = Select(isP, q, _mm256_add_ps(Select(isG, two, four), q));
        h = _mm256_mul_ps(h, c60);
        h = Select(_mm256_cmp_ps(h, zero, _CMP_LT_OQ), _mm256_add_ps(h, c360), h);
        h = _mm256_and_ps(coloured, _mm256_div_ps(h, c360));
        const __m256 sat = _mm256_and_ps(coloured, _mm256_div_ps(diff, V));
        // Alpha stays an integer throughout and so arrives unchanged, while the other three are
        // truncated from floats.
        const __m256i alpha = _mm256_and_si256(_mm256_srli_epi32(px, static_cast<int>(8 * offsetof(S, a))),
                                               _mm256_set1_epi32(0xFF));
        // The output order is fixed as hue, saturation, value, alpha from the lowest byte up; the
        // layout S matters for reading alone.
        const __m256i out = _mm256_or_si256(_mm256_or_si256(ToByte(h), _mm256_slli_epi32(ToByte(sat), 8)),
                                            _mm256_or_si256(_mm256_slli_epi32(ToByte(V), 16),
                                                            _mm256_slli_epi32(alpha, 24)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 4 * x), out);
    }
    return x;
}

// The counterpart of RGBRowToHSVAvx2, with the same duties: the caller checks for AVX2 and
// finishes the remaining pixels, and the steps must match FromHSV.
template <class S>
__attribute__((target("avx2"))) int HSVRowToRGBAvx2(const uint8_t* s, S* d, int n) {
    const __m256 k = _mm256_set1_ps(kByteToFloat), zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1);
    const __m256 two = _mm256_set1_ps(2), three = _mm256_set1_ps(3), four = _mm256_set1_ps(4);
    const __m256 five = _mm256_set1_ps(5), c60 = _mm256_set1_ps(60), c300 = _mm256_set1_ps(300);
    const __m256 c360 = _mm256_set1_ps(360), minusOne = _mm256_set1_ps(-1);
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        const __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 4 * x));
        const __m256 sat = _mm256_mul_ps(ByteChannel(px, 1), k), V = _mm256_mul_ps(ByteChannel(px, 2), k);
        __m256 h = _mm256_mul_ps(_mm256_mul_ps(ByteChannel(px, 0), k), c360);
        // The same move of the last sixth below zero as in FromHSV; without it those hues would
        // fall outside all three sectors and come out black.
        h = Select(_mm256_cmp_ps(h, c300, _CMP_GE_OQ), _mm256_sub_ps(h, c360), h);
        h = _mm256_div_ps(h, c60);
        const __m256 m = _mm256_mul_ps(_mm256_sub_ps(one, sat), V);
        // Sectors around blue (P), green (G) and red (Q); none beyond them.
        const __m256 inP = _mm256_and_ps(_mm256_cmp_ps(h, minusOne, _CMP_GE_OQ), _mm256_cmp_ps(h, one, _CMP_LE_OQ));
        const __m256 inG = _mm256_and_ps(_mm256_cmp_ps(h, one, _CMP_GT_OQ), _mm256_cmp_ps(h, three, _CMP_LE_OQ));
        const __m256 inQ = _mm256_and_ps(_mm256_cmp_ps(h, three, _CMP_GT_OQ), _mm256_cmp_ps(h, five, _CMP_LT_OQ));
        // Subtracts the sector's centre: 0 for P, 2 for G, otherwise 4. Lanes in no sector also
        // get 4, which does no harm because inAny clears them.
        const __m256 t = _mm256_mul_ps(_mm256_sub_ps(V, m), Select(inP, h, _mm256_sub_ps(h, Select(inG, two, four))));
        // For a given t one of up and down equals m: a positive t raises up, a negative one raises
        // down.
        const __m256 up = Select(_mm256_cmp_ps(t, zero, _CMP_GE_OQ), _mm256_add_ps(m, t), m);
        const __m256 down = Select(_mm256_cmp_ps(t, zero, _CMP_LT_OQ), _mm256_sub_ps(m, t), m);
        // P, G, Q: (V, up, down) around blue, (down, V, up) around green, (up, down, V) around red.
        const __m256 inAny = _mm256_or_ps(inP, _mm256_or_ps(inG, inQ));
        __m256 P = _mm256_and_ps(inAny, Select(inP, V, Select(inG, down, up)));
        __m256 G = _mm256_and_ps(inAny, Select(inP, up, Select(inG, V, down)));
        __m256 Q = _mm256_and_ps(inAny, Select(inP, down, Select(inG, up, V)));
        // Applied after the sectors so that it overrides them, which matches the early return in
        // FromHSV.
        const __m256 grey = _mm256_cmp_ps(sat, zero, _CMP_LE_OQ);
        P = Select(grey, V, P), G = Select(grey, V, G), Q = Select(grey, V, Q);
        // The logical shift brings in zeros, so the top byte needs no mask.
        const __m256i alpha = _mm256_srli_epi32(px, 24);
        // Each value must lie in 0..255 before it is placed, because a larger one would spill into
        // the neighbouring channel through the OR.
        const __m256i out =
            _mm256_or_si256(_mm256_or_si256(Place(ToByte(P), offsetof(S, b)), Place(ToByte(G), offsetof(S, g))),
                            _mm256_or_si256(Place(ToByte(Q), offsetof(S, r)), Place(alpha, offsetof(S, a))));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x), out);
    }
    return x;
}
#undef TR_AVX2_INLINE
#endif

// ARGB 8-bit goes through floats and truncates; float layouts store floats.
template <class S>
void RGBRowsToHSV(const CFrame* rgb, CFrame* hsv, IppiSize size) {
    using T = ChannelOf<S>;
    // For 8-bit samples the vector form does the row up to a multiple of eight pixels and the loop
    // finishes it; float rows go through the loop from the start.
    for (int y = 0; y < size.height; ++y) {
        const S* s = RowOf<const S>(rgb, y);
        T* d = RowOf<T>(hsv, y);
        int x = 0;
#if defined(__x86_64__)
        if constexpr (!kIsFloatSample<S>) {
            if (CpuHasAvx2()) x = RGBRowToHSVAvx2(s, d, size.width);
            // d is a moving pointer while s is indexed by x, so d has to skip the pixels already
            // done.
            d += 4 * x;
        }
#endif
        for (; x < size.width; ++x, d += 4) {
            const S p = s[x];
            float v[3];
            if constexpr (kIsFloatSample<S>) {
                ToHSV(p.b, p.g, p.r, v);
                d[0] = v[0], d[1] = v[1], d[2] = v[2];
            } else {
                ToHSV(p.b * kByteToFloat, p.g * kByteToFloat, p.r * kByteToFloat, v);
                // Truncated, not rounded: 0.5 becomes 127. Going to HSV and back can therefore
                // lower a channel slightly.
                for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(v[c] * 255);
            }
            d[3] = p.a;
        }
    }
}

template <class S>
void HSVRowsToRGB(const CFrame* hsv, CFrame* rgb, IppiSize size) {
    using T = ChannelOf<S>;
    for (int y = 0; y < size.height; ++y) {
        const T* s = RowOf<const T>(hsv, y);
        S* d = RowOf<S>(rgb, y);
        int x = 0;
#if defined(__x86_64__)
        if constexpr (!kIsFloatSample<S>) {
            if (CpuHasAvx2()) x = HSVRowToRGBAvx2(s, d, size.width);
            // Here s is the moving pointer and d is indexed, the reverse of RGBRowsToHSV.
            s += 4 * x;
        }
#endif
        for (; x < size.width; ++x, s += 4) {
            // All four values are read before d[x] is written, so a frame converted onto itself
            // still sees its own HSV.
            const T h = s[0], sat = s[1], val = s[2], alpha = s[3];
            float P, G, Q;
            if constexpr (kIsFloatSample<S>) {
                FromHSV(h, sat, val, &P, &G, &Q);
                d[x].b = P, d[x].g = G, d[x].r = Q;
            } else {
                FromHSV(h * kByteToFloat, sat * kByteToFloat, val * kByteToFloat, &P, &G, &Q);
                d[x].b = static_cast<uint8_t>(P * 255), d[x].g = static_cast<uint8_t>(G * 255);
                d[x].r = static_cast<uint8_t>(Q * 255);
            }
            d[x].a = alpha;
        }
    }
}

}  // namespace

bool CMix::Process(CFrame* a, CFrame* b, CFrame* out, float weightA, float weightB) {
    if (!HasPixels(a) || !HasPixels(b) || !HasPixels(out)) return false;
    // Only pixel sizes are compared, and the sample type below is taken from a alone. Callers must
    // pass three frames of one format, since four bytes may be four 8-bit channels or one float.
    if (b->bytesPerPixel != a->bytesPerPixel || out->bytesPerPixel != a->bytesPerPixel) return false;
    const IppiSize size = Overlap3(a, b, out);
    if (Is8u4(a) || Is8u1(a)) {
        MixRows<uint8_t>(a, b, out, size, a->bytesPerPixel, weightA, weightB);
        return true;
    }
    if (Is32f4(a) || Is32f1(a)) {
        // The count is in floats: 16 bytes give 4 values per pixel, 4 bytes give 1.
        MixRows<float>(a, b, out, size, a->bytesPerPixel / 4, weightA, weightB);
        return true;
    }
    return false;
}

bool CAlphaPremul::Process(CFrame* src, CFrame* dst) {
    if (!HasPixels(src) || !HasPixels(dst)) return false;
    // Multiplying twice would darken the picture: colour 0.8 at alpha 0.5 should be 0.4, and a
    // second pass would make it 0.2.
    if (src->premultiplied) {
        if (!CCopy().Process(src, dst)) return false;
    } else {
        if (src->bytesPerPixel != dst->bytesPerPixel) return false;
        const IppiSize size = Overlap(src, dst);
        bool ok;
        // This layout goes to IPP; other formats are dispatched on the source's sample type to
        // Premultiply.
        if (src->format == PF_BGRA8 && Is8u4(src))
            ok = Ok(ippiAlphaPremul_8u_AC4R(src->data, src->stride, dst->data, dst->stride, size));
        else
            ok = DispatchHost(src, [&](auto tag) { return Premultiply<typename decltype(tag)::type>(src, dst, size); });
        if (!ok) return false;
    }
    // Set after the pixels are done, so the failing paths return before this method marks dst.
    // After an in-place call the frame carries the mark, and a repeated call takes the copying
    // path.
    dst->premultiplied = true;
    return true;
}

bool CAlphaBlend::Process(CFrame* foreground, CFrame* background, CFrame* out, bool premultiplied) {
    if (!foreground || !background || !out) return false;
    // Both forms share one implementation: the frames are described as parameters, and the
    // remaining checks are left to the other overload.
    const FrameParams f = foreground->GetFrameParams(), b = background->GetFrameParams(), o = out->GetFrameParams();
    return Process(&f, &b, &o, premultiplied);
}

bool CAlphaBlend::Process(const FrameParams* foreground, const FrameParams* background, const FrameParams* out,
                          bool premultiplied) {
    if (!foreground || !background || !out) return false;
    // Pixel sizes are checked before the local frames are initialised from these parameters.
    if (foreground->bytesPerPixel <= 0 || background->bytesPerPixel <= 0 || out->bytesPerPixel <= 0) return false;
    CFrame fg, bg, dst;
    fg.Init(foreground);
    bg.Init(background);
    dst.Init(out);
    if (!HasPixels(&fg) || !HasPixels(&bg) || !HasPixels(&dst)) return false;
    if (bg.bytesPerPixel != fg.bytesPerPixel || dst.bytesPerPixel != fg.bytesPerPixel) return false;
    const IppiSize size = Overlap3(&fg, &bg, &dst);
    // The foreground's format chooses the sample type for all three frames; the background and
    // output have been matched to it by pixel size alone.
    return DispatchHost(&fg, [&](auto tag) {
        return Composite<typename decltype(tag)::type>(&fg, &bg, &dst, size, premultiplied);
    });
}

bool CRGBToHSV::Process(CFrame* rgb, CFrame* hsv) {
    if (!HasPixels(rgb) || !HasPixels(hsv) || rgb->bytesPerPixel != hsv->bytesPerPixel) return false;
    const IppiSize size = Overlap(rgb, hsv);
    // IPP takes the first channel as red, which in this layout is blue. ToHSV makes the same
    // exchange by taking blue as P, so the layouts agree on the meaning of hue.
    if (rgb->format == PF_BGRA8) {
        // The AC4 conversion does not write alpha, so the copy supplies it. The copy has to come
        // first, as afterwards it would overwrite the converted channels.
        return Is8u4(rgb) && CCopy().Process(rgb, hsv) &&
               Ok(ippiRGBToHSV_8u_AC4R(rgb->data, rgb->stride, hsv->data, hsv->stride, size));
    }
    return DispatchHost(rgb, [&](auto tag) {
        RGBRowsToHSV<typename decltype(tag)::type>(rgb, hsv, size);
        return true;
    });
}

bool CHSVToRGB::Process(CFrame* hsv, CFrame* rgb) {
    if (!HasPixels(rgb) || !HasPixels(hsv) || rgb->bytesPerPixel != hsv->bytesPerPixel) return false;
    const IppiSize size = Overlap(rgb, hsv);
    // The RGB frame's format decides in this direction too, because the HSV frame holds its values
    // in that frame's sample type.
    if (rgb->format == PF_BGRA8) {
        // Alpha is brought over after the conversion, which leaves it out; copying channel 3 alone
        // keeps the new colours intact.
        return Is8u4(rgb) && Ok(ippiHSVToRGB_8u_AC4R(hsv->data, hsv->stride, rgb->data, rgb->stride, size)) &&
               CCopyPlane().Process(hsv, rgb, 3, 3);
    }
    return DispatchHost(rgb, [&](auto tag) {
        HSVRowsToRGB<typename decltype(tag)::type>(hsv, rgb, size);
        return true;
    });
}

}  // namespace Processors
