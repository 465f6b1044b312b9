// Contrast, brightness, saturation, hue (and tint) folded into one affine
// colour matrix, and its application to a frame. Matrices are 5 x 5 over
// (channel 0, channel 1, channel 2, alpha, 1) with colours as row vectors;
// the twist is 3 x 4: output channel i = t[i][0] c0 + t[i][1] c1 + t[i][2] c2 + t[i][3].
#pragma once

#include "CFrame.h"
#include "MemoryAllocator.h"

#include <cstdint>

namespace Processors {

class CColorTwist {
public:
    using Matrix = float[5][5];
    using Twist = float[3][4];

    bool GetMatrix(float contrast, float brightness, float saturation, float hue, uint32_t tint, float tintAmount,
                   PixelFormat format, Twist twist, bool keepOrder);
    bool GetMatrix(float contrast, float brightness, float saturation, float hue, PixelFormat format, Twist twist,
                   bool keepOrder);

    bool Process(CFrame* src, CFrame* dst, float contrast, float brightness, float saturation, float hue,
                 uint32_t tint, float tintAmount, MemoryAllocator* allocator);
    bool Process(CFrame* src, CFrame* dst, float contrast, float brightness, float saturation, float hue,
                 MemoryAllocator* allocator);

    // Applies a twist to the common region of src and dst in any of the four
    // host formats (channels in BGRA meaning; alpha copied from src). Float
    // results are clamped to 0..1; 8-bit ones rounded and saturated. Other
    // layouts are copied unchanged and give false.
    static bool ApplyTwist(CFrame* src, CFrame* dst, const Twist twist);

    static void SetSaturation(Matrix m, float s);
    static void RotateHue(Matrix m, float degrees);
    // fromLeft: b = a x b, else b = b x a; column 4 of b is kept.
    static void Multiply(const Matrix a, Matrix b, bool fromLeft);
    // The first four elements of (x0, x1, x2, x3, 1) x m.
    static void TransformVector(const Matrix m, float x[4]);
    static void Identity(Matrix m);
    // Rows 0..2 of the twist from matrix columns 0..2 (row 4 as offsets).
    static void ToTwist(const Matrix m, Twist twist);

    bool ClampValues(CFrame* frame);
};

}  // namespace Processors
