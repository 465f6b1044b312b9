// Which OpenGL extensions the current context offers, and three entry points.
// The record is binary: IGLContext::GetARBHelper hands it across bundles and
// GPUHelper copies it whole.
#pragma once

#include <videofx.h>

#include <cstdint>

#pragma pack(push, 1)
struct ARBHelper {
    using DrawArraysInstancedProc = void (*)(GLenum mode, int first, int count, int primcount);
    using DrawElementsInstancedProc = void (*)(GLenum mode, int count, GLenum type, const void* indices,
                                               int primcount);
    using GetQueryObjecti64Proc = void (*)(GLuint id, GLenum name, int64_t* out);

    DrawArraysInstancedProc glDrawArraysInstancedARB;
    DrawElementsInstancedProc glDrawElementsInstancedARB;
    GetQueryObjecti64Proc glGetQueryObjecti64vEXT;

    uint8_t bARB_shader_objects;
    uint8_t bEXT_framebuffer_object;
    uint8_t bARB_multitexture;
    uint8_t bEXT_blend_color;
    uint8_t bEXT_blend_minmax;
    uint8_t bEXT_blend_func_separate;
    uint8_t bEXT_blend_equation_separate;
    uint8_t bEXT_framebuffer_blit;
    uint8_t bEXT_framebuffer_multisample;
    uint8_t bARB_occlusion_query;
    uint8_t bTimerQuery;
    uint8_t bARB_pixel_buffer_object;
    uint8_t bARB_vertex_buffer_object;
    uint8_t bARB_vertex_program;
    uint8_t bATI_meminfo;
    uint8_t bNVX_gpu_memory_info;
    uint8_t bDrawInstanced;
    uint8_t bEXT_geometry_shader4;
    uint8_t bReserved;
    uint8_t bARB_half_float_vertex;
    uint8_t reserved[43];  // copied, never read

    // True when `name` is a whole token of the current context's GL_EXTENSIONS.
    static bool IsExtensionSupported(const char* name);
    // The same rule over any space-separated list.
    static bool IsTokenInList(const char* list, const char* name);
    // An entry point of the system GL library (opened once per process).
    static void* GetProcAddress(const char* name);

    bool Init_Blending();
    bool Init_EXT_timer_query();
    bool Init_EXT_draw_instanced();
    // Fills every flag from the current context; false when one of the seven
    // required extensions is missing.
    bool Update(IGlobalLogger* logger);
};
#pragma pack(pop)

static_assert(sizeof(ARBHelper) == 87, "ARBHelper is an 87-byte record");
static_assert(offsetof(ARBHelper, bARB_shader_objects) == 24 && offsetof(ARBHelper, bARB_half_float_vertex) == 43,
              "ARBHelper flag offsets");
