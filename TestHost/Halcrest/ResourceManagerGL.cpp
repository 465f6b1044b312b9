/*
 * Provides one process-wide GL resource manager whose work is done by a GLVideoHost on the shared
 * headless context. GetContext has to come first: it makes the context current and creates m_host,
 * to which the texture, buffer, query and shader calls forward; before that they fail or do
 * nothing. CleanUp drops m_host, and a later GetContext builds a new one. The external-context
 * methods accept a single handle, the one GetHalcrestApplicationGLContext returns, and lead back
 * to the same context.
 */
#include "ResourceManagerGL.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include <EGL/egl.h>
#include <GL/gl.h>

#include <vector>

#include "GLVideoHost.h"
#include "HeadlessContext.h"
#include "VideoHostGL.h"

namespace {

// Read by GetContext before it takes its lock. Turning it off refuses new requests only; contexts
// already handed out and m_host stay as they are.
std::atomic<bool> g_ContextOffered{true};

using TestHost::GLVideoHost;
using TestHost::HeadlessContext;

// The manager with its extensions: plane read-back, the application's own
// context (here the shared headless context stands for it) and textures
// made with their premultiplied flag.
class CResourceManagerGL : public IResourceManagerGLCreateTextureEx {
public:
    int32_t QueryInterface(const _GUID& iid, void** out) override {
        if (!out) return E_NOINTERFACE;
        *out = nullptr;
        // All five ids yield the same pointer. No reference is added, because AddRef and Release
        // leave a fixed count of 1 on this static object.
        if (!(iid == IID_IUnknown || iid == IID_ResourceManagerGL || iid == IID_ResourceManagerGL3 ||
              iid == IID_ResourceManagerGLExternalContext || iid == IID_ResourceManagerGLCreateTextureEx))
            return E_NOINTERFACE;
        *out = static_cast<IResourceManagerGLCreateTextureEx*>(this);
        return S_OK;
    }
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }

    // The one context; its services are made on first use.
    IGLContext* GetContext(CGLContextObj) override {
        if (!g_ContextOffered.load()) return nullptr;
        // The lock keeps two first callers from each creating a host. The context is made current
        // before the host is built on it, and it stays current on the calling thread afterwards.
        std::lock_guard<std::mutex> guard(m_lock);
        HeadlessContext* context = HeadlessContext::Shared();
        if (!context) return nullptr;
        context->MakeCurrent();
        if (!m_host) m_host = new GLVideoHost(context);
        // This reference belongs to the caller, who gives it back through ReleaseContext.
        context->AddRef();
        return context;
    }
    void ReleaseContext(IGLContext* ctx) override {
        if (ctx) ctx->Release();
    }
    bool SetRenderTarget(IGLContext* ctx, const TextureParams* target, unsigned long samples, bool flag1,
                         bool flag2) override {
        return m_host && m_host->SetRenderTarget(ctx, target, samples, flag1, flag2);
    }
    bool DumpMultisampledRT(IGLContext* ctx, const TextureParams* texture) override {
        return m_host && m_host->DumpMultisampledRT(ctx, texture);
    }
    bool Download(IGLContext* ctx, const TextureParams* texture, int width, int height, int stride,
                  void* pixels) override {
        return m_host && texture && m_host->DumpTexture(ctx, *texture, width, height, stride, pixels);
    }
    void* Reserved10() override { return nullptr; }
    TextureParams CreateTexture(IGLContext* ctx, const char* name, int width, int height, PixelFormat format,
                                void* pixels, int stride, bool flipped, bool* result) override {
        TextureParams texture;
        std::memset(&texture, 0, sizeof(texture));
        const bool made = m_host && m_host->CreateTexture(ctx, &texture, name, width, height, format, pixels,
                                                          stride, nullptr);
        // A failed creation hands back a zeroed struct with a null texture pointer, which
        // CreateTextureEx tests. The flipped flag is set after the wipe, so it is present in both
        // cases.
        if (!made) std::memset(&texture, 0, sizeof(texture));
        texture.flipped = flipped ? 1 : 0;
        if (result) *result = made;
        return texture;
    }
    IGLBuffer* CreateBuffer(IGLContext* ctx, const char* name, int size, unsigned usage, void* data,
                            bool* result) override {
        IGLBuffer* buffer = nullptr;
        const bool made = m_host && m_host->CreateBuffer(ctx, buffer, name, size, usage, data, nullptr);
        if (result) *result = made;
        return buffer;
    }
    IGLQueryObject* CreateQueryObject(IGLContext* ctx, const char* name, bool* result) override {
        IGLQueryObject* query = nullptr;
        const bool made = m_host && m_host->CreateQueryObject(ctx, query, name, nullptr);
        if (result) *result = made;
        return query;
    }
    IGLShader* CreateShader(IGLContext* ctx, const char* data0, const char* data1, const char* data2, int len0,
                            int len1, int len2, int size0, int size1, int size2, int64_t tag0, int64_t tag1,
                            int64_t tag2, char* errorText, int errorSize) override {
        if (!m_host) return nullptr;
        IGLShader* shader = nullptr;
        const bool made = m_host->CreateShader(ctx, shader, data0, data1, data2, len0, len1, len2, size0, size1,
                                               size2, tag0, tag1, tag2);
        // The size must be known to be positive before the casts to size_t below, where a negative
        // value would become huge.
        if (!made && errorText && errorSize > 0) {
            const std::string& text = m_host->LastShaderError();
            const size_t n = std::min(text.size(), static_cast<size_t>(errorSize));
            std::memcpy(errorText, text.data(), n);
            if (n < static_cast<size_t>(errorSize)) errorText[n] = 0;
        }
        return shader;
    }
    void FreeBuffer(IGLBuffer* buffer) override {
        if (m_host) m_host->FreeBuffer(buffer);
    }
    void FreeTexture(TextureParams& texture) override {
        if (m_host) m_host->FreeTexture(texture);
    }
    void FreeQueryObject(IGLQueryObject* query) override {
        if (m_host) m_host->FreeQueryObject(query);
    }
    void FreeShader(IGLShader* shader) override {
        if (m_host) m_host->FreeShader(shader);
    }
    // Frees the services while their context is current.
    void CleanUp() override {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_host) return;
        m_host->Context()->MakeCurrent();
        m_host->Release();
        // With the pointer cleared, a second call, such as the destructor's after an explicit
        // CleanUp, finds nothing to free, and the next GetContext creates a fresh host.
        m_host = nullptr;
    }
    void* Reserved20() override { return nullptr; }

    // Plane i of `width` samples per row (rows `stride` bytes apart) takes
    // channel i of the texture's pixels as they are laid out in memory.
    bool DumpTextureToPlanes(IGLContext* ctx, const TextureParams& texture, int width, int height, int stride,
                             void* p0, void* p1, void* p2, void* p3) override {
        // A sample is 4 bytes in the two float formats and 1 byte otherwise, and a pixel has four
        // samples. The stride belongs to the output planes, so it must hold width samples, not
        // width pixels: 100 float samples need at least 400 bytes.
        const bool deep = texture.format == PF_BGRA32F || texture.format == PF_ARGB32F;
        const int sample = deep ? 4 : 1;
        if (!m_host || width <= 0 || height <= 0 || stride < width * sample) return false;
        std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4 * sample);
        if (!m_host->DumpTexture(ctx, texture, width, height, width * 4 * sample, pixels.data())) return false;
        void* planes[4] = {p0, p1, p2, p3};
        for (int c = 0; c < 4; ++c) {
            if (!planes[c]) continue;
            // With 8-bit samples and width 10, channel 2 of the pixel at x = 3, y = 1 is read from
            // byte (10 + 3) * 4 + 2 = 54 and written to plane 2 at stride + 3.
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    std::memcpy(static_cast<uint8_t*>(planes[c]) + static_cast<size_t>(y) * stride + x * sample,
                                pixels.data() + (static_cast<size_t>(y) * width + x) * 4 * sample + c * sample,
                                sample);
        }
        return true;
    }

    bool UseExternalContext(CGLContextObj cgl) override { return IsApplicationContext(cgl); }
    bool FinishExternalContext(CGLContextObj cgl) override {
        if (!IsApplicationContext(cgl)) return false;
        // glFinish acts on the context current on this thread, so it is issued only if that is the
        // one asked about. A known handle gets true either way.
        if (eglGetCurrentContext() == reinterpret_cast<EGLContext>(cgl)) glFinish();
        return true;
    }
    // The reference taken here through GetContext is returned by EndExternalContext. The result is
    // also null while contexts are not offered.
    IGLContext* BeginExternalContext(CGLContextObj cgl) override {
        return IsApplicationContext(cgl) ? GetContext(nullptr) : nullptr;
    }
    void EndExternalContext(IGLContext* ctx) override { ReleaseContext(ctx); }
    void LockExternalContext(CGLContextObj) override { m_externalLock.lock(); }
    void UnlockExternalContext(CGLContextObj) override { m_externalLock.unlock(); }

    TextureParams CreateTextureEx(IGLContext* ctx, const char* name, int width, int height, PixelFormat format,
                                  void* pixels, int stride, bool flipped, bool premultiplied, bool* result) override {
        TextureParams texture = CreateTexture(ctx, name, width, height, format, pixels, stride, flipped, result);
        if (texture.texture) texture.premultiplied = premultiplied ? 1 : 0;
        return texture;
    }

    ~CResourceManagerGL() { CleanUp(); }

private:
    // The stand-in's own context is the only application context it knows.
    static bool IsApplicationContext(CGLContextObj cgl) {
        return cgl && cgl == GetHalcrestApplicationGLContext();
    }

    std::mutex m_lock;
    // Separate from m_lock and recursive, so a thread holding it can lock it again and still call
    // GetContext. Each lock needs its own unlock on the same thread.
    std::recursive_mutex m_externalLock;
    GLVideoHost* m_host = nullptr;
};

}  // namespace

void SetHalcrestGLContextOffered(bool offered) { g_ContextOffered.store(offered); }

CGLContextObj GetHalcrestApplicationGLContext() {
    // The lambda runs once, on the first call, and its result is kept for the life of the process,
    // null included.
    static const CGLContextObj context = [] {
        HeadlessContext* shared = HeadlessContext::Shared();
        if (!shared) return CGLContextObj(nullptr);
        const EGLDisplay display = eglGetCurrentDisplay();
        const EGLContext previous = eglGetCurrentContext();
        shared->MakeCurrent();
        const auto handle = reinterpret_cast<CGLContextObj>(eglGetCurrentContext());
        // Reading the handle needs the shared context current, so the caller's previous context is
        // put back afterwards, without surfaces. If none was current, the shared one stays
        // current.
        if (previous != EGL_NO_CONTEXT && display != EGL_NO_DISPLAY)
            eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, previous);
        return handle;
    }();
    return context;
}

IResourceManagerGL* GetHalcrestResourceManagerGL() {
    static CResourceManagerGL manager;
    return &manager;
}
