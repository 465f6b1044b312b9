#include "OverlayFilter.h"

#include "EffectParamHelper.h"
#include "OverlayItemEffects.h"
#include "OverlayShaders.h"

#include <GPUProcessors.h>
#include <LibHalcrest.h>
#include <MemoryAllocator.h>
#include <Processors.h>
#include <SmartPtr.h>

#include <algorithm>
#include <cstring>

using namespace OverlayShaders;

class COverlayFilter::Binding {
public:
    Binding(COverlayFilter& filter, IVideoHost* host) : m_guard(filter.m_lock), m_source(filter.m_Params.Source()) {
        if (m_source) m_source->SetHost(host);
    }
    ~Binding() {
        if (m_source) m_source->SetHost(nullptr);
    }
    Binding(const Binding&) = delete;
    Binding& operator=(const Binding&) = delete;

private:
    std::lock_guard<std::recursive_mutex> m_guard;
    CParameterMappingSource* m_source;
};

COverlayFilter::COverlayFilter(const COverlayParams& params) {
    m_Params = params;
    m_Params.EnsureSource();
}

int32_t COverlayFilter::QueryInterface(const _GUID& iid, void** out) {
    if (iid == IID_IUnknown || iid == IID_VideoEffect || iid == IID_VideoGPUEffect)
        return AnswerQuery(out, static_cast<IVideoGPUEffect*>(this));
    return AnswerQuery<IUnknown>(out, nullptr);
}

uint32_t COverlayFilter::Release() {
    const uint32_t n = --m_nRef;
    if (n == 0) delete this;
    return n;
}

namespace {

// Every item in render order (masks first), with the kind of its effect.
template <class F>
bool ForEachItem(const COverlayParams& params, F&& f) {
    for (IVideoHost* item : params.Masks())
        if (!f(item, false)) return false;
    for (IVideoHost* item : params.Overlays())
        if (!f(item, true)) return false;
    return true;
}

}  // namespace

bool COverlayFilter::Render(IVideoHost* host, FrameParams* srcParams, FrameParams* src2, FrameParams* dstParams,
                            RenderInfo* info) {
    (void)src2;
    if (!host || !srcParams || !dstParams || !srcParams->pixels || !dstParams->pixels) return false;
    const int sample = SampleSize(srcParams->format);
    if (!sample || srcParams->bytesPerPixel != sample || dstParams->format != srcParams->format ||
        dstParams->bytesPerPixel != sample)
        return false;
    Binding binding(*this, host);

    MemoryAllocator allocator(host);
    CFrame src, dst, temp;
    if (!src.Init(srcParams) || !dst.Init(dstParams)) return false;
    // One item renders straight into dst and never reaches the temporary.
    const size_t items = m_Params.Masks().size() + m_Params.Overlays().size();
    if (items > 1 && !temp.Init(std::min(src.width, dst.width), std::min(src.height, dst.height), src.bytesPerPixel,
                                &allocator, src.format, src.flipped, src.premultiplied))
        return false;
    // The views' own records: their flags say which way up their memory
    // runs, also for rows that descend in the caller's memory.
    FrameParams s = src.GetFrameParams(), d = dst.GetFrameParams(), t = temp.GetFrameParams();

    SmartPtr<IVideoEffect> effects[2] = {SmartPtr<IVideoEffect>(CreateItemEffect(false)),
                                         SmartPtr<IVideoEffect>(CreateItemEffect(true))};
    FrameParams* in = &s;
    FrameParams* out = &d;
    unsigned count = 0;
    ForEachItem(m_Params, [&](IVideoHost* item, bool overlay) {
        CEffectParamHelper helper(effects[overlay].Get(), item);
        if (helper.Render(host, in, nullptr, out, info)) {
            FrameParams* next = count == 0 ? &t : in;
            in = out;
            out = next;
            ++count;
        }
        return true;
    });
    if (count % 2 == 0) {
        CFrame last, target;
        if (!last.Init(in) || !target.Init(&d) || !Processors::CCopy().Process(&last, &target)) return false;
    }
    return true;
}

