// Frame caches that outlive a render: per host sequence, a few slot images
// with a small record each and a snapshot of the parameter values. A set
// (CEffectsLibCacheMT) holds one cache per sequence key and drops caches idle
// for more than 10000 ms when it is used again.
#pragma once

#include "CFrame.h"
#include "Lock.h"
#include "Processors.h"

#include <videofx.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

// Band brightness of one frame (band 0 at the bottom of the picture).
struct Intensities {
    float v[4];
};

// Slot record: the frame index (-1 = empty) and its band brightness.
struct FlashInfo {
    int32_t frame;
    float v[4];
    static FlashInfo Empty() { return FlashInfo{-1, {0, 0, 0, 0}}; }
};

namespace FlashCacheClock {
using Source = uint32_t (*)();
// Milliseconds of the monotonic clock, truncated to 32 bits.
uint32_t Now();
// Replaces the clock (null: the system's again). For tests.
void SetSource(Source source);
}  // namespace FlashCacheClock

namespace FlashCacheDetail {
// The bits of a parameter value that mean something for its type, so that
// stale bytes beyond them never count as a change.
uint64_t MeaningfulBits(uint64_t raw, ParamType type);
// Copies from's picture into to over their common size, row for picture
// row whichever row each stores first.
bool CopyPicture(CFrame& from, CFrame& to);
}  // namespace FlashCacheDetail

template <class Record>
class CEffectsLibCache {
public:
    static constexpr int kMaxStored = 100;

    explicit CEffectsLibCache(int slots)
        : m_images(slots > 0 ? new (std::nothrow) CFrame[slots] : nullptr),
          m_records(slots > 0 ? new (std::nothrow) Record[slots] : nullptr),
          m_nSlots(m_images && m_records ? slots : 0) {
        Reset(0xFFFFFFFF);
    }
    virtual ~CEffectsLibCache() { Release(); }
    CEffectsLibCache(const CEffectsLibCache&) = delete;
    CEffectsLibCache& operator=(const CEffectsLibCache&) = delete;

    int SlotCount() const { return m_nSlots; }
    bool HasSlots() const { return m_images && m_records && m_nSlots > 0; }

    CFrame& GetFrame(unsigned slot) {
        static CFrame s_empty;
        return Exists(slot) ? m_images[slot] : s_empty;
    }
    Record UserData(unsigned slot) const { return Exists(slot) ? m_records[slot] : Record::Empty(); }

    // Stores a copy of image (reallocated when its size, sample size or
    // layout differs from the slot's) and the record; an image without
    // pixels empties the slot.
    bool SetFrame(CFrame& image, unsigned slot, const Record* record) {
        if (!Exists(slot)) return false;
        CFrame& held = m_images[slot];
        if (!image.data) {
            held.Clear();
            m_records[slot] = Record::Empty();
            return true;
        }
        if (!held.data || held.width != image.width || held.height != image.height ||
            held.bytesPerPixel != image.bytesPerPixel || held.format != image.format) {
            CFrame fresh;
            if (!fresh.Init(image.width, image.height, image.bytesPerPixel, nullptr, image.format, image.flipped,
                            image.premultiplied) ||
                !fresh.data)
                return false;
            held.Clear();
            Adopt(held, fresh);
        }
        held.flipped = image.flipped;
        if (!Processors::CCopy().Process(&image, &held)) return false;
        if (record) m_records[slot] = *record;
        return true;
    }

    // 0xFFFFFFFF: every slot and the snapshot's values (so that no host
    // values match it any more); otherwise the one slot.
    void Reset(unsigned slot) {
        if (slot == 0xFFFFFFFF) {
            for (int i = 0; i < m_nSlots; ++i) {
                m_images[i].Clear();
                m_records[i] = Record::Empty();
            }
            for (auto& e : m_stored) {
                e.value = ~uint64_t(0);
                e.type = PT_NoValue;
            }
            return;
        }
        if (!Exists(slot)) return;
        m_images[slot].Clear();
        m_records[slot] = Record::Empty();
    }

    void SaveCurrentPreset(IVideoHost* host, IVideoEffect* effect) {
        m_nStored = 0;
        if (!host || !effect) return;
        EffectParamSetup setup;
        std::memset(&setup, 0, sizeof(setup));
        int n = 0;
        for (unsigned i = 0; effect->EnumParam(i, &setup); ++i, ++n) {
            if (i >= kMaxStored) continue;
            EffectParam value;
            std::memset(&value, 0, sizeof(value));
            value.type = setup.def.type;
            host->GetParam(i, &value, setup.def.type);
            m_stored[i].value = value.value.raw;
            m_stored[i].type = setup.def.type;
        }
        m_nStored = n;
    }

    bool IsCurrentPresetDiffersWithStoredInCache(IVideoHost* host) {
        if (!host || m_nStored < 0) return m_nStored < 0;
        if (m_nStored > kMaxStored) return true;
        for (int i = 0; i < m_nStored; ++i) {
            EffectParam value;
            std::memset(&value, 0, sizeof(value));
            value.type = m_stored[i].type;
            if (!host->GetParam(static_cast<unsigned>(i), &value, m_stored[i].type)) return true;
            if (FlashCacheDetail::MeaningfulBits(value.value.raw, m_stored[i].type) !=
                FlashCacheDetail::MeaningfulBits(m_stored[i].value, m_stored[i].type))
                return true;
        }
        return false;
    }

