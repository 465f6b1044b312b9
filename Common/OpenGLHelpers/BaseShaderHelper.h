// How the library stores its programs: each stage is GLSL text (version 120,
// compatibility) kept in a char array and described by a
// GPUHelper::ShaderStruct named ss<Name>. Every stage starts with
// TR_GLSL_PRELUDE, the one place that declares the per-texture coordinate
// uniforms GLShaderProgram sets and turns them into texture coordinates:
//
//   static const char kFragmentInvert[] = TR_GLSL_PRELUDE R"GLSL(
//   varying vec2 texCoord0;
//   uniform int SwapChannelsSrc;
//   void main() {
//       vec4 c = TR_SWAP(SwapChannelsSrc, texture2D(Texture0_texture, texCoord0));
//       gl_FragColor = vec4(1.0 - c.rgb, c.a);
//   })GLSL";
//   const GPUHelper::ShaderStruct ssFragmentInvert = GLSLBlock(kFragmentInvert);
//
// Coordinate spaces, per texture slot N (uniform struct TextureN, sampler
// TextureN_texture): RT = 0..1 over the edges of the render target (the quad's
// unit coordinates when it covers the target); TEX = 0..1 over the edges of the
// image; TEXi = texel index, 0 at the first texel's centre; NORM = 0 at the
// first texel's centre, 1 at the last one's.
#pragma once

#include "GPUHelper.h"

#include <cstddef>

#define TR_GLSL_TEXINF_SLOT(n) \
    "uniform TexInf Texture" #n ";\n" \
    "uniform sampler2D Texture" #n "_texture;\n"

#define TR_GLSL_PRELUDE \
    "#version 120\n" \
    "struct TexInf {\n" \
    "  vec2 vScale; vec2 vShift; vec2 vScaleTEXi; vec2 vShiftTEXi;\n" \
    "  vec2 vRT2TEX_Scale; vec2 vRT2TEX_Shift; vec2 vRT2TEXi_Scale; vec2 vRT2TEXi_Shift;\n" \
    "  vec2 vTEX2NORM_Scale; vec2 vTEX2NORM_Shift; vec2 vTEX2TEXi_Scale; vec2 vTEX2TEXi_Shift;\n" \
    "  vec2 vTEXi2NORM_Scale; vec2 vTEXi2NORM_Shift; vec2 vNORM2TEXi_Scale;\n" \
    "  vec2 texelSize; vec2 roiLeftTop; vec2 roiWH;\n" \
    "};\n" \
    TR_GLSL_TEXINF_SLOT(0) TR_GLSL_TEXINF_SLOT(1) TR_GLSL_TEXINF_SLOT(2) TR_GLSL_TEXINF_SLOT(3) \
    TR_GLSL_TEXINF_SLOT(4) TR_GLSL_TEXINF_SLOT(5) TR_GLSL_TEXINF_SLOT(6) TR_GLSL_TEXINF_SLOT(7) \
    "uniform vec2 vRTSize;\n" \
    "uniform vec2 vRT2NORM_Scale;\n" \
    "uniform vec2 vRT2NORM_Shift;\n" \
    "vec2 TexCoordOfTexel(TexInf t, vec2 texi) { return texi * t.vScaleTEXi + t.vShiftTEXi; }\n" \
    "vec2 TexCoordOfNorm(TexInf t, vec2 norm) { return norm * t.vScale + t.vShift; }\n" \
    "vec2 TexCoordOfImage(TexInf t, vec2 tex) { return TexCoordOfTexel(t, tex * t.vTEX2TEXi_Scale + t.vTEX2TEXi_Shift); }\n" \
    "vec2 TexCoordAligned(TexInf t, vec2 rt) { return TexCoordOfTexel(t, rt * t.vRT2TEXi_Scale + t.vRT2TEXi_Shift); }\n" \
    "vec2 NormOfRT(vec2 rt) { return rt * vRT2NORM_Scale + vRT2NORM_Shift; }\n" \
    "#define TR_SWAP(flag, c) ((flag) == 1 ? (c).grab : (c))\n"

// The descriptor of one stored stage.
template <size_t N>
constexpr GPUHelper::ShaderStruct GLSLBlock(const char (&text)[N]) {
    return GPUHelper::ShaderStruct{text, static_cast<int32_t>(N - 1), 0, 0};
}

namespace CommonShaders {
// Quad vertex programs: texCoordN is TextureN's corner-aligned coordinate of
// the quad's unit coordinate; gl_TexCoord[0] keeps the unit coordinate.
extern const GPUHelper::ShaderStruct ssVertexDefault;     // texCoord0
extern const GPUHelper::ShaderStruct ssVertexBiTexture;   // texCoord0, texCoord1
extern const GPUHelper::ShaderStruct ssVertexTriTexture;  // texCoord0 .. texCoord2
}  // namespace CommonShaders
