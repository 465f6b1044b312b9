#include "ipp_bilateral.h"

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

// The block: a header, the window's cells, the steps of the paired filter,
// then rings of rows of the source widened to float (row y of the picture in
// slot y mod the ring's height).
//
// Odd windows on the vector units (the paired filter) compute each weight
// once for both pixels of a pair, two base rows at a time: a step takes one
// partner strip and pairs it with both base rows, adding w q to the base
// pixel's sums (in registers) and w p to the partner's (in the ring). A ring
// row holds the source and the two sums one after the other.
// Its passes run on AVX-512 where the processor has it (16 pixels a vector),
// else on AVX2, with the same terms in the same order in each lane.
// Otherwise every output pixel sums its whole window over a ring of
// kernel-height source rows.
//
// Every weight is one power of two, 2^(b - d'^2): b the window cell's
// exponent -r^2 / (2 ln2 posSquareSigma) and d' the difference of the
// samples as widened, which are scaled by sqrt(1 / (2 ln2 valSquareSigma)).
//
// Error bound (grey levels; the result is within one level of the exact
// mean's rounding when the bound is below 1). Let m be the exact mean of the
// window around a pixel of value c, w_i the exact weights (the centre's is 1)
// and A the largest possible weighted mean of |q_i - c|:
//   A <= the least L with G max_d r(d) (d - L) <= L, G the window's spatial
//   weights beside the centre's and r the range weight, since that makes
//   sum w_i (q_i - c - L) <= L. Then |c - m| <= A and
//   sum w_i |q_i - m| <= 2 A sum w_i.
// - Cells left out, spatial weight S in all: the mean moves by at most
//   S max_d r(d) min(255, d + A) (the kept weights sum to at least 1).
// - Weights off by relative errors within e (a common factor cancels): the
//   mean moves by at most e / (1 - e) min(255, 2 A).
// - Float sums of n terms: at most 255 x 2n x 2^-24.
// - Exponents below -100, and the absent pairs a step computes anyway, give
//   weights of about 2^-100 or none: nothing at this precision. (The power
//   holds them that high; the linear weights drop them to zero: neither
//   meets the slow subnormal range in the sums.)
// Init adds these up and takes the cheapest weights whose bound stays under
// kBudget: the linear weights (error 2.98 %), e.g. "Touch Up" at its default
// "Smoothing" (A about 12.8 for a 27 x 27 window: 0.81 levels); the
// staggered ones (0.75 %), e.g. its preset "Blemish Be Gone!" (A about 35:
// 0.57); else the quadratic power (1.73e-3: at most 0.45, and 0.25 for the
// cells left out, besides the float sums). The centre's own weight comes
// from the same weights. Then, with the weights chosen, it leaves out more of
// the faintest cells while their share S max_d r(d) min(255, d + A) stays
// within kCutShare (half a level: the results move by at most that from the
// least cut's) and the whole bound within kBudget. With small range sigmas A
// is small, so far fewer cells serve: "Touch Up" at "Smoothing" 0.1 (squared
// sigmas 8.1) keeps some 330 of a 27 x 27 or larger window, not 545.

struct IppiFilterBilateralSpec {
    uint32_t magic;
    int32_t kw, kh;
    int32_t maxWidth;
    int32_t rowFloats;  // floats per ring row of the unpaired filter
    int32_t cells;      // window cells whose weight can matter
    float scale;        // sqrt(1 / (2 ln2 valSquareSigma))
    int32_t clamp;      // nonzero when an exponent can fall below kLowestExponent
    int32_t steps;      // steps of the paired filter, after the cells
    int32_t weights;    // the paired filter's weights (Weights)
    float bound;        // the proven error bound of the filter as prepared
    float centre;       // the weights' value for the centre (exponent 0)
    int32_t reachX;     // the farthest column and row offsets of the cells kept
    int32_t reachY;
};

