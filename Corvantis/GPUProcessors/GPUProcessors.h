// GPU counterparts of the toolkit operations. Each class is made on the stack
// around an effect's GPUHelper (bound to the host's GL services for the call),
// draws one or more quads with a program it creates and frees, and returns
// whether the work was done. Sources are sampled at texel centres inside
// their image rectangle; channel swaps follow the alpha-first formats.
#pragma once

#include "CommonShaders.h"
#include "GPUHelper.h"

#include <videofx.h>

#include <cstdint>

namespace GPUProcessors {

class CGPUProcessor {
public:
    explicit CGPUProcessor(GPUHelper* helper) : m_pHelper(helper) {}
    ~CGPUProcessor() { m_pHelper = nullptr; }

    // Positive image size, a texture object that says it is valid.
    static bool CheckTexture(const TextureParams& t);
    // Same image size and, when sameKind, the same kind of texture.
    static bool IsTexturesEqual(const TextureParams& a, const TextureParams& b, bool sameKind);

protected:
    // Builds a program from a vertex and a fragment stage (false when it fails).
    bool CreateProgram(const GPUHelper::ShaderStruct& vertex, const GPUHelper::ShaderStruct& fragment,
                       GLShaderProgram& program);
    // True when the pair builds; the program is freed again.
    bool CanCreate(const GPUHelper::ShaderStruct& vertex, const GPUHelper::ShaderStruct& fragment);
    // Target set, blending off, program bound for the target and made current.
    bool BeginPass(GLShaderProgram& program, const TextureParams& target);
    // Leaves no program current.
    void EndPass();
    // A host texture of w x h in format (null texture on failure).
    bool CreateTexture(TextureParams& out, int w, int h, PixelFormat format);
    void FreeTexture(TextureParams& t);
    // One pass of src into dst with a program taking "SwapChannels".
    bool SwapPass(const GPUHelper::ShaderStruct& fragment, const TextureParams& src, const TextureParams& dst);
    // A vertical pass of length sizeY from src into temp (made like src when
    // null), then a horizontal one of length sizeX into dst; border, when
    // given, is the colour outside the image.
    bool BlurPasses(const GPUHelper::ShaderStruct& vertical, const GPUHelper::ShaderStruct& horizontal,
                    const TextureParams& src, const TextureParams& dst, const TextureParams* temp, int sizeX,
                    int sizeY, const float* border);

