// Resizing and affine warping.
#include "ipp_geometry.h"
#include "IppInternal.h"
#include "WarpCubic.h"

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

using namespace ipp_detail;

namespace {

// Resizes and affinely warps 8-bit and float images of one or four channels, working on raw
// pointers and byte steps wrapped as OpenCV matrices. The public entry points forward to Resize or
// Warp, which validate the images, clip the source region and work out which destination pixels
// the region covers; other pixels are left as they were. Both then sample through a
// destination-to-source matrix, except that a resize whose region lands exactly on whole pixels is
// stretched directly. Cubic work goes first to the local or WarpCubicBlock resamplers and falls
// back to OpenCV when they decline. An interpolation code without an OpenCV counterpart is
// reported as -1.
int CvInterpolation(int interpolation) {
    switch (interpolation) {
        case IPPI_INTER_NN: return cv::INTER_NEAREST;
        case IPPI_INTER_LINEAR: return cv::INTER_LINEAR;
        case IPPI_INTER_CUBIC: return cv::INTER_CUBIC;
        case IPPI_INTER_LANCZOS: return cv::INTER_LANCZOS4;
        default: return -1;
    }
}

// srcRoi clipped to the image; false when nothing is left.
bool ClipRoi(IppiSize size, IppiRect roi, IppiRect* out) {
    // The far edges are clipped before the size is taken, so a region starting left of the image
    // loses its outside part: x = -10, width = 30 in a 100-pixel row gives x0 = 0, x1 = 20 and a
    // width of 20. A zero or negative width or height ends up in the false branch, which leaves
    // out untouched.
    const int x0 = std::max(roi.x, 0), y0 = std::max(roi.y, 0);
    const long x1 = std::min<long>(static_cast<long>(roi.x) + roi.width, size.width);
    const long y1 = std::min<long>(static_cast<long>(roi.y) + roi.height, size.height);
    if (x1 <= x0 || y1 <= y0) return false;
    *out = {x0, y0, static_cast<int>(x1 - x0), static_cast<int>(y1 - y0)};
    return true;
}

// Common checks of the two images; fills the clipped source region.
IppStatus CheckGeometry(const void* pSrc, IppiSize srcSize, int srcStep, IppiRect srcRoi, const void* pDst,
                        int dstStep, IppiRect dstRoi, int pixelBytes, IppiRect* clipped) {
    IppStatus st = CheckImage(pSrc, srcStep, srcSize, pixelBytes);
    if (st != ippStsNoErr) return st;
    if (dstRoi.x < 0 || dstRoi.y < 0 || dstRoi.width <= 0 || dstRoi.height <= 0) return ippStsSizeErr;
    if (dstRoi.x > INT32_MAX - dstRoi.width) return ippStsSizeErr;
    // The caller passes no destination size, so the image is checked as though it ended at the far
    // corner of dstRoi. That corner is the last place the later writes can reach.
    st = CheckImage(pDst, dstStep, {dstRoi.x + dstRoi.width, dstRoi.y + dstRoi.height}, pixelBytes);
    if (st != ippStsNoErr) return st;
    // The source region may overhang the image, since it is clipped; the destination region may
    // not start at a negative position. An empty intersection is a status of its own, so callers
    // can tell it from a bad size.
    return ClipRoi(srcSize, srcRoi, clipped) ? ippStsNoErr : ippStsWrongIntersectROI;
}

// The rectangle is in whole-image coordinates, and the view starts at its first pixel. Rows
// advance by step bytes and columns by the element size, so r.x = 3 in CV_32FC4 moves 48 bytes.
cv::Mat SubImage(const void* p, int step, IppiRect r, int type) {
    const auto* base = static_cast<const unsigned char*>(p) + static_cast<ptrdiff_t>(r.y) * step +
                       static_cast<ptrdiff_t>(r.x) * CV_ELEM_SIZE(type);
    return Wrap(base, step, {r.width, r.height}, type);
}

// First and last integer x with lo <= a * x + b <= hi, within [x0, x1].
bool Span(double a, double b, double lo, double hi, int x0, int x1, int* first, int* last) {
    // The bounds stay in double until the end because the quotients can lie far outside int when a
    // is tiny. Once from <= to holds, both are within [x0, x1] and the casts cannot overflow.
    double from = x0, to = x1;
    if (a > 0) {
        from = std::max(from, std::ceil((lo - b) / a));
        to = std::min(to, std::floor((hi - b) / a));
    } else if (a < 0) {
        // Dividing by a negative a swaps the roles of lo and hi. With a = -0.5, b = 10, lo = 0, hi
        // = 4, the first x is ceil((4 - 10) / -0.5) = 12 and the last is floor((0 - 10) / -0.5) =
        // 20.
        from = std::max(from, std::ceil((hi - b) / a));
        to = std::min(to, std::floor((lo - b) / a));
    } else if (b < lo || b > hi) {
        // With a = 0 the value is b for the whole row, so either the full range x0..x1 stands or
        // nothing does.
        return false;
    }
    if (!(from <= to)) return false;
    *first = static_cast<int>(from);
    *last = static_cast<int>(to);
    return true;
}

// Writes the destination pixels of dstRoi whose inverse image (inv, in source
// coordinates) lies inside srcRoi, sampling with the edge repeated.
IppStatus WarpInverse(const void* pSrc, int srcStep, IppiRect srcRoi, void* pDst, int dstStep, IppiRect dstRoi,
                      const double inv[2][3], int type, int interpolation) {
    const int flags = CvInterpolation(interpolation);
    if (flags < 0) return ippStsInterpolationErr;
    // Nearest neighbour takes every point that rounds into the region; the
    // others every point inside the outermost pixel centres.
    const double eps = 1e-6;
    const bool nearest = interpolation == IPPI_INTER_NN;
    // For a region at x = 0 of width 10, nearest accepts -0.5 to 9.499999, because 9.5 would round
    // to column 10. The other modes accept -0.000001 to 9.000001; the small slack keeps points on
    // the outermost centres that rounding has pushed just outside.
    const double loX = srcRoi.x - (nearest ? 0.5 : eps), hiX = srcRoi.x + srcRoi.width - (nearest ? 0.5 + eps : 1 - eps);
    const double loY = srcRoi.y - (nearest ? 0.5 : eps), hiY = srcRoi.y + srcRoi.height - (nearest ? 0.5 + eps : 1 - eps);
    cv::Mat src = SubImage(pSrc, srcStep, srcRoi, type);
    const int xEnd = dstRoi.x + dstRoi.width - 1;
    bool any = false;
    // Neighbouring rows with the same span form one band, warped in a single call. A bandStart of
    // -1 means no band is open; it cannot be a real row because CheckGeometry rejects a negative
    // dstRoi.y.
    int bandStart = -1, bandFirst = 0, bandLast = -1;
    // Warps rows bandStart to yEnd - 1 and closes the band. The translation is the inverse image
    // of the band's top-left pixel, less the origin of srcRoi, because both matrices passed on are
    // views starting at their own (0, 0).
    auto flush = [&](int yEnd) {
        if (bandStart < 0) return;
        cv::Mat dst = SubImage(pDst, dstStep, {bandFirst, bandStart, bandLast - bandFirst + 1, yEnd - bandStart}, type);
        const cv::Matx23d m(inv[0][0], inv[0][1], inv[0][0] * bandFirst + inv[0][1] * bandStart + inv[0][2] - srcRoi.x,
                            inv[1][0], inv[1][1], inv[1][0] * bandFirst + inv[1][1] * bandStart + inv[1][2] - srcRoi.y);
        // WARP_INVERSE_MAP makes OpenCV use m as it stands, from destination to source; without it
        // m would be inverted again.
        if (interpolation != IPPI_INTER_CUBIC || !WarpCubicBlock(src, dst, m))
            cv::warpAffine(src, dst, m, dst.size(), flags | cv::WARP_INVERSE_MAP, cv::BORDER_REPLICATE);
        bandStart = -1;
    };
    for (int y = dstRoi.y; y < dstRoi.y + dstRoi.height; ++y) {
        int f1, l1, f2, l2;
        // The x and y conditions are solved separately and their spans intersected. The order of
        // the && matters: f1, l1, f2 and l2 are set only when their Span succeeds, and the next
        // statement reads them only on a hit.
        const bool hit = Span(inv[0][0], inv[0][1] * y + inv[0][2], loX, hiX, dstRoi.x, xEnd, &f1, &l1) &&
                         Span(inv[1][0], inv[1][1] * y + inv[1][2], loY, hiY, dstRoi.x, xEnd, &f2, &l2) &&
                         std::max(f1, f2) <= std::min(l1, l2);
        const int first = hit ? std::max(f1, f2) : 0, last = hit ? std::min(l1, l2) : -1;
        // The old band must be flushed before a new one opens, as flush reads bandFirst and
        // bandLast. Flushing clears bandStart, so a row with a different span starts its own band
        // in the step just below.
        if (bandStart >= 0 && (!hit || first != bandFirst || last != bandLast)) flush(y);
        if (hit && bandStart < 0) {
            bandStart = y;
            bandFirst = first;
            bandLast = last;
            any = true;
        }
    }
    // A band reaching the bottom of dstRoi has no later row to close it. When no band is open this
    // call does nothing.
    flush(dstRoi.y + dstRoi.height);
    return any ? ippStsNoErr : ippStsWrongIntersectQuad;
}

// Cubic resampling of four-channel images and float planes, the region
// stretched exactly onto the destination: separable, the taps of the Keys
// kernel (a = -0.75, as OpenCV's cubic) with the edge repeated. A
// destination column takes four neighbouring source pixels starting at base
// (taps beyond the edge folded onto it), so one load fetches them all. 8-bit
// samples run in fixed point: weights in 1/16384, the horizontal pass keeps
// 1/64 of a level; the result lies within one level of the exactly rounded
// cubic sample.
class CubicTaps {
public:
    // The two widths are tied to 16-bit storage. The positive Keys weights sum to at most 1.1875,
    // so a 255 sample can reach about 303 levels, or 19380 with 6 fraction bits; a seventh bit
    // would give 38760, beyond a short.
    static constexpr int kWeightBits = 14, kFractionBits = 6;

