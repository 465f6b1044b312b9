// Textures and programs of one GPU render, made through an effect's
// GPUHelper (bound to the host's GL services for the call) and freed when the
// render ends.
#pragma once

#include "GPUHelper.h"

#include <videofx.h>

namespace GPUProcessors {

class GpuScratch {
public:
    explicit GpuScratch(GPUHelper& helper) : m_helper(helper) {}
    ~GpuScratch();
    GpuScratch(const GpuScratch&) = delete;
    GpuScratch& operator=(const GpuScratch&) = delete;

    static constexpr int kMax = 8;
    // A host texture of w x h in format, blank; null on failure.
    TextureParams* Texture(int w, int h, PixelFormat format, bool flipped);
    // A program from the pair; null on failure.
    GLShaderProgram* Program(const GPUHelper::ShaderStruct& vertex, const GPUHelper::ShaderStruct& fragment);

private:
    GPUHelper& m_helper;
    TextureParams m_textures[kMax] = {};
    GLShaderProgram m_programs[kMax];
    int m_nTextures = 0;
    int m_nPrograms = 0;
};

}  // namespace GPUProcessors
