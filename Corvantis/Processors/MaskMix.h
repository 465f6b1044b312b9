// Mixing a picture into another through a one-plane mask, for the effects
// that show a processed picture inside a soft region.
#pragma once

#include "CFrame.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace Processors {

// dst = src + (over - src) * mask on the colour channels, with src's alpha,
// over dst's size. Sample is a four-channel sample type; M is uint8_t (mask
// 0..255, 8-bit results rounded) or float (0..1). dst may be src.
template <class Sample, class M>
void MixByMask(const CFrame& src, const CFrame& over, const CFrame& mask, CFrame& dst) {
    using E = std::remove_reference_t<decltype(Sample::a)>;
    auto row = [](const CFrame& f, int y) { return f.data + static_cast<ptrdiff_t>(y) * f.stride; };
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