    // The taps of each of n destination positions over a source line of size
    // pixels (size >= 4 for contiguous taps).
    struct Taps {
        // In contiguous mode base lies in 0..size - 4, so four pixels can be read from it
        // directly. Otherwise it is the unclamped position, which may be -1 or run past the end,
        // and the user must clamp each tap.
        std::vector<int> base;
        std::vector<float> weight;  // 4 per position
    };
    static Taps MakeTaps(int n, int size, bool contiguous) {
        Taps t;
        t.base.resize(size_t(n));
        t.weight.assign(size_t(n) * 4, 0.0f);
        const double scale = double(size) / n;
        for (int i = 0; i < n; ++i) {
            // Pixel centres are mapped onto pixel centres. Shrinking 8 pixels to 4 gives scale =
            // 2, so position 0 samples at 0.5 * 2 - 0.5 = 0.5, midway between source pixels 0 and
            // 1.
            const double f = (i + 0.5) * scale - 0.5;
            const int s = int(std::floor(f));
            double c[4];
            ipp_detail::KeysCubicWeights(f - s, c);
            const int base = contiguous ? std::clamp(s - 1, 0, size - 4) : s - 1;
            t.base[size_t(i)] = base;
            for (int k = 0; k < 4; ++k) {
                const int at = std::clamp(s - 1 + k, 0, size - 1);
                const int slot = contiguous ? at - base : k;
                // Weights are added, not assigned, because several taps can clamp to one pixel. At
                // f = 0.5 in a line of 8, taps -1, 0, 1, 2 become pixels 0, 0, 1, 2, and the
                // weights -0.09375, 0.59375, 0.59375, -0.09375 are stored as 0.5, 0.59375,
                // -0.09375, 0.
                t.weight[size_t(i) * 4 + size_t(slot)] += float(c[k]);
            }
        }
        return t;
    }

