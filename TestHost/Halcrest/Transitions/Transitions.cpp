#include "Transitions.h"

#include "GLHeaders.h"
#include "GLObjects.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

std::atomic<int> g_LiveTransitions{0};

bool IsFloatFormat(PixelFormat format) { return format == PF_BGRA32F || format == PF_ARGB32F; }

// Progress of the render, 0 before the first frame and 1 after the last.
float ProgressOf(const RenderInfo* info) {
    if (!info || !(info->flags & RI_Progress)) return 0.0f;
    return static_cast<float>(std::clamp(info->progress, 0.0, 1.0));
}

bool SameShape(const FrameParams* a, const FrameParams* b) {
    return a && b && a->pixels && b->pixels && a->width == b->width && a->height == b->height &&
           a->format == b->format && a->bytesPerPixel == b->bytesPerPixel;
}

// dst = a + (b - a) * amount, channel by channel (same order in all three).
template <class Sample>
void MixRows(const FrameParams& a, const FrameParams& b, const FrameParams& dst, float amount) {
    const int channels = a.width * 4;
    for (int y = 0; y < a.height; ++y) {
        const auto* pa = reinterpret_cast<const Sample*>(a.pixels + static_cast<ptrdiff_t>(y) * a.stride);
        const auto* pb = reinterpret_cast<const Sample*>(b.pixels + static_cast<ptrdiff_t>(y) * b.stride);
        auto* pd = reinterpret_cast<Sample*>(dst.pixels + static_cast<ptrdiff_t>(y) * dst.stride);
        for (int i = 0; i < channels; ++i) {
            const float v = static_cast<float>(pa[i]) + (static_cast<float>(pb[i]) - static_cast<float>(pa[i])) * amount;
            if constexpr (sizeof(Sample) == 1)
                pd[i] = static_cast<Sample>(std::clamp(v + 0.5f, 0.0f, 255.0f));
            else
                pd[i] = static_cast<Sample>(v);
        }
    }
}

// Common object plumbing: reference count and the live-object count.
template <class Interface>
class TransitionBase : public Interface {
public:
    TransitionBase() { ++g_LiveTransitions; }
    ~TransitionBase() override { --g_LiveTransitions; }
    uint32_t AddRef() override { return ++m_nRef; }
    uint32_t Release() override {
        const uint32_t n = --m_nRef;
        if (n == 0) delete this;
        return n;
    }

protected:
    std::atomic<uint32_t> m_nRef{1};
};

// Draws the image of a texture over the whole current target.
bool DrawTexture(const TextureParams& t) {
    auto* texture = dynamic_cast<TestHost::GLTexture*>(t.texture);
    if (!texture || texture->Width() <= 0 || texture->Height() <= 0) return false;
    const float u0 = static_cast<float>(t.x) / texture->Width(), v0 = static_cast<float>(t.y) / texture->Height();
    const float u1 = static_cast<float>(t.x + t.width) / texture->Width();
    const float v1 = static_cast<float>(t.y + t.height) / texture->Height();
    glBindTexture(GL_TEXTURE_2D, texture->Id());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBegin(GL_QUADS);
    glTexCoord2f(u0, v0);
    glVertex2f(0.0f, 0.0f);
    glTexCoord2f(u1, v0);
    glVertex2f(1.0f, 0.0f);
    glTexCoord2f(u1, v1);
    glVertex2f(1.0f, 1.0f);
    glTexCoord2f(u0, v1);
    glVertex2f(0.0f, 1.0f);
    glEnd();
    glBindTexture(GL_TEXTURE_2D, 0);
    return true;
}

// dst = src + (src2 - src) * amount; without src2 the source fades out.
bool BlendTextures(IVideoHost* host, IGLContext* ctx, const TextureParams& src, const TextureParams* src2,
                   TextureParams& dst, float amount) {
    void* answer = nullptr;
    if (host->QueryInterface(IID_VideoHostGL, &answer) != S_OK || !answer) return false;
    auto* gl = static_cast<IVideoHostGL*>(answer);
    bool ok = gl->SetRenderTarget(ctx, &dst, 0, false, false);
    if (ok) {
        glUseProgram(0);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0.0, 1.0, 0.0, 1.0, -1.0, 1.0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glEnable(GL_TEXTURE_2D);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        glDisable(GL_BLEND);
        ok = DrawTexture(src);
        glEnable(GL_BLEND);
        glBlendColor(0.0f, 0.0f, 0.0f, amount);
        if (src2) {
            glBlendFunc(GL_CONSTANT_ALPHA, GL_ONE_MINUS_CONSTANT_ALPHA);
            ok = ok && DrawTexture(*src2);
        } else {
            glBlendFunc(GL_ZERO, GL_ONE_MINUS_CONSTANT_ALPHA);  // towards transparent black
            ok = ok && DrawTexture(src);
        }
        glDisable(GL_BLEND);
        glDisable(GL_TEXTURE_2D);
        gl->SetRenderTarget(ctx, nullptr, 0, false, false);
    }
    dst.premultiplied = src.premultiplied;
    gl->Release();
    return ok;
}

