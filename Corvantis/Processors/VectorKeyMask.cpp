// Colour-distance key mask.
#include "VectorKeyMask.h"
#include "Blur.h"
#include "Toolkit2Internal.h"
#include "TargetClones.h"

#include <cstddef>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

using namespace Processors;
using namespace Processors::detail;

namespace {

// Hue in 0..1 with blue in the textbook red role and red in the blue role.
float HueOf(float r, float g, float b) {
    // Pure blue gives 0, pure green 1/3 and pure red 2/3, the sectors being 0, 2 and 4 sixths of
    // the circle.
    const float mx = std::max({r, g, b}), chroma = mx - std::min({r, g, b});
    // A grey has no hue and takes 0, the same value as pure blue; returning here also avoids
    // dividing by a zero chroma.
    if (chroma <= 0) return 0;
    float h;
    // Blue is tested first, so it wins ties. Magenta (r = b = 1, g = 0) gives -1, wrapped to 5,
    // hence 5/6.
    if (b == mx) {
        h = (g - r) / chroma;
        if (h < 0) h += 6;
    } else if (g == mx) {
        h = 2 + (r - b) / chroma;
    } else {
        h = 4 + (b - g) / chroma;
    }
    return h / 6;
}

// 65535 / d for d = 1 .. 255 (entry 0 unused).
struct Reciprocals {
    // Indexed by max - min of a pixel. The 0 in entry 0 makes a grey's product 0 in KeyRow8, which
    // looks it up without a test.
    int v[256];
    Reciprocals() {
        v[0] = 0;
        for (int d = 1; d < 256; ++d) v[d] = 65535 / d;
    }
};

// The same on a circle of 768 units, in integers.
int HueOf8(int r, int g, int b, const Reciprocals& reciprocal) {
    // A sixth of the circle is 128 units, since 65535 >> 9 is 127 and the negative side rounds
    // down to -128. Blue sits at 0, green at 256 and red at 512.
    const int mx = std::max({r, g, b}), mn = std::min({r, g, b});
    if (mn >= mx) return 0;
    const int scale = reciprocal.v[mx - mn];
    if (b == mx) {
        // The shift rounds towards minus infinity, so even a slightly negative q lands on 767 and
        // the result stays within 0..767. Magenta (255, 0, 255) gives q = 257 * -255 = -65535,
        // then -128 + 768 = 640.
        const int q = scale * (g - r);
        return (q >> 9) + (q < 0 ? 768 : 0);
    }
    if (g == mx) return ((scale * (r - b)) >> 9) + 256;
    return ((scale * (b - g)) >> 9) + 512;
}

// One row of the 8-bit mask, without branches on the data so that it is
// vectorised: the same integers as HueOf8 and the fall-off steps below. The
// fall-off product stays below 2^24: (D - Lo) < Hi - Lo and k <= 16776960 /
// (Hi - Lo).
template <class S>
__attribute__((always_inline)) inline void KeyRow8(const S* s, uint8_t* __restrict m, int n, int kr, int kg, int kb,
                                                   int keyHue, int Lo, int Hi, int k, int scale,
                                                   const int* __restrict reciprocal) {
    // The largest D - Lo inside the fade band. Clamping to it keeps the product with k in range
    // for pixels outside the band too, whose mid is computed and then discarded. It is 0 when Lo
    // equals Hi.
    const int span = std::max(Hi - Lo - 1, 0);
    for (int x = 0; x < n; ++x) {
        const int r = s[x].r, g = s[x].g, b = s[x].b;
        const int mx = std::max(std::max(r, g), b), mn = std::min(std::min(r, g), b);
        // The selections test blue, then green, as HueOf8 does, so ties resolve alike. For a grey
        // both factors are 0 and the hue comes out as 0.
        const int q = reciprocal[mx - mn] * (b == mx ? g - r : g == mx ? r - b : b - g);
        const int base = b == mx ? (q < 0 ? 768 : 0) : g == mx ? 256 : 512;
        int hd = std::abs(keyHue - ((q >> 9) + base));
        // The shorter way round the circle, at most 384: hues 10 and 700 are 690 apart, which
        // becomes 78.
        hd = hd >= 385 ? 768 - hd : hd;
        // Squared RGB distance plus the weighted hue distance; alpha takes no part. The hue adds
        // at most 384 * 512 = 196608, about as much as the three channels together (3 * 65025).
        const int D = (r - kr) * (r - kr) + (g - kg) * (g - kg) + (b - kb) * (b - kb) + hd * 512;
        const int mid = (std::min(std::max(D - Lo, 0), span) * k) >> 16;
        // Below Lo the pixel counts as key colour and the mask gets full strength; from Hi upwards
        // it gets 0.
        const int fall = D < Lo ? 0 : D < Hi ? mid : 255;
        // (255 - fall) scale / 255, truncated, for products up to 65025.
        const unsigned t = (static_cast<unsigned>((255 - fall) * scale) + 1) * 257;
        m[x] = static_cast<uint8_t>((t + (t >> 16)) >> 16);
    }
}

// KeyRow8 is force-inlined here, so its loop is built for the targets of this function. It handles
// whole rows without AVX2 and the tails left by KeyRowAvx2.
TR_TARGET_CLONES("avx2", "default") void KeyRowBGRA8(const VideoSample* s, uint8_t* m, int n, int kr,
                                                                   int kg, int kb, int keyHue, int Lo, int Hi,
                                                                   int k, int scale,
                                                                   const int* reciprocal) {
    KeyRow8(s, m, n, kr, kg, kb, keyHue, Lo, Hi, k, scale, reciprocal);
}
TR_TARGET_CLONES("avx2", "default") void KeyRowARGB8(const VideoSampleSwapped* s, uint8_t* m, int n,
                                                                   int kr, int kg, int kb, int keyHue, int Lo,
                                                                   int Hi, int k, int scale,
                                                                   const int* reciprocal) {
    KeyRow8(s, m, n, kr, kg, kb, keyHue, Lo, Hi, k, scale, reciprocal);
}
#if defined(__x86_64__)
// KeyRow8 eight pixels at a time in 32-bit lanes, the reciprocals divided
// out in single precision; returns the pixels done.
template <class S>
__attribute__((target("avx2"))) int KeyRowAvx2(const S* s, uint8_t* m, int n, int kr, int kg, int kb, int keyHue,
                                               int Lo, int Hi, int k, int scale) {
    const __m256i byte = _mm256_set1_epi32(0xFF), zero = _mm256_setzero_si256();
    const __m256i c256 = _mm256_set1_epi32(256), c512 = _mm256_set1_epi32(512), c768 = _mm256_set1_epi32(768);
    const __m256i vkr = _mm256_set1_epi32(kr), vkg = _mm256_set1_epi32(kg), vkb = _mm256_set1_epi32(kb);
    const __m256i hue = _mm256_set1_epi32(keyHue), lo = _mm256_set1_epi32(Lo), hi = _mm256_set1_epi32(Hi);
    const __m256i span = _mm256_set1_epi32(std::max(Hi - Lo - 1, 0)), vk = _mm256_set1_epi32(k);
    const __m256i vscale = _mm256_set1_epi32(scale), one = _mm256_set1_epi32(1);
    const __m256 c65535 = _mm256_set1_ps(65535.0f);
    // Moves the channel's byte to the bottom of each lane. Taking the shift from the field's
    // offset in S lets one body serve both channel orders. The lambdas repeat the target attribute
    // because they do not inherit it from the enclosing function.
    auto channel = [&](__m256i px, size_t offset) __attribute__((target("avx2"), always_inline)) {
        return _mm256_and_si256(_mm256_srli_epi32(px, static_cast<int>(8 * offset)), byte);
    };
    auto square = [&](__m256i v) __attribute__((target("avx2"), always_inline)) { return _mm256_mullo_epi32(v, v); };
    int x = 0;
    // Stops while fewer than 8 pixels remain, so neither the 32-byte load nor the 8-byte store
    // runs past the row.
    for (; x + 8 <= n; x += 8) {
        const __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + x));
        const __m256i r = channel(px, offsetof(S, r)), g = channel(px, offsetof(S, g)), b = channel(px, offsetof(S, b));
        const __m256i mx = _mm256_max_epi32(_mm256_max_epi32(r, g), b);
        const __m256i mn = _mm256_min_epi32(_mm256_min_epi32(r, g), b);
        const __m256i bMax = _mm256_cmpeq_epi32(b, mx), gMax = _mm256_cmpeq_epi32(g, mx);
        // Green is blended in first and blue over it, so blue wins ties as in HueOf8. The base
        // below must keep the same order.
        __m256i diff = _mm256_blendv_epi8(_mm256_sub_epi32(b, g), _mm256_sub_epi32(r, b), gMax);
        diff = _mm256_blendv_epi8(diff, _mm256_sub_epi32(g, r), bMax);
        // 65535 / d truncated: the quotient below 2^16 is rounded by less
        // than 2^-9, and a quotient that is not whole lies at least 1/d away
        // from the next whole one. A grey's difference is 0 (its d 0 taken as 1).
        const __m256 d = _mm256_cvtepi32_ps(_mm256_max_epi32(_mm256_sub_epi32(mx, mn), one));
        const __m256i q = _mm256_mullo_epi32(_mm256_cvttps_epi32(_mm256_div_ps(c65535, d)), diff);
        __m256i base = _mm256_blendv_epi8(c512, c256, gMax);
        base = _mm256_blendv_epi8(base, _mm256_and_si256(_mm256_cmpgt_epi32(zero, q), c768), bMax);
        __m256i hd = _mm256_abs_epi32(_mm256_sub_epi32(hue, _mm256_add_epi32(_mm256_srai_epi32(q, 9), base)));
        hd = _mm256_blendv_epi8(hd, _mm256_sub_epi32(c768, hd), _mm256_cmpgt_epi32(hd, _mm256_set1_epi32(384)));
        const __m256i D = _mm256_add_epi32(
            _mm256_add_epi32(square(_mm256_sub_epi32(r, vkr)), square(_mm256_sub_epi32(g, vkg))),
            _mm256_add_epi32(square(_mm256_sub_epi32(b, vkb)), _mm256_slli_epi32(hd, 9)));
        const __m256i over = _mm256_sub_epi32(D, lo);
        const __m256i mid = _mm256_srai_epi32(
            _mm256_mullo_epi32(_mm256_min_epi32(_mm256_max_epi32(over, zero), span), vk), 16);
        // Lanes with D >= Hi take 255; the next step then clears those with D < Lo. Clearing last
        // gives the Lo test priority, as in KeyRow8.
        __m256i fall = _mm256_blendv_epi8(byte, mid, _mm256_cmpgt_epi32(hi, D));
        fall = _mm256_andnot_si256(_mm256_cmpgt_epi32(lo, D), fall);
        // v / 255 truncated for the product v of two bytes: (v + 1 + (v >> 8)) >> 8,
        // the same quotient as the plain row's.
        const __m256i v = _mm256_mullo_epi32(_mm256_sub_epi32(byte, fall), vscale);
        const __m256i level =
            _mm256_srli_epi32(_mm256_add_epi32(_mm256_add_epi32(v, one), _mm256_srli_epi32(v, 8)), 8);
        // Packing the two 128-bit halves keeps the pixels in order, where a 256-bit pack would
        // interleave its lanes. Levels are at most 255, so the saturation changes nothing.
        const __m128i words = _mm_packus_epi32(_mm256_castsi256_si128(level), _mm256_extracti128_si256(level, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(m + x), _mm_packus_epi16(words, words));
    }
    return x;
}
#endif

