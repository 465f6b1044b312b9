// "Sharpen": a 3 x 3 convolution whose centre weight grows with the strength.
#pragma once

#include "Effect.h"

class CSharpen : public TEffect<CSharpen> {
public:
    static constexpr const char* kName = "Sharpen";
    static constexpr uint32_t kCaps = 0x3C1;
    static constexpr bool kNeedsInfo = false;

    static const ParamDef s_Params[1];
    static const char* const s_szPresetNames[4];
    static const uint64_t s_llPresetData[4][1];
    static const char* const s_szToolTips[1];
    static const GPUHelper::ShaderStruct* const s_VertexList[2];
    static const GPUHelper::ShaderStruct* const s_FragmentList[2];

    CSharpen();

    // The kernel's b for an effective strength s (0 to 0.9): the outer
    // weights are -1/b, the centre 1 + 8/b.
    static float KernelB(float s) { return ((1 - s) * 1.9f + 0.1f) * 8; }
    // The effective strength of a "Strength" value: 0.9 x, x taken within
    // 0..1 (not a number counts as 0), so that b stays positive.
    static float EffectiveStrength(float x) { return x > 0 ? 0.9f * (x < 1 ? x : 1.0f) : 0.0f; }

    // Sharpens the common region of src into dst, edges against replicated
    // neighbours; s not above 0 (or missing pixels) copies and gives false.
    bool Process(CFrame* src, CFrame* dst, float s, MemoryAllocator* allocator);
    // R, G and B of a float frame to 0..1.
    bool ClampImage(CFrame* frame);

    template <class Sample>
    bool RenderT(CpuRender& r);
    bool RenderPass(GpuRender& r);

private:
    template <class Sample>
    bool ProcessT(CFrame* src, CFrame* dst, float s, MemoryAllocator* allocator, bool sourceAlpha);
};
