// The overlay engine's own programs. Swap uniforms are 1 for alpha-first
// textures; the results are written in the target's layout.
#pragma once

#include <BaseShaderHelper.h>

namespace OverlayShaders {

// mix(Texture0 (source), Texture1 (result), alpha of Texture2 (mask)).
extern const GPUHelper::ShaderStruct ssFragmentBlendWithMask;
// The mask's alpha as opaque grey.
extern const GPUHelper::ShaderStruct ssFragmentCreateMask;
// Texture0 over Texture1 by Texture0's straight alpha.
extern const GPUHelper::ShaderStruct ssFragmentAlphaBlend;
// A copy that reorders the channels for the source's and the target's layouts.
extern const GPUHelper::ShaderStruct ssCopyShaderFromInputConvert;

}  // namespace OverlayShaders
