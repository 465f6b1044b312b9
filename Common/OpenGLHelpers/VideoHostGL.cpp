/*
 * Gives video effects their host-side GL services: contexts, textures, buffers, shaders, a
 * diagnostic log and ready-made drawing passes. Resource work is forwarded to the resource manager
 * given to SetRManagerGL, so that call comes first; without a manager, creation fails with false
 * or null. Context work follows one pattern: note the current context, make a managed one current,
 * do the job, release it and bind the earlier one again. The copy, channel and alpha conversions
 * run one fragment shader over one source texture through RenderPass, and the FixAlphaPremultiply
 * methods choose between them by capability bits and by the premultiplied flag that travels with a
 * texture or frame.
 */
#include "VideoHostGL.h"

#include "BaseShaderHelper.h"
#include "GLShaderProgram.h"

#include <EGL/egl.h>
#include <GL/gl.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Display of the last context seen current, to restore a context later.
std::atomic<EGLDisplay> s_LastDisplay{EGL_NO_DISPLAY};

// Names looked up for the extension section of the log. The result is text for a reader; no code
// path here is switched on or off by it.
const char* const kCheckedExtensions[] = {
    "GL_ARB_color_buffer_float", "GL_ARB_shader_objects",          "GL_EXT_framebuffer_object",
    "GL_ARB_multitexture",       "GL_ARB_texture_non_power_of_two", "GL_ARB_texture_float",
    "GL_ARB_occlusion_query",    "GL_ARB_pixel_buffer_object",      "GL_ARB_vertex_buffer_object",
    "GL_ARB_vertex_program",
};

const int kErrorTextSize = 1024;

}  // namespace

VideoHostGL::VideoHostGL() = default;

VideoHostGL::~VideoHostGL() { ReleaseFrameProcessor(); }

// The handle is an EGLContext cast to the CGL type, so it may only be passed back to code that
// casts it the same way. As a side effect the display is remembered, which SetCurrentCGLContext
// needs once nothing is current.
CGLContextObj VideoHostGL::CurrentCGLContext() {
    EGLContext context = eglGetCurrentContext();
    if (context != EGL_NO_CONTEXT) s_LastDisplay.store(eglGetCurrentDisplay());
    return reinterpret_cast<CGLContextObj>(context);
}

// EGL reports no current display while the thread has no current context, hence the fallback to
// the remembered one. A null context unbinds. The context is bound without surfaces, so drawing
// afterwards needs a framebuffer object as its target.
void VideoHostGL::SetCurrentCGLContext(CGLContextObj context) {
    EGLDisplay display = eglGetCurrentDisplay();
    if (display == EGL_NO_DISPLAY) display = s_LastDisplay.load();
    if (display == EGL_NO_DISPLAY) return;  // nothing was ever current
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE,
                   context ? reinterpret_cast<EGLContext>(context) : EGL_NO_CONTEXT);
}

// The extended creation interface is optional and belongs to this manager, so the old pointer is
// cleared before the new manager is asked. As no reference is held on it, the manager has to stay
// alive until another one, or null, is set.
void VideoHostGL::SetRManagerGL(IResourceManagerGL* manager) {
    m_pRManagerGL = manager;
    m_pCreateTextureEx = nullptr;
    if (!manager) return;
    void* ex = nullptr;
    if (manager->QueryInterface(IID_ResourceManagerGLCreateTextureEx, &ex) == S_OK && ex) {
        m_pCreateTextureEx = static_cast<IResourceManagerGLCreateTextureEx*>(ex);
        m_pCreateTextureEx->Release();  // kept without a reference
    }
}

// Takes over the caller's reference: nothing is added here, yet ReleaseFrameProcessor gives one
// back. Setting the same processor again therefore needs a further reference, since the first is
// released before the pointer is stored.
void VideoHostGL::SetFrameProcessor(IFrameProcessor* processor) {
    ReleaseFrameProcessor();
    m_pFrameProcessor = processor;
}

void VideoHostGL::ReleaseFrameProcessor() {
    if (m_pFrameProcessor) m_pFrameProcessor->Release();
    m_pFrameProcessor = nullptr;
}

// Success is judged by the texture handle, not by flag, which is just passed through. The texture
// is requested unflipped; _CreateTexture is the variant that lets the caller choose.
bool VideoHostGL::CreateTexture(IGLContext* ctx, TextureParams* out, const char* name, int w, int h,
                                PixelFormat format, void* pixels, int stride, bool* flag) {
    if (!out || !m_pRManagerGL) return false;
    *out = m_pRManagerGL->CreateTexture(ctx, name, w, h, format, pixels, stride, false, flag);
    return out->texture != nullptr;
}

// out is overwritten as soon as a manager exists, so after a false result it can still point to a
// buffer that is not valid. Without a manager it keeps its old value.
bool VideoHostGL::CreateBuffer(IGLContext* ctx, IGLBuffer*& out, const char* name, int size, unsigned usage,
                               void* data, bool* flag) {
    if (!m_pRManagerGL) return false;
    out = m_pRManagerGL->CreateBuffer(ctx, name, size, usage, data, flag);
    return out && out->IsValid();
}

bool VideoHostGL::CreateQueryObject(IGLContext* ctx, IGLQueryObject*& out, const char* name, bool* flag) {
    if (!m_pRManagerGL) return false;
    out = m_pRManagerGL->CreateQueryObject(ctx, name, flag);
    return out != nullptr;
}

