// Tent kernels, the one-dimensional passes and the CPU blurs.
//
// A tent of length n = a + b - 1 (a = (n + 1) / 2, b = n - a + 1) is a box of
// length a followed by a box of length b, so every tent pass runs as running
// sums: each result is the previous one plus the newest box minus the oldest,
// and each box follows its predecessor by one sample in and one out. The
// integer sums are exact, so 8-bit results equal those of the full kernel.
// The passes keep two sums per sample: the total and the leading box minus
// the trailing one.
//
// The horizontal pass walks along rows, each result waiting on the one
// before; it therefore runs on eight rows at once, interleaved so that the
// samples of one column of the eight rows lie together (a unit) and every
// vector lane follows its own row. The blurs stream eight rows at a time: the
// vertical pass into eight rows, their interleaving with the edge columns,
// the horizontal pass, and back into the destination rows.
#include "Blur.h"
#include "Toolkit2Internal.h"
#include "ipp_filter2.h"
#include "TargetClones.h"

#include <emmintrin.h>
#include <immintrin.h>

#include <atomic>
#include <cstring>

namespace Processors {

namespace detail {

TentDivider::TentDivider(uint32_t d) : bias(d / 2), mul(0), shift(32), inverse(0) {
    if (d <= 1) {  // (s + 1)(1 - 2^-32) rounds down to s
        bias = 1, mul = 0xFFFFFFFFu;
        return;
    }
    // u = s + d / 2 < 2^24 converts exactly; 1/d rounded up keeps u / d = q
    // from falling below q, and for d (q + 1) < 2^21 its error of under
    // 2^-22 keeps u / d <= q + 1 - 1/d at least 1/(2d) below q + 1, more
    // than half a unit in the last place there.
    if (d < kMaxFloatDivisor) inverse = std::nextafter(1.0f / static_cast<float>(d), 2.0f);
    // floor(u * mul / 2^shift) = floor(u / d) for every u <= top when mul =
    // ceil(2^shift / d) overshoots 2^shift / d by e / d with top * e < 2^shift.
    const uint64_t top = 255ull * d + d / 2;
    for (;; ++shift) {
        const uint64_t p = 1ull << shift, m = (p + d - 1) / d;
        if (top * (m * d - p) < p) {
            mul = static_cast<uint32_t>(m);
            return;
        }
    }
}

}  // namespace detail

using namespace detail;

namespace {

// Rows the horizontal pass runs at once.
constexpr int kRows = 8;

// Sum of the integer tent of length n.
int TentSum(int n) {
    const int k = (n + 1) / 2;
    return k * (k + 1) - ((n & 1) ? k : 0);
}

// The float tent's normalisation factor, in single precision.
float TentNorm(int n) {
    const int k = (n + 1) / 2;
    return 1.0f / ((k + 1) * 0.5f * k * 2 - ((n & 1) ? k : 0));
}

// Element i of the integer tent of length n.
inline int TentTap(int i, int n) { return i < (n + 1) / 2 ? i + 1 : n - i; }

bool IsTent(const int* kernel, int n, int divisor) {
    int64_t sum = 0;
    for (int i = 0; i < n; ++i) {
        if (kernel[i] != TentTap(i, n)) return false;
        sum += kernel[i];
    }
    return sum == divisor && divisor <= static_cast<int>(TentDivider::kMaxTentDivisor);
}

bool IsTent(const float* kernel, int n) {
    const float norm = TentNorm(n);
    for (int i = 0; i < n; ++i)
        if (kernel[i] != TentTap(i, n) * norm) return false;
    return true;
}

template <class T>
using SumOf = std::conditional_t<std::is_same<T, uint8_t>::value, int32_t, double>;

// Sums to samples: 8-bit sums divided by the kernel's sum and rounded to
// nearest (they are never negative), float sums times the norm.
template <class T>
struct Scale;
template <>
struct Scale<uint8_t> {
    explicit Scale(int n) : divide(static_cast<uint32_t>(TentSum(n))) {}
    Scale(int, int divisor) : divide(static_cast<uint32_t>(divisor)) {}
    uint8_t operator()(int32_t sum) const { return divide(static_cast<uint32_t>(sum)); }
    TentDivider divide;
};
template <>
struct Scale<float> {
    explicit Scale(int n) : factor(TentNorm(n)) {}
    Scale(int n, int) : Scale(n) {}
    float operator()(double sum) const { return static_cast<float>(sum * factor); }
    double factor;
};

std::atomic<bool> useVectorKernels{true};

bool HasAVX2() { return useVectorKernels.load(std::memory_order_relaxed) && CpuHasAvx2(); }

// Quotients of 32 sums, in order, as bytes.
__attribute__((target("avx2"), always_inline)) inline __m256i PackQuotients(__m256i q0, __m256i q1, __m256i q2,
                                                                           __m256i q3) {
    const __m256i bytes = _mm256_packus_epi16(_mm256_packus_epi32(q0, q1), _mm256_packus_epi32(q2, q3));
    return _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

// Eight bytes as 32-bit lanes; four floats as doubles.
__attribute__((target("avx2"), always_inline)) inline __m256i LoadBytes(const uint8_t* p) {
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}
__attribute__((target("avx2"), always_inline)) inline __m256d LoadFloats(const float* p) {
    return _mm256_cvtps_pd(_mm_loadu_ps(p));
}

// The divider in vector lanes: eight 8-bit sums (32-bit lanes) to their
// rounded quotients, in single precision where that is exact.
struct DivideVectors {
    __attribute__((target("avx2"), always_inline)) explicit DivideVectors(const TentDivider& d)
        : bias(_mm256_set1_epi32(static_cast<int>(d.bias))), mul(_mm256_set1_epi32(static_cast<int>(d.mul))),
          inverse(_mm256_set1_ps(d.inverse)), shift(_mm_cvtsi32_si128(d.shift - 32)), byFloat(d.inverse != 0) {}
    __attribute__((target("avx2"), always_inline)) __m256i operator()(__m256i sum) const {
        return OfBiased(_mm256_add_epi32(sum, bias));
    }
    // The quotients of sums that carry the bias already.
    __attribute__((target("avx2"), always_inline)) __m256i OfBiased(__m256i u) const {
        if (byFloat) return _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(u), inverse));
        const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(u, mul), 32);
        const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(u, 32), mul);
        return _mm256_srl_epi32(_mm256_blend_epi32(even, odd, 0xAA), shift);
    }
    __m256i bias, mul;
    __m256 inverse;
    __m128i shift;
    bool byFloat;
};

// The vertical pass's 8-bit store.
__attribute__((target("avx2"))) void DivideRowAVX2(const int32_t* total, uint8_t* out, int count,
                                                   const TentDivider& divide) {
    const DivideVectors quotient(divide);
    int e = 0;
    for (; e + 32 <= count; e += 32) {
        __m256i q[4];
        for (int i = 0; i < 4; ++i) q[i] = quotient(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(total + e + 8 * i)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + e), PackQuotients(q[0], q[1], q[2], q[3]));
    }
    for (; e < count; ++e) out[e] = divide(static_cast<uint32_t>(total[e]));
}

