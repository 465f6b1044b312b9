/*
 * Implements two test transitions, a dissolve and a wipe, and records how a host uses them.
 * CreateTransition returns an object that the host queries for parameters and then renders with;
 * during a render the object asks the host for parameter values by index. The dissolve mixes
 * frames on the CPU or textures through the host's GL interface, while the wipe only copies pixels
 * on the CPU. Switches, call counts, the last point read and the GPU log are globals under
 * g_StateLock, reached through the free functions at the end. A dissolve reads its switches on
 * construction, so they must be set before CreateTransition.
 */
#include "Transitions.h"

#include "GLHeaders.h"
#include "GLObjects.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

// Raised and lowered by the TransitionBase constructor and destructor, so a value above zero after
// a test means that some reference was not released.
std::atomic<int> g_LiveTransitions{0};

// Switches, call counts and the kept GPU log, shared by every transition.
std::mutex g_StateLock;
// Keyed by effect number; an effect without an entry has no switches set.
std::map<int, uint32_t> g_Switches;
std::map<std::pair<int, int>, int> g_Calls;
std::string g_GPULog;
bool g_PointRead = false;
float g_Point[2] = {0.0f, 0.0f};

void CountCall(int effectNumber, TransitionCall call) {
    // The lock is not recursive, so this must not be called with g_StateLock already held. A
    // missing entry starts at zero, so the first call counts as 1.
    std::lock_guard<std::mutex> guard(g_StateLock);
    ++g_Calls[{effectNumber, call}];
}

bool IsAlphaFirstFormat(PixelFormat format) { return format == PF_ARGB8 || format == PF_ARGB32F || format == 9; }

// Colour times alpha, in place; the alpha channel is found by the format.
template <class Sample>
void PremultiplyRows(const FrameParams& f) {
    // Alpha itself is skipped in the loop below and keeps its value. In 8 bits, colour 200 with
    // alpha 128 gives 200 * 128 / 255 = 100.4, stored as 100. Float samples are taken as already
    // scaled to 1 and are not clamped, so values above 1 survive.
    const int a = IsAlphaFirstFormat(f.format) ? 0 : 3;
    const float scale = sizeof(Sample) == 1 ? 1.0f / 255.0f : 1.0f;
    for (int y = 0; y < f.height; ++y) {
        auto* p = reinterpret_cast<Sample*>(f.pixels + static_cast<ptrdiff_t>(y) * f.stride);
        for (int x = 0; x < f.width; ++x, p += 4) {
            const float alpha = static_cast<float>(p[a]) * scale;
            for (int c = 0; c < 4; ++c) {
                if (c == a) continue;
                const float v = static_cast<float>(p[c]) * alpha;
                if constexpr (sizeof(Sample) == 1)
                    p[c] = static_cast<Sample>(std::clamp(v + 0.5f, 0.0f, 255.0f));
                else
                    p[c] = static_cast<Sample>(v);
            }
        }
    }
}

bool IsFloatFormat(PixelFormat format) { return format == PF_BGRA32F || format == PF_ARGB32F; }

// Progress of the render, 0 before the first frame and 1 after the last.
float ProgressOf(const RenderInfo* info) {
    // Without the progress flag the field is not read and the render counts as being at its start,
    // which shows the first frame alone.
    if (!info || !(info->flags & RI_Progress)) return 0.0f;
    return static_cast<float>(std::clamp(info->progress, 0.0, 1.0));
}

bool SameShape(const FrameParams* a, const FrameParams* b) {
    // Null frames and null pixel pointers fail here, so callers may dereference both frames once
    // this returns true. Strides are not compared, because the row loops step each image by its
    // own.
    return a && b && a->pixels && b->pixels && a->width == b->width && a->height == b->height &&
           a->format == b->format && a->bytesPerPixel == b->bytesPerPixel;
}