// Error text is requested only while logging is on; otherwise the manager gets a null buffer with
// length -1. As with CreateBuffer, out may be set although the result is false.
bool VideoHostGL::CreateShader(IGLContext* ctx, IGLShader*& out, const char* data0, const char* data1,
                               const char* data2, int len0, int len1, int len2, int size0, int size1, int size2,
                               int64_t tag0, int64_t tag1, int64_t tag2) {
    if (!m_pRManagerGL) return false;
    // Zeroed in full and offered as one byte shorter than it is, 1023 of 1024, so the last byte
    // stays zero and the text ends inside the array.
    char errorText[kErrorTextSize];
    std::memset(errorText, 0, sizeof(errorText));
    const bool logging = m_bGPULogging;
    out = m_pRManagerGL->CreateShader(ctx, data0, data1, data2, len0, len1, len2, size0, size1, size2, tag0, tag1,
                                      tag2, logging ? errorText : nullptr, logging ? kErrorTextSize - 1 : -1);
    const bool ok = out && out->IsValid();
    if (!ok && logging) {
        // Negative lengths count as zero, so the sizes below cannot wrap around when they are
        // added or copied.
        const int first = std::max(len0, 0), second = std::max(len1, 0);
        // The key is a 20-byte header followed by both sources in full. The header holds the first
        // 10 bytes of each source, zero-padded if shorter, so that BuildGPULog can show both with
        // ShowContent(20). Sources of 300 and 500 bytes give an 820-byte key with the second
        // source starting at 320. The full text keeps apart pairs that merely begin alike.
        TRMemoryBuffer key;
        key.init(static_cast<uint64_t>(first) + second + 20);
        if (key.Size() != 0) {
            uint8_t* bytes = key.Data();
            std::memset(bytes, 0, 20);
            if (data0) std::memcpy(bytes, data0, std::min(first, 10));
            if (data1) std::memcpy(bytes + 10, data1, std::min(second, 10));
            if (data0) std::memcpy(bytes + 20, data0, first);
            if (data1) std::memcpy(bytes + 20 + first, data1, second);
            // Indexing by the key means that a pair which fails again replaces its earlier message
            // instead of adding an entry.
            m_ShaderErrors[key] = errorText;
        }
    }
    return ok;
}

void VideoHostGL::FreeBuffer(IGLBuffer* buffer) {
    if (m_pRManagerGL) m_pRManagerGL->FreeBuffer(buffer);
}

void VideoHostGL::FreeTexture(TextureParams& texture) {
    if (m_pRManagerGL) m_pRManagerGL->FreeTexture(texture);
}

void VideoHostGL::FreeQueryObject(IGLQueryObject* query) {
    if (m_pRManagerGL) m_pRManagerGL->FreeQueryObject(query);
}

void VideoHostGL::FreeShader(IGLShader* shader) {
    if (m_pRManagerGL) m_pRManagerGL->FreeShader(shader);
}

// On success the viewport follows the target's image rectangle, so x, y, width and height decide
// which part of the texture is drawn to. Unbinding with a null target leaves the viewport as it
// was.
bool VideoHostGL::SetRenderTarget(IGLContext* ctx, const TextureParams* target, unsigned long samples, bool flag1,
                                  bool flag2) {
    if (!m_pRManagerGL) return false;
    const bool bound = m_pRManagerGL->SetRenderTarget(ctx, target, samples, flag1, flag2);
    if (bound && target) glViewport(target->x, target->y, target->width, target->height);
    return bound;
}

bool VideoHostGL::DumpMultisampledRT(IGLContext* ctx, const TextureParams* target) {
    if (!m_pRManagerGL || !target) return false;
    return m_pRManagerGL->DumpMultisampledRT(ctx, target);
}

bool VideoHostGL::DumpTexture(IGLContext* ctx, const TextureParams& texture, int width, int height, int stride,
                              void* out) {
    if (!m_pRManagerGL) return false;
    return m_pRManagerGL->Download(ctx, &texture, width, height, stride, out);
}

// Returns false if the effect has no GPU interface, if no context can be had, or if the effect
// itself declines. The query needs a current context because the effect may inspect GL, so the
// caller's context is noted first and bound again afterwards.
bool VideoHostGL::GetEffectCaps(IVideoEffect* effect, GPUCaps& out) {
    if (!effect || !m_pRManagerGL) return false;
    void* answer = nullptr;
    if (effect->QueryInterface(IID_VideoGPUEffect, &answer) != S_OK || !answer) return false;
    auto* gpu = static_cast<IVideoGPUEffect*>(answer);
    bool ok = false;
    const CGLContextObj previous = CurrentCGLContext();
    if (IGLContext* context = m_pRManagerGL->GetContext(previous)) {
        context->MakeCurrent();
        ok = gpu->GetGPUCaps(this, context, &out, sizeof(GPUCaps));
        m_pRManagerGL->ReleaseContext(context);
        SetCurrentCGLContext(previous);
    }
    gpu->Release();
    return ok;
}

IGlobalLogger* VideoHostGL::GetGlobalLogger() { return m_pLogger; }

// Switch this on before creating shaders: a failure that happens while it is off leaves no entry
// behind.
void VideoHostGL::StartGPULogs() { m_bGPULogging = true; }

void VideoHostGL::StopGPULogs() { m_bGPULogging = false; }

// The argument is ignored; the recorded shader errors are dropped and the timing figures stay.
void VideoHostGL::ClearGPULog(unsigned) { m_ShaderErrors.clear(); }

