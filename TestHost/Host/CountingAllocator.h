// A host memory allocator that counts its live blocks, so tests can tell
// whether an effect gave back everything it took.
#pragma once

#include <SmartPtr.h>
#include <videofx.h>

#include <cstddef>
#include <map>
#include <mutex>

namespace TestHost {

class CountingAllocator : public RefCounted<IMemoryAllocator> {
public:
    CountingAllocator();

    int32_t QueryInterface(const _GUID& iid, void** out) override;

    bool Allocate(void** out, size_t size) override;
    void Free(void* block) override;
    bool AllocatePicture(uint8_t** out, int w, int h, int bytesPerPixel, int* stride) override;
    void FreePicture(uint8_t* picture) override;

    // Blocks and pictures handed out and not yet given back.
    size_t LiveBlocks() const;
    size_t LivePictures() const;
    // Frees of pointers this allocator never gave out (or gave back twice).
    size_t BadFrees() const;
    // Total calls that handed out memory.
    size_t Allocations() const;
    // Makes every following allocation fail (out of memory).
    void SetFailAll(bool fail);

    // Row pitch AllocatePicture chooses: aligned, and never just w * bpp, so
    // code that assumes tight rows is caught.
    static int PictureStride(int w, int bytesPerPixel);

protected:
    ~CountingAllocator() override;

private:
    bool Take(void** out, size_t size, bool picture);
    void Give(void* p, bool picture);

    mutable std::mutex m_lock;
    std::map<void*, bool> m_live;  // block -> is picture
    size_t m_nBadFrees = 0;
    size_t m_nAllocations = 0;
    bool m_bFailAll = false;
};

}  // namespace TestHost