    // Weights in 1/16384 summing to exactly 16384 (the largest one takes the
    // rounding).
    static void FixedWeights(const float* w, short* out) {
        int sum = 0, largest = 0;
        for (int k = 0; k < 4; ++k) {
            out[k] = static_cast<short>(std::lround(w[k] * (1 << kWeightBits)));
            sum += out[k];
            if (std::fabs(w[k]) > std::fabs(w[largest])) largest = k;
        }
        // An exact sum keeps flat areas flat: a constant 200 becomes 12800 after the horizontal
        // pass and exactly 200 after the vertical one. The largest weight absorbs the correction
        // because it is changed least in proportion.
        out[largest] = static_cast<short>(out[largest] + (1 << kWeightBits) - sum);
    }
};

template <class T, int cn>
class CubicResizer;

// 8-bit, four channels: rows of the horizontal pass in 16 bits with 6
// fractional bits.
template <>
class CubicResizer<Ipp8u, 4> {
public:
    using Line = short;
    // Each position takes 16 shorts: (w0, w1) four times, then (w2, w3) four times. This matches
    // the interleaved channel pairs Horizontal builds, so one dot product weighs two pixels in all
    // four channels.
    CubicResizer(const CubicTaps::Taps& h) : base_(h.base), pairs_(h.base.size() * 16) {
        for (size_t i = 0; i < h.base.size(); ++i) {
            short w[4];
            CubicTaps::FixedWeights(&h.weight[i * 4], w);
            for (int c = 0; c < 4; ++c) {
                pairs_[i * 16 + size_t(2 * c)] = w[0], pairs_[i * 16 + size_t(2 * c + 1)] = w[1];
                pairs_[i * 16 + 8 + size_t(2 * c)] = w[2], pairs_[i * 16 + 8 + size_t(2 * c + 1)] = w[3];
            }
        }
    }
    void Horizontal(const Ipp8u* s, Line* out) const {
        using namespace cv;
        const v_int32x4 half = v_setall_s32(1 << (CubicTaps::kWeightBits - CubicTaps::kFractionBits - 1));
        for (size_t i = 0; i < base_.size(); ++i) {
            v_uint16x8 lo, hi;
            // Reads exactly 16 bytes, the four tap pixels. This stays inside the row only because
            // the taps were made contiguous, with base at most width - 4.
            v_expand(v_load(s + 4 * base_[i]), lo, hi);
            const v_int16x8 p01 = v_reinterpret_as_s16(lo), p23 = v_reinterpret_as_s16(hi);
            v_int16x8 a, b, unused;
            v_zip(p01, v_rotate_right<4>(p01), a, unused);  // channels of pixels 0 and 1 side by side
            v_zip(p23, v_rotate_right<4>(p23), b, unused);
            v_int32x4 sum = v_dotprod(a, v_load(&pairs_[i * 16])) + v_dotprod(b, v_load(&pairs_[i * 16 + 8]));
            // Dropping 8 of the 14 weight bits leaves the 6 fraction bits Vertical expects; adding
            // half first rounds instead of truncating.
            sum = (sum + half) >> (CubicTaps::kWeightBits - CubicTaps::kFractionBits);
            v_store_low(out + 4 * i, v_pack(sum, sum));
        }
    }
    // Here n counts samples, not pixels, since channels need no separate treatment vertically. Row
    // pairs are interleaved for the dot product, and the total shift of 20 removes both the weight
    // and the fraction bits.
    static void Vertical(const Line* const rows[4], const float* weight, Ipp8u* out, int n) {
        using namespace cv;
        short w[4];
        CubicTaps::FixedWeights(weight, w);
        constexpr int shift = CubicTaps::kWeightBits + CubicTaps::kFractionBits;
        const v_int16x8 w01 = v_int16x8(w[0], w[1], w[0], w[1], w[0], w[1], w[0], w[1]);
        const v_int16x8 w23 = v_int16x8(w[2], w[3], w[2], w[3], w[2], w[3], w[2], w[3]);
        const v_int32x4 half = v_setall_s32(1 << (shift - 1));
        int x = 0;
        for (; x + 8 <= n; x += 8) {
            v_int16x8 a0, a1, b0, b1;
            v_zip(v_load(rows[0] + x), v_load(rows[1] + x), a0, a1);
            v_zip(v_load(rows[2] + x), v_load(rows[3] + x), b0, b1);
            const v_int32x4 lo = (v_dotprod(a0, w01) + v_dotprod(b0, w23) + half) >> shift;
            const v_int32x4 hi = (v_dotprod(a1, w01) + v_dotprod(b1, w23) + half) >> shift;
            // Cubic weights overshoot at sharp edges, so sums may be negative or above 255; the
            // packing saturates them.
            v_pack_u_store(out + x, v_pack(lo, hi));
        }
        // The remaining samples use the same integer sums, rounding and saturation as the vector
        // loop, so the result does not depend on where a sample falls in the row.
        for (; x < n; ++x) {
            const int v = rows[0][x] * w[0] + rows[1][x] * w[1] + rows[2][x] * w[2] + rows[3][x] * w[3];
            out[x] = cv::saturate_cast<Ipp8u>((v + (1 << (shift - 1))) >> shift);
        }
    }

private:
    std::vector<int> base_;
    std::vector<short> pairs_;  // per position: (w0, w1) and (w2, w3) for each channel
};

// Float, cn channels: rows of the horizontal pass in float.
template <int cn>
class CubicResizer<Ipp32f, cn> {
public:
    using Line = float;
    CubicResizer(const CubicTaps::Taps& h) : taps_(h) {
        if constexpr (cn == 1) {
            // Groups of four positions whose taps start at consecutive
            // pixels, with their weights by tap.
            const size_t groups = taps_.base.size() / 4;
            consecutive_.assign(groups, 0);
            byTap_.resize(groups * 16);
            for (size_t g = 0; g < groups; ++g) {
                const int* b = &taps_.base[g * 4];
                // Consecutive starts occur when source and destination widths are equal or close.
                // At equal widths of 16, positions 4 to 7 start at 3, 4, 5, 6 and qualify, while
                // positions 0 to 3 start at 0, 0, 1, 2 because of the edge clamp and do not.
                consecutive_[g] = b[1] == b[0] + 1 && b[2] == b[0] + 2 && b[3] == b[0] + 3;
                for (int i = 0; i < 4; ++i)
                    for (int k = 0; k < 4; ++k)
                        byTap_[g * 16 + size_t(k) * 4 + size_t(i)] = taps_.weight[(g * 4 + size_t(i)) * 4 + size_t(k)];
            }
        }
    }
    void Horizontal(const Ipp32f* s, Line* out) const {
        using namespace cv;
        const auto one = [&](size_t i) {
            const float* p = s + cn * taps_.base[i];
            const float* w = &taps_.weight[i * 4];
            if constexpr (cn == 4) {
                v_float32x4 sum = v_load(p) * v_setall_f32(w[0]);
                sum = v_muladd(v_load(p + 4), v_setall_f32(w[1]), sum);
                sum = v_muladd(v_load(p + 8), v_setall_f32(w[2]), sum);
                sum = v_muladd(v_load(p + 12), v_setall_f32(w[3]), sum);
                v_store(out + 4 * i, sum);
            } else {
                out[i] = p[0] * w[0] + p[1] * w[1] + p[2] * w[2] + p[3] * w[3];
            }
        };
        size_t i = 0;
        if constexpr (cn == 1) {
            // Four positions at once where their taps are consecutive: the
            // same products and sums, in the same order, as one at a time.
            for (size_t g = 0; g < consecutive_.size(); ++g, i += 4) {
                if (!consecutive_[g]) {
                    for (size_t j = i; j < i + 4; ++j) one(j);
                    continue;
                }
                // Loading at p + k fetches tap k of all four positions, which byTap_ matches with
                // their weights for that tap. The last load ends at p + 6, the fourth tap of the
                // fourth position, so nothing beyond the group's own taps is read.
                const float* p = s + taps_.base[i];
                const float* w = &byTap_[g * 16];
                v_float32x4 sum = v_load(p) * v_load(w);
                sum = sum + v_load(p + 1) * v_load(w + 4);
                sum = sum + v_load(p + 2) * v_load(w + 8);
                sum = sum + v_load(p + 3) * v_load(w + 12);
                v_store(out + i, sum);
            }
        }
        // Finishes the up to three positions left after the groups; with four channels there are
        // no groups and this loop does the whole row.
        for (; i < taps_.base.size(); ++i) one(i);
    }
    static void Vertical(const Line* const rows[4], const float* w, Ipp32f* out, int n) {
        for (int x = 0; x < n; ++x)
            out[x] = rows[0][x] * w[0] + rows[1][x] * w[1] + rows[2][x] * w[2] + rows[3][x] * w[3];
    }

private:
    CubicTaps::Taps taps_;
    std::vector<uint8_t> consecutive_;
    std::vector<float> byTap_;  // per group: tap 0 of its four positions, then tap 1, ...
};

// src (at least 4 pixels wide) stretched onto dst; rows of the horizontal
// pass are kept in a ring of four, each source row resampled once.
template <class T, int cn>
void ResizeCubic(const cv::Mat& src, cv::Mat& dst) {
    using Resizer = CubicResizer<T, cn>;
    using Line = typename Resizer::Line;
    // Columns need contiguous taps for the block loads. Rows do not, as each is reached through
    // its own pointer, so the source may have fewer than four rows.
    const CubicTaps::Taps h = CubicTaps::MakeTaps(dst.cols, src.cols, true);
    const CubicTaps::Taps v = CubicTaps::MakeTaps(dst.rows, src.rows, false);
    const Resizer resizer(h);
    const size_t line = size_t(dst.cols) * cn;
    std::vector<Line> ring(line * 4);
    int held[4] = {-1, -1, -1, -1};
    for (int y = 0; y < dst.rows; ++y) {
        const Line* rows[4];
        for (int k = 0; k < 4; ++k) {
            const int r = std::clamp(v.base[size_t(y)] + k, 0, src.rows - 1);
            // Four consecutive rows differ in r & 3, so loading one cannot overwrite another still
            // needed. Rows 5, 6, 7, 8 use slots 1, 2, 3, 0, and a later row 9 replaces row 5. Rows
            // repeated by the edge clamp share one slot.
            Line* slot = &ring[line * size_t(r & 3)];
            if (held[r & 3] != r) {
                resizer.Horizontal(src.ptr<T>(r), slot);
                held[r & 3] = r;
            }
            rows[k] = slot;
        }
        Resizer::Vertical(rows, &v.weight[size_t(y) * 4], dst.ptr<T>(y), dst.cols * cn);
    }
}

// The cubic resamplers here: 8-bit and float with four channels, float
// planes; false for other types.
bool ResizeCubic(int type, const cv::Mat& src, cv::Mat& dst) {
    // With fewer than four columns no contiguous block of taps exists and the clamp to size - 4
    // would have a negative upper bound. Returning false sends the caller to cv::resize.
    if (src.cols < 4) return false;
    switch (type) {
        case CV_8UC4: ResizeCubic<Ipp8u, 4>(src, dst); return true;
        case CV_32FC4: ResizeCubic<Ipp32f, 4>(src, dst); return true;
        case CV_32FC1: ResizeCubic<Ipp32f, 1>(src, dst); return true;
        default: return false;
    }
}

IppStatus Resize(const void* pSrc, IppiSize srcSize, int srcStep, IppiRect srcRoi, void* pDst, int dstStep,
                 IppiRect dstRoi, double xFactor, double yFactor, double xShift, double yShift, int interpolation,
                 const Ipp8u* pBuffer, int type) {
    return Guard([&] {
        IppiRect roi;
        IppStatus st = CheckGeometry(pSrc, srcSize, srcStep, srcRoi, pDst, dstStep, dstRoi, CV_ELEM_SIZE(type), &roi);
        if (st == ippStsNoErr && !pBuffer) st = ippStsNullPtrErr;
        if (st != ippStsNoErr) return st;
        // Written as !(factor > 0) so that NaN is refused along with zero and negative factors.
        if (!(xFactor > 0) || !(yFactor > 0) || !std::isfinite(xFactor) || !std::isfinite(yFactor) ||
            !std::isfinite(xShift) || !std::isfinite(yShift))
            return ippStsResizeFactorErr;
        const int flags = CvInterpolation(interpolation);
        if (flags < 0) return ippStsInterpolationErr;
        // Destination pixels whose centres fall on the source region.
        const double fx0 = std::ceil(xFactor * roi.x + xShift - 0.5);
        // A destination pixel X is covered when X + 0.5 lies in the half-open mapped interval,
        // which makes this end exclusive. With factor 0.5, no shift and a region 0..5, the bounds
        // are 0 and ceil(2.0) = 2: pixels 0 and 1 are written, while pixel 2, centred exactly on
        // the end 2.5, is not.
        const double fx1 = std::ceil(xFactor * (roi.x + roi.width) + xShift - 0.5);
        const double fy0 = std::ceil(yFactor * roi.y + yShift - 0.5);
        const double fy1 = std::ceil(yFactor * (roi.y + roi.height) + yShift - 0.5);
        // Clipping to dstRoi happens in double, since a large factor or shift can put the bounds
        // outside int; the casts below see only clipped values.
        const double dx0 = std::max<double>(fx0, dstRoi.x), dx1 = std::min<double>(fx1, dstRoi.x + dstRoi.width);
        const double dy0 = std::max<double>(fy0, dstRoi.y), dy1 = std::min<double>(fy1, dstRoi.y + dstRoi.height);
        if (!(dx0 < dx1) || !(dy0 < dy1)) return ippStsWrongIntersectROI;
        const IppiRect out{static_cast<int>(dx0), static_cast<int>(dy0), static_cast<int>(dx1 - dx0),
                           static_cast<int>(dy1 - dy0)};
        // The source view covers just the clipped region, so samples past its border repeat the
        // region's own edge rather than pixels of the surrounding image.
        cv::Mat src = SubImage(pSrc, srcStep, roi, type);
        cv::Mat dst = SubImage(pDst, dstStep, out, type);
        // These are the unrounded edges of the mapped region. A width of 100 at factor 1.5 ends at
        // 150 and can be stretched directly; 101 ends at 151.5, which is no pixel edge, so the
        // warp below is needed to keep the fractional position. Clipping by dstRoi also leads
        // there.
        const double ex0 = xFactor * roi.x + xShift, ex1 = xFactor * (roi.x + roi.width) + xShift;
        const double ey0 = yFactor * roi.y + yShift, ey1 = yFactor * (roi.y + roi.height) + yShift;
        const double tol = 1e-7;
        // (OpenCV's nearest-neighbour resize picks other pixels than square pixels do.)
        if (interpolation != IPPI_INTER_NN && std::fabs(ex0 - out.x) < tol && std::fabs(ex1 - (out.x + out.width)) < tol && std::fabs(ey0 - out.y) < tol &&
            std::fabs(ey1 - (out.y + out.height)) < tol) {
            // The region stretched exactly onto the written rectangle.
            if (interpolation != IPPI_INTER_CUBIC || !ResizeCubic(type, src, dst))
                cv::resize(src, dst, dst.size(), 0, 0, flags);
            return ippStsNoErr;
        }
        // Inverse of the square-pixel mapping, in pixel-centre coordinates
        // local to the two rectangles.
        const cv::Matx23d m(1 / xFactor, 0, (out.x + 0.5 - xShift) / xFactor - 0.5 - roi.x,
                            0, 1 / yFactor, (out.y + 0.5 - yShift) / yFactor - 0.5 - roi.y);
        // At factor 2 with no offsets the translation is 0.5 / 2 - 0.5 = -0.25, so destination
        // pixels 0 and 1 sample at -0.25 and 0.25. The first lies before the outermost centre,
        // which is why the edge is replicated.
        cv::warpAffine(src, dst, m, dst.size(), CvInterpolation(interpolation) | cv::WARP_INVERSE_MAP,
                       cv::BORDER_REPLICATE);
        return ippStsNoErr;
    });
}

IppStatus Warp(const void* pSrc, IppiSize srcSize, int srcStep, IppiRect srcRoi, void* pDst, int dstStep,
               IppiRect dstRoi, const double coeffs[2][3], int interpolation, int type) {
    return Guard([&] {
        IppiRect roi;
        IppStatus st = CheckGeometry(pSrc, srcSize, srcStep, srcRoi, pDst, dstStep, dstRoi, CV_ELEM_SIZE(type), &roi);
        if (st == ippStsNoErr && !coeffs) st = ippStsNullPtrErr;
        if (st != ippStsNoErr) return st;
        const double a = coeffs[0][0], b = coeffs[0][1], c = coeffs[1][0], d = coeffs[1][1];
        const double tx = coeffs[0][2], ty = coeffs[1][2];
        const double det = a * d - b * c;
        // A nearly singular matrix flattens the image onto a line and has no usable inverse. A NaN
        // among the four linear coefficients also shows up here, through det.
        if (!std::isfinite(det) || std::fabs(det) < 1e-12 || !std::isfinite(tx) || !std::isfinite(ty))
            return ippStsCoeffErr;
        // coeffs maps source to destination, while sampling needs the reverse. For a scale of 2
        // with a shift of 10, det = 4 and the inverse is 0.5 * x - 5, taking x = 10 back to 0.
        // Unlike Resize, integer coordinates here are pixel centres, so no half-pixel term
        // appears.
        const double inv[2][3] = {{d / det, -b / det, (b * ty - d * tx) / det},
                                  {-c / det, a / det, (c * tx - a * ty) / det}};
        return WarpInverse(pSrc, srcStep, roi, pDst, dstStep, dstRoi, inv, type, interpolation);
    });
}

}  // namespace

