/*
 * Builds a region's mask from an outline, softens its edge, and multiplies it into a frame's alpha
 * or shows it, once on the CPU and once with GL. Both routes start from DrawRegion's hard region
 * and take the feather length and working size from FeatherOf, so a change to either function
 * moves both results. The CPU route crops the region into the mask and blurs it through scratch
 * frames; the GL route redraws it as quads in a temporary texture and blurs that into the mask.
 * MaskPass then draws the GL apply and show steps from a finished mask.
 */
#include "Mask.h"

#include "AspectHelper.h"
#include "Blur.h"
#include "Draw.h"
#include "GLHeaders.h"
#include "GPUProcessors.h"
#include "HelperBlurGPU.h"
#include "Mix.h"
#include "Processors.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace {

// A feather at or below this leaves the hard region as the result on both paths. The callers test
// it as !(feather > kMinFeather), so NaN counts as no feather and never reaches FeatherOf.
constexpr float kMinFeather = 0.0001f;

// A pixel position from a fraction of n pixels, truncated, on a plane with a
// border of one pixel around the picture. The picture's edges (0 and 1),
// anything beyond them and NaN land on the border, outside the picture, so a
// region reaching an edge keeps the pixels along it.
int BorderedPixelOf(float fraction, int n) {
    const float v = fraction * static_cast<float>(n);
    // The negated test sends NaN to 0 along with zero and negatives, and the next line bounds the
    // top before the cast to int. With n = 100, 0 gives 0, 0.5 gives 51 and 1 gives 101.
    if (!(v > 0)) return 0;
    return v < static_cast<float>(n) ? static_cast<int>(v) + 1 : n + 1;
}

// The mask layout for a source: one byte or one float per pixel.
bool MaskLayout(PixelFormat src, PixelFormat& format, int& bytesPerPixel) {
    switch (src) {
        case PF_BGRA8:
        case PF_ARGB8:
        case PF_Plane8: format = PF_Plane8; bytesPerPixel = 1; return true;
        case PF_BGRA32F:
        case PF_ARGB32F:
        case PF_Plane32F: format = PF_Plane32F; bytesPerPixel = 4; return true;
        default: return false;
    }
}

// (Re)makes mask for src when it is empty or differs in size, layout or orientation.
bool PrepareMask(CFrame* src, CFrame* mask, MemoryAllocator* allocator) {
    PixelFormat format;
    int bpp;
    if (!src || !mask || !src->data || src->width <= 0 || src->height <= 0 || !MaskLayout(src->format, format, bpp))
        return false;
    // A matching mask is kept with its old pixels, so callers must overwrite all of it. A mask
    // that an earlier keepReduced call left smaller fails the size test and is made again.
    if (mask->data && mask->width == src->width && mask->height == src->height && mask->bytesPerPixel == bpp &&
        mask->format == format && mask->flipped == src->flipped)
        return true;
    return mask->Init(src->width, src->height, bpp, allocator, format, src->flipped, false);
}

// The hard region of the outline for a w x h picture on plane, which gets a
// border of one pixel on every side: the outline drawn in outline over fill,
// then everything outside the outline taken to outline. Rows 1 to h and
// columns 1 to w are the picture's; outline pixels within it are outside the
// region. Both paths draw their masks from it.
bool DrawRegion(CFrame& plane, int w, int h, PixelFormat format, int bytesPerPixel, MemoryAllocator* allocator,
                const float corners[8], float curve, bool flipped, unsigned fill, unsigned outline) {
    if (!plane.Init(w + 2, h + 2, bytesPerPixel, allocator, format, flipped, false)) return false;
    Processors::CSetColor().Process(&plane, fill);
    // Each endpoint is pinned separately, so the line drawer only gets columns 0 to w + 1 and rows
    // 0 to h + 1, which are all on the plane.
    auto piece = [&](float x0, float y0, float x1, float y1) {
        Processors::CDrawLine().Process(&plane, BorderedPixelOf(x0, w), BorderedPixelOf(y0, h), BorderedPixelOf(x1, w),
                                        BorderedPixelOf(y1, h), outline);
    };
    CMask::ForEachOutlinePiece(corners, curve, flipped, static_cast<float>(w), piece);
    Processors::CFillOutOfShape().Process(&plane, outline, outline);
    return true;
}

