/*
 * Checks the textures and lengths of a mask blur and leaves both passes to the base class, with a
 * border colour of all ones or all zeros.
 */
#include "HelperBlurGPU.h"

bool CHelperBlurGPU::IsSupported() {
    return CanCreate(CommonShaders::ssVertexDefault, ssFragmentMaskBlurV) &&
           CanCreate(CommonShaders::ssVertexDefault, ssFragmentMaskBlurH);
}

bool CHelperBlurGPU::Process(const TextureParams& src, const TextureParams& dst, int sizeX, int sizeY,
                             const TextureParams* temp, bool whiteOutside) {
    if (!m_pHelper || !CheckTexture(src) || !CheckTexture(dst) || (temp && !CheckTexture(*temp))) return false;
    if (!IsTexturesEqual(src, dst, true) || (temp && !IsTexturesEqual(src, *temp, true))) return false;
    if (sizeX < 0 || sizeY < 0) return false;
    const float v = whiteOutside ? 1.0f : 0.0f;
    // Four equal components read the same in either channel order.
    const float border[4] = {v, v, v, v};
    return BlurPasses(ssFragmentMaskBlurV, ssFragmentMaskBlurH, src, dst, temp, sizeX, sizeY, border);
}