namespace {

constexpr uint32_t kMagic = 0x42494C41;  // "BILA"
constexpr int kLanes = 8;
constexpr int kVectors = 4;
constexpr int kStrip = kVectors * kLanes;  // output pixels per inner loop
constexpr int kPairStrip = 32;  // the most pixels a pass takes at a time
// Base rows of one pass of the paired filter: each partner strip loaded and
// written back serves both.
constexpr int kBaseRows = 2;
constexpr size_t kAlign = 64;
// The largest window side (a picture of some 90000 lines asks for 1023).
constexpr int kMaxKernel = 1023;
// The window's faintest cells are left out while their spatial weights sum
// to at most 1/1024 of the centre's: they move a mean of 8-bit samples by
// less than 255/1024 of a level, and with the weights' own error (below
// 0.45) the result stays within one level of the exact mean's rounding.
constexpr double kDroppedWeight = 1.0 / 1024;
// Beyond that, more of them while what they can move the mean by stays
// within this many levels and the whole bound within kBudget.
constexpr double kCutShare = 0.5;
// Exponents at or above this need no clamp in the power of two.
constexpr float kLowestExponent = -100.0f;
// Relative errors of the weights (a common factor aside): the quadratic
// power of two; the linear one, 2^n (1 + f) for 2^(n + f), 1 to 1.0614 times
// the exact weight; the staggered sum of the linear one at e and at e + 1/2
// (over sqrt 2), 2.0607 to 2.0918 times it. Each with room for the rounding
// of the exponent in float.
constexpr double kQuadraticError = 1.75e-3;
constexpr double kLinearError = 0.0300;
constexpr double kStaggeredError = 0.0077;
// The cheaper weights serve while the whole bound stays below this.
constexpr double kBudget = 0.95;
// The linear weights read 2^23 (e + kLinearBias) - 2^31 as the bits of a
// float, e the exponent: a negative float, -2^(e + kLinearBias - 127) times
// 1 + the fraction, so the sums are negative and their ratio the mean.
// Below e = -kLinearBias the integer falls under -2^31 and the conversion
// gives its out-of-range value, the bits of -0: no clamp needed. Samples
// are widened by a further 2^11.5, and 2^23 (b + kLinearBias) - 2^31 stands
// for b.
constexpr float kLinearWiden = 2896.309375740099f;
constexpr double kTwo23 = 8388608.0;
constexpr double kTwo31 = 2147483648.0;
constexpr double kLinearBias = -kLowestExponent;
// Exponent of a step's base row that has no pair there: its weight comes
// out as the least the power gives (about 2^kLowestExponent) or zero, far
// below any bound.
constexpr float kAbsent = -1e30f;
// The staggered weights' second term: 2^-1/2.
constexpr float kHalfStep = 0.70710678f;

struct Cell {
    int32_t offset;  // float index of the cell in its ring row, relative to the strip
    int32_t dy;
    float b;         // exponent of the spatial weight
    int32_t pad;
};

// One step of the paired filter: the partner row j below the first base row
// and the column offset dx; base row r pairs with cell (dx, j - r) through
// beta[r] (the exponent b in the form the weights take), or not at all
// (kAbsent).
struct Step {
    int32_t j, dx;
    float beta[kBaseRows];
};

size_t Align(size_t n) { return (n + kAlign - 1) & ~(kAlign - 1); }

// The block may come unaligned from the caller's heap: the state starts at
// the first aligned address inside it (GetBufSize adds the room).
IppiFilterBilateralSpec* Aligned(IppiFilterBilateralSpec* p) {
    return reinterpret_cast<IppiFilterBilateralSpec*>((reinterpret_cast<uintptr_t>(p) + kAlign - 1) &
                                                      ~static_cast<uintptr_t>(kAlign - 1));
}

size_t HeaderBytes() { return Align(sizeof(IppiFilterBilateralSpec)); }
size_t CellBytes(int kw, int kh) { return Align(sizeof(Cell) * static_cast<size_t>(kw) * kh); }
// At most one step per column offset and partner row; with each, room for
// the address of its partner strips in the current pass.
size_t StepBytes(int kw, int kh) {
    return Align((sizeof(Step) + sizeof(float*)) * static_cast<size_t>(kw) * (kh / 2 + kBaseRows));
}
// Ring rows of a whole number of 64-byte lines, an odd number of them modulo
// two: the partner strips a step reads and writes, a few rows and planes
// apart, then never share the low 12 address bits with the strips of the
// steps still in flight (that false dependence stalls every load).
size_t PaddedFloats(size_t floats) {
    const size_t lines = (floats + 15) / 16;
    return (lines | 1) * 16;
}
// Floats per row of the paired filter's rings: columns -kw .. width + kw + a strip.
size_t PairRowFloats(int maxWidth, int kw) { return PaddedFloats(static_cast<size_t>(maxWidth) + 2 * kw + kPairStrip); }
size_t RowFloats(int maxWidth, int kw) { return PaddedFloats(static_cast<size_t>(maxWidth) + kw - 1 + kStrip); }

Cell* Cells(IppiFilterBilateralSpec* s) { return reinterpret_cast<Cell*>(reinterpret_cast<char*>(s) + HeaderBytes()); }
Step* Steps(IppiFilterBilateralSpec* s) {
    return reinterpret_cast<Step*>(reinterpret_cast<char*>(s) + HeaderBytes() + CellBytes(s->kw, s->kh));
}
// The steps' partner addresses (column 0 of the pass's first strip).
float** StepAddresses(IppiFilterBilateralSpec* s) {
    return reinterpret_cast<float**>(Steps(s) + static_cast<size_t>(s->kw) * (s->kh / 2 + kBaseRows));
}
float* Ring(IppiFilterBilateralSpec* s) {
    return reinterpret_cast<float*>(reinterpret_cast<char*>(s) + HeaderBytes() + CellBytes(s->kw, s->kh) +
                                    StepBytes(s->kw, s->kh));
}

bool ValidKernel(IppiSize k) { return k.width > 0 && k.height > 0 && k.width <= kMaxKernel && k.height <= kMaxKernel; }
bool ValidRoi(IppiSize r) { return r.width > 0 && r.height > 0 && r.width <= (1 << 20) && r.height <= (1 << 20); }

// The vector code for AVX2 with FMA, and for AVX-512 (the paired filter's
// passes only), from one text.
// Every function between the marks is built for the instruction set named.
#if defined(__clang__)
#define BILATERAL_TARGET_BEGIN(set) \
    _Pragma(BILATERAL_STR(clang attribute push(__attribute__((target(set))), apply_to = function)))
#define BILATERAL_TARGET_END _Pragma("clang attribute pop")
#else
#define BILATERAL_TARGET_BEGIN(set) _Pragma("GCC push_options") _Pragma(BILATERAL_STR(GCC target(set)))
#define BILATERAL_TARGET_END _Pragma("GCC pop_options")
#endif
#define BILATERAL_STR(x) #x

namespace avx2 {
BILATERAL_TARGET_BEGIN("avx2,fma")
using V = __m256;
constexpr int kWidth = 8;
constexpr int kPassVectors = 2;  // per strip of a pass
__attribute__((always_inline)) inline V Set1(float a) { return _mm256_set1_ps(a); }
__attribute__((always_inline)) inline V Load(const float* p) { return _mm256_loadu_ps(p); }
__attribute__((always_inline)) inline void Store(float* p, V v) { _mm256_storeu_ps(p, v); }
__attribute__((always_inline)) inline V Add(V a, V b) { return _mm256_add_ps(a, b); }
__attribute__((always_inline)) inline V Sub(V a, V b) { return _mm256_sub_ps(a, b); }
__attribute__((always_inline)) inline V Max(V a, V b) { return _mm256_max_ps(a, b); }
__attribute__((always_inline)) inline V Fmadd(V a, V b, V c) { return _mm256_fmadd_ps(a, b, c); }
__attribute__((always_inline)) inline V Fnmadd(V a, V b, V c) { return _mm256_fnmadd_ps(a, b, c); }
__attribute__((always_inline)) inline V Bits(V y) { return _mm256_castsi256_ps(_mm256_cvtps_epi32(y)); }
__attribute__((always_inline)) inline V Scale(V p, V t) {
    return _mm256_castsi256_ps(_mm256_add_epi32(_mm256_castps_si256(p), _mm256_slli_epi32(_mm256_castps_si256(t), 23)));
}
#include "bilateral_pairs.inc"
BILATERAL_TARGET_END
}  // namespace avx2

namespace avx512 {
BILATERAL_TARGET_BEGIN("avx512f")
// gcc's AVX-512 intrinsics start from undefined vectors on purpose.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
using V = __m512;
constexpr int kWidth = 16;
constexpr int kPassVectors = 2;
__attribute__((always_inline)) inline V Set1(float a) { return _mm512_set1_ps(a); }
__attribute__((always_inline)) inline V Load(const float* p) { return _mm512_loadu_ps(p); }
__attribute__((always_inline)) inline void Store(float* p, V v) { _mm512_storeu_ps(p, v); }
__attribute__((always_inline)) inline V Add(V a, V b) { return _mm512_add_ps(a, b); }
__attribute__((always_inline)) inline V Sub(V a, V b) { return _mm512_sub_ps(a, b); }
__attribute__((always_inline)) inline V Max(V a, V b) { return _mm512_max_ps(a, b); }
__attribute__((always_inline)) inline V Fmadd(V a, V b, V c) { return _mm512_fmadd_ps(a, b, c); }
__attribute__((always_inline)) inline V Fnmadd(V a, V b, V c) { return _mm512_fnmadd_ps(a, b, c); }
__attribute__((always_inline)) inline V Bits(V y) { return _mm512_castsi512_ps(_mm512_cvtps_epi32(y)); }
__attribute__((always_inline)) inline V Scale(V p, V t) {
    return _mm512_castsi512_ps(_mm512_add_epi32(_mm512_castps_si512(p), _mm512_slli_epi32(_mm512_castps_si512(t), 23)));
}
#include "bilateral_pairs.inc"
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
BILATERAL_TARGET_END
}  // namespace avx512

// One output row: rows[dy] are the ring rows of the window (each starting at
// the window's left edge of output pixel 0), centre the centre row at output
// pixel 0. kVectors independent lanes of 8 pixels keep the units busy.
template <bool Clamp>
__attribute__((target("avx2,fma"))) void FilterRowAvx2(const float* const* rows, const float* centre,
                                                       const Cell* cells, int count, float scale, int width,
                                                       Ipp8u* out) {
    const __m256 unscale = _mm256_set1_ps(1 / scale);
    for (int x0 = 0; x0 < width; x0 += kStrip) {
        __m256 c[kVectors], n[kVectors], s[kVectors];
#pragma GCC unroll 8
        for (int v = 0; v < kVectors; ++v) {
            c[v] = _mm256_loadu_ps(centre + x0 + v * kLanes);
            n[v] = s[v] = _mm256_setzero_ps();
        }
        for (int i = 0; i < count; ++i) {
            const float* r = rows[cells[i].dy] + cells[i].offset + x0;
            const __m256 b = _mm256_set1_ps(cells[i].b);
#pragma GCC unroll 8
            for (int v = 0; v < kVectors; ++v) {
                const __m256 q = _mm256_loadu_ps(r + v * kLanes);
                const __m256 d = _mm256_sub_ps(q, c[v]);
                const __m256 w = avx2::Exp2<Clamp>(_mm256_fnmadd_ps(d, d, b));
                n[v] = _mm256_fmadd_ps(w, q, n[v]);
                s[v] = _mm256_add_ps(s[v], w);
            }
        }
        alignas(32) float mean[kStrip];
#pragma GCC unroll 8
        for (int v = 0; v < kVectors; ++v)
            _mm256_store_ps(mean + v * kLanes, _mm256_mul_ps(_mm256_div_ps(n[v], s[v]), unscale));
        const int m = std::min(kStrip, width - x0);
        for (int k = 0; k < m; ++k) out[x0 + k] = static_cast<Ipp8u>(std::min(std::max(mean[k] + 0.5f, 0.0f), 255.0f));
    }
}

bool HasVectorUnits() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}
bool HasWideVectorUnits() {
    __builtin_cpu_init();
    return HasVectorUnits() && __builtin_cpu_supports("avx512f");
}

