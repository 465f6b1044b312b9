// The host-side OpenGL services of the transition plug-ins. Every resource
// request is forwarded to the host bundle's GL resource manager; this class
// adds the shader-error log, the GPU log text and the context hand-over.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "GPUHelper.h"
#include "TRMemoryBuffer.h"
#include "TRString.h"
#include "videofx.h"

// The platform's GL context handle (the current-context calls map onto EGL).
typedef struct _CGLContextObject* CGLContextObj;

// The host bundle's pixel-format converter (slots counted from QueryInterface).
class IFrameProcessor : public IUnknown {
public:
    virtual bool Copy(const FrameParams* src, FrameParams* dst) = 0;         // 5
    virtual void* Reserved6() = 0;
    virtual bool CopySwapped(const FrameParams* src, FrameParams* dst) = 0;  // 7: channels in reverse order
    virtual void* Reserved8() = 0;
    virtual void* Reserved9() = 0;
    virtual void* Reserved10() = 0;
    virtual void* Reserved11() = 0;
    virtual bool ReorderChannels(FrameParams* frame, const int* order) = 0;  // 12: target i takes source order[i]
    virtual bool Premultiply(FrameParams* frame) = 0;                        // 13
    virtual void* Reserved14() = 0;
    virtual void* Reserved15() = 0;
    virtual void* Reserved16() = 0;
    virtual void* Reserved17() = 0;
    virtual void* Reserved18() = 0;
    virtual void* Reserved19() = 0;
    virtual void* Reserved20() = 0;
    virtual void* Reserved21() = 0;
    virtual void* Reserved22() = 0;
    virtual void* Reserved23() = 0;
    virtual void* Reserved24() = 0;
    virtual bool Unpremultiply(FrameParams* frame) = 0;                            // 25
    virtual bool UnpremultiplyInto(const FrameParams* src, FrameParams* dst) = 0;  // 26
};

// The host bundle's OpenGL resource manager (slots counted from QueryInterface).
class IResourceManagerGL : public IUnknown {
public:
    virtual IGLContext* GetContext(CGLContextObj cgl) = 0;                                           // 5
    virtual void ReleaseContext(IGLContext* ctx) = 0;                                                // 6
    virtual bool SetRenderTarget(IGLContext* ctx, const TextureParams* target, unsigned long samples, bool flag1,
                                 bool flag2) = 0;                                                     // 7
    virtual bool DumpMultisampledRT(IGLContext* ctx, const TextureParams* texture) = 0;              // 8
    virtual bool Download(IGLContext* ctx, const TextureParams* texture, int width, int height, int stride,
                          void* pixels) = 0;                                                          // 9
    virtual void* Reserved10() = 0;
    virtual TextureParams CreateTexture(IGLContext* ctx, const char* name, int width, int height,
                                        PixelFormat format, void* pixels, int stride, bool flipped,
                                        bool* result) = 0;                                            // 11
    virtual IGLBuffer* CreateBuffer(IGLContext* ctx, const char* name, int size, unsigned usage, void* data,
                                    bool* result) = 0;                                                // 12
    virtual IGLQueryObject* CreateQueryObject(IGLContext* ctx, const char* name, bool* result) = 0;  // 13
    virtual IGLShader* CreateShader(IGLContext* ctx, const char* data0, const char* data1, const char* data2,
                                    int len0, int len1, int len2, int size0, int size1, int size2, int64_t tag0,
                                    int64_t tag1, int64_t tag2, char* errorText, int errorSize) = 0;  // 14
    virtual void FreeBuffer(IGLBuffer* buffer) = 0;                                                  // 15
    virtual void FreeTexture(TextureParams& texture) = 0;                                            // 16
    virtual void FreeQueryObject(IGLQueryObject* query) = 0;                                         // 17
    virtual void FreeShader(IGLShader* shader) = 0;                                                  // 18
    virtual void CleanUp() = 0;                                                                      // 19
    virtual void* Reserved20() = 0;
};

// Asked for with IID_ResourceManagerGL3.
class IResourceManagerGL3 : public IResourceManagerGL {
public:
    virtual bool DumpTextureToPlanes(IGLContext* ctx, const TextureParams& texture, int width, int height,
                                     int stride, void* p0, void* p1, void* p2, void* p3) = 0;  // 21
};

