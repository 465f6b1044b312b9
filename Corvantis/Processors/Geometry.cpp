// Resizing and affine warping.
#include "ProcessorsInternal.h"

namespace Processors {

using namespace detail;

namespace {

// Right and bottom are exclusive: a rectangle may end at the frame's width but must contain at
// least one pixel.
bool InsideFrame(const CFrame* f, const Rect& r) {
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && r.right <= f->width &&
           r.bottom <= f->height;
}

// Mode 1 and unknown numbers fall to linear, so a bad mode doesn't fail.
int ResizeInterpolation(int mode) {
    switch (mode) {
        case 0: return IPPI_INTER_NN;
        case 2: return IPPI_INTER_CUBIC;
        case 3: return IPPI_INTER_LANCZOS;
        default: return IPPI_INTER_LINEAR;
    }
}

}  // namespace

// Scales srcRect into dstRect. Both frames need the same pixel size, and a rectangle that leaves
// its frame is refused rather than clipped.
bool CResize::Process(CFrame* src, CFrame* dst, const Rect& srcRect, const Rect& dstRect, int interpolation,
                      double xFactor, double yFactor, double xShift, double yShift) {
    if (!HasPixels(src) || !HasPixels(dst) || src->bytesPerPixel != dst->bytesPerPixel) return false;
    // Rectangles must lie inside their frames.
    if (!InsideFrame(src, srcRect) || !InsideFrame(dst, dstRect)) return false;
    const IppiSize srcSize{srcRect.right - srcRect.left, srcRect.bottom - srcRect.top};
    const IppiSize dstSize{dstRect.right - dstRect.left, dstRect.bottom - dstRect.top};
    // A factor of 0 means fit the rectangles: 100 source columns into 50 give 0.5. A non-zero
    // factor is used as given, whatever the size of dstRect.
    if (xFactor == 0.0) xFactor = static_cast<double>(dstSize.width) / srcSize.width;
    if (yFactor == 0.0) yFactor = static_cast<double>(dstSize.height) / srcSize.height;
    const int mode = ResizeInterpolation(interpolation);

    // The layout is reduced to a channel count and a depth, which size the work buffer and later
    // select the IPP call. Unknown layouts leave before the buffer exists.
    int channels = 0;
    bool isFloat = false;
    if (Is8u1(src)) {
        channels = 1;
    } else if (Is32f4(src)) {
        channels = 4, isFloat = true;
    } else if (Is32f1(src)) {
        channels = 1, isFloat = true;
    } else if (Is8u4(src)) {
        channels = 4;
    } else {
        return false;
    }
    // Both regions start at (0, 0) because the pixel pointers below are already moved to the
    // corners of the rectangles; adding the corners here too would shift the image twice.
    const IppiRect srcRoi{0, 0, srcSize.width, srcSize.height};
    const IppiRect dstRoi{0, 0, dstSize.width, dstSize.height};
    int bufferSize = 0;
    if (!Ok(ippiResizeGetBufSize(srcRoi, dstRoi, channels, IPPI_INTER_LINEAR, &bufferSize))) return false;
    Ipp8u* buffer = ippsMalloc_8u(bufferSize * 4);
    if (!buffer) return false;
    const uint8_t* from = At(src, srcRect.left, srcRect.top);
    uint8_t* to = At(dst, dstRect.left, dstRect.top);
    // The status is kept so that the four calls share one exit, where the buffer is released
    // whether or not the resize succeeded.
    IppStatus st;
    if (!isFloat && channels == 1)
        st = ippiResizeSqrPixel_8u_C1R(from, srcSize, src->stride, srcRoi, to, dst->stride, dstRoi, xFactor, yFactor,
                                       xShift, yShift, mode, buffer);
    else if (!isFloat)
        st = ippiResizeSqrPixel_8u_C4R(from, srcSize, src->stride, srcRoi, to, dst->stride, dstRoi, xFactor, yFactor,
                                       xShift, yShift, mode, buffer);
    else if (channels == 1)
        st = ippiResizeSqrPixel_32f_C1R(reinterpret_cast<const Ipp32f*>(from), srcSize, src->stride, srcRoi,
                                        reinterpret_cast<Ipp32f*>(to), dst->stride, dstRoi, xFactor, yFactor, xShift,
                                        yShift, mode, buffer);
    else
        st = ippiResizeSqrPixel_32f_C4R(reinterpret_cast<const Ipp32f*>(from), srcSize, src->stride, srcRoi,
                                        reinterpret_cast<Ipp32f*>(to), dst->stride, dstRoi, xFactor, yFactor, xShift,
                                        yShift, mode, buffer);
    ippsFree(buffer);
    return Ok(st);
}

// Null is tested here because the frame sizes are read to build the rectangles; the other checks
// are left to the full overload. The zero factors make it stretch the whole of src over the whole
// of dst.
bool CResize::Process(CFrame* src, CFrame* dst, int interpolation) {
    if (!src || !dst) return false;
    return Process(src, dst, Rect{0, 0, src->width, src->height}, Rect{0, 0, dst->width, dst->height}, interpolation,
                   0, 0, 0, 0);
}

// Like the other setters here, this builds a matrix holding just its own step and hands it to
// Apply. No pixels are touched until Process runs.
void CWarpAffine::SetRotate(float angle) {
    CMatrix t;
    t.SetRotate(angle);
    Apply(t);
}

void CWarpAffine::SetScale(float s) {
    CMatrix t;
    t.SetScale(s);
    Apply(t);
}

void CWarpAffine::SetScale(float sx, float sy) {
    CMatrix t;
    t.SetScale(sx, sy);
    Apply(t);
}

void CWarpAffine::SetShear(float x, float y) {
    CMatrix t;
    t.SetShear(x, y);
    Apply(t);
}

void CWarpAffine::SetTranspose(float x, float y) {
    CMatrix t;
    t.SetTranspose(x, y);
    Apply(t);
}

// Warps the whole of src into dst with m_matrix. The interpolation value goes straight to IPP, so
// it must be an IPPI_INTER constant and not one of the small mode numbers that CResize translates.
bool CWarpAffine::Process(CFrame* src, CFrame* dst, int interpolation) {
    if (!HasPixels(src) || !HasPixels(dst) || src->bytesPerPixel != dst->bytesPerPixel) return false;
    const float(&m)[3][3] = m_matrix.m;
    // The matrix treats points as row vectors with the shift in row 2, while IPP wants one row of
    // coefficients per output coordinate, so the indices are swapped. A shift of 10 in m[2][0]
    // becomes coeffs[0][2], giving x' = x + 10 when the rest is identity. The third column isn't
    // used.
    const double coeffs[2][3] = {{m[0][0], m[1][0], m[2][0]}, {m[0][1], m[1][1], m[2][1]}};
    const IppiSize srcSize = SizeOf(src);
    const IppiRect srcRoi{0, 0, src->width, src->height};
    const IppiRect dstRoi{0, 0, dst->width, dst->height};
    IppStatus st;
    // These calls aren't in-place variants, so src and dst should be separate memory. The layout
    // is read from src; dst has been compared by pixel size alone.
    if (Is8u4(src))
        st = ippiWarpAffine_8u_C4R(src->data, srcSize, src->stride, srcRoi, dst->data, dst->stride, dstRoi, coeffs,
                                   interpolation);
    else if (Is32f4(src))
        st = ippiWarpAffine_32f_C4R(reinterpret_cast<const Ipp32f*>(src->data), srcSize, src->stride, srcRoi,
                                    reinterpret_cast<Ipp32f*>(dst->data), dst->stride, dstRoi, coeffs, interpolation);
    else if (Is8u1(src))
        st = ippiWarpAffine_8u_C1R(src->data, srcSize, src->stride, srcRoi, dst->data, dst->stride, dstRoi, coeffs,
                                   interpolation);
    else if (Is32f1(src))
        st = ippiWarpAffine_32f_C1R(reinterpret_cast<const Ipp32f*>(src->data), srcSize, src->stride, srcRoi,
                                    reinterpret_cast<Ipp32f*>(dst->data), dst->stride, dstRoi, coeffs, interpolation);
    else
        return false;
    return Ok(st);
}

}  // namespace Processors