// Runs the AVX2 row where the processor has it, then hands the remaining pixels to rest. Both must
// yield identical integers, or the mask would show a seam at the last multiple of 8 and differ
// between machines.
template <class S, class RowFn>
void KeyRowWith(RowFn rest, const S* s, uint8_t* m, int n, int kr, int kg, int kb, int keyHue, int Lo, int Hi, int k,
                int scale, const int* reciprocal) {
    int done = 0;
#if defined(__x86_64__)
    if (CpuHasAvx2()) done = KeyRowAvx2(s, m, n, kr, kg, kb, keyHue, Lo, Hi, k, scale);
#endif
    rest(s + done, m + done, n - done, kr, kg, kb, keyHue, Lo, Hi, k, scale, reciprocal);
}
// Overloaded on the sample type so that ProcessBytes can call KeyRow without knowing the channel
// order.
inline void KeyRow(const VideoSample* s, uint8_t* m, int n, int kr, int kg, int kb, int keyHue, int Lo, int Hi,
                   int k, int scale, const int* reciprocal) {
    KeyRowWith(KeyRowBGRA8, s, m, n, kr, kg, kb, keyHue, Lo, Hi, k, scale, reciprocal);
}
inline void KeyRow(const VideoSampleSwapped* s, uint8_t* m, int n, int kr, int kg, int kb, int keyHue, int Lo,
                   int Hi, int k, int scale, const int* reciprocal) {
    KeyRowWith(KeyRowARGB8, s, m, n, kr, kg, kb, keyHue, Lo, Hi, k, scale, reciprocal);
}

