// The small host through which the overlay engine runs one effect, one
// effect link or a list of links: parameter reads go to the entry's own
// store, everything else to the real host; lists are chained through
// alternating buffers. Lives on its creator's stack for one call.
#pragma once

#include "EffectData.h"

#include <CFrame.h>
#include <MemoryAllocator.h>
#include <videofx.h>

#include <memory>

class GPUEffectHelper;

class CEffectParamHelper : public IVideoHost {
public:
    explicit CEffectParamHelper(EffectLink* link);
    explicit CEffectParamHelper(EffectLinkList* list);
    CEffectParamHelper(IVideoEffect* effect, IVideoHost* parameterHost);
    CEffectParamHelper(const CEffectParamHelper&) = delete;
    CEffectParamHelper& operator=(const CEffectParamHelper&) = delete;
    virtual ~CEffectParamHelper() = default;

    // --- IVideoHost ---------------------------------------------------------------
    int32_t QueryInterface(const _GUID& iid, void** out) override;
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    bool GetParam(unsigned index, EffectParam* out, ParamType type) override;
    bool SetParam(unsigned index, EffectParam* value, bool flag) override;
    void* GetFrame(RenderInfo* when, FrameParams* out) override;
    bool ReleaseFrame(void* handle, FrameParams* frame) override;
    void OnCustomUIEvent(UICallbackParams* params) override;
    HostInfo GetHostInfo() override;

    // --- running the entries --------------------------------------------------------
    // src is never written; the result lands in dst. False when an entry fails.
    bool Render(IVideoHost* host, FrameParams* src, FrameParams* src2, FrameParams* dst, RenderInfo* info);
    // The passes alternate between dst and src, so src is overwritten; owner
    // draws the copies.
    bool RenderGL(IGLContext* ctx, GPUEffectHelper* owner, IVideoHost* host, TextureParams* src, TextureParams* src2,
                  TextureParams* dst, RenderInfo* info);
    // Folds every entry's capabilities into caps.
    bool GetGPUCapsGL(IVideoHost* host, IGLContext* ctx, GPUCaps* caps, unsigned size);

    unsigned GetCount() const;
    unsigned GetVisibleCount() const;
    IVideoEffect* GetEffect(unsigned i) const;
    IVideoHost* GetEffectParamHost(unsigned i) const;
    bool IsEffectVisible(unsigned i) const;

private:
    // Sets and clears the outer host and the current entry around a call.
    struct Scope {
        Scope(CEffectParamHelper& h, IVideoHost* host) : helper(h) { helper.m_pOuterHost = host; }
        ~Scope() {
            helper.m_pOuterHost = nullptr;
            helper.m_nCurrent = 0;
        }
        CEffectParamHelper& helper;
    };
    void RestoreDrawing(GPUEffectHelper* owner);

    EffectLink* m_pLink = nullptr;
    EffectLinkList* m_pList = nullptr;
    // The allocator of the host that the temporary frame came from.
    std::unique_ptr<MemoryAllocator> m_pTempAllocator;
    CFrame m_Temp;
    IVideoEffect* m_pEffect = nullptr;
    IVideoHost* m_pParamHost = nullptr;
    unsigned m_nCurrent = 0;
    IVideoHost* m_pOuterHost = nullptr;
};