// Channel index of alpha in memory order; -1 for planes and unknown layouts.
int AlphaChannel(const CFrame* f) {
    switch (f->format) {
        case PF_BGRA8:
        case PF_BGRA32F: return 3;
        case PF_ARGB8:
        case PF_ARGB32F: return 0;
        default: return -1;
    }
}

// Feather length and working size shared by both paths.
struct Feather {
    // L is the feather length in pixels of the working size w x h, before the aspect is applied to
    // its horizontal part. The CPU path scales by aspect, the GPU path by aspect1024 in integer
    // steps.
    float L, aspect;
    int aspect1024;
    bool field;
    int w, h;
};

Feather FeatherOf(const RenderInfo* info, float feather, float reference, int width, int height) {
    AspectHelper aspect;
    aspect.Init(info, false, false);
    Feather f;
    f.aspect = aspect.m_fAspect;
    f.aspect1024 = aspect.m_nAspect1024;
    f.field = info && (info->flags & RI_Field) && info->field < 3;
    // A reference below 1, or NaN, falls back to the picture height. The aspect is divided out and
    // multiplied back in the length, so it has no effect there beyond rounding: R = 1080 and
    // feather 0.5 give 216.
    const float R = reference >= 1 ? reference : static_cast<float>(height);
    // Callers pass a slider times 2: beyond that the blur sizes would not convert.
    f.L = R / f.aspect * std::min(feather, 2.0f) * 0.4f * f.aspect;
    // Both callers halve the length again for the vertical blur, so only the horizontal one ends
    // up doubled. The reduction below works on the doubled value.
    if (f.field) f.L *= 2;
    f.w = width;
    f.h = height;
    // Long feathers are blurred on a smaller picture. A length of 864 at 1920 x 1080 becomes 432
    // at 960 x 540, then 216 at 480 x 270, and stops. Every halving starts with both sides at 65
    // or more, so a small picture can end with a length still above 250.
    if (f.L > 250 && f.w >= 65 && f.h >= 65) {
        int beforeW, beforeH;
        do {
            beforeW = f.w;
            beforeH = f.h;
            f.L /= 2;
            f.w /= 2;
            f.h /= 2;
        } while (f.L > 250 && beforeW >= 130 && beforeH >= 130);
    }
    return f;
}

// out = frame with alpha times the mask; 8-bit as v * m / 255 rounded, so a
// mask of 255 keeps the alpha exactly. Colours pass unchanged.
template <class S, class M>
void MultiplyAlpha(CFrame* frame, CFrame* mask, CFrame* out, int w, int h, int alpha, int channels) {
    // Each sample is read before its own place is written, and rows advance by each frame's own
    // stride, so the three strides may differ.
    for (int y = 0; y < h; ++y) {
        const S* s = reinterpret_cast<const S*>(frame->data + static_cast<size_t>(frame->stride) * y);
        const M* m = reinterpret_cast<const M*>(mask->data + static_cast<size_t>(mask->stride) * y);
        S* d = reinterpret_cast<S*>(out->data + static_cast<size_t>(out->stride) * y);
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c) {
                const S v = s[x * channels + c];
                // A single plane has no alpha index, so its only channel is the one multiplied.
                if (channels != 1 && c != alpha) {
                    d[x * channels + c] = v;
                } else if constexpr (std::is_floating_point_v<S>) {
                    d[x * channels + c] = v * m[x];
                } else {
                    // Divides by 255 with rounding and no division: 200 * 128 + 128 = 25728, plus
                    // 25728 >> 8 = 100, shifted by 8 gives 100. For 255 * 255 the result is 255.
                    const int t = v * m[x] + 128;
                    d[x * channels + c] = static_cast<S>((t + (t >> 8)) >> 8);
                }
            }
    }
}

