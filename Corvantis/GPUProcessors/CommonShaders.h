// The stored programs of the GPU toolkit (see BaseShaderHelper.h for how
// they are kept). Channel-swap uniforms are 1 for alpha-first textures.
#pragma once

#include "BaseShaderHelper.h"

namespace CommonShaders {
// Copy ("SwapChannels") and channel copy ("SwapChannelsSrc", "srcChannel";
// channels are 0 red, 1 green, 2 blue, 3 alpha in every layout).
extern const GPUHelper::ShaderStruct ssCopy_FCopy;
extern const GPUHelper::ShaderStruct ssCopy_FCopy_Channel;
// One-dimensional tent blurs of length 2 * "blurSize" + "isOdd", edges replicated.
extern const GPUHelper::ShaderStruct ssBlur_HBlur;
extern const GPUHelper::ShaderStruct ssBlur_VBlur;
// Blend modes: Texture0 the overlay (a), Texture1 the picture underneath (b);
// the result keeps b's alpha.
extern const GPUHelper::ShaderStruct ssBlend_Hue;
extern const GPUHelper::ShaderStruct ssBlend_Pop;
extern const GPUHelper::ShaderStruct ssBlend_Screen;
extern const GPUHelper::ShaderStruct ssBlend_Multiply;
extern const GPUHelper::ShaderStruct ssBlend_Lighten;
extern const GPUHelper::ShaderStruct ssBlend_Darken;
extern const GPUHelper::ShaderStruct ssBlend_Dodge;
extern const GPUHelper::ShaderStruct ssBlend_ColorBurn;
extern const GPUHelper::ShaderStruct ssBlend_Negation;
extern const GPUHelper::ShaderStruct ssBlend_SoftLight;
extern const GPUHelper::ShaderStruct ssBlend_Overlay;
// mix(Texture0, Texture1, "vMix") per channel.
extern const GPUHelper::ShaderStruct ssMix_FMix;
// 1 - value on every channel.
extern const GPUHelper::ShaderStruct ssInvert_Invert;
// One-pixel outline of "rect" in "rectColor" (0..255); other pixels discarded.
extern const GPUHelper::ShaderStruct ssRect_Rect;
// Gaussian bilateral smoothing over an "iKernelSize" window.
extern const GPUHelper::ShaderStruct ssBilateralFast;
// Maximum (minimum) over the CPU filters' elliptical element, in passes.
extern const GPUHelper::ShaderStruct ssDilateEllipseFast;   // element rows into the result
extern const GPUHelper::ShaderStruct ssDilateEllipseShift;  // edge-repeated shift
extern const GPUHelper::ShaderStruct ssDilateEllipseLevel;  // doubled run extremes
// Histogram by point splatting (attribute "Color") and by occlusion queries.
extern const GPUHelper::ShaderStruct ssHistogram_V1_Vert;
extern const GPUHelper::ShaderStruct ssHistogram_V1_Frag;
extern const GPUHelper::ShaderStruct ssHistogram_V2;
}  // namespace CommonShaders

// The region mask's programs: its blur with a constant colour outside the
// image ("colorBorder"), and applying and showing a mask (Texture1, white
// where on) over a frame (Texture0).
extern const GPUHelper::ShaderStruct ssFragmentMaskBlurV;
extern const GPUHelper::ShaderStruct ssFragmentMaskBlurH;
extern const GPUHelper::ShaderStruct ssFragmentMaskApply;
extern const GPUHelper::ShaderStruct ssFragmentMaskShow;