bool COverlayFilter::GetGPUCapsGL(IVideoHost* host, GPUCaps* caps, unsigned size) {
    if (!host || !caps || size < sizeof(GPUCaps)) return false;
    Binding binding(*this, host);
    auto hostGL = SmartPtr<IVideoHostGL>::Query(host, IID_VideoHostGL);
    if (!hostGL) return false;
    *caps = CheckGPUEffect(GetLibHalcrest(), hostGL.Get(), nullptr, nullptr);
    SmartPtr<IVideoEffect> effects[2] = {SmartPtr<IVideoEffect>(CreateItemEffect(false)),
                                         SmartPtr<IVideoEffect>(CreateItemEffect(true))};
    const bool ok = ForEachItem(m_Params, [&](IVideoHost* item, bool overlay) {
        return CEffectParamHelper(effects[overlay].Get(), item).GetGPUCapsGL(host, m_pContext, caps, size);
    });
    return ok && GPUProcessors::CCopy(this).IsSupported();
}

bool COverlayFilter::RenderGL(IVideoHost* host, TextureParams* src, TextureParams* src2, TextureParams* dst,
                              RenderInfo* info) {
    (void)src2;
    if (!host || !src || !dst || !src->texture || !dst->texture || !m_pHostGL) return false;
    Binding binding(*this, host);

    TextureParams temp;
    std::memset(&temp, 0, sizeof(temp));
    GLShaderProgram program;
    // Without them nothing reaches the destination: say so.
    if (!m_pHostGL->CreateTexture(m_pContext, &temp, "overlay filter", src->width, src->height, src->format, nullptr,
                                  0, nullptr) ||
        !temp.texture) {
        return false;
    }
    temp.flipped = src->flipped;
    if (!CreateShader(CommonShaders::ssVertexDefault, ssCopyShaderFromInputConvert, program)) {
        m_pHostGL->FreeTexture(temp);
        return false;
    }
    SetGLStates();
    ConfigProjectionMatrix(10, 10);
    ConfigModelViewMatrix();

    SmartPtr<IVideoEffect> effects[2] = {SmartPtr<IVideoEffect>(CreateItemEffect(false)),
                                         SmartPtr<IVideoEffect>(CreateItemEffect(true))};
    // The items label what they draw with its orientation: they get a copy
    // of the caller's record, which comes back as it went in.
    TextureParams target = *dst;
    TextureParams* in = src;
    TextureParams* out = &target;
    unsigned count = 0;
    ForEachItem(m_Params, [&](IVideoHost* item, bool overlay) {
        CEffectParamHelper helper(effects[overlay].Get(), item);
        if (helper.RenderGL(m_pContext, this, host, in, nullptr, out, info)) {
            TextureParams* next = count == 0 ? &temp : in;
            in = out;
            out = next;
            ++count;
        }
        return true;
    });

    // Final pass: the last result into the other buffer. The items keep the
    // source's rows (whatever they label), so the result is in the source's
    // orientation. Drawn into the destination it takes the destination's
    // layout and orientation; drawn into the temporary it stays as it is for
    // the converting copy into the caller's destination.
    const bool intoDestination = out == &target;
    bool ok = SetRenderTarget(out, false, false, false) && program.Bind(GetRTWidth(), GetRTHeight());
    if (ok) {
        SetCurrentProgram(&program);
        program.SetInt1("SwapChannelsSrc", IsAlphaFirst(in->format) ? 1 : 0);
        program.SetInt1("SwapChannelsDst", intoDestination && IsAlphaFirst(dst->format) ? 1 : 0);
        ok = BuildQuad(*in, intoDestination && src->flipped != dst->flipped);
    }
    if (m_pContext) m_pContext->UseProgram(0);
    SetCurrentProgram(nullptr);
    m_pHostGL->SetRenderTarget(m_pContext, nullptr, 0, false, false);
    if (ok && !intoDestination) {
        temp.flipped = src->flipped;
        target = *dst;
        ok = CopyWithConvert(&temp, &target);
    }
    m_pHostGL->FreeTexture(temp);
    FreeShader(program);
    return ok;
}
