#include "CountingAllocator.h"

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

namespace TestHost {

CountingAllocator::Policy CountingAllocator::UserHost() {
    // Enough for the temporaries of an effect on a few 2160-line float
    // frames; an editing host's pool keeps as much.
    return Policy{false, size_t(1) << 30};
}

CountingAllocator::CountingAllocator() = default;

CountingAllocator::~CountingAllocator() {
    for (auto& block : m_live) std::free(block.first);
    Trim(0);
}

int32_t CountingAllocator::QueryInterface(const _GUID& iid, void** out) {
    const bool known = iid == IID_IUnknown || iid == IID_MemoryAllocator;
    return AnswerQuery(out, known ? static_cast<IMemoryAllocator*>(this) : nullptr);
}

bool CountingAllocator::Take(void** out, size_t size, bool picture) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_bFailAll || size == 0) return false;
    void* p = Reuse(size);
    if (!p) p = std::malloc(size);
    if (!p) return false;
    if (m_policy.poison) std::memset(p, 0xCD, size);
    m_live[p] = Block{size, picture};
    ++m_nAllocations;
    *out = p;
    return true;
}

void CountingAllocator::Give(void* p, bool picture) {
    if (!p) return;
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_live.find(p);
    if (it == m_live.end() || it->second.picture != picture) {
        ++m_nBadFrees;
        return;
    }
    const size_t size = it->second.size;
    m_live.erase(it);
    Keep(p, size);
}

void* CountingAllocator::Reuse(size_t size) {
    const auto range = m_keptBySize.equal_range(size);
    if (range.first == range.second) return nullptr;
    const auto newest = std::prev(range.second);  // the likeliest still in cache
    void* p = newest->second->block;
    m_kept.erase(newest->second);
    m_keptBySize.erase(newest);
    m_nKeptBytes -= size;
    return p;
}

void CountingAllocator::Keep(void* p, size_t size) {
    if (size > m_policy.keepBytes) {
        std::free(p);
        return;
    }
    Trim(m_policy.keepBytes - size);
    m_kept.push_back(Kept{size, p});
    m_keptBySize.emplace(size, std::prev(m_kept.end()));
    m_nKeptBytes += size;
}

void CountingAllocator::Trim(size_t bytes) {
    while (m_nKeptBytes > bytes) {
        const KeptList::iterator oldest = m_kept.begin();
        auto range = m_keptBySize.equal_range(oldest->size);
        while (range.first->second != oldest) ++range.first;
        m_keptBySize.erase(range.first);
        m_nKeptBytes -= oldest->size;
        std::free(oldest->block);
        m_kept.erase(oldest);
    }
}

void CountingAllocator::SetPolicy(const Policy& policy) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_policy = policy;
    Trim(policy.keepBytes);
}

bool CountingAllocator::Allocate(void** out, size_t size) {
    if (!out) return false;
    *out = nullptr;
    return Take(out, size, false);
}

void CountingAllocator::Free(void* block) { Give(block, false); }

int CountingAllocator::PictureStride(int w, int bytesPerPixel) {
    return ((w * bytesPerPixel + 31) & ~31) + 32;
}

bool CountingAllocator::AllocatePicture(uint8_t** out, int w, int h, int bytesPerPixel, int* stride) {
    if (!out) return false;
    *out = nullptr;
    if (w <= 0 || h <= 0 || bytesPerPixel <= 0 || !stride) return false;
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
    return m_nKeptBytes;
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
    m_bFailAll = fail;
}

}  // namespace TestHost