// GPU passes of the mask over a frame.
class MaskPass : public GPUProcessors::CGPUProcessor {
public:
    using CGPUProcessor::CGPUProcessor;

    bool Draw(const GPUHelper::ShaderStruct& fragment, const TextureParams& frame, const TextureParams& mask,
              const TextureParams& out, int invertedBackground) {
        if (!m_pHelper || !CheckTexture(frame) || !CheckTexture(mask) || !CheckTexture(out)) return false;
        GLShaderProgram program;
        if (!CreateProgram(CommonShaders::ssVertexBiTexture, fragment, program)) return false;
        EndPass();
        bool ok = BeginPass(program, out);
        // The uniforms are set after BeginPass, which makes the program current. Only the frame's
        // channel order is passed on; the mask's is not.
        if (ok) {
            program.SetInt1("SwapChannelsSrc0", IsAlphaFirst(frame.format) ? 1 : 0);
            program.SetInt1("bUseInputAsInvertedBackground", invertedBackground);
            ok = m_pHelper->BuildQuad(frame, mask, false);
        }
        // Also runs when BeginPass fails, so no program is left current on either path.
        EndPass();
        return ok;
    }

    // The base class keeps texture creation and release protected; these two open them to
    // GetMaskGPU.
    bool MakeTexture(TextureParams& out, int w, int h, PixelFormat f) { return CreateTexture(out, w, h, f); }
    void Free(TextureParams& t) { FreeTexture(t); }
};

}  // namespace

// --- CPU ---------------------------------------------------------------------

bool CMask::GetMask(CFrame* src, CFrame* mask, MemoryAllocator* allocator, const RenderInfo* info,
                    const float corners[8], float curve, float feather, bool insideOn, unsigned colour,
                    bool keepReduced, float reference) {
    if (!corners || !PrepareMask(src, mask, allocator)) return false;
    // insideOn only swaps the two values: the region gets the colour and the rest 0, or the other
    // way round.
    const unsigned fill = insideOn ? colour : 0, outline = insideOn ? 0 : colour;
    const int W = mask->width, H = mask->height;
    CFrame region;
    // The copy starts at (1, 1) to drop the border, so picture pixel (0, 0) comes from plane pixel
    // (1, 1). If the plane can't be made, the whole mask is treated as inside the region.
    if (DrawRegion(region, W, H, mask->format, mask->bytesPerPixel, allocator, corners, curve, mask->flipped, fill,
                   outline))
        Processors::CCopy().Process(&region, 1, 1, W, H, mask, 0, 0);
    else
        Processors::CSetColor().Process(mask, fill);
    region.Clear();
    if (!(feather > kMinFeather)) return true;

    Feather f = FeatherOf(info, feather, reference, W, H);
    float sizeX = f.L * f.aspect, sizeY = f.field ? f.L / 2 : f.L;
    // Very small feathers are raised to a length of 3, the same floor the GPU path applies.
    if (sizeX < 3) sizeX = 3;
    if (sizeY < 3) sizeY = 3;
    // The blur sees the outside's shade beyond the picture, so a region that touches an edge is
    // feathered there as well.
    const bool whiteOutside = !insideOn;
    CFrame t1, t2;
    // The blur writes to a scratch frame and is copied back only if it worked; otherwise the mask
    // keeps its hard region and the call still returns true.
    if (f.w == W && f.h == H) {
        if (t1.Init(W, H, mask->bytesPerPixel, allocator, mask->format, mask->flipped, false) &&
            CHelperBlurCPU().Process(mask, &t1, sizeX, sizeY, allocator, false, whiteOutside))
            Processors::CCopy().Process(&t1, mask);
        return true;
    }
    if (!t1.Init(f.w, f.h, mask->bytesPerPixel, allocator, mask->format, mask->flipped, false) ||
        !Processors::CResize().Process(mask, &t1, 2))
        return true;
    // The mask itself becomes f.w x f.h here, so a caller that asks for this must read the size
    // from the mask and not assume the source's.
    if (keepReduced) {
        if (mask->Init(f.w, f.h, t1.bytesPerPixel, allocator, t1.format, t1.flipped, false))
            CHelperBlurCPU().Process(&t1, mask, sizeX, sizeY, allocator, false, whiteOutside);
        return true;
    }
    if (t2.Init(f.w, f.h, mask->bytesPerPixel, allocator, mask->format, mask->flipped, false) &&
        CHelperBlurCPU().Process(&t1, &t2, sizeX, sizeY, allocator, false, whiteOutside))
        Processors::CResize().Process(&t2, mask, 2);
    return true;
}

