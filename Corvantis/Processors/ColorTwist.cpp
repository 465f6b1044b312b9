/*
 * Adjusts contrast, brightness, saturation, hue and tint of four-channel frames with one linear
 * map per pixel. GetMatrix composes the adjustments as 5x5 matrices acting on row vectors, and
 * ToTwist reduces the product to three rows of three weights and an offset. ApplyTwist then picks
 * a row loop by the source's format, with results clamped and alpha carried over. Offsets are in
 * units of the samples, 0..255 for bytes and 0..1 for floats, so a twist must be built for the
 * format it is applied to.
 */
#include "ColorTwist.h"

#include "Processors.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace Processors {

namespace {

// The weights sum to 1, which lets SetSaturation leave greys unchanged.
const float kLumaWeights[3] = {0.3086f, 0.6094f, 0.0820f};

inline float Clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

template <class S>
inline S* Row(const CFrame* f, int y) {
    // The row offset is widened before the multiplication so that large frames do not overflow
    // int.
    return reinterpret_cast<S*>(f->data + static_cast<ptrdiff_t>(y) * f->stride);
}

// One row of 8-bit pixels, each read as a 32-bit word whose colour bytes sit
// at bit shifts B, G and R and alpha at A, in single precision. Whole words
// keep the loop simple enough for the compiler to process many pixels per
// vector instruction; the widest vector unit of the processor is chosen on
// first use. c holds the twist with 0.5 added to the offsets
// (rounding to nearest by truncation of the clamped value).
template <int B, int G, int R, int A>
__attribute__((always_inline)) inline void TwistRow8(const uint8_t* __restrict s, uint8_t* __restrict d, int w,
                                                     const float* c) {
    const float t00 = c[0], t01 = c[1], t02 = c[2], t03 = c[3];
    const float t10 = c[4], t11 = c[5], t12 = c[6], t13 = c[7];
    const float t20 = c[8], t21 = c[9], t22 = c[10], t23 = c[11];
    auto out = [](float v) {
        // NaN fails this comparison and becomes 0, so the conversion to an integer always gets a
        // value in 0..255.
        v = v > 0.0f ? v : 0.0f;  // the forms of the vector min and max
        v = v < 255.0f ? v : 255.0f;
        return static_cast<uint32_t>(static_cast<int32_t>(v));
    };
    for (int x = 0; x < w; ++x) {
        uint32_t p;
        std::memcpy(&p, s + 4 * x, 4);  // rows need not be word-aligned
        const float b = static_cast<float>(static_cast<int32_t>((p >> B) & 0xFF));
        const float g = static_cast<float>(static_cast<int32_t>((p >> G) & 0xFF));
        const float r = static_cast<float>(static_cast<int32_t>((p >> R) & 0xFF));
        // Alpha bits are masked through unchanged. The colours can be joined with OR because out
        // returns at most 255, which keeps each result inside its own byte.
        const uint32_t q = (p & (0xFFu << A)) | (out(t00 * b + t01 * g + t02 * r + t03) << B) |
                           (out(t10 * b + t11 * g + t12 * r + t13) << G) |
                           (out(t20 * b + t21 * g + t22 * r + t23) << R);
        std::memcpy(d + 4 * x, &q, 4);
    }
}

using TwistRowFn = void (*)(const uint8_t*, uint8_t*, int, const float*);

// TwistRow8 is forced inline so that its body is compiled for the instruction set named on each
// wrapper; as a separate function it would not use these instructions.
template <int B, int G, int R, int A>
__attribute__((target("avx512f,avx512bw,prefer-vector-width=512"))) void TwistRowWide(const uint8_t* s, uint8_t* d,
                                                                                       int w, const float* c) {
    TwistRow8<B, G, R, A>(s, d, w, c);
}
template <int B, int G, int R, int A>
__attribute__((target("avx2,fma"))) void TwistRowAVX2(const uint8_t* s, uint8_t* d, int w, const float* c) {
    TwistRow8<B, G, R, A>(s, d, w, c);
}
template <int B, int G, int R, int A>
void TwistRowPlain(const uint8_t* s, uint8_t* d, int w, const float* c) {
    TwistRow8<B, G, R, A>(s, d, w, c);
}

// The row function for the processor, chosen once.
template <int B, int G, int R, int A>
TwistRowFn TwistRowFor() {
    // A static local is initialised once, safely across threads, for each channel layout. The
    // widest set is tested first because processors with it normally pass the AVX2 test too.
    static const TwistRowFn fn = [] {
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")) return &TwistRowWide<B, G, R, A>;
        if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return &TwistRowAVX2<B, G, R, A>;
        return &TwistRowPlain<B, G, R, A>;
    }();
    return fn;
}

template <class S>
void Twist8(const CFrame* src, CFrame* dst, int w, int h, const CColorTwist::Twist t) {
    static_assert(sizeof(S) == 4, "8-bit sample");
    float c[12];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j) c[i * 4 + j] = t[i][j] + (j == 3 ? 0.5f : 0.0f);
    // The position of alpha in the sample struct tells the layouts apart. On little-endian x86
    // byte 0 is the low byte of the word, so alpha at offset 3 means shift 24 and blue at shift 0.
    const TwistRowFn row = offsetof(S, a) == 3 ? TwistRowFor<0, 8, 16, 24>() : TwistRowFor<24, 16, 8, 0>();
    // The row takes distinct rows: one that shares memory with its
    // destination (a twist in place) is given a copy, a piece at a time,
    // from the end when the destination lies after the source.
    constexpr int kPiece = 512;
    uint8_t copy[4 * kPiece];
    const size_t bytes = static_cast<size_t>(w) * 4;
    // Rounded up: a width of 1000 gives 2 pieces, of 512 and 488 pixels.
    const int pieces = (w + kPiece - 1) / kPiece;
    for (int y = 0; y < h; ++y) {
        const uint8_t* s = Row<const uint8_t>(src, y);
        uint8_t* d = Row<uint8_t>(dst, y);
        // The two half-open byte ranges are disjoint unless each starts before the other ends, so
        // separate rows go straight through without the copy.
        if (!(s < d + bytes && d < s + bytes)) {
            row(s, d, w, c);
            continue;
        }
        for (int k = 0; k < pieces; ++k) {
            // With the destination after the source, the last piece goes first, so a write cannot
            // destroy source pixels still to be read. For width 1000 that is x = 512 with n = 488,
            // then x = 0 with n = 512.
            const int x = (d > s ? pieces - 1 - k : k) * kPiece, n = std::min(kPiece, w - x);
            std::memcpy(copy, s + 4 * x, static_cast<size_t>(n) * 4);
            row(copy, d + 4 * x, n, c);
        }
    }
}

