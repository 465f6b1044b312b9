// The two effects that render the items of an overlay document: "EffectMask"
// runs source effects over the picture and shows their result where a mask
// says; "OverlayEffect" lays a media picture over the picture.
#pragma once

#include "Effect.h"
#include "EffectData.h"

#include <videofx.h>

#include <atomic>

class COverlayItemEffect : public GPUEffectHelper {
public:
    int32_t QueryInterface(const _GUID& iid, void** out) override;
    uint32_t AddRef() override { return ++m_nRef; }
    uint32_t Release() override;

    uint32_t GetCaps() override { return 0x41; }
    bool EnumParam(unsigned index, EffectParamSetup* out) override;
    const char* EnumPreset(unsigned) override { return nullptr; }
    bool EnumPresetData(unsigned, unsigned, EffectParam*) override { return false; }

protected:
    COverlayItemEffect(const ParamDef* table, unsigned count) : m_pTable(table), m_nCount(count) {}
    ~COverlayItemEffect() override = default;

private:
    const ParamDef* m_pTable;
    unsigned m_nCount;
    std::atomic<uint32_t> m_nRef{1};
};

class COverlayMaskRenderEffect : public COverlayItemEffect {
public:
    enum Param : unsigned {
        SourceEffects = 0,
        MaskSource = 1,
        MediaFile = 2,
        Invert = 3,
        MaskEffects = 4,
        Mix = 5,
        BlendingMode = 6,
        ShowMask = 7,
        ParamCount = 8,
    };
    enum Source : int32_t { SourceNone = 0, SourcePicture = 1, SourceMedia = 2 };

    COverlayMaskRenderEffect();
    const char* GetName() override { return "EffectMask"; }
    bool Render(IVideoHost* host, FrameParams* src, FrameParams* src2, FrameParams* dst, RenderInfo* info) override;
    bool GetGPUCapsGL(IVideoHost* host, GPUCaps* caps, unsigned size) override;
    bool RenderGL(IVideoHost* host, TextureParams* src, TextureParams* src2, TextureParams* dst,
                  RenderInfo* info) override;

    // The mask's fourth byte as grey over dst (opaque).
    static bool DrawMask(CFrame* mask, CFrame* dst);
    // dst = src where the mask is 0, result where it is 255, mixed between.
    static bool BlendByMask(CFrame* src, CFrame* result, CFrame* dst, CFrame* mask);

    static const ParamDef s_Params[ParamCount];
};

class COverlayRenderEffect : public COverlayItemEffect {
public:
    enum Param : unsigned {
        MediaFile = 0,
        Effects = 1,
        BlendingMode = 2,
        Mix = 3,
        ParamCount = 4,
    };

    COverlayRenderEffect();
    const char* GetName() override { return "OverlayEffect"; }
    bool Render(IVideoHost* host, FrameParams* src, FrameParams* src2, FrameParams* dst, RenderInfo* info) override;
    bool GetGPUCapsGL(IVideoHost* host, GPUCaps* caps, unsigned size) override;
    bool RenderGL(IVideoHost* host, TextureParams* src, TextureParams* src2, TextureParams* dst,
                  RenderInfo* info) override;

    static const ParamDef s_Params[ParamCount];
};

// A fresh "OverlayEffect" (overlay) or "EffectMask" (not overlay); null when
// memory runs out.
IVideoEffect* CreateItemEffect(bool overlay);

// Upside down in place; the record's flag becomes flipped when that worked.
void FlipImage(FrameParams* frame, bool flipped);