// The size is zeroed before the other checks, so a failed call leaves 0 rather than a stale value.
// Resize requires the buffer to be non-null but does not use its contents.
IppStatus ippiResizeGetBufSize(IppiRect srcRoi, IppiRect dstRoi, int nChannel, int interpolation, int* pBufferSize) {
    if (!pBufferSize) return ippStsNullPtrErr;
    *pBufferSize = 0;
    if (srcRoi.width <= 0 || srcRoi.height <= 0 || dstRoi.width <= 0 || dstRoi.height <= 0) return ippStsSizeErr;
    if (nChannel != 1 && nChannel != 3 && nChannel != 4) return ippStsBadArgErr;
    if (CvInterpolation(interpolation) < 0) return ippStsInterpolationErr;
    // The work happens in OpenCV's own buffers; a small block keeps the
    // calling convention (allocate, pass, free).
    *pBufferSize = 64;
    return ippStsNoErr;
}

// The typed pointers become void here, so type alone carries the depth and channel count onward. T
// and type must agree, or the pixel offsets and element sizes would be wrong.
#define TAVRUNE_RESIZE(name, T, type)                                                                                \
    IppStatus name(const T* pSrc, IppiSize srcSize, int srcStep, IppiRect srcRoi, T* pDst, int dstStep,               \
                   IppiRect dstRoi, double xFactor, double yFactor, double xShift, double yShift, int interpolation, \
                   Ipp8u* pBuffer) {                                                                                 \
        return Resize(pSrc, srcSize, srcStep, srcRoi, pDst, dstStep, dstRoi, xFactor, yFactor, xShift, yShift,       \
                      interpolation, pBuffer, type);                                                                 \
    }