// dst = a + (b - a) * amount, channel by channel (same order in all three).
template <class Sample>
void MixRows(const FrameParams& a, const FrameParams& b, const FrameParams& dst, float amount) {
    const int channels = a.width * 4;
    for (int y = 0; y < a.height; ++y) {
        // The row offset is computed in ptrdiff_t, so a negative stride, with rows running upwards
        // in memory, works as well.
        const auto* pa = reinterpret_cast<const Sample*>(a.pixels + static_cast<ptrdiff_t>(y) * a.stride);
        const auto* pb = reinterpret_cast<const Sample*>(b.pixels + static_cast<ptrdiff_t>(y) * b.stride);
        auto* pd = reinterpret_cast<Sample*>(dst.pixels + static_cast<ptrdiff_t>(y) * dst.stride);
        for (int i = 0; i < channels; ++i) {
            // For 8-bit samples, 10 and 20 at amount 0.25 give 12.5; adding 0.5 before the cast
            // rounds that to 13. Float results are stored without rounding or clamping.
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
        // The new count is held in a local because the member is gone once the object has deleted
        // itself.
        const uint32_t n = --m_nRef;
        if (n == 0) delete this;
        return n;
    }

protected:
    // Starts at 1: the creator owns the first reference and needs no AddRef.
    std::atomic<uint32_t> m_nRef{1};
};

// Draws the image of a texture over the whole current target.
bool DrawTexture(const TextureParams& t) {
    // The cast gives null for a missing texture and for one that is not the test host's own class;
    // both make the draw fail.
    auto* texture = dynamic_cast<TestHost::GLTexture*>(t.texture);
    if (!texture || texture->Width() <= 0 || texture->Height() <= 0) return false;
    // The image may be a part of a larger texture, so its rectangle is turned into texture
    // coordinates. For a texture 200 wide, x = 50 and width = 100 give u0 = 0.25 and u1 = 0.75.
    const float u0 = static_cast<float>(t.x) / texture->Width(), v0 = static_cast<float>(t.y) / texture->Height();
    const float u1 = static_cast<float>(t.x + t.width) / texture->Width();
    const float v1 = static_cast<float>(t.y + t.height) / texture->Height();
    glBindTexture(GL_TEXTURE_2D, texture->Id());
    // Nearest filtering takes single texels, so neighbouring pixels are not blended into the
    // result.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // The corners span 0 to 1, which covers the target only under the unit glOrtho projection that
    // both callers set up first.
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
        // Drawing uses the fixed-function pipeline, so a program left active has to be unbound.
        // GL_REPLACE then takes the texel as it is, whatever the current vertex colour.
        glUseProgram(0);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0.0, 1.0, 0.0, 1.0, -1.0, 1.0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glEnable(GL_TEXTURE_2D);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        // The first pass must overwrite the target, since the second pass blends against what it
        // left there.
        glDisable(GL_BLEND);
        ok = DrawTexture(src);
        glEnable(GL_BLEND);
        // The amount travels as the constant alpha, so the alpha stored in the textures does not
        // weight the blend and is itself mixed like a colour channel.
        glBlendColor(0.0f, 0.0f, 0.0f, amount);
        if (src2) {
            glBlendFunc(GL_CONSTANT_ALPHA, GL_ONE_MINUS_CONSTANT_ALPHA);
            ok = ok && DrawTexture(*src2);
        } else {
            // The source is drawn again only to cover the same pixels; its colour is multiplied by
            // zero. A target value of 0.8 at amount 0.25 becomes 0.8 * 0.75 = 0.6.
            glBlendFunc(GL_ZERO, GL_ONE_MINUS_CONSTANT_ALPHA);  // towards transparent black
            ok = ok && DrawTexture(src);
        }
        glDisable(GL_BLEND);
        glDisable(GL_TEXTURE_2D);
        // The target is unset even when a draw failed, so later drawing does not land in dst.
        gl->SetRenderTarget(ctx, nullptr, 0, false, false);
    }
    // The mix treats all four channels alike, so the result is in the same alpha form as the
    // source.
    dst.premultiplied = src.premultiplied;
    gl->Release();
    return ok;
}

