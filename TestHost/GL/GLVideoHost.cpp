/*
 * Serves effects with GL objects, render targets, pixel read-back and a shader error log. Created
 * objects carry one reference, which the Free calls drop. Multisampled drawing runs from
 * SetRenderTarget with a sample count, through the draw calls, to DumpMultisampledRT, which
 * resolves into the texture; the two calls share m_msFbo and m_nSamples. Both dump calls check the
 * region and stride before ReadPixels fetches through m_readFbo. Framebuffers are made on first
 * use and kept until the destructor.
 */
#include "GLVideoHost.h"

#include "GLHeaders.h"

#include <climits>
#include <cstring>
#include <memory>
#include <new>

namespace TestHost {

namespace {

// The texture behind a record, when it is one of ours and the image lies inside it.
GLTexture* TextureOf(const TextureParams& t) {
    // The cast yields null for a null pointer as well as for a texture of another class.
    auto* texture = dynamic_cast<GLTexture*>(t.texture);
    if (!texture || !texture->Id()) return nullptr;
    if (t.width <= 0 || t.height <= 0 || t.x < 0 || t.y < 0) return nullptr;
    // Subtracting keeps the test free of overflow, where x + width could pass INT_MAX. In a
    // texture 200 wide, a region 150 wide may start at x = 50 but not at 51.
    if (t.x > texture->Width() - t.width || t.y > texture->Height() - t.height) return nullptr;
    return texture;
}

// A negative stride is allowed if its size covers the row. For width 10 at 4 bytes per pixel, 40
// and -40 fit and 39 does not. A stride of 0 fails for any positive width, although
// GLTexture::Create takes it to mean packed rows.
bool StrideFits(int stride, int width, int bytesPerPixel) {
    const long long row = static_cast<long long>(width) * bytesPerPixel;
    return stride >= row || -static_cast<long long>(stride) >= row;
}

}  // namespace

// Holds a reference to the context for the host's lifetime, because GetEffectCaps passes it on to
// effects.
GLVideoHost::GLVideoHost(IGLContext* ctx) : m_pContext(ctx) {
    if (m_pContext) m_pContext->AddRef();
}

GLVideoHost::~GLVideoHost() {
    const GLuint fbos[] = {m_fbo, m_msFbo, m_readFbo};
    for (GLuint f : fbos)
        if (f) glDeleteFramebuffers(1, &f);
    if (m_msColor) glDeleteRenderbuffers(1, &m_msColor);
    // Released last, since the deletions above still need the context.
    if (m_pContext) m_pContext->Release();
}

// Answers for the GL interface itself and leaves other ids, and a null `out`, to the base class.
int32_t GLVideoHost::QueryInterface(const _GUID& iid, void** out) {
    if (out && iid == IID_VideoHostGL) {
        *out = static_cast<IVideoHostGL*>(this);
        AddRef();
        return S_OK;
    }
    return VideoHostImpl::QueryInterface(iid, out);
}

// --- objects -----------------------------------------------------------------

bool GLVideoHost::CreateTexture(IGLContext*, TextureParams* out, const char* name, int w, int h,
                                PixelFormat format, void* pixels, int stride, bool*) {
    if (!out) return false;
    GLTexture* t = GLTexture::Create(name, w, h, format, pixels, stride);
    if (!t) return false;
    // Zeroing puts x and y at 0, so together with the sizes below the record covers the whole
    // texture. A failed creation returns earlier and leaves the record as it was.
    std::memset(out, 0, sizeof(*out));
    out->texture = t;
    out->format = format;
    out->texWidth = out->width = w;
    out->texHeight = out->height = h;
    return true;
}

bool GLVideoHost::CreateBuffer(IGLContext*, IGLBuffer*& out, const char* name, int size, unsigned usage,
                               void* data, bool*) {
    // `out` becomes null on failure, so the caller's old pointer is overwritten either way.
    out = GLBuffer::Create(name, size, usage, data);
    return out && out->IsValid();
}

bool GLVideoHost::CreateQueryObject(IGLContext*, IGLQueryObject*& out, const char* name, bool*) {
    out = GLQueryObject::Create(name);
    return out != nullptr;
}

bool GLVideoHost::CreateShader(IGLContext*, IGLShader*& out, const char* data0, const char* data1,
                               const char* data2, int len0, int len1, int len2, int, int, int, int64_t, int64_t,
                               int64_t) {
    out = nullptr;
    // Building strings and lists can throw, and the exception is turned into false here so that it
    // does not reach the calling effect.
    try {
        std::string log;
        GLShader* shader = nullptr;
        // data0 is the vertex source and data1 the fragment source. A third stage is refused
        // before anything is compiled, and the refusal is recorded like a compile error.
        if (data2 || len2 > 0)
            log = "a third program stage is not supported\n";
        else
            shader = GLShader::Build(data0, len0, data1, len1, log);
        if (!shader) {
            // The latest failure is kept even with logging off, while the list that GetGPULog
            // prints grows only with logging on. A later success clears neither.
            m_lastShaderError = log;
            if (m_bLogging) m_shaderErrors.push_back(log);
            return false;
        }
        out = shader;
        return true;
    } catch (...) {
        return false;
    }
}

void GLVideoHost::FreeBuffer(IGLBuffer* buffer) {
    if (buffer) buffer->Release();
}

void GLVideoHost::FreeTexture(TextureParams& texture) {
    if (texture.texture) texture.texture->Release();
    // Clearing the pointer makes a second call with the same record harmless. The record's other
    // fields keep their values.
    texture.texture = nullptr;
}

void GLVideoHost::FreeQueryObject(IGLQueryObject* query) {
    if (query) query->Release();
}

void GLVideoHost::FreeShader(IGLShader* shader) {
    if (shader) shader->Release();
}

// --- render targets ----------------------------------------------------------

bool GLVideoHost::SetRenderTarget(IGLContext*, const TextureParams* target, unsigned long samples, bool, bool) {
    if (!target) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        m_nSamples = 0;
        return true;
    }
    GLTexture* t = TextureOf(*target);
    // A refusal here leaves the current target and m_nSamples untouched, unlike the failure path
    // below, which falls back to the default framebuffer.
    if (!t || samples > INT_MAX) return false;
    NoGLError();
    if (samples == 0) {
        if (!m_fbo) glGenFramebuffers(1, &m_fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t->Id(), 0);
    } else {
        if (!m_msFbo) glGenFramebuffers(1, &m_msFbo);
        if (!m_msColor) glGenRenderbuffers(1, &m_msColor);
        glBindRenderbuffer(GL_RENDERBUFFER, m_msColor);
        // Sized to the whole texture, not the region, so the same coordinates work in both when
        // DumpMultisampledRT copies across. Storage is allocated anew on each call, so earlier
        // contents are lost and must be drawn or cleared again.
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, static_cast<GLsizei>(samples), t->Layout().internalFormat,
                                         t->Width(), t->Height());
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, m_msFbo);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_msColor);
    }
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    // NoGLError comes first, so the error flags are drained whether or not the framebuffer is
    // complete.
    if (!NoGLError() || glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        m_nSamples = 0;
        return false;
    }
    glViewport(target->x, target->y, target->width, target->height);
    // Set only on success; a nonzero value tells DumpMultisampledRT that m_msFbo holds something
    // to resolve.
    m_nSamples = static_cast<int>(samples);
    return true;
}

