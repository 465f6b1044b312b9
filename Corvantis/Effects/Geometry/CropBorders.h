// "Crop Borders": removes bands from the frame's edges and fills them again
// by scaling, overlaying the scaled picture, extending the edges, or
// transparency, with a feathered edge around the kept rectangle.
#pragma once

#include "Effect.h"
#include "Processors.h"

#include <vector>

class CCropBorders : public TEffect<CCropBorders> {
public:
    static constexpr const char* kName = "Crop Borders";
    static constexpr uint32_t kCaps = 0x3C5;

    static const ParamDef s_Params[4];
    static const char* const s_szPresetNames[5];
    static const uint64_t s_llPresetData[5][4];
    static const char* const s_szToolTips[4];
    static const GPUHelper::ShaderStruct* const s_VertexList[2];
    static const GPUHelper::ShaderStruct* const s_FragmentList[2];

    CCropBorders();

    // The kept rectangle of a w x h frame for crop fractions h and v.
    static Processors::Rect KeptRect(float h, float v, int w, int height);

    template <class Sample>
    bool RenderT(CpuRender& r);
    bool RenderPass(GpuRender& r);
    // The styles write the source's layout over the source's size.
    bool AcceptSizes(const FrameParams& src, const FrameParams& dst) {
        return src.width == dst.width && src.height == dst.height;
    }
    bool AcceptTextureSizes(const TextureParams& src, const TextureParams& dst) {
        return src.width == dst.width && src.height == dst.height && src.format == dst.format;
    }

    // The feathered mask of rect over a frame of mask's size, as two
    // profiles: mask(x, y) = column[x] * row[y] (0..1). radiusX is already
    // doubled for field renders.
    static bool Feather(std::vector<float>& column, std::vector<float>& row, int w, int h,
                        const Processors::Rect& rect, float radiusX, float radiusY, MemoryAllocator* allocator);
    // Every channel of the first w pixels of the first h rows held to 0..1
    // (float frames; others untouched).
    static void ClampImage(CFrame* frame, int w, int h);
};
