// Pieces the keyers and alpha effects share: one-channel planes for alpha
// work, the soften passes over such a plane, the mask view, parameter
// sanitising and GPU scratch objects freed on every path.
#pragma once

#include "CFrame.h"
#include "MemoryAllocator.h"

#include <videofx.h>

#include <cmath>

namespace KeyAlpha {

// True when f is 0 or 1 .. 4 with its sample size.
inline bool IsHostFormat(PixelFormat f) {
    return f == PF_BGRA8 || f == PF_ARGB8 || f == PF_BGRA32F || f == PF_ARGB32F;
}
inline bool IsFloatFormat(PixelFormat f) { return f == PF_BGRA32F || f == PF_ARGB32F; }
// Memory position of alpha in a host layout.
inline int AlphaIndex(PixelFormat f) { return IsAlphaFirst(f) ? 0 : 3; }
// The alpha-last form of a layout (1 -> 0, 4 -> 3, 9 -> 8).
inline PixelFormat AlphaLastForm(PixelFormat f) {
    switch (f) {
    case PF_ARGB8: return PF_BGRA8;
    case PF_ARGB32F: return PF_BGRA32F;
    case PF_AlphaFirst: return PF_AlphaLast;
    default: return f;
    }
}

// A slider value held to 0..1; false for NaN and infinities.
inline bool Unit(float& v) {
    if (!std::isfinite(v)) return false;
    v = v < 0 ? 0 : (v > 1 ? 1 : v);
    return true;
}

// One field of an interlaced frame: the field flag with an upper or lower field.
inline bool IsField(const RenderInfo* info) { return info && (info->flags & RI_Field) && info->field < 3; }

// An owning plane of w x h (8-bit for 8-bit host layouts, float for float
// ones) with the given orientation, from allocator.
bool MakePlane(CFrame& plane, int w, int h, PixelFormat hostFormat, bool flipped, MemoryAllocator* allocator);

// passes x { 3 x 3 average of a into b over the region from (1, 1) of
// (w - 3) x (h - 3); a = b's interior from (3, 3) with its edges replicated 3
// pixels outward }. a and b are planes of one size; planes narrower or
// shorter than 7 pixels are left alone (false).
bool SoftenPasses(CFrame& a, CFrame& b, int passes, MemoryAllocator* allocator);

// The keyed-out area white and the kept area black: every channel of frame
// inverted, alpha copied into the colour channels, alpha opaque.
bool ShowMask(CFrame& frame);

}  // namespace KeyAlpha
