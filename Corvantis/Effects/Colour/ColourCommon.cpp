/*
 * Blurs a frame or plane with the toolkit's tent blur, first growing one that is too small by a
 * border of repeated edges.
 */
#include "ColourCommon.h"

#include "Blur.h"
#include "Processors.h"

namespace ColourFx {

bool BlurReplicated(CFrame& plane, CFrame& out, float radiusX, float radiusY, MemoryAllocator* allocator) {
    Processors::CBlur blur;
    if (plane.width >= 5 && plane.height >= 5)
        return blur.Process(&plane, &out, radiusX, radiusY, allocator, true);
    // The blur needs 5 pixels a side: blur inside a border of replicated
    // edges and take the middle back.
    const int pad = 2;
    // A pad of 2 is the least that lifts a side of 1 to the needed 5; a 3 x 8 plane is blurred as
    // 7 x 12. The chain stops at the first step that fails and returns false.
    CFrame padded, blurred, inner;
    return padded.Init(plane.width + 2 * pad, plane.height + 2 * pad, plane.bytesPerPixel, allocator, plane.format,
                       plane.flipped, false) &&
           blurred.Init(padded.width, padded.height, plane.bytesPerPixel, allocator, plane.format, plane.flipped,
                        false) &&
           Processors::CFillBorder().Process(&plane, &padded, pad, pad) &&
           blur.Process(&padded, &blurred, radiusX, radiusY, allocator, true) &&
           inner.Init(&blurred, pad, pad, plane.width, plane.height, plane.flipped, false) &&
           Processors::CCopy().Process(&inner, &out);
}

}  // namespace ColourFx
