// "Devur Izidevo Zoz": removes short bright flashes. Each frame's brightness
// is measured in four overlapping horizontal bands; a frame that belongs to
// a brief rise of brightness is replaced by a nearby unflashed frame. Hosts
// that can fetch any frame get a windowed analysis around the current frame;
// others get a sequential cache of the previous and the last good frame.
// CPU only.
#pragma once

#include "Effect.h"
#include "FlashCaches.h"
#include "Lock.h"

#include <cstdint>
#include <map>

class CFlashRemoverPro : public TEffect<CFlashRemoverPro>, public IEffectUniqueId {
public:
    static constexpr const char* kName = "Devur Izidevo Zoz";
    static constexpr uint32_t kCaps = 0x3E1;
    static constexpr bool kOffersGPU = false;

    static const ParamDef s_Params[3];
    static const char* const s_szPresetNames[8];
    static const uint64_t s_llPresetData[8][3];
    static const char* const s_szToolTips[3];

    // Frames scanned at most on each side of the current one.
    static constexpr int kMaxScan = 32;
    // Frames remembered per instance before its memo starts afresh.
    static constexpr size_t kMaxMemoFrames = 1u << 16;

    CFlashRemoverPro();

    // --- IUnknown, IEffectUniqueId -----------------------------------------
    int32_t QueryInterface(const _GUID& iid, void** out) override;
    uint32_t AddRef() override { return TEffect::AddRef(); }
    uint32_t Release() override { return TEffect::Release(); }
    void SetId(unsigned id) override { m_nId.store(id); }
    int32_t GetId() override { return static_cast<int32_t>(m_nId.load()); }

    // The detection threshold and frame limit of the normalised sliders.
    static float Threshold(float sensitivity);
    static int FrameLimit(float maxFrames);
    // Band brightness of a frame of one of the four host formats (zeros for
    // others and for frames under 4 rows).
    static Intensities Measure(const CFrame& frame);
    static bool IsDark(const Intensities& v) { return v.v[0] + v.v[1] + v.v[2] + v.v[3] <= 0.09f; }
    // The test-mode X over the whole frame (colour 0xAARRGGBB).
    static void MarkFlashedFrame(CFrame& frame, unsigned colour);

    // Where a frame's memoised brightness belongs: an instance's values are
    // kept only while the sequence, picture and timing stay the same.
    struct Footage {
        int32_t sequence = 0;
        int32_t width = 0, height = 0;
        PixelFormat format = PixelFormat(0);
        int32_t field = 0;
        double fps = 0, duration = 0;
        bool operator==(const Footage& o) const {
            return sequence == o.sequence && width == o.width && height == o.height && format == o.format &&
                   field == o.field && fps == o.fps && duration == o.duration;
        }
        bool operator!=(const Footage& o) const { return !(*this == o); }
    };

    // The brightness of a frame the caller holds, or of frame `frame`
    // fetched from the host (all -1 when it cannot be fetched), through the
    // memo.
    static Intensities GetAverageIntensity(int frame, CFrame& image, unsigned id, const Footage& footage);
    static Intensities GetAverageIntensity(int frame, IVideoHost* host, RenderInfo* info, PixelFormat format,
                                           unsigned id, const Footage& footage);
    // The frame cache set of an instance and field code (null when it
    // cannot be made).
    static CEffectsLibCacheMT<FlashInfo>* GetCache(unsigned id, int fieldCode);

    template <class Sample>
    bool RenderT(CpuRender& r) {
        return RenderAny(r);
    }
    bool RenderOther(CpuRender&) { return false; }
    bool AcceptSizes(const FrameParams& src, const FrameParams& dst) {
        return src.width > 0 && src.height >= 4 && dst.width == src.width && dst.height == src.height;
    }

    // --- process-wide stores -------------------------------------------------
    struct FrameCaches {
        FrameCaches();
        ~FrameCaches();
        CEffectsLibCacheMT<FlashInfo>* sets[3];
    };
    struct FrameMemo {
        Footage footage;
        std::map<int, Intensities> frames;
    };
    struct FrameCachesPoolCleanupHelper {
        ~FrameCachesPoolCleanupHelper();
    };
    static std::map<unsigned, FrameCaches*> m_FrameCachesPool;
    static std::map<unsigned, FrameMemo> m_FrameIntensitiesPool;
    static FrameCachesPoolCleanupHelper m_FrameCachesPoolCleanup;
    static CCritSect m_FrameCachesPoolLock;
    static CCritSect m_FrameIntensitiesPoolLock;

private:
    struct Settings {
        float c;
        int M;
        bool test;
    };
    bool RenderAny(CpuRender& r);
    void RenderUsingTimeAccess(CpuRender& r, const Settings& s, const Footage& footage);
    void RenderUsingCache(CpuRender& r, const Settings& s, const Footage& footage);

    std::atomic<unsigned> m_nId{0xFFFFFFFF};
};