// Cubic resizing of this format goes through OpenCV, because the local cubic dispatcher has no
// case for single-channel 8-bit images.
TAVRUNE_RESIZE(ippiResizeSqrPixel_8u_C1R, Ipp8u, CV_8UC1)
TAVRUNE_RESIZE(ippiResizeSqrPixel_8u_C4R, Ipp8u, CV_8UC4)
TAVRUNE_RESIZE(ippiResizeSqrPixel_32f_C1R, Ipp32f, CV_32FC1)
TAVRUNE_RESIZE(ippiResizeSqrPixel_32f_C4R, Ipp32f, CV_32FC4)
#undef TAVRUNE_RESIZE

#define TAVRUNE_WARP(name, T, type)                                                                            \
    IppStatus name(const T* pSrc, IppiSize srcSize, int srcStep, IppiRect srcRoi, T* pDst, int dstStep,         \
                   IppiRect dstRoi, const double coeffs[2][3], int interpolation) {                            \
        return Warp(pSrc, srcSize, srcStep, srcRoi, pDst, dstStep, dstRoi, coeffs, interpolation, type);        \
    }
TAVRUNE_WARP(ippiWarpAffine_8u_C1R, Ipp8u, CV_8UC1)
TAVRUNE_WARP(ippiWarpAffine_8u_C4R, Ipp8u, CV_8UC4)
TAVRUNE_WARP(ippiWarpAffine_32f_C1R, Ipp32f, CV_32FC1)
TAVRUNE_WARP(ippiWarpAffine_32f_C4R, Ipp32f, CV_32FC4)
#undef TAVRUNE_WARP
