// Memory for CPU algorithms: from the host's IMemoryAllocator when the host
// offers one, otherwise from the process (heap and aligned pictures).
#pragma once

#include "videofx.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>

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

// Scratch memory of one call from a MemoryAllocator (or the process when
// none is given), one block given back when the scratch goes.
class ScratchMemory {
public:
    explicit ScratchMemory(MemoryAllocator* allocator) : m_memory(allocator) {}
    ~ScratchMemory() { m_memory.Free(m_pBlock); }
    ScratchMemory(const ScratchMemory&) = delete;
    ScratchMemory& operator=(const ScratchMemory&) = delete;

    // Room for the given byte counts, each aligned to 64 bytes, in place of
    // any earlier; false, with nothing held, when it is refused.
    bool Reserve(std::initializer_list<size_t> sizes, std::initializer_list<void**> out);

private:
    MemoryAllocatorHelper m_memory;
    void* m_pBlock = nullptr;
};
