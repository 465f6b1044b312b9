// The source of a render that reads its source after writing dst: the
// source itself, or (rendering in place) a copy of it made through the
// render's allocator.
#pragma once

#include "Effect.h"
#include "Processors.h"

// Null when the copy cannot be made.
inline CFrame* ReadableSource(CpuRender& r, CFrame& copy) {
    if (!r.src.SharesMemory(r.dst)) return &r.src;
    if (!copy.Init(r.src.width, r.src.height, r.src.bytesPerPixel, &r.allocator, r.src.format, r.src.flipped,
                   r.src.premultiplied) ||
        !Processors::CCopy().Process(&r.src, &copy))
        return nullptr;
    return &copy;
}
