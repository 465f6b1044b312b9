// The adapter host object: serves the transition effect of the host bundle
// as its host, over one command of the Adobe application.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

#include <AdobeCustomUI.h>
#include <AdobeEffect.h>
#include <AdobeSuites.h>

#include "EffectPreset.h"
#include "GlobalRenderLock.h"
#include "Lock.h"
#include "SimpleList.h"
#include "TRString.h"
#include "VideoHostGL.h"
#include "videofx.h"

// Identity of the deliverable (one definition per transition).
extern const char* const g_szFamilyName;
extern const unsigned g_nEffectID;
extern const char* const g_szEffectName;

// Width and height: the dimension-cache value and the "Options" data.
struct CG_ArbData {
    int32_t width;
    int32_t height;
};

struct tagPOINT {
    int32_t x;
    int32_t y;
};

struct tagRECT {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// Extra record of the changed-parameter command.
struct PF_UserChangedParamExtra {
    A_long param_index;
};

class CAEHost : public VideoHostGL, public GlobalRenderLock, public IMemoryAllocator {
public:
    struct _tagPF_AllocInfo {
        PF_Handle handle;
        void* pointer;
    };

    // Kinds of the frame record handed out by GetFrame.
    enum : int32_t { FrameRecordCopy = 1, FrameRecordLayer = 2 };
    static constexpr size_t kFrameRecordSize = 184;
    static constexpr unsigned kMaxEffectParams = 255;
    // Reference constant of the "Options" definition.
    static constexpr uint32_t kOptionsRefcon = 0x4F505453;
    static constexpr uint32_t kCapsUnboundedPoint = 0x40000;

    CAEHost(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_LayerDef* output,
            unsigned effectNumber);

    // IUnknown
    int32_t QueryInterface(const _GUID& iid, void** out) override;
    uint32_t AddRef() override;
    uint32_t Release() override;

    // IVideoHost
    bool GetParam(unsigned index, EffectParam* out, ParamType type) override;
    bool SetParam(unsigned index, EffectParam* value, bool flag) override;
    void* GetFrame(RenderInfo* when, FrameParams* out) override;
    bool ReleaseFrame(void* record, FrameParams* frame) override;
    void OnCustomUIEvent(UICallbackParams* params) override;
    HostInfo GetHostInfo() override;

    // IMemoryAllocator
    bool Allocate(void** out, size_t size) override;
    void Free(void* block) override;
    bool AllocatePicture(uint8_t** out, int width, int height, int bytesPerPixel, int* stride) override;
    void FreePicture(uint8_t* picture) override;

    // Commands.
    PF_Err GlobalSetup();
    PF_Err GlobalSetdown();
    PF_Err ParamsSetup(IVideoEffect* effect);
    PF_Err SequenceSetup();
    PF_Err SequenceResetup();
    PF_Err SequenceSetdown();
    PF_Err Render();
    PF_Err OnChangedParam(A_long index);
    PF_Err HandleEvent(void* extra);
    PF_Err HandleArbitrary(void* extra);
    PF_Err PreRender(void* extra);
    PF_Err SmartRender(void* extra);

    // Application.
    void SetAppInfo();
    static bool IsPremiereCS4andAbove();
    static bool IsPremiereCS6andAbove();
    static bool IsPremiereCCandAbove();
    static bool IsPremierePro() { return m_ApplId.load() == PF_ApplId_PremierePro; }
    static bool IsAfterEffects() { return m_ApplId.load() == PF_ApplId_AfterEffects; }

    // Sequence data and the dimension cache.
    bool IsNeedUseSequenceData();
    int32_t GetIDFormSequenceData();
    PF_Err GetCachedData(CG_ArbData* out);
    void ClearCachedData();

    // Parameters.
    bool SetAEParam(PF_ParamDef* def, EffectParam* value);
    static std::string GetPresetList(IVideoEffect* effect, int* count);
    static bool IsRegisteredParam(const EffectParamSetup& setup, int* openGroups);

    // Presets.
    bool onPresetChanged(unsigned index, CEffectPreset* out);
    CEffectPreset GetCurrentPreset();
    bool DoLoadPreset(CEffectPreset* preset);
    bool DoSavePreset(CEffectPreset* preset);

    // The "Options" strip.
    bool onPopupInfo();
    bool onPopupHelp();
    void AcquireButtonColors(const A_long* types, DRAWBOT_ColorRGBA* out, int count);

    // Rendering.
    PF_Err DoActualRender(FrameParams* src, FrameParams* src2, FrameParams* dst);
    void RenderCPU(IVideoEffect* effect, FrameParams* src, FrameParams* src2, FrameParams* dst);
    bool RenderGL(IVideoGPUEffect* gpuEffect, FrameParams* src, FrameParams* src2, FrameParams* dst);
    void GetRenderInfo(RenderInfo* info);
    FrameParams DuplicateFrame(const FrameParams& src, IFrameProcessor* processor, bool swap);
    void SwapChannelsCPU(FrameParams& frame);

    // Render road decision without rendering.
    bool IsSupportedGPU();

