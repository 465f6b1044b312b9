// Blend modes.
#include "Blend.h"
#include "TRMath.h"
#include "TargetClones.h"
#include "Toolkit2Internal.h"

#include <cstdlib>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace Processors {

using namespace detail;

namespace {

inline uint8_t Byte(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }
inline float Unit(float v) { return v < 0 ? 0.0f : (v > 1 ? 1.0f : v); }

}  // namespace

uint8_t ModePop8u(uint8_t a, uint8_t b) {
    const int s = 2 * a + b;
    return s < 256 ? 0 : Byte(s - 256);
}
uint8_t ModeScreen8u(uint8_t a, uint8_t b) { return static_cast<uint8_t>(255 - (((255 - b) * (255 - a)) >> 8)); }
uint8_t ModeMultiply8u(uint8_t a, uint8_t b) { return static_cast<uint8_t>((a * b) >> 8); }
uint8_t ModeLighten8u(uint8_t a, uint8_t b) { return std::max(a, b); }
uint8_t ModeDarken8u(uint8_t a, uint8_t b) { return std::min(a, b); }
uint8_t ModeColorDodge8u(uint8_t a, uint8_t b) {
    if (b > 254) return 255;
    const int q = (a * 256) / (255 - b);
    return q >= 256 ? 255 : static_cast<uint8_t>(q);
}
uint8_t ModeColorBurn8u(uint8_t a, uint8_t b) {
    if (b <= 0) return 0;
    const int r = 255 - ((255 - a) * 256) / b;
    return r < 0 ? 0 : static_cast<uint8_t>(r);
}
uint8_t ModeNegation8u(uint8_t a, uint8_t b) { return static_cast<uint8_t>(255 - std::abs(255 - a - b)); }
uint8_t ModeSoftLight8u(uint8_t a, uint8_t b) {
    int r;
    if (b <= 127) {
        r = ((2 * a * b) >> 8) + (((255 - 2 * b) * a * a) >> 16);
    } else {
        const int q = static_cast<int>(TRMath::FastSqrt(static_cast<float>(a / 255.0)) * 255);
        r = (((255 - b) * 2 * a) >> 8) + (((2 * b - 255) * q) >> 8);
    }
    return Byte(r);
}
uint8_t ModeOverlay8u(uint8_t a, uint8_t b) {
    if (a <= 127) return static_cast<uint8_t>(std::min((2 * a * b) >> 8, 255));
    return Byte(255 - ((2 * (255 - b) * (255 - a)) >> 8));
}

float ModePop32f(float a, float b) { return Unit(2 * a + b - 1); }
float ModeScreen32f(float a, float b) { return 1 - (1 - b) * (1 - a); }
float ModeMultiply32f(float a, float b) { return a * b; }
float ModeLighten32f(float a, float b) { return std::max(a, b); }
float ModeDarken32f(float a, float b) { return std::min(a, b); }
float ModeColorDodge32f(float a, float b) {
    if (b >= 1) return 1;
    const float q = a / (1 - b);
    return q >= 1 ? 1 : q;
}
float ModeColorBurn32f(float a, float b) {
    if (b <= 0) return 0;
    const float r = 1 - (1 - a) / b;
    return r > 0 ? r : 0;
}
float ModeNegation32f(float a, float b) { return 1 - std::abs(1 - a - b); }
float ModeSoftLight32f(float a, float b) {
    // Both sides computed, then one chosen: a select the compiler can vectorise.
    const float dark = (1 - 2 * b) * a * a + 2 * a * b;
    const float light = 2 * a * (1 - b) + (2 * b - 1) * TRMath::FastSqrt(a);
    return Unit(b < 0.5f ? dark : light);
}
float ModeOverlay32f(float a, float b) { return a < 0.5f ? Unit(2 * a * b) : Unit(1 - 2 * (1 - a) * (1 - b)); }

