// "Luma Key": pixels darker than a threshold (lighter, inverted) lose their
// alpha along a ramp whose width the contrast sets; the alpha edge is then
// softened.
#pragma once

#include "Effect.h"

class CLumaKey : public TEffect<CLumaKey, true> {
public:
    static constexpr const char* kName = "Luma Key";
    static constexpr uint32_t kCaps = 0x3C5;

    static const ParamDef s_Params[5];
    static const char* const s_szPresetNames[13];
    static const uint64_t s_llPresetData[13][5];
    static const char* const s_szToolTips[5];
    static const GPUHelper::ShaderStruct* const s_VertexList[4];
    static const GPUHelper::ShaderStruct* const s_FragmentList[4];

    CLumaKey();

    template <class Sample>
    bool RenderT(CpuRender& r);
    bool RenderPass(GpuRender& r);
};