// kind is a bit mask: 1 adds timing, 2 adds the extension check, 4 adds shader errors, so 7 gives
// the full log. Timing also needs a log name, and without one that section is left out entirely.
std::string VideoHostGL::BuildGPULog(unsigned kind) {
    std::string text;
    char line[256];
    if ((kind & 1) && !m_strLogName.IsEmpty()) {
        text += m_strLogName.ConstData();
        text += " performance information: ";
        if (m_dTotalFrameTime <= 0) text += "NOT AVALIABLE.";
        text += "\n";
        // Times are kept in seconds and printed in milliseconds: 0.0167 appears as 16.70. A total
        // of zero or less means that nothing has been measured.
        if (m_dTotalFrameTime > 0) {
            std::snprintf(line, sizeof(line), "Total frame rendering time: %.2f milliseconds.\n",
                          m_dTotalFrameTime * 1000.0);
            text += line;
            std::snprintf(line, sizeof(line), "Effect rendering time: %f milliseconds.\n", m_dEffectTime * 1000.0);
            text += line;
            std::snprintf(line, sizeof(line), "Frame size: %d x %d\n", m_nFrameWidth, m_nFrameHeight);
            text += line;
        }
    }
    if (kind & 2) {
        std::string extensions;
        bool obtained = false;
        if (m_pRManagerGL) {
            // The context is requested without a previous one and nothing is bound again
            // afterwards, so this section ends with no current context on the thread. Ask for it
            // outside a BeginOpenGL and EndOpenGL pair.
            if (IGLContext* context = m_pRManagerGL->GetContext(nullptr)) {
                context->MakeCurrent();
                if (const GLubyte* ext = glGetString(GL_EXTENSIONS)) {
                    extensions = reinterpret_cast<const char*>(ext);
                    obtained = true;
                }
                m_pRManagerGL->ReleaseContext(context);
                SetCurrentCGLContext(nullptr);
            }
        }
        text += "OpenGL extensions:\n";
        // If GL gave no extension string, just the heading is printed, so a missing context is not
        // mistaken for a row of failed extensions.
        if (obtained) {
            for (const char* name : kCheckedExtensions) {
                text += name;
                text += extensions.find(name) != std::string::npos ? " : OK\n" : " : FAILED\n";
            }
        }
    }
    if (kind & 4) {
        text += "GL Shader errors: ";
        // The test is whether logging is on now, not whether errors were recorded. Read this
        // section before StopGPULogs, as the stored entries are not shown afterwards.
        if (!m_bGPULogging) {
            text += "NOT AVALIABLE\n";
        } else if (m_ShaderErrors.empty()) {
            text += "ABSENT\n";
        } else {
            std::snprintf(line, sizeof(line), "%zu\n", m_ShaderErrors.size());
            text += line;
            int number = 1;
            for (const auto& entry : m_ShaderErrors) {
                std::snprintf(line, sizeof(line), "Error #%d:\n", number++);
                text += line;
                text += "In shader \"";
                text += entry.first.ShowContent(20).ConstData();
                text += "\"\n";
                text += entry.second;
                text += "\n";
            }
        }
    }
    return text;
}

// Returns the length of the whole text without its terminator, however much was copied. A call
// with a null buffer thus measures: a result of 100 calls for a buffer of 101 bytes. The text is
// built anew on each call and may have changed in between.
size_t VideoHostGL::GetGPULogText(unsigned kind, char* buffer, unsigned size) {
    const std::string text = BuildGPULog(kind);
    if (buffer && size != 0) std::memcpy(buffer, text.c_str(), std::min<size_t>(size, text.size() + 1));
    return text.size();
}

// True means that there was some text to report. It is false for kind 0, or for kind 1 without a
// log name.
bool VideoHostGL::GetGPULog(unsigned kind, char* buffer, unsigned size) {
    return GetGPULogText(kind, buffer, size) != 0;
}

// Splitting into planes is an optional ability of the manager, asked for on each call; a manager
// that lacks the interface gives false.
bool VideoHostGL::DumpTextureToPlanes(IGLContext* ctx, const TextureParams& texture, int width, int height,
                                      int stride, void* p0, void* p1, void* p2, void* p3) {
    if (!m_pRManagerGL) return false;
    void* answer = nullptr;
    if (m_pRManagerGL->QueryInterface(IID_ResourceManagerGL3, &answer) != S_OK || !answer) return false;
    auto* manager3 = static_cast<IResourceManagerGL3*>(answer);
    const bool ok = manager3->DumpTextureToPlanes(ctx, texture, width, height, stride, p0, p1, p2, p3);
    manager3->Release();
    return ok;
}

// The caller owns the returned reference. The methods below hand it to WithExternalContext, which
// releases it after the call.
IResourceManagerGLExternalContext* VideoHostGL::GetResourceManagerGLExternalContext() {
    if (!m_pRManagerGL) return nullptr;
    void* answer = nullptr;
    if (m_pRManagerGL->QueryInterface(IID_ResourceManagerGLExternalContext, &answer) != S_OK) return nullptr;
    return static_cast<IResourceManagerGLExternalContext*>(answer);
}

namespace {

// Runs one call on the external-context interface and releases it.
template <class Result, class Call>
Result WithExternalContext(IResourceManagerGLExternalContext* external, Result none, Call call) {
    // No manager, or one without this interface, ends here: the operation is skipped and the
    // caller gets the neutral result it passed in.
    if (!external) return none;
    Result result = call(external);
    external->Release();
    return result;
}

}  // namespace

bool VideoHostGL::StartUsingExternalContext(GLContext& context) {
    return WithExternalContext(GetResourceManagerGLExternalContext(), false,
                               [&](IResourceManagerGLExternalContext* e) { return e->UseExternalContext(context.cglContext); });
}

bool VideoHostGL::FinishUsingExternalContext(GLContext& context) {
    return WithExternalContext(GetResourceManagerGLExternalContext(), false, [&](IResourceManagerGLExternalContext* e) {
        return e->FinishExternalContext(context.cglContext);
    });
}

// Unlike StartUsingExternalContext, this yields a context object and makes it current. A non-null
// result is to be given back through EndOpenGLWithExternalContext.
IGLContext* VideoHostGL::BeginOpenGLWithExternalContext(GLContext& context) {
    return WithExternalContext(GetResourceManagerGLExternalContext(), static_cast<IGLContext*>(nullptr),
                               [&](IResourceManagerGLExternalContext* e) {
                                   IGLContext* made = e->BeginExternalContext(context.cglContext);
                                   if (made) made->MakeCurrent();
                                   return made;
                               });
}

// The caller's pointer is cleared first, whether or not the interface is available, so it cannot
// be used or ended twice.
void VideoHostGL::EndOpenGLWithExternalContext(IGLContext*& context) {
    IGLContext* ending = context;
    context = nullptr;
    WithExternalContext(GetResourceManagerGLExternalContext(), false, [&](IResourceManagerGLExternalContext* e) {
        if (ending) e->EndExternalContext(ending);
        return true;
    });
}