// Draws `src` into the target with its colour multiplied by its alpha (the
// fourth texel channel, or the third for alpha-first layouts).
bool DrawPremultiplied(IVideoHostGL* gl, IGLContext* ctx, const TextureParams& src, TextureParams& dst) {
    // Only a fragment shader is supplied; the fixed-function vertex stage fills gl_TexCoord[0]. In
    // the alpha-first branch the texel (0.8, 0.4, 0.5, 0.2) has alpha 0.5 in its third channel and
    // becomes (0.4, 0.2, 0.5, 0.1).
    static const char* const text =
        "#version 120\n"
        "uniform sampler2D image;\n"
        "uniform int alphaFirst;\n"
        "void main() {\n"
        "    vec4 c = texture2D(image, gl_TexCoord[0].st);\n"
        "    gl_FragColor = alphaFirst == 1 ? vec4(c.rg * c.b, c.b, c.a * c.b) : vec4(c.rgb * c.a, c.a);\n"
        "}\n";
    if (!gl->SetRenderTarget(ctx, &dst, 0, false, false)) return false;
    const GLuint shader = glCreateShader(GL_FRAGMENT_SHADER);
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    const GLuint program = glCreateProgram();
    glAttachShader(program, shader);
    glLinkProgram(program);
    // A shader that failed to compile also makes the link fail, so this one status covers both
    // steps.
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    bool ok = linked != 0;
    if (ok) {
        glUseProgram(program);
        glUniform1i(glGetUniformLocation(program, "image"), 0);
        glUniform1i(glGetUniformLocation(program, "alphaFirst"), IsAlphaFirstFormat(src.format) ? 1 : 0);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0.0, 1.0, 0.0, 1.0, -1.0, 1.0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        // With blending left on, the result would be combined with the target's old contents
        // instead of replacing them.
        glDisable(GL_BLEND);
        // DrawTexture binds to whichever unit is active, and the sampler above was set to unit 0,
        // so the two must agree.
        glActiveTexture(GL_TEXTURE0);
        ok = DrawTexture(src);
        glUseProgram(0);
    }
    // The program is built anew for each call and deleted on the failure path too.
    glDeleteProgram(program);
    glDeleteShader(shader);
    gl->SetRenderTarget(ctx, nullptr, 0, false, false);
    return ok;
}

// ---------------------------------------------------------------------------
// Dissolve: one slider "Amount" scales the progress; two presets. Switches
// add parameters around it and change its output and GPU road.

struct ParamShape {
    ParamType type;
    bool groupEnd;
    int items;
    const char* name;
};

