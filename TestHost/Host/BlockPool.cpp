/*
 * Keeps given-back blocks in a map by exact size, with a list that orders the sizes by last use. A
 * size's map entry and its list node are created together and removed together, so the list holds
 * just the sizes that have blocks. Keep takes over ownership of a block; it ends in Reuse, which
 * passes the block to the caller, or in Trim, which frees it. A null from Reuse leaves allocation
 * to the caller.
 */
#include "BlockPool.h"

#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#define TAVRUNE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAVRUNE_ASAN 1
#endif
#endif

#ifdef TAVRUNE_ASAN
#include <sanitizer/asan_interface.h>
#else
#define ASAN_POISON_MEMORY_REGION(p, n) ((void)(p), (void)(n))
#define ASAN_UNPOISON_MEMORY_REGION(p, n) ((void)(p), (void)(n))
#endif

namespace TestHost {

BlockPool::BlockPool(size_t bound) : m_nBound(bound) {}

BlockPool::~BlockPool() { Trim(0); }

void* BlockPool::Reuse(size_t size) {
    std::lock_guard<std::mutex> guard(m_lock);
    const auto it = m_kept.find(size);
    if (it == m_kept.end()) return nullptr;
    Kept& kept = it->second;
    void* p = kept.blocks.back();  // the likeliest still in cache
    kept.blocks.pop_back();
    m_nKeptBytes -= size;
    if (kept.blocks.empty()) {
        m_sizesByUse.erase(kept.age);
        m_kept.erase(it);
    } else {
        // Splicing moves the node without invalidating iterators, so kept.age stays valid at its
        // new place.
        m_sizesByUse.splice(m_sizesByUse.end(), m_sizesByUse, kept.age);
    }
    // Poisoned while kept, so that its last user's late reads are reported.
    ASAN_UNPOISON_MEMORY_REGION(p, size);
    return p;
}

void BlockPool::Keep(void* p, size_t size) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (size > m_nBound) {
        std::free(p);
        return;
    }
    // Room is made before the block is added, so the total stays within the bound; the check above
    // keeps the subtraction from wrapping. With a bound of 100, 80 bytes kept and a block of 30,
    // blocks go until at most 70 bytes remain. This may erase the entry of this very size, so the
    // lookup has to come afterwards.
    Trim(m_nBound - size);
    auto it = m_kept.find(size);
    if (it == m_kept.end()) {
        it = m_kept.emplace(size, Kept{}).first;
        it->second.age = m_sizesByUse.insert(m_sizesByUse.end(), size);
    } else {
        m_sizesByUse.splice(m_sizesByUse.end(), m_sizesByUse, it->second.age);
    }
    it->second.blocks.push_back(p);
    m_nKeptBytes += size;
    ASAN_POISON_MEMORY_REGION(p, size);
}

void BlockPool::Trim(size_t bytes) {
    while (m_nKeptBytes > bytes) {
        const size_t size = m_sizesByUse.front();
        const auto it = m_kept.find(size);
        std::vector<void*>& blocks = it->second.blocks;
        // Within a size the oldest block goes first, while Reuse takes the newest.
        void* oldest = blocks.front();
        blocks.erase(blocks.begin());
        if (blocks.empty()) {
            m_sizesByUse.pop_front();
            m_kept.erase(it);
        }
        m_nKeptBytes -= size;
        ASAN_UNPOISON_MEMORY_REGION(oldest, size);
        std::free(oldest);
    }
}

void BlockPool::SetBound(size_t bound) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_nBound = bound;
    Trim(bound);
}

size_t BlockPool::KeptBytes() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_nKeptBytes;
}

}  // namespace TestHost
