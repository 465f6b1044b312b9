/*
 * Runs one effect, one link or a list of links on CPU or GPU, posing as the host of each entry
 * while it runs. Render, RenderGL and GetGPUCapsGL store the real host through Scope, then set
 * m_nCurrent before calling into an effect; GetParam, SetParam and QueryInterface use that index
 * to reach the right entry's store. In a chain, hidden entries and those without an effect are
 * skipped, and the buffers trade roles after each pass. Outside such a call there is no real host,
 * and frame requests come back empty.
 */
#include "EffectParamHelper.h"

#include "ParameterMapping.h"

#include <GPUEffectHelper.h>
#include <GPUProcessors.h>
#include <Processors.h>
#include <SmartPtr.h>

#include <algorithm>
#include <cstring>
#include <new>

// Each constructor fills one source, and the accessors look for list, link and effect in that
// order. A null source leaves a helper with no entries.
CEffectParamHelper::CEffectParamHelper(EffectLink* link) : m_pLink(link) {}
CEffectParamHelper::CEffectParamHelper(EffectLinkList* list) : m_pList(list) {}
CEffectParamHelper::CEffectParamHelper(IVideoEffect* effect, IVideoHost* parameterHost)
    : m_pEffect(effect), m_pParamHost(parameterHost) {}

// --- entries ---------------------------------------------------------------------------

unsigned CEffectParamHelper::GetCount() const {
    if (m_pList) return static_cast<unsigned>(m_pList->size());
    if (m_pLink) return 1;
    return m_pEffect ? 1 : 0;
}

IVideoEffect* CEffectParamHelper::GetEffect(unsigned i) const {
    if (m_pList) return i < m_pList->size() ? (*m_pList)[i].pEffect : nullptr;
    if (m_pLink) return m_pLink->pEffect;
    return m_pEffect;
}

IVideoHost* CEffectParamHelper::GetEffectParamHost(unsigned i) const {
    if (m_pList) return i < m_pList->size() ? (*m_pList)[i].pMapping : nullptr;
    if (m_pLink) return m_pLink->pMapping;
    return m_pParamHost;
}

bool CEffectParamHelper::IsEffectVisible(unsigned i) const {
    // Only the value 1 means visible; an nVisible of 2 counts as hidden.
    if (m_pList) return i < m_pList->size() && (*m_pList)[i].nVisible == 1;
    if (m_pLink) return m_pLink->nVisible == 1;
    return m_pEffect != nullptr;
}

// A visible link whose pEffect is still null is counted too, so the renderers check the effect
// separately.
unsigned CEffectParamHelper::GetVisibleCount() const {
    unsigned n = 0;
    for (unsigned i = 0; i < GetCount(); ++i) n += IsEffectVisible(i) ? 1 : 0;
    return n;
}

// --- host ----------------------------------------------------------------------------------

int32_t CEffectParamHelper::QueryInterface(const _GUID& iid, void** out) {
    if (iid == IID_IUnknown || iid == IID_VideoHost) return AnswerQuery(out, static_cast<IVideoHost*>(this));
    // Effect data is asked of the same object GetParam reads, so that block indices in an entry's
    // values are looked up in that entry's own store.
    IUnknown* target = iid == IID_EffectData ? static_cast<IUnknown*>(GetEffectParamHost(m_nCurrent))
                                             : static_cast<IUnknown*>(m_pOuterHost);
    if (!target) return AnswerQuery<IUnknown>(out, nullptr);
    return target->QueryInterface(iid, out);
}

bool CEffectParamHelper::GetParam(unsigned index, EffectParam* out, ParamType type) {
    IVideoHost* h = GetEffectParamHost(m_nCurrent);
    return h && h->GetParam(index, out, type);
}

bool CEffectParamHelper::SetParam(unsigned index, EffectParam* value, bool flag) {
    IVideoHost* h = GetEffectParamHost(m_nCurrent);
    return h && h->SetParam(index, value, flag);
}

void* CEffectParamHelper::GetFrame(RenderInfo* when, FrameParams* out) {
    return m_pOuterHost ? m_pOuterHost->GetFrame(when, out) : nullptr;
}

