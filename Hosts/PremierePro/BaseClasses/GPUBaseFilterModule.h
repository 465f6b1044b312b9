// The transition effect inside Premiere Pro's GPU-filter interface, where
// frames arrive as device buffers. Nothing in the plug-ins constructs these
// classes yet: the road waits for its entry point.
#pragma once

#include <cstdint>

#include <AdobeSuites.h>
#include <PrGPUFilter.h>

#include "GlobalRenderLock.h"
#include "TRString.h"
#include "VideoHostGL.h"
#include "videofx.h"

class GPUBaseFilterModule : public VideoHostGL {
public:
    GPUBaseFilterModule();
    ~GPUBaseFilterModule() override;

    // The filter interface.
    virtual prSuiteError Initialize(PrGPUFilterInstance* instance);
    prSuiteError GetFrameDependencies(const PrGPUFilterRenderParams* params, csSDK_int32* queryIndex,
                                      PrGPUFilterFrameDependency* dependency);
    prSuiteError Precompute(const PrGPUFilterRenderParams* params, csSDK_int32 index, PPixHand frame);
    prSuiteError Render(const PrGPUFilterRenderParams* params, const PPixHand* frames, size_t frameCount,
                        PPixHand* outFrame);

    // IUnknown: the object is not reference counted.
    int32_t QueryInterface(const _GUID& iid, void** out) override;
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 0; }

    // IVideoHost
    bool GetParam(unsigned index, EffectParam* out, ParamType type) override;
    bool SetParam(unsigned, EffectParam*, bool) override { return false; }
    void* GetFrame(RenderInfo*, FrameParams*) override { return nullptr; }
    bool ReleaseFrame(void*, FrameParams*) override { return false; }
    void OnCustomUIEvent(UICallbackParams*) override {}
    HostInfo GetHostInfo() override;

    // Completes a prepared RenderInfo from the render in progress.
    void GetEffectRenderInfo(const PrGPUFilterRenderParams* params, RenderInfo& info);
    // A node property read as a decimal 64-bit number; the suite's result.
    prSuiteError GetProperty(const char* name, long long& out);
    // value rounded up to a multiple of step (0 for 0; value itself for step 0).
    static uint64_t RoundUp(uint64_t value, uint64_t step);

    IVideoEffect* GetEffect() const { return m_pEffect; }
    const PrGPUDeviceInfo& GetDeviceInfo() const { return m_DeviceInfo; }
    bool IsTransition() const { return m_bIsTransition; }
    const TRString& GetHostName() const { return m_strHostName; }

protected:
    virtual prSuiteError InternalRender(const PrGPUFilterRenderParams* params, const PPixHand* frames,
                                        size_t frameCount, PPixHand* outFrame) = 0;
    void SetAppInfo();
    void ReleaseSuites();

    SPBasicSuite* m_pBasic = nullptr;
    const PrSDKGPUDeviceSuite* m_pGPUDeviceSuite = nullptr;
    const PrSDKPPixSuite* m_pPPixSuite = nullptr;
    const PrSDKVideoSegmentSuite* m_pVideoSegmentSuite = nullptr;
    const PrSDKMemoryManagerSuite* m_pMemoryManagerSuite = nullptr;
    PrTimelineID m_TimelineID = 0;
    csSDK_int32 m_NodeID = 0;
    csSDK_uint32 m_DeviceIndex = 0;
    PrGPUDeviceInfo m_DeviceInfo{};
    bool m_bRManagerFromLink = false;
    IVideoEffect* m_pEffect = nullptr;
    const PrGPUFilterRenderParams* m_pRenderParams = nullptr;
    uint8_t m_Delta[255] = {};
    unsigned m_nEffectParams = 0;
    bool m_bHasPresets = false;
    bool m_bIsTransition = false;
    TRString m_strHostName{"Adobe Premiere Pro"};
    int32_t m_ApplId = PF_FourCC('P', 'P', 'r', 'o');
    uint32_t m_AppVersion[2] = {0, 0};
};
