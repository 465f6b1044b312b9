/*
 * Finds out which OpenGL extensions the current context offers and looks up a few entry points by
 * name. Update drives it: it gives up at the first missing required extension, then fills the
 * optional flags. The flags rest on a whole-word search of the GL_EXTENSIONS string, so a context
 * must be current when Update runs.
 */
#include "ARBHelper.h"

#include "GLHeaders.h"

#include <dlfcn.h>

#include <cstring>

namespace {

const char kGLLibrary[] = "libGL.so.1";

void* GLLibrary() {
    // The static makes dlopen run once, on the first call. A failed open is kept as null and not
    // tried again, and then GetProcAddress returns null for each name.
    static void* const handle = dlopen(kGLLibrary, RTLD_LAZY | RTLD_LOCAL);
    return handle;
}

}  // namespace

bool ARBHelper::IsTokenInList(const char* list, const char* name) {
    if (!list || !name || !*name) return false;
    const size_t n = std::strlen(name);
    // A hit inside a longer word is refused and the search moves on one character. Looking for
    // "GL_A" in "GL_AB GL_A", the first hit is followed by 'B' and fails, the second ends at the
    // terminator and matches.
    for (const char* p = std::strstr(list, name); p; p = std::strstr(p + 1, name)) {
        // The test for the list's start comes first, so p[-1] is not read before the string.
        const bool starts = p == list || p[-1] == ' ';
        const bool ends = p[n] == ' ' || p[n] == '\0';
        if (starts && ends) return true;
    }
    return false;
}

bool ARBHelper::IsExtensionSupported(const char* name) {
    return IsTokenInList(reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)), name);
}

void* ARBHelper::GetProcAddress(const char* name) {
    void* lib = GLLibrary();
    if (!lib || !name) return nullptr;
    return dlsym(lib, name);
}

bool ARBHelper::Init_Blending() {
    bEXT_blend_color = IsExtensionSupported("GL_EXT_blend_color");
    bEXT_blend_minmax = IsExtensionSupported("GL_EXT_blend_minmax");
    bEXT_blend_func_separate = IsExtensionSupported("GL_EXT_blend_func_separate");
    bEXT_blend_equation_separate = IsExtensionSupported("GL_EXT_blend_equation_separate");
    // All four flags are filled before this test, so after a failure the record still shows which
    // ones are missing.
    return bEXT_blend_color && bEXT_blend_minmax && bEXT_blend_func_separate && bEXT_blend_equation_separate;
}

bool ARBHelper::Init_EXT_timer_query() {
    glGetQueryObjecti64vEXT = reinterpret_cast<GetQueryObjecti64Proc>(GetProcAddress("glGetQueryObjecti64vEXT"));
    // Both halves are needed: the library may export a symbol although the current context lacks
    // the extension.
    return glGetQueryObjecti64vEXT && IsExtensionSupported("GL_EXT_timer_query");
}

bool ARBHelper::Init_EXT_draw_instanced() {
    glDrawArraysInstancedARB =
        reinterpret_cast<DrawArraysInstancedProc>(GetProcAddress("glDrawArraysInstancedARB"));
    glDrawElementsInstancedARB =
        reinterpret_cast<DrawElementsInstancedProc>(GetProcAddress("glDrawElementsInstancedARB"));
    return glDrawArraysInstancedARB && glDrawElementsInstancedARB && IsExtensionSupported("GL_ARB_draw_instanced");
}

// An early return leaves the later fields as they were, so the caller has to go by the result
// before reading them.
bool ARBHelper::Update(IGlobalLogger*) {
    if (!(bARB_shader_objects = IsExtensionSupported("GL_ARB_shader_objects"))) return false;
    if (!(bEXT_framebuffer_object = IsExtensionSupported("GL_EXT_framebuffer_object"))) return false;
    if (!(bARB_multitexture = IsExtensionSupported("GL_ARB_multitexture"))) return false;
    if (!Init_Blending()) return false;
    bEXT_framebuffer_blit = IsExtensionSupported("GL_EXT_framebuffer_blit");
    bEXT_framebuffer_multisample = IsExtensionSupported("GL_EXT_framebuffer_multisample");
    bARB_occlusion_query = IsExtensionSupported("GL_ARB_occlusion_query");
    bTimerQuery = Init_EXT_timer_query();
    bARB_pixel_buffer_object = IsExtensionSupported("GL_ARB_pixel_buffer_object");
    bARB_vertex_buffer_object = IsExtensionSupported("GL_ARB_vertex_buffer_object");
    bARB_vertex_program = IsExtensionSupported("GL_ARB_vertex_program");
    bATI_meminfo = IsExtensionSupported("GL_ATI_meminfo");
    bNVX_gpu_memory_info = IsExtensionSupported("GL_NVX_gpu_memory_info");
    bDrawInstanced = Init_EXT_draw_instanced();
    bEXT_geometry_shader4 = IsExtensionSupported("GL_EXT_geometry_shader4");
    bReserved = 0;
    bARB_half_float_vertex = IsExtensionSupported("GL_ARB_half_float_vertex");
    return true;
}