// Without the vector units: the weights from a range table and the cells'
// spatial weights, term by term.
void FilterRowPlain(const float* const* rows, const float* centre, const Cell* cells, int count, float scale,
                    int width, Ipp8u* out) {
    float range[256];
    for (int d = 0; d < 256; ++d) range[d] = std::exp2(-float(d) * float(d) * scale * scale);
    for (int x = 0; x < width; ++x) {
        const int c = static_cast<int>(std::lrint(centre[x] / scale));
        float n = 0, s = 0;
        for (int i = 0; i < count; ++i) {
            const int q = static_cast<int>(std::lrint(rows[cells[i].dy][cells[i].offset + x] / scale));
            const float w = std::exp2(cells[i].b) * range[q > c ? q - c : c - q];
            n += w * float(q);
            s += w;
        }
        out[x] = static_cast<Ipp8u>(std::min(std::max(n / s + 0.5f, 0.0f), 255.0f));
    }
}

using FilterRowFn = void (*)(const float* const*, const float*, const Cell*, int, float, int, Ipp8u*);

std::atomic<bool> forcePlain{false}, forceNarrow{false};

bool UseVectorUnits() {
    static const bool present = HasVectorUnits();
    return present && !forcePlain.load(std::memory_order_relaxed);
}
bool UseWideVectorUnits() {
    static const bool present = HasWideVectorUnits();
    return present && !forceNarrow.load(std::memory_order_relaxed);
}

