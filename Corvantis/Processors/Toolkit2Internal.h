// Sample-type dispatch and small helpers of the mixing, blending, blur,
// drawing and key-mask sources.
#pragma once

#include "ProcessorsInternal.h"
#include "TRMath.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace Processors {
namespace detail {

template <class T>
struct Tag {
    using type = T;
};

// Channel type of a four-channel sample (uint8_t or float).
template <class S>
using ChannelOf = std::remove_reference_t<decltype(S::b)>;

template <class S>
constexpr bool kIsFloatSample = std::is_same<ChannelOf<S>, float>::value;

// fn(Tag<S>) with S the sample type of a four-channel host layout; false for
// any other layout.
template <class Fn>
bool DispatchHost(const CFrame* f, Fn&& fn) {
    if (Is8u4(f)) return f->format == PF_ARGB8 ? fn(Tag<VideoSampleSwapped>{}) : fn(Tag<VideoSample>{});
    if (Is32f4(f)) return f->format == PF_ARGB32F ? fn(Tag<VideoSampleSwappedFloat>{}) : fn(Tag<VideoSampleFloat>{});
    return false;
}

// As DispatchHost, plus one-plane frames as Tag<uint8_t> and Tag<float>.
template <class Fn>
bool DispatchAll(const CFrame* f, Fn&& fn) {
    if (Is8u4(f) || Is32f4(f)) return DispatchHost(f, fn);
    if (Is32f1(f)) return fn(Tag<float>{});
    if (Is8u1(f)) return fn(Tag<uint8_t>{});
    return false;
}

// A sample from the four bytes of a colour; float samples take byte / 255.
template <class S>
S MakeSample(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    S s{};
    if constexpr (std::is_same<S, uint8_t>::value) {
        s = r;
    } else if constexpr (std::is_same<S, float>::value) {
        s = r * kByteToFloat;
    } else if constexpr (kIsFloatSample<S>) {
        s.r = r * kByteToFloat, s.g = g * kByteToFloat, s.b = b * kByteToFloat, s.a = a * kByteToFloat;
    } else {
        s.r = r, s.g = g, s.b = b, s.a = a;
    }
    return s;
}

// From a colour packed 0xAABBGGRR (red in the low byte).
template <class S>
S SampleFromABGR(uint32_t c) {
    return MakeSample<S>(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF, c >> 24);
}

// v / 255 truncated, without a division; exact for v <= 130050 (two
// products of bytes).
inline uint32_t Div255(uint32_t v) {
    const uint32_t t = (v + 1) * 257;
    return (t + (t >> 16)) >> 16;
}

// Rows of a frame as samples of type S.
template <class S>
inline S* RowOf(const CFrame* f, int y) {
    return At<S>(f, 0, y);
}

}  // namespace detail
}  // namespace Processors
