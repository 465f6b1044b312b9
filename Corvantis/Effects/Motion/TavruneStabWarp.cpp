// Stabilisation: the camera path smoothed by moving averages over the host's
// motion table, and the frame warped from its path onto the smoothed one over
// a background chosen by the border mode, optionally with a feathered edge.
#include "TavruneStab.h"

#include "Blur.h"
#include "Mix.h"
#include "Processors.h"
#include "TargetClones.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <immintrin.h>
#include <limits>

using namespace Processors;

namespace {

// Motion values beyond this (fractions of the frame, radians) are not a
// camera path but corrupt data.
constexpr float kMaxMotion = 1000.0f;
// Frame rates beyond this are refused.
constexpr double kMaxRate = 1000.0;

using Axis = float (*)(const MotionTable&);
// The axis argument of both averages indexes this table. The frame functions pass 0 with smoothX,
// 1 with smoothY and 3 with smoothRotation, so the order of the entries must match those numbers.
const Axis pfnTabData[4] = {CTavruneStab::GetTabXData, CTavruneStab::GetTabYData, CTavruneStab::GetTabZData,
                            CTavruneStab::GetTabRData};

// One NaN or infinity would spread through the running sums below into the whole average, so
// values are tested singly, before any summing. The limit itself still passes, with either sign.
bool SaneMotion(float v) { return std::isfinite(v) && std::fabs(v) <= kMaxMotion; }

// The motion that analysis writes; the correction fields are outputs of the
// render and hold whatever the host left there until a frame is stabilised.
bool SaneRecord(const MotionTable& r) { return SaneMotion(r.dx) && SaneMotion(r.dy) && SaneMotion(r.rotation); }

// A smoothed record also carries the correction to apply.
bool SaneSmoothed(const MotionTable& r) {
    return SaneRecord(r) && SaneMotion(r.corrX) && SaneMotion(r.corrY) && SaneMotion(r.corrRotation);
}

// Expects a non-null s, which the callers test first. Negative settings pass, because only the
// magnitude is bounded; StabilizeProc clamps crop and the lower end of feather itself.
bool SaneSettings(const StabilizeParams* s) {
    const float v[] = {s->smoothX, s->smoothY, s->smoothRotation, s->factorX, s->factorY, s->factorRotation,
                       s->crop,    s->feather, s->rollingShutter};
    for (float f : v)
        if (!std::isfinite(f) || std::fabs(f) > kMaxMotion) return false;
    return true;
}

bool SaneRate(double rate) { return std::isfinite(rate) && rate > 0 && rate <= kMaxRate; }

// A window half length from a double product, held to 0..limit before it
// becomes an integer.
int64_t HalfWindow(double v, int64_t limit) {
    // Written as a negated comparison so that NaN also lands here, together with zero and negative
    // products.
    if (!(v > 0)) return 0;
    // The limit is applied while the value is still a double, because converting a double outside
    // the int64_t range is undefined.
    return static_cast<int64_t>(std::min(v, static_cast<double>(limit)));
}

// Pixels of a frame displacement, held to +-limit before it becomes an integer.
int Pixels(double v, int limit) { return static_cast<int>(std::max(-double(limit), std::min(double(limit), v))); }

// Frames that the engine can warp: the four host layouts, same format and size.
bool Compatible(const FrameParams* src, const FrameParams* dst) {
    if (!src || !dst || !src->pixels || !dst->pixels) return false;
    if (src->format != dst->format || src->width != dst->width || src->height != dst->height) return false;
    if (src->width < 1 || src->height < 1) return false;
    // A format outside the four leaves 0 here, which makes the return below false. The copies and
    // row loops size their steps from bytesPerPixel, so both frames must agree with the format and
    // not just with each other.
    const int bpp = src->format == PF_BGRA8 || src->format == PF_ARGB8       ? 4
                    : src->format == PF_BGRA32F || src->format == PF_ARGB32F ? 16
                                                                              : 0;
    return bpp && src->bytesPerPixel == bpp && dst->bytesPerPixel == bpp;
}

// Checks shared by both smoothing variants; every record of the window must
// hold a sane motion.
bool ValidWindow(const MotionTable* table, int64_t start, int64_t end) {
    // The range is half open and must already be clipped to the table. An empty range passes.
    for (int64_t i = start; i < end; ++i)
        if (!SaneRecord(table[i])) return false;
    return true;
}

// Mirror index of i into 0..n-1 (reflection about the edges, repeated).
int Reflect(int i, int n) {
    if (n == 1) return 0;
    // The edge pixel is repeated, hence a period of 2n. With n = 4, index -1 becomes 7 and then 0,
    // and index 4 becomes 3. The remainder of a negative i is negative in C++, so one period is
    // added back. n must be at least 1.
    const int period = 2 * n;
    i %= period;
    if (i < 0) i += period;
    return i < n ? i : period - 1 - i;
}

// One row of src times (full, mask as alpha) channel by channel; 8-bit as
// the scaled multiply (s f + 128) >> 8, so colour loses one step in 256.
template <int Alpha>
void MaskMulRowPlain(const uint8_t* s, const uint8_t* m, uint8_t* d, int n) {
    for (int x = 0; x < n; ++x)
        for (int c = 0; c < 4; ++c) {
            // Only the alpha channel sees the mask: alpha 200 under mask 128 gives (25600 + 128)
            // >> 8 = 100. Colours go through the same formula with 255, which keeps values up to
            // 128 and lowers larger ones by one, so 255 becomes 254.
            const unsigned f = c == Alpha ? m[x] : 255u;
            d[4 * x + c] = static_cast<uint8_t>((s[4 * x + c] * f + 128) >> 8);
        }
}

// Eight pixels at a time: the mask bytes spread to the alpha bytes, 255 to
// the others, products in 16-bit lanes; the rest of the row as above.
template <int Alpha>
__attribute__((target("avx2"))) void MaskMulRowAvx2(const uint8_t* s, const uint8_t* m, uint8_t* d, int n) {
    // An index of -1 makes the shuffle write zero. In the later pixels a3 + 1 or a0 + 1 is no
    // longer negative and picks up a mask byte in a colour position, which does no harm because
    // the OR with colour forces those bytes to 255.
    constexpr char a0 = Alpha == 0 ? 0 : -1, a3 = Alpha == 3 ? 0 : -1, k = -1;
    // The shuffle works inside each 128-bit half. The eight mask bytes are therefore broadcast to
    // both halves, and the second row of indices, 4 to 7, finds its bytes in the upper one.
    const __m256i spread = _mm256_setr_epi8(
        a0, k, k, a3, a0 + 1, k, k, a3 + 1, a0 + 2, k, k, a3 + 2, a0 + 3, k, k, a3 + 3,  //
        a0 + 4, k, k, a3 + 4, a0 + 5, k, k, a3 + 5, a0 + 6, k, k, a3 + 6, a0 + 7, k, k, a3 + 7);
    // On this little-endian target the lowest byte of each 32-bit value is channel 0, so the zero
    // byte of the constant marks the alpha position.
    const __m256i colour = Alpha == 0 ? _mm256_set1_epi32(int(0xFFFFFF00u)) : _mm256_set1_epi32(0x00FFFFFF);
    const __m256i zero = _mm256_setzero_si256(), round = _mm256_set1_epi16(128);
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        int64_t m8;
        std::memcpy(&m8, m + x, 8);
        const __m256i f = _mm256_or_si256(_mm256_shuffle_epi8(_mm256_set1_epi64x(m8), spread), colour);
        const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 4 * x));
        // The largest sum, 255 * 255 + 128 = 65153, still fits an unsigned 16-bit lane, which is
        // why the shift that follows must be the logical one. Unpacking and packing both work per
        // 128-bit half, so the pixels come back in their original order.
        const __m256i lo = _mm256_mullo_epi16(_mm256_unpacklo_epi8(p, zero), _mm256_unpacklo_epi8(f, zero));
        const __m256i hi = _mm256_mullo_epi16(_mm256_unpackhi_epi8(p, zero), _mm256_unpackhi_epi8(f, zero));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 4 * x),
                            _mm256_packus_epi16(_mm256_srli_epi16(_mm256_add_epi16(lo, round), 8),
                                                _mm256_srli_epi16(_mm256_add_epi16(hi, round), 8)));
    }
    // Finishes the last 0 to 7 pixels with the same arithmetic, so the result does not depend on
    // where the vector loop stopped.
    MaskMulRowPlain<Alpha>(s + 4 * x, m + x, d + 4 * x, n - x);
}

