// Pieces the CPU and GPU scope drawers share: sample conversion, the plot
// frames and the per-format plotters.
#pragma once

#include "CFrame.h"
#include "VideoScope.h"

#include <cstdint>
#include <cstring>

namespace VideoScope {

// A sample as a byte 0..255; floats are clamped to 0..1 first (NaN gives 0).
inline float Clamp01(float v) { return v > 0 ? (v < 1 ? v : 1.0f) : 0.0f; }
inline int ToByte(uint8_t v) { return v; }
inline int ToByte(float v) { return static_cast<int>(Clamp01(v) * 255); }
inline bool IsOpaqueEnough(uint8_t a) { return a != 0; }
inline bool IsOpaqueEnough(float a) { return a > 0; }

template <class S>
inline S* Row(CFrame& f, int y) {
    return reinterpret_cast<S*>(f.data + static_cast<ptrdiff_t>(y) * f.stride);
}

// A BGRA 8-bit plot of w x h filled with the scope grey (false when it
// cannot be allocated).
bool MakePlot(CFrame& plot, int w, int h, MemoryAllocator* allocator);

// The plots of the CPU scopes (plot is made here; false when src is not a
// host format or the plot cannot be allocated): the 225 x 225 vectorscope
// of a style, the parade or waveform with its reference lines, and the
// histogram bands of a plot H rows high.
bool PlotVectorscope(CFrame* src, CFrame& plot, int type, MemoryAllocator* allocator);
bool PlotParade(CFrame* src, CFrame& plot, int mode, int level1, int level2, MemoryAllocator* allocator);
bool PlotHistogram(CFrame* src, CFrame& plot, int H, MemoryAllocator* allocator);

// The vectorscope cell (row * 225 + column) of each of n source pixels
// (styles 0 and 1): the position VectorscopePoint gives the bytes or the
// clamped floats. For the four host sample types.
template <class S>
void VectorscopeCells(const S* s, int n, int32_t* cells);

// The hue/saturation vectorscope cell (row * 225 + column) of a pair of
// HSV bytes, and of a BGRA 8-bit colour without converting it (the cell its
// hue and saturation from CRGBToHSV give; -1 if the tables cannot be made).
int HueSatCell(uint8_t hue, uint8_t saturation);
int HueSatCell(const VideoSample& p);
// The cell of a float hue and saturation (each clamped to 0..1 first).
int HueSatCell(float hue, float saturation);

// Yellow reference lines on plot rows level + 5 for the non-negative levels.
void DrawLevelLines(CFrame& plot, int level1, int level2);

// Points of the parade (mode 3) or the luma waveform (any other mode) of src
// into plot: one column per source column (three blocks for the parade),
// row = value + 5. For the four host sample types.
template <class S>
void GetParadeT(CFrame& plot, CFrame& src, int mode);

// Writes the colour into the plot pixel when its byte sum is strictly larger.
inline void KeepBrightest(VideoSample& p, int B, int G, int R) {
    if (B + G + R > p.b + p.g + p.r) {
        p.b = static_cast<uint8_t>(B);
        p.g = static_cast<uint8_t>(G);
        p.r = static_cast<uint8_t>(R);
        p.a = 255;
    }
}

// Runs f with the sample type of a host format; false for other formats.
template <class F>
bool WithSampleType(PixelFormat format, F&& f) {
    switch (format) {
    case PF_BGRA8: f(VideoSample{}); return true;
    case PF_ARGB8: f(VideoSampleSwapped{}); return true;
    case PF_BGRA32F: f(VideoSampleFloat{}); return true;
    case PF_ARGB32F: f(VideoSampleSwappedFloat{}); return true;
    default: return false;
    }
}

inline bool IsHostFormat(const CFrame* f) {
    if (!f || !f->data || f->width <= 0 || f->height <= 0) return false;
    const int bpp = f->format == PF_BGRA8 || f->format == PF_ARGB8       ? 4
                    : f->format == PF_BGRA32F || f->format == PF_ARGB32F ? 16
                                                                         : 0;
    return bpp != 0 && f->bytesPerPixel == bpp;
}

}  // namespace VideoScope
