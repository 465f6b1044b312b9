// The GPU form of the region mask's blur: tents of the given lengths with a
// constant colour (white or black) outside the image.
#pragma once

#include "GPUProcessors.h"

class CHelperBlurGPU : public GPUProcessors::CGPUProcessor {
public:
    using CGPUProcessor::CGPUProcessor;
    bool IsSupported();
    // src, dst and temp (made when null) must have the same size and kind.
    bool Process(const TextureParams& src, const TextureParams& dst, int sizeX, int sizeY, const TextureParams* temp,
                 bool whiteOutside);
};

class CSetColorGPU {
public:
    static bool IsSupportedGPU(GPUHelper*) { return true; }
};