// The paired filter over the region: passes of kBaseRows base rows from
// -reachY down, each adding its pairs to the sums of its own rows and of the
// reachY rows below; a row's sums are complete once it has been a base row.
// Rings of reachY + kBaseRows rows (at most kh/2 + kBaseRows) hold the
// source and the two sums, column 0 at index kw. Only ever run on the vector
// units, whose instructions also serve its row set-up and output loops.
__attribute__((target("avx2,fma"))) void FilterPaired(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep,
                                                      int W, int H, IppiFilterBilateralSpec* spec) {
    // Only as far around the region as the cells kept reach.
    const int kw = spec->kw, h2 = spec->reachY, w2 = spec->reachX, R = h2 + kBaseRows;
    const size_t Wp = PairRowFloats(spec->maxWidth, kw);
    const auto weights = static_cast<ipp_detail::BilateralWeights>(spec->weights);
    const bool wide = UseWideVectorUnits();
    const float widen = weights == ipp_detail::BilateralWeights::Quadratic ? spec->scale : spec->scale * kLinearWiden;
    float* ring = Ring(spec);
    auto row = [&](int plane, int y) { return ring + Wp * (static_cast<size_t>(((y % R) + R) % R) * 3 + plane) + kw; };
    // Source row y (columns -reachX .. W + reachX, zeros beyond; zeros below
    // the rows any output needs) and its sums started with the centre's own
    // weight.
    auto start = [&](int y) {
        float* s = row(0, y);
        float* n = row(1, y);
        float* d = row(2, y);
        const Ipp8u* in = pSrc + static_cast<ptrdiff_t>(srcStep) * y;
        const int end = static_cast<int>(Wp) - kw;
        const float centre = spec->centre;
        std::fill(s - kw, s + end, 0.0f);
        if (y < H + h2)
            for (int x = -w2; x < W + w2; ++x) s[x] = in[x] * widen;
        for (int x = -kw; x < end; ++x) {
            n[x] = s[x] * centre;
            d[x] = centre;
        }
    };
    float* rows[kMaxKernel / 2 + kBaseRows];
    const Step* steps = Steps(spec);
    float** at = StepAddresses(spec);
    for (int y = -h2; y < 0; ++y) start(y);
    const float unscale = 1 / widen;
    for (int y = -h2; y < H; y += kBaseRows) {
        for (int j = 0; j < kBaseRows; ++j) start(y + h2 + j);
        for (int j = 0; j < R; ++j) rows[j] = row(0, y + j);
        for (int i = 0; i < spec->steps; ++i) at[i] = rows[steps[i].j] + steps[i].dx;
        if (wide)
            avx512::PairPass(weights, rows, Wp, steps, at, spec->steps, -w2, W + w2);
        else
            avx2::PairPass(weights, rows, Wp, steps, at, spec->steps, -w2, W + w2);
        for (int r = 0; r < kBaseRows; ++r) {
            if (y + r < 0 || y + r >= H) continue;
            Ipp8u* out = pDst + static_cast<ptrdiff_t>(dstStep) * (y + r);
            const float* num = rows[r] + Wp;
            const float* den = rows[r] + 2 * Wp;
            for (int x = 0; x < W; ++x) {
                const float v = num[x] / den[x] * unscale + 0.5f;
                out[x] = static_cast<Ipp8u>(std::min(std::max(v, 0.0f), 255.0f));
            }
        }
    }
}

