// Mixing, alpha premultiplication and compositing, and the HSV conversions.
#pragma once

#include "Processors.h"

namespace Processors {

class CMix {
public:
    // out = weightA * a + weightB * b on every channel, alpha included, over
    // the overlap of the three frames (weights held to 0..1).
    bool Process(CFrame* a, CFrame* b, CFrame* out, float weightA, float weightB);
};

class CAlphaPremul {
public:
    // dst = src with its colour multiplied by its alpha; dst is marked
    // premultiplied. A source already marked so is copied.
    bool Process(CFrame* src, CFrame* dst);
};

class CAlphaBlend {
public:
    // out = foreground over background by the foreground's alpha, over the
    // overlap; the straight-alpha form gives premultiplied colour. out may be
    // either input.
    bool Process(CFrame* foreground, CFrame* background, CFrame* out, bool premultiplied);
    bool Process(const FrameParams* foreground, const FrameParams* background, const FrameParams* out,
                 bool premultiplied);
};

// HSV frames hold hue, saturation, value and alpha in memory order, in the
// RGB frame's sample type (float: 0..1 each; 8-bit: 0..255 each). Blue takes
// the role of red in the hue formula and red that of blue.
class CRGBToHSV {
public:
    bool Process(CFrame* rgb, CFrame* hsv);
};

class CHSVToRGB {
public:
    bool Process(CFrame* hsv, CFrame* rgb);
};

}  // namespace Processors
