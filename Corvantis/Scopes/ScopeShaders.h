// The programs of the GPU scopes, also used by the effects that show scopes.
// Fragment stages sample their textures over the quad's unit coordinate
// (gl_TexCoord[0]) stretched edge to edge onto each texture's image.
#pragma once

#include "BaseShaderHelper.h"
#include "CommonShaders.h"

// Texture0 with "SwapChannelsSrc" (1: read alpha-first).
extern const GPUHelper::ShaderStruct ssCopyShaderFromInput;
// Texture0 over Texture1 by Texture0's straight alpha, as CAlphaBlend does:
// colour F a + B k, alpha a + k, k = b (1 - a); "SwapChannelsSrc0",
// "SwapChannelsSrc1" and "SwapChannelsDst" swap the inputs and the output.
extern const GPUHelper::ShaderStruct ssFragmentAlphaBlend;
// The four stacked histogram bands of a 256 x 1 texture of counts (blue,
// green, red, luma in storage order), each scaled by its maximum in
// "vMaxValues" (red, green, blue, luma), over "vBackgroundColor".
extern const GPUHelper::ShaderStruct ssFragmentHistogramDrawer;
// Per texel, into a BGRA float texture: R + 256 G and B as bytes, then the
// column and row offsets of the hue/saturation point from the plot centre
// (angle hue x "fConvertHue", radius saturation x "fConvertSat").
extern const GPUHelper::ShaderStruct ssFragmentHSVforVectorScope;
// Per texel, into a BGRA 8-bit texture: the red-difference chroma in the
// first byte and the blue-difference chroma in the second, 127 for none.
extern const GPUHelper::ShaderStruct ssFragmentCbCrforVectorScope;

// The vertex and fragment stages of every program the GPU scopes build, as
// list entries (in pairs) for the capability checks of the effects that show
// scopes.
#define TR_SCOPE_VERTEX_STAGES                                                                        \
    &CommonShaders::ssVertexDefault, &CommonShaders::ssVertexDefault, &CommonShaders::ssVertexDefault, \
        &CommonShaders::ssVertexDefault, &CommonShaders::ssVertexDefault, &CommonShaders::ssVertexBiTexture
#define TR_SCOPE_FRAGMENT_STAGES                                                                          \
    &ssCopyShaderFromInput, &ssFragmentHistogramDrawer, &ssFragmentHSVforVectorScope,                    \
        &ssFragmentCbCrforVectorScope, &CommonShaders::ssCopy_FCopy, &ssFragmentAlphaBlend
