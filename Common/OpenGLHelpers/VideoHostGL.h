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
    // `contextObtained` tells whether a context could be had for the question.
    bool IsSupportedGL(IVideoEffect* effect, IVideoGPUEffect** out, bool* forcedCPU,
                       bool* contextObtained = nullptr);

    // GPU passes on the current context.
    bool ClearCurrentRT(IGLContext* ctx, float r, float g, float b, float a);
    bool SwapChannels(IGLContext* ctx, TextureParams& texture, const int order[4]);
    bool CopyGPU(IGLContext* ctx, const TextureParams& src, const TextureParams& dst);
    bool AlphaUnpremulGPU(IGLContext* ctx, const TextureParams& src, TextureParams& dst);
    bool AlphaPremulGPU(IGLContext* ctx, const TextureParams& src, TextureParams& dst);
    // Whether an output in that premultiplied state takes a pass to reach the
    // wanted state: with capability 0x20000 the output's flag tells its state;
    // without it the flag means nothing and only a premultiplied output is
    // made (premultiplying).
    static bool NeedsAlphaFix(bool premultiplied, uint32_t caps, bool wanted);
    // The texture holding the output in the wanted state: `output` itself,
    // or `spare` (of the output's size) after a premultiply or unpremultiply
    // pass.
    TextureParams* FixAlphaPremultiplyForOutput(IGLContext* ctx, TextureParams* output, TextureParams* spare,
                                                uint32_t caps, bool wanted);
    // The same in place on a frame, through the frame processor.
    void FixAlphaPremultiplyForOutput(FrameParams& frame, uint32_t caps, bool wanted);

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