bool CMask::GetBlankMask(CFrame* src, CFrame* mask, MemoryAllocator* allocator, bool on) {
    return PrepareMask(src, mask, allocator) && Processors::CSetColor().Process(mask, on ? 255 : 0);
}

bool CMask::ApplyMaskMul(CFrame* frame, CFrame* mask, CFrame* out, MemoryAllocator*) {
    if (!frame || !mask || !out || !frame->data || !mask->data || !out->data) return false;
    if (frame->format != out->format || frame->bytesPerPixel != out->bytesPerPixel) return false;
    // Works on the area common to all three frames; pixels of out beyond it are left as they were.
    const int w = std::min({frame->width, mask->width, out->width});
    const int h = std::min({frame->height, mask->height, out->height});
    const int alpha = AlphaChannel(frame);
    const bool isFloat = frame->format == PF_BGRA32F || frame->format == PF_ARGB32F || frame->format == PF_Plane32F;
    const int channels = alpha < 0 ? 1 : 4;
    if (alpha < 0 && frame->format != PF_Plane8 && frame->format != PF_Plane32F) return false;
    // These sizes justify the pointer casts in MultiplyAlpha: a float frame needs a 4-byte mask
    // and an 8-bit frame a 1-byte one, otherwise rows would be read past their pixels.
    if (frame->bytesPerPixel != channels * (isFloat ? 4 : 1) || mask->bytesPerPixel != (isFloat ? 4 : 1))
        return false;
    if (isFloat)
        MultiplyAlpha<float, float>(frame, mask, out, w, h, alpha, channels);
    else
        MultiplyAlpha<uint8_t, uint8_t>(frame, mask, out, w, h, alpha, channels);
    return true;
}

bool CMask::ShowMask(CFrame* frame, CFrame* mask, CFrame* out, MemoryAllocator* allocator, bool dimOutside) {
    if (!frame || !mask || !out || !frame->data || !mask->data || !out->data) return false;
    const int alpha = AlphaChannel(out);
    if (alpha < 0) return false;
    // Without dimming, the mask goes into every channel except alpha, which gives an opaque grey
    // picture; the frame's pixels are not used.
    if (!dimOutside) {
        for (int c = 0; c < 4; ++c)
            if (c != alpha && !Processors::CCopyPlane().Process(mask, out, 0, c)) return false;
        return Processors::CSetChannelColor().Process(out, alpha, 255);
    }
    if (AlphaChannel(frame) != alpha || frame->bytesPerPixel != out->bytesPerPixel) return false;
    CFrame dim, lit;
    if (!dim.Init(frame->width, frame->height, frame->bytesPerPixel, allocator, frame->format, frame->flipped,
                  false) ||
        !lit.Init(frame->width, frame->height, frame->bytesPerPixel, allocator, frame->format, frame->flipped,
                  false))
        return false;
    // Alpha is scaled too, which does no harm because it is set to 255 before the blend.
    const float factors[4] = {0.3f, 0.3f, 0.3f, 0.3f};
    // The mask must be in lit's alpha before lit is blended over dim. A colour of 200 then stays
    // 200 where the mask is full and drops to about 60 where it is zero. The first failing step
    // ends the chain.
    return Processors::CCopy().Process(frame, &dim) && Processors::CMultPlaneInPlace().Process(&dim, factors) &&
           Processors::CSetChannelColor().Process(&dim, alpha, 255) && Processors::CCopy().Process(frame, &lit) &&
           Processors::CCopyPlane().Process(mask, &lit, 0, alpha) &&
           Processors::CAlphaBlend().Process(&lit, &dim, out, false) &&
           Processors::CSetChannelColor().Process(out, alpha, 255);
}

