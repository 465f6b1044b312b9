/*
 * Defines the fake effect's shader, parameter tables, counters and GPU pass. RenderPass reads the
 * parameters by index and gives SinglePass callbacks that set the uniforms and draw the source.
 */
#include "FakeLinkedEffects.h"

namespace overlaytest {

namespace {
// Inversion comes before the blend towards white, as in Apply, and alpha passes through; changing
// one side alone would make CPU and GPU results differ.
const char kFragmentBrighten[] = TR_GLSL_PRELUDE R"GLSL(
varying vec2 texCoord0;
uniform int SwapChannelsSrc;
uniform float amount;
uniform int invert;
void main() {
    vec4 c = TR_SWAP(SwapChannelsSrc, texture2D(Texture0_texture, texCoord0));
    vec3 v = invert == 1 ? 1.0 - c.rgb : c.rgb;
    gl_FragColor = vec4(v + amount * (1.0 - v), c.a);
}
)GLSL";
const GPUHelper::ShaderStruct ssFragmentBrighten = GLSLBlock(kFragmentBrighten);
const char* const kModes[] = {"One", "Two", "Three"};
}  // namespace

using namespace EffectTable;

// Order matters: both render paths read index 0 as the slider and index 1 as the check, while
// neither reads Mode.
const ParamDef CFakeBrighten::s_Params[3] = {
    Slider("Amount", 0, 100, 0.25f, 0, 0, 10, 10),
    Check("Invert", false, 0, 20, 10, 10),
    Choice("Mode", kModes, 0, 0, 40, 10, 10),
};
const char* const CFakeBrighten::s_szPresetNames[1] = {"Default"};
// One slot per parameter, in s_Params order; the values equal the defaults there.
const uint64_t CFakeBrighten::s_llPresetData[1][3] = {{EffectTable::Float(0.25f), 0, 0}};
const char* const CFakeBrighten::s_szToolTips[1] = {"Amount"};
const GPUHelper::ShaderStruct* const CFakeBrighten::s_VertexList[2] = {&CommonShaders::ssVertexDefault, nullptr};
const GPUHelper::ShaderStruct* const CFakeBrighten::s_FragmentList[2] = {&ssFragmentBrighten, nullptr};
std::atomic<int> CFakeBrighten::s_nLive{0};
std::atomic<int> CFakeBrighten::s_nCpuRenders{0};
std::atomic<int> CFakeBrighten::s_nGpuRenders{0};
std::atomic<unsigned> CFakeBrighten::s_nLastCapsSize{0};

bool CFakeBrighten::RenderPass(GpuRender& r) {
    ++s_nGpuRenders;
    const float amount = r.params.Slider(0);
    const int invert = r.params.Check(1) ? 1 : 0;
    return SinglePass(
        CommonShaders::ssVertexDefault, ssFragmentBrighten, r.src, r.dst, [](TextureParams&) {},
        [&](GLShaderProgram& p) {
            // These names must match the uniforms declared in the shader text.
            p.SetFloat1("amount", amount);
            p.SetInt1("invert", invert);
        },
        [&](GLShaderProgram&) { return DrawSource(*r.src); });
}

}  // namespace overlaytest
