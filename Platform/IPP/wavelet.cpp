#include "ipp_wavelet.h"

#include "IppInternal.h"

#include <algorithm>
#include <climits>
#include <new>
#include <vector>

namespace {

constexpr int kMaxTaps = 64;

struct Filter {
    float taps[kMaxTaps];
    int len;
    int anchor;
};

// The synthesis terms of a filter for one parity p of the destination
// index u = 2i + p: band(i + delta) weighted by coef, in tap order.
struct Terms {
    float coef[kMaxTaps];
    int delta[kMaxTaps];
    int count;
};

struct Spec {
    Filter low, high;
    Terms lowTerms[2], highTerms[2];
};

// Floor of a / 2 for any sign.
int Half(int a) { return a >= 0 ? a / 2 : -((1 - a) / 2); }

// Destination index u reads band(Half(u + a - k)) through the tap n - 1 - k
// for the taps k with u + a - k even.
void MakeTerms(Terms& t, const Filter& f, int parity) {
    t.count = 0;
    for (int k = 0; k < f.len; ++k) {
        const int twice = parity + f.anchor - k;
        if (twice & 1) continue;
        t.coef[t.count] = f.taps[f.len - 1 - k];
        t.delta[t.count] = Half(twice);
        ++t.count;
    }
}

bool MakeFilter(Filter& f, const Ipp32f* taps, int len, int anchor) {
    if (len < 1 || len > kMaxTaps || anchor < 0 || anchor >= len) return false;
    for (int i = 0; i < len; ++i) f.taps[i] = taps[i];
    f.len = len;
    f.anchor = anchor;
    return true;
}

template <class Out>
IppStatus InitAlloc(Out** ppSpec, const Ipp32f* pTapsLow, int lenLow, int anchorLow, const Ipp32f* pTapsHigh,
                    int lenHigh, int anchorHigh) {
    if (!ppSpec || !pTapsLow || !pTapsHigh) return ippStsNullPtrErr;
    *ppSpec = nullptr;
    Spec spec;
    if (!MakeFilter(spec.low, pTapsLow, lenLow, anchorLow) || !MakeFilter(spec.high, pTapsHigh, lenHigh, anchorHigh))
        return ippStsAnchorErr;
    for (int p = 0; p < 2; ++p) {
        MakeTerms(spec.lowTerms[p], spec.low, p);
        MakeTerms(spec.highTerms[p], spec.high, p);
    }
    Spec* made = new (std::nothrow) Spec(spec);
    if (!made) return ippStsMemAllocErr;
    *ppSpec = reinterpret_cast<Out*>(made);
    return ippStsNoErr;
}

// The band indices destination indices 0 .. out - 1 read through f: index
// (u + a - k) / 2 for the taps k of matching parity.
int FirstBand(const Filter& f) { return -Half(f.len - 1 - f.anchor); }
int LastBand(const Filter& f, int out) { return Half(out - 1 + f.anchor); }

// acc[x] = sum over the taps, in order from 0, of coef[j] rows[j][x]: the
// same sums, term by term, as a per-pixel loop over the taps.
void Accumulate(float* __restrict acc, int n, const float* coef, const float* const* rows, int count) {
    for (int x = 0; x < n; ++x) acc[x] = 0.0f;
    for (int j = 0; j < count; ++j) {
        const float c = coef[j];
        const float* __restrict in = rows[j];
        for (int x = 0; x < n; ++x) acc[x] += c * in[x];
    }
}

}  // namespace

IppStatus ippiWTFwdInitAlloc_32f_C1R(IppiWTFwdSpec_32f_C1R** ppSpec, const Ipp32f* pTapsLow, int lenLow,
                                     int anchorLow, const Ipp32f* pTapsHigh, int lenHigh, int anchorHigh) {
    return InitAlloc(ppSpec, pTapsLow, lenLow, anchorLow, pTapsHigh, lenHigh, anchorHigh);
}

IppStatus ippiWTFwdFree_32f_C1R(IppiWTFwdSpec_32f_C1R* pSpec) {
    delete reinterpret_cast<Spec*>(pSpec);
    return ippStsNoErr;
}

