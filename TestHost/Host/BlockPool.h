// Given-back memory blocks kept for later requests of the same size, within
// one bound for every allocator that keeps its blocks here. When a block
// does not fit, blocks of the sizes least recently used (handed out or
// given back) go first, so a sequence whose frames change size drops the
// sizes it no longer renders before those it does. Under AddressSanitizer a
// kept block is poisoned until it is handed out again, so a use after it
// was given back is reported. Safe to use from several threads.
#pragma once

#include <cstddef>
#include <list>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace TestHost {

class BlockPool {
public:
    explicit BlockPool(size_t bound);
    ~BlockPool();
    BlockPool(const BlockPool&) = delete;
    BlockPool& operator=(const BlockPool&) = delete;

    // A kept block of exactly size bytes, or null.
    void* Reuse(size_t size);
    // Keeps block p of size bytes (from malloc), or frees it when it cannot
    // be kept within the bound.
    void Keep(void* p, size_t size);
    // Takes effect at once: kept blocks beyond the new bound are freed.
    void SetBound(size_t bound);

    size_t KeptBytes() const;

private:
    // The kept blocks of one size, the newest last; `age` is the size's
    // place in m_sizesByUse.
    struct Kept {
        std::vector<void*> blocks;
        std::list<size_t>::iterator age;
    };

    // With m_lock held: frees blocks until at most bytes stay kept.
    void Trim(size_t bytes);

    mutable std::mutex m_lock;
    std::unordered_map<size_t, Kept> m_kept;
    std::list<size_t> m_sizesByUse;  // sizes with kept blocks, least recently used first
    size_t m_nBound;
    size_t m_nKeptBytes = 0;
};

}  // namespace TestHost
