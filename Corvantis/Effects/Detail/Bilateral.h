// Bilateral smoothing shared by the smoothing effects: the CPU routine and
// its GPU counterpart. Both scale the window with the picture height from a
// reference of 240 lines.
#pragma once

#include "CFrame.h"
#include "GPUEffectHelper.h"
#include "GPUProcessors.h"
#include "MemoryAllocator.h"

#include <videofx.h>

// The CPU window for a picture of height lines: kernelSize scaled by
// (height / 240)^0.3 below the reference and ^0.9 above, made odd; a field
// counts twice its lines and halves the window's height.
struct BilateralWindow {
    int width;
    int height;
};
BilateralWindow BilateralWindowSize(int height, int kernelSize, bool fields);

// Whether BilateralFilter smooths a width x height region through the grid
// (constant time per pixel) rather than the exact filter.
bool BilateralFilterUsesGrid(int width, int height, float valueSigma, float positionSigma, int kernelSize,
                             bool fields);

// The alpha-last layout of the same sample type: the smoothers' GPU passes
// write red, green, blue, alpha order, and their textures say so.
inline PixelFormat AlphaLastFormat(PixelFormat f) {
    return f == PF_ARGB8 ? PF_BGRA8 : f == PF_ARGB32F ? PF_BGRA32F : f == PF_AlphaFirst ? PF_AlphaLast : f;
}

// A frame of a smoother is one field when the render's flags carry the
// field bit (0x20) and the field is the upper or lower one.
bool IsFieldRender(const RenderInfo* info);

// Smooths the colour channels of src's and dst's common top-left region into
// dst, at 8-bit precision, edges against replicated pixels; dst's alpha
// becomes src's. Both frames have the same format, one of the four host
// formats. The squared sigmas are (sigma x 40 + 0.05)^2, in grey levels and
// pixels. False, with dst untouched, for unusable arguments or a failed
// allocation or set-up. src and dst may be the same frame.
bool BilateralFilter(CFrame* src, CFrame* dst, float valueSigma, float positionSigma, int kernelSize, bool fields,
                     MemoryAllocator* allocator);

// dst = smoothed over an opaque copy of src, weighted by mask (a plane of
// src's sample type), with src's alpha: smoothed's alpha takes the mask.
// src and dst may be the same frame.
bool CompositeSmoothed(CFrame* src, CFrame* smoothed, CFrame* mask, CFrame* dst, MemoryAllocator* allocator);

// The GPU bilateral program (ssFragmentBilateral) on an effect's GL helper.
class CBilateral {
public:
    // Draws src smoothed into dst in red, green, blue, alpha order (src read
    // swapped when swapSource and src is alpha-first); kernelWidth and
    // kernelHeight scale to half-sizes of the window. Tiny sigmas or a
    // window that scales to one pixel copy src instead.
    static bool ProcessGPU(GPUEffectHelper* effect, TextureParams& src, TextureParams& dst, float valueSigma,
                           float positionSigma, int kernelWidth, int kernelHeight, GPUProcessors::BilataralMode mode,
                           bool swapSource);
    static bool IsSupportedGPU(GPUEffectHelper* effect);
};

// The bilateral program, and the first pass of "Touch Up" (the source read
// through its channel swap). Both write red, green, blue, alpha order, as
// intermediate textures hold pictures.
extern const GPUHelper::ShaderStruct ssFragmentBilateral;
extern const GPUHelper::ShaderStruct ssFragmentBilateralInit;
