// The effect behind every XML-defined composite: the parameters of its
// document, and a render that runs the mask items and then the overlay items
// through alternating buffers.
#pragma once

#include "OverlayParams.h"

#include <GPUEffectHelper.h>
#include <videofx.h>

#include <atomic>
#include <mutex>

class COverlayFilter : public GPUEffectHelper {
public:
    // Shares the document's items and links.
    explicit COverlayFilter(const COverlayParams& params);
    COverlayFilter(const COverlayFilter&) = delete;
    COverlayFilter& operator=(const COverlayFilter&) = delete;

    int32_t QueryInterface(const _GUID& iid, void** out) override;
    uint32_t AddRef() override { return ++m_nRef; }
    uint32_t Release() override;

    const char* GetName() override { return "Overlay"; }
    uint32_t GetCaps() override { return 0x43C5; }
    bool EnumParam(unsigned index, EffectParamSetup* out) override { return m_Params.EnumParam(index, out); }
    const char* EnumPreset(unsigned) override { return nullptr; }
    bool EnumPresetData(unsigned, unsigned, EffectParam*) override { return false; }

    bool Render(IVideoHost* host, FrameParams* src, FrameParams* src2, FrameParams* dst, RenderInfo* info) override;
    bool GetGPUCapsGL(IVideoHost* host, GPUCaps* caps, unsigned size) override;
    bool RenderGL(IVideoHost* host, TextureParams* src, TextureParams* src2, TextureParams* dst,
                  RenderInfo* info) override;

    const COverlayParams& Params() const { return m_Params; }

protected:
    ~COverlayFilter() override = default;

private:
    // Binds the mapping source to the host of the call in progress.
    class Binding;

    COverlayParams m_Params;
    std::atomic<uint32_t> m_nRef{1};
    // One call at a time: the mapping source holds one host.
    std::recursive_mutex m_lock;
};
