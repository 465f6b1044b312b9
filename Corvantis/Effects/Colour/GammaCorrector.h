// "Gamma Corrector": one power curve on the colour channels, with an optional
// waveform, RGB parade or histogram of the result in the bottom-right corner.
#pragma once

#include "Effect.h"
#include "VideoScope.h"

class CGammaCorrector : public TEffect<CGammaCorrector> {
public:
    static constexpr const char* kName = "Gamma Corrector";
    static constexpr uint32_t kCaps = 0x23C5;

    CGammaCorrector();

    static const ParamDef s_Params[3];
    static const char* const s_szPresetNames[8];
    static const uint64_t s_llPresetData[8][3];
    static const char* const s_szToolTips[1];
    static const GPUHelper::ShaderStruct* const s_VertexList[9];
    static const GPUHelper::ShaderStruct* const s_FragmentList[9];

    // The exponent: the shown "Expand" value times the shown "Compress" value.
    static float Exponent(float expand, float compress) { return (0.75f * expand + 0.25f) * (3 * compress + 1); }
    // LUT[i] = trunc(pow(i / 255, e) * 255).
    static void BuildTable(float e, uint8_t table[256]);
    // The scope type of a "Video Scope" choice (1 waveform, 2 parade, 3 histogram).
    static int ScopeType(int choice);

    template <class Sample>
    bool RenderT(CpuRender& r);
    bool RenderPass(GpuRender& r);

private:
    // The scope's size for a region H rows high, on both roads.
    static void ScopeSize(int H, int choice, float pixelAspect, int& sw, int& sh);

    VideoScope::CVideoScope m_Scope;
};