// The AVX2 variant may run only after the processor check, since its target attribute lets the
// compiler emit those instructions whatever the rest of the build allows. Both variants produce
// identical bytes, so any change to the rounding has to be made in both.
template <int Alpha>
void MaskMulRow(const uint8_t* s, const uint8_t* m, uint8_t* d, int n) {
    if (CpuHasAvx2())
        MaskMulRowAvx2<Alpha>(s, m, d, n);
    else
        MaskMulRowPlain<Alpha>(s, m, d, n);
}

// Not a template: clang takes target_clones on plain functions only.
TR_TARGET_CLONES("avx2", "default")
void MaskMulRowFloat(const float* s, const float* m, float* d, int n, int alpha) {
    // Float samples need no rounding step: colours are copied exactly and alpha is multiplied
    // without clamping.
    for (int x = 0; x < n; ++x)
        for (int c = 0; c < 4; ++c) d[4 * x + c] = c == alpha ? s[4 * x + c] * m[x] : s[4 * x + c];
}

// This overload lets MaskMul call one name for both sample types, the element type choosing the
// byte or the float version. Alpha turns into an ordinary argument here.
template <int Alpha>
void MaskMulRow(const float* s, const float* m, float* d, int n) {
    MaskMulRowFloat(s, m, d, n, Alpha);
}