template <class S>
void TwistFloat(const CFrame* src, CFrame* dst, int w, int h, const CColorTwist::Twist t) {
    const float t00 = t[0][0], t01 = t[0][1], t02 = t[0][2], t03 = t[0][3];
    const float t10 = t[1][0], t11 = t[1][1], t12 = t[1][2], t13 = t[1][3];
    const float t20 = t[2][0], t21 = t[2][1], t22 = t[2][2], t23 = t[2][3];
    for (int y = 0; y < h; ++y) {
        const S* s = Row<const S>(src, y);
        S* d = Row<S>(dst, y);
        for (int x = 0; x < w; ++x) {
            // The pixel is copied before d[x] is written, so source and destination may be the
            // same row.
            const S p = s[x];
            S q;
            q.b = Clamp01(t00 * p.b + t01 * p.g + t02 * p.r + t03);
            q.g = Clamp01(t10 * p.b + t11 * p.g + t12 * p.r + t13);
            q.r = Clamp01(t20 * p.b + t21 * p.g + t22 * p.r + t23);
            q.a = p.a;
            d[x] = q;
        }
    }
}

}  // namespace

void CColorTwist::Identity(Matrix m) {
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j) m[i][j] = i == j ? 1.0f : 0.0f;
}

// Replaces b with a * b when fromLeft is set, else with b * a. For row vectors x(ab) = (xa)b, so a
// matrix multiplied from the left acts before what b already held. The fifth column is not
// written; it must stay 0, 0, 0, 0, 1 as Identity sets it.
void CColorTwist::Multiply(const Matrix a, Matrix b, bool fromLeft) {
    // The product is collected apart because b is still being read while it is formed.
    float r[5][4];
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j) {
            float sum = 0;
            for (int k = 0; k < 5; ++k) sum += fromLeft ? a[i][k] * b[k][j] : b[i][k] * a[k][j];
            r[i][j] = sum;
        }
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j) b[i][j] = r[i][j];
}