bool CEffectParamHelper::ReleaseFrame(void* handle, FrameParams* frame) {
    return m_pOuterHost && m_pOuterHost->ReleaseFrame(handle, frame);
}

void CEffectParamHelper::OnCustomUIEvent(UICallbackParams* params) {
    if (m_pOuterHost) m_pOuterHost->OnCustomUIEvent(params);
}

HostInfo CEffectParamHelper::GetHostInfo() {
    return m_pOuterHost ? m_pOuterHost->GetHostInfo() : HostInfo{nullptr, 0, 0, 0};
}

// --- CPU chain --------------------------------------------------------------------------------

bool CEffectParamHelper::Render(IVideoHost* host, FrameParams* src, FrameParams* src2, FrameParams* dst,
                                RenderInfo* info) {
    if (!src || !dst) return false;
    Scope scope(*this, host);
    const unsigned visible = GetVisibleCount();
    if (visible == 0) {
        CFrame s, d;
        return s.Init(src) && d.Init(dst) && Processors::CCopy().Process(&s, &d);
    }
    if (visible == 1) {
        for (unsigned i = 0; i < GetCount(); ++i) {
            if (!IsEffectVisible(i)) continue;
            m_nCurrent = i;
            IVideoEffect* effect = GetEffect(i);
            return effect && effect->Render(this, src, src2, dst, info);
        }
        return false;
    }
    const bool same = m_Temp.data && m_Temp.width == src->width && m_Temp.height == src->height &&
                      m_Temp.bytesPerPixel == src->bytesPerPixel && m_Temp.format == src->format &&
                      m_Temp.flipped == (src->flipped != 0);
    if (!same) {
        // From the host, as the effects' temporaries are: a host that keeps
        // given-back memory serves the next frame's from the same pages.
        m_Temp.Clear();
        // Clear comes first because the frame's memory belongs to the allocator that this reset
        // destroys.
        m_pTempAllocator.reset(new (std::nothrow) MemoryAllocator(host));
        if (!m_pTempAllocator || !m_Temp.Init(src->width, src->height, src->bytesPerPixel, m_pTempAllocator.get(),
                                              src->format, src->flipped != 0, src->premultiplied != 0))
            return false;
    }
    FrameParams temp = m_Temp.GetFrameParams();
    temp.flipped = src->flipped;
    // An odd number of passes starts in dst when dst is laid out like the
    // temporary, so that the last one ends there.
    unsigned passes = 0;
    for (unsigned i = 0; i < GetCount(); ++i)
        if (IsEffectVisible(i) && GetEffect(i)) ++passes;
    // Three passes then go src to dst, dst to temporary, temporary to dst, which saves the closing
    // copy. Shared pixels rule this out, as the first pass would write over the source it is
    // reading.
    const bool startInDst = passes % 2 == 1 && dst->pixels != src->pixels && dst->stride > 0 &&
                            dst->width == temp.width && dst->height == temp.height &&
                            dst->bytesPerPixel == temp.bytesPerPixel && dst->format == temp.format &&
                            dst->flipped == temp.flipped && dst->premultiplied == temp.premultiplied;
    FrameParams* in = src;
    FrameParams* out = startInDst ? dst : &temp;
    unsigned n = 0;
    bool ok = true;
    for (unsigned i = 0; i < GetCount(); ++i) {
        IVideoEffect* effect = GetEffect(i);
        if (!IsEffectVisible(i) || !effect) continue;
        m_nCurrent = i;
        // After a failure the remaining effects are skipped, but the buffers still swap and n
        // still counts.
        if (ok) ok = effect->Render(this, in, src2, out, info);
        // src must stay unwritten, so the second pass writes to whichever of dst and the temporary
        // the first did not use; from then on those two alternate.
        FrameParams* next = n == 0 ? (startInDst ? &temp : dst) : in;
        in = out;
        out = next;
        ++n;
    }
    // The result is in the temporary after an odd number of passes (unless
    // they started in dst); with no pass at all dst still needs the source.
    if ((n % 2 == 1 && !startInDst) || n == 0) {
        CFrame t, d;
        if (!t.Init(n == 0 ? src : &temp) || !d.Init(dst) || !Processors::CCopy().Process(&t, &d)) ok = false;
    }
    return ok;
}

