/*
 * Hands out blocks and pictures from the host's allocator or from the process, a choice the
 * constructor makes once by querying the host. Memory must go back to the source it came from,
 * pictures through FreePicture, as the two kinds have different release calls. The helper covers
 * callers without an allocator, and the scratch class carves one block into aligned parts.
 */
#include "MemoryAllocator.h"

#include "ipp.h"

#include <cstdlib>

MemoryAllocator::MemoryAllocator(IVideoHost* host) {
    if (!host) return;
    void* out = nullptr;
    // Zero means the query succeeded; the reference it gave is held until the destructor releases
    // it.
    if (host->QueryInterface(IID_MemoryAllocator, &out) == 0) m_pHostAllocator = static_cast<IMemoryAllocator*>(out);
}

MemoryAllocator::~MemoryAllocator() {
    if (m_pHostAllocator) m_pHostAllocator->Release();
}

bool MemoryAllocator::Allocate(void** out, size_t size) {
    if (!out || size == 0) return false;
    *out = nullptr;
    if (m_pHostAllocator)
        m_pHostAllocator->Allocate(out, size);
    else
        *out = std::malloc(size);
    // The pointer alone decides success, whatever the host's call returned.
    return *out != nullptr;
}

void MemoryAllocator::Free(void* p) {
    if (!p) return;
    if (m_pHostAllocator)
        m_pHostAllocator->Free(p);
    else
        std::free(p);
}

bool MemoryAllocator::AllocatePicture(uint8_t** out, int w, int h, int bytesPerPixel, int* stride) {
    if (bytesPerPixel <= 0 || !out || w <= 0 || h <= 0 || !stride) return false;
    *out = nullptr;
    if (m_pHostAllocator) {
        m_pHostAllocator->AllocatePicture(out, w, h, bytesPerPixel, stride);
        return *out != nullptr;
    }
    switch (bytesPerPixel) {
        case 1: *out = ippiMalloc_8u_C1(w, h, stride); break;
        case 2: *out = ippiMalloc_8u_C2(w, h, stride); break;
        case 3: *out = ippiMalloc_8u_C3(w, h, stride); break;
        case 4: *out = ippiMalloc_8u_C4(w, h, stride); break;
        // Sixteen bytes are four 32-bit floats; a size without a case leaves *out null, so the
        // call fails.
        case 16: *out = reinterpret_cast<uint8_t*>(ippiMalloc_32f_C4(w, h, stride)); break;
        default: break;
    }
    return *out != nullptr;
}

void MemoryAllocator::FreePicture(uint8_t* p) {
    if (!p) return;
    if (m_pHostAllocator)
        m_pHostAllocator->FreePicture(p);
    else
        ippiFree(p);
}

bool MemoryAllocatorHelper::Allocate(void** out, size_t size) {
    if (m_pAllocator) return m_pAllocator->Allocate(out, size);
    // An allocator without a host keeps no state, so the block outlives this temporary and Free
    // can use another.
    return MemoryAllocator().Allocate(out, size);
}

void MemoryAllocatorHelper::Free(void* p) {
    if (m_pAllocator)
        m_pAllocator->Free(p);
    else
        MemoryAllocator().Free(p);
}

bool MemoryAllocatorHelper::AllocatePicture(uint8_t** out, int w, int h, int bytesPerPixel, int* stride) {
    if (m_pAllocator) return m_pAllocator->AllocatePicture(out, w, h, bytesPerPixel, stride);
    return MemoryAllocator().AllocatePicture(out, w, h, bytesPerPixel, stride);
}

void MemoryAllocatorHelper::FreePicture(uint8_t* p) {
    if (m_pAllocator)
        m_pAllocator->FreePicture(p);
    else
        MemoryAllocator().FreePicture(p);
}

// out must not have more entries than sizes, as both are walked together.
bool ScratchMemory::Reserve(std::initializer_list<size_t> sizes, std::initializer_list<void**> out) {
    m_memory.Free(m_pBlock);
    m_pBlock = nullptr;
    size_t total = 0;
    for (size_t s : sizes) total += (s + 63) / 64 * 64;
    // Sizes 100 and 10 round up to 128 and 64, 192 in all; the extra 64 leave room to move the
    // start up by at most 63.
    if (!m_memory.Allocate(&m_pBlock, total + 64)) return false;
    auto* p = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(m_pBlock) + 63) / 64 * 64);
    auto size = sizes.begin();
    for (void** o : out) {
        *o = p;
        p += (*size++ + 63) / 64 * 64;
    }
    return true;
}