template <class E, int Alpha>
void MaskMul(const CFrame& src, const CFrame& mask, CFrame& dst) {
    // Only the area common to all three frames is processed; pixels of dst outside it keep their
    // contents.
    const int W = std::min({src.width, mask.width, dst.width}), H = std::min({src.height, mask.height, dst.height});
    for (int y = 0; y < H; ++y)
        MaskMulRow<Alpha>(reinterpret_cast<const E*>(src.data + static_cast<ptrdiff_t>(y) * src.stride),
                          reinterpret_cast<const E*>(mask.data + static_cast<ptrdiff_t>(y) * mask.stride),
                          reinterpret_cast<E*>(dst.data + static_cast<ptrdiff_t>(y) * dst.stride), W);
}

// Turns the runtime channel number into a template argument. Any value other than 0 is treated as
// 3.
template <class E>
void MaskMul(const CFrame& src, const CFrame& mask, CFrame& dst, int alpha) {
    if (alpha == 0)
        MaskMul<E, 0>(src, mask, dst);
    else
        MaskMul<E, 3>(src, mask, dst);
}

}  // namespace

// Adds the per-frame motions up to a path and returns the mean position in the window minus the
// position at centre. The path may start from zero at the window's first record, because a
// constant offset cancels in the difference. centre must lie inside the table, which keeps the
// window from being empty.
float CTavruneStab::StabilizeAverage2(const MotionTable* table, int64_t count, int64_t centre, float smoothing,
                                      float factor, double rate, int axis) {
    // The reach grows with the square of smoothing: at rate 30, smoothing 0.5 and factor 1, 37.5
    // is cut to 37, so up to 37 records on each side are averaged. With a reach of 0 the mean
    // equals the position at centre and the result is 0.
    const double k = std::trunc(rate * 5 * double(smoothing) * double(smoothing));
    const int64_t h = HalfWindow(double(float(k) * factor), count);
    const int64_t start = std::max<int64_t>(0, centre - h), end = std::min<int64_t>(count, centre + h + 1);
    float p = 0, sum = 0, atCentre = 0;
    for (int64_t j = start; j < end; ++j) {
        p += pfnTabData[axis](table[j]);
        sum += p;
        // Taken after the centre record's own motion has been added, so that motion is part of the
        // position.
        if (j == centre) atCentre = p;
    }
    return sum / float(end - start) - atCentre;
}

// The looking-back counterpart: the window is centred k records before index. With factor 1 it
// ends exactly at index, so no later record is needed, and the result is the position at index
// less the mean of the window.
float CTavruneStab::StabilizeAverage3(const MotionTable* table, int64_t count, int64_t index, float smoothing,
                                      float factor, double rate, int axis) {
    const int64_t k = HalfWindow(3 * rate * double(smoothing) * double(smoothing), count);
    // At rate 30, smoothing 0.5 and factor 1, k is 22 and the window runs from index - 44 to
    // index, shortened at the start of the table.
    const int64_t c = index - k, h = HalfWindow(double(float(k) * factor), count);
    const int64_t start = std::max<int64_t>(0, c - h), end = std::min<int64_t>(count, c + h + 1);
    // A small factor near the start of the table can put the whole window before record 0. Index 5
    // with k = 22 and h = 0 gives an end of -16, and the division below would have no valid count.
    if (end <= start) return 0;
    float p = 0, sum = 0;
    for (int64_t j = start; j < end; ++j) {
        p += pfnTabData[axis](table[j]);
        sum += p;
    }
    // After the loop p is the position at the window's last record, so no separate snapshot is
    // kept as in StabilizeAverage2.
    return p - sum / float(end - start);
}

