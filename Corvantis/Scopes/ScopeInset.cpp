/*
 * Lays a scope picture over part of a larger one, on the CPU or as a GPU quad, and picks the GPU
 * drawer for a scope type. The CPU path clips in pixels and then works on sub-frames of both
 * pictures. The GPU path takes a normalised rectangle, such as InsetRect works out.
 */
#include "ScopeInset.h"

#include "Mix.h"
#include "Processors.h"

#include <algorithm>

namespace VideoScope {

bool PlaceInset(CFrame& scope, CFrame& dst, int x, int y, bool flip, bool copy) {
    if (!scope.data || !dst.data || scope.bytesPerPixel != dst.bytesPerPixel) return false;
    // This turns the caller's own frame, and does so before clipping, so scope stays flipped even
    // when false is returned below.
    if (flip && !Processors::CFlip().Process(&scope)) return false;
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    // The sum is taken in 64 bits so that a large x cannot overflow. With x = -20, a 225 wide
    // scope and a 100 wide dst, x0 is 0 and x1 is 100, so part starts at scope column 20.
    const int x1 = int(std::min<int64_t>(int64_t(x) + scope.width, dst.width));
    const int y1 = int(std::min<int64_t>(int64_t(y) + scope.height, dst.height));
    if (x1 <= x0 || y1 <= y0) return false;
    CFrame part, place;
    if (!part.Init(&scope, x0 - x, y0 - y, x1 - x0, y1 - y0, scope.flipped, scope.premultiplied) ||
        !place.Init(&dst, x0, y0, x1 - x0, y1 - y0, dst.flipped, dst.premultiplied))
        return false;
    return copy ? Processors::CCopy().Process(&part, &place)
                : Processors::CAlphaBlend().Process(&part, &place, &place, false);
}

bool DrawInsetGPU(GPUHelper* gpu, GLShaderProgram& program, const TextureParams& scope, GPUStuff::TextureRect r,
                  bool flip) {
    if (!gpu || !program.Bind(gpu->GetRTWidth(), gpu->GetRTHeight())) return false;
    gpu->SetCurrentProgram(&program);
    program.SetInt1("SwapChannelsSrc", 0);
    // The result is held so that the program is released whether or not the quad was drawn.
    const bool ok = gpu->BuildQuad(scope, flip, &r);
    if (IGLContext* ctx = gpu->GetContext()) ctx->UseProgram(0);
    gpu->SetCurrentProgram(nullptr);
    return ok;
}

GPUStuff::TextureRect InsetRect(const TextureParams& target, int x, int y, int w, int h) {
    const float tw = static_cast<float>(std::max(target.width, 1)), th = static_cast<float>(std::max(target.height, 1));
    const float x0 = x / tw, x1 = (x + w) / tw, y0 = y / th, y1 = (y + h) / th;
    // With height 100, y = 10 and h = 30 this gives 0.1 to 0.4, or 0.9 to 0.6 when flipped.
    return target.flipped ? GPUStuff::TextureRect{x0, 1 - y0, x1, 1 - y1} : GPUStuff::TextureRect{x0, y0, x1, y1};
}

bool DrawScopeGPU(CVideoScope& scope, int type, TextureParams* src, TextureParams* dst, GPUHelper* gpu,
                  MemoryAllocator* allocator, RenderInfo* info, AspectHelper* aspect) {
    if (type < 0 || type > kScopeHistogram) return false;
    if (type <= kScopeVectorSat) return scope.DrawVectorscopeGPU(src, dst, gpu, allocator, type, info, aspect);
    if (type == kScopeHistogram)
        scope.DrawHistogramGPU(src, dst, gpu, allocator, aspect);
    else
        scope.DrawRGBParadeGPU(src, dst, gpu, allocator, type, -1, -1, nullptr);
    return true;
}

}  // namespace VideoScope