// Horizontal tent along a line of units of U samples: result x takes units
// x + anchor - n + 1 .. x + anchor of s.
template <class T, int U>
void LineTent(const T* s, T* d, int width, int n, int anchor, const Scale<T>& scale) {
    using Sum = SumOf<T>;
    const int a = (n + 1) / 2, b = n - a + 1;
    auto px = [&](int x) { return s + static_cast<ptrdiff_t>(x) * U; };
    Sum lead[U] = {}, trail[U] = {}, total[U] = {};
    const int r0 = anchor - b + 1;
    for (int u = 0; u < a; ++u)
        for (int c = 0; c < U; ++c) trail[c] += px(r0 - u)[c];
    for (int c = 0; c < U; ++c) lead[c] = total[c] = trail[c];
    for (int r = r0 + 1; r <= anchor; ++r)
        for (int c = 0; c < U; ++c) {
            lead[c] += Sum(px(r)[c]) - Sum(px(r - a)[c]);
            total[c] += lead[c];
        }
    Sum* const diff = lead;  // lead - trail from here on
    for (int c = 0; c < U; ++c) diff[c] -= trail[c];
    for (int x = 0;; ++x) {
        T* o = d + static_cast<ptrdiff_t>(x) * U;
        for (int c = 0; c < U; ++c) o[c] = scale(total[c]);
        if (x + 1 == width) break;
        const int j = x + 1 + anchor;
        const T *in = px(j), *out = px(j - a), *in2 = px(j - b + 1), *out2 = px(j - b + 1 - a);
        for (int c = 0; c < U; ++c) {
            diff[c] += Sum(in[c]) - Sum(out[c]);
            total[c] += diff[c];
            diff[c] -= Sum(in2[c]) - Sum(out2[c]);
        }
    }
}

// The AVX2 kernels' sums: 8-bit samples in eight 32-bit lanes, stored as
// rounded quotients; float samples in four double lanes, stored times the norm.
#define TR_AVX2 __attribute__((target("avx2"), always_inline)) inline
struct ByteLanes {
    using Sample = uint8_t;
    using Vec = __m256i;
    static constexpr int kLanes = 8;
    explicit TR_AVX2 ByteLanes(const Scale<uint8_t>& scale) : divide(scale.divide) {}
    static TR_AVX2 Vec Zero() { return _mm256_setzero_si256(); }
    static TR_AVX2 Vec Add(Vec a, Vec b) { return _mm256_add_epi32(a, b); }
    static TR_AVX2 Vec Sub(Vec a, Vec b) { return _mm256_sub_epi32(a, b); }
    static TR_AVX2 Vec Load(const uint8_t* p) { return LoadBytes(p); }
    static TR_AVX2 Vec LoadSum(const int32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static TR_AVX2 void StoreSum(int32_t* p, Vec v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    // The kernels' totals carry the divider's bias, added once where they start.
    TR_AVX2 Vec Biased(Vec sum) const { return Add(sum, divide.bias); }
    TR_AVX2 Vec Unbiased(Vec sum) const { return Sub(sum, divide.bias); }
    TR_AVX2 Vec Quotient(Vec total) const { return divide.OfBiased(total); }
    template <int V>
    TR_AVX2 void Store(uint8_t* o, const Vec* total, ptrdiff_t = kLanes) const {
        if constexpr (V == 4) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), Pack(total));
        } else {
            static_assert(V == 1, "8 or 32 bytes at a time");
            const __m256i q = Quotient(total[0]);
            const __m128i w = _mm_packus_epi32(_mm256_castsi256_si128(q), _mm256_extracti128_si256(q, 1));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_packus_epi16(w, w));
        }
    }
    // The quotients of four vectors, in order, as 32 bytes.
    TR_AVX2 __m256i Pack(const Vec* total) const {
        return PackQuotients(Quotient(total[0]), Quotient(total[1]), Quotient(total[2]), Quotient(total[3]));
    }
    DivideVectors divide;
};

// 8 x 8 transpose of 32-bit elements in place: v[j] gets element j of v[0..7].
TR_AVX2 void Transpose8x8(__m256i v[8]) {
    __m256i t[8], u[8];
    for (int h = 0; h < 8; h += 4) {
        t[h] = _mm256_unpacklo_epi32(v[h], v[h + 1]), t[h + 1] = _mm256_unpackhi_epi32(v[h], v[h + 1]);
        t[h + 2] = _mm256_unpacklo_epi32(v[h + 2], v[h + 3]), t[h + 3] = _mm256_unpackhi_epi32(v[h + 2], v[h + 3]);
        // Elements j and j + 4 of v[h .. h + 3], j = 0 .. 3.
        u[h] = _mm256_unpacklo_epi64(t[h], t[h + 2]), u[h + 1] = _mm256_unpackhi_epi64(t[h], t[h + 2]);
        u[h + 2] = _mm256_unpacklo_epi64(t[h + 1], t[h + 3]), u[h + 3] = _mm256_unpackhi_epi64(t[h + 1], t[h + 3]);
    }
    for (int j = 0; j < 4; ++j) {
        v[j] = _mm256_permute2x128_si256(u[j], u[j + 4], 0x20);
        v[j + 4] = _mm256_permute2x128_si256(u[j], u[j + 4], 0x31);
    }
}

struct FloatLanes {
    using Sample = float;
    using Vec = __m256d;
    static constexpr int kLanes = 4;
    explicit TR_AVX2 FloatLanes(const Scale<float>& scale) : factor(scale.factor) {}
    static TR_AVX2 Vec Zero() { return _mm256_setzero_pd(); }
    static TR_AVX2 Vec Add(Vec a, Vec b) { return _mm256_add_pd(a, b); }
    static TR_AVX2 Vec Sub(Vec a, Vec b) { return _mm256_sub_pd(a, b); }
    static TR_AVX2 Vec Load(const float* p) { return LoadFloats(p); }
    static TR_AVX2 Vec LoadSum(const double* p) { return _mm256_loadu_pd(p); }
    TR_AVX2 Vec Biased(Vec sum) const { return sum; }
    TR_AVX2 Vec Unbiased(Vec sum) const { return sum; }
    static TR_AVX2 void StoreSum(double* p, Vec v) { _mm256_storeu_pd(p, v); }
    // Vector v at o + v step.
    template <int V>
    TR_AVX2 void Store(float* o, const Vec* total, ptrdiff_t step = kLanes) const {
        for (int v = 0; v < V; ++v) _mm_storeu_ps(o + v * step, Result(total[v]));
    }
    TR_AVX2 __m128 Result(Vec total) const { return _mm256_cvtpd_ps(_mm256_mul_pd(total, _mm256_set1_pd(factor))); }
    double factor;
};

// Where LineTentAVX2 stores: result x into unit x of a line.
template <class Lanes, int U>
struct IntoUnits {
    typename Lanes::Sample* d;
    template <int V>
    TR_AVX2 void Put(const Lanes& lanes, int x, const typename Lanes::Vec* total) const {
        lanes.template Store<V>(d + ptrdiff_t(x) * U, total);
    }
};

// Where LineTentAVX2 stores four-float pixels of four rows (one per vector):
// into the destination rows, alpha taken from channel srcAlpha of the source
// rows unless it is negative, then the channel order reversed if asked.
struct IntoFloatRows {
    float* rows[4];
    const float* src[4];
    int srcAlpha;
    bool reverse;
    template <int V>
    TR_AVX2 void Put(const FloatLanes& lanes, int x, const __m256d* total) const {
        static_assert(V == 4, "one vector per row");
        const __m128 alpha = _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_setr_epi32(0, 1, 2, 3), _mm_set1_epi32(srcAlpha)));
        for (int v = 0; v < 4; ++v) {
            __m128 p = lanes.Result(total[v]);
            p = _mm_blendv_ps(p, _mm_loadu_ps(src[v] + 4 * ptrdiff_t(x)), alpha);
            if (reverse) p = _mm_shuffle_ps(p, p, 0x1B);
            _mm_storeu_ps(rows[v] + 4 * ptrdiff_t(x), p);
        }
    }
};