// Carries the frame's own motion along with the new corrections. The scale correction is fixed at
// 1, since no average is taken for scale.
MotionTable CTavruneStab::SmoothedRecord(const MotionTable& at, float cx, float cy, float cr) {
    MotionTable s = EmptyRecord();
    s.dx = at.dx;
    s.dy = at.dy;
    s.scale = at.scale;
    s.rotation = at.rotation;
    s.corrX = cx;
    s.corrY = cy;
    s.corrScale = 1;
    s.corrRotation = cr;
    return s;
}

int32_t CTavruneStab::StabilizeFrame(FrameParams* src, FrameParams* dst, MotionTable* table, int64_t index,
                                     int64_t count, StabilizeParams* s, double pixelAspect, double rate,
                                     MemoryAllocator* allocator) {
    if (!src || !dst || !table || !s || count <= 0 || index < 0 || index >= count) return E_INVALIDARG;
    if (!SaneRate(rate) || !SaneSettings(s) || !Compatible(src, dst)) return E_INVALIDARG;
    // The furthest record either side at a smoothing of 1, using the largest factor but at least
    // 1, plus one to spare. At rate 30 with factors of 1 that is 151 records, all checked before
    // any is summed.
    const double longest = rate * 5 * std::max({1.0f, s->factorX, s->factorY, s->factorRotation}) + 1;
    const int64_t reach = HalfWindow(longest, count);
    if (!ValidWindow(table, std::max<int64_t>(0, index - reach), std::min(count, index + reach + 1)))
        return E_INVALIDARG;
    const MotionTable& at = table[index];
    // The frame's own motion is taken off here and added back in BuildMatrix, so the warp receives
    // the plain result of the average while the table stores the correction without it.
    const float cx = StabilizeAverage2(table, count, index, s->smoothX, s->factorX, rate, 0) - at.dx;
    const float cy = StabilizeAverage2(table, count, index, s->smoothY, s->factorY, rate, 1) - at.dy;
    const float cr = StabilizeAverage2(table, count, index, s->smoothRotation, s->factorRotation, rate, 3) - at.rotation;
    MotionTable smoothed = SmoothedRecord(at, cx, cy, cr);
    return StabilizeProc(src, dst, table, index, count, s, &smoothed, pixelAspect, rate, allocator);
}

int32_t CTavruneStab::StabilizeFrameOnePass(FrameParams* src, FrameParams* dst, MotionTable* table, int64_t index,
                                            int64_t count, StabilizeParams* s, double pixelAspect, double rate,
                                            MemoryAllocator* allocator) {
    if (!src || !dst || !table || !s || count <= 0 || index < 0 || index >= count) return E_INVALIDARG;
    if (!SaneRate(rate) || !SaneSettings(s) || !Compatible(src, dst)) return E_INVALIDARG;
    // With factor 1 the window reaches back 2k records, and k is 3 * rate at a smoothing of 1,
    // hence 6 * rate. At rate 30 that is 180, plus one. Nothing after index is checked because
    // nothing after it is read.
    const int64_t reach = HalfWindow(6 * rate + 1, count);
    if (!ValidWindow(table, std::max<int64_t>(0, index - reach), index + 1)) return E_INVALIDARG;
    const MotionTable& at = table[index];
    const float cx = StabilizeAverage3(table, count, index, s->smoothX, 1.0f, rate, 0) - at.dx;
    const float cy = StabilizeAverage3(table, count, index, s->smoothY, 1.0f, rate, 1) - at.dy;
    const float cr = StabilizeAverage3(table, count, index, s->smoothRotation, 1.0f, rate, 3) - at.rotation;
    MotionTable smoothed = SmoothedRecord(at, cx, cy, cr);
    return StabilizeProc(src, dst, table, index, count, s, &smoothed, pixelAspect, rate, allocator);
}

