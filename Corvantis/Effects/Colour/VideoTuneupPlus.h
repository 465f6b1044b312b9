// "Davez Evaver Plus": "Davez Evaver" with contrast pivoting on an adjustable
// centre, and the corrected picture shown with a scope in its corner or as a
// four-part screen of waveform, vectorscope, histogram and picture.
#pragma once

#include "ColorTwist.h"
#include "Effect.h"
#include "VideoScope.h"

class CVideoTuneupPlus : public TEffect<CVideoTuneupPlus> {
public:
    static constexpr const char* kName = "Davez Evaver Plus";
    static constexpr uint32_t kCaps = 0x23C1;
    static constexpr bool kNeedsInfo = false;

    CVideoTuneupPlus();

    static const ParamDef s_Params[6];
    static const char* const s_szPresetNames[14];
    static const uint64_t s_llPresetData[14][6];
    static const char* const s_szToolTips[1];
    static const GPUHelper::ShaderStruct* const s_VertexList[9];
    static const GPUHelper::ShaderStruct* const s_FragmentList[9];

    // The twist of the five normalised values; eightBit puts the pivot and
    // the brightness offset in 0..255 units.
    static void BuildTwist(float contrast, float centre, float brightness, float saturation, float hue,
                           bool eightBit, Processors::CColorTwist::Twist twist);
    // Contrast factor K of the "Contrast" value.
    static float ContrastFactor(float c) { return 3.8f * (c - 0.04f) * (c - 0.04f) + 0.2f; }

    // Sizes scope for picture and draws one scope of type into it; false
    // when the scope frame cannot be made.
    bool InitAndDrawScope(CFrame* picture, CFrame& scope, MemoryAllocator* allocator, int type, RenderInfo* info);
    // The size of a scope of type for a w x h picture, on both roads.
    static void ScopeSize(int w, int h, int type, float pixelAspect, int& sw, int& sh);

    template <class Sample>
    bool RenderT(CpuRender& r);
    bool RenderOther(CpuRender& r);
    bool RenderPass(GpuRender& r);

private:
    void ShowScopes(CpuRender& r, int choice);

    VideoScope::CVideoScope m_Scope;
};