// The running sums of one tent step of V vectors: diff (leading box minus
// trailing box) takes the new sample in and the leading box's oldest out,
// total takes diff, and diff gives the trailing box's new sample back and
// takes its oldest. For even lengths the two boxes meet, so the leading
// box's oldest sample is the trailing box's newest; for odd ones the
// trailing box's newest becomes the leading box's oldest one step later
// (carried in `next`).
template <class Lanes, int V, bool Even, class Load>
__attribute__((target("avx2"), always_inline)) inline void TentStep(typename Lanes::Vec* diff,
                                                                   typename Lanes::Vec* total,
                                                                   typename Lanes::Vec* next, Load load) {
#pragma GCC unroll 4
    for (int v = 0; v < V; ++v) {
        const auto in = load(0, v), out2 = load(3, v);
        if constexpr (Even) {
            const auto mid = load(1, v);
            diff[v] = Lanes::Add(diff[v], Lanes::Sub(in, mid));
            total[v] = Lanes::Add(total[v], diff[v]);
            diff[v] = Lanes::Add(diff[v], Lanes::Sub(out2, mid));
        } else {
            const auto in2 = load(2, v);
            diff[v] = Lanes::Add(diff[v], Lanes::Sub(in, next[v]));
            total[v] = Lanes::Add(total[v], diff[v]);
            diff[v] = Lanes::Sub(diff[v], Lanes::Sub(in2, out2));
            next[v] = in2;
        }
    }
}

// LineTent over V vectors of lanes of each unit of U samples (from s on).
template <class Lanes, int V, int U, bool Even, class Out>
__attribute__((target("avx2"))) void LineTentAVX2(const typename Lanes::Sample* s, const Out& to, int width,
                                                  int n, int anchor, const Lanes& given) {
    using Vec = typename Lanes::Vec;
    // Taken by reference (values holding 32-byte vectors go on the stack
    // anyway) and copied: the local copies stay in registers.
    const Lanes lanes = given;
    const Out out = to;
    const int a = (n + 1) / 2, b = n - a + 1;
    auto load = [s](int x, int v) __attribute__((target("avx2"))) {
        return Lanes::Load(s + ptrdiff_t(x) * U + Lanes::kLanes * v);
    };
    Vec diff[V], total[V], next[V];
    const int r0 = anchor - b + 1;
    for (int v = 0; v < V; ++v) {
        Vec trail = Lanes::Zero();
        for (int u = 0; u < a; ++u) trail = Lanes::Add(trail, load(r0 - u, v));
        Vec lead = total[v] = trail;
        for (int r = r0 + 1; r <= anchor; ++r) {
            lead = Lanes::Add(lead, Lanes::Sub(load(r, v), load(r - a, v)));
            total[v] = Lanes::Add(total[v], lead);
        }
        diff[v] = Lanes::Sub(lead, trail);
        total[v] = lanes.Biased(total[v]);
        if constexpr (!Even) next[v] = load(anchor + 1 - a, v);
    }
    for (int x = 0;; ++x) {
        out.template Put<V>(lanes, x, total);
        if (x + 1 == width) break;
        const int j = x + 1 + anchor;
        // The samples in and out of the leading box, then of the trailing one.
        const ptrdiff_t at[4] = {j, j - a, j - b + 1, j - b + 1 - a};
        TentStep<Lanes, V, Even>(diff, total, next, [&](int k, int v) __attribute__((target("avx2"), always_inline)) {
            return Lanes::Load(s + at[k] * U + Lanes::kLanes * v);
        });
    }
}

template <class Lanes, int V, int U, class Out>
__attribute__((target("avx2"))) void LineTentAVX2(const typename Lanes::Sample* s, const Out& out, int width,
                                                  int n, int anchor,
                                                  const Scale<typename Lanes::Sample>& scale) {
    const Lanes lanes(scale);
    if (n % 2 == 0)
        LineTentAVX2<Lanes, V, U, true>(s, out, width, n, anchor, lanes);
    else
        LineTentAVX2<Lanes, V, U, false>(s, out, width, n, anchor, lanes);
}

// The vertical pass's sums advanced over `rows` windows at once, V vectors
// of lanes at a time held in registers: each window's result row stored.
// diff holds the leading box minus the trailing one.
// Rows, when not 0, fixes the number of windows so that each row's loads
// have their own place in the code (and a stride the processor follows).
// ToUnits (8-bit, kRows windows): the windows' destinations are the lanes of
// a line of units of kRows four-byte pixels (window r's at byte 4 r), and
// each group's 8 x 8 pixels go there transposed.
template <class Lanes, int V, bool Even, int Rows, bool ToUnits = false, class Sum, class Window>
__attribute__((target("avx2"))) void SlideRowsAVX2(Sum* diff, Sum* total, const Window* windows, int rows, int count,
                                                   ptrdiff_t step, const Scale<typename Lanes::Sample>& scale) {
    static_assert(!ToUnits || (std::is_same<Lanes, ByteLanes>::value && V == 4 && Rows == kRows),
                  "eight windows of 32 bytes");
    if constexpr (Rows != 0) rows = Rows;
    using Vec = typename Lanes::Vec;
    constexpr int G = V * Lanes::kLanes;
    const Lanes lanes(scale);
    int e = 0;
    for (; e + G <= count; e += G) {
        Vec d[V], s[V], next[V];
        for (int v = 0; v < V; ++v) {
            d[v] = Lanes::LoadSum(diff + e + Lanes::kLanes * v);
            s[v] = lanes.Biased(Lanes::LoadSum(total + e + Lanes::kLanes * v));
            if constexpr (!Even) next[v] = Lanes::Load(windows[0].out + e + Lanes::kLanes * v);
        }
        __m256i packed[kRows];  // ToUnits: each window's 32 bytes
#pragma GCC unroll 8
        for (int r = 0; r < rows; ++r) {
            const Window& w = windows[r];
            const typename Lanes::Sample* at[4] = {w.in + e, w.out + e, w.in2 + e, w.out2 + e};
            TentStep<Lanes, V, Even>(d, s, next, [&](int k, int v) __attribute__((target("avx2"), always_inline)) {
                return Lanes::Load(at[k] + Lanes::kLanes * v);
            });
            if constexpr (ToUnits)
                packed[r] = lanes.Pack(s);
            else
                lanes.template Store<V>(w.dst + e / Lanes::kLanes * step, s, step);
        }
        if constexpr (ToUnits) {
            Transpose8x8(packed);
            for (int k = 0; k < kRows; ++k)
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(windows[0].dst + (e / 4 + k) * 4 * kRows), packed[k]);
        }
        for (int v = 0; v < V; ++v) {
            Lanes::StoreSum(diff + e + Lanes::kLanes * v, d[v]);
            Lanes::StoreSum(total + e + Lanes::kLanes * v, lanes.Unbiased(s[v]));
        }
    }
    for (; e < count; ++e)
        for (int r = 0; r < rows; ++r) {
            const Window& w = windows[r];
            diff[e] += Sum(w.in[e]) - Sum(w.out[e]);
            total[e] += diff[e];
            diff[e] -= Sum(w.in2[e]) - Sum(w.out2[e]);
            if constexpr (ToUnits)
                w.dst[e / 4 * 4 * kRows + e % 4] = scale(total[e]);
            else
                w.dst[e / Lanes::kLanes * step + e % Lanes::kLanes] = scale(total[e]);
        }
}
// Vertical tent over rows of count samples; row(r) gives row r of the source.
// Window of result row y: rows j - n + 1 .. j with j = y + anchor.
template <class T>
class ColumnSums {
public:
    using Sum = SumOf<T>;
    static size_t Bytes(int count) { return 3 * sizeof(Sum) * static_cast<size_t>(count); }
    ColumnSums(void* memory, int count, int n)
        : diff_(static_cast<Sum*>(memory)), trail_(diff_ + count), total_(trail_ + count), count_(count),
          a_((n + 1) / 2), b_(n - (n + 1) / 2 + 1) {}

