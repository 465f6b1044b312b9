/*
 * Holds the quad vertex stages for one, two and three textures and wraps each text in a
 * descriptor. The coordinates come from TexCoordAligned, whose uniforms GLShaderProgram::SetTexInf
 * sends, so a quad must be built with as many textures as its stage reads.
 */
#include "BaseShaderHelper.h"

namespace {

// The prelude has to stay in front, because GLSL accepts #version only ahead of other code.
const char kVertexDefault[] = TR_GLSL_PRELUDE R"GLSL(
varying vec2 texCoord0;
void main() {
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
    gl_TexCoord[0] = gl_MultiTexCoord0;
    texCoord0 = TexCoordAligned(Texture0, gl_MultiTexCoord0.xy);
}
)GLSL";

const char kVertexBiTexture[] = TR_GLSL_PRELUDE R"GLSL(
varying vec2 texCoord0;
varying vec2 texCoord1;
void main() {
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
    gl_TexCoord[0] = gl_MultiTexCoord0;
    texCoord0 = TexCoordAligned(Texture0, gl_MultiTexCoord0.xy);
    texCoord1 = TexCoordAligned(Texture1, gl_MultiTexCoord0.xy);
}
)GLSL";

const char kVertexTriTexture[] = TR_GLSL_PRELUDE R"GLSL(
varying vec2 texCoord0;
varying vec2 texCoord1;
varying vec2 texCoord2;
void main() {
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
    gl_TexCoord[0] = gl_MultiTexCoord0;
    texCoord0 = TexCoordAligned(Texture0, gl_MultiTexCoord0.xy);
    texCoord1 = TexCoordAligned(Texture1, gl_MultiTexCoord0.xy);
    texCoord2 = TexCoordAligned(Texture2, gl_MultiTexCoord0.xy);
}
)GLSL";

}  // namespace

namespace CommonShaders {
// GLSLBlock takes the length from the array type, less the terminator.
const GPUHelper::ShaderStruct ssVertexDefault = GLSLBlock(kVertexDefault);
const GPUHelper::ShaderStruct ssVertexBiTexture = GLSLBlock(kVertexBiTexture);
const GPUHelper::ShaderStruct ssVertexTriTexture = GLSLBlock(kVertexTriTexture);
}  // namespace CommonShaders