// Mask pixels outside this top-left overlap are not written.
IppiSize Area(const CFrame* a, const CFrame* b) {
    return {std::min(a->width, b->width), std::min(a->height, b->height)};
}

}  // namespace

// Float version: writes strength where the distance is below lo, 0 above hi and a linear ramp
// between. It needs hi > lo because span is a divisor; Process widens an empty band before
// calling.
template <class S>
bool CVectorKeyMask::ProcessFloat(CFrame* src, CFrame* mask, uint32_t key, float lo, float hi, float strength) {
    if (!HasPixels(src) || !HasPixels(mask) || !Is32f4(src) || !Is32f1(mask)) return false;
    // The key has red in its low byte, unlike the toolkit's 0xAARRGGBB colours, and its top byte
    // is ignored.
    const float kr = (key & 0xFF) / 255.0f, kg = ((key >> 8) & 0xFF) / 255.0f, kb = ((key >> 16) & 0xFF) / 255.0f;
    const float keyHue = HueOf(kr, kg, kb), span = hi - lo;
    const IppiSize size = Area(src, mask);
    for (int y = 0; y < size.height; ++y) {
        const S* s = RowOf<const S>(src, y);
        float* m = RowOf<float>(mask, y);
        for (int x = 0; x < size.width; ++x) {
            const S p = s[x];
            float hd = std::abs(keyHue - HueOf(p.r, p.g, p.b));
            if (hd > 0.5f) hd = 1 - hd;
            // For channels in 0..1 the squares add up to at most 3 and 6 * hd to at most 3, so D
            // lies in 0..1. A pure blue pixel against a pure green key gives (2 + 6 * 1/3) / 6 =
            // 0.667.
            const float D = ((p.b - kb) * (p.b - kb) + (p.g - kg) * (p.g - kg) + (p.r - kr) * (p.r - kr) + 6 * hd) / 6;
            const float v = D < lo ? 1.0f : (D > hi ? 0.0f : 1 - (D - lo) / span);
            m[x] = v * strength;
        }
    }
    return true;
}

