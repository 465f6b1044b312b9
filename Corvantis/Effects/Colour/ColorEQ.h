// "Color EQ": a colour twist kept only where a colour-distance key selects
// the picture, over the unchanged source.
#pragma once

#include "Effect.h"

class CColorEQ2 : public TEffect<CColorEQ2> {
public:
    static constexpr const char* kName = "Color EQ";
    static constexpr uint32_t kCaps = 0x3C1;

    CColorEQ2();

    static const ParamDef s_Params[8];
    static const char* const s_szPresetNames[20];
    static const uint64_t s_llPresetData[20][8];
    static const char* const s_szToolTips[8];
    static const GPUHelper::ShaderStruct* const s_VertexList[3];
    static const GPUHelper::ShaderStruct* const s_FragmentList[3];

    // Horizontal scale of the key's softening: 2 for a field render (field
    // code other than 3), 1 otherwise, times the pixel aspect.
    static float KeyXScale(const RenderInfo* info);

    template <class Sample>
    bool RenderT(CpuRender& r);
    bool ToolkitSupported();
    bool RenderPass(GpuRender& r);
};