// Nothing is reported back: if the manager lacks the interface, no lock is taken. Pair it with
// ContextUnlock on the same context.
void VideoHostGL::ContextLock(GLContext& context) {
    WithExternalContext(GetResourceManagerGLExternalContext(), false, [&](IResourceManagerGLExternalContext* e) {
        e->LockExternalContext(context.cglContext);
        return true;
    });
}

void VideoHostGL::ContextUnlock(GLContext& context) {
    WithExternalContext(GetResourceManagerGLExternalContext(), false, [&](IResourceManagerGLExternalContext* e) {
        e->UnlockExternalContext(context.cglContext);
        return true;
    });
}

// previous carries the context that was current before the session, and EndOpenGL needs the same
// record to bind it again. glFinish acts on the current context, so it has to run before the
// switch, while the caller's own commands are still the ones it waits for.
IGLContext* VideoHostGL::BeginOpenGL(const GLSessionInfo* previous, bool finishFirst) {
    if (!m_pRManagerGL) return nullptr;
    const CGLContextObj cgl = previous ? previous->previous : nullptr;
    if (cgl && finishFirst) glFinish();
    IGLContext* context = m_pRManagerGL->GetContext(cgl);
    if (context) context->MakeCurrent();
    return context;
}

// glFinish comes before the release because it needs the session's context to be current. The
// pointer is then cleared, which makes a second call do nothing. Without a previous record the
// thread is left with no current context.
void VideoHostGL::EndOpenGL(IGLContext*& context, const GLSessionInfo* previous, bool finish) {
    if (!m_pRManagerGL || !context) return;
    if (finish) glFinish();
    m_pRManagerGL->ReleaseContext(context);
    context = nullptr;
    SetCurrentCGLContext(previous ? previous->previous : nullptr);
}

// Two answers in one: the result says whether the effect reports itself usable, while out receives
// its GPU interface even when that result is false. The caller must release a non-null *out.
// forcedCPU is written only when the caps query succeeds, so initialize it beforehand.
bool VideoHostGL::IsSupportedGL(IVideoEffect* effect, IVideoGPUEffect** out, bool* forcedCPU,
                                bool* contextObtained) {
    if (out) *out = nullptr;
    if (contextObtained) *contextObtained = false;
    if (!effect) return false;
    void* answer = nullptr;
    if (effect->QueryInterface(IID_VideoGPUEffect, &answer) != S_OK || !answer) return false;
    auto* gpu = static_cast<IVideoGPUEffect*>(answer);
    bool usable = false;
    const CGLContextObj previous = CurrentCGLContext();
    IGLContext* context = m_pRManagerGL ? m_pRManagerGL->GetContext(previous) : nullptr;
    if (context) {
        if (contextObtained) *contextObtained = true;
        context->MakeCurrent();
        GPUCaps caps;
        std::memset(&caps, 0, sizeof(caps));
        if (gpu->GetGPUCaps(this, context, &caps, sizeof(caps))) {
            usable = caps.usable != 0;
            if (forcedCPU) *forcedCPU = caps.forcedCPU != 0;
        }
        m_pRManagerGL->ReleaseContext(context);
        SetCurrentCGLContext(previous);
    }
    // The reference from QueryInterface either passes to the caller or is dropped here.
    if (out)
        *out = gpu;
    else
        gpu->Release();
    return usable;
}

// ---------------------------------------------------------------------------
// GPU passes: clear, channel swap, copy and the alpha premultiplication fixes.

namespace {

const char kCopyShaderFromInput[] = TR_GLSL_PRELUDE R"GLSL(
varying vec2 texCoord0;
void main() {
    gl_FragColor = texture2D(Texture0_texture, texCoord0);
})GLSL";

const char kCopyShaderAlphaUnpremul[] = TR_GLSL_PRELUDE R"GLSL(
varying vec2 texCoord0;
uniform int SwapChannelsSrc;
void main() {
    vec4 c = TR_SWAP(SwapChannelsSrc, texture2D(Texture0_texture, texCoord0));
    vec4 r = c.a > 0.0 ? vec4(clamp(c.rgb / c.a, 0.0, 1.0), c.a) : vec4(0.0);
    gl_FragColor = TR_SWAP(SwapChannelsSrc, r);
})GLSL";

const char kCopyShaderAlphaPremul[] = TR_GLSL_PRELUDE R"GLSL(
varying vec2 texCoord0;
uniform int SwapChannelsSrc;
void main() {
    vec4 c = TR_SWAP(SwapChannelsSrc, texture2D(Texture0_texture, texCoord0));
    gl_FragColor = TR_SWAP(SwapChannelsSrc, vec4(c.rgb * c.a, c.a));
})GLSL";

// c0 to c3 name the source channel for each output channel: 0 red, 1 green, 2 blue, any other
// value alpha. The order 2, 1, 0, 3 exchanges red and blue.
const char kSwapChannels[] = TR_GLSL_PRELUDE R"GLSL(
varying vec2 texCoord0;
uniform int SwapChannelsSrc;
uniform int c0;
uniform int c1;
uniform int c2;
uniform int c3;
float Channel(vec4 c, int i) {
    if (i == 0) return c.r;
    if (i == 1) return c.g;
    if (i == 2) return c.b;
    return c.a;
}
void main() {
    vec4 c = TR_SWAP(SwapChannelsSrc, texture2D(Texture0_texture, texCoord0));
    gl_FragColor = vec4(Channel(c, c0), Channel(c, c1), Channel(c, c2), Channel(c, c3));
})GLSL";

// Squares the colour before weighting it with alpha: 0.5 at alpha 0.5 becomes 0.125. Alpha itself
// is not squared.
const char kCopyShaderAlphaPremulAndSqr[] = TR_GLSL_PRELUDE R"GLSL(
varying vec2 texCoord0;
void main() {
    vec4 c = texture2D(Texture0_texture, texCoord0);
    gl_FragColor = vec4(c.rgb * c.rgb * c.a, c.a);
})GLSL";

