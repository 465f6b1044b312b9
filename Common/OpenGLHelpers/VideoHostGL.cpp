#include "VideoHostGL.h"

#include "BaseShaderHelper.h"
#include "GLShaderProgram.h"

#include <EGL/egl.h>
#include <GL/gl.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

// Display of the last context seen current, to restore a context later.
std::atomic<EGLDisplay> s_LastDisplay{EGL_NO_DISPLAY};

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

CGLContextObj VideoHostGL::CurrentCGLContext() {
    EGLContext context = eglGetCurrentContext();
    if (context != EGL_NO_CONTEXT) s_LastDisplay.store(eglGetCurrentDisplay());
    return reinterpret_cast<CGLContextObj>(context);
}

void VideoHostGL::SetCurrentCGLContext(CGLContextObj context) {
    EGLDisplay display = eglGetCurrentDisplay();
    if (display == EGL_NO_DISPLAY) display = s_LastDisplay.load();
    if (display == EGL_NO_DISPLAY) return;  // nothing was ever current
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE,
                   context ? reinterpret_cast<EGLContext>(context) : EGL_NO_CONTEXT);
}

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

void VideoHostGL::SetFrameProcessor(IFrameProcessor* processor) {
    ReleaseFrameProcessor();
    m_pFrameProcessor = processor;
}

void VideoHostGL::ReleaseFrameProcessor() {
    if (m_pFrameProcessor) m_pFrameProcessor->Release();
    m_pFrameProcessor = nullptr;
}

bool VideoHostGL::CreateTexture(IGLContext* ctx, TextureParams* out, const char* name, int w, int h,
                                PixelFormat format, void* pixels, int stride, bool* flag) {
    if (!out || !m_pRManagerGL) return false;
    *out = m_pRManagerGL->CreateTexture(ctx, name, w, h, format, pixels, stride, false, flag);
    return out->texture != nullptr;
}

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

