// A host memory allocator that counts its live blocks, so tests can tell
// whether an effect gave back everything it took.
#pragma once

#include "BlockPool.h"

#include <SmartPtr.h>
#include <videofx.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace TestHost {

class CountingAllocator : public RefCounted<IMemoryAllocator> {
public:
    // How blocks are served. A test's host (the default) fills every block
    // it hands out with 0xCD, so reads of unwritten memory show up, and
    // frees a block as soon as it is given back. A user's host hands blocks
    // out as they are and keeps given-back blocks for later requests of the
    // same size: in `pool`, shared with every allocator given that pool and
    // within its one bound, or without one in a pool of the allocator's
    // own, up to keepBytes.
    struct Policy {
        bool poison = true;
        size_t keepBytes = 0;
        std::shared_ptr<BlockPool> pool = nullptr;
    };
    // The policy of a host that renders for a user (the render tool's),
    // with a new pool: the hosts given this policy share it.
    static Policy UserHost();

    CountingAllocator();

    int32_t QueryInterface(const _GUID& iid, void** out) override;

    bool Allocate(void** out, size_t size) override;
    void Free(void* block) override;
    bool AllocatePicture(uint8_t** out, int w, int h, int bytesPerPixel, int* stride) override;
    void FreePicture(uint8_t* picture) override;

    // Takes effect for the following blocks; kept blocks beyond the new
    // bound are freed at once, and so are those of an own pool given up.
    void SetPolicy(const Policy& policy);

    // Blocks and pictures handed out and not yet given back.
    size_t LiveBlocks() const;
    size_t LivePictures() const;
    // Bytes of given-back blocks kept for reuse (in a shared pool, by all
    // the allocators that share it).
    size_t KeptBytes() const;
    // Frees of pointers this allocator never gave out (or gave back twice).
    size_t BadFrees() const;
    // Total calls that handed out memory.
    size_t Allocations() const;
    // Makes every following allocation fail (out of memory).
    void SetFailAll(bool fail);
    // Lets the next n allocations through, then fails every later one
    // (until SetFailAll(false)).
    void FailAfter(size_t n);

    // Row pitch AllocatePicture chooses: aligned, and never just w * bpp, so
    // code that assumes tight rows is caught.
    static int PictureStride(int w, int bytesPerPixel);

protected:
    ~CountingAllocator() override;

private:
    struct Block {
        size_t size;
        bool picture;
    };

    bool Take(void** out, size_t size, bool picture);
    void Give(void* p, bool picture);

    mutable std::mutex m_lock;
    std::map<void*, Block> m_live;
    bool m_bPoison = true;
    std::shared_ptr<BlockPool> m_pool;
    bool m_bOwnPool = true;
    size_t m_nBadFrees = 0;
    size_t m_nAllocations = 0;
    size_t m_nFailAt = SIZE_MAX;  // the count of allocations at which they start failing
};

}  // namespace TestHost
