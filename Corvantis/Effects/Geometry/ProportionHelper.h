// "Proportion Helper": a composition guide (thirds, golden section, golden
// spiral and its sections, golden triangles, diagonals) laid over the
// picture in negative, mirrored, scaled, rotated and placed anywhere.
#pragma once

#include "Effect.h"

class CProportionHelper : public TEffect<CProportionHelper> {
public:
    static constexpr const char* kName = "Proportion Helper";
    static constexpr uint32_t kCaps = 0x3C1;
    static constexpr bool kOffersGPU = false;

    static const ParamDef s_Params[8];
    static const char* const s_szPresetNames[7];
    static const uint64_t s_llPresetData[7][8];
    static const char* const s_szToolTips[8];

    CProportionHelper();

    // One 8-bit plane: 255 no guide, 0 full guide.
    struct Mask {
        uint8_t* data;
        int w, h, stride;
        uint8_t* Row(int y) const { return data + static_cast<ptrdiff_t>(y) * stride; }
        // The pixel takes v where v is darker than what it holds.
        void Darken(int x, int y, int v) const {
            if (x >= 0 && y >= 0 && x < w && y < h && v < Row(y)[x]) Row(y)[x] = static_cast<uint8_t>(v);
        }
    };

    // An anti-aliased one-pixel line (the two pixels across the exact
    // position share the coverage; the end pixels count half).
    static void DrawLine(const Mask& mask, float x0, float y0, float x1, float y1);
    // The quarter of an ellipse filling the w x h rectangle at (x, y), from
    // its top-left to its bottom-right corner around the top-right one,
    // mirrored within the rectangle as asked.
    static void DrawArc(const Mask& mask, int x, int y, int w, int h, bool mirrorX, bool mirrorY);
    // The corner of a w x h box centred at (px, py) after a rotation by e degrees.
    static void FindCornerPosition(int px, int py, int w, int h, int e, int* x, int* y);

    // A colour channel under guide coverage m (255 none, 0 full): the
    // negative mixed with the colour by m.
    static uint8_t Negative(uint8_t c, int m) { return uint8_t(((255 - c) * (255 - m) + c * m) >> 8); }
    static float Negative(float c, int m) {
        const float mf = float(m) * 0.003921569f;
        return (1 - c) * (1 - mf) + mf * c;
    }

    template <class Sample>
    bool RenderT(CpuRender& r);
};
