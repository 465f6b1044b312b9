/*
 * Smooths the whole picture with a bilateral filter, using one slider for both filter strengths.
 * TouchUpTables holds the tables and the CPU and OpenGL render functions, and the two effect
 * classes forward to them, each with its own shader lists. The OpenGL path draws the source into
 * one temporary texture, filters that into a second and copies the second to the destination.
 */
#include "TouchUp.h"

#include "Bilateral.h"
#include "GPUProcessors.h"
#include "Processors.h"

#include <cstring>

using namespace EffectTable;

const ParamDef TouchUpTables::s_Params[1] = {
    Slider("Smoothing", 0, 100, 0.2f, 0, 0, 198, 30),
};

const char* const TouchUpTables::s_szToolTips[1] = {"Sets degree of image smoothing"};

const char* const TouchUpTables::s_szPresetNames[4] = {"Blemish Be Gone!", "Painted", "Reset to None", "Subtle"};

// One row per name in s_szPresetNames; "Subtle" equals the slider's default of 0.2.
const uint64_t TouchUpTables::s_llPresetData[4][1] = {{Float(0.485f)}, {Float(1.0f)}, {Float(0.0f)}, {Float(0.2f)}};

// The slider is scaled by 0.7, so the default 0.2 filters with 0.14 and the maximum with 0.7.
// Alpha is copied last so that it replaces whatever the filter left in that channel.
bool TouchUpTables::RenderCPU(CpuRender& r) {
    const float sigma = 0.7f * r.params.Slider(0);
    if (!BilateralFilter(&r.src, &r.dst, sigma, sigma, 7, IsFieldRender(r.info), &r.allocator)) return false;
    const int alpha = IsAlphaFirst(r.src.format) ? 0 : 3;
    return Processors::CCopyPlane().Process(&r.src, &r.dst, alpha, alpha);
}

bool TouchUpTables::RenderGPU(GPUEffectHelper& effect, GpuRender& r) {
    const float sigma = 0.7f * r.params.Slider(0);
    IVideoHostGL* hostGL = effect.GetHostGL();
    IGLContext* ctx = effect.GetContext();
    if (!hostGL) return false;
    GLShaderProgram program;
    if (!effect.CreateShader(CommonShaders::ssVertexDefault, ssFragmentBilateralInit, program)) return false;
    TextureParams t1, t2;
    std::memset(&t1, 0, sizeof(t1));
    std::memset(&t2, 0, sizeof(t2));
    const TextureParams& src = *r.src;
    const PixelFormat order = AlphaLastFormat(src.format);
    // Both temporaries keep alpha last whatever the source's layout; the first pass swaps the
    // channels to match and the final copy converts back.
    bool ok = hostGL->CreateTexture(ctx, &t1, "touch up", src.width, src.height, order, nullptr, 0, nullptr) &&
              hostGL->CreateTexture(ctx, &t2, "touch up", src.width, src.height, order, nullptr, 0, nullptr);
    if (ok) {
        effect.SetGLStates();
        effect.ConfigProjectionMatrix(10, 10);
        effect.ConfigModelViewMatrix();
        ok = effect.SetRenderTarget(&t1, false, false, false) &&
             program.Bind(effect.GetRTWidth(), effect.GetRTHeight());
        if (ok) {
            effect.SetCurrentProgram(&program);
            program.SetInt1("SwapChannelsSrc", IsAlphaFirst(src.format) ? 1 : 0);
            ok = effect.BuildQuad(src, false);
        }
        if (ctx) ctx->UseProgram(0);
        effect.SetCurrentProgram(nullptr);
        // A field gets a kernel 5 high instead of 7 while the width stays 7, as its rows lie
        // further apart in the picture.
        const int kh = IsFieldRender(r.info) ? 5 : 7;
        ok = ok && GPUProcessors::CBilateralFast2(&effect).Process(t1, t2, sigma, sigma, 7, kh,
                                                                   GPUProcessors::BilateralAlphaKeep);
        // The copy needs to know which row the picture stores first, so t2 takes over the source's
        // flag before it is read.
        t2.flipped = src.flipped;
        effect.SetRenderTarget(nullptr, false, false, false);
        ok = ok && effect.CopyWithConvert(&t2, r.dst);
    }
    // Failed passes come through here as well, and the zeroed structures show which textures were
    // really created.
    if (t1.texture) hostGL->FreeTexture(t1);
    if (t2.texture) hostGL->FreeTexture(t2);
    effect.FreeShader(program);
    return ok;
}

const GPUHelper::ShaderStruct* const CSmootherVC1OpenGL::s_VertexList[2] = {&CommonShaders::ssVertexDefault, nullptr};
const GPUHelper::ShaderStruct* const CSmootherVC1OpenGL::s_FragmentList[2] = {&ssFragmentBilateralInit, nullptr};

CSmootherVC1OpenGL::CSmootherVC1OpenGL() = default;

bool CSmootherVC1OpenGL::ToolkitSupported() { return GPUProcessors::CCopy(this).IsSupported(); }

const GPUHelper::ShaderStruct* const CTouchUp::s_VertexList[2] = {&CommonShaders::ssVertexDefault, nullptr};
// Lists a different fragment shader from the class above, though both render through RenderGPU,
// which builds ssFragmentBilateralInit.
const GPUHelper::ShaderStruct* const CTouchUp::s_FragmentList[2] = {&ssFragmentBilateral, nullptr};

CTouchUp::CTouchUp() = default;
