// "Skin Touch Up": bilateral smoothing blended in where the colour is close
// to a chosen one (a soft colour-distance key).
#pragma once

#include "Effect.h"

class CSkinTouchUp : public TEffect<CSkinTouchUp> {
public:
    static constexpr const char* kName = "Skin Touch Up";
    static constexpr uint32_t kCaps = 0x3C1;

    static const ParamDef s_Params[4];
    static const char* const s_szPresetNames[6];
    static const uint64_t s_llPresetData[6][4];
    static const char* const s_szToolTips[4];
    static const GPUHelper::ShaderStruct* const s_VertexList[2];
    static const GPUHelper::ShaderStruct* const s_FragmentList[2];

    CSkinTouchUp();

    template <class Sample>
    bool RenderT(CpuRender& r);
    bool RenderPass(GpuRender& r);
    bool RenderOther(CpuRender&) { return false; }
};
