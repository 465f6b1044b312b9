#include "KeyAlpha.h"

#include "Processors.h"
#include "TargetClones.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

namespace KeyAlpha {

bool MakePlane(CFrame& plane, int w, int h, PixelFormat hostFormat, bool flipped, MemoryAllocator* allocator) {
    if (w <= 0 || h <= 0 || !IsHostFormat(hostFormat)) return false;
    const bool isFloat = IsFloatFormat(hostFormat);
    return plane.Init(w, h, isFloat ? 4 : 1, allocator, isFloat ? PF_Plane32F : PF_Plane8, flipped, false);
}

namespace {

template <class T>
T* Row(const CFrame& f, int y) {
    return reinterpret_cast<T*>(f.data + static_cast<ptrdiff_t>(y) * f.stride);
}

// One pass from a into b: b's interior (columns and rows 3 .. size - 4) is
// the 3 x 3 average of a (8-bit rounded), its 3-pixel border repeats the
// interior's edge. col holds w column sums.
template <class T, class Sum>
__attribute__((always_inline)) inline void SoftenPass(const CFrame& a, CFrame& b, Sum* __restrict col) {
    const int w = a.width, h = a.height;
    for (int y = 3; y <= h - 4; ++y) {
        const T* __restrict r0 = Row<const T>(a, y - 1);
        const T* __restrict r1 = Row<const T>(a, y);
        const T* __restrict r2 = Row<const T>(a, y + 1);
        T* __restrict out = Row<T>(b, y);
        for (int x = 2; x <= w - 3; ++x) col[x] = Sum(Sum(r0[x]) + Sum(r1[x]) + Sum(r2[x]));
        for (int x = 3; x <= w - 4; ++x) {
            const Sum s = Sum(col[x - 1] + col[x] + col[x + 1]);
            if constexpr (std::is_same<T, float>::value)
                out[x] = s * (1.0f / 9);
            else
                out[x] = static_cast<T>(Sum(s + 4) / 9);
        }
        for (int x = 0; x < 3; ++x) {
            out[x] = out[3];
            out[w - 1 - x] = out[w - 4];
        }
    }
    const size_t bytes = static_cast<size_t>(w) * sizeof(T);
    for (int y = 0; y < 3; ++y) {
        std::memcpy(Row<T>(b, y), Row<T>(b, 3), bytes);
        std::memcpy(Row<T>(b, h - 1 - y), Row<T>(b, h - 4), bytes);
    }
}

TR_TARGET_CLONES("avx2", "default") void SoftenPass8(const CFrame& a, CFrame& b, uint16_t* col) {
    SoftenPass<uint8_t>(a, b, col);
}

TR_TARGET_CLONES("avx2", "default") void SoftenPassFloat(const CFrame& a, CFrame& b, float* col) {
    SoftenPass<float>(a, b, col);
}

}  // namespace

bool SoftenPasses(CFrame& a, CFrame& b, int passes, MemoryAllocator* allocator) {
    if (passes <= 0) return true;
    if (!a.data || !b.data || a.width != b.width || a.height != b.height || a.bytesPerPixel != b.bytesPerPixel)
        return false;
    // The passes keep a 3-pixel border and need an interior inside it.
    if (a.width < 7 || a.height < 7) return false;
    const bool isFloat = a.format == PF_Plane32F;
    if (!isFloat && a.bytesPerPixel != 1) return false;
    MemoryAllocatorHelper memory(allocator);
    void* block = nullptr;
    if (!memory.Allocate(&block, static_cast<size_t>(a.width) * sizeof(float))) return false;
    // Each pass reads one plane and writes the other; a holds the result.
    CFrame* from = &a;
    CFrame* to = &b;
    for (int i = 0; i < passes; ++i) {
        if (isFloat)
            SoftenPassFloat(*from, *to, static_cast<float*>(block));
        else
            SoftenPass8(*from, *to, static_cast<uint16_t*>(block));
        std::swap(from, to);
    }
    memory.Free(block);
    return from == &a || Processors::CCopy().Process(&b, &a);
}

bool ShowMask(CFrame& frame) {
    if (!frame.data || !IsHostFormat(frame.format)) return false;
    const int alpha = AlphaIndex(frame.format), first = alpha == 0 ? 1 : 0;
    Processors::CCopyPlane copy;
    bool ok = Processors::CInvert().Process(&frame, &frame);
    for (int c = first; ok && c < first + 3; ++c) ok = copy.Process(&frame, &frame, alpha, c);
    return ok && Processors::CSetChannelColor().Process(&frame, alpha, 255);
}

}  // namespace KeyAlpha
