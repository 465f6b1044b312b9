/*
 * Makes a desktop OpenGL context through EGL without window or surface and forwards GL state calls
 * to it. Create goes from the client extensions to a display, an API binding, a config and a
 * context, and hands out an object only once that context is current; otherwise it leaves the
 * reason in the error string. Shared keeps the outcome of one such attempt for the process. The
 * forwarding methods act on whatever context is current on the calling thread, so MakeCurrent must
 * come first on a thread that has another or none.
 */
#include "HeadlessContext.h"

#include "GLHeaders.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace TestHost {

namespace {

// eglGetError reports on the thread's latest EGL call, so this must run right after the call that
// failed, before any cleanup through EGL.
std::string EGLFailure(const char* what) {
    char code[16];
    std::snprintf(code, sizeof(code), "0x%04X", static_cast<unsigned>(eglGetError()));
    return std::string(what) + " failed (EGL error " + code + ")";
}

// glGetString gives null when no context is current, and building a std::string from null is
// undefined; hence the empty string.
const char* GLString(GLenum name) {
    const char* s = reinterpret_cast<const char*>(glGetString(name));
    return s ? s : "";
}

}  // namespace

HeadlessContext* HeadlessContext::Create(std::string& error) {
    const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!ARBHelper::IsTokenInList(clientExtensions, "EGL_MESA_platform_surfaceless")) {
        error = "EGL has no surfaceless platform (EGL_MESA_platform_surfaceless missing)";
        return nullptr;
    }
    // An extension entry point is fetched at run time, since the EGL library need not export it
    // for linking.
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) {
        error = "eglGetPlatformDisplayEXT is not available";
        return nullptr;
    }
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) {
        error = EGLFailure("eglInitialize on the surfaceless platform");
        return nullptr;
    }
    auto fail = [&](std::string why) -> HeadlessContext* {
        error = std::move(why);
        return nullptr;
    };
    if (!ARBHelper::IsTokenInList(eglQueryString(display, EGL_EXTENSIONS), "EGL_KHR_surfaceless_context"))
        return fail("EGL display cannot make a context current without a surface");
    // The API binding is per thread and starts as OpenGL ES, so without this line eglCreateContext
    // would not make a desktop GL context.
    if (!eglBindAPI(EGL_OPENGL_API)) return fail(EGLFailure("eglBindAPI(EGL_OPENGL_API)"));

    // No surface is ever drawn to; without a config, a configless context.
    const EGLint configAttributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                       EGL_NONE};
    EGLConfig config = nullptr;
    EGLint configs = 0;
    if (!eglChooseConfig(display, configAttributes, &config, 1, &configs) || configs < 1) {
        if (!ARBHelper::IsTokenInList(eglQueryString(display, EGL_EXTENSIONS), "EGL_KHR_no_config_context"))
            return fail(EGLFailure("eglChooseConfig for desktop OpenGL"));
        config = nullptr;  // EGL_NO_CONFIG_KHR
    }
    const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                        3,
                                        EGL_CONTEXT_MINOR_VERSION,
                                        2,
                                        EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                        EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
                                        EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
    if (context == EGL_NO_CONTEXT) return fail(EGLFailure("eglCreateContext (compatibility profile)"));
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        // The message is built before eglDestroyContext, which would replace the error code of the
        // failed call.
        std::string why = EGLFailure("eglMakeCurrent without surface");
        eglDestroyContext(display, context);
        return fail(why);
    }

    // From here the object will own the context. If the allocation fails there is no destructor to
    // clean up, so the branch below unbinds and destroys the context by hand.
    std::unique_ptr<HeadlessContext> c(new (std::nothrow) HeadlessContext);
    if (!c) {
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(display, context);
        return fail("out of memory");
    }
    c->m_display = display;
    c->m_context = context;
    // Comes after eglMakeCurrent because GL can only be queried through a current context. A false
    // result does not fail Create; callers learn of it from HasRequiredExtensions.
    c->m_bRequired = c->m_ARB.Update(nullptr);
    return c.release();
}

HeadlessContext* HeadlessContext::Shared(std::string* error) {
    static struct Holder {
        // Declared before context on purpose: members are initialised in order, and Create writes
        // into this string. The holder is built once, so a failed attempt is not repeated and
        // later calls get the same null and the same reason.
        std::string error;
        HeadlessContext* context = Create(error);
        ~Holder() {
            if (context) context->Release();
        }
    } holder;
    if (error) *error = holder.error;
    return holder.context;
}

HeadlessContext::~HeadlessContext() {
    if (!m_display) return;
    eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(m_display, m_context);
    // The display is shared by every context of the process, so it stays
    // initialised; EGL tears it down at exit.
    eglReleaseThread();
}

void HeadlessContext::MakeCurrent() { eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_context); }

std::string HeadlessContext::Version() const { return GLString(GL_VERSION); }
std::string HeadlessContext::Renderer() const { return GLString(GL_RENDERER); }

// GL writes as many values as the name has (at most 16); the caller gets `count`.
void HeadlessContext::GetIntegerv(GLenum name, int* out, int count) {
    if (!out || count <= 0) return;
    GLint values[16] = {};
    // Reading into the local array keeps GL from writing past a shorter out: the viewport has four
    // values, but with count 2 only x and y are copied. With count above 16, the elements of out
    // after the sixteenth stay untouched.
    glGetIntegerv(name, values);
    std::copy(values, values + std::min(count, 16), out);
}

void HeadlessContext::GetFloatv(GLenum name, float* out, int count) {
    if (!out || count <= 0) return;
    GLfloat values[16] = {};
    glGetFloatv(name, values);
    std::copy(values, values + std::min(count, 16), out);
}

bool HeadlessContext::Enable(GLenum cap) {
    glEnable(cap);
    // Reads the state back, so a capability that GL rejects gives false.
    return glIsEnabled(cap) == GL_TRUE;
}

void HeadlessContext::Disable(GLenum cap) { glDisable(cap); }
void HeadlessContext::BlendColor(float r, float g, float b, float a) { glBlendColor(r, g, b, a); }
void HeadlessContext::BlendEquationSeparate(GLenum rgb, GLenum alpha) { glBlendEquationSeparate(rgb, alpha); }
void HeadlessContext::BlendFuncSeparate(GLenum srcRGB, GLenum dstRGB, GLenum srcAlpha, GLenum dstAlpha) {
    glBlendFuncSeparate(srcRGB, dstRGB, srcAlpha, dstAlpha);
}
void HeadlessContext::UseProgram(GLuint program) { glUseProgram(program); }
void HeadlessContext::BindBuffer(GLenum target, GLuint buffer) { glBindBuffer(target, buffer); }

}  // namespace TestHost