class CDissolve : public TransitionBase<IVideoGPUEffect> {
public:
    // The switches are read once here, so later changes affect only objects created afterwards.
    // GetTransitionSwitches takes g_StateLock, so the caller must not hold it. The manager pointer
    // is stored without taking a reference and has to outlive the object.
    explicit CDissolve(IHalcrest* manager)
        : m_pManager(manager), m_switches(GetTransitionSwitches(kTransitionDissolve)) {
        if (m_switches & kSwitchTypeAbove5) m_params.push_back({static_cast<ParamType>(6), false, 0, "Kind 6"});
        if (m_switches & kSwitchUnmatchedGroupEnd) m_params.push_back({PT_Group, true, 0, ""});
        // The slider's index depends on what was added before it: 0 normally, 2 when both switches
        // above are set. Amount and EnumPresetData use this index, so it must be taken just before
        // the slider is pushed.
        m_nAmount = static_cast<unsigned>(m_params.size());
        m_params.push_back({PT_Slider, false, 0, "Amount"});
        if (m_switches & kSwitchEveryKind) {
            m_params.push_back({PT_Point, false, 0, "Centre"});
            m_params.push_back({PT_List, false, 2, "Kind"});
            m_params.push_back({PT_Color, false, 0, "Tint"});
            m_params.push_back({PT_Check, false, 0, "Invert"});
        }
        if (m_switches & kSwitchTooManyChoices) m_params.push_back({PT_List, false, 40, "Many"});
        if (m_switches & kSwitchTooManyParams)
            for (int i = 0; i < 300; ++i) m_params.push_back({PT_Slider, false, 0, "Extra"});
    }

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
    uint32_t GetCaps() override {
        return kDissolveCaps | ((m_switches & kSwitchOutputPremultiplied) ? uint32_t(kCapsOutputPremultiplied) : 0u);
    }
    bool EnumParam(unsigned index, EffectParamSetup* out) override {
        // An index past the table returns false, which is how a host finds the end of the list.
        if (!out || index >= m_params.size()) return false;
        const ParamShape& shape = m_params[index];
        std::memset(out, 0, sizeof(*out));
        out->def.type = shape.type;
        std::strcpy(out->szName, shape.name);
        out->bVisible = 1;
        if (shape.type == PT_Slider) {
            out->def.value.f = 1.0f;
            out->fMin = 0.0f;
            out->slider.fMax = 100.0f;
        } else if (shape.type == PT_Group) {
            out->bGroupEnd = shape.groupEnd ? 1 : 0;
        } else if (shape.type == PT_List) {
            out->nItems = shape.items;  // may be more than the ten labels a setup holds
            // The loop runs to ten rather than to nItems, so a list claiming 40 choices still
            // writes only within the label array.
            for (int k = 0; k < 10; ++k) std::strcpy(out->szItems[k], "Choice");
        } else if (shape.type == PT_Point) {
            out->def.value.pt[0] = 0.25f;
            out->def.value.pt[1] = 0.75f;
        } else if (shape.type == PT_Color) {
            out->def.value.color = 0xFF0000FFu;
        }
        return true;
    }
    bool Render(IVideoHost* host, FrameParams* src, FrameParams* src2, FrameParams* dst, RenderInfo* info) override {
        CountCall(kTransitionDissolve, kCallRender);
        // This check comes before the block below because that block dereferences src.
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
        // Progress 0.5 with the slider at 0.5 gives a mix of 0.25, so at half amount the
        // transition ends halfway between the frames.
        const float mix = ProgressOf(info) * Amount(host);
        const bool deep = IsFloatFormat(src->format);
        if (deep)
            MixRows<float>(*src, *src2, *dst, mix);
        else
            MixRows<uint8_t>(*src, *src2, *dst, mix);
        dst->premultiplied = src->premultiplied;
        // Multiplication comes after the mix and uses the mixed alpha. A source that is already
        // premultiplied is left alone, or alpha would be applied twice.
        if ((m_switches & kSwitchOutputPremultiplied) && !src->premultiplied) {
            if (deep)
                PremultiplyRows<float>(*dst);
            else
                PremultiplyRows<uint8_t>(*dst);
            dst->premultiplied = 1;
        }
        return true;
    }
    const char* EnumPreset(unsigned index) override {
        static const char* const names[] = {"Full", "Half"};
        return index < 2 ? names[index] : nullptr;
    }
    bool EnumPresetData(unsigned preset, unsigned param, EffectParam* out) override {
        static const float values[] = {1.0f, 0.5f};
        if (preset >= 2 || param >= m_params.size() || !out) return false;
        // Parameters other than the slider report a raw value of zero for both presets.
        out->value.raw = 0;
        if (param == m_nAmount) out->value.f = values[preset];
        return true;
    }
    bool GetGPUCaps(IVideoHost* host, IGLContext*, GPUCaps* out, unsigned size) override {
        CountCall(kTransitionDissolve, kCallGetGPUCaps);
        // The structure is written only if the caller's size holds all of it.
        if (!host || !out || size < sizeof(GPUCaps)) return false;
        std::memset(out, 0, sizeof(GPUCaps));
        out->usable = (m_switches & kSwitchGPUUnusable) ? 0 : 1;
        char value[64] = {};
        if (m_pManager &&
            m_pManager->GetSetting(kTransitionsFamily, kTransitionDissolve, kForcedCPUKey, value, sizeof(value) - 1))
            out->forcedCPU = std::strcmp(value, kForcedCPUValue) == 0 ? 1 : 0;
        return true;
    }
    // The second texture is blended over the first with a constant alpha.
    bool RenderGPU(RenderType, IVideoHost* host, IGLContext* ctx, TextureParams* src, TextureParams* src2,
                   TextureParams* dst, RenderInfo* info) override {
        // Counted before the arguments are checked, so refused calls show up in the count as well.
        CountCall(kTransitionDissolve, kCallRenderGPU);
        if (!host || !ctx || !src || !dst || !info) return false;
        const float mix = ProgressOf(info) * Amount(host);
        if (m_switches & kSwitchShaderFails) return BuildBrokenProgram(host, ctx);
        const bool premultiply = (m_switches & kSwitchOutputPremultiplied) && !src->premultiplied;
        if (!premultiply) return BlendTextures(host, ctx, *src, src2, *dst, mix);

        void* answer = nullptr;
        if (host->QueryInterface(IID_VideoHostGL, &answer) != S_OK || !answer) return false;
        auto* gl = static_cast<IVideoHostGL*>(answer);
        // Premultiplying needs a second pass that reads the finished mix, and a texture cannot
        // dependably be sampled while it is the render target. The mix therefore goes to a
        // temporary texture, which is then drawn into dst.
        TextureParams mixed;
        std::memset(&mixed, 0, sizeof(mixed));
        bool ok = gl->CreateTexture(ctx, &mixed, "mixed", dst->width, dst->height, dst->format, nullptr, 0, nullptr);
        ok = ok && BlendTextures(host, ctx, *src, src2, mixed, mix) && DrawPremultiplied(gl, ctx, mixed, *dst);
        if (mixed.texture) gl->FreeTexture(mixed);
        dst->premultiplied = 1;
        gl->Release();
        return ok;
    }

private:
    float Amount(IVideoHost* host) const {
        EffectParam value;
        std::memset(&value, 0, sizeof(value));
        // If the host has no value for the slider, the full amount applies.
        if (!host->GetParam(m_nAmount, &value, PT_Slider)) return 1.0f;
        return std::clamp(value.value.f, 0.0f, 1.0f);
    }

