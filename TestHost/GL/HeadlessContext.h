// A compatibility-profile OpenGL context without window or display server:
// EGL on Mesa's surfaceless platform (llvmpipe renders on the CPU). The object
// is the contract's IGLContext for that context.
#pragma once

#include "ARBHelper.h"
#include "GLObjects.h"

#include <string>

namespace TestHost {

class HeadlessContext : public GLObject<IGLContext, IID_GLContext> {
public:
    // A new context, current on the calling thread; null with the reason in
    // `error` when none can be made.
    static HeadlessContext* Create(std::string& error);
    // One context for the whole process, made on first use and kept until
    // exit (tests and tools share it; making one costs about 0.3 s). Null
    // with the reason in `error` when none can be made. Not owned by the caller.
    static HeadlessContext* Shared(std::string* error = nullptr);
    ~HeadlessContext() override;

    void Reserved5() override {}
    void MakeCurrent() override;
    const ARBHelper* GetARBHelper() override { return &m_ARB; }
    void GetIntegerv(GLenum name, int* out, int count) override;
    void GetFloatv(GLenum name, float* out, int count) override;
    bool Enable(GLenum cap) override;
    void Disable(GLenum cap) override;
    void BlendColor(float r, float g, float b, float a) override;
    void BlendEquationSeparate(GLenum rgb, GLenum alpha) override;
    void BlendFuncSeparate(GLenum srcRGB, GLenum dstRGB, GLenum srcAlpha, GLenum dstAlpha) override;
    void UseProgram(GLuint program) override;
    void BindBuffer(GLenum target, GLuint buffer) override;

    // "4.5 (Compatibility Profile) Mesa ..." and the renderer's name.
    std::string Version() const;
    std::string Renderer() const;
    // True when ARBHelper::Update found the required extensions.
    bool HasRequiredExtensions() const { return m_bRequired; }

private:
    HeadlessContext() = default;
    void* m_display = nullptr;
    void* m_context = nullptr;
    ARBHelper m_ARB{};
    bool m_bRequired = false;
};

}  // namespace TestHost
