// The CPU side of a test host: parameters, host-owned frames, a counting
// memory allocator and host information. Written over its interface so a
// GL host can reuse it:
//
//   class VideoHostGL : public TestHost::VideoHostImpl<IVideoHostGL> {
//       int32_t QueryInterface(const _GUID& iid, void** out) override {
//           if (iid == IID_VideoHostGL) return AnswerQuery(out, static_cast<IVideoHostGL*>(this));
//           return VideoHostImpl::QueryInterface(iid, out);
//       }
//       ... slots 11-28 ...
//   };
//
// Objects are counted as the contract says (created with 1, the last Release
// deletes). A host on the stack works as long as nobody releases the
// creator's reference.
#pragma once

#include "CountingAllocator.h"

#include <SmartPtr.h>
#include <videofx.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

namespace TestHost {

// Frames a host reads when they are asked for (a sequence of files, say)
// instead of holding them all. Take and Give are called on the thread that
// renders through the host.
class ClipSource {
public:
    virtual ~ClipSource() = default;
    // Frame `index` of the clip in `frame` (memory owned by the source until
    // the frame is given back); a token for Give, or null when there is no
    // such frame.
    virtual void* Take(long index, FrameParams& frame) = 0;
    virtual void Give(void* token) = 0;
};

template <class Base>
class VideoHostImpl : public RefCounted<Base> {
    static_assert(std::is_base_of<IVideoHost, Base>::value, "Base must be IVideoHost or derive from it");

public:
    VideoHostImpl() : m_pAllocator(new CountingAllocator) {}
    VideoHostImpl(const VideoHostImpl&) = delete;
    VideoHostImpl& operator=(const VideoHostImpl&) = delete;

    // --- IUnknown ---------------------------------------------------------
    // Answers IID_IUnknown and IID_VideoHost with this object and, unless
    // switched off, IID_MemoryAllocator with the host's allocator.
    int32_t QueryInterface(const _GUID& iid, void** out) override {
        if (iid == IID_MemoryAllocator)
            return AnswerQuery(out, m_bOfferAllocator ? static_cast<IMemoryAllocator*>(m_pAllocator) : nullptr);
        const bool known = iid == IID_IUnknown || iid == IID_VideoHost;
        return AnswerQuery(out, known ? static_cast<IVideoHost*>(this) : nullptr);
    }