    // Asks the host to build a program that cannot compile, then keeps the
    // host's shader-error log; the render fails.
    static bool BuildBrokenProgram(IVideoHost* host, IGLContext* ctx) {
        void* answer = nullptr;
        if (host->QueryInterface(IID_VideoHostGL, &answer) != S_OK || !answer) return false;
        auto* gl = static_cast<IVideoHostGL*>(answer);
        static const char vertex[] = "#version 120\nvoid main() { gl_Position = ftransform(); }\n";
        // The undeclared name in the fragment source is what makes compilation fail.
        static const char fragment[] = "#version 120\nvoid main() { gl_FragColor = undefined_colour; }\n";
        IGLShader* shader = nullptr;
        if (gl->CreateShader(ctx, shader, vertex, fragment, nullptr, sizeof(vertex) - 1, sizeof(fragment) - 1, 0, 0,
                             0, 0, 0, 0, 0) ||
            shader)
            gl->FreeShader(shader);
        char log[4096];
        std::memset(log, 0, sizeof(log));
        // The log is fetched from the host before g_StateLock is taken, so the lock is not held
        // during a call into the host. The zeroed last byte keeps the text terminated.
        gl->GetGPULog(4, log, sizeof(log) - 1);
        {
            std::lock_guard<std::mutex> guard(g_StateLock);
            g_GPULog = log;
        }
        gl->Release();
        return false;
    }

    IHalcrest* m_pManager;
    uint32_t m_switches;
    std::vector<ParamShape> m_params;
    unsigned m_nAmount = 0;
};

// ---------------------------------------------------------------------------
// Wipe: the second frame sweeps in from the left (or the top); CPU only.