bool VideoHostGL::CreateShader(IGLContext* ctx, IGLShader*& out, const char* data0, const char* data1,
                               const char* data2, int len0, int len1, int len2, int size0, int size1, int size2,
                               int64_t tag0, int64_t tag1, int64_t tag2) {
    if (!m_pRManagerGL) return false;
    char errorText[kErrorTextSize];
    std::memset(errorText, 0, sizeof(errorText));
    const bool logging = m_bGPULogging;
    out = m_pRManagerGL->CreateShader(ctx, data0, data1, data2, len0, len1, len2, size0, size1, size2, tag0, tag1,
                                      tag2, logging ? errorText : nullptr, logging ? kErrorTextSize - 1 : -1);
    const bool ok = out && out->IsValid();
    if (!ok && logging) {
        const int first = std::max(len0, 0), second = std::max(len1, 0);
        TRMemoryBuffer key;
        key.init(static_cast<uint64_t>(first) + second + 20);
        if (key.Size() != 0) {
            uint8_t* bytes = key.Data();
            std::memset(bytes, 0, 20);
            if (data0) std::memcpy(bytes, data0, std::min(first, 10));
            if (data1) std::memcpy(bytes + 10, data1, std::min(second, 10));
            if (data0) std::memcpy(bytes + 20, data0, first);
            if (data1) std::memcpy(bytes + 20 + first, data1, second);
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

void VideoHostGL::StartGPULogs() { m_bGPULogging = true; }

void VideoHostGL::StopGPULogs() { m_bGPULogging = false; }

void VideoHostGL::ClearGPULog(unsigned) { m_ShaderErrors.clear(); }

std::string VideoHostGL::BuildGPULog(unsigned kind) {
    std::string text;
    char line[256];
    if ((kind & 1) && !m_strLogName.IsEmpty()) {
        text += m_strLogName.ConstData();
        text += " performance information: ";
        if (m_dTotalFrameTime <= 0) text += "NOT AVALIABLE.";
        text += "\n";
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
        if (obtained) {
            for (const char* name : kCheckedExtensions) {
                text += name;
                text += extensions.find(name) != std::string::npos ? " : OK\n" : " : FAILED\n";
            }
        }
    }
    if (kind & 4) {
        text += "GL Shader errors: ";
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

bool VideoHostGL::GetGPULog(unsigned kind, char* buffer, unsigned size) {
    const std::string text = BuildGPULog(kind);
    if (buffer && size != 0) std::memcpy(buffer, text.c_str(), std::min<size_t>(size, text.size() + 1));
    return !text.empty();
}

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

IGLContext* VideoHostGL::BeginOpenGL(const GLSessionInfo* previous, bool finishFirst) {
    if (!m_pRManagerGL) return nullptr;
    const CGLContextObj cgl = previous ? previous->previous : nullptr;
    if (cgl && finishFirst) glFinish();
    IGLContext* context = m_pRManagerGL->GetContext(cgl);
    if (context) context->MakeCurrent();
    return context;
}

void VideoHostGL::EndOpenGL(IGLContext*& context, const GLSessionInfo* previous, bool finish) {
    if (!m_pRManagerGL || !context) return;
    if (finish) glFinish();
    m_pRManagerGL->ReleaseContext(context);
    context = nullptr;
    SetCurrentCGLContext(previous ? previous->previous : nullptr);
}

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

const GPUHelper::ShaderStruct ssCopyShaderFromInput = GLSLBlock(kCopyShaderFromInput);
const GPUHelper::ShaderStruct ssCopyShaderAlphaUnpremul = GLSLBlock(kCopyShaderAlphaUnpremul);
const GPUHelper::ShaderStruct ssCopyShaderAlphaPremul = GLSLBlock(kCopyShaderAlphaPremul);
const GPUHelper::ShaderStruct ssSwapChannels = GLSLBlock(kSwapChannels);

const uint32_t kCapsOutputPremultiplied = 0x20000;

}  // namespace

template <class Uniforms>
bool VideoHostGL::RenderPass(IGLContext* ctx, const GPUHelper::ShaderStruct& fragment, const TextureParams& src,
                             const TextureParams& dst, Uniforms&& uniforms) {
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
        ok = helper.BuildQuad(src, false);
    }
    ctx->UseProgram(0);
    helper.SetCurrentProgram(nullptr);
    helper.SetRenderTarget(nullptr, false, false, false);
    helper.FreeShader(program);
    helper.SetParams(nullptr, nullptr);
    return ok;
}

bool VideoHostGL::ClearCurrentRT(IGLContext* ctx, float r, float g, float b, float a) {
    if (!ctx) return false;
    glClearColor(r, g, b, a);
    glClear(GL_COLOR_BUFFER_BIT);
    return true;
}

bool VideoHostGL::CopyGPU(IGLContext* ctx, const TextureParams& src, const TextureParams& dst) {
    return RenderPass(ctx, ssCopyShaderFromInput, src, dst, [](GLShaderProgram&) {});
}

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

bool VideoHostGL::NeedsAlphaFix(bool premultiplied, uint32_t caps, bool wanted) {
    if (caps & kCapsOutputPremultiplied) return premultiplied != wanted;
    return wanted;
}

TextureParams* VideoHostGL::FixAlphaPremultiplyForOutput(IGLContext* ctx, TextureParams* output,
                                                         TextureParams* spare, uint32_t caps, bool wanted) {
    if (!output || !spare || !NeedsAlphaFix(output->premultiplied != 0, caps, wanted)) return output;
    bool ok = false;
    if (wanted) {
        TextureParams plain = *output;  // its flag means nothing without the bit
        if (!(caps & kCapsOutputPremultiplied)) plain.premultiplied = 0;
        ok = AlphaPremulGPU(ctx, plain, *spare);
    } else {
        ok = AlphaUnpremulGPU(ctx, *output, *spare);
    }
    return ok ? spare : output;
}

void VideoHostGL::FixAlphaPremultiplyForOutput(FrameParams& frame, uint32_t caps, bool wanted) {
    if (!frame.pixels || !m_pFrameProcessor || !NeedsAlphaFix(frame.premultiplied != 0, caps, wanted)) return;
    if (wanted)
        m_pFrameProcessor->Premultiply(&frame);
    else
        m_pFrameProcessor->Unpremultiply(&frame);
}
