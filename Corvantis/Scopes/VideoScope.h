// Video scopes: vectorscopes, RGB parade, luma waveform and histogram of a
// source frame or texture, drawn as a small plot laid into a fixed background
// picture and stretched onto the destination; and one-pixel rectangle
// outlines. Stateless. Rows are storage rows throughout: row 0 is the first
// stored row, the bottom line of an unflipped frame.
#pragma once

#include "AspectHelper.h"
#include "CFrame.h"
#include "GPUHelper.h"
#include "MemoryAllocator.h"

#include <ipp.h>
#include <videofx.h>

namespace VideoScope {

enum ScopeType : int {
    kScopeVectorClassic = 0,  // vectorscope, white dots
    kScopeVectorColor = 1,    // vectorscope, the brightest source colour per dot
    kScopeVectorSat = 2,      // hue/saturation vectorscope
    kScopeRGBParade = 3,
    kScopeWaveform = 4,  // luma
    kScopeHistogram = 5,
    kScopeOff = 6,  // and above
};

// Plot sizes and the grey every plot and composite starts from.
constexpr int kVectorPlotSize = 225;
constexpr int kVectorCentre = kVectorPlotSize / 2;
constexpr int kParadeRows = 265;
constexpr int kParadeRowOffset = 5;
constexpr unsigned kScopeGrey = 0xFF343434u;
constexpr float kScopeGreyFloat = 0.20392157f;  // 52 / 255

class CVideoScope {
public:
    // --- CPU: src is measured, the whole of dst is overwritten --------------
    void DrawScope(CFrame* src, CFrame* dst, MemoryAllocator* allocator, int type, RenderInfo* info);
    void DrawVectorscope(CFrame* src, CFrame* dst, MemoryAllocator* allocator, int type, RenderInfo* info);
    // mode 3 the RGB parade, any other the luma waveform; levels 0..255 draw
    // yellow reference lines, negative ones none.
    void DrawRGBParade(CFrame* src, CFrame* dst, MemoryAllocator* allocator, RenderInfo* info, int mode, int level1,
                       int level2);
    void DrawHistogram(CFrame* src, CFrame* dst, MemoryAllocator* allocator, RenderInfo* info);
    // Four arrays of 256 counts over the pixels whose alpha is not zero, and
    // their maxima.
    static void GetHistogram(CFrame* src, int* red, int* green, int* blue, int* luma, int& maxRed, int& maxGreen,
                             int& maxBlue, int& maxLuma);
    // Width / height of a scope view of that type (0 for none).
    static float GetSizeFactor(int type);
    // One-pixel outline, clipped to the frame; colour 0x00BBGGRR, alpha opaque.
    void DrawRect(CFrame* frame, IppiRect& rect, unsigned colour);
    void DrawRect(CFrame* frame, int x, int y, int width, int height, unsigned colour);

    // --- GPU: src is read back, the picture is composed into dst ------------
    void DrawHistogramGPU(TextureParams* src, TextureParams* dst, GPUHelper* gpu, MemoryAllocator* allocator,
                          AspectHelper* aspect);
    bool DrawVectorscopeGPU(TextureParams* src, TextureParams* dst, GPUHelper* gpu, MemoryAllocator* allocator,
                            int type, RenderInfo* info, AspectHelper* aspect);
    void DrawRGBParadeGPU(TextureParams* src, TextureParams* dst, GPUHelper* gpu, MemoryAllocator* allocator,
                          int mode, int level1, int level2, AspectHelper* aspect);
    bool DrawRectGPU(GPUHelper* gpu, TextureParams* target, IppiRect& rect, unsigned colour);
    bool DrawRectGPU(GPUHelper* gpu, TextureParams* target, int x, int y, int width, int height, unsigned colour);

    // The programs the GPU scopes build, null-terminated pairs for a
    // capability check.
    static const GPUHelper::ShaderStruct* const s_VertexList[];
    static const GPUHelper::ShaderStruct* const s_FragmentList[];
};

// The vectorscope plot position of a colour (8-bit bytes or 0..1 floats).
inline void VectorscopePoint(float r, float g, float b, bool eightBit, int& x, int& y) {
    const float Y = b * 0.114f + (g * 0.587f + r * 0.299f);
    float u = (b - Y) * 0.492f * 0.8121019f * 200;
    float v = (r - Y) * 0.877f * 0.8121019f * 200;
    if (eightBit) {
        u /= 255;
        v /= 255;
    }
    x = static_cast<int>(u) + kVectorCentre;
    y = static_cast<int>(v) + kVectorCentre;
}

}  // namespace VideoScope
