/*
 * Hands out heap memory and records each live block with its size and kind. Both allocation calls
 * end in Take and both frees in Give, which finds the size the caller does not pass and gives the
 * block to the pool to keep or free. The allocator's lock is held while the pool takes its own, so
 * the order is always allocator first, then pool. The pool needs its own lock because several
 * allocators can share it.
 */
#include "CountingAllocator.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace TestHost {

CountingAllocator::Policy CountingAllocator::UserHost() {
    // Enough for the temporaries of an effect on a few 2160-line float
    // frames, for all the hosts of a render together; an editing host's
    // pool keeps as much.
    const size_t bound = size_t(1) << 30;
    return Policy{false, bound, std::make_shared<BlockPool>(bound)};
}

// A bound of 0 makes the pool free each block it is given, which matches the default Policy.
CountingAllocator::CountingAllocator() : m_pool(std::make_shared<BlockPool>(0)) {}

// Blocks still out are freed directly, bypassing the pool, so pointers to them dangle from here
// on. Blocks already given back belong to the pool.
CountingAllocator::~CountingAllocator() {
    for (auto& block : m_live) std::free(block.first);
}

int32_t CountingAllocator::QueryInterface(const _GUID& iid, void** out) {
    const bool known = iid == IID_IUnknown || iid == IID_MemoryAllocator;
    return AnswerQuery(out, known ? static_cast<IMemoryAllocator*>(this) : nullptr);
}

bool CountingAllocator::Take(void** out, size_t size, bool picture) {
    std::lock_guard<std::mutex> guard(m_lock);
    // A refused call does not raise the count, so once the threshold is reached later calls fail
    // too, until it is moved.
    if (m_nAllocations >= m_nFailAt || size == 0) return false;
    void* p = m_pool->Reuse(size);
    if (!p) p = std::malloc(size);
    if (!p) return false;
    // Reused blocks are filled as well, so a previous user's contents do not show through.
    if (m_bPoison) std::memset(p, 0xCD, size);
    m_live[p] = Block{size, picture};
    ++m_nAllocations;
    *out = p;
    return true;
}

void CountingAllocator::Give(void* p, bool picture) {
    if (!p) return;
    std::lock_guard<std::mutex> guard(m_lock);
    // The pointer is only looked up, not read, so an unknown one is merely counted. A picture
    // passed to Free, or a plain block to FreePicture, is counted too and stays live.
    auto it = m_live.find(p);
    if (it == m_live.end() || it->second.picture != picture) {
        ++m_nBadFrees;
        return;
    }
    const size_t size = it->second.size;
    m_live.erase(it);
    m_pool->Keep(p, size);
}

void CountingAllocator::SetPolicy(const Policy& policy) {
    // Declared before the guard, so it is destroyed after the guard has unlocked.
    std::shared_ptr<BlockPool> old;  // freed outside the lock
    std::lock_guard<std::mutex> guard(m_lock);
    m_bPoison = policy.poison;
    if (policy.pool) {
        old = std::exchange(m_pool, policy.pool);
        m_bOwnPool = false;
    } else if (m_bOwnPool) {
        m_pool->SetBound(policy.keepBytes);
    } else {
        old = std::exchange(m_pool, std::make_shared<BlockPool>(policy.keepBytes));
        m_bOwnPool = true;
    }
}

bool CountingAllocator::Allocate(void** out, size_t size) {
    if (!out) return false;
    *out = nullptr;
    return Take(out, size, false);
}

void CountingAllocator::Free(void* block) { Give(block, false); }

int CountingAllocator::PictureStride(int w, int bytesPerPixel) {
    // Rounds the row up to a multiple of 32 and adds 32 more: 10 pixels of 4 bytes are 40, rounded
    // to 64, giving 96. A row of exactly 32 bytes still gets 64.
    return ((w * bytesPerPixel + 31) & ~31) + 32;
}

bool CountingAllocator::AllocatePicture(uint8_t** out, int w, int h, int bytesPerPixel, int* stride) {
    if (!out) return false;
    *out = nullptr;
    if (w <= 0 || h <= 0 || bytesPerPixel <= 0 || !stride) return false;
    // Dividing avoids overflow in w * bytesPerPixel. A row is held to 1 << 20 bytes, so the pitch
    // fits an int.
    if (w > (1 << 20) / bytesPerPixel || h > (1 << 20)) return false;
    const int pitch = PictureStride(w, bytesPerPixel);
    void* p = nullptr;
    if (!Take(&p, static_cast<size_t>(pitch) * static_cast<size_t>(h), true)) return false;
    *out = static_cast<uint8_t*>(p);
    *stride = pitch;
    return true;
}

void CountingAllocator::FreePicture(uint8_t* picture) { Give(picture, true); }

size_t CountingAllocator::LiveBlocks() const {
    std::lock_guard<std::mutex> guard(m_lock);
    size_t n = 0;
    for (auto& block : m_live) n += block.second.picture ? 0 : 1;
    return n;
}

size_t CountingAllocator::LivePictures() const {
    std::lock_guard<std::mutex> guard(m_lock);
    size_t n = 0;
    for (auto& block : m_live) n += block.second.picture ? 1 : 0;
    return n;
}

size_t CountingAllocator::KeptBytes() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_pool->KeptBytes();
}

size_t CountingAllocator::BadFrees() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_nBadFrees;
}

size_t CountingAllocator::Allocations() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_nAllocations;
}

void CountingAllocator::SetFailAll(bool fail) {
    std::lock_guard<std::mutex> guard(m_lock);
    // With the threshold at the present count the very next Take fails. Passing false also cancels
    // an earlier FailAfter.
    m_nFailAt = fail ? m_nAllocations : SIZE_MAX;
}

void CountingAllocator::FailAfter(size_t n) {
    std::lock_guard<std::mutex> guard(m_lock);
    // After 5 allocations, n = 2 sets the threshold to 7: two more succeed and the third fails. A
    // sum that would wrap becomes SIZE_MAX instead.
    m_nFailAt = n < SIZE_MAX - m_nAllocations ? m_nAllocations + n : SIZE_MAX;
}

}  // namespace TestHost
