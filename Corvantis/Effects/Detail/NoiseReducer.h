// "Noise Reducer": each colour plane is split by a one-level wavelet
// transform, the bands are smoothed with a bilateral filter except where the
// approximation shows an edge, and the plane is rebuilt. CPU only.
#pragma once

#include "Effect.h"

class CNoiseReducer : public TEffect<CNoiseReducer> {
public:
    static constexpr const char* kName = "Noise Reducer";
    static constexpr uint32_t kCaps = 0x3C1;
    static constexpr bool kOffersGPU = false;

    static const ParamDef s_Params[2];
    static const char* const s_szPresetNames[5];
    static const uint64_t s_llPresetData[5][2];
    static const char* const s_szToolTips[2];

    CNoiseReducer();

    // The filter's terms from "Reduction" and "Edges".
    struct Settings {
        float valueVariance;
        float positionVariance;
        float cannyLow;
        float cannyHigh;
    };
    static Settings Derive(float reduction, float edges);
    // The bilateral window of the bands for a picture width (odd, at least 3).
    static int Window(int width);

    // Denoises the colour planes of src into dst (at least as large, same
    // format); dst's alpha becomes src's. Frames under 5 pixels either way
    // are refused. False leaves dst as it was.
    bool DenoiseFilter(MemoryAllocator* allocator, CFrame* src, CFrame* dst, float valueVariance,
                       float positionVariance, float cannyLow, float cannyHigh, bool keepEdges);
    // Denoises one float plane in place (samples 0..1 when unitRange, else
    // 0..255); its outer two rows and columns repeat the pixels inside.
    bool Filter_32fC1R(MemoryAllocator* allocator, CFrame* plane, float valueVariance, float positionVariance,
                       int window, float cannyLow, float cannyHigh, bool keepEdges, bool unitRange);

    // Copies the w x h block at (x, y) of a float plane into dst at (border,
    // border) and fills dst's border of that width by wrapping the block
    // around, however wide the border is against the block. src and dst may
    // be the same plane with the block already in place. False, writing
    // nothing, when dst cannot hold block and border.
    static bool CopyWrapBorder(CFrame& src, int x, int y, int w, int h, CFrame& dst, int border);

    template <class Sample>
    bool RenderT(CpuRender& r);
    bool RenderOther(CpuRender&) { return false; }
};
