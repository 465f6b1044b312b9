// Pieces the colour and tone effects share: sample traits and row access,
// the luma weights, the finite-parameter check and the mix of two versions
// of a picture by a one-channel mask.
#pragma once

#include "CFrame.h"
#include "Effect.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <type_traits>

namespace ColourFx {

// True for the float sample types.
template <class S>
constexpr bool kIsFloat = std::is_same<std::remove_reference_t<decltype(S::b)>, float>::value;

// The one-channel plane type that goes with a sample type.
template <class S>
using PlaneOf = std::conditional_t<kIsFloat<S>, float, uint8_t>;

template <class T>
inline T* RowOf(const CFrame& f, int y) {
    return reinterpret_cast<T*>(f.data + static_cast<ptrdiff_t>(y) * f.stride);
}

// Common region of source and destination.
inline int RegionWidth(const CFrame& a, const CFrame& b) { return a.width < b.width ? a.width : b.width; }
inline int RegionHeight(const CFrame& a, const CFrame& b) { return a.height < b.height ? a.height : b.height; }

// The widest of three builds of a row function that the processor runs:
// AVX-512, AVX2 with FMA, or the plain build.
template <class Fn>
Fn PickBuild(Fn wide, Fn avx2, Fn plain) {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")) return wide;
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return avx2;
    return plain;
}

#define COLOURFX_BUILD_WIDE __attribute__((target("avx512f,avx512bw,prefer-vector-width=512")))
#define COLOURFX_BUILD_AVX2 __attribute__((target("avx2,fma")))

// Every listed slider holds a finite value.
inline bool SlidersFinite(const ParamValues& p, std::initializer_list<unsigned> sliders) {
    for (unsigned i : sliders)
        if (!std::isfinite(p.Slider(i))) return false;
    return true;
}

inline float Clamp01(float v) { return v > 0 ? (v < 1 ? v : 1.0f) : 0.0f; }  // NaN gives 0
inline int ClampByte(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// Luma of 8-bit colour, (76 r + 149 g + 30 b) >> 8, and of float colour.
inline int Luma8(int r, int g, int b) { return (76 * r + 149 * g + 30 * b) >> 8; }
inline float LumaF(float r, float g, float b) { return 0.298f * r + 0.586f * g + 0.113f * b; }

// v / 255 rounded to nearest, exact for 0 <= v <= 65535.
inline uint32_t DivRound255(uint32_t v) {
    v += 128;
    return (v + (v >> 8)) >> 8;
}

// out = under + (over - under) * mask on the colour channels, alpha from
// over; 8-bit masks run 0..255 (result rounded), float masks 0..1. An
// unselected pixel keeps under's colour whatever its alpha. out may be over.
template <class S>
void MixRowByMask(const S* over, const S* under, const PlaneOf<S>* mask, S* out, int w) {
    for (int x = 0; x < w; ++x) {
        const S o = over[x], u = under[x];
        S q = o;
        if constexpr (kIsFloat<S>) {
            const float m = mask[x];
            q.r = Clamp01(u.r + (o.r - u.r) * m);
            q.g = Clamp01(u.g + (o.g - u.g) * m);
            q.b = Clamp01(u.b + (o.b - u.b) * m);
        } else {
            const uint32_t m = mask[x], n = 255 - m;
            q.r = static_cast<uint8_t>(DivRound255(o.r * m + u.r * n));
            q.g = static_cast<uint8_t>(DivRound255(o.g * m + u.g * n));
            q.b = static_cast<uint8_t>(DivRound255(o.b * m + u.b * n));
        }
        out[x] = q;
    }
}

}  // namespace ColourFx