IppStatus ippiWTInvInitAlloc_32f_C1R(IppiWTInvSpec_32f_C1R** ppSpec, const Ipp32f* pTapsLow, int lenLow,
                                     int anchorLow, const Ipp32f* pTapsHigh, int lenHigh, int anchorHigh) {
    return InitAlloc(ppSpec, pTapsLow, lenLow, anchorLow, pTapsHigh, lenHigh, anchorHigh);
}

IppStatus ippiWTInvFree_32f_C1R(IppiWTInvSpec_32f_C1R* pSpec) {
    delete reinterpret_cast<Spec*>(pSpec);
    return ippStsNoErr;
}

IppStatus ippiWTFwd_32f_C1R(const Ipp32f* pSrc, int srcStep, Ipp32f* pApproxDst, int approxStep,
                            Ipp32f* pDetailXDst, int detailXStep, Ipp32f* pDetailYDst, int detailYStep,
                            Ipp32f* pDetailXYDst, int detailXYStep, IppiSize dstRoiSize,
                            const IppiWTFwdSpec_32f_C1R* pSpec) {
    if (!pSrc || !pApproxDst || !pDetailXDst || !pDetailYDst || !pDetailXYDst || !pSpec) return ippStsNullPtrErr;
    if (!ipp_detail::ValidSize(dstRoiSize)) return ippStsSizeErr;
    if (srcStep <= 0 || approxStep <= 0 || detailXStep <= 0 || detailYStep <= 0 || detailXYStep <= 0)
        return ippStsStepErr;
    const Spec& spec = *reinterpret_cast<const Spec*>(pSpec);
    const Filter* filters[2] = {&spec.low, &spec.high};
    const int W = dstRoiSize.width, H = dstRoiSize.height;
    // Source offsets, relative to 2x, of the first and last samples any tap
    // reads; one band row y reads source rows 2y + first .. 2y + last.
    const int first = 1 - std::max(spec.low.anchor, spec.high.anchor);
    const int last = 1 + std::max(spec.low.len - 1 - spec.low.anchor, spec.high.len - 1 - spec.high.anchor);
    // Samples of a source row the taps read, from offset first.
    const int span = last - first + 1, samples = 2 * W - 1 + last - first, pairs = (samples + 1) / 2;
    return ipp_detail::Guard([&] {
        // Rows first: the low-pass and high-pass of each source row at the
        // band's columns, kept in a ring of span rows (row r in slot r mod
        // span) as the band rows move down by two source rows.
        std::vector<float> ring(static_cast<size_t>(span) * 2 * W), even(pairs), odd(pairs);
        std::vector<int> held(span, INT_MIN);
        auto filtered = [&](int r, int f) { return ring.data() + (static_cast<size_t>(((r % span) + span) % span) * 2 + f) * W; };
        auto filterRow = [&](int r) {
            // The row split into even and odd samples from offset first, so
            // that each tap reads a contiguous run.
            const Ipp32f* s = ipp_detail::Row(pSrc, srcStep, r) + first;
            for (int i = 0; i < samples / 2; ++i) {
                even[i] = s[2 * i];
                odd[i] = s[2 * i + 1];
            }
            if (samples & 1) even[samples / 2] = s[samples - 1];
            for (int f = 0; f < 2; ++f) {
                const Filter& filter = *filters[f];
                const float* in[kMaxTaps];
                for (int k = 0; k < filter.len; ++k) {
                    const int d = k + 1 - filter.anchor - first;
                    in[k] = (d & 1 ? odd.data() : even.data()) + d / 2;
                }
                Accumulate(filtered(r, f), W, filter.taps, in, filter.len);
            }
        };
        Ipp32f* bands[2][2] = {{pApproxDst, pDetailXDst}, {pDetailYDst, pDetailXYDst}};
        const int steps[2][2] = {{approxStep, detailXStep}, {detailYStep, detailXYStep}};
        for (int y = 0; y < H; ++y) {
            for (int r = 2 * y + first; r <= 2 * y + last; ++r) {
                int& slot = held[((r % span) + span) % span];
                if (slot != r) {
                    filterRow(r);
                    slot = r;
                }
            }
            // Columns: band [vertical filter][horizontal filter].
            for (int v = 0; v < 2; ++v) {
                const Filter& filter = *filters[v];
                for (int h = 0; h < 2; ++h) {
                    const float* in[kMaxTaps];
                    for (int j = 0; j < filter.len; ++j) in[j] = filtered(2 * y + j + 1 - filter.anchor, h);
                    Accumulate(ipp_detail::Row(bands[v][h], steps[v][h], y), W, filter.taps, in, filter.len);
                }
            }
        }
        return ippStsNoErr;
    });
}

