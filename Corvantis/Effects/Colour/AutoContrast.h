// "Auto Contrast": black and white points measured from the histograms of a
// blurred copy (inside a 5 % border), the colour stretched between them,
// then each pixel's colour deviation from its grey mean scaled ("Vibrance").
#pragma once

#include "Effect.h"

#include <atomic>
#include <cstdint>

class CAutoContrast : public TEffect<CAutoContrast> {
public:
    static constexpr const char* kName = "Auto Contrast";
    static constexpr uint32_t kCaps = 0x3C1;
    // A BGRA source may go to an ARGB destination and the other way round.
    static constexpr bool kLayoutPairs = true;

    CAutoContrast();

    static const ParamDef s_Params[2];
    static const char* const s_szPresetNames[8];
    static const uint64_t s_llPresetData[8][2];
    static const char* const s_szToolTips[2];
    static const GPUHelper::ShaderStruct* const s_VertexList[3];
    static const GPUHelper::ShaderStruct* const s_FragmentList[3];

    // Red, green and blue counts of 256 bins.
    using Histogram = uint32_t[3][256];

    // The histograms of the w x h window at (x0, y0) of an 8-bit frame
    // (BGRA or ARGB); false for other formats.
    static bool CountWindow8(const CFrame& frame, int x0, int y0, int w, int h, Histogram out);

    // The points of the 8-bit rule on the 0..256 scale; the float rule on
    // bins of 1/257 gives them on the 0..1 scale.
    static void FindMinMax8(const Histogram h, float intensity, int& black, int& white);
    static void FindMinMaxFloat(const Histogram h, float intensity, float& black, float& white);
    // The occlusion-query road's points on the 0..1 scale (0 when no bin
    // passes the threshold).
    static void FindMinMaxQuery(const Histogram h, float intensity, float& black, float& white);

    // How the GPU measures the histogram: by splatting points, by occlusion
    // queries, or the first the context supports.
    enum class HistogramRoad { Any, PointSplat, OcclusionQuery, None };
    void SetHistogramRoad(HistogramRoad road) { m_road = road; }
    // The road the last GPU render took (None when it failed before one).
    HistogramRoad LastHistogramRoad() const { return m_lastRoad.load(); }

    template <class Sample>
    bool RenderT(CpuRender& r);
    bool ToolkitSupported();
    bool RenderPass(GpuRender& r);

private:
    bool PointSplatPass(GpuRender& r, const TextureParams& input, float intensity, float vibrance);
    bool OcclusionQueryPass(GpuRender& r, const TextureParams& input, float intensity, float vibrance);

    std::atomic<HistogramRoad> m_road{HistogramRoad::Any};
    std::atomic<HistogramRoad> m_lastRoad{HistogramRoad::None};
};