    void Release() {
        for (int i = 0; i < m_nSlots; ++i) m_images[i].Clear();
        m_images.reset();
        m_records.reset();
        m_nSlots = 0;
    }

private:
    struct Stored {
        uint64_t value;
        ParamType type;
    };

    bool Exists(unsigned slot) const { return m_images && m_records && slot < static_cast<unsigned>(m_nSlots); }
    // Moves an owning frame's pixels into held.
    static void Adopt(CFrame& held, CFrame& fresh) {
        held = fresh;  // a view of the pixels ...
        held.owns = fresh.owns;
        held.allocator = fresh.allocator;
        fresh.owns = false;  // ... which now belong to held
        fresh.allocator = nullptr;
    }

    std::unique_ptr<CFrame[]> m_images;
    std::unique_ptr<Record[]> m_records;
    int m_nSlots;
    int m_nStored = -1;
    Stored m_stored[kMaxStored];
};

template <class Record>
class CEffectsLibCacheMT {
public:
    static constexpr uint32_t kIdleMs = 10000;
    // Sequences remembered at once; the least recently used goes first.
    static constexpr size_t kMaxCaches = 8;

    explicit CEffectsLibCacheMT(int slots) : m_nSlots(slots) {}
    virtual ~CEffectsLibCacheMT() { Release(); }
    CEffectsLibCacheMT(const CEffectsLibCacheMT&) = delete;
    CEffectsLibCacheMT& operator=(const CEffectsLibCacheMT&) = delete;

    // Enters the set's region (the caller leaves it with EndUsage) and
    // selects the cache of the host's sequence.
    void BeginUsage(IVideoHost* host) {
        m_lock.Enter();
        m_nKey = host ? host->GetHostInfo().sequenceId : 0;
    }
    void EndUsage() { m_lock.Leave(); }

    Record UserData(unsigned slot) {
        CEffectsLibCache<Record>* c = GetCacheForCurrentThread(true);
        return c ? c->UserData(slot) : Record::Empty();
    }
    // Copies the slot's picture into out when both agree in size, sample
    // size and layout.
    bool GetFrame(unsigned slot, CFrame& out) {
        CEffectsLibCache<Record>* c = GetCacheForCurrentThread(true);
        if (!c || !out.data) return false;
        CFrame& held = c->GetFrame(slot);
        if (!held.data || held.width != out.width || held.height != out.height ||
            held.bytesPerPixel != out.bytesPerPixel || held.format != out.format)
            return false;
        return FlashCacheDetail::CopyPicture(held, out);
    }
    bool SetFrame(CFrame& image, unsigned slot, const Record* record) {
        CEffectsLibCache<Record>* c = GetCacheForCurrentThread(true);
        return c && c->SetFrame(image, slot, record);
    }
    void SaveCurrentPreset(IVideoHost* host, IVideoEffect* effect) {
        if (CEffectsLibCache<Record>* c = GetCacheForCurrentThread(true)) c->SaveCurrentPreset(host, effect);
    }
    bool IsCurrentPresetDiffersWithStoredInCache(IVideoHost* host) {
        CEffectsLibCache<Record>* c = GetCacheForCurrentThread(true);
        return !c || c->IsCurrentPresetDiffersWithStoredInCache(host);
    }
    void Reset(unsigned slot) {
        if (CEffectsLibCache<Record>* c = GetCacheForCurrentThread(true)) c->Reset(slot);
    }
    bool IsSet() {
        CEffectsLibCache<Record>* c = GetCacheForCurrentThread(true);
        return c && c->HasSlots();
    }
    void Release() {
        CCritSectLock hold(m_lock);
        m_entries.clear();
        m_nSlots = 0;
    }
    // Caches held now (for tests and diagnostics; caller in the region).
    size_t CacheCount() const { return m_entries.size(); }

private:
    struct CacheInfo {
        std::unique_ptr<CEffectsLibCache<Record>> cache;
        int32_t key;
        uint32_t lastUse;
    };

    void FreeExpiredCaches(uint32_t now) {
        for (size_t i = m_entries.size(); i-- > 0;)
            if (static_cast<uint32_t>(now - m_entries[i].lastUse) > kIdleMs) m_entries.erase(m_entries.begin() + i);
    }

    CEffectsLibCache<Record>* GetCacheForCurrentThread(bool create) {
        const uint32_t now = FlashCacheClock::Now();
        FreeExpiredCaches(now);
        for (CacheInfo& e : m_entries)
            if (e.key == m_nKey) {
                e.lastUse = now;
                return e.cache.get();
            }
        if (!create || m_nSlots <= 0) return nullptr;
        if (m_entries.size() >= kMaxCaches) {
            size_t oldest = 0;
            for (size_t i = 1; i < m_entries.size(); ++i)
                if (static_cast<uint32_t>(now - m_entries[i].lastUse) >
                    static_cast<uint32_t>(now - m_entries[oldest].lastUse))
                    oldest = i;
            m_entries.erase(m_entries.begin() + oldest);
        }
        std::unique_ptr<CEffectsLibCache<Record>> cache(new (std::nothrow) CEffectsLibCache<Record>(m_nSlots));
        if (!cache) return nullptr;
        try {
            m_entries.push_back(CacheInfo{std::move(cache), m_nKey, now});
        } catch (...) {
            return nullptr;
        }
        return m_entries.back().cache.get();
    }

    int32_t m_nKey = 0;
    int32_t m_nSlots;
    CCritSect m_lock;
    std::vector<CacheInfo> m_entries;
};