// Undoes the squaring for opaque texels, 0.25 becoming 0.5, but does not divide by alpha. Negative
// input is raised to zero first because GLSL leaves the root of a negative number undefined.
const char kCopyShaderFromInputAndSqrt[] = TR_GLSL_PRELUDE R"GLSL(
varying vec2 texCoord0;
uniform int SwapChannelsSrc;
void main() {
    vec4 c = TR_SWAP(SwapChannelsSrc, texture2D(Texture0_texture, texCoord0));
    gl_FragColor = TR_SWAP(SwapChannelsSrc, vec4(sqrt(max(c.rgb, 0.0)), c.a));
})GLSL";

// BT.601 with chroma around 0; both sides alpha-first texels.
const char kFragmentDataAppleR4FLToARGB[] = TR_GLSL_PRELUDE R"GLSL(
varying vec2 texCoord0;
void main() {
    vec4 yuva = texture2D(Texture0_texture, texCoord0).grab;
    float r = yuva.x + 1.402 * yuva.z;
    float b = yuva.x + 1.772 * yuva.y;
    float g = (yuva.x - 0.299 * r - 0.114 * b) / 0.587;
    gl_FragColor = vec4(r, g, b, yuva.w).grab;
})GLSL";

// The .grab swizzle is its own inverse, so the same one unpacks the texel and packs the result.
// Alpha travels in the texel's blue channel. The divisors 1.772 and 1.402 are the factors of the
// opposite shader, which keeps the two exact counterparts; change them together.
const char kFragmentDataARGBToAppleR4FL[] = TR_GLSL_PRELUDE R"GLSL(
varying vec2 texCoord0;
uniform int bPremultiply;
void main() {
    vec4 c = texture2D(Texture0_texture, texCoord0).grab;
    vec3 rgb = bPremultiply == 1 ? c.rgb * c.a : c.rgb;
    float y = dot(rgb, vec3(0.299, 0.587, 0.114));
    gl_FragColor = vec4(y, (rgb.b - y) / 1.772, (rgb.r - y) / 1.402, c.a).grab;
})GLSL";

// Y'UV texels hold (Y', U, V, A), U and V around 0.5.
#define TR_YUV_TO_RGB(name, kr, kb) \
    const char name[] = TR_GLSL_PRELUDE \
        "varying vec2 texCoord0;\n" \
        "uniform int SwapChannelsSrc;\n" \
        "void main() {\n" \
        "    vec4 p = texture2D(Texture0_texture, texCoord0);\n" \
        "    float u = p.y - 0.5, v = p.z - 0.5;\n" \
        "    float r = p.x + 2.0 * (1.0 - " #kr ") * v;\n" \
        "    float b = p.x + 2.0 * (1.0 - " #kb ") * u;\n" \
        "    float g = (p.x - " #kr " * r - " #kb " * b) / (1.0 - " #kr " - " #kb ");\n" \
        "    gl_FragColor = TR_SWAP(SwapChannelsSrc, vec4(r, g, b, p.w));\n" \
        "}\n"

// The weights are pasted into the GLSL text as literals, so they must be written as plain decimal
// numbers. Pure red with 0.299 and 0.114 gives Y' = 0.299 and V = 0.5 + 0.701 / 1.402 = 1.0; white
// gives 1.0 with U and V at 0.5.
#define TR_RGB_TO_YUV(name, kr, kb, alpha) \
    const char name[] = TR_GLSL_PRELUDE \
        "varying vec2 texCoord0;\n" \
        "uniform int SwapChannelsSrc;\n" \
        "void main() {\n" \
        "    vec4 c = TR_SWAP(SwapChannelsSrc, texture2D(Texture0_texture, texCoord0));\n" \
        "    float y = " #kr " * c.r + (1.0 - " #kr " - " #kb ") * c.g + " #kb " * c.b;\n" \
        "    gl_FragColor = vec4(y, 0.5 + (c.b - y) / (2.0 * (1.0 - " #kb ")),\n" \
        "                        0.5 + (c.r - y) / (2.0 * (1.0 - " #kr ")), " alpha ");\n" \
        "}\n"

// The weights 0.299 and 0.114 are those of BT.601; the Ex variants use 0.2126 and 0.0722 from
// BT.709. A picture has to be converted back with the same pair, or its colours shift.
TR_YUV_TO_RGB(kFragmentDataYUVtoRGB, 0.299, 0.114);
TR_YUV_TO_RGB(kFragmentDataYUVtoRGBEx, 0.2126, 0.0722);
TR_RGB_TO_YUV(kFragmentDataRGBtoYUV, 0.299, 0.114, "1.0");
TR_RGB_TO_YUV(kFragmentDataRGBtoYUVEx, 0.2126, 0.0722, "1.0");
// Keeps the source alpha in the fourth channel, where the two variants above write a constant 1.0.
TR_RGB_TO_YUV(kFragmentDataRGBtoYUVAlpha, 0.299, 0.114, "c.a");

// Shows alpha as an opaque grey: alpha 0.3 becomes colour 0.3, 0.3, 0.3 with alpha 1.
const char kCopyShaderAlphaToRGB[] = TR_GLSL_PRELUDE R"GLSL(
varying vec2 texCoord0;
uniform int SwapChannelsSrc;
void main() {
    float a = TR_SWAP(SwapChannelsSrc, texture2D(Texture0_texture, texCoord0)).a;
    gl_FragColor = TR_SWAP(SwapChannelsSrc, vec4(a, a, a, 1.0));
})GLSL";

