// Placing a scope picture as an inset of a frame or texture. Insets are
// clipped to the frame: a scope wider than the picture (tall frames, field
// renders, anamorphic pixels) shows only its part inside.
#pragma once

#include "CFrame.h"
#include "GPUHelper.h"
#include "VideoScope.h"

#include <cstring>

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

// The normalised rectangle of a target for a part w x h whose left column is
// x and whose lower edge lies y rows above the bottom as seen; for a target
// whose row 0 is the top, the rectangle runs downwards (draw with flip).
GPUStuff::TextureRect InsetRect(const TextureParams& target, int x, int y, int w, int h);

// The GPU scope of a scope-type number (0 to 5, as DrawScope) of src into
// dst; false when nothing was drawn.
bool DrawScopeGPU(CVideoScope& scope, int type, TextureParams* src, TextureParams* dst, GPUHelper* gpu,
                  MemoryAllocator* allocator, RenderInfo* info, AspectHelper* aspect);

// What a pass into the working texture came to.
enum class PassResult { Failed, Partial, Done };

// One GPU render through a working texture T of the source's image size and
// format, flipped like the source: with the GL states set and T the render
// target, pass(T) draws into it; T is then copied into dst. Failed delivers
// nothing; Partial delivers T and reports false. False also when T cannot
// be made.
template <class Pass>
bool RenderThroughTexture(GPUHelper& gpu, TextureParams* src, TextureParams* dst, Pass&& pass) {
    IVideoHostGL* host = gpu.GetHostGL();
    if (!host || !src || !dst) return false;
    TextureParams T;
    std::memset(&T, 0, sizeof(T));
    if (!host->CreateTexture(gpu.GetContext(), &T, "working picture", src->width, src->height, src->format, nullptr,
                             0, nullptr) ||
        !T.texture) {
        if (T.texture) gpu.FreeTexture(T);
        return false;
    }
    T.flipped = src->flipped;
    gpu.SetGLStates();
    gpu.ConfigProjectionMatrix(10, 10);
    gpu.ConfigModelViewMatrix();
    PassResult result = gpu.SetRenderTarget(&T, false, false, false) ? pass(T) : PassResult::Failed;
    if (IGLContext* ctx = gpu.GetContext()) ctx->UseProgram(0);
    gpu.SetCurrentProgram(nullptr);
    gpu.SetRenderTarget(nullptr, false, false, false);
    if (result != PassResult::Failed && !gpu.CopyWithConvert(&T, dst)) result = PassResult::Failed;
    gpu.FreeTexture(T);
    return result == PassResult::Done;
}

}  // namespace VideoScope
