// A one-plane mask, high where a pixel's colour is close to a key colour.
#pragma once

#include "Processors.h"

#include <cstdint>

class CVectorKeyMask {
public:
    // src: PixelFormat 0, 1, 3 or 4; mask: a byte plane for 8-bit sources, a
    // float plane for float sources. key is 0xAABBGGRR. range and fade (0..1)
    // set where the mask falls from full to 0 with the colour distance;
    // soften above 0.01 blurs the mask (horizontally xScale times more);
    // strength scales it. False when nothing was done.
    bool Process(CFrame* src, CFrame* mask, float xScale, MemoryAllocator* allocator, uint32_t key, float range,
                 float fade, float soften, float strength);

private:
    template <class S>
    bool ProcessFloat(CFrame* src, CFrame* mask, uint32_t key, float lo, float hi, float strength);
    template <class S>
    bool ProcessBytes(CFrame* src, CFrame* mask, uint32_t key, float lo, float hi, float strength);

public:
    bool ProcessBGRA8(CFrame* src, CFrame* mask, uint32_t key, float lo, float hi, float strength);
    bool ProcessARGB8(CFrame* src, CFrame* mask, uint32_t key, float lo, float hi, float strength);
    bool ProcessBGRA32(CFrame* src, CFrame* mask, uint32_t key, float lo, float hi, float strength);
    bool ProcessARGB32(CFrame* src, CFrame* mask, uint32_t key, float lo, float hi, float strength);
};