// Treats x as a row vector with an implied fifth element of 1, which is how row 4 of the matrix
// acts as the offset.
void CColorTwist::TransformVector(const Matrix m, float x[4]) {
    float r[4];
    for (int j = 0; j < 4; ++j) r[j] = x[0] * m[0][j] + x[1] * m[1][j] + x[2] * m[2][j] + x[3] * m[3][j] + m[4][j];
    std::memcpy(x, r, sizeof(r));
}

void CColorTwist::SetSaturation(Matrix m, float s) {
    Matrix sat;
    Identity(sat);
    // Blends between the weighted sum (s = 0) and the identity (s = 1); s above 1 pushes colours
    // away from grey. Each column sums to 1, so equal channels stay equal. For s = 0.5 the first
    // diagonal element is 0.1543 + 0.5 = 0.6543.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) sat[i][j] = kLumaWeights[i] * (1 - s) + (i == j ? s : 0.0f);
    Multiply(sat, m, true);
}

// Puts R * rotation * Q in front of m, where R undoes Q. R carries grey (1, 1, 1) to about (1.732,
// 0, 0.008), almost onto the first axis, so turning the other two axes barely changes greys.
void CColorTwist::RotateHue(Matrix m, float degrees) {
    const float p = 0.70710677f, q = 0.81915206f, r = 0.57357645f;
    Matrix Q, R, t;
    Identity(Q);
    Identity(t);
    t[0][0] = p, t[0][1] = p, t[1][0] = -p, t[1][1] = p;
    Multiply(t, Q, false);
    Identity(t);
    t[0][0] = q, t[0][2] = r, t[2][0] = -r, t[2][2] = q;
    Multiply(t, Q, true);
    float l[4] = {0.0820f, 0.6094f, 0.3086f, 1.0f};
    TransformVector(Q, l);
    const float z = l[0] / l[2];
    Identity(t);
    t[1][0] = z;
    Multiply(t, Q, true);
    // R is assembled from the inverses of Q's three factors in the opposite order: shear by -z,
    // then the two rotations with their signs turned. A change to Q needs its counterpart here, or
    // zero degrees would no longer give back m.
    Identity(R);
    R[1][0] = -z;
    Identity(t);
    t[0][0] = q, t[0][2] = -r, t[2][0] = r, t[2][2] = q;
    Multiply(t, R, true);
    Identity(t);
    t[0][0] = p, t[0][1] = -p, t[1][0] = p, t[1][1] = p;
    Multiply(t, R, true);
    Multiply(Q, m, true);
    const float a = degrees * 0.017453292f;
    const float c = static_cast<float>(std::cos(double(a))), s = static_cast<float>(std::sin(double(a)));
    Identity(t);
    t[1][1] = c, t[1][2] = s, t[2][1] = -s, t[2][2] = c;
    Multiply(t, m, true);
    Multiply(R, m, true);
}

// Transposes from row vectors to one row per output channel, moving the offsets from row 4 to
// column 3. Alpha's row and column are dropped.
void CColorTwist::ToTwist(const Matrix m, Twist twist) {
    for (int i = 0; i < 3; ++i) {
        twist[i][0] = m[0][i];
        twist[i][1] = m[1][i];
        twist[i][2] = m[2][i];
        twist[i][3] = m[4][i];
    }
}

