// A video host with real OpenGL services over one context: textures in the
// host pixel formats, buffers, query objects, programs compiled from the
// library's stored GLSL blocks, render targets as framebuffer objects and
// read-back. The CPU side (parameters, frames, allocator) is VideoHostImpl.
//
// Four-channel formats are uploaded and read back as BGRA bytes or floats:
// BGRA data lands in GL's (r, g, b, a) as (R, G, B, A); alpha-first data lands
// as (G, R, A, B), which a .grab swizzle turns into (R, G, B, A) and back.
#pragma once

#include "GLObjects.h"
#include "VideoHostImpl.h"

#include <string>
#include <vector>

namespace TestHost {

class GLVideoHost : public VideoHostImpl<IVideoHostGL> {
public:
    // Serves `ctx` (one reference kept); the context must be current.
    explicit GLVideoHost(IGLContext* ctx);
    ~GLVideoHost() override;

    int32_t QueryInterface(const _GUID& iid, void** out) override;

    bool CreateTexture(IGLContext* ctx, TextureParams* out, const char* name, int w, int h, PixelFormat format,
                       void* pixels, int stride, bool* flag) override;
    bool CreateBuffer(IGLContext* ctx, IGLBuffer*& out, const char* name, int size, unsigned usage, void* data,
                      bool* flag) override;
    bool CreateQueryObject(IGLContext* ctx, IGLQueryObject*& out, const char* name, bool* flag) override;
    bool CreateShader(IGLContext* ctx, IGLShader*& out, const char* data0, const char* data1, const char* data2,
                      int len0, int len1, int len2, int size0, int size1, int size2, int64_t tag0, int64_t tag1,
                      int64_t tag2) override;
    void FreeBuffer(IGLBuffer* buffer) override;
    void FreeTexture(TextureParams& texture) override;
    void FreeQueryObject(IGLQueryObject* query) override;
    void FreeShader(IGLShader* shader) override;
    bool SetRenderTarget(IGLContext* ctx, const TextureParams* target, unsigned long samples, bool flag1,
                         bool flag2) override;
    bool DumpMultisampledRT(IGLContext* ctx, const TextureParams* target) override;
    bool DumpTexture(IGLContext* ctx, const TextureParams& texture, int width, int height, int stride,
                     void* out) override;
    bool GetEffectCaps(IVideoEffect* effect, GPUCaps& out) override;
    IGlobalLogger* GetGlobalLogger() override { return nullptr; }
    void StartGPULogs() override { m_bLogging = true; }
    void StopGPULogs() override { m_bLogging = false; }
    // Kind bit 4: the logs of the programs that failed to build.
    bool GetGPULog(unsigned kind, char* buffer, unsigned size) override;
    void ClearGPULog(unsigned kind) override;
    bool DumpTextureToPlanes(IGLContext* ctx, const TextureParams& texture, int width, int height, int stride,
                             void* p0, void* p1, void* p2, void* p3) override;

    // --- test side ----------------------------------------------------------
    IGLContext* Context() const { return m_pContext; }
    // Log of the last program that failed to build (kept even with logging off).
    const std::string& LastShaderError() const { return m_lastShaderError; }
    size_t ShaderErrorCount() const { return m_shaderErrors.size(); }
    static int LiveTextures() { return GLTexture::Live(); }
    static int LiveShaders() { return GLShader::Live(); }
    static int LiveBuffers() { return GLBuffer::Live(); }
    // The samples of the current multisampled target (0: none).
    int TargetSamples() const { return m_nSamples; }

private:
    // Reads a rectangle of a texture as `format`/`type` into out (rows stride apart).
    bool ReadPixels(GLTexture* t, int x, int y, int w, int h, GLenum format, GLenum type, int bytesPerPixel,
                    int stride, void* out);

    IGLContext* m_pContext;
    GLuint m_fbo = 0;       // colour-only target and read-back
    GLuint m_msFbo = 0;     // multisampled target
    GLuint m_msColor = 0;   // its renderbuffer
    GLuint m_readFbo = 0;   // read-back and resolve
    int m_nSamples = 0;
    bool m_bLogging = true;
    std::string m_lastShaderError;
    std::vector<std::string> m_shaderErrors;
};

}  // namespace TestHost
