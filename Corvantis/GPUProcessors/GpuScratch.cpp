/*
 * Fills two fixed arrays slot by slot and returns pointers into them, so a texture or program
 * lives until this object is destroyed. The counters cover only finished slots, and the destructor
 * frees just those.
 */
#include "GpuScratch.h"

#include <cstring>

namespace GPUProcessors {

GpuScratch::~GpuScratch() {
    for (int i = 0; i < m_nPrograms; ++i) m_helper.FreeShader(m_programs[i]);
    for (int i = 0; i < m_nTextures; ++i)
        if (m_textures[i].texture) m_helper.FreeTexture(m_textures[i]);
}

TextureParams* GpuScratch::Texture(int w, int h, PixelFormat format, bool flipped) {
    IVideoHostGL* hostGL = m_helper.GetHostGL();
    if (!hostGL || m_nTextures == kMax || w <= 0 || h <= 0) return nullptr;
    TextureParams& t = m_textures[m_nTextures];
    std::memset(&t, 0, sizeof(t));
    if (!hostGL->CreateTexture(m_helper.GetContext(), &t, "effect scratch", w, h, format, nullptr, 0, nullptr) ||
        !t.texture) {
        // The counter has not moved, so the cleared slot is tried again by the next call.
        std::memset(&t, 0, sizeof(t));
        return nullptr;
    }
    t.flipped = flipped ? 1 : 0;
    ++m_nTextures;
    return &t;
}

GLShaderProgram* GpuScratch::Program(const GPUHelper::ShaderStruct& vertex, const GPUHelper::ShaderStruct& fragment) {
    // A full array is a plain failure: the ninth request gets null.
    if (m_nPrograms == kMax) return nullptr;
    GLShaderProgram& p = m_programs[m_nPrograms];
    if (!m_helper.CreateShader(vertex, fragment, p)) {
        m_helper.FreeShader(p);
        return nullptr;
    }
    ++m_nPrograms;
    return &p;
}

}  // namespace GPUProcessors