// Resolves the samples into the target texture by blitting from m_msFbo. It must follow a
// successful SetRenderTarget with a nonzero sample count.
bool GLVideoHost::DumpMultisampledRT(IGLContext*, const TextureParams* target) {
    GLTexture* t = target ? TextureOf(*target) : nullptr;
    if (!t || m_nSamples == 0) return false;
    NoGLError();
    if (!m_readFbo) glGenFramebuffers(1, &m_readFbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_readFbo);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t->Id(), 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_msFbo);
    const int x0 = target->x, y0 = target->y, x1 = x0 + target->width, y1 = y0 + target->height;
    // Source and destination rectangles are equal because a blit from a multisampled framebuffer
    // may not scale.
    glBlitFramebuffer(x0, y0, x1, y1, x0, y0, x1, y1, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    // Binds the multisampled framebuffer for both reading and drawing again, so the effect can go
    // on drawing after the resolve.
    glBindFramebuffer(GL_FRAMEBUFFER, m_msFbo);
    return NoGLError();
}

// --- read-back ---------------------------------------------------------------

bool GLVideoHost::ReadPixels(GLTexture* t, int x, int y, int w, int h, GLenum format, GLenum type,
                             int bytesPerPixel, int stride, void* out) {
    NoGLError();
    GLint previous = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
    if (!m_readFbo) glGenFramebuffers(1, &m_readFbo);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_readFbo);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t->Id(), 0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    bool ok = glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (ok) {
        // Rows are packed without padding; the default alignment of 4 would widen a 5-byte row to
        // 8.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        const size_t row = static_cast<size_t>(w) * bytesPerPixel;
        // GL can write straight to `out` when the pitch is positive and a whole number of pixels:
        // 512 bytes at 4 per pixel is a row length of 128. Other pitches go through a packed copy,
        // and a negative one places each later row at a lower address.
        if (stride > 0 && stride % bytesPerPixel == 0) {
            glPixelStorei(GL_PACK_ROW_LENGTH, stride / bytesPerPixel);
            glReadPixels(x, y, w, h, format, type, out);
            glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        } else {
            std::unique_ptr<uint8_t[]> rows(new (std::nothrow) uint8_t[row * h]);
            ok = rows != nullptr;
            if (ok) {
                glReadPixels(x, y, w, h, format, type, rows.get());
                for (int r = 0; r < h; ++r)
                    std::memcpy(static_cast<uint8_t*>(out) + static_cast<long long>(stride) * r, rows.get() + row * r,
                                row);
            }
        }
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previous));
    // NoGLError is evaluated before `ok`, so errors are cleared even when the read has already
    // failed.
    return NoGLError() && ok;
}