// --- GPU ---------------------------------------------------------------------

bool CMask::IsSupportedGetMaskGPU(GPUHelper* effect) {
    return GPUProcessors::CCopy(effect).IsSupported() && CHelperBlurGPU(effect).IsSupported() &&
           GPUProcessors::CResize(effect).IsSupported() && CSetColorGPU::IsSupportedGPU(effect);
}

// temp1 receives the hard shape and temp2 serves the blur between its two passes. Either may be
// null, and a texture like the mask is then made for the call.
bool CMask::GetMaskGPU(GPUHelper* effect, const TextureParams& mask, const RenderInfo* info, const float corners[8],
                       float curve, float feather, bool insideOn, float reference, const TextureParams* temp1,
                       const TextureParams* temp2) {
    IGLContext* ctx = effect ? effect->GetContext() : nullptr;
    if (!ctx || !corners || !GPUProcessors::CGPUProcessor::CheckTexture(mask)) return false;
    MaskPass pass(effect);
    TextureParams own[2];
    // Zeroed first because the loop at the end passes both entries to Free, including those never
    // filled.
    std::memset(own, 0, sizeof(own));
    const TextureParams* temps[2] = {temp1, temp2};
    bool ok = true;
    // A failed creation ends the loop and may leave temps[1] null, so every later use of temps
    // stays behind ok.
    for (int i = 0; ok && i < 2; ++i)
        if (!temps[i]) {
            ok = pass.MakeTexture(own[i], mask.width, mask.height, mask.format);
            temps[i] = &own[i];
        }

    // The shape in temp1: the outside colour, then the CPU's region, row by
    // row in runs of whole pixels.
    const float outside = insideOn ? 0.0f : 1.0f, inside = 1 - outside;
    const int W = mask.width, H = mask.height;
    CFrame region;
    // The plane holds 255 inside and 0 outside whatever insideOn says; the choice is made by the
    // clear and quad colours instead.
    ok = ok && DrawRegion(region, W, H, PF_Plane8, 1, nullptr, corners, curve, mask.flipped, 255, 0);
    ok = ok && effect->SetRenderTarget(temps[0], false, false, false);
    if (ok) {
        // The quads are drawn in immediate mode with a plain colour, so no program may be bound,
        // and blending is off so that they replace the clear colour.
        ctx->UseProgram(0);
        effect->SetCurrentProgram(nullptr);
        ctx->Disable(GL_BLEND);
        glClearColor(outside, outside, outside, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        glColor4f(inside, inside, inside, 1);
        glBegin(GL_QUADS);
        for (int r = 0; r < H; ++r) {
            // The added row and column skip the plane's border.
            const uint8_t* row = region.data + static_cast<size_t>(region.stride) * (r + 1) + 1;
            // Rows 0 to H map onto -5 to 5. The lower edge of one row and the upper edge of the
            // next come from the same expression, so neighbouring quads meet exactly.
            const float y0 = 10.0f * r / H - 5, y1 = 10.0f * (r + 1) / H - 5;
            for (int x = 0; x < W;) {
                if (row[x] != 255) {
                    ++x;
                    continue;
                }
                // One quad covers a whole run: with W = 4, the row 0, 255, 255, 0 gives first = 1
                // and x = 3, so the quad goes from -2.5 to 2.5.
                const int first = x;
                while (x < W && row[x] == 255) ++x;
                const float x0 = 10.0f * first / W - 5, x1 = 10.0f * x / W - 5;
                glVertex2f(x0, y0);
                glVertex2f(x1, y0);
                glVertex2f(x1, y1);
                glVertex2f(x0, y1);
            }
        }
        glEnd();
        // The current colour is context state that outlasts glEnd, so it is put back to GL's
        // initial white.
        glColor4f(1, 1, 1, 1);
    }
    region.Clear();

    if (ok && !(feather > kMinFeather)) {
        ok = GPUProcessors::CCopy(effect).Process(*temps[0], mask);
    } else if (ok) {
        const Feather f = FeatherOf(info, feather, reference, mask.width, mask.height);
        // The aspect is applied in 1024ths and truncated, so a length of 216 with aspect1024 =
        // 1024 stays 216.
        const int sx = static_cast<int>(f.L * static_cast<float>(f.aspect1024)) / 1024;
        const int sy = static_cast<int>(f.field ? f.L / 2 : f.L);
        // Given as the tent lengths the CPU's mask blur uses for these sizes
        // (the next of 2, 6, 10, ...), so that both paths feather alike.
        auto tent = [](int size) { return std::min((size + 1) / 4 * 4 + 2, 998); };
        // The floor of 3 becomes a tent of 6, as do lengths up to 6; 7 gives 10, 216 gives 218,
        // and nothing exceeds 998.
        const int sizeX = tent(sx > 2 ? sx : 3), sizeY = tent(sy < 3 ? 3 : sy);
        if (f.w == mask.width && f.h == mask.height) {
            ok = CHelperBlurGPU(effect).Process(*temps[0], mask, sizeX, sizeY, temps[1], !insideOn);
        } else {
            TextureParams reduced;
            // The views name the same textures with a smaller image size, so the mask and temp2
            // serve as reduced scratch space. The shape is shrunk into the mask, blurred into
            // reduced, and resampled over the full mask. Until that last step the mask holds
            // intermediate pixels, also when a step fails.
            TextureParams view = mask, tempView = *temps[1];
            view.width = tempView.width = f.w;
            view.height = tempView.height = f.h;
            ok = pass.MakeTexture(reduced, f.w, f.h, mask.format) &&
                 GPUProcessors::CCopy(effect).Process(*temps[0], view) &&
                 CHelperBlurGPU(effect).Process(view, reduced, sizeX, sizeY, &tempView, !insideOn) &&
                 GPUProcessors::CResize(effect).Process(reduced, mask);
            pass.Free(reduced);
        }
    }
    // Only textures made here are released; temp1 and temp2 from the caller stay the caller's.
    for (TextureParams& t : own) pass.Free(t);
    return ok;
}

bool CMask::GetBlankMaskGPU(GPUHelper* effect, const TextureParams& mask, bool on) {
    // A clear fills the whole mask, so neither a program nor a quad is needed.
    if (!effect || !effect->SetRenderTarget(&mask, false, false, false)) return false;
    const float v = on ? 1.0f : 0.0f;
    glClearColor(v, v, v, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    return true;
}

bool CMask::ApplyMaskGPU(GPUHelper* effect, const TextureParams& frame, const TextureParams& mask,
                         const TextureParams& out) {
    // A null effect is caught in Draw, which then returns false.
    return MaskPass(effect).Draw(ssFragmentMaskApply, frame, mask, out, 0);
}

bool CMask::ShowMaskGPU(GPUHelper* effect, const TextureParams& frame, const TextureParams& mask,
                        const TextureParams& out, bool invertedBackground) {
    return MaskPass(effect).Draw(ssFragmentMaskShow, frame, mask, out, invertedBackground ? 1 : 0);
}