    GPUHelper* m_pHelper;
};

class CCopy : public CGPUProcessor {
public:
    using CGPUProcessor::CGPUProcessor;
    bool IsSupported();
    // dst = src, nearest sampling (src's image onto dst's image).
    bool Process(const TextureParams& src, const TextureParams& dst);
    // Draws src into the current render target, swapping channel order when asked.
    bool ToCurrentRT(const TextureParams& src, bool swap);
    // Channel srcChannel of src into channel dstChannel of dst, the other
    // channels of dst kept; channels are 0 red, 1 green, 2 blue, 3 alpha in
    // every layout.
    bool ProcessChannel(const TextureParams& src, const TextureParams& dst, int srcChannel, int dstChannel);

protected:
    bool Draw(const TextureParams& src, const TextureParams& dst);
};

class CResize : public CCopy {
public:
    using CCopy::CCopy;
    // dst = src resampled bilinearly to dst's image size.
    bool Process(const TextureParams& src, const TextureParams& dst);
};

class CBlur : public CGPUProcessor {
public:
    using CGPUProcessor::CGPUProcessor;
    bool IsSupported();
    // Vertical tent of length sizeY into temp (made when null), then
    // horizontal tent of length sizeX into dst; edges replicated.
    bool Process(const TextureParams& src, const TextureParams& dst, int sizeX, int sizeY,
                 const TextureParams* temp, bool sameKind);
};

class CBlend : public CGPUProcessor {
public:
    using CGPUProcessor::CGPUProcessor;
    // Modes: 0 hue, 1 Pop, 2 Screen, 3 Multiply, 4 Lighten, 5 Darken,
    // 6 ColorDodge, 7 ColorBurn, 8 Negation, 9 SoftLight, 10 Overlay.
    static const GPUHelper::ShaderStruct* ModeProgram(int mode);
    bool IsSupported();
    // dst's colour = top blended over bottom, dst's alpha = bottom's. A mode
    // above 10 draws nothing and succeeds.
    bool Process(const TextureParams& top, const TextureParams& bottom, const TextureParams& dst, int mode,
                 bool monochrome);
};

class CMix : public CGPUProcessor {
public:
    using CGPUProcessor::CGPUProcessor;
    bool IsSupported();
    // dst = a + (b - a) * w per channel (red, green, blue, alpha); dst must
    // be neither input.
    bool Process(const TextureParams& a, const TextureParams& b, const TextureParams& dst, float w0, float w1,
                 float w2, float w3);
    bool Process(const TextureParams& a, const TextureParams& b, const TextureParams& dst, float w);
};

class CInvert : public CGPUProcessor {
public:
    using CGPUProcessor::CGPUProcessor;
    bool IsSupported();
    // 1 - value on every channel, alpha included.
    bool Process(const TextureParams& src, const TextureParams& dst);
};

class CRect : public CGPUProcessor {
public:
    using CGPUProcessor::CGPUProcessor;
    bool IsSupported();
    // One-pixel outline from column x, row y to column x + z, row y + w of
    // the target's texture, in colour (c0, c1, c2, c3) of 0..255; the rest of
    // the target is left as it was.
    bool Process(const TextureParams& target, int x, int y, int z, int w, int c0, int c1, int c2, int c3);
};

// Handed unchanged to the program: 0 smooths alpha too, 1 makes it opaque,
// 2 keeps the source's alpha.
enum BilataralMode : int32_t {
    BilateralAlphaSmooth = 0,
    BilateralAlphaOpaque = 1,
    BilateralAlphaKeep = 2,
};

class CBilateralFast2 : public CGPUProcessor {
public:
    using CGPUProcessor::CGPUProcessor;
    bool IsSupported();
    // The window's half-size (its width is twice that plus one) after
    // scaling a kernel size by the image height (odd; below 2 the filter is
    // a copy).
    static int ScaledKernel(int kernel, int imageHeight);
    bool Process(const TextureParams& src, const TextureParams& dst, float valueSigma, float positionSigma,
                 int kernelX, int kernelY, BilataralMode mode);
};

class CDilateEllipseFast : public CGPUProcessor {
public:
    using CGPUProcessor::CGPUProcessor;
    bool IsSupported();
    // Maximum (minimum when not maxFilter) over the element of
    // Processors::CDilateEllipse (CErodeEllipse) of size x size pixels, half as
    // high when halfHeight, on alpha only when alphaOnly. temp1 and temp2 (made
    // when null) are like src.
    bool Process(const TextureParams& src, const TextureParams& dst, int size, bool halfHeight, bool alphaOnly,
                 bool maxFilter, const TextureParams* temp1, const TextureParams* temp2);
    // The same over the element of w x h pixels, edges repeated, as the CPU
    // filters give it: each element row is a run read as two power-of-two run
    // extremes, one pass per run length's power of two. An element without
    // width or height copies src; sides below 0 or above 65536 are refused.
    bool ProcessElement(const TextureParams& src, const TextureParams& dst, int w, int h, bool alphaOnly,
                        bool maxFilter, const TextureParams* temp1, const TextureParams* temp2);
};

class CHistogram : public CGPUProcessor {
public:
    using CGPUProcessor::CGPUProcessor;
#pragma pack(push, 4)
    struct Bucket {
        uint32_t count[4];  // one per plane
    };
#pragma pack(pop)
    // Planes are the texture's channels as GL holds them (0 red .. 3 alpha).
    enum ColorPlane : uint32_t {
        Plane0 = 1,
        Plane1 = 2,
        Plane2 = 4,
        Plane3 = 8,
        PlanesRGB = 7,
        PlanesAll = 15,
    };
    bool IsSupported();
    bool IsSupportedGPU();
    bool IsSupportedCPU();
    // Counts into a float texture of buckets x 1 (one plane per channel).
    bool ProcessGPU(const TextureParams& src, const TextureParams& histogram, unsigned plane, int buckets);
    // Counts into buckets[0 .. count - 1] for every plane whose bit is set.
    bool ProcessCPU(const TextureParams& src, Bucket* buckets, unsigned plane, int count);
};

static_assert(sizeof(CHistogram::Bucket) == 16, "a bucket holds four 32-bit counts");

}  // namespace GPUProcessors