namespace {

bool LargeEnough(const CFrame* f, const CFrame* a) {
    return f && f->data && f->width >= a->width && f->height >= a->height;
}

// A row of a mode made of byte arithmetic and selects, over all four bytes
// of each pixel so that it vectorises; the alpha byte keeps out's value.
// Rows may be the same memory (each byte is read before it is written).
template <uint8_t (*F)(uint8_t, uint8_t)>
__attribute__((always_inline)) inline void ModeLoop8(const uint8_t* a, const uint8_t* b, uint8_t* o, int bytes,
                                                     int alpha) {
    for (int i = 0; i < bytes; ++i) {
        const uint8_t r = F(a[i], b[i]);
        o[i] = (i & 3) == alpha ? o[i] : r;
    }
}
template <uint8_t (*F)(uint8_t, uint8_t)>
__attribute__((target("avx2"), flatten)) void ModeRow8Avx2(const uint8_t* a, const uint8_t* b, uint8_t* o,
                                                           int bytes, int alpha) {
    ModeLoop8<F>(a, b, o, bytes, alpha);
}
template <uint8_t (*F)(uint8_t, uint8_t)>
__attribute__((flatten)) void ModeRow8(const uint8_t* a, const uint8_t* b, uint8_t* o, int bytes, int alpha) {
    if (CpuHasAvx2()) return ModeRow8Avx2<F>(a, b, o, bytes, alpha);
    ModeLoop8<F>(a, b, o, bytes, alpha);
}

using ModeRow = void (*)(const uint8_t*, const uint8_t*, uint8_t*, int, int);

// The lanes of the modes whose rows run in 32- or 16-bit lanes (below).
template <bool Burn>
struct DivideLanes;
struct SoftLightLanes;
struct PopLanes;

#if defined(__x86_64__)
#define TR_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

// Colour dodge (a 256 / (255 - b)) or burn (255 - (255 - a) 256 / b) of
// eight bytes. The quotient of a numerator below 2^16 by a divisor of at
// most 255 is a whole number or lies at least 1 / divisor from one, while
// the float division is off by less than 2^-23 of the quotient, so
// truncating the float quotient gives the integer one.
template <bool Burn>
struct DivideLanes {
    static constexpr int kBits = 32;
    TR_AVX2_INLINE __m256i operator()(__m256i va, __m256i vb) const {
        const __m256i ff = _mm256_set1_epi32(255), one = _mm256_set1_epi32(1), zero = _mm256_setzero_si256();
        const __m256i num = _mm256_slli_epi32(Burn ? _mm256_sub_epi32(ff, va) : va, 8);
        const __m256i den = Burn ? vb : _mm256_sub_epi32(ff, vb);
        const __m256i q = _mm256_cvttps_epi32(
            _mm256_div_ps(_mm256_cvtepi32_ps(num), _mm256_cvtepi32_ps(_mm256_max_epi32(den, one))));
        const __m256i none = _mm256_cmpeq_epi32(den, zero);  // b 255 (dodge) or 0 (burn)
        return Burn ? _mm256_andnot_si256(none, _mm256_max_epi32(_mm256_sub_epi32(ff, q), zero))
                    : _mm256_or_si256(_mm256_and_si256(none, ff), _mm256_min_epi32(q, ff));
    }
};

// Pop (2a + b - 256, clamped to a byte) of sixteen bytes in 16-bit lanes;
// the packing to bytes clamps.
struct PopLanes {
    static constexpr int kBits = 16;
    TR_AVX2_INLINE __m256i operator()(__m256i va, __m256i vb) const {
        return _mm256_sub_epi16(_mm256_add_epi16(_mm256_add_epi16(va, va), vb), _mm256_set1_epi16(256));
    }
};

// Soft light as ModeSoftLight8u of sixteen bytes in 16-bit lanes: every
// product but one fits 16 bits, and (255 - 2b) a a >> 16 is the high half
// of its product. The root of a, trunc(FastSqrt(a / 255) 255), is
// floor(sqrt(255 a)) for every a but 0 (whose root is 3): the
// single-precision root of an integer below 2^16 is exact for squares and
// lies at least 1/512 below the next whole number otherwise.
struct SoftLightLanes {
    static constexpr int kBits = 16;
    TR_AVX2_INLINE __m256i operator()(__m256i va, __m256i vb) const {
        const __m256i ff = _mm256_set1_epi16(255), c127 = _mm256_set1_epi16(127), zero = _mm256_setzero_si256();
        const __m256i ab = _mm256_mullo_epi16(va, vb), b2 = _mm256_add_epi16(vb, vb);
        // b <= 127: (2ab >> 8) + ((255 - 2b) a a >> 16)
        const __m256i dark =
            _mm256_add_epi16(_mm256_srli_epi16(ab, 7),
                             _mm256_mulhi_epu16(_mm256_sub_epi16(ff, b2), _mm256_mullo_epi16(va, va)));
        // b > 127: ((255 - b) 2a >> 8) + ((2b - 255) root(a) >> 8)
        const __m256i n = _mm256_sub_epi16(_mm256_slli_epi16(va, 8), va);  // 255 a
        const __m256i roots = _mm256_blendv_epi8(
            _mm256_packus_epi32(Root(_mm256_unpacklo_epi16(n, zero)), Root(_mm256_unpackhi_epi16(n, zero))),
            _mm256_set1_epi16(3), _mm256_cmpeq_epi16(va, zero));
        const __m256i light =
            _mm256_add_epi16(_mm256_srli_epi16(_mm256_sub_epi16(n, ab), 7),
                             _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(b2, ff), roots), 8));
        return _mm256_blendv_epi8(dark, light, _mm256_cmpgt_epi16(vb, c127));
    }
    // floor(sqrt(v)) of eight integers below 2^24 that are squares or lie
    // far enough from them, as 255 a does.
    static TR_AVX2_INLINE __m256i Root(__m256i v) { return _mm256_cvttps_epi32(_mm256_sqrt_ps(_mm256_cvtepi32_ps(v))); }
};