const GPUHelper::ShaderStruct ssCopyShaderFromInput = GLSLBlock(kCopyShaderFromInput);
const GPUHelper::ShaderStruct ssCopyShaderAlphaPremulAndSqr = GLSLBlock(kCopyShaderAlphaPremulAndSqr);
const GPUHelper::ShaderStruct ssCopyShaderFromInputAndSqrt = GLSLBlock(kCopyShaderFromInputAndSqrt);
const GPUHelper::ShaderStruct ssFragmentDataAppleR4FLToARGB = GLSLBlock(kFragmentDataAppleR4FLToARGB);
const GPUHelper::ShaderStruct ssFragmentDataARGBToAppleR4FL = GLSLBlock(kFragmentDataARGBToAppleR4FL);
const GPUHelper::ShaderStruct ssFragmentDataYUVtoRGB = GLSLBlock(kFragmentDataYUVtoRGB);
const GPUHelper::ShaderStruct ssFragmentDataYUVtoRGBEx = GLSLBlock(kFragmentDataYUVtoRGBEx);
const GPUHelper::ShaderStruct ssFragmentDataRGBtoYUV = GLSLBlock(kFragmentDataRGBtoYUV);
const GPUHelper::ShaderStruct ssFragmentDataRGBtoYUVEx = GLSLBlock(kFragmentDataRGBtoYUVEx);
const GPUHelper::ShaderStruct ssFragmentDataRGBtoYUVAlpha = GLSLBlock(kFragmentDataRGBtoYUVAlpha);
const GPUHelper::ShaderStruct ssCopyShaderAlphaToRGB = GLSLBlock(kCopyShaderAlphaToRGB);
const GPUHelper::ShaderStruct ssCopyShaderAlphaUnpremul = GLSLBlock(kCopyShaderAlphaUnpremul);
const GPUHelper::ShaderStruct ssCopyShaderAlphaPremul = GLSLBlock(kCopyShaderAlphaPremul);
const GPUHelper::ShaderStruct ssSwapChannels = GLSLBlock(kSwapChannels);

// Tells whether the premultiplied flag on an effect's output means anything; see NeedsAlphaFix.
const uint32_t kCapsOutputPremultiplied = 0x20000;
// The two input bits work as a pair: input is converted to straight alpha when 0x4 is set and
// 0x10000 is not. Caps of 0x4 cause a conversion, 0x10004 leaves the input alone.
const uint32_t kCapsPremultipliedInput = 0x4;
const uint32_t kCapsTakesPremultipliedInput = 0x10000;

}  // namespace

// Draws src over dst's image rectangle with the given fragment shader. Helper and program live for
// this one call, so the shader is created and freed on each pass. The uniforms callback runs after
// the program is bound, as GL sets uniforms on the program in use, and right before the quad,
// which lets AlphaBlend enable blending there. src and dst must be different textures, since GL
// does not define reading from the texture being drawn to.
template <class Uniforms>
bool VideoHostGL::RenderPass(IGLContext* ctx, const GPUHelper::ShaderStruct& fragment, const TextureParams& src,
                             const TextureParams& dst, Uniforms&& uniforms, float (*texCoords)[4][2]) {
    if (!ctx) return false;
    GPUHelper helper;
    if (!helper.SetParams(this, ctx)) return false;
    GLShaderProgram program;
    bool ok = helper.CreateShader(CommonShaders::ssVertexDefault, fragment, program);
    if (ok) {
        helper.SetGLStates();
        helper.ConfigProjectionMatrix(10, 10);
        helper.ConfigModelViewMatrix();
        ok = helper.SetRenderTarget(&dst, false, false, false) && program.Bind(dst.width, dst.height);
    }
    if (ok) {
        helper.SetCurrentProgram(&program);
        uniforms(program);
        ok = helper.BuildQuad(src, false, nullptr, texCoords);
    }
    // Failed passes come through here too, so program, target and helper binding are undone in
    // either case. The result was fixed earlier and is not changed by the clean-up.
    ctx->UseProgram(0);
    helper.SetCurrentProgram(nullptr);
    helper.SetRenderTarget(nullptr, false, false, false);
    helper.FreeShader(program);
    helper.SetParams(nullptr, nullptr);
    return ok;
}

// Acts on whatever target is bound in the current context; ctx is merely checked for null. glClear
// does not heed the viewport, so the area outside the image rectangle is cleared as well.
bool VideoHostGL::ClearCurrentRT(IGLContext* ctx, float r, float g, float b, float a) {
    if (!ctx) return false;
    glClearColor(r, g, b, a);
    glClear(GL_COLOR_BUFFER_BIT);
    return true;
}

bool VideoHostGL::CopyGPU(IGLContext* ctx, const TextureParams& src, const TextureParams& dst,
                          const GPUStuff::TextureRect* srcRect, const GPUStuff::TextureRect* dstRect) {
    TextureParams target = dst;  // the image rectangle, set for this pass only
    // The rectangle is given in fractions of the full texture. Both edges are rounded and the size
    // is their difference, so neighbouring rectangles meet without gap or overlap. With a width of
    // 1920, 0.25 to 0.75 gives x = 480 and width 1440 - 480 = 960. An empty or reversed rectangle
    // is refused.
    if (dstRect) {
        target.x = static_cast<int32_t>(std::lround(dstRect->x0 * dst.texWidth));
        target.y = static_cast<int32_t>(std::lround(dstRect->y0 * dst.texHeight));
        target.width = static_cast<int32_t>(std::lround(dstRect->x1 * dst.texWidth)) - target.x;
        target.height = static_cast<int32_t>(std::lround(dstRect->y1 * dst.texHeight)) - target.y;
        if (target.width <= 0 || target.height <= 0) return false;
    }
    // Filled and passed on only with a srcRect; otherwise BuildQuad gets null. The corners run in
    // triangle-strip order, both points of the x0 edge and then both of the x1 edge.
    float corners[4][2];
    if (srcRect) {
        const float c[4][2] = {{srcRect->x0, srcRect->y0},
                               {srcRect->x0, srcRect->y1},
                               {srcRect->x1, srcRect->y0},
                               {srcRect->x1, srcRect->y1}};
        std::memcpy(corners, c, sizeof(corners));
    }
    return RenderPass(
        ctx, ssCopyShaderFromInput, src, target, [](GLShaderProgram& p) { p.SetInt1("SwapChannelsSrc", 0); },
        srcRect ? &corners : nullptr);
}

