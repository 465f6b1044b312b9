// Helpers shared by the toolkit's sources.
#pragma once

#include "Processors.h"
#include "ipp.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace Processors {
namespace detail {

inline bool Ok(IppStatus s) { return s >= ippStsNoErr; }

inline bool HasPixels(const CFrame* f) { return f && f->data && f->width > 0 && f->height > 0; }

inline bool Is8u4(const CFrame* f) { return (f->format == PF_BGRA8 || f->format == PF_ARGB8) && f->bytesPerPixel == 4; }
inline bool Is32f4(const CFrame* f) {
    return (f->format == PF_BGRA32F || f->format == PF_ARGB32F) && f->bytesPerPixel == 16;
}
inline bool Is32f1(const CFrame* f) { return f->format == PF_Plane32F && f->bytesPerPixel == 4; }
inline bool Is8u1(const CFrame* f) { return f->bytesPerPixel == 1; }

inline IppiSize SizeOf(const CFrame* f) { return {f->width, f->height}; }
inline IppiSize Overlap(const CFrame* a, const CFrame* b) {
    return {std::min(a->width, b->width), std::min(a->height, b->height)};
}

inline bool SharesMemory(const CFrame* a, const CFrame* b) { return a->SharesMemory(*b); }

// Address of pixel (x, y), as T.
template <class T = uint8_t>
inline T* At(const CFrame* f, int x, int y) {
    return reinterpret_cast<T*>(f->data + static_cast<ptrdiff_t>(y) * f->stride +
                                static_cast<ptrdiff_t>(x) * f->bytesPerPixel);
}

// A packed 0xAARRGGBB colour as the four channels of a layout, in memory order.
inline void ColourBytes(unsigned colour, bool alphaFirst, uint8_t out[4]) {
    const uint8_t b = colour & 0xFF, g = (colour >> 8) & 0xFF, r = (colour >> 16) & 0xFF, a = colour >> 24;
    if (alphaFirst) {
        out[0] = a, out[1] = r, out[2] = g, out[3] = b;
    } else {
        out[0] = b, out[1] = g, out[2] = r, out[3] = a;
    }
}

inline void ColourFloats(unsigned colour, bool alphaFirst, float out[4]) {
    uint8_t bytes[4];
    ColourBytes(colour, alphaFirst, bytes);
    for (int i = 0; i < 4; ++i) out[i] = bytes[i] * kByteToFloat;
}

// Float to 8-bit as the toolkit does it: clamp to 0..1, x * 255 + 0.5, truncate.
inline uint8_t FloatToByte(float v) {
    v = v > 0 ? (v < 1 ? v : 1) : 0;
    return static_cast<uint8_t>(v * 255 + 0.5f);
}

}  // namespace detail
}  // namespace Processors
