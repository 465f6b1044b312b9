// CFrame: a view of an image in memory, which may own its pixels.
#pragma once

#include "MemoryAllocator.h"
#include "videofx.h"

#include <cstdint>

class CFrame {
public:
    CFrame() = default;
    CFrame(const CFrame& other) { *this = other; }
    ~CFrame() { Clear(); }
    // A view of the same pixels (never owning).
    CFrame& operator=(const CFrame& other);

    // A view; a negative stride means the rows descend in memory.
    bool Init(uint8_t* data, int w, int h, int stride, int bytesPerPixel, PixelFormat format, bool flipped,
              bool premultiplied);
    bool Init(const FrameParams* p);
    bool Init(const FrameParams& p);
    // A view of the w x h rectangle at (x, y) of parent; false (and empty)
    // when the rectangle does not lie inside parent.
    bool Init(CFrame* parent, int x, int y, int w, int h, bool flipped, bool premultiplied);
    // An owning frame from allocator (the process when null).
    bool Init(int w, int h, int bytesPerPixel, MemoryAllocator* allocator, PixelFormat format, bool flipped,
              bool premultiplied);
    void Clear();

    FrameParams GetFrameParams() const;
    int GetNumAlphaChannel() const;
    // True when the two pictures share bytes (the same frame, or views that
    // overlap in memory).
    bool SharesMemory(const CFrame& other) const;

    uint8_t* data = nullptr;  // row with the lowest address
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;  // bytes, always positive
    int32_t pitch = 0;   // stride / bytesPerPixel
    int32_t bytesPerPixel = 0;
    bool owns = false;
    bool flipped = false;
    PixelFormat format = PixelFormat(0);
    MemoryAllocator* allocator = nullptr;
    bool premultiplied = false;
};