// Eight bytes in 32-bit lanes.
TR_AVX2_INLINE __m256i Bytes8(const uint8_t* p) {
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}
#undef TR_AVX2_INLINE

// A row of a mode 32 bytes at a time, in the 32- or 16-bit lanes Lanes
// computes in (kBits), the alpha byte of each pixel kept from o; returns the
// bytes done.
template <class Lanes>
__attribute__((target("avx2"))) int LaneRowAvx2(const uint8_t* a, const uint8_t* b, uint8_t* o, int bytes,
                                                int alpha) {
    const Lanes lanes;
    const __m256i keep = _mm256_set1_epi32(static_cast<int>(0xFFu << (8 * alpha))), zero = _mm256_setzero_si256();
    int i = 0;
    for (; i + 32 <= bytes; i += 32) {
        __m256i packed;
        if constexpr (Lanes::kBits == 16) {
            const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
            const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
            packed = _mm256_packus_epi16(lanes(_mm256_unpacklo_epi8(va, zero), _mm256_unpacklo_epi8(vb, zero)),
                                         lanes(_mm256_unpackhi_epi8(va, zero), _mm256_unpackhi_epi8(vb, zero)));
        } else {
            __m256i r[4];
            for (int k = 0; k < 4; ++k) r[k] = lanes(Bytes8(a + i + 8 * k), Bytes8(b + i + 8 * k));
            packed = _mm256_permutevar8x32_epi32(
                _mm256_packus_epi16(_mm256_packus_epi32(r[0], r[1]), _mm256_packus_epi32(r[2], r[3])),
                _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
        }
        const __m256i old = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(o + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + i), _mm256_blendv_epi8(packed, old, keep));
    }
    return i;
}
#endif

// A mode's row in vector lanes where the processor has AVX2; the rest byte by byte.
template <class Lanes, uint8_t (*F)(uint8_t, uint8_t)>
void LaneRow8(const uint8_t* a, const uint8_t* b, uint8_t* o, int bytes, int alpha) {
    int i = 0;
#if defined(__x86_64__)
    if (CpuHasAvx2()) i = LaneRowAvx2<Lanes>(a, b, o, bytes, alpha);
#endif
    for (; i < bytes; ++i)
        if ((i & 3) != alpha) o[i] = F(a[i], b[i]);
}

