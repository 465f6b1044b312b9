// "Garbage Matte": cuts a picture's alpha down to a four-cornered region with
// rounded corners and a soft edge (or, inverted, removes the region).
#pragma once

#include "Effect.h"

class CGarbageMatte : public TEffect<CGarbageMatte, true> {
public:
    static constexpr const char* kName = "Garbage Matte";
    static constexpr uint32_t kCaps = 965;
    // The defaults a host sees are "Centered Square"'s.
    static constexpr int kDefaultsPreset = 1;

    static const ParamDef s_Params[10];
    static const char* const s_szPresetNames[18];
    static const uint64_t s_llPresetData[18][10];
    static const char* const s_szToolTips[10];
    static const GPUHelper::ShaderStruct* const s_VertexList[3];
    static const GPUHelper::ShaderStruct* const s_FragmentList[3];

    CGarbageMatte();

    template <class Sample>
    bool RenderT(CpuRender& r);
    bool RenderPass(GpuRender& r);
    bool ToolkitSupported();
};
