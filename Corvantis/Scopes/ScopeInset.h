// Placing a scope picture as an inset of a frame or texture. Insets are
// clipped to the frame: a scope wider than the picture (tall frames, field
// renders, anamorphic pixels) shows only its part inside.
#pragma once

#include "CFrame.h"
#include "GPUHelper.h"

namespace VideoScope {

// Lays scope over dst (straight alpha) with its first stored row and column
// at (x, y) of dst. flip turns the scope upside down first, so that it stands
// upright in a destination whose row 0 is the top. copy replaces instead of
// blending. False when nothing of it falls inside dst.
bool PlaceInset(CFrame& scope, CFrame& dst, int x, int y, bool flip, bool copy = false);

// Draws texture scope with program (which takes "SwapChannelsSrc", set to 0)
// into the normalised rectangle r of the current render target; flip as
// GPUHelper::BuildQuad. The program is not left current.
bool DrawInsetGPU(GPUHelper* gpu, GLShaderProgram& program, const TextureParams& scope, GPUStuff::TextureRect r,
                  bool flip);

}  // namespace VideoScope
