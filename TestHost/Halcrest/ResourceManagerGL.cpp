#include "ResourceManagerGL.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "GLVideoHost.h"
#include "HeadlessContext.h"
#include "VideoHostGL.h"

namespace {

std::atomic<bool> g_ContextOffered{true};

using TestHost::GLVideoHost;
using TestHost::HeadlessContext;

class CResourceManagerGL : public IResourceManagerGL {
public:
    int32_t QueryInterface(const _GUID& iid, void** out) override {
        if (!out) return E_NOINTERFACE;
        *out = nullptr;
        if (!(iid == IID_IUnknown || iid == IID_ResourceManagerGL)) return E_NOINTERFACE;
        *out = static_cast<IResourceManagerGL*>(this);
        return S_OK;
    }
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }

    // The one context; its services are made on first use.
    IGLContext* GetContext(CGLContextObj) override {
        if (!g_ContextOffered.load()) return nullptr;
        std::lock_guard<std::mutex> guard(m_lock);
        HeadlessContext* context = HeadlessContext::Shared();
        if (!context) return nullptr;
        context->MakeCurrent();
        if (!m_host) m_host = new GLVideoHost(context);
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
        m_host = nullptr;
    }
    void* Reserved20() override { return nullptr; }

    ~CResourceManagerGL() { CleanUp(); }

private:
    std::mutex m_lock;
    GLVideoHost* m_host = nullptr;
};

}  // namespace

void SetHalcrestGLContextOffered(bool offered) { g_ContextOffered.store(offered); }

IResourceManagerGL* GetHalcrestResourceManagerGL() {
    static CResourceManagerGL manager;
    return &manager;
}