// Integer version of ProcessFloat. D is left undivided, so the thresholds are scaled up instead:
// blue against green gives 130050 + 256 * 512 = 261122, or 0.664 of 393210.
template <class S>
bool CVectorKeyMask::ProcessBytes(CFrame* src, CFrame* mask, uint32_t key, float lo, float hi, float strength) {
    if (!HasPixels(src) || !HasPixels(mask) || !Is8u4(src) || !Is8u1(mask)) return false;
    const int kr = key & 0xFF, kg = (key >> 8) & 0xFF, kb = (key >> 16) & 0xFF;
    // Built once, on the first call, and shared by later ones.
    static const Reciprocals reciprocal;
    const int keyHue = HueOf8(kr, kg, kb, reciprocal);
    const int64_t Lo = TruncToInt(lo * 393210.0), Hi = TruncToInt(hi * 393210.0);
    // Maps the band onto fall-off steps 0..255 in 16.16 fixed point. Lo 24575 and Hi 47615 give k
    // = 16776960 / 23040 = 728, and D = 36095, halfway, gives 11520 * 728 >> 16 = 127. An empty
    // band has no steps, so k = 1 merely avoids dividing by zero.
    const int64_t k = Lo == Hi ? 1 : 16776960 / (Hi - Lo);
    // Full strength is 255: the scale is divided by 255, not shifted by 8.
    const int64_t scale = TruncToInt(strength * 255.0);
    // Mask byte for each fall-off step 0 .. 255.
    uint8_t level[256];
    for (int fall = 0; fall < 256; ++fall) {
        // Clamped because this table also serves strengths outside 0..1, which the vectorised rows
        // do not accept.
        const int64_t v = (255 - fall) * scale / 255;
        level[fall] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
    const IppiSize size = Area(src, mask);
    // Thresholds and strength of the usual range (range, fade and strength
    // within 0..1) take the vectorised rows in 32-bit integers; any others
    // the plain loop.
    const int64_t limit = 1 << 20;
    // These bounds make the narrowing casts below lossless, and a scale of at most 255 lets the
    // rows store their bytes without a clamp.
    if (Lo >= 0 && Lo <= limit && Hi >= 0 && Hi <= limit && scale >= 0 && scale <= 255) {
        for (int y = 0; y < size.height; ++y)
            KeyRow(RowOf<const S>(src, y), RowOf<uint8_t>(mask, y), size.width, kr, kg, kb, keyHue,
                   static_cast<int>(Lo), static_cast<int>(Hi), static_cast<int>(k), static_cast<int>(scale),
                   reciprocal.v);
        return true;
    }
    for (int y = 0; y < size.height; ++y) {
        const S* s = RowOf<const S>(src, y);
        uint8_t* m = RowOf<uint8_t>(mask, y);
        for (int x = 0; x < size.width; ++x) {
            const S p = s[x];
            int hd = std::abs(keyHue - HueOf8(p.r, p.g, p.b, reciprocal));
            if (hd >= 385) hd = 768 - hd;
            const int64_t D = (p.r - kr) * (p.r - kr) + (p.g - kg) * (p.g - kg) + (p.b - kb) * (p.b - kb) + hd * 512;
            const int64_t fall = D < Lo ? 0 : (D < Hi ? ((D - Lo) * k) >> 16 : 255);
            // The clamp keeps the index inside the table whatever thresholds were passed.
            m[x] = level[std::clamp<int64_t>(fall, 0, 255)];
        }
    }
    return true;
}

// The four wrappers differ only in the sample type, which fixes where each channel is read.
bool CVectorKeyMask::ProcessBGRA8(CFrame* src, CFrame* mask, uint32_t key, float lo, float hi, float strength) {
    return ProcessBytes<VideoSample>(src, mask, key, lo, hi, strength);
}
bool CVectorKeyMask::ProcessARGB8(CFrame* src, CFrame* mask, uint32_t key, float lo, float hi, float strength) {
    return ProcessBytes<VideoSampleSwapped>(src, mask, key, lo, hi, strength);
}
bool CVectorKeyMask::ProcessBGRA32(CFrame* src, CFrame* mask, uint32_t key, float lo, float hi, float strength) {
    return ProcessFloat<VideoSampleFloat>(src, mask, key, lo, hi, strength);
}
bool CVectorKeyMask::ProcessARGB32(CFrame* src, CFrame* mask, uint32_t key, float lo, float hi, float strength) {
    return ProcessFloat<VideoSampleSwappedFloat>(src, mask, key, lo, hi, strength);
}

// Builds the mask from the source's layout, then optionally softens it. The allocator and xScale
// matter only to the softening.
bool CVectorKeyMask::Process(CFrame* src, CFrame* mask, float xScale, MemoryAllocator* allocator, uint32_t key,
                             float range, float fade, float soften, float strength) {
    if (!src || !mask) return false;
    // Both controls act through their fourth power: range 0.5 gives lo = 0.0625, and fade 0.5 then
    // gives hi = 0.9375 * 0.0625 + 0.0625 = 0.121. Fade 0 puts hi on lo, fade 1 puts it at 1.
    const float r2 = range * range, f2 = fade * fade;
    const float lo = r2 * r2;
    float hi = (1 - lo) * (f2 * f2) + lo;
    // Written as a negation so that a NaN hi is replaced too. A range above 1 can also bring hi
    // below lo.
    if (!(hi > lo)) hi = lo + 0.00001f;
    bool ok;
    // Only the format is tested here; the called method checks pixel size, mask layout and empty
    // frames before writing.
    switch (src->format) {
        case PF_BGRA8: ok = ProcessBGRA8(src, mask, key, lo, hi, strength); break;
        case PF_ARGB8: ok = ProcessARGB8(src, mask, key, lo, hi, strength); break;
        case PF_BGRA32F: ok = ProcessBGRA32(src, mask, key, lo, hi, strength); break;
        case PF_ARGB32F: ok = ProcessARGB32(src, mask, key, lo, hi, strength); break;
        default: return false;
    }
    if (!ok) return false;
    if (soften > 0.01f) {
        // The vertical blur size follows the smaller height: 1080 rows with soften 0.5 give 108.
        // The horizontal size is this times xScale.
        const float Y = std::min(src->height, mask->height) * soften * 0.2f;
        // Blurs the mask in place, so a false from here comes after the unsoftened mask has been
        // written.
        return CBlur().Process(mask, mask, xScale * Y, Y, allocator, false);
    }
    return true;
}
