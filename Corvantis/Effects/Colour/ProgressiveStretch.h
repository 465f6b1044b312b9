// "Progressive Stretch": a central crop scaled to the frame, its columns
// remapped through a curve symmetric about the centre so that the sides take
// more of the stretch than the middle.
#pragma once

#include "Effect.h"
#include "Processors.h"

class CProgressiveStretch : public TEffect<CProgressiveStretch> {
public:
    static constexpr const char* kName = "Progressive Stretch";
    static constexpr uint32_t kCaps = 0x3C1;

    CProgressiveStretch();

    static const ParamDef s_Params[2];
    static const char* const s_szPresetNames[6];
    static const uint64_t s_llPresetData[6][2];
    static const char* const s_szToolTips[2];
    static const GPUHelper::ShaderStruct* const s_VertexList[3];
    static const GPUHelper::ShaderStruct* const s_FragmentList[3];

    // The column curve: s the bend, k the share of the half-width that is
    // remapped progressively.
    struct StretchHelper {
        float s, k;
        // Normalised distance from the centre column (0..1) to the source's.
        float ValueY(float x) const;
    };

    // The crop and the curve for a region of w x h.
    struct Geometry {
        int w, h;
        Processors::Rect source;  // the central crop
        StretchHelper curve;
        // The source column (as a float) of output column x.
        float SourceColumn(int x) const;
    };
    static Geometry MakeGeometry(int w, int h, float stretch, float crop);

    template <class Sample>
    bool RenderT(CpuRender& r);
    bool RenderPass(GpuRender& r);
};
