// Base of every GPU effect: the GPU entry points that bind the host's GL
// services around the effect's own GPU render, and the capability check.
#pragma once

#include "DLLDependentObject.h"
#include "GPUHelper.h"

#include <videofx.h>

#include <cstring>

class GPUEffectHelper : public IVideoGPUEffect, public GPUHelper, public DLLDependentObject {
public:
    bool GetGPUCaps(IVideoHost* host, IGLContext* ctx, GPUCaps* caps, unsigned size) override;
    bool RenderGPU(RenderType type, IVideoHost* host, IGLContext* ctx, TextureParams* src, TextureParams* src2,
                   TextureParams* dst, RenderInfo* info) override;

    virtual bool GetGPUCapsGL(IVideoHost* host, GPUCaps* caps, unsigned size) = 0;
    virtual bool RenderGL(IVideoHost* host, TextureParams* src, TextureParams* src2, TextureParams* dst,
                          RenderInfo* info) = 0;

    // Usable when every program of the two null-terminated lists builds;
    // forced when the manager's "Forced CPU" setting for this effect is "yes".
    GPUCaps CheckGPUEffect(IHalcrest* manager, IVideoHostGL* hostGL, const ShaderStruct* const* vertexList,
                           const ShaderStruct* const* fragmentList);

protected:
    // One pass from src into a temporary of src's size and format, copied
    // into dst at the end. prepare(temp) runs with the target set, before the
    // program is bound; uniforms(program) after; draw(program) draws (false
    // ends the pass with false). Frees everything it made.
    template <class Prepare, class Uniforms, class Draw>
    bool SinglePass(const ShaderStruct& vertex, const ShaderStruct& fragment, TextureParams* src,
                    TextureParams* dst, Prepare&& prepare, Uniforms&& uniforms, Draw&& draw);

    // The default draw: the whole source over the whole target.
    bool DrawSource(const TextureParams& src) { return BuildQuad(src, false); }

private:
    void Unbind(IVideoHostGL* hostGL);
};

template <class Prepare, class Uniforms, class Draw>
bool GPUEffectHelper::SinglePass(const ShaderStruct& vertex, const ShaderStruct& fragment, TextureParams* src,
                                 TextureParams* dst, Prepare&& prepare, Uniforms&& uniforms, Draw&& draw) {
    if (!m_pHostGL || !src || !dst) return false;
    GLShaderProgram program;
    if (!CreateShader(vertex, fragment, program)) return false;
    TextureParams temp;
    std::memset(&temp, 0, sizeof(temp));
    if (!m_pHostGL->CreateTexture(m_pContext, &temp, "effect pass", src->width, src->height, src->format, nullptr,
                                  0, nullptr)) {
        FreeShader(program);
        return false;
    }
    SetGLStates();
    ConfigProjectionMatrix(10, 10);
    ConfigModelViewMatrix();
    bool ok = SetRenderTarget(&temp, false, false, false);
    if (ok) {
        prepare(temp);
        ok = program.Bind(temp.width, temp.height);
    }
    if (ok) {
        SetCurrentProgram(&program);
        program.SetInt1("SwapChannelsSrc", IsAlphaFirst(src->format) ? 1 : 0);
        uniforms(program);
        ok = draw(program);
    }
    temp.flipped = src->flipped;
    if (m_pContext) m_pContext->UseProgram(0);
    SetCurrentProgram(nullptr);
    SetRenderTarget(nullptr, false, false, false);
    if (ok) ok = CopyWithConvert(&temp, dst);
    m_pHostGL->FreeTexture(temp);
    FreeShader(program);
    return ok;
}