// The 8-bit modes' rows (every one computed in vector lanes).
ModeRow Row8(int mode) {
    switch (mode) {
        case 0: return LaneRow8<PopLanes, ModePop8u>;
        case 1: return ModeRow8<ModeScreen8u>;
        case 2: return ModeRow8<ModeMultiply8u>;
        case 3: return ModeRow8<ModeLighten8u>;
        case 4: return ModeRow8<ModeDarken8u>;
        case 5: return LaneRow8<DivideLanes<false>, ModeColorDodge8u>;
        case 6: return LaneRow8<DivideLanes<true>, ModeColorBurn8u>;
        case 7: return ModeRow8<ModeNegation8u>;
        case 9: return LaneRow8<SoftLightLanes, ModeSoftLight8u>;
        case 10: return ModeRow8<ModeOverlay8u>;
        default: return nullptr;
    }
}

// The mode is inlined into the loop (flatten), so that the loop vectorises.
template <float (*F)(float, float)>
__attribute__((flatten)) void Colours32(const CFrame* a, const CFrame* b, CFrame* out, int first) {
    const int w = a->width, h = a->height;
    for (int y = 0; y < h; ++y) {
        const float* pa = RowOf<const float>(a, y) + first;
        const float* pb = RowOf<const float>(b, y) + first;
        float* po = RowOf<float>(out, y) + first;
        for (int x = 0; x < w; ++x, pa += 4, pb += 4, po += 4)
            for (int c = 0; c < 3; ++c) po[c] = F(pa[c], pb[c]);
    }
}

#if defined(__x86_64__)
// Soft light in the same operations and order as ModeSoftLight32f (no fused
// multiply-add; halving by 0.5 is exact), but for one shortcut: where a lies
// in [1/32, 32], FastSqrt(a) is within one unit in the last place of the true
// square root (checked over every float there), so one square root stands in
// for the five divisions; with b in [0.5, 1] both terms of the light branch
// are non-negative, so the result stays within 3e-7 relative. Any other lane
// that takes the light branch (NaN included) runs the iteration. The lane of
// each pixel that is not a colour keeps out's value.
__attribute__((target("avx"))) inline __m256 SoftLightAvx(__m256 a, __m256 b, __m256 o, __m256 keep) {
    const __m256 one = _mm256_set1_ps(1), two = _mm256_set1_ps(2), half = _mm256_set1_ps(0.5f);
    const __m256 zero = _mm256_setzero_ps();
    const __m256 dark_ = _mm256_cmp_ps(b, half, _CMP_LT_OQ);
    const __m256 near = _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(a, _mm256_set1_ps(1.0f / 32), _CMP_GE_OQ),
                                                    _mm256_cmp_ps(a, _mm256_set1_ps(32), _CMP_LE_OQ)),
                                      _mm256_cmp_ps(b, one, _CMP_LE_OQ));
    __m256 d = _mm256_sqrt_ps(a);
    const __m256 iterate = _mm256_andnot_ps(_mm256_or_ps(dark_, near), _mm256_castsi256_ps(_mm256_set1_epi32(-1)));
    if (_mm256_movemask_ps(iterate)) {
        __m256 n = _mm256_mul_ps(_mm256_add_ps(one, a), half);
        for (int i = 0; i < 5; ++i) n = _mm256_mul_ps(_mm256_add_ps(_mm256_div_ps(a, n), n), half);
        d = _mm256_blendv_ps(d, n, iterate);
    }
    const __m256 b2 = _mm256_mul_ps(two, b), a2 = _mm256_mul_ps(two, a);
    const __m256 dark = _mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(_mm256_sub_ps(one, b2), a), a), _mm256_mul_ps(a2, b));
    const __m256 light =
        _mm256_add_ps(_mm256_mul_ps(a2, _mm256_sub_ps(one, b)), _mm256_mul_ps(_mm256_sub_ps(b2, one), d));
    __m256 r = _mm256_blendv_ps(light, dark, dark_);
    r = _mm256_blendv_ps(r, zero, _mm256_cmp_ps(r, zero, _CMP_LT_OQ));
    r = _mm256_blendv_ps(r, one, _mm256_cmp_ps(r, one, _CMP_GT_OQ));
    return _mm256_blendv_ps(r, o, keep);
}

