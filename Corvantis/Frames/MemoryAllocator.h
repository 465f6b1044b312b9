// Memory for CPU algorithms: from the host's IMemoryAllocator when the host
// offers one, otherwise from the process (heap and aligned pictures).
#pragma once

#include "videofx.h"

#include <cstddef>
#include <cstdint>

class MemoryAllocator {
public:
    explicit MemoryAllocator(IVideoHost* host = nullptr);
    virtual ~MemoryAllocator();
    MemoryAllocator(const MemoryAllocator&) = delete;
    MemoryAllocator& operator=(const MemoryAllocator&) = delete;

    bool Allocate(void** out, size_t size);
    void Free(void* p);
    // A picture of h rows with padded rows; the row pitch goes to *stride.
    bool AllocatePicture(uint8_t** out, int w, int h, int bytesPerPixel, int* stride);
    void FreePicture(uint8_t* p);

    IMemoryAllocator* m_pHostAllocator = nullptr;
};

// Forwards to a MemoryAllocator, or to the process when none is given.
class MemoryAllocatorHelper {
public:
    explicit MemoryAllocatorHelper(MemoryAllocator* allocator = nullptr) : m_pAllocator(allocator) {}

    bool Allocate(void** out, size_t size);
    void Free(void* p);
    bool AllocatePicture(uint8_t** out, int w, int h, int bytesPerPixel, int* stride);
    void FreePicture(uint8_t* p);

    MemoryAllocator* m_pAllocator;
};