bool CTavruneStab::ProcessFillMirrorBorder(CFrame* src, CFrame* dst, int bx, int by) {
    if (!src || !dst || !src->data || !dst->data || src->bytesPerPixel != dst->bytesPerPixel) return false;
    if (src->width != dst->width || src->height != dst->height) return false;
    const int W = dst->width, H = dst->height, bpp = dst->bytesPerPixel;
    // At least one inside row and column must remain, because Reflect divides by a multiple of the
    // inside size.
    if (bx < 0 || by < 0 || 2 * bx >= W || 2 * by >= H) return false;
    const int iw = W - 2 * bx, ih = H - 2 * by;
    // When both frames share the same data pointer the inside is already in place, and only the
    // borders are written.
    if (src->data != dst->data) CCopy().Process(src, bx, by, iw, ih, dst, bx, by);
    auto row = [&](int y) { return dst->data + static_cast<ptrdiff_t>(y) * dst->stride; };
    // Bands above and below, then left and right over the full height; the
    // reflection repeats when a band is wider than the inside.
    for (int y = 0; y < H; ++y) {
        if (y >= by && y < H - by) continue;
        // The source row always lies inside, so it is not itself overwritten by this loop. With by
        // = 2 and an inside height of 4, row 1 copies row 2, row 0 copies row 3 and row 6 copies
        // row 5.
        std::memcpy(row(y) + static_cast<ptrdiff_t>(bx) * bpp, row(by + Reflect(y - by, ih)) + static_cast<ptrdiff_t>(bx) * bpp,
                    static_cast<size_t>(iw) * bpp);
    }
    // Must follow the loop above: running over the full height, it fills the corners from bands
    // that are already complete.
    for (int y = 0; y < H; ++y) {
        uint8_t* r = row(y);
        for (int x = 0; x < bx; ++x) std::memcpy(r + x * bpp, r + (bx + Reflect(x - bx, iw)) * bpp, bpp);
        for (int x = W - bx; x < W; ++x) std::memcpy(r + x * bpp, r + (bx + Reflect(x - bx, iw)) * bpp, bpp);
    }
    return true;
}

// Multiplies the mask into alpha only, for 8-bit pixels with a one-byte mask or float pixels with
// a float plane. Any other pairing returns false with dst untouched.
bool CTavruneStab::ApplyMaskMul(CFrame* src, CFrame* mask, CFrame* dst) {
    if (!src || !mask || !dst || !src->data || !mask->data || !dst->data) return false;
    if (src->format != dst->format || src->bytesPerPixel != dst->bytesPerPixel) return false;
    const int alpha = IsAlphaFirst(src->format) ? 0 : 3;
    if (src->bytesPerPixel == 4 && mask->bytesPerPixel == 1) {
        MaskMul<uint8_t>(*src, *mask, *dst, alpha);
        return true;
    }
    if (src->bytesPerPixel == 16 && mask->bytesPerPixel == 4 && mask->format == PF_Plane32F) {
        MaskMul<float>(*src, *mask, *dst, alpha);
        return true;
    }
    return false;
}

// Rotation and zoom stand between the shift by minus the centre and the shift back, and the
// rotation also between 1 / pixelAspect and pixelAspect, so that it turns in square pixels. Affine
// steps do not commute, so the order of the calls is part of the result.
void CTavruneStab::BuildMatrix(CWarpAffine& warp, const MotionTable& at, const MotionTable& smoothed,
                               const StabilizeParams& s, float W, float H, float centreX, float centreY, float zoom,
                               float pixelAspect) {
    // Fractions of the frame become pixels here: a sum of 0.01 at a width of 1920 shifts by 19.2.
    // Adding at.dx undoes the subtraction made when the correction was computed.
    const float tx = W * (smoothed.corrX + at.dx), ty = H * (smoothed.corrY + at.dy);
    const float theta = at.rotation + smoothed.corrRotation;
    const float r = s.rollingShutter;
    const float g = s.scanDirection == 1 ? 3.0f : -3.0f;
    warp.SetScale(1, 1);
    warp.SetShear(at.dx * r * g, 0);
    // The two minus signs cancel, giving 1 + dy * r * g: dy = 0.01, r = 0.5 and g = 3 yield 1.015.
    // With r = 0 both the shear and this scale are neutral.
    warp.SetScale(1, 1 - at.dy * r * -g);
    warp.SetTranspose(-centreX, -centreY);
    warp.SetTranspose(tx, ty);
    warp.SetScale(1, 1 / pixelAspect);
    warp.SetRotate(theta);
    warp.SetScale(zoom);
    warp.SetScale(1, pixelAspect);
    warp.SetTranspose(centreX, centreY);
}

