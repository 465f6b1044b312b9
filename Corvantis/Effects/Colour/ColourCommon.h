// Pieces the colour and tone effects share: sample traits and row access,
// the luma weights, the finite-parameter check and the mix of two versions
// of a picture by a one-channel mask.
#pragma once

#include "CFrame.h"
#include "Effect.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

// The w x h regions at the origins of a and b share memory.
inline bool SharesMemory(const CFrame& a, const CFrame& b, int w, int h) {
    auto span = [w, h](const CFrame& f, const uint8_t*& lo, const uint8_t*& hi) {
        const ptrdiff_t last = static_cast<ptrdiff_t>(f.stride) * (h - 1);
        lo = f.data + (last < 0 ? last : 0);
        hi = f.data + (last > 0 ? last : 0) + static_cast<ptrdiff_t>(w) * f.bytesPerPixel;
    };
    const uint8_t *aLo, *aHi, *bLo, *bHi;
    span(a, aLo, aHi);
    span(b, bLo, bHi);
    return aLo < bHi && bLo < aHi;
}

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

// A frame or plane blurred with the toolkit's tent blur (replicated edges,
// all channels); frames under 5 pixels on a side are blurred inside a border
// of their replicated edges, which gives the same values. out may be plane.
bool BlurReplicated(CFrame& plane, CFrame& out, float radiusX, float radiusY, MemoryAllocator* allocator);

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

// The 8-bit mix on whole pixels (alpha at bit shift A taken from over):
// two channels per multiplication, each 16-bit lane holding at most
// 255 * 255 + 128 before the rounded division by 255.
template <int A>
void MixRowByMask8(const uint8_t* over, const uint8_t* under, const uint8_t* mask, uint8_t* out, int w) {
    auto divide = [](uint32_t v) { return ((v + ((v >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu; };
    for (int x = 0; x < w; ++x) {
        uint32_t o, u;
        std::memcpy(&o, over + 4 * x, 4);
        std::memcpy(&u, under + 4 * x, 4);
        const uint32_t m = mask[x], n = 255 - m;
        const uint32_t even = divide((o & 0x00FF00FFu) * m + (u & 0x00FF00FFu) * n + 0x00800080u);
        const uint32_t odd = divide(((o >> 8) & 0x00FF00FFu) * m + ((u >> 8) & 0x00FF00FFu) * n + 0x00800080u);
        const uint32_t v = ((even | (odd << 8)) & ~(0xFFu << A)) | (o & (0xFFu << A));
        std::memcpy(out + 4 * x, &v, 4);
    }
}

// out = under + (over - under) * mask on the colour channels, alpha from
// over; 8-bit masks run 0..255 (result rounded), float masks 0..1 (result
// held to 0..1). An unselected pixel keeps under's colour whatever its
// alpha. out may be over or under.
template <class S>
void MixRowByMask(const S* over, const S* under, const PlaneOf<S>* mask, S* out, int w) {
    if constexpr (kIsFloat<S>) {
        for (int x = 0; x < w; ++x) {
            const S o = over[x], u = under[x];
            const float m = mask[x];
            S q = o;
            q.r = Clamp01(u.r + (o.r - u.r) * m);
            q.g = Clamp01(u.g + (o.g - u.g) * m);
            q.b = Clamp01(u.b + (o.b - u.b) * m);
            out[x] = q;
        }
    } else {
        constexpr int kAlphaShift = offsetof(S, a) * 8;
        MixRowByMask8<kAlphaShift>(reinterpret_cast<const uint8_t*>(over), reinterpret_cast<const uint8_t*>(under),
                                   mask, reinterpret_cast<uint8_t*>(out), w);
    }
}

}  // namespace ColourFx
