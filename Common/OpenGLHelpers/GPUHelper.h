// The layer through which effects draw on the GPU: the binding to the host's
// GL services for one call, programs, textures, render targets, projection
// set-up, quads and lines, a two-pass blur, a binary reduction and the final
// copy into the destination.
#pragma once

#include "ARBHelper.h"
#include "GLShaderProgram.h"

#include <videofx.h>

#include <cstdint>

class GPUHelper {
public:
    // Descriptor of one stored program stage, handed unopened to the host.
    struct ShaderStruct {
        const char* data;
        int32_t size;
        int32_t size2;
        int64_t tag;
    };

    // Saves the blend state of a context and restores it on Terminate.
    class GLBlender {
    public:
        // Fixed to int: a value from outside the list is valid and falls back to Add.
        enum BlendEquation : int { Add = 0, Subtract = 1, Min = 2, Max = 3 };

        void Initialize(IGLContext* ctx);
        bool Enable(BlendEquation rgb, BlendEquation alpha);
        void Terminate();
        IGLContext* GetContext() const { return m_pContext; }

    private:
        IGLContext* m_pContext = nullptr;
        float m_color[4] = {};
        int m_equationRGB = 0;
        int m_equationAlpha = 0;
        int m_srcRGB = 0;
        int m_srcAlpha = 0;
        int m_dstRGB = 0;
        int m_dstAlpha = 0;
    };

    GPUHelper();
    GPUHelper(const GPUHelper&) = delete;
    GPUHelper& operator=(const GPUHelper&) = delete;
    virtual ~GPUHelper() = default;

    bool SetParams(IVideoHostGL* hostGL, IGLContext* ctx);
    IVideoHostGL* GetHostGL() const { return m_pHostGL; }
    IGLContext* GetContext() const { return m_pContext; }
    const ARBHelper& GetARBHelper() const { return m_ARB; }
    GLBlender& GetBlender() { return m_Blender; }

    bool CreateShader(ShaderStruct vertex, ShaderStruct fragment, GLShaderProgram& out);
    bool FreeShader(GLShaderProgram& p);
    void FreeTexture(TextureParams& t);

    // The program BuildQuad gives texture information to (not owned).
    void SetCurrentProgram(GLShaderProgram* p) { m_pProgram = p; }
    GLShaderProgram* GetCurrentProgram() const { return m_pProgram; }

    bool SetRenderTarget(const TextureParams* target, bool multisample, bool flag1, bool flag2);
    int GetRTWidth() const { return m_nRTWidth; }
    int GetRTHeight() const { return m_nRTHeight; }
    bool IsMultisampled() const { return m_bMultisampled; }

    void SetGLStates();
    void ConfigProjectionMatrix(float w, float h);
    void ConfigModelViewMatrix();

    bool BuildQuad(const TextureParams& t, bool flip, GPUStuff::TextureRect* rect = nullptr,
                   float (*texCoords)[4][2] = nullptr);
    bool BuildQuad(const TextureParams& t0, const TextureParams& t1, bool flip,
                   GPUStuff::TextureRect* rect = nullptr);
    bool BuildQuad(const TextureParams& t0, const TextureParams& t1, const TextureParams& t2, bool flip,
                   GPUStuff::TextureRect* rect = nullptr);
    bool BuildQuad(bool flip, GPUStuff::TextureRect* rect = nullptr);
    bool BuildLine(GPUStuff::Point2D a, GPUStuff::Point2D b, float width);

    bool ApplyBlur(int size2, int size1, const TextureParams& src, const TextureParams& temp,
                   const TextureParams& dst, GLShaderProgram& program2, GLShaderProgram& program1, bool finish);
    bool PerformBinaryReduction(GLShaderProgram& halve, GLShaderProgram& last, TextureParams& src,
                                TextureParams& dst);
    bool CopyWithConvert(const TextureParams* src, TextureParams* dst);

    bool CheckAllShaders(IVideoHostGL* hostGL, const ShaderStruct* const* vertexList, const ShaderStruct* const* fragmentList);

    // The plain-text pair of CopyWithConvert.
    static const ShaderStruct ssCopyConvertVertex;
    static const ShaderStruct ssCopyConvertFragment;

protected:
    ARBHelper m_ARB;
    GLBlender m_Blender;
    IGLContext* m_pContext = nullptr;
    IVideoHostGL* m_pHostGL = nullptr;
    double m_fHalfWidth = 1;
    double m_fHalfHeight = 1;
    double m_fDepth = 0;
    int32_t m_nRTWidth = 0;
    int32_t m_nRTHeight = 0;
    bool m_bMultisampled = false;
    GLShaderProgram* m_pProgram = nullptr;

private:
    void SetTexInfos(const TextureParams* const* textures, unsigned count);
    void DrawStrip(bool flip, const GPUStuff::TextureRect* rect, const float (*texCoords)[4][2]);
    // Sets the target and binds the program for it as the current one.
    bool DrawPass(GLShaderProgram& program, const TextureParams& target);
};
