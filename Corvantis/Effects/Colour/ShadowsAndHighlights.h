// "Shadows and Highlights": fill light for dark areas, damping of bright
// ones and midtone contrast, driven by each pixel's grey level and a wide
// blur of its surroundings, then saturation.
#pragma once

#include "Effect.h"

#include <cstdint>

class CShadowsAndHighlights : public TEffect<CShadowsAndHighlights> {
public:
    static constexpr const char* kName = "Shadows and Highlights";
    static constexpr uint32_t kCaps = 0x3C1;

    CShadowsAndHighlights();

    static const ParamDef s_Params[10];
    static const char* const s_szPresetNames[11];
    static const uint64_t s_llPresetData[11][10];
    static const char* const s_szToolTips[10];
    static const GPUHelper::ShaderStruct* const s_VertexList[4];
    static const GPUHelper::ShaderStruct* const s_FragmentList[4];

    // The tonal curves from the normalised sliders.
    struct Curves {
        float fill, ws, dampen, wh, mc;
        Curves(float fill, float rangeS, float dampen, float rangeH, float contrast);
        float Shadow(float g) const;
        float Highlight(float g) const;
        float Midtone(float g) const;
        // The offset added to each colour channel: grey g, blurred grey b.
        float Offset(float g, float b) const { return Shadow(g) * (1 - b) - Highlight(g) * b + Midtone(g) - g; }
        // The 8-bit tables Sh, Mid and Hi.
        void Tables(int32_t sh[256], int32_t mid[256], int32_t hi[256]) const;
    };

    template <class Sample>
    bool RenderT(CpuRender& r);
    bool RenderOther(CpuRender& r);
    bool ToolkitSupported();
    bool RenderPass(GpuRender& r);
};