int32_t CTavruneStab::StabilizeProc(FrameParams* srcParams, FrameParams* dstParams, MotionTable* table, int64_t index,
                                    int64_t count, StabilizeParams* s, MotionTable* smoothed, double pixelAspect,
                                    double rate, MemoryAllocator* allocator) {
    if (!srcParams || !dstParams || !table || !s || !smoothed || count <= 0 || index < 0 || index >= count)
        return E_INVALIDARG;
    // The corrections are tested again although the records were, because a sum over many
    // acceptable motions can itself leave the permitted range.
    if (!SaneRate(rate) || !SaneSettings(s) || !Compatible(srcParams, dstParams) || !SaneSmoothed(*smoothed) ||
        !SaneRecord(table[index]))
        return E_INVALIDARG;
    CFrame src, dst;
    if (!src.Init(srcParams) || !dst.Init(dstParams)) return E_INVALIDARG;
    // Rendering in place: warp from a copy of the source.
    CFrame copy;
    // After the assignment src is only a view of copy, which is why copy is declared at function
    // level and has to live until the last read of src.
    if (src.SharesMemory(dst)) {
        if (!copy.Init(src.width, src.height, src.bytesPerPixel, allocator, src.format, src.flipped,
                       src.premultiplied) ||
            !CCopy().Process(&src, &copy))
            return E_OUTOFMEMORY;
        src = copy;
    }
    MotionTable& at = table[index];
    // Stored before the border is chosen, because the fit mode below reads the corrections from
    // the table, this frame's included.
    at.corrX = smoothed->corrX;
    at.corrY = smoothed->corrY;
    at.corrScale = 1;
    at.corrRotation = smoothed->corrRotation;

    const int W = src.width, H = src.height;
    // A zero, negative, non-finite or very large aspect falls back to square pixels; BuildMatrix
    // divides by this value.
    const float p = pixelAspect > 0 && std::isfinite(pixelAspect) && pixelAspect < 100 ? float(pixelAspect) : 1.0f;
    const int q = s->fieldMode == 1 || s->fieldMode == 2 ? 2 : 1;
    float crop = std::min(std::max(s->crop, 0.0f), 10.0f);
    if (s->borderMode == kBorderFit) {
        // Covers about five seconds of frames around index. Below 0.2 frames per second n is 0,
        // the loop does not run and the crop becomes 0.
        const int n = int(std::min(rate * 5, 5 * kMaxRate));
        float m = 0;
        for (int k = 0; k < n; ++k) {
            const int64_t i = index - n / 2 + k;
            if (i <= 0 || i >= count - 1) continue;
            // A raised cosine: 0 at the start of the span and 2 in its middle, so corrections
            // count less the further their frame is from index.
            const float w = std::abs(n) <= 1e-6 ? 0.0f : 1 - std::cos(k * 6.283184f / n);
            // Records not yet stabilised may hold arbitrary corrections, so an implausible one
            // counts as 0.
            const float cx = SaneMotion(table[i].corrX) ? table[i].corrX : 0, cy = SaneMotion(table[i].corrY) ? table[i].corrY : 0;
            m = std::min(1e9f, std::max(m, std::fabs(cx * w)));
            m = std::min(1e9f, std::max(m, std::fabs(w * cy)));
        }
        // Scales the crop setting by the largest weighted correction. A setting of 1 and a
        // correction of 0.05 at index itself give m = 0.1, a crop of 0.2 and a zoom of 1.2.
        crop = std::min(crop * 2 * m, 10.0f);
    }
    const float zoom = 1 + crop;
    const double sx = double(W) * (double(smoothed->corrX) + at.dx), sy = double(H) * (double(smoothed->corrY) + at.dy);
    // Whole-pixel shifts for the backgrounds, cut toward zero. The clamp to the frame size keeps W
    // - |a| from going negative and bounds the enlarged frames allocated below.
    const int a = Pixels(sx, W), b = Pixels(sy, H);

    switch (s->borderMode) {
    case kBorderBlack: CSetColor().Process(&dst, 0xFF000000u); break;
    case kBorderTransparent: CSetColor().Process(&dst, 0); break;
    case kBorderOriginal:
    case kBorderFit: CCopy().Process(&src, &dst); break;
    case kBorderShifted:
        CCopy().Process(&src, &dst);
        // For a positive a, columns 0 to W - a - 1 land at a to W - 1; for a negative a the source
        // starts at -a instead.
        CCopy().Process(&src, std::max(0, -a), 0, W - std::abs(a), H, &dst, std::max(0, a), 0);
        CCopy().Process(&src, 0, std::max(0, -b), W, H - std::abs(b), &dst, 0, std::max(0, b));
        break;
    case kBorderReplicate: {
        const int aa = std::abs(a), bb = std::abs(b);
        CFrame big;
        if (!big.Init(W + 2 * aa, H + 2 * bb, src.bytesPerPixel, allocator, src.format, src.flipped, false))
            return E_OUTOFMEMORY;
        CCopy().Process(&src, 0, 0, W, H, &big, aa, bb);
        // The picture sits at (aa, bb) in the enlarged frame. Reading from 0 moves it right or
        // down by the shift, reading from twice the margin moves it left or up.
        if (CFillBorder().Process(&big, &big, aa + 2, bb + 2))
            CCopy().Process(&big, a > 0 ? 0 : 2 * aa, b > 0 ? 0 : 2 * bb, W, H, &dst, 0, 0);
        else
            CCopy().Process(&src, &dst);  // too small to replicate into
        break;
    }
    // The mirror mode also passes through here, as its background is built together with the warp
    // below. For a mode not listed, dst keeps its contents as the background.
    default: break;
    }

    if (s->borderMode == kBorderMirror) {
        const int aa = std::abs(a), bb = std::abs(b);
        CFrame first, second;
        if (!first.Init(W + 4 * aa, H + 4 * bb, src.bytesPerPixel, allocator, src.format, src.flipped, false) ||
            !second.Init(W + 4 * aa, H + 4 * bb, src.bytesPerPixel, allocator, src.format, src.flipped, false))
            return E_OUTOFMEMORY;
        CCopy().Process(&src, 0, 0, W, H, &first, 2 * aa, 2 * bb);
        // The upper limit keeps twice the border below the frame size, which
        // ProcessFillMirrorBorder requires. A frame 3 wide with no shift gets a border of 1
        // instead of 2.
        const int bx = std::min(2 * aa + 2, (first.width - 1) / 2), by = std::min(2 * bb + 2, (first.height - 1) / 2);
        ProcessFillMirrorBorder(&first, &first, bx, by);
        CSetColor().Process(&second, 0);
        CWarpAffine warp;
        // The centre is that of the enlarged frame, while W and H stay those of the picture, so
        // that displacements keep their length in pixels.
        BuildMatrix(warp, at, *smoothed, *s, float(W), float(H), first.width / 2.0f, first.height / 2.0f, zoom, p);
        if (warp.Process(&first, &second, 4)) CCopy().Process(&second, 2 * aa, 2 * bb, W, H, &dst, 0, 0);
        // The mirror mode ends here, so the feather setting has no effect on it.
        return S_OK;
    }

    CWarpAffine warp;
    BuildMatrix(warp, at, *smoothed, *s, float(W), float(H), W / 2.0f, H / 2.0f, zoom, p);
    const float e = std::min(s->feather, 1.0f);
    if (e <= 0.001f) {
        warp.Process(&src, &dst, 4);
        return S_OK;
    }
    const bool isFloat = src.bytesPerPixel == 16;
    CFrame mask, A, B;
    // Mask depth follows the picture depth, because ApplyMaskMul accepts just these two pairings.
    if (!mask.Init(W, H, isFloat ? 4 : 1, allocator, isFloat ? PF_Plane32F : PF_Plane8, src.flipped, false) ||
        !A.Init(W, H, src.bytesPerPixel, allocator, src.format, src.flipped, false) ||
        !B.Init(W, H, src.bytesPerPixel, allocator, src.format, src.flipped, false))
        return E_OUTOFMEMORY;
    // Full feather is 15 percent of the height, doubled horizontally when q is 2. At H = 1080 and
    // e = 0.5, fh is 81, so the white area starts 40 rows down and is 999 rows high.
    const float fh = H * e * 0.15f, fw = q * fh;
    CSetColor().Process(&mask, 0);
    CFrame inner;
    const int ix = int(fw * 0.5f), iy = int(fh * 0.5f), iw = W - q * int(fh), ih = H - int(fh);
    // inner is a view into mask, so filling it draws the white rectangle there. The minima keep
    // the rectangle within the parent, as a view that sticks out is refused. If nothing is left
    // inside, the mask stays zero.
    if (iw > 0 && ih > 0 && inner.Init(&mask, ix, iy, std::min(iw, W - ix), std::min(ih, H - iy), mask.flipped, false))
        CSetColor().Process(&inner, 0xFFFFFFFFu);
    if (!CBlur().Process(&mask, &mask, fw, fh, allocator, false)) return E_OUTOFMEMORY;
    CSetColor().Process(&B, 0);
    // The mask goes onto the source before the warp, so the soft edge moves and turns with the
    // picture; the result is then blended over the background already in dst.
    if (!ApplyMaskMul(&src, &mask, &A)) return S_OK;
    warp.Process(&A, &B, 4);
    CAlphaBlend().Process(&B, &dst, &dst, false);
    return S_OK;
}

