// "Selective Focus": a four-corner region with rounded corners stays sharp
// and the rest of the picture is blurred, through a soft mask.
#pragma once

#include "Effect.h"

class CSelectiveFocus : public TEffect<CSelectiveFocus> {
public:
    static constexpr const char* kName = "Selective Focus";
    static constexpr uint32_t kCaps = 0x3C1;

    static const ParamDef s_Params[13];
    static const char* const s_szPresetNames[19];
    static const uint64_t s_llPresetData[19][13];
    static const char* const s_szToolTips[13];
    static const GPUHelper::ShaderStruct* const s_VertexList[2];
    static const GPUHelper::ShaderStruct* const s_FragmentList[2];

    CSelectiveFocus();

    template <class Sample>
    bool RenderT(CpuRender& r);
    bool RenderPass(GpuRender& r);
};