    template <class RowFn>
    void Start(RowFn row, int j) {
        const int r0 = j - b_ + 1;
        std::fill(trail_, trail_ + count_, Sum(0));
        // Rows repeated at the picture's edge are added at once.
        for (int u = 0; u < a_;) {
            const T* s = row(r0 - u);
            int times = 1;
            while (u + times < a_ && row(r0 - u - times) == s) ++times;
            AddTimes(trail_, s, times, count_);
            u += times;
        }
        std::copy(trail_, trail_ + count_, diff_);  // the leading box
        std::copy(trail_, trail_ + count_, total_);
        for (int r = r0 + 1; r <= j; ++r) Grow(diff_, total_, row(r), row(r - a_), count_);
        for (int e = 0; e < count_; ++e) diff_[e] -= trail_[e];
    }
    // The windows ending at j .. j + rows - 1, each following the one before,
    // into out[0 .. rows - 1]; results in groups of four samples step samples
    // apart when step is not 0 (8-bit: the lanes of kRows windows in a line of
    // units).
    template <class RowFn>
    void Advance(RowFn row, int j, int rows, T* const* out, const Scale<T>& scale, ptrdiff_t step = 0) {
        if (rows <= 0) return;
        constexpr bool bytes = std::is_same<T, uint8_t>::value;
        if (HasAVX2() && (!bytes || step == 0 || rows == kRows)) {
            Window windows[kRows];
            for (int r = 0; r < rows; ++r)
                windows[r] = {row(j + r), row(j + r - a_), row(j + r - b_ + 1), row(j + r - b_ + 1 - a_), out[r]};
            const ptrdiff_t to = step ? step : Lanes::kLanes;
            // Even lengths: the boxes meet (b = a + 1).
            const bool even = b_ == a_ + 1;
            auto slide = [&](auto fixed, auto toUnits) {
                constexpr int Rows = decltype(fixed)::value;
                constexpr bool ToUnits = decltype(toUnits)::value;
                if (even)
                    SlideRowsAVX2<Lanes, kGroup, true, Rows, ToUnits>(diff_, total_, windows, rows, count_, to, scale);
                else
                    SlideRowsAVX2<Lanes, kGroup, false, Rows, ToUnits>(diff_, total_, windows, rows, count_, to, scale);
            };
            if constexpr (bytes) {
                if (step != 0) return slide(std::integral_constant<int, kRows>{}, std::true_type{});
            }
            if (rows == kRows)
                slide(std::integral_constant<int, kRows>{}, std::false_type{});
            else
                slide(std::integral_constant<int, 0>{}, std::false_type{});
            return;
        }
        for (int r = 0; r < rows; ++r) {
            const int k = j + r;
            Slide(diff_, total_, row(k), row(k - a_), row(k - b_ + 1), row(k - b_ + 1 - a_), count_);
            if (step == 0)
                Store(out[r], scale);
            else
                for (int e = 0; e < count_; ++e) out[r][e / 4 * step + e % 4] = scale(total_[e]);
        }
    }
    void Store(T* out, const Scale<T>& scale) const {
        if constexpr (std::is_same<T, uint8_t>::value) {
            if (HasAVX2()) return DivideRowAVX2(total_, out, count_, scale.divide);
        }
        Put(out, total_, count_, scale);
    }

    // The rows one result reads: in and out of the leading box, in and out of
    // the trailing one, and the result row.
    struct Window {
        const T *in, *out, *in2, *out2;
        T* dst;
    };

private:
    // The AVX2 lanes and the vectors of them the vertical pass holds per sample group.
    using Lanes = std::conditional_t<std::is_same<T, uint8_t>::value, ByteLanes, FloatLanes>;
    static constexpr int kGroup = std::is_same<T, uint8_t>::value ? 4 : 2;

    // The loops of the vertical pass, also built for wider vectors.
    TR_TARGET_CLONES("avx2", "default") static void Slide(Sum* __restrict diff, Sum* __restrict total,
                                                          const T* __restrict in, const T* __restrict out,
                                                          const T* __restrict in2, const T* __restrict out2,
                                                          int count) {
        for (int e = 0; e < count; ++e) {
            diff[e] += Sum(in[e]) - Sum(out[e]);
            total[e] += diff[e];
            diff[e] -= Sum(in2[e]) - Sum(out2[e]);
        }
    }
    TR_TARGET_CLONES("avx2", "default") static void Put(T* __restrict out,
                                                                      const Sum* __restrict total, int count,
                                                                      const Scale<T>& scale) {
        const Scale<T> s = scale;
        for (int e = 0; e < count; ++e) out[e] = s(total[e]);
    }
    TR_TARGET_CLONES("avx2", "default") static void AddTimes(Sum* __restrict acc, const T* __restrict s,
                                                                           int times, int count) {
        for (int e = 0; e < count; ++e) acc[e] += Sum(s[e]) * times;
    }
    TR_TARGET_CLONES("avx2", "default") static void Grow(Sum* __restrict lead, Sum* __restrict total,
                                                                       const T* __restrict in,
                                                                       const T* __restrict out, int count) {
        for (int e = 0; e < count; ++e) {
            lead[e] += Sum(in[e]) - Sum(out[e]);
            total[e] += lead[e];
        }
    }

    // diff_: the leading box minus the trailing one; trail_: room for Start.
    Sum *diff_, *trail_, *total_;
    int count_, a_, b_;
};

// The horizontal pass over kRows interleaved rows of C-sample pixels.
template <class T, int C>
void UnitsTent(const T* s, T* d, int width, int n, int anchor, const Scale<T>& scale) {
    constexpr int U = kRows * C;
    if (HasAVX2()) {
        if constexpr (std::is_same<T, uint8_t>::value) {
            return LineTentAVX2<ByteLanes, U / 8, U>(s, IntoUnits<ByteLanes, U>{d}, width, n, anchor, scale);
        } else if constexpr (U == 8) {
            return LineTentAVX2<FloatLanes, 2, U>(s, IntoUnits<FloatLanes, U>{d}, width, n, anchor, scale);
        } else {
            static_assert(U % 16 == 0, "float units of 8 or a multiple of 16");
            for (int lane = 0; lane < U; lane += 16)
                LineTentAVX2<FloatLanes, 4, U>(s + lane, IntoUnits<FloatLanes, U>{d + lane}, width, n, anchor, scale);
            return;
        }
    }
    LineTent<T, U>(s, d, width, n, anchor, scale);
}

// The horizontal pass of eight interleaved rows of four-float pixels
// straight into the rows `to` (AVX2 only), finished as IntoFloatRows says.
void UnitsTentIntoRows(const float* s, float* const to[kRows], const float* const src[kRows], int width, int n,
                       int anchor, const Scale<float>& scale, int srcAlpha, bool reverse) {
    for (int half = 0; half < kRows; half += 4) {
        const IntoFloatRows out{{to[half], to[half + 1], to[half + 2], to[half + 3]},
                                {src[half], src[half + 1], src[half + 2], src[half + 3]},
                                srcAlpha,
                                reverse};
        LineTentAVX2<FloatLanes, 4, 4 * kRows>(s + 4 * half, out, width, n, anchor, scale);
    }
}

// 4 x 4 transpose of 32-bit elements: out[j] gets element j of in[0..3].
inline void Transpose4x4(const uint8_t* const in[4], uint8_t* const out[4]) {
    auto load = [&](int i) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(in[i])); };
    const __m128i r0 = load(0), r1 = load(1), r2 = load(2), r3 = load(3);
    const __m128i t0 = _mm_unpacklo_epi32(r0, r1), t1 = _mm_unpacklo_epi32(r2, r3);
    const __m128i t2 = _mm_unpackhi_epi32(r0, r1), t3 = _mm_unpackhi_epi32(r2, r3);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out[0]), _mm_unpacklo_epi64(t0, t1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out[1]), _mm_unpackhi_epi64(t0, t1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out[2]), _mm_unpacklo_epi64(t2, t3));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out[3]), _mm_unpackhi_epi64(t2, t3));
}

