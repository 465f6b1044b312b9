// One host-compiled program with its uniforms set by name. With uniform
// tracking on (the default) a name the program does not have is skipped, so a
// program declares only the uniforms it uses.
#pragma once

#include <videofx.h>

namespace GPUStuff {
// A rectangle in coordinates normalised to an image (0..1).
struct TextureRect {
    float x0, y0, x1, y1;
};
// A point normalised the same way.
struct Point2D {
    float x, y;
};
}  // namespace GPUStuff

class GLShaderProgram {
public:
    static constexpr unsigned kTextureSlots = 8;

    GLShaderProgram() = default;
    GLShaderProgram(const GLShaderProgram&) = delete;
    GLShaderProgram& operator=(const GLShaderProgram&) = delete;
    ~GLShaderProgram() { Free(); }

    // Keeps a valid shader (an invalid one is given back). True when kept.
    bool Init(IVideoHostGL* hostGL, IGLContext* ctx, IGLShader* shader);
    void Free();

    bool IsValid() const { return m_pShader != nullptr; }
    IGLShader* GetShader() const { return m_pShader; }
    IGLContext* GetContext() const { return m_pContext; }

    void SetUniformTracking(bool on) { m_bTrackUniforms = on; }
    bool IsTrackingUniforms() const { return m_bTrackUniforms; }
    int FindUniform(const char* name) const;
    bool CheckUniform(const char* name) const;
    unsigned UniformCount() const { return m_nUniforms; }

    bool SetInt1(const char* name, int v);
    bool SetInt2(const char* name, int x, int y);
    bool SetFloat1(const char* name, float v);
    bool SetFloat2(const char* name, float x, float y);
    bool SetFloat3(const char* name, float x, float y, float z);
    bool SetFloat4(const char* name, float x, float y, float z, float w);
    bool SetMatf4(const char* name, bool transpose, const float* m16);
    bool SetTex2D(const char* name, const TextureParams& t);

    // Makes the program current for a w x h target and sets the target uniforms.
    bool Bind(int w, int h);
    int GetRTWidth() const { return m_nRTWidth; }
    int GetRTHeight() const { return m_nRTHeight; }

    // Sampler and coordinate uniforms of one texture slot, once per Bind.
    bool SetTexInf(unsigned slot, const TextureParams& t, GPUStuff::TextureRect r);

private:
    IGLContext* m_pContext = nullptr;
    IVideoHostGL* m_pHostGL = nullptr;
    IGLShader* m_pShader = nullptr;
    bool m_bTrackUniforms = true;
    int m_nRTWidth = 1;
    int m_nRTHeight = 1;
    char* m_pNames = nullptr;  // kUniformNameRecord bytes per name
    unsigned m_nUniforms = 0;
    bool m_bTexInf[kTextureSlots] = {};
};