// The source row y (relative to the region) widened into its ring slot,
// from the window's left edge to its right edge past the last pixel.
void WidenRow(const Ipp8u* pSrc, int srcStep, int y, int kw, int width, float scale, float* ring, size_t rowFloats,
              int kh) {
    const Ipp8u* s = pSrc + static_cast<ptrdiff_t>(srcStep) * y - kw / 2;
    float* d = ring + rowFloats * static_cast<size_t>(((y % kh) + kh) % kh);
    const int n = width + kw - 1;
    for (int i = 0; i < n; ++i) d[i] = s[i] * scale;
    for (size_t i = static_cast<size_t>(n); i < rowFloats; ++i) d[i] = 0;
}

}  // namespace

IppStatus ippiFilterBilateralGetBufSize_8u_C1R(IppiFilterBilateralType filter, IppiSize maxDstRoiSize,
                                               IppiSize maxKernelSize, int* pBufferSize) {
    if (!pBufferSize) return ippStsNullPtrErr;
    if (filter != ippiFilterBilaGauss) return ippStsBadArgErr;
    if (!ValidRoi(maxDstRoiSize)) return ippStsSizeErr;
    if (!ValidKernel(maxKernelSize)) return ippStsMaskSizeErr;
    const int kw = maxKernelSize.width, kh = maxKernelSize.height;
    const size_t ring =
        std::max(RowFloats(maxDstRoiSize.width, kw) * static_cast<size_t>(kh),
                 PairRowFloats(maxDstRoiSize.width, kw) * 3 * static_cast<size_t>(kh / 2 + kBaseRows));
    const size_t bytes = HeaderBytes() + CellBytes(kw, kh) + StepBytes(kw, kh) + ring * 4 + kAlign;
    if (bytes > static_cast<size_t>(INT32_MAX)) return ippStsSizeErr;
    *pBufferSize = static_cast<int>(bytes);
    return ippStsNoErr;
}