    // --- IVideoHost -------------------------------------------------------
    bool GetParam(unsigned index, EffectParam* out, ParamType type) override {
        std::lock_guard<std::mutex> guard(m_lock);
        ++m_nGetParamCalls;
        if (!out || index >= m_params.size()) return false;
        out->value = m_params[index].value;
        out->type = type;
        return true;
    }
    bool SetParam(unsigned index, EffectParam* value, bool) override {
        if (!value) return false;
        SetValue(index, *value);
        return true;
    }
    // Fetches clip frame `frameIndex` (flag 0x10) or the frame at `time`
    // (flag 0x02) at the clip's rate, from the clip's frames or its source.
    void* GetFrame(RenderInfo* when, FrameParams* out) override {
        if (!when || !out) return nullptr;
        long index = -1;
        ClipSource* source = nullptr;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (when->flags & RI_FrameIndex)
                index = when->frameIndex;
            else if ((when->flags & RI_Time) && when->time * m_fClipFps + 0.5 >= 0 &&
                     when->time * m_fClipFps + 0.5 < 2147483648.0)
                index = static_cast<long>(when->time * m_fClipFps + 0.5);
            m_fetchLog.push_back(static_cast<int>(index));
            if (index < 0) return nullptr;
            source = m_pSource;
            if (!source) {
                if (index >= static_cast<long>(m_clip.size())) return nullptr;
                *out = m_clip[index];
                return NewHandle(index, nullptr, nullptr);
            }
        }
        // Read outside the lock: the host's other services stay available.
        FrameParams frame;
        std::memset(&frame, 0, sizeof(frame));
        void* token = source->Take(index, frame);
        if (!token) return nullptr;
        *out = frame;
        std::lock_guard<std::mutex> guard(m_lock);
        return NewHandle(index, source, token);
    }
    bool ReleaseFrame(void* handle, FrameParams* frame) override {
        Lent lent;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            auto it = m_outstanding.find(handle);
            if (it == m_outstanding.end()) {
                ++m_nBadReleases;
                return false;
            }
            lent = it->second;
            m_outstanding.erase(it);
        }
        if (lent.source) lent.source->Give(lent.token);
        if (frame) std::memset(frame, 0, sizeof(*frame));
        return true;
    }
    void OnCustomUIEvent(UICallbackParams*) override { ++m_nCustomUIEvents; }
    HostInfo GetHostInfo() override { return m_hostInfo; }

    // --- test side: parameters -------------------------------------------
    // Fills the store with the effect's defaults; keeps the descriptions.
    // Returns the number of parameters.
    unsigned LoadDefaults(IVideoEffect* effect) {
        std::vector<EffectParamSetup> setups;
        for (unsigned i = 0; effect && i < kMaxParams; ++i) {
            EffectParamSetup s;
            std::memset(&s, 0, sizeof(s));
            if (!effect->EnumParam(i, &s)) break;
            setups.push_back(s);
        }
        std::lock_guard<std::mutex> guard(m_lock);
        m_setups = setups;
        m_params.clear();
        for (auto& s : m_setups) m_params.push_back(s.def);
        return static_cast<unsigned>(m_params.size());
    }
    // Defaults first (for the types), then every value the preset gives.
    bool LoadPreset(IVideoEffect* effect, unsigned preset) {
        if (!effect || !effect->EnumPreset(preset)) return false;
        const unsigned n = LoadDefaults(effect);
        std::lock_guard<std::mutex> guard(m_lock);
        for (unsigned i = 0; i < n; ++i) {
            EffectParam p = m_params[i];
            if (effect->EnumPresetData(preset, i, &p)) m_params[i].value = p.value;
        }
        return true;
    }
    void SetValue(unsigned index, const EffectParam& value) {
        std::lock_guard<std::mutex> guard(m_lock);
        if (index >= kMaxParams) return;
        if (index >= m_params.size()) {
            EffectParam empty;
            std::memset(&empty, 0, sizeof(empty));
            empty.type = PT_NoValue;
            m_params.resize(index + 1, empty);
        }
        m_params[index] = value;
    }
    void SetSlider(unsigned index, float v) { SetValue(index, Make(PT_Slider, [&](EffectParam& p) { p.value.f = v; })); }
    void SetChoice(unsigned index, int v) { SetValue(index, Make(PT_List, [&](EffectParam& p) { p.value.i = v; })); }
    void SetCheck(unsigned index, bool v) {
        SetValue(index, Make(PT_Check, [&](EffectParam& p) { p.value.raw = v ? 1 : 0; }));
    }
    void SetColor(unsigned index, uint32_t abgr) {
        SetValue(index, Make(PT_Color, [&](EffectParam& p) { p.value.color = abgr; }));
    }
    void SetPoint(unsigned index, float x, float y) {
        SetValue(index, Make(PT_Point, [&](EffectParam& p) {
            p.value.pt[0] = x;
            p.value.pt[1] = y;
        }));
    }
    EffectParam Value(unsigned index) const {
        std::lock_guard<std::mutex> guard(m_lock);
        EffectParam p;
        std::memset(&p, 0, sizeof(p));
        if (index < m_params.size()) p = m_params[index];
        return p;
    }
    size_t ParamCount() const {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_params.size();
    }
    const std::vector<EffectParamSetup>& Setups() const { return m_setups; }
    size_t GetParamCalls() const { return m_nGetParamCalls; }

    // --- test side: frames -----------------------------------------------
    // The clip GetFrame serves; the frames stay owned by the caller.
    void SetClip(const std::vector<FrameParams>& frames, double fps = 25.0) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_clip = frames;
        m_fClipFps = fps;
    }
    void AddClipFrame(const FrameParams& frame) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_clip.push_back(frame);
    }
    // A clip whose frames `source` reads on demand (it outlives the host's
    // use of it; frames still out are given back by ReleaseFrame).
    void SetClipSource(ClipSource* source, double fps) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_pSource = source;
        m_fClipFps = fps;
    }
    size_t OutstandingFrames() const {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_outstanding.size();
    }
    size_t BadFrameReleases() const { return m_nBadReleases; }
    // Frame numbers asked of GetFrame, in order (-1: no usable time).
    std::vector<int> FetchLog() const {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_fetchLog;
    }
    void ClearFetchLog() {
        std::lock_guard<std::mutex> guard(m_lock);
        m_fetchLog.clear();
    }

    // --- test side: host information and memory ---------------------------
    void SetHostInfo(const char* name, int32_t flags, int32_t sequenceId) {
        m_name = name ? name : "";
        m_hostInfo.name = m_name.c_str();
        m_hostInfo.flags = flags;
        m_hostInfo.sequenceId = sequenceId;
    }
    CountingAllocator& Allocator() { return *m_pAllocator; }
    // A host without an allocator makes MemoryAllocator fall back to the heap.
    void OfferAllocator(bool offer) { m_bOfferAllocator = offer; }
    size_t CustomUIEvents() const { return m_nCustomUIEvents; }

    ~VideoHostImpl() override { m_pAllocator->Release(); }

private:
    static constexpr unsigned kMaxParams = 1000;

    template <class F>
    static EffectParam Make(ParamType type, F fill) {
        EffectParam p;
        std::memset(&p, 0, sizeof(p));
        p.type = type;
        fill(p);
        return p;
    }

    // A frame out on loan: from m_clip (no source) or from a source.
    struct Lent {
        int index = -1;
        ClipSource* source = nullptr;
        void* token = nullptr;
    };
    void* NewHandle(long index, ClipSource* source, void* token) {
        void* handle = reinterpret_cast<void*>(++m_nNextHandle);
        m_outstanding[handle] = Lent{static_cast<int>(index), source, token};
        return handle;
    }

    mutable std::mutex m_lock;
    CountingAllocator* m_pAllocator;
    bool m_bOfferAllocator = true;

    std::vector<EffectParamSetup> m_setups;
    std::vector<EffectParam> m_params;
    std::atomic<size_t> m_nGetParamCalls{0};

    std::vector<FrameParams> m_clip;
    double m_fClipFps = 25.0;
    ClipSource* m_pSource = nullptr;
    std::map<void*, Lent> m_outstanding;
    uintptr_t m_nNextHandle = 0;
    std::atomic<size_t> m_nBadReleases{0};
    std::vector<int> m_fetchLog;

    std::string m_name = "Tavrune Test Host";
    HostInfo m_hostInfo{m_name.c_str(), 0, 1, 1};
    std::atomic<size_t> m_nCustomUIEvents{0};
};

// The plain CPU host.
class VideoHost : public VideoHostImpl<IVideoHost> {
public:
    VideoHost() = default;
};

}  // namespace TestHost
