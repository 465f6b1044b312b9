// Mixing a picture into another through a one-plane mask, for the effects
// that show a processed picture inside a soft region.
#pragma once

#include "CFrame.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace Processors {

namespace detail {

// One 8-bit row: every byte mixed, the byte at kAlpha taken from src. The
// division by 255 is (t + (t >> 8) + 1) >> 8, exact below 65535.
template <int kAlpha>
inline void MixRowByMask8(const uint8_t* s, const uint8_t* o, const uint8_t* m, uint8_t* d, int w) {
    for (int x = 0; x < w; ++x) {
        const unsigned k = m[x], keep = 255 - k;
        uint8_t out[4];
        for (int c = 0; c < 4; ++c) {
            const unsigned t = s[4 * x + c] * keep + o[4 * x + c] * k + 127;
            out[c] = c == kAlpha ? s[4 * x + c] : static_cast<uint8_t>((t + (t >> 8) + 1) >> 8);
        }
        for (int c = 0; c < 4; ++c) d[4 * x + c] = out[c];
    }
}

}  // namespace detail

// dst = src + (over - src) * mask on the colour channels, with src's alpha,
// over dst's size. Sample is a four-channel sample type; M is uint8_t (mask
// 0..255, 8-bit results rounded) or float (0..1). dst may be src.
template <class Sample, class M>
void MixByMask(const CFrame& src, const CFrame& over, const CFrame& mask, CFrame& dst) {
    using E = std::remove_reference_t<decltype(Sample::a)>;
    auto row = [](const CFrame& f, int y) { return f.data + static_cast<ptrdiff_t>(y) * f.stride; };
    if constexpr (!std::is_same<E, float>::value) {
        constexpr int kAlpha = static_cast<int>(offsetof(Sample, a));
        for (int y = 0; y < dst.height; ++y)
            detail::MixRowByMask8<kAlpha>(row(src, y), row(over, y), reinterpret_cast<const uint8_t*>(row(mask, y)),
                                          row(dst, y), dst.width);
        return;
    }
    for (int y = 0; y < dst.height; ++y) {
        const Sample* s = reinterpret_cast<const Sample*>(row(src, y));
        const Sample* o = reinterpret_cast<const Sample*>(row(over, y));
        const M* m = reinterpret_cast<const M*>(row(mask, y));
        Sample* d = reinterpret_cast<Sample*>(row(dst, y));
        for (int x = 0; x < dst.width; ++x) {
            if constexpr (std::is_same<E, float>::value) {
                const float k = m[x];
                d[x].r = s[x].r + (o[x].r - s[x].r) * k;
                d[x].g = s[x].g + (o[x].g - s[x].g) * k;
                d[x].b = s[x].b + (o[x].b - s[x].b) * k;
            } else {
                const int k = m[x], keep = 255 - k;
                d[x].r = static_cast<E>((s[x].r * keep + o[x].r * k + 127) / 255);
                d[x].g = static_cast<E>((s[x].g * keep + o[x].g * k + 127) / 255);
                d[x].b = static_cast<E>((s[x].b * keep + o[x].b * k + 127) / 255);
            }
            d[x].a = s[x].a;
        }
    }
}

}  // namespace Processors