class CWipe : public TransitionBase<IVideoEffect>, public IEffectUniqueId {
public:
    int32_t QueryInterface(const _GUID& iid, void** out) override {
        if (!out) return E_NOINTERFACE;
        *out = nullptr;
        // Each cast selects the matching base subobject; the two may lie at different addresses,
        // so the pointers are not interchangeable.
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
        // Render asks the host for parameters 0, 1 and 4 by number, so reordering these cases
        // means changing it too. Cases 2 and 5 open and close the group around 3 and 4.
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
        CountCall(kTransitionWipe, kCallRender);
        // Unlike the dissolve, the wipe fails without a second frame, as SameShape rejects null.
        if (!host || !info || !SameShape(src, dst) || !SameShape(src, src2)) return false;
        {
            EffectParam center;
            std::memset(&center, 0, sizeof(center));
            // The point does not affect the picture; it is recorded so that GetTransitionPointRead
            // can report it. This happens before the format check, so a frame refused for its
            // format still leaves a record.
            const bool read = host->GetParam(0, &center, PT_Point);
            std::lock_guard<std::mutex> guard(g_StateLock);
            g_PointRead = read;
            g_Point[0] = center.value.pt[0];
            g_Point[1] = center.value.pt[1];
        }
        if (src->format != PF_BGRA8) return false;
        EffectParam value;
        std::memset(&value, 0, sizeof(value));
        const bool vertical = host->GetParam(1, &value, PT_List) && value.value.i == 1;
        // Cleared between reads so that the list value cannot show through as the check value.
        std::memset(&value, 0, sizeof(value));
        const bool reverse = host->GetParam(4, &value, PT_Check) && value.value.b;
        const float progress = reverse ? 1.0f - ProgressOf(info) : ProgressOf(info);
        // At progress 0.25 and width 200 the edge is 50, and columns 0 to 49 come from the second
        // frame. Reversed, the edge is 150 and columns 150 to 199 do, so the same share is
        // uncovered from the other side.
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

void SetTransitionSwitches(int effectNumber, uint32_t switches) {
    std::lock_guard<std::mutex> guard(g_StateLock);
    g_Switches[effectNumber] = switches;
}

uint32_t GetTransitionSwitches(int effectNumber) {
    std::lock_guard<std::mutex> guard(g_StateLock);
    // A lookup with find leaves the map unchanged for an unknown effect, where indexing would add
    // an entry.
    auto it = g_Switches.find(effectNumber);
    return it == g_Switches.end() ? 0 : it->second;
}

int GetTransitionCallCount(int effectNumber, TransitionCall call) {
    std::lock_guard<std::mutex> guard(g_StateLock);
    auto it = g_Calls.find({effectNumber, call});
    return it == g_Calls.end() ? 0 : it->second;
}

void ResetTransitionCallCounts() {
    std::lock_guard<std::mutex> guard(g_StateLock);
    // The switches are kept, so a test can clear the records between renders without setting up
    // the effect again.
    g_Calls.clear();
    g_GPULog.clear();
    g_PointRead = false;
}

bool GetTransitionPointRead(float xy[2]) {
    std::lock_guard<std::mutex> guard(g_StateLock);
    // The coordinates are copied whatever the result; they belong to a successful read only when
    // this returns true.
    xy[0] = g_Point[0];
    xy[1] = g_Point[1];
    return g_PointRead;
}

unsigned GetTransitionGPULog(char* buffer, unsigned size) {
    std::lock_guard<std::mutex> guard(g_StateLock);
    if (buffer && size != 0) {
        // One byte is kept for the terminator. A 20-character log and a size of 8 give 7
        // characters plus the zero, while the return value is still 20, so a caller can detect
        // truncation or ask for the length with a null buffer.
        const size_t n = std::min<size_t>(g_GPULog.size(), size - 1);
        std::memcpy(buffer, g_GPULog.data(), n);
        buffer[n] = 0;
    }
    return static_cast<unsigned>(g_GPULog.size());
}

// The caller owns the single reference of the returned object and ends it with Release. An unknown
// effect number gives null.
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