IppStatus ippiFilterBilateralInit_8u_C1R(IppiFilterBilateralType filter, IppiSize maxDstRoiSize,
                                         IppiSize kernelSize, Ipp32f valSquareSigma, Ipp32f posSquareSigma,
                                         int stepInKernel, IppiFilterBilateralSpec* pSpec) {
    if (!pSpec) return ippStsNullPtrErr;
    if (filter != ippiFilterBilaGauss) return ippStsBadArgErr;
    if (!ValidRoi(maxDstRoiSize)) return ippStsSizeErr;
    if (!ValidKernel(kernelSize)) return ippStsMaskSizeErr;
    if (stepInKernel != 1) return ippStsStepErr;
    if (!(valSquareSigma > 0) || !(posSquareSigma > 0) || !std::isfinite(valSquareSigma) ||
        !std::isfinite(posSquareSigma))
        return ippStsBadArgErr;
    IppiFilterBilateralSpec* spec = Aligned(pSpec);
    const int kw = kernelSize.width, kh = kernelSize.height;
    spec->magic = kMagic;
    spec->kw = kw;
    spec->kh = kh;
    spec->maxWidth = maxDstRoiSize.width;
    spec->rowFloats = static_cast<int32_t>(RowFloats(maxDstRoiSize.width, kw));
    const double ln2 = std::log(2.0);
    spec->scale = static_cast<float>(std::sqrt(1.0 / (2.0 * ln2 * valSquareSigma)));
    const double spread = 2.0 * ln2 * posSquareSigma;
    auto exponent = [&](int dx, int dy) { return static_cast<float>(-(double(dx) * dx + double(dy) * dy) / spread); };
    // Spatial weights of the window beside the centre's, and the exponents
    // sorted, faintest first (in the steps' room meanwhile).
    float* byWeight = reinterpret_cast<float*>(Steps(spec));
    const int all = kw * kh;
    double others = 0;
    for (int dy = 0; dy < kh; ++dy)
        for (int dx = 0; dx < kw; ++dx) {
            const float b = exponent(dx - kw / 2, dy - kh / 2);
            byWeight[dy * kw + dx] = b;
            if (dx != kw / 2 || dy != kh / 2) others += std::exp2(double(b));
        }
    std::sort(byWeight, byWeight + all);

    // The error bound (see the top of the file). A by bisection.
    auto range = [&](int d) { return std::exp(-double(d) * d / (2.0 * valSquareSigma)); };
    auto holds = [&](double L) {
        double worst = 0;
        for (int d = 0; d < 256; ++d) worst = std::max(worst, range(d) * (d - L));
        return others * worst <= L;
    };
    double lo = 0, hi = 255;
    for (int i = 0; i < 60; ++i) (holds((lo + hi) / 2) ? hi : lo) = (lo + hi) / 2;
    const double A = hi;
    double leftOut = 0;
    for (int d = 0; d < 256; ++d) leftOut = std::max(leftOut, range(d) * std::min(255.0, d + A));

    // The faintest cells left out, a whole ring of equal weights at a time,
    // while their spatial weights sum to at most 'limit'; never the centre,
    // so the kept weights sum to at least 1. Gives the least exponent kept
    // and the weight left out.
    struct Cut {
        float least;
        double dropped;
    };
    auto cut = [&](double limit) {
        Cut c{byWeight[0], 0.0};
        for (int i = 0; i < all && byWeight[i] < 0;) {
            int j = i;
            double ring = 0;
            for (; j < all && byWeight[j] == byWeight[i]; ++j) ring += std::exp2(double(byWeight[j]));
            if (c.dropped + ring > limit) break;
            c.dropped += ring;
            i = j;
            c.least = i < all ? byWeight[i] : 0.0f;
        }
        return c;
    };
    auto kept = [&](float least) {
        return static_cast<int>(byWeight + all - std::lower_bound(byWeight, byWeight + all, least));
    };
    auto sums = [&](int count) { return 255.0 * 2 * (count + 2) * std::ldexp(1.0, -24); };
    auto weightsError = [&](double e) { return e / (1 - e) * std::min(255.0, 2 * A); };

    // The weights: the cheapest whose bound, with the least cut, stays
    // within the budget.
    const Cut least = cut(kDroppedWeight);
    const double leastSums = sums(kept(least.least));
    auto bound = [&](double e) { return weightsError(e) + least.dropped * leftOut + leastSums; };
    using ipp_detail::BilateralWeights;
    const bool paired = kw % 2 == 1 && kh % 2 == 1;
    const BilateralWeights weights = !paired                             ? BilateralWeights::Quadratic
                                     : bound(kLinearError) < kBudget    ? BilateralWeights::Linear
                                     : bound(kStaggeredError) < kBudget ? BilateralWeights::Staggered
                                                                        : BilateralWeights::Quadratic;
    const double error = weights == BilateralWeights::Linear      ? kLinearError
                         : weights == BilateralWeights::Staggered ? kStaggeredError
                                                                  : kQuadraticError;
    // Then as many faint cells left out as the rest of the budget allows, up
    // to kCutShare of a level: the cost per pixel stays with the cells that
    // matter, whatever the window.
    const double room = std::min(kCutShare, kBudget - weightsError(error) - leastSums);
    const Cut chosen = leftOut > 0 && room > least.dropped * leftOut ? cut(room / leftOut) : least;

    Cell* cells = Cells(spec);
    int count = 0, reachX = 0, reachY = 0;
    for (int dy = 0; dy < kh; ++dy)
        for (int dx = 0; dx < kw; ++dx) {
            const float b = exponent(dx - kw / 2, dy - kh / 2);
            if (b < chosen.least) continue;
            cells[count++] = Cell{dx, dy, b, 0};
            reachX = std::max(reachX, std::abs(dx - kw / 2));
            reachY = std::max(reachY, std::abs(dy - kh / 2));
        }
    spec->cells = count;
    spec->reachX = reachX;
    spec->reachY = reachY;
    spec->weights = static_cast<int32_t>(weights);
    // As the weights compute it: the linear ones are -2^(kLinearBias - 127)
    // times the exact weights, the staggered ones about twice that.
    const float linearUnit = -static_cast<float>(std::ldexp(1.0, static_cast<int>(kLinearBias) - 127));
    spec->centre = weights == BilateralWeights::Quadratic ? 1.0f
                   : weights == BilateralWeights::Linear  ? linearUnit
                                                          : linearUnit * (1.0f + 1.5f * kHalfStep);
    spec->bound = static_cast<float>(weightsError(error) + chosen.dropped * leftOut + sums(count));
    const float leastKept = chosen.least;

    // The paired filter's steps (odd windows): column offsets in the order
    // -w2, -w2 + 2, .., then -w2 + 1, .., and partner rows within, so that
    // a step's strips never overlap those of the step just before.
    const int w2 = kw / 2, h2 = kh / 2;
    spec->steps = 0;
    if (kw % 2 == 1 && kh % 2 == 1) {
        Step* steps = Steps(spec);
        for (int k = 0; k < kw; ++k) {
            const int dx = -w2 + (k <= w2 ? 2 * k : 2 * (k - w2 - 1) + 1);
            for (int j = 0; j < h2 + kBaseRows; ++j) {
                Step step{j, dx, {}};
                bool any = false;
                for (int r = 0; r < kBaseRows; ++r) {
                    const int dy = j - r;
                    const float b = exponent(dx, dy);
                    // The pairs of the two base rows with each other, the
                    // second row's pixel e columns after the first's: for
                    // e >= 0 in the first row's step of partner row 1 (dx
                    // = e), for e < 0 in the second row's step of partner
                    // row 0 (dx = -e), which thus pairs both base rows, and
                    // partner row 1 needs no step that pairs the first one
                    // alone.
                    static_assert(kBaseRows == 2, "pairs between the base rows for two of them");
                    const bool between = r == 0 && dy == 1, above = r == 1 && dy == -1;
                    const bool pair = (above ? dx > 0 && h2 >= 1
                                             : dy >= 0 && dy <= h2 && (dy > 0 || dx > 0) && (!between || dx >= 0)) &&
                                      b >= leastKept;
                    const double linear = (double(b) + kLinearBias) * kTwo23 - kTwo31;
                    step.beta[r] = !pair                                    ? kAbsent
                                   : weights == BilateralWeights::Quadratic ? b
                                                                            : static_cast<float>(linear);
                    any = any || pair;
                }
                if (any) steps[spec->steps++] = step;
            }
        }
    }
    // The largest difference of two widened samples is 255 x scale.
    const double widest = 255.0 * spec->scale;
    spec->clamp = double(leastKept) - widest * widest < double(kLowestExponent) + 1;
    return ippStsNoErr;
}

