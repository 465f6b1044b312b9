/*
 * Holds the GLSL text of four fragment programs and wraps each for the shader helper. Each program
 * reorders texels as it reads them and its colour as it writes, so the arithmetic in between can
 * rely on alpha being in .a whatever the texture layouts.
 */
#include "OverlayShaders.h"

namespace {

// Alpha is mixed along with colour. A mask alpha of 0.25 gives three quarters source and one
// quarter result.
const char kBlendWithMask[] = TR_GLSL_PRELUDE R"GLSL(
varying vec2 texCoord0;
varying vec2 texCoord1;
varying vec2 texCoord2;
uniform int SwapChannelsSrc0;
uniform int SwapChannelsSrc1;
uniform int SwapChannelsSrc2;
uniform int SwapChannelsDst;
void main() {
    vec4 s = TR_SWAP(SwapChannelsSrc0, texture2D(Texture0_texture, texCoord0));
    vec4 r = TR_SWAP(SwapChannelsSrc1, texture2D(Texture1_texture, texCoord1));
    float m = TR_SWAP(SwapChannelsSrc2, texture2D(Texture2_texture, texCoord2)).a;
    gl_FragColor = TR_SWAP(SwapChannelsDst, mix(s, r, m));
}
)GLSL";

const char kCreateMask[] = TR_GLSL_PRELUDE R"GLSL(
varying vec2 texCoord0;
uniform int SwapChannelsSrc;
uniform int SwapChannelsDst;
void main() {
    float m = TR_SWAP(SwapChannelsSrc, texture2D(Texture0_texture, texCoord0)).a;
    gl_FragColor = TR_SWAP(SwapChannelsDst, vec4(m, m, m, 1.0));
}
)GLSL";

// The lower picture counts only where the upper leaves room. With f.a 0.5 and b.a 1.0, k is 0.5,
// so each colour contributes half and alpha becomes 1.0.
const char kAlphaBlend[] = TR_GLSL_PRELUDE R"GLSL(
varying vec2 texCoord0;
varying vec2 texCoord1;
uniform int SwapChannelsSrc0;
uniform int SwapChannelsSrc1;
uniform int SwapChannelsDst;
void main() {
    vec4 f = TR_SWAP(SwapChannelsSrc0, texture2D(Texture0_texture, texCoord0));
    vec4 b = TR_SWAP(SwapChannelsSrc1, texture2D(Texture1_texture, texCoord1));
    float k = b.a * (1.0 - f.a);
    gl_FragColor = TR_SWAP(SwapChannelsDst, clamp(vec4(f.rgb * f.a + b.rgb * k, f.a + k), 0.0, 1.0));
}
)GLSL";

// The inner swap undoes the source's layout and the outer one applies the target's.
const char kCopyFromInputConvert[] = TR_GLSL_PRELUDE R"GLSL(
varying vec2 texCoord0;
uniform int SwapChannelsSrc;
uniform int SwapChannelsDst;
void main() {
    gl_FragColor = TR_SWAP(SwapChannelsDst, TR_SWAP(SwapChannelsSrc, texture2D(Texture0_texture, texCoord0)));
}
)GLSL";

}  // namespace

namespace OverlayShaders {
const GPUHelper::ShaderStruct ssFragmentBlendWithMask = GLSLBlock(kBlendWithMask);
const GPUHelper::ShaderStruct ssFragmentCreateMask = GLSLBlock(kCreateMask);
const GPUHelper::ShaderStruct ssFragmentAlphaBlend = GLSLBlock(kAlphaBlend);
const GPUHelper::ShaderStruct ssCopyShaderFromInputConvert = GLSLBlock(kCopyFromInputConvert);
}  // namespace OverlayShaders
