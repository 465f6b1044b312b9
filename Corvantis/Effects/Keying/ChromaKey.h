// "Chroma Key": pixels whose chroma lies in a wedge around the key colour's
// chroma direction lose their alpha; a wider wedge has the key's tint
// removed (spill). The alpha is then shrunk and softened.
#pragma once

#include "Effect.h"

class CChromaKey : public TEffect<CChromaKey, true> {
public:
    static constexpr const char* kName = "Chroma Key";
    static constexpr uint32_t kCaps = 0x3C5;

    static const ParamDef s_Params[7];
    static const char* const s_szPresetNames[3];
    static const uint64_t s_llPresetData[3][7];
    static const char* const s_szToolTips[7];
    static const GPUHelper::ShaderStruct* const s_VertexList[2];
    static const GPUHelper::ShaderStruct* const s_FragmentList[2];

    CChromaKey();

    // The values every path derives from the key colour (0xAABBGGRR),
    // Sensitivity, Color Range and Erase Spill.
    struct Key {
        float acceptAngle;  // A, radians
        float tanAccept;    // tan(A)
        float cotAccept;    // 1 / tan(A)
        float spillAngle;   // A_s
        float spillSlope;   // k_s
        float threshold;    // t = Sensitivity^3
        float cb, cr;       // unit key chroma direction (zero for an achromatic key)
        float magnitude;    // key chroma length, 0..255 scale
        float luma;         // key luma, 0..255 scale
    };
    static Key MakeKey(uint32_t colour, float sensitivity, float range, float spill);

    // One pixel (channels 0..1) by the float rules: alpha factor of the
    // source alpha and the new colour.
    static void KeyFloat(const Key& k, float& r, float& g, float& b, float& a);
    // The erosion element of Shrink on a picture h rows high: r = Shrink x
    // 0.05 x h rows, r x field factor x aspect wide; false when it is far
    // wider than any frame.
    static bool ShrinkElement(float shrink, int h, bool field, int aspect1024, int& w, int& r);

    template <class Sample>
    bool RenderT(CpuRender& r);
    bool RenderPass(GpuRender& r);
    bool ToolkitSupported();
};
