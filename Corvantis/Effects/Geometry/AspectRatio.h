// "Aspect Ratio": a letterbox of a chosen share of the frame, with the
// picture windowed or fitted into it, a frame colour and rounded corners.
#pragma once

#include "Effect.h"

#include <cmath>

class CAspectRatio : public TEffect<CAspectRatio, true> {
public:
    static constexpr const char* kName = "Aspect Ratio";
    static constexpr uint32_t kCaps = 0x3C5;

    static const ParamDef s_Params[8];
    static const char* const s_szPresetNames[18];
    static const uint64_t s_llPresetData[18][8];
    static const char* const s_szToolTips[8];
    static const GPUHelper::ShaderStruct* const s_VertexList[2];
    static const GPUHelper::ShaderStruct* const s_FragmentList[2];

    CAspectRatio();

    // The box, window and corner geometry of one render.
    struct Layout {
        int w, h;         // frame
        int bw, bh;       // box
        int ox, oy;       // box origin
        int cx, cy;       // crop inset
        int ux, uy;       // window origin in the source
        int R, rx, ry;    // corner radius and extents (kept inside the box)
        float x2, y2;     // 1 / aspect², q²
        bool fit;
        uint8_t red, green, blue, alpha;  // fill colour
        float opacity;
        uint32_t Argb() const {
            return (uint32_t(alpha) << 24) | (uint32_t(red) << 16) | (uint32_t(green) << 8) | blue;
        }
        // Pixel (i, j) of a corner lies outside the rounding.
        bool Outside(int i, int j) const {
            return float(R) * float(R) < std::floor(float(i) * float(i) * x2 + float(j) * float(j) * y2);
        }
    };
    static Layout MakeLayout(const ParamValues& p, const RenderInfo* info, int w, int h, int srcW, int srcH,
                             bool srcFlipped);

    template <class Sample>
    bool RenderT(CpuRender& r);
    bool RenderOther(CpuRender& r);
    bool RenderPass(GpuRender& r);
    bool AcceptSizes(const FrameParams& src, const FrameParams& dst) {
        return src.width == dst.width && src.height == dst.height;
    }
    bool AcceptTextureSizes(const TextureParams& src, const TextureParams& dst) {
        return src.width == dst.width && src.height == dst.height;
    }

private:
    // Fills dst and places the picture in the box (steps before the corners);
    // false when a copy of the source it needs cannot be made.
    bool Letterbox(CpuRender& r, const Layout& l);
};
