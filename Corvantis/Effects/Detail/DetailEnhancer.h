// "Detail Enhancer": unsharp masking; a scaled blurred copy of the picture
// is subtracted from a scaled copy of the picture itself.
#pragma once

#include "Effect.h"

class CDetailEnhancer : public TEffect<CDetailEnhancer, true> {
public:
    static constexpr const char* kName = "Detail Enhancer";
    static constexpr uint32_t kCaps = 0x3C1;

    static const ParamDef s_Params[2];
    static const char* const s_szPresetNames[6];
    static const uint64_t s_llPresetData[6][2];
    static const char* const s_szToolTips[2];
    static const GPUHelper::ShaderStruct* const s_VertexList[2];
    static const GPUHelper::ShaderStruct* const s_FragmentList[2];

    CDetailEnhancer();

    // The tent length for a picture of height h at definition (Definition +
    // 0.01): even, at least 2.
    static int BlurSize(int h, float definition);

    // Enhance the common region of src into dst by amount (0..2) with the
    // blur of definition; dst's alpha is not written. A failed allocation
    // copies.
    bool Process8u(CFrame* src, CFrame* dst, float amount, float definition, bool fields, MemoryAllocator* allocator);
    bool Process8uSwapped(CFrame* src, CFrame* dst, float amount, float definition, bool fields,
                          MemoryAllocator* allocator);
    bool Process32f(CFrame* src, CFrame* dst, float amount, float definition, bool fields,
                    MemoryAllocator* allocator);
    bool Process32fSwapped(CFrame* src, CFrame* dst, float amount, float definition, bool fields,
                           MemoryAllocator* allocator);

    template <class Sample>
    bool RenderT(CpuRender& r);
    bool RenderPass(GpuRender& r);

private:
    // With alphaSet, dst's alpha may be written: *alphaSet tells whether it
    // now holds the source's over the common region.
    template <class Sample>
    bool ProcessT(CFrame* src, CFrame* dst, float amount, float definition, bool fields, MemoryAllocator* allocator,
                  bool* alphaSet = nullptr);
};