// ---------------------------------------------------------------------------
// Dissolve: one slider "Amount" scales the progress; two presets.

class CDissolve : public TransitionBase<IVideoGPUEffect> {
public:
    explicit CDissolve(IHalcrest* manager) : m_pManager(manager) {}

    int32_t QueryInterface(const _GUID& iid, void** out) override {
        if (!out) return E_NOINTERFACE;
        *out = nullptr;
        if (iid == IID_IUnknown || iid == IID_VideoEffect || iid == IID_VideoGPUEffect)
            *out = static_cast<IVideoGPUEffect*>(this);
        if (!*out) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    const char* GetName() override { return "Dissolve"; }
    uint32_t GetCaps() override { return kDissolveCaps; }
    bool EnumParam(unsigned index, EffectParamSetup* out) override {
        if (index != 0 || !out) return false;
        std::memset(out, 0, sizeof(*out));
        out->def.type = PT_Slider;
        out->def.value.f = 1.0f;
        out->fMin = 0.0f;
        out->slider.fMax = 100.0f;
        std::strcpy(out->szName, "Amount");
        out->bVisible = 1;
        return true;
    }
    bool Render(IVideoHost* host, FrameParams* src, FrameParams* src2, FrameParams* dst, RenderInfo* info) override {
        if (!host || !info || !SameShape(src, dst)) return false;
        // Without a second frame the first one fades to transparent black.
        std::vector<uint8_t> black;
        FrameParams none;
        if (!src2) {
            none = *src;
            none.stride = std::abs(src->stride);
            black.assign(static_cast<size_t>(src->height) * none.stride, 0);
            none.pixels = black.data();
            src2 = &none;
        }
        if (!SameShape(src, src2)) return false;
        float amount = 1.0f;
        EffectParam value;
        std::memset(&value, 0, sizeof(value));
        if (host->GetParam(0, &value, PT_Slider)) amount = std::clamp(value.value.f, 0.0f, 1.0f);
        const float mix = ProgressOf(info) * amount;
        if (IsFloatFormat(src->format))
            MixRows<float>(*src, *src2, *dst, mix);
        else
            MixRows<uint8_t>(*src, *src2, *dst, mix);
        dst->premultiplied = src->premultiplied;
        return true;
    }
    const char* EnumPreset(unsigned index) override {
        static const char* const names[] = {"Full", "Half"};
        return index < 2 ? names[index] : nullptr;
    }
    bool EnumPresetData(unsigned preset, unsigned param, EffectParam* out) override {
        static const float values[] = {1.0f, 0.5f};
        if (preset >= 2 || param != 0 || !out) return false;
        out->value.raw = 0;
        out->value.f = values[preset];
        return true;
    }
    bool GetGPUCaps(IVideoHost* host, IGLContext*, GPUCaps* out, unsigned size) override {
        if (!host || !out || size < sizeof(GPUCaps)) return false;
        std::memset(out, 0, sizeof(GPUCaps));
        out->usable = 1;
        char value[64] = {};
        if (m_pManager &&
            m_pManager->GetSetting(kTransitionsFamily, kTransitionDissolve, kForcedCPUKey, value, sizeof(value) - 1))
            out->forcedCPU = std::strcmp(value, kForcedCPUValue) == 0 ? 1 : 0;
        return true;
    }
    // The second texture is blended over the first with a constant alpha.
    bool RenderGPU(RenderType, IVideoHost* host, IGLContext* ctx, TextureParams* src, TextureParams* src2,
                   TextureParams* dst, RenderInfo* info) override {
        if (!host || !ctx || !src || !dst || !info) return false;
        float amount = 1.0f;
        EffectParam value;
        std::memset(&value, 0, sizeof(value));
        if (host->GetParam(0, &value, PT_Slider)) amount = std::clamp(value.value.f, 0.0f, 1.0f);
        return BlendTextures(host, ctx, *src, src2, *dst, ProgressOf(info) * amount);
    }

private:
    IHalcrest* m_pManager;
};

// ---------------------------------------------------------------------------
// Wipe: the second frame sweeps in from the left (or the top); CPU only.

class CWipe : public TransitionBase<IVideoEffect>, public IEffectUniqueId {
public:
    int32_t QueryInterface(const _GUID& iid, void** out) override {
        if (!out) return E_NOINTERFACE;
        *out = nullptr;
        if (iid == IID_IUnknown || iid == IID_VideoEffect)
            *out = static_cast<IVideoEffect*>(this);
        else if (iid == IID_EffectUniqueId)
            *out = static_cast<IEffectUniqueId*>(this);
        if (!*out) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    uint32_t AddRef() override { return TransitionBase<IVideoEffect>::AddRef(); }
    uint32_t Release() override { return TransitionBase<IVideoEffect>::Release(); }

    const char* GetName() override { return "Wipe"; }
    uint32_t GetCaps() override { return kWipeCaps; }
    bool EnumParam(unsigned index, EffectParamSetup* out) override {
        if (!out || index > 5) return false;
        std::memset(out, 0, sizeof(*out));
        out->bVisible = 1;
        switch (index) {
            case 0:
                out->def.type = PT_Point;
                out->def.value.pt[0] = 0.5f;
                out->def.value.pt[1] = 0.5f;
                std::strcpy(out->szName, "Center");
                break;
            case 1:
                out->def.type = PT_List;
                out->nItems = 2;
                std::strcpy(out->szItems[0], "Horizontal");
                std::strcpy(out->szItems[1], "Vertical");
                std::strcpy(out->szName, "Direction");
                break;
            case 2:
                out->def.type = PT_Group;
                out->bGroupEnd = 0;
                std::strcpy(out->szName, "Border");
                break;
            case 3:
                out->def.type = PT_Color;
                out->def.value.color = 0xFF0000FFu;
                std::strcpy(out->szName, "Border Color");
                break;
            case 4:
                out->def.type = PT_Check;
                out->def.value.b = false;
                std::strcpy(out->szName, "Reverse");
                break;
            case 5:
                out->def.type = PT_Group;
                out->bGroupEnd = 1;
                break;
        }
        return true;
    }
    bool Render(IVideoHost* host, FrameParams* src, FrameParams* src2, FrameParams* dst, RenderInfo* info) override {
        if (!host || !info || !SameShape(src, dst) || !SameShape(src, src2)) return false;
        if (src->format != PF_BGRA8) return false;
        EffectParam value;
        std::memset(&value, 0, sizeof(value));
        const bool vertical = host->GetParam(1, &value, PT_List) && value.value.i == 1;
        std::memset(&value, 0, sizeof(value));
        const bool reverse = host->GetParam(4, &value, PT_Check) && value.value.b;
        const float progress = reverse ? 1.0f - ProgressOf(info) : ProgressOf(info);
        const int edge = static_cast<int>(progress * (vertical ? src->height : src->width) + 0.5f);
        for (int y = 0; y < src->height; ++y) {
            const uint8_t* a = src->pixels + static_cast<ptrdiff_t>(y) * src->stride;
            const uint8_t* b = src2->pixels + static_cast<ptrdiff_t>(y) * src2->stride;
            uint8_t* d = dst->pixels + static_cast<ptrdiff_t>(y) * dst->stride;
            for (int x = 0; x < src->width; ++x) {
                const bool second = reverse ? (vertical ? y >= edge : x >= edge) : (vertical ? y < edge : x < edge);
                std::memcpy(d + 4 * x, (second ? b : a) + 4 * x, 4);
            }
        }
        dst->premultiplied = src->premultiplied;
        return true;
    }
    const char* EnumPreset(unsigned) override { return nullptr; }
    bool EnumPresetData(unsigned, unsigned, EffectParam*) override { return false; }

    // IEffectUniqueId
    void SetId(unsigned id) override { m_nId = static_cast<int32_t>(id); }
    int32_t GetId() override { return m_nId; }

private:
    int32_t m_nId = 0;
};

}  // namespace

IVideoEffect* CreateTransition(int effectNumber, IHalcrest* manager) {
    switch (effectNumber) {
        case kTransitionDissolve:
            return new CDissolve(manager);
        case kTransitionWipe:
            return new CWipe();
        default:
            return nullptr;
    }
}

int GetLiveTransitionCount() { return g_LiveTransitions.load(); }
