// "Selective Touch Up": bilateral smoothing inside a four-corner region with
// rounded corners and a feathered edge (or outside it), blended in by an
// overall amount.
#pragma once

#include "Effect.h"

class CSelectiveTouchUp : public TEffect<CSelectiveTouchUp> {
public:
    static constexpr const char* kName = "Selective Touch Up";
    static constexpr uint32_t kCaps = 0x3C1;
    static constexpr int kDefaultsPreset = 1;  // "Blurry Window"

    static const ParamDef s_Params[15];
    static const char* const s_szPresetNames[11];
    static const uint64_t s_llPresetData[11][15];
    static const char* const s_szToolTips[15];
    static const GPUHelper::ShaderStruct* const s_VertexList[4];
    static const GPUHelper::ShaderStruct* const s_FragmentList[4];

    CSelectiveTouchUp();

    // Usable when the programs build and the copy, mask and bilateral
    // processors are available.
    bool ToolkitSupported();

    template <class Sample>
    bool RenderT(CpuRender& r);
    bool RenderPass(GpuRender& r);
    bool RenderOther(CpuRender&) { return false; }
};