bool GLVideoHost::DumpTexture(IGLContext*, const TextureParams& texture, int width, int height, int stride,
                              void* out) {
    GLTexture* t = dynamic_cast<GLTexture*>(texture.texture);
    if (!t || !out || width <= 0 || height <= 0) return false;
    // The requested size replaces the record's own while its x and y stay, so the read may reach
    // beyond the record's region but not beyond the texture.
    TextureParams region = texture;
    region.width = width;
    region.height = height;
    if (!TextureOf(region)) return false;
    const GLPixelLayout& l = t->Layout();
    if (!StrideFits(stride, width, l.bytesPerPixel)) return false;
    return ReadPixels(t, texture.x, texture.y, width, height, l.format, l.type, l.bytesPerPixel, stride, out);
}

// Reads the region once as packed pixels, then splits it into one plane per component. The stride
// applies to each plane and is measured in components, not whole pixels.
bool GLVideoHost::DumpTextureToPlanes(IGLContext*, const TextureParams& texture, int width, int height, int stride,
                                      void* p0, void* p1, void* p2, void* p3) {
    GLTexture* t = dynamic_cast<GLTexture*>(texture.texture);
    if (!t || width <= 0 || height <= 0) return false;
    TextureParams region = texture;
    region.width = width;
    region.height = height;
    if (!TextureOf(region)) return false;
    const GLPixelLayout& l = t->Layout();
    // One byte for the 8-bit formats and four for the float ones, so a PF_BGRA32F region 100 wide
    // needs a plane stride of at least 400 bytes.
    const int element = l.bytesPerPixel / l.channels;
    if (!StrideFits(stride, width, element)) return false;
    const size_t row = static_cast<size_t>(width) * l.bytesPerPixel;
    std::unique_ptr<uint8_t[]> pixels(new (std::nothrow) uint8_t[row * height]);
    if (!pixels || !ReadPixels(t, texture.x, texture.y, width, height, l.format, l.type, l.bytesPerPixel,
                               static_cast<int>(row), pixels.get()))
        return false;
    void* const planes[4] = {p0, p1, p2, p3};
    // Planes follow the transfer order: p0 to p3 receive B, G, R and A for colour textures, and a
    // single-channel texture fills p0 alone. Null planes are skipped.
    for (int c = 0; c < l.channels; ++c) {
        if (!planes[c]) continue;
        for (int y = 0; y < height; ++y) {
            uint8_t* dst = static_cast<uint8_t*>(planes[c]) + static_cast<long long>(stride) * y;
            // Component c of pixel x in row y starts at row * y + c * element + x * bytesPerPixel.
            // With 8-bit colour, G of the third pixel in row 0 is at 1 + 2 * 4 = 9.
            const uint8_t* src = pixels.get() + row * y + c * element;
            for (int x = 0; x < width; ++x) std::memcpy(dst + x * element, src + x * l.bytesPerPixel, element);
        }
    }
    return true;
}

// --- effects and logs --------------------------------------------------------

bool GLVideoHost::GetEffectCaps(IVideoEffect* effect, GPUCaps& out) {
    IVideoGPUEffect* gpu = nullptr;
    if (!effect || effect->QueryInterface(IID_VideoGPUEffect, reinterpret_cast<void**>(&gpu)) != S_OK || !gpu)
        return false;
    const bool ok = gpu->GetGPUCaps(this, m_pContext, &out, sizeof(GPUCaps));
    // Drops the reference that QueryInterface added; the caller's own reference to the effect is
    // unaffected.
    gpu->Release();
    return ok;
}

// Only bit 4 of `kind` yields text. The result says whether there was any text, not whether it was
// copied, so a null buffer can be used to ask; even an empty error list counts as text.
bool GLVideoHost::GetGPULog(unsigned kind, char* buffer, unsigned size) {
    try {
        std::string text;
        if (kind & 4) {
            text = "GL Shader errors: ";
            if (!m_bLogging) {
                text += "NOT AVALIABLE\n";
            } else if (m_shaderErrors.empty()) {
                text += "ABSENT\n";
            } else {
                text += std::to_string(m_shaderErrors.size()) + "\n";
                for (size_t i = 0; i < m_shaderErrors.size(); ++i)
                    text += "Error #" + std::to_string(i + 1) + ":\n" + m_shaderErrors[i] + "\n";
            }
        }
        if (buffer && size) {
            const size_t n = std::min<size_t>(size, text.size() + 1);
            std::memcpy(buffer, text.c_str(), n);
        }
        return !text.empty();
    } catch (...) {
        return false;
    }
}

void GLVideoHost::ClearGPULog(unsigned kind) {
    // Empties the list only; m_lastShaderError keeps the last failure.
    if (kind & 4) m_shaderErrors.clear();
}

}  // namespace TestHost
