// The region mask: a one-plane mask from a quadrilateral of four corners with
// rounded corners (curve), a soft edge (feather) and a choice of which side is
// on; built, applied and shown on the CPU (CFrame planes) and on the GPU (host
// textures). On both paths a mask is white (255, 1.0) where it is on.
#pragma once

#include "CFrame.h"
#include "GPUHelper.h"
#include "MemoryAllocator.h"

#include <videofx.h>

#include <cmath>

class CMask {
public:
    // corners: P0 upper left, P1 upper right, P2 lower left, P3 lower right,
    // each (x, y) in 0..1 with y down from the top of the picture.
    // Calls f(x0, y0, x1, y1) for every straight piece of the outline, in
    // fractions of the stored image (rows from row 0); pieceWidth is the
    // width in pixels the curve step is measured with, and bounds the number
    // of pieces of each corner's curve.
    template <class F>
    static void ForEachOutlinePiece(const float corners[8], float curve, bool flipped, float pieceWidth, F&& f);

    // Builds mask (remade for src's size, orientation and sample type) with
    // colour (0xAARRGGBB) inside the shape and 0 outside when insideOn, the
    // reverse otherwise. feather softens the edge by a length relative to
    // reference (below 1: src's height); keepReduced leaves a feathered mask
    // at the reduced working size. False only for a source layout without a
    // mask layout.
    static bool GetMask(CFrame* src, CFrame* mask, MemoryAllocator* allocator, const RenderInfo* info,
                        const float corners[8], float curve, float feather, bool insideOn, unsigned colour,
                        bool keepReduced, float reference);
    // mask remade for src and filled with 255 (on) or 0.
    static bool GetBlankMask(CFrame* src, CFrame* mask, MemoryAllocator* allocator, bool on);
    // out = frame with its alpha multiplied by the mask (8-bit rounded; a
    // mask of 255 keeps the pixel exactly); frame and out share a layout.
    static bool ApplyMaskMul(CFrame* frame, CFrame* mask, CFrame* out, MemoryAllocator* allocator);
    // dimOutside: the frame where the mask is on, at 30 % elsewhere, opaque;
    // otherwise the mask as an opaque grey picture.
    static bool ShowMask(CFrame* frame, CFrame* mask, CFrame* out, MemoryAllocator* allocator, bool dimOutside);

    static bool IsSupportedGetMaskGPU(GPUHelper* effect);
    // The GPU mask in the CPU's sense: insideOn (the value the effects pass
    // as "outside white") makes the inside white and the outside black.
    // temp1 and temp2 (made when null) have the mask's size and kind. The
    // outline is drawn in the -5..5 coordinates of the effect's projection.
    static bool GetMaskGPU(GPUHelper* effect, const TextureParams& mask, const RenderInfo* info,
                           const float corners[8], float curve, float feather, bool insideOn, float reference,
                           const TextureParams* temp1, const TextureParams* temp2);
    static bool GetBlankMaskGPU(GPUHelper* effect, const TextureParams& mask, bool on);
    // out = frame with its alpha multiplied by the mask (red channel of mask).
    static bool ApplyMaskGPU(GPUHelper* effect, const TextureParams& frame, const TextureParams& mask,
                             const TextureParams& out);
    // The frame where the mask is on; elsewhere the frame at 30 % or, with
    // invertedBackground, the inverted frame; opaque.
    static bool ShowMaskGPU(GPUHelper* effect, const TextureParams& frame, const TextureParams& mask,
                            const TextureParams& out, bool invertedBackground);
};

template <class F>
void CMask::ForEachOutlinePiece(const float corners[8], float curve, bool flipped, float pieceWidth, F&& f) {
    struct P {
        float x, y;
    };
    P p[4];
    for (int i = 0; i < 4; ++i) {
        float x = corners[2 * i], y = corners[2 * i + 1];
        x = x < 0 ? 0 : (x > 1 ? 1 : x);
        y = y < 0 ? 0 : (y > 1 ? 1 : y);
        p[i] = {x, flipped ? y : 1 - y};
    }
    const float c = curve / 2;
    auto along = [](P a, P b, float t) { return P{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)}; };
    auto distance = [pieceWidth](P a, P b) {
        const float dx = (a.x - b.x) * pieceWidth, dy = (a.y - b.y) * pieceWidth;
        return std::sqrt(dx * dx + dy * dy);
    };
    // Around the shape: each corner's curve, then the edge to the next corner.
    const int order[4][2] = {{2, 0}, {3, 2}, {1, 3}, {0, 1}};  // corner, previous corner
    for (int k = 0; k < 4; ++k) {
        const P corner = p[order[k][0]], prev = p[order[k][1]], next = p[order[(k + 1) % 4][0]];
        const P K = along(corner, prev, c), L = corner, M = along(corner, next, c);
        // A piece per 10 pixels of the control polygon, but no more pieces
        // than pixels across: finer pieces of a curve that reaches far out
        // land on the same pixels.
        const float n = std::fmin((distance(M, L) + distance(L, K)) / 10, pieceWidth);
        const float s = !(n >= 2) ? 0.5f : 1.0f / static_cast<float>(static_cast<int>(n));
        auto bezier = [&](float u) {
            const P a = along(K, L, u), b = along(L, M, u);
            return along(a, b, u);
        };
        for (int i = 0;; ++i) {
            const float t = i * s;
            if (!(t < 1 + s)) break;
            const float q = t < 0 ? 0 : (t > 1 ? 1 : t);
            const float r0 = q - s, r = r0 < 0 ? 0 : (r0 > 1 ? 1 : r0);
            const P a = bezier(r), b = bezier(q);
            f(a.x, a.y, b.x, b.y);
        }
        const P e0 = along(corner, next, c), e1 = along(next, corner, c);
        f(e0.x, e0.y, e1.x, e1.y);
    }
}
