// "Pixelator": an elliptical region of the picture is replaced by large
// averaged blocks, softly blended into the picture around it.
#pragma once

#include "Effect.h"

#include <vector>

class CPixelator : public TEffect<CPixelator, true> {
public:
    static constexpr const char* kName = "Pixelator";
    static constexpr uint32_t kCaps = 961;

    static const ParamDef s_Params[5];
    static const char* const s_szPresetNames[5];
    static const uint64_t s_llPresetData[5][5];
    static const char* const s_szToolTips[5];
    static const GPUHelper::ShaderStruct* const s_VertexList[2];
    static const GPUHelper::ShaderStruct* const s_FragmentList[2];

    CPixelator();

    // The ellipse and blocks of one render of a w x h picture.
    struct Layout {
        int xc, yc;  // centre, pixels
        int rx, ry;  // semi-axes, pixels
        int bw, bh;  // block size, pixels
        int soften;  // mask blur length
    };
    // False for a value that is not a finite number; sliders are held to 0..1.
    static bool MakeLayout(const ParamValues& p, int w, int h, bool flipped, const RenderInfo* info, Layout& out);

    // The outline of the ellipse (midpoint algorithm) into an 8-bit or float
    // plane with value v (255 or 1.0), points outside the plane skipped.
    static void DrawEllipse(CFrame& plane, int xc, int yc, int rx, int ry);
    // 4-connected fill of the region of the seed's value with the outline's.
    static void FloodFill(CFrame& plane, int x, int y);
    // What the outline and its fill from the centre cover in each of the h
    // rows of a w-wide plane: the pixels less than spans[y] columns from the
    // centre column (0: none).
    static void EllipseSpans(int h, int w, int yc, int rx, int ry, std::vector<float>& spans);

    template <class Sample>
    bool RenderT(CpuRender& r);
    bool RenderPass(GpuRender& r);
};