bool CTavruneStab::InsertAnalysisInTable(MotionTable* table, int64_t count, const MotionTable& measured, int32_t R,
                                         int32_t C) {
    if (!table || R < 0 || C < R || C >= count || !SaneRecord(measured)) return false;
    MotionTable& cur = table[C];
    cur.measured[0] = measured.dx;
    cur.measured[1] = measured.dy;
    cur.measured[2] = measured.scale;
    cur.measured[3] = measured.rotation;
    cur.dx = cur.dy = cur.scale = cur.rotation = 0;
    const int D = C - R;
    // With R equal to C there is no interval to spread the measurement over: the raw values are
    // kept and the frame's motion stays zero.
    if (D <= 0) return true;
    int j = 0;
    double sx = 0, sy = 0, sr = 0;
    for (int i = R + 1; i <= C; ++i) {
        // A record's span is the length of the interval that last filled it. Values from a longer
        // interval are replaced, those from an equal or shorter one are kept and summed.
        if (table[i].span > D) {
            ++j;
        } else {
            sx += table[i].dx;
            sy += table[i].dy;
            sr += table[i].rotation;
        }
    }
    if (j > 0)
        for (int i = R + 1; i <= C; ++i)
            if (table[i].span > D) {
                table[i].span = static_cast<int16_t>(std::min(D, int(kNoSpan)));
                // The share is divided equally among the j records. If all four records of an
                // interval need filling and measured.dx is 0.08, each receives -0.02.
                table[i].dx = float((sx - measured.dx) / j);
                table[i].dy = float((sy - measured.dy) / j);
                table[i].rotation = float((sr - measured.rotation) / j);
            }
    return true;
}

