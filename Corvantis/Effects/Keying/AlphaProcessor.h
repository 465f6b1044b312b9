// "Alpha Processor": reshapes the alpha of a keyed or masked picture: an
// elliptical minimum (shrink) or maximum (grow), a soft edge, inversion,
// premultiplied colours or the mask as a black and white picture.
#pragma once

#include "Effect.h"

class CAlphaProcessor : public TEffect<CAlphaProcessor, true> {
public:
    static constexpr const char* kName = "Alpha Processor";
    static constexpr uint32_t kCaps = 965;

    static const ParamDef s_Params[5];
    static const char* const s_szPresetNames[8];
    static const uint64_t s_llPresetData[8][5];
    static const char* const s_szToolTips[5];
    static const GPUHelper::ShaderStruct* const s_VertexList[2];
    static const GPUHelper::ShaderStruct* const s_FragmentList[2];

    CAlphaProcessor();

    // The sizes of one render of a W x H picture: the structuring element
    // (width, height; zero at Grow 0.5) and the soft edge (zero without Blur).
    struct Sizes {
        bool shrink, grow;
        float elementW, elementH;
        float softX, softY;
        // The element's sides in pixels as the filters take them; false when
        // the element leaves the mask as it is.
        bool Element(int& w, int& h) const;
    };
    static Sizes MakeSizes(float grow, float blur, int W, int H, float aspect, bool field);

    template <class Sample>
    bool RenderT(CpuRender& r);
    bool RenderPass(GpuRender& r);
};
