// "Region Scope": the picture passes through unchanged, with a video scope of
// a rectangular region laid in a corner that the region does not cover, and
// the region outlined in green.
#pragma once

#include "Effect.h"
#include "VideoScope.h"

#include <ipp.h>

class CRegionScope : public TEffect<CRegionScope> {
public:
    static constexpr const char* kName = "Region Scope";
    static constexpr uint32_t kCaps = 0x23C5;

    CRegionScope();

    static const ParamDef s_Params[6];
    static const char* const s_szPresetNames[7];
    static const uint64_t s_llPresetData[7][6];
    static const char* const s_szToolTips[1];
    static const GPUHelper::ShaderStruct* const s_VertexList[8];
    static const GPUHelper::ShaderStruct* const s_FragmentList[8];

    // The region of a W x H frame (storage rows) for the normalised position
    // and size; flipped: row 0 is the top of the picture.
    static IppiRect Region(int W, int H, float px, float py, float width, float height, bool flipped);
    // The scope's place: (5, 5) unless a scope there would touch the region,
    // else the opposite corner. x, y are set; width and height are the scope's.
    static IppiRect FindPlaceForRect(int frameWidth, int frameHeight, IppiRect region, int scopeWidth,
                                     int scopeHeight, bool unused = false);
    // Scope size for a destination of w x h and pixel aspect.
    static void ScopeSize(int w, int h, int type, float aspect, int& sw, int& sh);

    template <class Sample>
    bool RenderT(CpuRender& r);
    bool RenderOther(CpuRender& r);
    bool RenderPass(GpuRender& r);

private:
    bool ReadRegion(const ParamValues& p, int W, int H, bool flipped, IppiRect& region, int& type);

    VideoScope::CVideoScope m_Scope;
};