// --- GPU chain ------------------------------------------------------------------------------------

void CEffectParamHelper::RestoreDrawing(GPUEffectHelper* owner) {
    // Effects may leave their own GL state and matrices behind; the owner's drawing needs these
    // set again.
    owner->SetGLStates();
    owner->ConfigProjectionMatrix(10, 10);
    owner->ConfigModelViewMatrix();
}

bool CEffectParamHelper::RenderGL(IGLContext* ctx, GPUEffectHelper* owner, IVideoHost* host, TextureParams* src,
                                  TextureParams* src2, TextureParams* dst, RenderInfo* info) {
    if (!owner || !src || !dst) return false;
    Scope scope(*this, host);
    GPUProcessors::CCopy copy(owner);
    const unsigned visible = GetVisibleCount();
    if (visible == 0) return copy.Process(*src, *dst);
    if (visible == 1) {
        for (unsigned i = 0; i < GetCount(); ++i) {
            if (!IsEffectVisible(i)) continue;
            m_nCurrent = i;
            auto gpu = SmartPtr<IVideoGPUEffect>::Query(GetEffect(i), IID_VideoGPUEffect);
            if (!gpu) {
                copy.Process(*src, *dst);
                return false;
            }
            const bool ok = gpu->RenderGPU(1, this, ctx, src, src2, dst, info);
            gpu.Reset();
            RestoreDrawing(owner);
            return ok;
        }
        return false;
    }
    // No temporary here: two passes go src to dst and back into src, so a copy must bring the
    // result to dst; after three it is already there.
    TextureParams* in = src;
    TextureParams* out = dst;
    unsigned n = 0;
    bool ok = true;
    for (unsigned i = 0; i < GetCount(); ++i) {
        IVideoEffect* effect = GetEffect(i);
        if (!IsEffectVisible(i) || !effect) continue;
        m_nCurrent = i;
        auto gpu = SmartPtr<IVideoGPUEffect>::Query(effect, IID_VideoGPUEffect);
        if (!gpu) {
            // Unlike a lone entry, an entry without a GPU form is passed through as a copy and
            // does not fail the chain. The drawing state is restored first, since the previous
            // effect may have changed it.
            RestoreDrawing(owner);
            copy.Process(*in, *out);
        } else if (ok) {
            ok = gpu->RenderGPU(1, this, ctx, in, nullptr, out, info);
        }
        ++n;
        std::swap(in, out);
    }
    // Needed even without a closing copy: COverlayFilter::RenderGL draws its final pass later with
    // the states it set before its loop.
    RestoreDrawing(owner);
    // After each swap in holds the latest result, so an even count, zero included, means it sits
    // in src.
    if (n % 2 == 0) copy.Process(*in, *out);
    return ok;
}

// caps must come in with starting values, since entries only narrow them; COverlayFilter fills it
// from CheckGPUEffect. Hidden entries are asked too, and with no entries caps stays as it came.
bool CEffectParamHelper::GetGPUCapsGL(IVideoHost* host, IGLContext* ctx, GPUCaps* caps, unsigned size) {
    if (!caps || size < sizeof(GPUCaps)) return false;
    Scope scope(*this, host);
    for (unsigned i = 0; i < GetCount(); ++i) {
        IVideoEffect* effect = GetEffect(i);
        if (!effect) continue;
        m_nCurrent = i;
        auto gpu = SmartPtr<IVideoGPUEffect>::Query(effect, IID_VideoGPUEffect);
        if (!gpu) return false;
        GPUCaps own;
        std::memset(&own, 0, sizeof(own));
        // The record handed on is our own, so its size is ours too.
        if (!gpu->GetGPUCaps(this, ctx, &own, sizeof(own))) return false;
        // Compared as unsigned, so a negative value ranks above the positive ones: 5 against -1
        // gives 5.
        caps->reserved = static_cast<int32_t>(
            std::min(static_cast<uint32_t>(caps->reserved), static_cast<uint32_t>(own.reserved)));
        caps->usable = caps->usable && own.usable ? 1 : 0;
        caps->forcedCPU = caps->forcedCPU && own.forcedCPU ? 1 : 0;
    }
    return true;
}