int32_t CTavruneStab::AnalyzeAndStabilizeFrame(FrameParams* first, FrameParams* second, FrameParams* dst,
                                               int32_t R, int32_t C, AnalysisParams* analysis,
                                               StabilizeParams* settings, RenderInfoStabilize* record,
                                               MemoryAllocator* allocator) {
    if (!record || record->info.size < sizeof(RenderInfoStabilize) || !record->table || record->frameCount <= 0)
        return E_INVALIDARG;
    if (C < R) return E_INVALIDARG;
    if (R < 0 || C >= record->frameCount) return E_INVALIDARG;
    MotionTable* table = record->table;
    const double pa = record->info.pixelAspect > 0 ? record->info.pixelAspect : 1.0;
    if (C > R) {
        bool missing = false;
        // Analysis runs only if some record between the two frames was filled from a longer
        // interval. Rendering the same pair again finds the spans already short enough and goes
        // straight to the warp.
        for (int32_t i = R + 1; i <= C; ++i) missing = missing || table[i].span > C - R;
        if (missing) {
            // An output over an input would carry the drawings into the
            // stabilised frame: the preview then goes to a scratch frame.
            FrameParams* preview = dst;
            CFrame out, in1, in2, scratch;
            FrameParams scratchParams;
            // The two frames may be absent, so each is tested before its view is compared. If the
            // scratch frame cannot be allocated, preview stays null and the analysis runs without
            // one.
            if (dst && out.Init(dst) && ((first && in1.Init(first) && out.SharesMemory(in1)) ||
                                         (second && in2.Init(second) && out.SharesMemory(in2)))) {
                preview = nullptr;
                if (scratch.Init(out.width, out.height, out.bytesPerPixel, allocator, out.format, out.flipped, false)) {
                    scratchParams = scratch.GetFrameParams();
                    preview = &scratchParams;
                }
            }
            MotionTable local[2] = {EmptyRecord(), EmptyRecord()};
            // Only a successful analysis reaches the table, by way of the second local record.
            // After a failure the frame is still stabilised from the values already there.
            if (AnalyzeFrame(first, second, preview, local, 1, analysis, pa) >= 0)
                InsertAnalysisInTable(table, record->frameCount, local[1], R, C);
        }
    }
    return StabilizeFrameOnePass(second, dst, table, C, record->frameCount, settings, pa, record->info.fps,
                                 allocator);
}