// Asked for with IID_ResourceManagerGLExternalContext.
class IResourceManagerGLExternalContext : public IResourceManagerGL3 {
public:
    virtual bool UseExternalContext(CGLContextObj cgl) = 0;  // 22
    virtual bool FinishExternalContext() = 0;                // 23
    virtual bool BeginExternalContext() = 0;                 // 24
    virtual bool EndExternalContext() = 0;                   // 25
    virtual bool LockExternalContext() = 0;                  // 26
    virtual bool UnlockExternalContext() = 0;                // 27
};

// Asked for with IID_ResourceManagerGLCreateTextureEx.
class IResourceManagerGLCreateTextureEx : public IResourceManagerGLExternalContext {
public:
    virtual TextureParams CreateTextureEx(IGLContext* ctx, const char* name, int width, int height,
                                          PixelFormat format, void* pixels, int stride, bool flipped,
                                          bool premultiplied, bool* result) = 0;  // 28
};

// One platform GL context.
struct GLContext {
    CGLContextObj cglContext;
};

// The context to obtain for a GL session and to restore after it.
struct GLSessionInfo {
    CGLContextObj previous;
};

class VideoHostGL : public IVideoHostGL2 {
public:
    VideoHostGL();
    ~VideoHostGL() override;
    VideoHostGL(const VideoHostGL&) = delete;
    VideoHostGL& operator=(const VideoHostGL&) = delete;

    // IVideoHostGL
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
    IGlobalLogger* GetGlobalLogger() override;
    void StartGPULogs() override;
    void StopGPULogs() override;
    bool GetGPULog(unsigned kind, char* buffer, unsigned size) override;
    void ClearGPULog(unsigned kind) override;
    bool DumpTextureToPlanes(IGLContext* ctx, const TextureParams& texture, int width, int height, int stride,
                             void* p0, void* p1, void* p2, void* p3) override;

    // The text GetGPULog copies out; its length is the log's length.
    std::string BuildGPULog(unsigned kind);

    // For the adapter.
    void SetRManagerGL(IResourceManagerGL* manager);
    IResourceManagerGL* GetRManagerGL() const { return m_pRManagerGL; }
    void SetFrameProcessor(IFrameProcessor* processor);  // takes over one reference
    IFrameProcessor* GetFrameProcessor() const { return m_pFrameProcessor; }
    void ReleaseFrameProcessor();

    IGLContext* BeginOpenGL(const GLSessionInfo* previous, bool finishFirst);
    void EndOpenGL(IGLContext*& context, const GLSessionInfo* previous, bool finish);
    bool IsSupportedGL(IVideoEffect* effect, IVideoGPUEffect** out, bool* forcedCPU);

    // GPU passes on the current context.
    bool ClearCurrentRT(IGLContext* ctx, float r, float g, float b, float a);
    bool SwapChannels(IGLContext* ctx, TextureParams& texture, const int order[4]);
    bool CopyGPU(IGLContext* ctx, const TextureParams& src, const TextureParams& dst);
    bool AlphaUnpremulGPU(IGLContext* ctx, const TextureParams& src, TextureParams& dst);
    bool AlphaPremulGPU(IGLContext* ctx, const TextureParams& src, TextureParams& dst);
    // The texture holding the output with its alpha not premultiplied: `output`
    // itself, or `spare` after an unpremultiply pass.
    TextureParams* FixAlphaPremultiplyForOutput(IGLContext* ctx, TextureParams* output, TextureParams* spare,
                                                uint32_t caps);
    // The same in place on a frame, through the frame processor.
    void FixAlphaPremultiplyForOutput(FrameParams& frame, uint32_t caps);

    // The platform's current-context calls.
    static CGLContextObj CurrentCGLContext();
    static void SetCurrentCGLContext(CGLContextObj context);

protected:
    // One program pass from src into dst; uniforms(program) sets the program's values.
    template <class Uniforms>
    bool RenderPass(IGLContext* ctx, const GPUHelper::ShaderStruct& fragment, const TextureParams& src,
                    const TextureParams& dst, Uniforms&& uniforms);

    bool m_bGPULogging = true;
    double m_dTotalFrameTime = -1.0;
    double m_dEffectTime = -1.0;
    int32_t m_nFrameWidth = 0;
    int32_t m_nFrameHeight = 0;
    TRString m_strLogName;
    std::map<TRMemoryBuffer, std::string> m_ShaderErrors;
    IFrameProcessor* m_pFrameProcessor = nullptr;
    IGlobalLogger* m_pLogger = nullptr;
    IResourceManagerGL* m_pRManagerGL = nullptr;
    IResourceManagerGLCreateTextureEx* m_pCreateTextureEx = nullptr;
};