__attribute__((target("avx"))) void SoftLightRowAvx(const float* pa, const float* pb, float* po, int w, int first) {
    const float k = -1.0f;  // sign set: the alpha lanes of the two pixels
    const __m256 keep = first ? _mm256_setr_ps(k, 0, 0, 0, k, 0, 0, 0) : _mm256_setr_ps(0, 0, 0, k, 0, 0, 0, k);
    int x = 0;
    for (; x + 2 <= w; x += 2, pa += 8, pb += 8, po += 8)
        _mm256_storeu_ps(po, SoftLightAvx(_mm256_loadu_ps(pa), _mm256_loadu_ps(pb), _mm256_loadu_ps(po), keep));
    for (; x < w; ++x, pa += 4, pb += 4, po += 4)
        for (int c = first; c < first + 3; ++c) po[c] = ModeSoftLight32f(pa[c], pb[c]);
}

bool SoftLight32(const CFrame* a, const CFrame* b, CFrame* out, int first) {
    static const bool avx = __builtin_cpu_supports("avx") != 0;
    if (!avx) return false;
    for (int y = 0; y < a->height; ++y)
        SoftLightRowAvx(RowOf<const float>(a, y), RowOf<const float>(b, y), RowOf<float>(out, y), a->width, first);
    return true;
}
#else
bool SoftLight32(const CFrame*, const CFrame*, CFrame*, int) { return false; }
#endif

__attribute__((flatten)) bool Colours32(int mode, const CFrame* a, const CFrame* b, CFrame* out, int first) {
    if (mode == 9 && SoftLight32(a, b, out, first)) return true;
    switch (mode) {
        case 0: Colours32<ModePop32f>(a, b, out, first); return true;
        case 1: Colours32<ModeScreen32f>(a, b, out, first); return true;
        case 2: Colours32<ModeMultiply32f>(a, b, out, first); return true;
        case 3: Colours32<ModeLighten32f>(a, b, out, first); return true;
        case 4: Colours32<ModeDarken32f>(a, b, out, first); return true;
        case 5: Colours32<ModeColorDodge32f>(a, b, out, first); return true;
        case 6: Colours32<ModeColorBurn32f>(a, b, out, first); return true;
        case 7: Colours32<ModeNegation32f>(a, b, out, first); return true;
        case 9: Colours32<ModeSoftLight32f>(a, b, out, first); return true;
        case 10: Colours32<ModeOverlay32f>(a, b, out, first); return true;
        default: return false;
    }
}

// Hue (byte 0) of b moves toward a's by a's alpha (byte 3) of each pixel.
void HueMix(const CFrame* a, CFrame* b) {
    for (int y = 0; y < a->height; ++y) {
        const uint8_t* pa = RowOf<const uint8_t>(a, y);
        uint8_t* pb = RowOf<uint8_t>(b, y);
        for (int x = 0; x < a->width; ++x, pa += 4, pb += 4) {
            const int t = pa[3];
            pb[0] = static_cast<uint8_t>((pa[0] * t + pb[0] * (255 - t)) >> 8);
        }
    }
}

}  // namespace

bool CBlends::Process(CFrame* a, CFrame* b, CFrame* out, int mode) {
    if (mode < 0 || mode > 10 || !a) return false;
    if (a->height == 0 || a->width == 0) return true;
    if (!HasPixels(a) || !LargeEnough(b, a) || b->bytesPerPixel != a->bytesPerPixel) return false;
    if (mode == 8) {
        if (a->bytesPerPixel != 4) return false;
        HueMix(a, b);
        return true;
    }
    if (!LargeEnough(out, a) || out->bytesPerPixel != a->bytesPerPixel) return false;
    const int first = IsAlphaFirst(a->format) ? 1 : 0;
    if (Is8u4(a)) {
        const ModeRow row = Row8(mode);
        if (!row) return false;
        for (int y = 0; y < a->height; ++y)
            row(RowOf<const uint8_t>(a, y), RowOf<const uint8_t>(b, y), RowOf<uint8_t>(out, y), 4 * a->width,
                first ? 0 : 3);
        return true;
    }
    if (Is32f4(a)) return Colours32(mode, a, b, out, first);
    return false;
}

}  // namespace Processors