// Copies a into dst, then draws b over it weighted by b's straight alpha: 0.8 at alpha 0.5 over
// 0.2 gives 0.4 + 0.1 = 0.5. dst must not share a texture with b, which the first copy would
// overwrite. A null ctx already fails in that copy.
bool VideoHostGL::AlphaBlend(IGLContext* ctx, const TextureParams& a, const TextureParams& b,
                             const TextureParams& dst) {
    if (!CopyGPU(ctx, a, dst)) return false;
    const bool ok = RenderPass(ctx, ssCopyShaderFromInput, b, dst, [ctx](GLShaderProgram& p) {
        p.SetInt1("SwapChannelsSrc", 0);
        ctx->Enable(GL_BLEND);
        ctx->BlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
        ctx->BlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    });
    // Runs even when the second pass failed, so that blending does not leak into later passes.
    ctx->Disable(GL_BLEND);
    return ok;
}

// dst is constant here, so its premultiplied flag is not updated; the caller has to keep track of
// what the texture now holds.
bool VideoHostGL::AlphaPremulGPUAndSqr(IGLContext* ctx, const TextureParams& src, const TextureParams& dst) {
    return RenderPass(ctx, ssCopyShaderAlphaPremulAndSqr, src, dst, [](GLShaderProgram&) {});
}

bool VideoHostGL::CopyGPUAndSqrt(IGLContext* ctx, const TextureParams& src, const TextureParams& dst) {
    return RenderPass(ctx, ssCopyShaderFromInputAndSqrt, src, dst,
                      [](GLShaderProgram& p) { p.SetInt1("SwapChannelsSrc", 0); });
}

bool VideoHostGL::AppleR4FLToARGB32(IGLContext* ctx, const TextureParams& src, const TextureParams& dst) {
    return RenderPass(ctx, ssFragmentDataAppleR4FLToARGB, src, dst,
                      [](GLShaderProgram& p) { p.SetInt1("SwapChannelsSrc", 0); });
}

bool VideoHostGL::ARGB32ToAppleR4FL(IGLContext* ctx, const TextureParams& src, const TextureParams& dst,
                                    bool premultiply) {
    return RenderPass(ctx, ssFragmentDataARGBToAppleR4FL, src, dst, [premultiply](GLShaderProgram& p) {
        p.SetInt1("SwapChannelsSrc", 0);
        p.SetInt1("bPremultiply", premultiply ? 1 : 0);
    });
}

GPUHelper::ShaderStruct VideoHostGL::GetVertexDefaultShader() { return CommonShaders::ssVertexDefault; }

GPUHelper::ShaderStruct VideoHostGL::GetFragmentYUVtoRGB(bool extended) {
    return extended ? ssFragmentDataYUVtoRGBEx : ssFragmentDataYUVtoRGB;
}

GPUHelper::ShaderStruct VideoHostGL::GetFragmentRGBToYUV(bool extended) {
    return extended ? ssFragmentDataRGBtoYUVEx : ssFragmentDataRGBtoYUV;
}

GPUHelper::ShaderStruct VideoHostGL::GetFragmentRGBToYUVAlpha() { return ssFragmentDataRGBtoYUVAlpha; }

GPUHelper::ShaderStruct VideoHostGL::GetCopyShaderAlphaToRGB() { return ssCopyShaderAlphaToRGB; }

TextureParams VideoHostGL::_CreateTexture(IGLContext* ctx, const char* name, int width, int height,
                                          PixelFormat format, void* pixels, int stride, bool flipped,
                                          bool premultiplied, bool* result) {
    // Only the extended interface can be told about premultiplied pixels; on the plain path below
    // that argument is dropped.
    if (m_pCreateTextureEx)
        return m_pCreateTextureEx->CreateTextureEx(ctx, name, width, height, format, pixels, stride, flipped,
                                                   premultiplied, result);
    // Without a manager the caller gets an all-zero description, whose null texture handle marks
    // it as unusable.
    if (!m_pRManagerGL) {
        TextureParams none;
        std::memset(&none, 0, sizeof(none));
        if (result) *result = false;
        return none;
    }
    return m_pRManagerGL->CreateTexture(ctx, name, width, height, format, pixels, stride, flipped, result);
}

// Does nothing and succeeds unless the caps ask for straight alpha and the input is premultiplied.
// A pass cannot write to the texture it reads, so the result goes to spare and is copied back;
// spare's content is lost. The flag is cleared only after both passes succeed.
bool VideoHostGL::FixAlphaPremultiplyForInput(IGLContext* ctx, TextureParams& input, TextureParams& spare,
                                              uint32_t caps) {
    if (!(caps & kCapsPremultipliedInput) || (caps & kCapsTakesPremultipliedInput) || !input.premultiplied)
        return true;
    if (!AlphaUnpremulGPU(ctx, input, spare) || !CopyGPU(ctx, spare, input)) return false;
    input.premultiplied = 0;
    return true;
}

// The caller's pixels are left untouched: the converted picture goes into a new allocation and
// frame is redirected to it. The record is filled before any test, so ReleaseInputFrames can be
// called whatever the result. If a conversion is needed but cannot be done, the result is false
// and frame still describes the original.
bool VideoHostGL::FixAlphaPremultiplyForInput(FrameParams& frame, uint32_t caps, InputFrames& record) {
    record.original = frame;
    record.copy = nullptr;
    if (!(caps & kCapsPremultipliedInput) || (caps & kCapsTakesPremultipliedInput) || !frame.premultiplied ||
        !frame.pixels)
        return true;
    if (!m_pFrameProcessor) return false;
    void* answer = nullptr;
    if (QueryInterface(IID_MemoryAllocator, &answer) != S_OK || !answer) return false;
    auto* allocator = static_cast<IMemoryAllocator*>(answer);
    FrameParams copy = frame;
    int stride = 0;
    bool ok = allocator->AllocatePicture(&copy.pixels, frame.width, frame.height, frame.bytesPerPixel, &stride);
    if (ok) {
        // The allocator decides the row length, so the source's stride must not be kept for the
        // copy.
        copy.stride = stride;
        ok = m_pFrameProcessor->UnpremultiplyInto(&frame, &copy);
        if (ok) {
            record.copy = copy.pixels;
            frame = copy;
        } else {
            allocator->FreePicture(copy.pixels);
        }
    }
    allocator->Release();
    return ok;
}