// 8 x 8 transpose of bytes: out[j] gets byte j of in[0..7].
inline void Transpose8x8(const uint8_t* const in[8], uint8_t* const out[8]) {
    auto load = [&](int i) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in[i])); };
    const __m128i t0 = _mm_unpacklo_epi8(load(0), load(1)), t1 = _mm_unpacklo_epi8(load(2), load(3));
    const __m128i t2 = _mm_unpacklo_epi8(load(4), load(5)), t3 = _mm_unpacklo_epi8(load(6), load(7));
    const __m128i u0 = _mm_unpacklo_epi16(t0, t1), u1 = _mm_unpackhi_epi16(t0, t1);
    const __m128i u2 = _mm_unpacklo_epi16(t2, t3), u3 = _mm_unpackhi_epi16(t2, t3);
    const __m128i v[4] = {_mm_unpacklo_epi32(u0, u2), _mm_unpackhi_epi32(u0, u2), _mm_unpacklo_epi32(u1, u3),
                          _mm_unpackhi_epi32(u1, u3)};
    for (int j = 0; j < 4; ++j) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out[2 * j]), v[j]);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out[2 * j + 1]), _mm_unpackhi_epi64(v[j], v[j]));
    }
}

// Pixels of E bytes between kRows rows and a line of units: unit x holds
// pixel x of rows 0 .. kRows - 1 in order. Interleave fills count units from
// the rows, Deinterleave the rows from count units.
template <int E, bool ToUnits>
void Reorder(uint8_t* const rows[kRows], uint8_t* line, int count) {
    static_assert(kRows == 8, "the transposes take eight rows");
    auto unit = [&](int x, int r) { return line + (static_cast<ptrdiff_t>(x) * kRows + r) * E; };
    auto pixel = [&](int x, int r) { return rows[r] + static_cast<ptrdiff_t>(x) * E; };
    int x = 0;
    if constexpr (E == 1) {
        for (; x + 8 <= count; x += 8) {
            const uint8_t* in[8];
            uint8_t* out[8];
            for (int i = 0; i < 8; ++i) {
                in[i] = ToUnits ? pixel(x, i) : unit(x + i, 0);
                out[i] = ToUnits ? unit(x + i, 0) : pixel(x, i);
            }
            Transpose8x8(in, out);
        }
    } else if constexpr (E == 4) {
        for (; x + 4 <= count; x += 4)
            for (int half = 0; half < kRows; half += 4) {
                const uint8_t* in[4];
                uint8_t* out[4];
                for (int i = 0; i < 4; ++i) {
                    in[i] = ToUnits ? pixel(x, half + i) : unit(x + i, half);
                    out[i] = ToUnits ? unit(x + i, half) : pixel(x, half + i);
                }
                Transpose4x4(in, out);
            }
    }
    for (; x < count; ++x)
        for (int r = 0; r < kRows; ++r) {
            if (ToUnits)
                std::memcpy(unit(x, r), pixel(x, r), E);
            else
                std::memcpy(pixel(x, r), unit(x, r), E);
        }
}

template <class T, int C>
void Interleave(const T* const rows[kRows], T* line, int count) {
    Reorder<C * sizeof(T), true>(const_cast<uint8_t* const*>(reinterpret_cast<const uint8_t* const*>(rows)),
                                 reinterpret_cast<uint8_t*>(line), count);
}
template <class T, int C>
void Deinterleave(const T* line, T* const rows[kRows], int count) {
    Reorder<C * sizeof(T), false>(reinterpret_cast<uint8_t* const*>(rows),
                                  const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(line)), count);
}

void FinishRow(uint8_t* d, const uint8_t* s, int w, bool reverse, int srcAlpha, int dstAlpha);

// Where LineTentAVX2 stores 8-bit units of C-byte pixels: gathered kRows
// units at a time in `ring` (in the first level of cache), then transposed
// into the destination rows. Four-byte pixels are reversed if asked, then
// take their alpha byte dstAlpha from byte srcAlpha of the source rows
// unless srcAlpha is negative.
template <int C>
struct IntoByteRows {
    static constexpr int U = kRows * C;
    uint8_t* rows[kRows];
    const uint8_t* src[kRows];
    uint8_t* ring;  // kRows units
    int width, srcAlpha, dstAlpha;
    bool reverse;
    __m256i reverseBytes, alphaBytes, keep;  // shuffles and mask of Finish

    __attribute__((target("avx2"))) IntoByteRows(uint8_t* const to[kRows], const uint8_t* const from[kRows],
                                                 uint8_t* ring_, int width_, int srcAlpha_, int dstAlpha_,
                                                 bool reverse_)
        : ring(ring_), width(width_), srcAlpha(srcAlpha_), dstAlpha(dstAlpha_), reverse(reverse_) {
        alignas(32) uint8_t rev[32], alpha[32], kept[32];
        for (int i = 0; i < 32; ++i) {
            rev[i] = static_cast<uint8_t>(i % 16 / 4 * 4 + 3 - i % 4);
            const bool isAlpha = i % 4 == dstAlpha;
            alpha[i] = isAlpha && srcAlpha >= 0 ? static_cast<uint8_t>(i % 16 / 4 * 4 + srcAlpha) : 0x80;
            kept[i] = isAlpha && srcAlpha >= 0 ? 0 : 0xFF;
        }
        reverseBytes = _mm256_load_si256(reinterpret_cast<const __m256i*>(rev));
        alphaBytes = _mm256_load_si256(reinterpret_cast<const __m256i*>(alpha));
        keep = _mm256_load_si256(reinterpret_cast<const __m256i*>(kept));
        for (int r = 0; r < kRows; ++r) rows[r] = to[r], src[r] = from[r];
    }

    template <int V>
    TR_AVX2 void Put(const ByteLanes& lanes, int x, const __m256i* total) const {
        lanes.template Store<V>(ring + x % kRows * U, total);
        if (x % kRows == kRows - 1)
            Flush(x - (kRows - 1));
        else if (x == width - 1)
            FlushPart(x - x % kRows, x % kRows + 1);
    }

private:
    // Eight pixels of every row from x0 on.
    TR_AVX2 void Flush(int x0) const {
        if constexpr (C == 1) {
            const uint8_t* in[kRows];
            uint8_t* out[kRows];
            for (int r = 0; r < kRows; ++r) in[r] = ring + r * U, out[r] = rows[r] + x0;
            Transpose8x8(in, out);
        } else {
            static_assert(C == 4 && kRows == 8, "an 8 x 8 transpose of four-byte pixels");
            __m256i v[kRows];
            for (int k = 0; k < kRows; ++k) v[k] = _mm256_load_si256(reinterpret_cast<const __m256i*>(ring) + k);
            Transpose8x8(v);
            for (int r = 0; r < kRows; ++r) Finish(v[r], r, x0);
        }
    }
    TR_AVX2 void Finish(__m256i p, int r, int x0) const {
        if (reverse) p = _mm256_shuffle_epi8(p, reverseBytes);
        if (srcAlpha >= 0)
            p = _mm256_or_si256(_mm256_and_si256(p, keep),
                                _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src[r] + 4 * x0)),
                                                    alphaBytes));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(rows[r] + 4 * x0), p);
    }
    // The last count (< kRows) pixels of every row from x0 on.
    void FlushPart(int x0, int count) const {
        uint8_t* at[kRows];
        for (int r = 0; r < kRows; ++r) at[r] = rows[r] + x0 * C;
        Deinterleave<uint8_t, C>(ring, at, count);
        if constexpr (C == 4) {
            if (reverse || srcAlpha >= 0)
                for (int r = 0; r < kRows; ++r) FinishRow(at[r], src[r] + x0 * C, count, reverse, srcAlpha, dstAlpha);
        }
    }
};

