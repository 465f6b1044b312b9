/*
 * Four normalised sliders become one colour matrix, applied to the picture by ApplyTwist on the
 * CPU or by a single shader pass on the GPU. Both routes get the matrix from BuildTwist, so a
 * change to the colour maths belongs there; they can differ only in the units of the brightness
 * offset. SetTwistUniforms then rearranges the matrix into the vectors the shader adds up.
 */
#include "VideoTuneup.h"

#include "BaseShaderHelper.h"
#include "Processors.h"

#include <cmath>

using namespace EffectTable;
using Processors::CColorTwist;

const ParamDef CVideoTuneup::s_Params[4] = {
    Slider("Contrast", -100, 100, 0.64f, 0, 0, 48, 30),
    Slider("Brightness", -100, 100, 0.4951f, 66, 0, 48, 30),
    Slider("Saturation", -100, 100, 0.0f, 0, 90, 48, 30),
    Slider("Hue", -100, 100, 0.5751f, 66, 90, 48, 30),
};

const char* const CVideoTuneup::s_szToolTips[4] = {
    "Sets image contrast",
    "Sets overall light level of the image",
    "Adjusts color strength",
    "Shifts colors for subtle changes",
};

const char* const CVideoTuneup::s_szPresetNames[10] = {
    "Reset to None", "Black N White", "Dull",     "Green",       "High Contrast",
    "Moody",         "Night",         "Pastels",  "Psychedelic", "Saturated",
};

// Columns follow the order of s_Params. Row 1 repeats the slider defaults there and is the row
// kDefaultsPreset names, so the two have to change together.
const uint64_t CVideoTuneup::s_llPresetData[10][4] = {
    {Float(0.5001f), Float(0.5001f), Float(0.5001f), Float(0.5001f)},
    {Float(0.6400f), Float(0.4951f), Float(0.0000f), Float(0.5751f)},
    {Float(0.2750f), Float(0.6000f), Float(0.5000f), Float(0.5001f)},
    {Float(0.7750f), Float(0.4951f), Float(0.3400f), Float(0.6901f)},
    {Float(0.7750f), Float(0.4701f), Float(0.5001f), Float(0.5001f)},
    {Float(0.7450f), Float(0.4151f), Float(0.3301f), Float(0.5001f)},
    {Float(0.8700f), Float(0.2650f), Float(0.2000f), Float(0.5701f)},
    {Float(0.7350f), Float(0.3900f), Float(1.0000f), Float(0.5001f)},
    {Float(0.6400f), Float(0.4800f), Float(1.0000f), Float(0.0000f)},
    {Float(0.5001f), Float(0.5001f), Float(0.8301f), Float(0.5001f)},
};

namespace {

// Input red, green and blue each add their row of contributions to the
// output (red, green, blue); row 4 holds the offsets.
const char kFragmentColorTwist[] = TR_GLSL_PRELUDE R"GLSL(
varying vec2 texCoord0;
uniform int SwapChannelsSrc;
uniform vec3 colorMatrix1;
uniform vec3 colorMatrix2;
uniform vec3 colorMatrix3;
uniform vec3 colorMatrix4;
void main() {
    vec4 c = TR_SWAP(SwapChannelsSrc, texture2D(Texture0_texture, texCoord0));
    vec3 o = c.r * colorMatrix1 + c.g * colorMatrix2 + c.b * colorMatrix3 + colorMatrix4;
    gl_FragColor = vec4(clamp(o, 0.0, 1.0), c.a);
}
)GLSL";

const GPUHelper::ShaderStruct ssFragmentColorTwist = GLSLBlock(kFragmentColorTwist);

}  // namespace

const GPUHelper::ShaderStruct* const CVideoTuneup::s_VertexList[2] = {&CommonShaders::ssVertexDefault, nullptr};
// TwistProgram() hands out entry 0, so the twist must stay first.
const GPUHelper::ShaderStruct* const CVideoTuneup::s_FragmentList[2] = {&ssFragmentColorTwist, nullptr};

CVideoTuneup::CVideoTuneup() = default;

void CVideoTuneup::BuildTwist(float contrast, float brightness, float saturation, float hue, bool eightBit,
                              CColorTwist::Twist twist) {
    const float K = 3.8f * contrast * contrast + 0.2f;
    // Brightness 0.5 gives 0 in either unit; 0.4951 gives about -2.5 in 0..255 units and -0.0098
    // in 0..1 units.
    const float B = eightBit ? 512 * brightness - 256 : 2 * brightness - 1;
    // 0.5 to this power is about a third, so mid-slider gives S close to 1, and the ends give 0
    // and 3.
    const float S = static_cast<float>(std::pow(double(saturation), double(1.58496f))) * 3;
    const float H = 180 - 360 * hue;
    CColorTwist::Matrix m, t;
    CColorTwist::Identity(m);
    CColorTwist::Identity(t);
    t[0][0] = t[1][1] = t[2][2] = K;
    CColorTwist::Multiply(t, m, false);
    // t still holds the scale and must return to identity before it carries the offset in row 4.
    CColorTwist::Identity(t);
    t[4][0] = t[4][1] = t[4][2] = B;
    CColorTwist::Multiply(t, m, true);
    CColorTwist::SetSaturation(m, S);
    CColorTwist::RotateHue(m, H);
    CColorTwist::ToTwist(m, twist);
}

// A twist is indexed [output][input] with blue 0, green 1, red 2, and the offset in column 3. The
// shader wants one vector per input in red, green, blue order, hence the swapped indices: t[0][2]
// is what input red adds to output blue.
void CVideoTuneup::SetTwistUniforms(GLShaderProgram& p, const CColorTwist::Twist t) {
    p.SetFloat3("colorMatrix1", t[2][2], t[1][2], t[0][2]);
    p.SetFloat3("colorMatrix2", t[2][1], t[1][1], t[0][1]);
    p.SetFloat3("colorMatrix3", t[2][0], t[1][0], t[0][0]);
    p.SetFloat3("colorMatrix4", t[2][3], t[1][3], t[0][3]);
}

template <class Sample>
bool CVideoTuneup::RenderT(CpuRender& r) {
    CColorTwist::Twist twist;
    BuildTwist(r.params.Slider(0), r.params.Slider(1), r.params.Slider(2), r.params.Slider(3), sizeof(Sample) == 4,
               twist);
    return CColorTwist::ApplyTwist(&r.src, &r.dst, twist);
}

bool CVideoTuneup::RenderOther(CpuRender& r) {
    // dst still receives the unchanged picture, although the result is false.
    Processors::CCopy().Process(&r.src, &r.dst);
    return false;
}

bool CVideoTuneup::RenderPass(GpuRender& r) {
    CColorTwist::Twist t;
    // The shader works and clamps in 0..1, so the offset is requested in those units whatever the
    // source format.
    BuildTwist(r.params.Slider(0), r.params.Slider(1), r.params.Slider(2), r.params.Slider(3), false, t);
    return SinglePass(
        CommonShaders::ssVertexDefault, ssFragmentColorTwist, r.src, r.dst, [](TextureParams&) {},
        [&](GLShaderProgram& p) { SetTwistUniforms(p, t); },
        [&](GLShaderProgram&) { return DrawSource(*r.src); });
}
