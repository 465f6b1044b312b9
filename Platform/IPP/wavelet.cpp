#include "ipp_wavelet.h"

#include "IppInternal.h"

#include <algorithm>
#include <new>
#include <vector>

namespace {

constexpr int kMaxTaps = 64;

struct Filter {
    float taps[kMaxTaps];
    int len;
    int anchor;
};

struct Spec {
    Filter low, high;
};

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
    Spec* made = new (std::nothrow) Spec(spec);
    if (!made) return ippStsMemAllocErr;
    *ppSpec = reinterpret_cast<Out*>(made);
    return ippStsNoErr;
}

// Floor of a / 2 for any sign.
int Half(int a) { return a >= 0 ? a / 2 : -((1 - a) / 2); }

// The band indices destination indices 0 .. out - 1 read through f: index
// (u + a - k) / 2 for the taps k of matching parity.
int FirstBand(const Filter& f) { return -Half(f.len - 1 - f.anchor); }
int LastBand(const Filter& f, int out) { return Half(out - 1 + f.anchor); }

// One destination index u synthesised from band(i) through f.
template <class Band>
float Synthesis(const Filter& f, int u, Band&& band) {
    float sum = 0;
    for (int k = 0; k < f.len; ++k) {
        const int twice = u + f.anchor - k;
        if (twice & 1) continue;
        sum += f.taps[f.len - 1 - k] * band(Half(twice));
    }
    return sum;
}

template <class T>
T* At(T* base, int step, int x, int y) {
    return ipp_detail::Row(base, step, y) + x;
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
    const int W = dstRoiSize.width, H = dstRoiSize.height;
    // Rows first: the low-pass and high-pass of every source row the
    // columns need, at the band's columns.
    const int top = 1 - std::max(spec.low.anchor, spec.high.anchor);
    const int bottom = 2 * (H - 1) + 1 + std::max(spec.low.len - 1 - spec.low.anchor, spec.high.len - 1 - spec.high.anchor);
    const int rows = bottom - top + 1;
    return ipp_detail::Guard([&] {
        std::vector<float> lowRows(static_cast<size_t>(rows) * W), highRows(static_cast<size_t>(rows) * W);
        for (int r = 0; r < rows; ++r) {
            const Ipp32f* s = ipp_detail::Row(pSrc, srcStep, top + r);
            float* lo = lowRows.data() + static_cast<size_t>(r) * W;
            float* hi = highRows.data() + static_cast<size_t>(r) * W;
            for (int x = 0; x < W; ++x) {
                float l = 0, h = 0;
                for (int k = 0; k < spec.low.len; ++k) l += spec.low.taps[k] * s[2 * x + k + 1 - spec.low.anchor];
                for (int k = 0; k < spec.high.len; ++k) h += spec.high.taps[k] * s[2 * x + k + 1 - spec.high.anchor];
                lo[x] = l;
                hi[x] = h;
            }
        }
        auto column = [&](const std::vector<float>& rowsOf, const Filter& f, int y, int x) {
            float sum = 0;
            for (int j = 0; j < f.len; ++j)
                sum += f.taps[j] * rowsOf[static_cast<size_t>(2 * y + j + 1 - f.anchor - top) * W + x];
            return sum;
        };
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                *At(pApproxDst, approxStep, x, y) = column(lowRows, spec.low, y, x);
                *At(pDetailXDst, detailXStep, x, y) = column(highRows, spec.low, y, x);
                *At(pDetailYDst, detailYStep, x, y) = column(lowRows, spec.high, y, x);
                *At(pDetailXYDst, detailXYStep, x, y) = column(highRows, spec.high, y, x);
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
    const int outW = 2 * srcRoiSize.width, outH = 2 * srcRoiSize.height;
    // Band indices that destination indices 0 .. out - 1 read.
    auto firstBand = [&](int) { return std::min(FirstBand(spec.low), FirstBand(spec.high)); };
    auto lastBand = [&](int out) { return std::max(LastBand(spec.low, out), LastBand(spec.high, out)); };
    const int xLo = firstBand(outW), cols = lastBand(outW) - xLo + 1;
    return ipp_detail::Guard([&] {
        // Columns first: at every destination row, the vertical synthesis
        // of the bands low across x (approximation, detail Y) and of those
        // high across x (detail X, detail XY), for every band column.
        std::vector<float> lowCols(static_cast<size_t>(cols)), highCols(static_cast<size_t>(cols));
        for (int v = 0; v < outH; ++v) {
            for (int c = 0; c < cols; ++c) {
                const int x = xLo + c;
                lowCols[c] = Synthesis(spec.low, v, [&](int y) { return *At(pApproxSrc, approxStep, x, y); }) +
                             Synthesis(spec.high, v, [&](int y) { return *At(pDetailYSrc, detailYStep, x, y); });
                highCols[c] = Synthesis(spec.low, v, [&](int y) { return *At(pDetailXSrc, detailXStep, x, y); }) +
                              Synthesis(spec.high, v, [&](int y) { return *At(pDetailXYSrc, detailXYStep, x, y); });
            }
            Ipp32f* out = ipp_detail::Row(pDst, dstStep, v);
            for (int u = 0; u < outW; ++u)
                out[u] = Synthesis(spec.low, u, [&](int x) { return lowCols[x - xLo]; }) +
                         Synthesis(spec.high, u, [&](int x) { return highCols[x - xLo]; });
        }
        return ippStsNoErr;
    });
}