// The horizontal pass of eight interleaved 8-bit rows straight into the
// rows `to` (AVX2 only), finished as IntoByteRows says; ring holds kRows
// units, 32-byte aligned.
template <int C>
void UnitsTentIntoByteRows(const uint8_t* s, uint8_t* const to[kRows], const uint8_t* const src[kRows], int width,
                           int n, int anchor, const Scale<uint8_t>& scale, int srcAlpha, int dstAlpha, bool reverse,
                           uint8_t* ring) {
    const IntoByteRows<C> out(to, src, ring, width, srcAlpha, dstAlpha, reverse);
    LineTentAVX2<ByteLanes, C, kRows * C>(s, out, width, n, anchor, scale);
}
#undef TR_AVX2

// Region of a pass: src read from (srcX, srcY), result at (dstX, dstY).
struct Pass {
    int srcX, srcY, dstX, dstY;
    IppiSize roi;
    int anchor;
};

// The window of every result pixel must lie inside src, and the result inside dst.
bool ColumnPass(const CFrame* src, const CFrame* dst, int n, int mx, int my, Pass* p) {
    if (n < 1 || mx < 0 || my < 0 || my >= n || 2 * my < n - 1) return false;
    const int w = std::min(dst->width, src->width - 2 * mx);
    const int h = std::min({dst->height, src->height - n, src->height - 2 * my});
    if (w <= 0 || h <= 0) return false;
    const int dx = dst->width - w < 2 * mx ? 0 : mx;
    const int dy = dst->height - h < n ? 0 : my + (dst->height - h - n) / 2;
    *p = {mx, my, dx, dy, {w, h}, my};
    return dx + w <= dst->width && dy + h <= dst->height;
}

bool RowPass(const CFrame* src, const CFrame* dst, int n, int mx, int my, Pass* p) {
    if (n < 1 || mx < 0 || my < 0 || mx >= n || 2 * mx < n - 1) return false;
    const int w = std::min({dst->width, src->width - n + (n & 1), src->width - 2 * mx});
    const int h = std::min(dst->height, src->height - 2 * my);
    if (w <= 0 || h <= 0) return false;
    const int dx = dst->width - w < n ? 0 : mx + (dst->width - w - n) / 2;
    const int dy = dst->height - h < 2 * my ? 0 : my;
    *p = {mx, my, dx, dy, {w, h}, mx};
    return dx + w <= dst->width && dy + h <= dst->height;
}

// Which primitive family a frame takes.
enum class Kind { None, U8C4, F32C4, U8C1, F32C1 };

Kind KindOf(const CFrame* f) {
    if (Is8u4(f)) return Kind::U8C4;
    if (Is32f4(f)) return Kind::F32C4;
    if (Is8u1(f)) return Kind::U8C1;
    if (Is32f1(f)) return Kind::F32C1;
    return Kind::None;
}

// fn(T{}, std::integral_constant<int, C>) for a kind.
template <class Fn>
bool WithSample(Kind kind, Fn&& fn) {
    switch (kind) {
        case Kind::U8C4: return fn(uint8_t{}, std::integral_constant<int, 4>{});
        case Kind::F32C4: return fn(float{}, std::integral_constant<int, 4>{});
        case Kind::U8C1: return fn(uint8_t{}, std::integral_constant<int, 1>{});
        case Kind::F32C1: return fn(float{}, std::integral_constant<int, 1>{});
        default: return false;
    }
}

// A tent pass by running sums over the pass region.
template <bool Column, class T, int C>
bool TentPass(const uint8_t* s, int srcStep, uint8_t* d, int dstStep, const Pass& p, int n, int written,
              const Scale<T>& scale) {
    const int count = p.roi.width * C;
    auto srcRow = [&](int r) { return reinterpret_cast<const T*>(s + static_cast<ptrdiff_t>(r) * srcStep); };
    auto dstRow = [&](int r) { return reinterpret_cast<T*>(d + static_cast<ptrdiff_t>(r) * dstStep); };
    // Rows of all channels, copied into the destination's first `written` channels.
    auto copyWritten = [&](const T* from, T* to) {
        for (int x = 0; x < p.roi.width; ++x)
            for (int c = 0; c < written; ++c) to[x * C + c] = from[x * C + c];
    };
    ScratchMemory scratch(nullptr);
    if constexpr (Column) {
        void *sums, *spare;
        if (!scratch.Reserve({ColumnSums<T>::Bytes(count), sizeof(T) * count * kRows}, {&sums, &spare}))
            return false;
        ColumnSums<T> column(sums, count, n);
        for (int y0 = 0; y0 < p.roi.height; y0 += kRows) {
            const int rows = std::min(kRows, p.roi.height - y0);
            T* to[kRows];
            for (int r = 0; r < rows; ++r) to[r] = written == C ? dstRow(y0 + r) : static_cast<T*>(spare) + r * count;
            int done = 0;
            if (y0 == 0) {
                column.Start(srcRow, p.anchor);
                column.Store(to[0], scale);
                done = 1;
            }
            column.Advance(srcRow, y0 + done + p.anchor, rows - done, to + done, scale);
            if (written != C)
                for (int r = 0; r < rows; ++r) copyWritten(to[r], dstRow(y0 + r));
        }
    } else {
        // Result x takes pixels x + anchor - n + 1 .. x + anchor of its row.
        constexpr int U = kRows * C;
        const int first = p.anchor - n + 1, span = p.roi.width + n - 1;
        void *in, *out, *spare;
        if (!scratch.Reserve({sizeof(T) * U * span, sizeof(T) * U * p.roi.width, sizeof(T) * count * kRows},
                             {&in, &out, &spare}))
            return false;
        for (int y0 = 0; y0 < p.roi.height; y0 += kRows) {
            const int rows = std::min(kRows, p.roi.height - y0);
            const T* from[kRows];
            T* to[kRows];
            for (int r = 0; r < kRows; ++r) {
                from[r] = srcRow(y0 + std::min(r, rows - 1)) + first * C;
                to[r] = r < rows && written == C ? dstRow(y0 + r) : static_cast<T*>(spare) + r * count;
            }
            Interleave<T, C>(from, static_cast<T*>(in), span);
            UnitsTent<T, C>(static_cast<T*>(in) - first * U, static_cast<T*>(out), p.roi.width, n, p.anchor, scale);
            Deinterleave<T, C>(static_cast<T*>(out), to, p.roi.width);
            if (written != C)
                for (int r = 0; r < rows; ++r) copyWritten(to[r], dstRow(y0 + r));
        }
    }
    return true;
}

// Runs one pass. K is int (8-bit layouts) or float (float layouts).
template <bool Column, class K>
bool RunPass(CFrame* src, CFrame* dst, const K* kernel, int n, int mx, int my, int divisor, bool allChannels) {
    if (!HasPixels(src) || !HasPixels(dst) || !kernel || src->bytesPerPixel != dst->bytesPerPixel) return false;
    const Kind kind = KindOf(src);
    constexpr bool intKernel = std::is_same<K, int>::value;
    if (kind == Kind::None || (intKernel != (kind == Kind::U8C4 || kind == Kind::U8C1))) return false;
    if (intKernel && divisor == 0) return false;
    Pass p;
    if (!(Column ? ColumnPass(src, dst, n, mx, my, &p) : RowPass(src, dst, n, mx, my, &p))) return false;
    const uint8_t* s = At(src, p.srcX, p.srcY);
    uint8_t* d = At(dst, p.dstX, p.dstY);
    const bool fourChannels = kind == Kind::U8C4 || kind == Kind::F32C4;
    const bool alphaFirst = IsAlphaFirst(src->format);
    // BGRA leaves alpha unwritten; ARGB filters all four and restores alpha below.
    const bool skipAlpha = fourChannels && !allChannels && !alphaFirst;
    bool tent;
    if constexpr (intKernel)
        tent = IsTent(kernel, n, divisor);
    else
        tent = IsTent(kernel, n);
    bool ok;
    if (tent) {
        ok = WithSample(kind, [&](auto sample, auto channels) {
            using T = decltype(sample);
            constexpr int C = decltype(channels)::value;
            return TentPass<Column, T, C>(s, src->stride, d, dst->stride, p, n, skipAlpha ? 3 : C,
                                          Scale<T>(n, divisor));
        });
    } else if constexpr (intKernel) {
        auto fn = kind == Kind::U8C1 ? (Column ? ippiFilterColumn_8u_C1R : ippiFilterRow_8u_C1R)
                  : skipAlpha        ? (Column ? ippiFilterColumn_8u_AC4R : ippiFilterRow_8u_AC4R)
                                     : (Column ? ippiFilterColumn_8u_C4R : ippiFilterRow_8u_C4R);
        ok = Ok(fn(s, src->stride, d, dst->stride, p.roi, kernel, n, p.anchor, divisor));
    } else {
        auto fn = kind == Kind::F32C1 ? (Column ? ippiFilterColumn_32f_C1R : ippiFilterRow_32f_C1R)
                  : skipAlpha         ? (Column ? ippiFilterColumn_32f_AC4R : ippiFilterRow_32f_AC4R)
                                      : (Column ? ippiFilterColumn_32f_C4R : ippiFilterRow_32f_C4R);
        ok = Ok(fn(reinterpret_cast<const Ipp32f*>(s), src->stride, reinterpret_cast<Ipp32f*>(d), dst->stride,
                   p.roi, kernel, n, p.anchor));
    }
    if (ok && fourChannels && !allChannels && alphaFirst) {
        ok = kind == Kind::U8C4 ? Ok(ippiCopy_8u_C4CR(s, src->stride, d, dst->stride, p.roi))
                                : Ok(ippiCopy_32f_C4CR(reinterpret_cast<const Ipp32f*>(s), src->stride,
                                                       reinterpret_cast<Ipp32f*>(d), dst->stride, p.roi));
    }
    return ok;
}

