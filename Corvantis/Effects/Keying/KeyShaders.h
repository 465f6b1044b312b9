// Programs the keyers share.
#pragma once

#include "BaseShaderHelper.h"

// The mask view of a keyed picture (alpha-last): colour = 1 - alpha, opaque.
extern const GPUHelper::ShaderStruct ssFragmentCreateMask;
extern const GPUHelper::ShaderStruct ssFragmentChromaKeyFinal;
// 3 x 3 average of every channel, edges replicated.
extern const GPUHelper::ShaderStruct ssFragmentFilterLowpass;

namespace KeyAlpha {
// Sets target, binds program for it and makes it the helper's current one.
bool BeginPass(GPUHelper& helper, GLShaderProgram& program, const TextureParams& target);
// Leaves no program current and releases the render target.
void EndPasses(GPUHelper& helper);
// The last step for an image that holds its own format's channel order (as
// the toolkit's mask programs write it): GPUHelper::CopyWithConvert swapping
// exactly when the two orders differ.
bool CopyToDestination(GPUHelper& helper, const TextureParams& src, const TextureParams& dst);
}  // namespace KeyAlpha