IppStatus ippiFilterBilateral_8u_C1R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize dstRoiSize,
                                     IppiSize kernelSize, IppiFilterBilateralSpec* pSpec) {
    if (!pSrc || !pDst || !pSpec) return ippStsNullPtrErr;
    if (!ValidRoi(dstRoiSize)) return ippStsSizeErr;
    if (srcStep <= 0 || dstStep < dstRoiSize.width) return ippStsStepErr;
    IppiFilterBilateralSpec* spec = Aligned(pSpec);
    if (spec->magic != kMagic) return ippStsBadArgErr;
    if (kernelSize.width != spec->kw || kernelSize.height != spec->kh) return ippStsMaskSizeErr;
    if (dstRoiSize.width > spec->maxWidth) return ippStsSizeErr;
    if (srcStep < dstRoiSize.width + spec->kw - 1) return ippStsStepErr;

    const bool vector = UseVectorUnits();
    const FilterRowFn filterRow =
        !vector ? FilterRowPlain : spec->clamp ? FilterRowAvx2<true> : FilterRowAvx2<false>;
    const int kw = spec->kw, kh = spec->kh, W = dstRoiSize.width, H = dstRoiSize.height;
    if (vector && kw % 2 == 1 && kh % 2 == 1) {
        FilterPaired(pSrc, srcStep, pDst, dstStep, W, H, spec);
        return ippStsNoErr;
    }
    const size_t rowFloats = static_cast<size_t>(spec->rowFloats);
    float* ring = Ring(spec);
    const float* rows[kMaxKernel];
    const Cell* cells = Cells(spec);
    // Rows -kh/2 .. kh - 1 - kh/2 of the first window, then one new row per output row.
    for (int y = -(kh / 2); y < kh - kh / 2 - 1; ++y) WidenRow(pSrc, srcStep, y, kw, W, spec->scale, ring, rowFloats, kh);
    for (int y = 0; y < H; ++y) {
        WidenRow(pSrc, srcStep, y + kh - 1 - kh / 2, kw, W, spec->scale, ring, rowFloats, kh);
        for (int dy = 0; dy < kh; ++dy) {
            const int sy = y + dy - kh / 2;
            rows[dy] = ring + rowFloats * static_cast<size_t>(((sy % kh) + kh) % kh);
        }
        filterRow(rows, rows[kh / 2] + kw / 2, cells, spec->cells, spec->scale, W,
                  pDst + static_cast<ptrdiff_t>(dstStep) * y);
    }
    return ippStsNoErr;
}

namespace ipp_detail {

void BilateralWithoutVectorUnits(bool plain) { forcePlain.store(plain, std::memory_order_relaxed); }
void BilateralWithoutWideVectorUnits(bool narrow) { forceNarrow.store(narrow, std::memory_order_relaxed); }

float BilateralErrorBound(const IppiFilterBilateralSpec* pSpec, BilateralWeights* weights) {
    if (!pSpec) return -1;
    const IppiFilterBilateralSpec* spec = Aligned(const_cast<IppiFilterBilateralSpec*>(pSpec));
    if (spec->magic != kMagic) return -1;
    if (weights) *weights = static_cast<BilateralWeights>(spec->weights);
    return spec->bound;
}

int BilateralCellsKept(const IppiFilterBilateralSpec* pSpec) {
    if (!pSpec) return -1;
    const IppiFilterBilateralSpec* spec = Aligned(const_cast<IppiFilterBilateralSpec*>(pSpec));
    return spec->magic == kMagic ? spec->cells : -1;
}

}  // namespace ipp_detail