// A blurred row of four-channel pixels: channel order reversed if asked,
// then alpha (channel dstAlpha) taken from channel srcAlpha of the source
// row unless srcAlpha is negative.
TR_TARGET_CLONES("avx2", "default") void FinishRow8(uint8_t* __restrict d, const uint8_t* __restrict s, int w,
                                                    bool reverse, int srcAlpha, int dstAlpha) {
    const uint32_t keep = ~(0xFFu << (8 * dstAlpha));
    const int from = 8 * std::max(srcAlpha, 0), to = 8 * dstAlpha;
    for (int x = 0; x < w; ++x) {
        uint32_t p, q;
        std::memcpy(&p, d + 4 * x, 4);
        std::memcpy(&q, s + 4 * x, 4);
        if (reverse) p = __builtin_bswap32(p);
        if (srcAlpha >= 0) p = (p & keep) | (((q >> from) & 0xFF) << to);
        std::memcpy(d + 4 * x, &p, 4);
    }
}
void FinishRow(uint8_t* d, const uint8_t* s, int w, bool reverse, int srcAlpha, int dstAlpha) {
    FinishRow8(d, s, w, reverse, srcAlpha, dstAlpha);
}
void FinishRow(float* d, const float* s, int w, bool reverse, int srcAlpha, int dstAlpha) {
    for (int x = 0; x < w; ++x) {
        float* p = d + x * 4;
        if (reverse) std::swap(p[0], p[3]), std::swap(p[1], p[2]);
        if (srcAlpha >= 0) p[dstAlpha] = s[x * 4 + srcAlpha];
    }
}

// Kernel length of a blur size: integer part, at most the kernel arrays' length.
int KernelLength(float size) { return std::min(TruncToInt(size), kMaxBlurKernel); }

// What lies beyond the picture: for CBlur its rows and columns 2 .. size - 3
// repeated (the edge pixels and the next ones are replaced, as a border
// filled in from an inset of two), for the mask blur a constant.
struct Edges {
    bool replicate;
    float constant;  // every channel, on the sample's own scale
};

// The whole blur of a w x h picture, streamed. The vertical pass of picture
// row y takes rows y + my - ny + 1 .. y + my, the horizontal pass of column x
// columns x + mx - nx + 1 .. x + mx, with the edge rule for rows and columns
// outside the picture.
template <class T, int C>
bool StreamBlur(const CFrame* src, CFrame* dst, int w, int h, int nx, int ny, Edges edges, bool reverse,
                bool blurAlpha, MemoryAllocator* allocator) {
    constexpr int U = kRows * C;  // samples of one unit
    const int mx = nx / 2, my = ny / 2;
    const int count = w * C;
    const Scale<T> scaleX(nx), scaleY(ny);
    constexpr bool isFloat = std::is_same<T, float>::value;
    // With AVX2 the horizontal pass writes the destination rows itself (8-bit
    // and four-float pixels), and four-float pixels go from the vertical pass
    // straight into the units, as do four-byte pixels of full sets of rows.
    const bool directOut = (!isFloat || C == 4) && HasAVX2();
    const bool directIn = isFloat && directOut;
    const bool bytesIn = !isFloat && C == 4 && directOut;
    ScratchMemory scratch(allocator);
    void *sums, *vertical, *in, *out, *spare, *fillRow;
    if (!scratch.Reserve({ColumnSums<T>::Bytes(count), sizeof(T) * count * (directIn ? 1 : kRows),
                          sizeof(T) * U * (w + 2 * mx), sizeof(T) * U * (directOut ? kRows : w), sizeof(T) * count,
                          sizeof(T) * count},
                         {&sums, &vertical, &in, &out, &spare, &fillRow}))
        return false;
    T* const units = static_cast<T*>(in) + static_cast<ptrdiff_t>(mx) * U;  // picture column 0
    T* const constantRow = static_cast<T*>(fillRow);
    const T constant = static_cast<T>(edges.constant);
    std::fill(constantRow, constantRow + count, constant);
    // The inset 2 .. size - 3, narrowed around the middle on axes shorter
    // than 5 so that it keeps at least one row or column.
    auto insetLo = [&](int n) { return edges.replicate ? std::min(2, (n - 1) / 2) : 0; };
    auto insetHi = [&](int n) { return edges.replicate ? std::max(n - 3, n - 1 - insetLo(n)) : n - 1; };
    const int lo = insetLo(h), hi = insetHi(h);
    const int left = insetLo(w), right = insetHi(w);
    auto source = [&](int r) -> const T* {
        if (edges.replicate) return At<const T>(src, 0, std::clamp(r, lo, hi));
        return r < 0 || r >= h ? constantRow : At<const T>(src, 0, r);
    };
    ColumnSums<T> column(sums, count, ny);
    // Units x0 .. x1 - 1 of the line: copies of unit `from`, or the constant.
    auto fillUnits = [&](int x0, int x1, int from) {
        for (int x = x0; x < x1; ++x) {
            T* u = units + static_cast<ptrdiff_t>(x) * U;
            if (edges.replicate)
                std::memcpy(u, units + static_cast<ptrdiff_t>(from) * U, sizeof(T) * U);
            else
                std::fill(u, u + U, constant);
        }
    };
    const int srcAlpha = src->GetNumAlphaChannel(), dstAlpha = dst->GetNumAlphaChannel();
    for (int y0 = lo; y0 <= hi; y0 += kRows) {
        const int rows = std::min(kRows, hi - y0 + 1);
        // Vertical results of rows y0 .. y0 + rows - 1; the spare lanes repeat the last.
        T* results[kRows];
        for (int r = 0; r < kRows; ++r) {
            const int row = directIn ? 0 : std::min(r, rows - 1);  // directIn: the first row only
            results[r] = static_cast<T*>(vertical) + static_cast<ptrdiff_t>(row) * count;
        }
        int done = 0;
        if (y0 == lo) {
            column.Start(source, lo + my);
            column.Store(results[0], scaleY);
            done = 1;
        }
        if (directIn || (bytesIn && done == 0 && rows == kRows)) {  // straight into the units' lanes
            for (int x = 0; done && x < w; ++x) std::memcpy(units + x * U, results[0] + x * C, sizeof(T) * C);
            T* lanes[kRows];
            for (int r = 0; r < kRows; ++r) lanes[r] = units + r * C;
            column.Advance(source, y0 + done + my, rows - done, lanes + done, scaleY, U);
            for (int x = 0; x < w; ++x)
                for (int r = rows; r < kRows; ++r)
                    std::memcpy(units + x * U + r * C, units + x * U + (rows - 1) * C, sizeof(T) * C);
        } else {
            column.Advance(source, y0 + done + my, rows - done, results + done, scaleY);
            Interleave<T, C>(results, units, w);
        }
        // Columns outside the picture, and outside 2 .. w - 3 when replicating.
        fillUnits(-mx, edges.replicate ? left : 0, left);
        fillUnits(edges.replicate ? right + 1 : w, w + mx, right);
        T* to[kRows];
        for (int r = 0; r < kRows; ++r) to[r] = r < rows ? At<T>(dst, 0, y0 + r) : static_cast<T*>(spare);
        if (directOut) {
            const T* from[kRows];
            for (int r = 0; r < kRows; ++r) from[r] = At<const T>(src, 0, y0 + std::min(r, rows - 1));
            if constexpr (isFloat)
                UnitsTentIntoRows(units, to, from, w, nx, mx, scaleX, blurAlpha ? -1 : srcAlpha, reverse);
            else
                UnitsTentIntoByteRows<C>(units, to, from, w, nx, mx, scaleX, blurAlpha ? -1 : srcAlpha, dstAlpha,
                                         reverse, static_cast<uint8_t*>(out));
        } else {
            UnitsTent<T, C>(units, static_cast<T*>(out), w, nx, mx, scaleX);
            Deinterleave<T, C>(static_cast<T*>(out), to, w);
        }
        // The rows outside the inset repeat its first and last row.
        const int first = edges.replicate && y0 == lo ? 0 : y0;
        const int last = edges.replicate && y0 + rows - 1 == hi ? h - 1 : y0 + rows - 1;
        for (int yy = first; yy < y0; ++yy) std::memcpy(At<T>(dst, 0, yy), to[0], sizeof(T) * count);
        for (int yy = y0 + rows; yy <= last; ++yy) std::memcpy(At<T>(dst, 0, yy), to[rows - 1], sizeof(T) * count);
        if constexpr (C == 4) {
            // The kernel finished its own rows; their copies take their own alpha.
            for (int yy = first; yy <= last; ++yy) {
                if (directOut && yy >= y0 && yy < y0 + rows) continue;
                if (directOut ? !blurAlpha : reverse || !blurAlpha)
                    FinishRow(At<T>(dst, 0, yy), At<const T>(src, 0, yy), w, !directOut && reverse,
                              blurAlpha ? -1 : srcAlpha, dstAlpha);
            }
        }
    }
    return true;
}