// Call this once the effect is done with the input. The whole original description is put back,
// which discards changes made to frame in the meantime. Without a copy, or on a second call,
// nothing happens.
void VideoHostGL::ReleaseInputFrames(FrameParams& frame, InputFrames& record) {
    if (!record.copy) return;
    void* answer = nullptr;
    if (QueryInterface(IID_MemoryAllocator, &answer) == S_OK && answer) {
        auto* allocator = static_cast<IMemoryAllocator*>(answer);
        allocator->FreePicture(record.copy);
        allocator->Release();
    }
    frame = record.original;
    record.copy = nullptr;
}

// Goes by src's flag: straight input is simply copied, because dividing by alpha twice would
// brighten it. Either way dst ends up holding the picture and is marked as straight; rely on that
// mark only if true is returned.
bool VideoHostGL::AlphaUnpremulGPU(IGLContext* ctx, const TextureParams& src, TextureParams& dst) {
    bool ok = true;
    if (src.premultiplied) {
        const int swap = IsAlphaFirst(src.format) ? 1 : 0;
        ok = RenderPass(ctx, ssCopyShaderAlphaUnpremul, src, dst,
                        [&](GLShaderProgram& p) { p.SetInt1("SwapChannelsSrc", swap); });
    } else {
        ok = CopyGPU(ctx, src, dst);
    }
    dst.premultiplied = 0;
    return ok;
}

// The mirror image of AlphaUnpremulGPU: already premultiplied input is copied, as a second
// multiplication would darken it. 0.8 at alpha 0.5 becomes 0.4.
bool VideoHostGL::AlphaPremulGPU(IGLContext* ctx, const TextureParams& src, TextureParams& dst) {
    bool ok = true;
    if (!src.premultiplied) {
        const int swap = IsAlphaFirst(src.format) ? 1 : 0;
        ok = RenderPass(ctx, ssCopyShaderAlphaPremul, src, dst,
                        [&](GLShaderProgram& p) { p.SetInt1("SwapChannelsSrc", swap); });
    } else {
        ok = CopyGPU(ctx, src, dst);
    }
    dst.premultiplied = 1;
    return ok;
}

// The reordered picture is drawn to a temporary texture and copied back, since one texture cannot
// be both source and target. order[i] is the source channel for output channel i. If the first
// pass fails, the texture keeps its content; the temporary is freed in both cases.
bool VideoHostGL::SwapChannels(IGLContext* ctx, TextureParams& texture, const int order[4]) {
    if (!ctx || !order || !texture.texture) return false;
    TextureParams temp;
    std::memset(&temp, 0, sizeof(temp));
    if (!CreateTexture(ctx, &temp, "swap channels", texture.width, texture.height, texture.format, nullptr, 0,
                       nullptr))
        return false;
    bool ok = RenderPass(ctx, ssSwapChannels, texture, temp, [&](GLShaderProgram& p) {
        p.SetInt1("SwapChannelsSrc", 0);
        p.SetInt1("c0", order[0]);
        p.SetInt1("c1", order[1]);
        p.SetInt1("c2", order[2]);
        p.SetInt1("c3", order[3]);
    });
    if (ok) ok = CopyGPU(ctx, temp, texture);
    FreeTexture(temp);
    return ok;
}

// With the capability bit the flag is believed, and a fix is needed when it differs from what is
// wanted. Without the bit the output counts as straight whatever its flag says, so a fix is needed
// exactly when premultiplied output is wanted.
bool VideoHostGL::NeedsAlphaFix(bool premultiplied, uint32_t caps, bool wanted) {
    if (caps & kCapsOutputPremultiplied) return premultiplied != wanted;
    return wanted;
}

// Use the returned pointer: it is spare after a conversion, and output when none was needed or
// when the pass failed. A null output comes back as null.
TextureParams* VideoHostGL::FixAlphaPremultiplyForOutput(IGLContext* ctx, TextureParams* output,
                                                         TextureParams* spare, uint32_t caps, bool wanted) {
    if (!output || !spare || !NeedsAlphaFix(output->premultiplied != 0, caps, wanted)) return output;
    bool ok = false;
    if (wanted) {
        TextureParams plain = *output;  // its flag means nothing without the bit
        // AlphaPremulGPU would just copy a texture flagged as premultiplied, so a flag that does
        // not count is cleared in the local description first. The caller's output keeps its own.
        if (!(caps & kCapsOutputPremultiplied)) plain.premultiplied = 0;
        ok = AlphaPremulGPU(ctx, plain, *spare);
    } else {
        // Reached only with the capability bit set and the flag on, as NeedsAlphaFix lets no other
        // unwanted case through, so the flag can be passed on as it is.
        ok = AlphaUnpremulGPU(ctx, *output, *spare);
    }
    return ok ? spare : output;
}

// The variant for frames in memory converts in place and needs no spare. It reports nothing:
// without pixels or a frame processor the frame simply stays as it is.
void VideoHostGL::FixAlphaPremultiplyForOutput(FrameParams& frame, uint32_t caps, bool wanted) {
    if (!frame.pixels || !m_pFrameProcessor || !NeedsAlphaFix(frame.premultiplied != 0, caps, wanted)) return;
    if (wanted)
        m_pFrameProcessor->Premultiply(&frame);
    else
        m_pFrameProcessor->Unpremultiply(&frame);
}
