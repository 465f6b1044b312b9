/*
 * Holds a fragment program that turns alpha into a grey mask, another that averages 3 x 3 texels,
 * and the helpers that frame a drawing pass. A pass starts with BeginPass, then its uniforms are
 * set and a quad is drawn; EndPasses closes the run. CopyToDestination can then bring the result
 * into the target's channel order.
 */
#include "KeyShaders.h"

namespace {

const char kCreateMask[] = TR_GLSL_PRELUDE R"GLSL(
varying vec2 texCoord0;
void main() {
    float a = texture2D(Texture0_texture, texCoord0).a;
    gl_FragColor = vec4(vec3(1.0 - a), 1.0);
}
)GLSL";

const char kLowpass[] = TR_GLSL_PRELUDE R"GLSL(
void main() {
    vec2 texi = floor(gl_TexCoord[0].xy * Texture0.vRT2TEXi_Scale + Texture0.vRT2TEXi_Shift + 0.5);
    vec2 last = Texture0.vNORM2TEXi_Scale;
    vec4 sum = vec4(0.0);
    for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x)
            sum += texture2D(Texture0_texture, TexCoordOfTexel(Texture0, clamp(texi + vec2(x, y), vec2(0.0), last)));
    gl_FragColor = sum / 9.0;
}
)GLSL";

}  // namespace

const GPUHelper::ShaderStruct ssFragmentCreateMask = GLSLBlock(kCreateMask);
const GPUHelper::ShaderStruct ssFragmentChromaKeyFinal = GLSLBlock(kCreateMask);
const GPUHelper::ShaderStruct ssFragmentFilterLowpass = GLSLBlock(kLowpass);

namespace KeyAlpha {

bool BeginPass(GPUHelper& helper, GLShaderProgram& program, const TextureParams& target) {
    if (!helper.SetRenderTarget(&target, false, false, false)) return false;
    if (!program.Bind(target.width, target.height)) return false;
    helper.SetCurrentProgram(&program);
    return true;
}

void EndPasses(GPUHelper& helper) {
    if (IGLContext* ctx = helper.GetContext()) ctx->UseProgram(0);
    helper.SetCurrentProgram(nullptr);
    helper.SetRenderTarget(nullptr, false, false, false);
}

bool CopyToDestination(GPUHelper& helper, const TextureParams& src, const TextureParams& dst) {
    // CopyWithConvert takes red, green, blue, alpha and orders them for its
    // target: describe the target by the order change alone.
    TextureParams target = dst;
    // Only the position of alpha counts here: from PF_ARGB8 to PF_BGRA32F the copy is told
    // PF_ARGB8 and swaps, while from PF_ARGB8 to PF_ARGB32F it is told PF_BGRA8 and does not.
    target.format = IsAlphaFirst(src.format) != IsAlphaFirst(dst.format) ? PF_ARGB8 : PF_BGRA8;
    return helper.CopyWithConvert(&src, &target);
}

}  // namespace KeyAlpha