// Shared front of both blurs: layouts, overlap and the streamed passes.
bool Blur(CFrame* src, CFrame* dst, int nx, int ny, Edges edges, bool blurAlpha, MemoryAllocator* allocator) {
    const Kind kind = KindOf(src);
    if (kind == Kind::None || KindOf(dst) != kind) return false;
    if ((kind == Kind::U8C1 && src->format != PF_Plane8) || (kind == Kind::U8C1 && dst->bytesPerPixel != 1))
        return false;
    const int w = std::min(src->width, dst->width), h = std::min(src->height, dst->height);
    const bool fourChannels = kind == Kind::U8C4 || kind == Kind::F32C4;
    const bool reverse = fourChannels && IsAlphaFirst(src->format) != IsAlphaFirst(dst->format);
    // A source that shares memory with the destination is read from a copy.
    CFrame copy;
    CFrame* from = src;
    const uint8_t* srcEnd = src->data + static_cast<ptrdiff_t>(src->stride) * (h - 1) + w * src->bytesPerPixel;
    const uint8_t* dstEnd = dst->data + static_cast<ptrdiff_t>(dst->stride) * (h - 1) + w * dst->bytesPerPixel;
    if (src->data < dstEnd && dst->data < srcEnd) {
        if (!copy.Init(w, h, src->bytesPerPixel, allocator, src->format, src->flipped, false) ||
            !CCopy().Process(src, &copy))
            return false;
        from = &copy;
    }
    return WithSample(kind, [&](auto sample, auto channels) {
        using T = decltype(sample);
        constexpr int C = decltype(channels)::value;
        return StreamBlur<T, C>(from, dst, w, h, nx, ny, edges, reverse, blurAlpha, allocator);
    });
}

}  // namespace

void detail::UseVectorKernels(bool on) { useVectorKernels.store(on); }

void FillBlurVector(float* kernel, int n) {
    if (!kernel || n < 1) return;
    const float norm = TentNorm(n);
    for (int i = 0; i < n; ++i) kernel[i] = TentTap(i, n) * norm;
}

int FillBlurVector(int* kernel, int n) {
    if (!kernel || n < 1) return 0;
    int sum = 0;
    for (int i = 0; i < n; ++i) sum += kernel[i] = TentTap(i, n);
    return sum;
}

bool CFilterColumn::Process(CFrame* src, CFrame* dst, const float* kernel, int n, int marginX, int marginY,
                            int divisor, bool allChannels) {
    return RunPass<true>(src, dst, kernel, n, marginX, marginY, divisor, allChannels);
}
bool CFilterColumn::Process(CFrame* src, CFrame* dst, const int* kernel, int n, int marginX, int marginY,
                            int divisor, bool allChannels) {
    return RunPass<true>(src, dst, kernel, n, marginX, marginY, divisor, allChannels);
}
bool CFilterRow::Process(CFrame* src, CFrame* dst, const float* kernel, int n, int marginX, int marginY, int divisor,
                         bool allChannels) {
    return RunPass<false>(src, dst, kernel, n, marginX, marginY, divisor, allChannels);
}
bool CFilterRow::Process(CFrame* src, CFrame* dst, const int* kernel, int n, int marginX, int marginY, int divisor,
                         bool allChannels) {
    return RunPass<false>(src, dst, kernel, n, marginX, marginY, divisor, allChannels);
}

bool CBlur::Process(CFrame* src, CFrame* dst, float radiusX, float radiusY, MemoryAllocator* allocator,
                    bool blurAlpha) {
    if (!HasPixels(src) || !HasPixels(dst)) return false;
    const int nx = KernelLength(radiusX), ny = KernelLength(radiusY);
    if (nx <= 0 || ny <= 0) {
        CCopy().Process(src, dst);
        return true;
    }
    if (src->bytesPerPixel != dst->bytesPerPixel) return false;
    return Blur(src, dst, nx, ny, {true, 0.0f}, blurAlpha, allocator);
}

}  // namespace Processors

using namespace Processors;
using namespace Processors::detail;

bool CHelperBlurCPU::Process(CFrame* src, CFrame* dst, float sizeX, float sizeY, MemoryAllocator* allocator,
                             bool blurAlpha, bool whiteOutside) {
    if (!HasPixels(src) || !HasPixels(dst)) return false;
    const int tx = KernelLength(sizeX), ty = KernelLength(sizeY);
    if (tx < 1 || ty < 1) {
        CCopy().Process(src, dst);
        return true;
    }
    if (src->bytesPerPixel != dst->bytesPerPixel) return false;
    // 2, 6, 10, ..: the next length of remainder 2 modulo 4, kept inside the kernel arrays.
    auto length = [](int t) { return std::min((t + 1) / 4 * 4 + 2, kMaxBlurKernel - 2); };
    // The outside colour as the constant fill lays it out: every channel full, or 0.
    const bool isFloat = Is32f4(src) || Is32f1(src);
    const float outside = whiteOutside ? (isFloat ? 255 * kByteToFloat : 255.0f) : 0.0f;
    return Blur(src, dst, length(tx), length(ty), {false, outside}, blurAlpha, allocator);
}
