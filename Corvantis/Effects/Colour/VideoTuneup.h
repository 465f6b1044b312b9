// "Davez Evaver": contrast, brightness, saturation and hue as one colour twist.
#pragma once

#include "ColorTwist.h"
#include "Effect.h"

class CVideoTuneup : public TEffect<CVideoTuneup> {
public:
    static constexpr const char* kName = "Davez Evaver";
    static constexpr uint32_t kCaps = 0x3C1;
    static constexpr int kDefaultsPreset = 1;
    static constexpr bool kNeedsInfo = false;

    CVideoTuneup();

    static const ParamDef s_Params[4];
    static const char* const s_szPresetNames[10];
    static const uint64_t s_llPresetData[10][4];
    static const char* const s_szToolTips[4];
    static const GPUHelper::ShaderStruct* const s_VertexList[2];
    static const GPUHelper::ShaderStruct* const s_FragmentList[2];

    // The twist of the four normalised values; eightBit puts the brightness
    // offset in 0..255 units.
    static void BuildTwist(float contrast, float brightness, float saturation, float hue, bool eightBit,
                           Processors::CColorTwist::Twist twist);

    // The twist program's uniforms for a twist (GPU brightness units).
    static void SetTwistUniforms(GLShaderProgram& p, const Processors::CColorTwist::Twist t);
    // The twist program, for the effects built on this one.
    static const GPUHelper::ShaderStruct& TwistProgram() { return *s_FragmentList[0]; }

    template <class Sample>
    bool RenderT(CpuRender& r);
    bool RenderOther(CpuRender& r);
    bool RenderPass(GpuRender& r);
};
