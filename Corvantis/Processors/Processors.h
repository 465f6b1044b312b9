// The CPU image toolkit: copies, fills, channel operations, conversions,
// geometry and neighbourhood operations over CFrame views. Every Process
// returns true when the work was done and false when the layout, the sizes
// or the primitives refuse it; a false result may leave dst unwritten.
// Operations on two frames work on the overlap anchored at the top-left.
// Packed colours are 0xAARRGGBB (blue in the low byte).
#pragma once

#include "CFrame.h"
#include "CMatrix.h"
#include "MemoryAllocator.h"

namespace Processors {

// 8-bit to float factor (1/255).
constexpr float kByteToFloat = 0.003921569f;

// left, top, right, bottom.
struct Rect {
    int left;
    int top;
    int right;
    int bottom;
};

class CCopy {
public:
    bool Process(CFrame* src, CFrame* dst);
    // The w x h block at (x, y) of src to (dx, dy) of dst, clipped to both.
    bool Process(CFrame* src, int x, int y, int w, int h, CFrame* dst, int dx, int dy);
};

class CCopyConstBorder {
public:
    // The block at (x, y) of src to (dx, dy) of dst; the rest of dst takes colour.
    bool Process(CFrame* src, int x, int y, int w, int h, CFrame* dst, int dx, int dy, unsigned colour);
};

class CCopyPlane {
public:
    // One channel (or a plane) into one channel (or a plane); channels 0..3 in memory order.
    bool Process(CFrame* src, CFrame* dst, int srcChannel, int dstChannel);
};

class CSetColor {
public:
    bool Process(CFrame* frame, unsigned colour);
};

class CSetChannelColor {
public:
    // Channel 0..3 (memory order) takes the low byte of value.
    bool Process(CFrame* frame, int channel, unsigned value);
};

class CInvert {
public:
    // Every channel, alpha included; src and dst may be the same frame.
    bool Process(CFrame* src, CFrame* dst);
};

class CFlip {
public:
    // Upside down, in place.
    bool Process(CFrame* frame);
};

class CChannelReverse {
public:
    // BGRA <-> ARGB; src and dst may be the same frame.
    bool Process(CFrame* src, CFrame* dst);
    // In place: new channel i = old channel order[i].
    bool Process(CFrame* frame, const int order[4]);
};

class CFillBorder {
public:
    // Replicates the interior's edge pixels into a border x columns wide and
    // y rows high; with src and dst the same (or the same size) the interior
    // is src inset by x and y, otherwise all of src.
    bool Process(CFrame* src, CFrame* dst, int x, int y);
};

class CMultPlaneInPlace {
public:
    // Channel i times factors[i]; planes use factors[0].
    bool Process(CFrame* frame, const float factors[4]);
};

class CConvert8u32f {
public:
    // 8-bit <-> float over 0..1 in the same channel order.
    bool Process(CFrame* src, CFrame* dst);
};

class CColorSpaceConverter {
public:
    bool Process(CFrame* src, CFrame* dst);
};

class CRGBToGray {
public:
    bool Process(CFrame* src, CFrame* dst, MemoryAllocator* allocator = nullptr);
};

class CGrayToRGB {
public:
    bool Process(CFrame* src, CFrame* dst);
};

class CResize {
public:
    // interpolation: 0 nearest, 1 linear, 2 cubic, 3 Lanczos, other linear.
    // A factor of 0 is derived from the rectangles.
    bool Process(CFrame* src, CFrame* dst, const Rect& srcRect, const Rect& dstRect, int interpolation,
                 double xFactor, double yFactor, double xShift, double yShift);
    bool Process(CFrame* src, CFrame* dst, int interpolation);
};

class CWarpAffine {
public:
    // Each setter multiplies its transform into the held matrix (applied
    // after the ones before).
    void SetRotate(float angle);
    void SetScale(float s);
    void SetScale(float sx, float sy);
    void SetShear(float x, float y);
    void SetTranspose(float x, float y);
    // interpolation: the primitive's code (1 nearest, 2 linear, 4 cubic).
    // Destination pixels the warped source does not cover are left alone.
    bool Process(CFrame* src, CFrame* dst, int interpolation);

    CMatrix m_matrix;

private:
    void Apply(const CMatrix& t) { m_matrix.Multiply(&t); }
};

class CFilter {
public:
    // Convolution with a size x size kernel centred on each pixel; the
    // result covers the source less the kernel's half size on each side,
    // written at (half, half) of dst, or at (0, 0) when compact.
    bool Process(CFrame* src, CFrame* dst, const float* kernel, int size, bool compact);
};

// Whether point (row i, column j) of a w x h elliptical element is set, the
// anchor being (w / 2, h / 2): CErodeEllipse's element when erode, else
// CDilateEllipse's. Every row is one run through the anchor's column.
bool EllipseElementPoint(bool erode, int64_t w, int64_t h, int64_t i, int64_t j);

class CErodeEllipse {
public:
    bool Process(CFrame* src, CFrame* dst, int w, int h, MemoryAllocator* allocator);
};

class CDilateEllipse {
public:
    bool Process(CFrame* src, CFrame* dst, int w, int h, MemoryAllocator* allocator);
};

// Binds the primitives to the processor when constructed.
class COptimize {
public:
    COptimize();
};

}  // namespace Processors
