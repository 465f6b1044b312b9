// "Dual Booster": the picture split by luma into a dark and a light band,
// each with its own colour and brightness, mixed again by a soft luma mask.
#pragma once

#include "ColorTwist.h"
#include "Effect.h"

class CDualBooster : public TEffect<CDualBooster> {
public:
    static constexpr const char* kName = "Dual Booster";
    static constexpr uint32_t kCaps = 0x3C1;

    CDualBooster();

    static const ParamDef s_Params[13];
    static const char* const s_szPresetNames[14];
    static const uint64_t s_llPresetData[14][13];
    static const char* const s_szToolTips[13];
    static const GPUHelper::ShaderStruct* const s_VertexList[2];
    static const GPUHelper::ShaderStruct* const s_FragmentList[2];

    // Flattens a group slider's response near the middle; keeps 0, 0.5, 1.
    static float Ease(float x);
    // Crossover gain of the mask from the "Blend" value.
    static float CrossoverGain(float blend);

    template <class Sample>
    bool RenderT(CpuRender& r);
    bool ToolkitSupported();
    bool RenderPass(GpuRender& r);
};
