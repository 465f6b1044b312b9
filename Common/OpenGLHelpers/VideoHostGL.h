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

// An input frame swapped for an unpremultiplied copy, to be given back.
struct InputFrames {
    FrameParams original;
    uint8_t* copy;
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
    // The log copied out as GetGPULog does; returns the text's length. The
    // contract's slot answers whether this length is not zero.
    size_t GetGPULogText(unsigned kind, char* buffer, unsigned size);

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
    // Rectangles are normalised to the image (0..1, y as the texture's rows);
    // null means the whole image.
    bool CopyGPU(IGLContext* ctx, const TextureParams& src, const TextureParams& dst,
                 const GPUStuff::TextureRect* srcRect = nullptr, const GPUStuff::TextureRect* dstRect = nullptr);
    bool AlphaUnpremulGPU(IGLContext* ctx, const TextureParams& src, TextureParams& dst);
    bool AlphaPremulGPU(IGLContext* ctx, const TextureParams& src, TextureParams& dst);
    // `a` into dst, then `b` drawn over it by its alpha (alpha-last texels).
    bool AlphaBlend(IGLContext* ctx, const TextureParams& a, const TextureParams& b, const TextureParams& dst);
    // Colour squared and premultiplied by alpha (rgb * rgb * a), and back
    // out of the square (sqrt(rgb)); alpha is kept.
    bool AlphaPremulGPUAndSqr(IGLContext* ctx, const TextureParams& src, const TextureParams& dst);
    bool CopyGPUAndSqrt(IGLContext* ctx, const TextureParams& src, const TextureParams& dst);
    // Between Apple's 'r4fl' layout (A, Y', Cb, Cr floats, chroma around 0,
    // BT.601) and ARGB; both are alpha-first texels.
    bool AppleR4FLToARGB32(IGLContext* ctx, const TextureParams& src, const TextureParams& dst);
    bool ARGB32ToAppleR4FL(IGLContext* ctx, const TextureParams& src, const TextureParams& dst, bool premultiply);

    // Program descriptors, nothing built. Y'UV texels hold (Y', U, V, A) with
    // U and V around 0.5: BT.601, or BT.709 when extended.
    static GPUHelper::ShaderStruct GetVertexDefaultShader();
    static GPUHelper::ShaderStruct GetFragmentYUVtoRGB(bool extended);
    static GPUHelper::ShaderStruct GetFragmentRGBToYUV(bool extended);
    static GPUHelper::ShaderStruct GetFragmentRGBToYUVAlpha();
    static GPUHelper::ShaderStruct GetCopyShaderAlphaToRGB();

    // A texture through the manager's texture-creation extension (with the
    // premultiplied flag) when it offers one, else through the manager.
    TextureParams _CreateTexture(IGLContext* ctx, const char* name, int width, int height, PixelFormat format,
                                 void* pixels, int stride, bool flipped, bool premultiplied, bool* result);

    // For effects with capability 0x4 and without 0x10000: a premultiplied
    // input becomes unpremultiplied. GPU: through `spare` (the input's size)
    // and back. CPU: the frame is swapped for an unpremultiplied copy kept in
    // `record`, which ReleaseInputFrames gives back.
    bool FixAlphaPremultiplyForInput(IGLContext* ctx, TextureParams& input, TextureParams& spare, uint32_t caps);
    bool FixAlphaPremultiplyForInput(FrameParams& frame, uint32_t caps, InputFrames& record);
    void ReleaseInputFrames(FrameParams& frame, InputFrames& record);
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

    // The application's own GL context, through the manager's external-context
    // interface; without a manager or that interface: false, null or nothing.
    bool StartUsingExternalContext(GLContext& context);
    // Called between ContextLock and ContextUnlock of the same context.
    bool FinishUsingExternalContext(GLContext& context);
    IGLContext* BeginOpenGLWithExternalContext(GLContext& context);
    void EndOpenGLWithExternalContext(IGLContext*& context);
    void ContextLock(GLContext& context);
    void ContextUnlock(GLContext& context);
    // The interface itself with the reference the query added, or null.
    IResourceManagerGLExternalContext* GetResourceManagerGLExternalContext();

    // The platform's current-context calls.
    static CGLContextObj CurrentCGLContext();
    static void SetCurrentCGLContext(CGLContextObj context);

protected:
    // One program pass from src into dst; uniforms(program) sets the program's values.
    template <class Uniforms>
    bool RenderPass(IGLContext* ctx, const GPUHelper::ShaderStruct& fragment, const TextureParams& src,
                    const TextureParams& dst, Uniforms&& uniforms, float (*texCoords)[4][2] = nullptr);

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