IppStatus ippiWTInv_32f_C1R(const Ipp32f* pApproxSrc, int approxStep, const Ipp32f* pDetailXSrc, int detailXStep,
                            const Ipp32f* pDetailYSrc, int detailYStep, const Ipp32f* pDetailXYSrc,
                            int detailXYStep, IppiSize srcRoiSize, Ipp32f* pDst, int dstStep,
                            const IppiWTInvSpec_32f_C1R* pSpec) {
    if (!pApproxSrc || !pDetailXSrc || !pDetailYSrc || !pDetailXYSrc || !pDst || !pSpec) return ippStsNullPtrErr;
    if (!ipp_detail::ValidSize(srcRoiSize)) return ippStsSizeErr;
    if (approxStep <= 0 || detailXStep <= 0 || detailYStep <= 0 || detailXYStep <= 0 || dstStep <= 0)
        return ippStsStepErr;
    const Spec& spec = *reinterpret_cast<const Spec*>(pSpec);
    const int outW = 2 * srcRoiSize.width, outH = 2 * srcRoiSize.height, half = srcRoiSize.width;
    // Band columns that destination columns 0 .. outW - 1 read.
    const int xLo = std::min(FirstBand(spec.low), FirstBand(spec.high));
    const int cols = std::max(LastBand(spec.low, outW), LastBand(spec.high, outW)) - xLo + 1;
    return ipp_detail::Guard([&] {
        // Columns first: at every destination row, the vertical synthesis
        // of the bands low across x (approximation, detail Y) and of those
        // high across x (detail X, detail XY), for every band column.
        std::vector<float> lowCols(cols), highCols(cols), a(cols), b(cols), evenL(half), evenH(half);
        auto vertical = [&](float* out, const Ipp32f* lowBand, int lowStep, const Ipp32f* highBand, int highStep,
                            int v) {
            const Terms& lt = spec.lowTerms[v & 1];
            const Terms& ht = spec.highTerms[v & 1];
            const float* in[kMaxTaps];
            for (int j = 0; j < lt.count; ++j) in[j] = ipp_detail::Row(lowBand, lowStep, v / 2 + lt.delta[j]) + xLo;
            Accumulate(a.data(), cols, lt.coef, in, lt.count);
            for (int j = 0; j < ht.count; ++j) in[j] = ipp_detail::Row(highBand, highStep, v / 2 + ht.delta[j]) + xLo;
            Accumulate(b.data(), cols, ht.coef, in, ht.count);
            for (int c = 0; c < cols; ++c) out[c] = a[c] + b[c];
        };
        for (int v = 0; v < outH; ++v) {
            vertical(lowCols.data(), pApproxSrc, approxStep, pDetailYSrc, detailYStep, v);
            vertical(highCols.data(), pDetailXSrc, detailXStep, pDetailXYSrc, detailXYStep, v);
            // Rows: destination column 2i + p from band columns i + delta.
            Ipp32f* out = ipp_detail::Row(pDst, dstStep, v);
            for (int p = 0; p < 2; ++p) {
                const Terms& lt = spec.lowTerms[p];
                const Terms& ht = spec.highTerms[p];
                const float* in[kMaxTaps];
                for (int j = 0; j < lt.count; ++j) in[j] = lowCols.data() + lt.delta[j] - xLo;
                Accumulate(evenL.data(), half, lt.coef, in, lt.count);
                for (int j = 0; j < ht.count; ++j) in[j] = highCols.data() + ht.delta[j] - xLo;
                Accumulate(evenH.data(), half, ht.coef, in, ht.count);
                for (int i = 0; i < half; ++i) out[2 * i + p] = evenL[i] + evenH[i];
            }
        }
        return ippStsNoErr;
    });
}