    // Query helpers.
    static TRString getAdobeBundleVersion();
    bool HasPresets();
    static unsigned GetPresetCount(IVideoEffect* effect);
    PF_Err ParamsSetup();
    PF_Err UpdateParamsUI();
    CG_ArbData GetCachedDimension();
    CCritSect* GetGlobCritSect();
    bool IsEffectUsesTimeAccess();
    static tagRECT GetButtonRect(const tagPOINT& origin, int index);
    static bool PointInRect(const tagPOINT& point, const tagRECT& rect);
    static bool PointInRect(const tagPOINT& point, const PF_LRect& rect);
    static DRAWBOT_ColorRGBA AppColorToDRAWBOTColor(const PF_App_Color& color);
    PF_Err AcquireBackgroundColor(PF_App_Color* color);
    int DoPopup() { return 0; }
    void* GetForegroundWindow() { return nullptr; }

    // State seen by the tests of the adapter.
    IVideoEffect* GetEffect() const { return m_pEffect; }
    bool HasSecondInput() const { return m_bHasSecondInput; }
    int32_t GetSecondInputIndex() const { return m_nSecondInputIndex; }
    bool HasPointParam() const { return m_bHasPointParam; }
    uint64_t GetAllocationCount() const { return m_AllocList.count(); }

    // Process-wide state.
    static std::atomic<int32_t> m_ApplId;
    static std::atomic<int32_t> m_NLEVersion;
    static TRString m_strHostName;  // written under m_AppInfoLock
    static CCritSect m_PProLock;
    // Written by global set-up while other commands may run: each is read
    // and written whole.
    static std::atomic<PixelFormat> m_pfNativeFormat;
    static std::atomic<bool> m_bFlippedFlag;
    static std::atomic<bool> bNeedSwapChannelsForSecondTransitionFrame;
    // The host name as GetHostInfo hands it out (a text that never changes).
    static std::atomic<const char*> m_pszHostName;
    static CCritSect m_AppInfoLock;
    // The last GPU probe found no usable GPU road, and the last "Forced
    // CPU" answer seen (-1 none, 0 not forced, 1 forced).
    static std::atomic<bool> m_bGPUProbeFailed;
    static std::atomic<int> m_nSeenForcedCPU;

private:
    ~CAEHost() override;

    // Application memory handles (the application's callbacks, else the
    // classic memory calls).
    PF_Handle NewHostHandle(size_t size);
    void* LockHostHandle(PF_Handle handle);
    void UnlockHostHandle(PF_Handle handle);
    void DisposeHostHandle(PF_Handle handle);
    size_t HostHandleSize(PF_Handle handle);
    // A copy of a frame into a new picture of this host, without the frame
    // processor; an empty description when no memory can be had.
    FrameParams CopyFrame(const FrameParams& src);

    FrameParams PrepareBGRABuffer(int width, int height, int rowBytes, const void* pixels, uint8_t** picture,
                                  bool swap, bool flip);
    PF_Handle NewOptionsHandle();
    PF_Err AddParam(PF_ParamDef* def);
    PF_Err AddBtnStripControl();
    PF_Err RegisterEffectParam(unsigned index, const EffectParamSetup& setup, std::vector<A_long>* groups);
    PF_ParamDef* ParamAt(A_long position);
    PF_Err DrawEvent(PF_EventExtra* event);
    PF_Err DrawButton(const void* suites, DRAWBOT_DrawRef drawing, const tagRECT& rect, int index);
    int ButtonAt(const PF_EventExtra* event, const PF_Point& where);
    void UpdateChangedParam(A_long position, const EffectParam* value);
    void SetPopupToSeparator(PF_ParamDef* popup);
    A_long AdobeIndexOf(unsigned index) const;
    RenderInfo PreparedRenderInfo();
    IFrameProcessor* AcquireFrameProcessor();
    bool CheckoutLayer(A_long index, A_long time, PF_ParamDef* def);
    void CheckinLayer(PF_ParamDef* def);
    void UpdateSwapFlagFromAppVersion();
    PF_Err RegisterTransitionInput();
    void RegisterPixelFormat();
    void WarmUpGL();
    bool ReadForcedCPU(bool* forced);
    bool ParamTypeOf(unsigned index, ParamType* type);
    int32_t DecideRenderType(IVideoGPUEffect** gpu);

    unsigned m_nEffectNumber;
    bool m_bHasPresets = false;
    PF_InData* in_data;
    PF_OutData* out_data;
    PF_ParamDef** params;
    PF_LayerDef* output;
    SimpleList<_tagPF_AllocInfo> m_AllocList;
    uint8_t m_Delta[kMaxEffectParams];
    IVideoEffect* m_pEffect = nullptr;
    std::atomic<uint32_t> m_nRefCount{1};
    bool m_bHasSecondInput = false;
    int32_t m_nSecondInputIndex = -1;
    bool m_bHasPointParam = false;
    CG_ArbData m_CachedDimensions = {0, 0};
    unsigned m_nEffectParams = 0;
};

// Adapter-wide state, created in this order when the plug-in loads.
extern CEffectPreset CommonPreset;
extern CCritSect CommonPresetLock;
extern bool g_bFirstThread;
extern std::map<PF_ProgPtr, CG_ArbData> g_DimensionMap;
extern std::list<PF_ProgPtr> g_ProgPtrList;
// Serialises every access to the dimension cache.
extern CCritSect g_DimensionLock;
