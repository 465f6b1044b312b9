// Raster drawing: anti-aliased and gap-free lines, and filling outside a shape.
#pragma once

#include "Processors.h"

#include <cstdint>
#include <type_traits>

namespace Processors {

// The sample types the drawing templates serve.
template <class S>
constexpr bool kIsDrawSample = std::is_same<S, VideoSample>::value || std::is_same<S, VideoSampleSwapped>::value ||
                               std::is_same<S, VideoSampleFloat>::value ||
                               std::is_same<S, VideoSampleSwappedFloat>::value || std::is_same<S, uint8_t>::value ||
                               std::is_same<S, float>::value;

// Anti-aliased lines. Colours are 0xAARRGGBB; alpha is never drawn.
class CCanvas {
public:
    // End points in pixels; pixels outside the frame are skipped.
    void DrawSmoothedLine(CFrame* frame, double x1, double y1, double x2, double y2, uint32_t colour);
    // Blends the colour into pixel (x, y); keep is the weight the old value
    // keeps. False outside the frame or for layouts other than 0, 1, 3, 4.
    bool DrawPixelMain(CFrame* frame, int x, int y, float keep, uint32_t colour);
    template <class S>
    static bool DrawPixel(CFrame* frame, int x, int y, float keep, uint32_t colour);
};

// Hard lines of whole pixels without gaps between rows. Colours are
// 0xAABBGGRR (red in the low byte). End points are held inside the frame.
class CDrawLine {
public:
    // False for a null frame or a layout other than 0, 1, 3, 4, 6, 7. flag has no effect.
    bool Process(CFrame* frame, int x1, int y1, int x2, int y2, uint32_t colour, bool flag = false);
    template <class S, class = std::enable_if_t<kIsDrawSample<S>>>
    static void Process(CFrame* frame, int x1, int y1, int x2, int y2, const S& sample);
};

// Fills, row by row, everything outside the outermost outline pixels with
// fill. Colours are 0xAABBGGRR; a pixel is outline when it equals the outline
// sample exactly.
class CFillOutOfShape {
public:
    bool Process(CFrame* frame, uint32_t outline, uint32_t fill);
    template <class S, class = std::enable_if_t<kIsDrawSample<S>>>
    static void Process(CFrame* frame, const S& outline, const S& fill);
};

}  // namespace Processors