bool CColorTwist::GetMatrix(float contrast, float brightness, float saturation, float hue, uint32_t tint,
                            float tintAmount, PixelFormat format, Twist twist, bool keepOrder) {
    // The two lines meet at 0.4575 for contrast 0.5, which gives a gain k of about 0.995. Contrast
    // 0 gives 0.2 and contrast 1 gives 4.
    const float c = contrast < 0.5f ? contrast * 0.4575f * 2 : (1 - contrast) * (-0.5425f) * 2 + 1;
    const float k = c * c * 3.8f + 0.2f;
    // The exponent is log2 of 3, so saturation 0.5 gives 3 * 1/3 = 1, no change; 0 gives grey and
    // 1 gives 3.
    const float s = 3 * static_cast<float>(std::pow(double(saturation), double(1.58496f)));
    // Hue 0.5 means no rotation; 0 and 1 are half turns in opposite directions.
    const float h = hue * (-360.0f) + 180.0f;
    float B = brightness * 2 - 1, T = tintAmount * 2 - 1;
    if (format == PF_BGRA8 || format == PF_ARGB8) {
        B *= 255;
        T *= 255;
    }
    Matrix m, t;
    Identity(m);
    Identity(t);
    t[0][0] = t[1][1] = t[2][2] = k;
    Multiply(t, m, false);
    Identity(t);
    const float tc[3] = {float((tint >> 16) & 0xFF), float((tint >> 8) & 0xFF), float(tint & 0xFF)};
    // A tint byte of 255 adds half of T and a byte of 0 subtracts half of it, while B shifts all
    // three channels alike.
    for (int i = 0; i < 3; ++i) t[4][i] = (tc[i] / 255.0f - 0.5f) * T + B;
    // Each step from here on is multiplied from the left, so a pixel meets them in reverse: hue,
    // saturation, offsets, then the contrast gain, which also scales the offsets.
    Multiply(t, m, true);
    SetSaturation(m, s);
    RotateHue(m, h);
    ToTwist(m, twist);
    // Exchanging the first and third channel takes both swaps: rows for the outputs, with their
    // offsets, and columns for the inputs. The offset column stays where it is.
    if (!keepOrder) {
        for (int j = 0; j < 4; ++j) std::swap(twist[0][j], twist[2][j]);
        for (int i = 0; i < 3; ++i) std::swap(twist[i][0], twist[i][2]);
    }
    return true;
}

bool CColorTwist::GetMatrix(float contrast, float brightness, float saturation, float hue, PixelFormat format,
                            Twist twist, bool keepOrder) {
    // A tint amount of 0.5 makes T zero, so the white passed here has no effect.
    return GetMatrix(contrast, brightness, saturation, hue, 0xFFFFFFFFu, 0.5f, format, twist, keepOrder);
}

bool CColorTwist::ApplyTwist(CFrame* src, CFrame* dst, const Twist twist) {
    if (!src || !dst || !src->data || !dst->data) return false;
    const int w = std::min(src->width, dst->width), h = std::min(src->height, dst->height);
    if (w <= 0 || h <= 0) return false;
    const int sample = src->format == PF_BGRA8 || src->format == PF_ARGB8 ? 4
                       : src->format == PF_BGRA32F || src->format == PF_ARGB32F ? 16 : 0;
    // For other layouts the frame goes to CCopy and the result is false, meaning that no twist was
    // applied. The destination's format is not compared, only its pixel size; pixels are written
    // in the source's channel order.
    if (!sample || src->bytesPerPixel != sample || dst->bytesPerPixel != sample) {
        CCopy().Process(src, dst);
        return false;
    }
    switch (src->format) {
    case PF_BGRA8: Twist8<VideoSample>(src, dst, w, h, twist); break;
    case PF_ARGB8: Twist8<VideoSampleSwapped>(src, dst, w, h, twist); break;
    case PF_BGRA32F: TwistFloat<VideoSampleFloat>(src, dst, w, h, twist); break;
    default: TwistFloat<VideoSampleSwappedFloat>(src, dst, w, h, twist); break;
    }
    return true;
}

bool CColorTwist::Process(CFrame* src, CFrame* dst, float contrast, float brightness, float saturation, float hue,
                          uint32_t tint, float tintAmount, MemoryAllocator*) {
    if (!src || !dst) return false;
    Twist twist;
    // The source's format sets the scale of the offsets, and the order is kept because the row
    // loops take matrix channel 0 as blue.
    GetMatrix(contrast, brightness, saturation, hue, tint, tintAmount, src->format, twist, true);
    ApplyTwist(src, dst, twist);  // other layouts: copied unchanged, alpha included
    return true;
}

bool CColorTwist::Process(CFrame* src, CFrame* dst, float contrast, float brightness, float saturation, float hue,
                          MemoryAllocator* allocator) {
    return Process(src, dst, contrast, brightness, saturation, hue, 0xFFFFFFFFu, 0.5f, allocator);
}

// Limits all four channels, alpha included, to 0..1 in place; formats other than float BGRA are
// refused.
bool CColorTwist::ClampValues(CFrame* frame) {
    if (!frame || frame->format != PF_BGRA32F || !frame->data || frame->bytesPerPixel != 16) return false;
    for (int y = 0; y < frame->height; ++y) {
        float* row = Row<float>(frame, y);
        for (int x = 0; x < frame->width * 4; ++x) row[x] = Clamp01(row[x]);
    }
    return true;
}

}  // namespace Processors
