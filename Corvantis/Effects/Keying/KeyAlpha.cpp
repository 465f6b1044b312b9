#include "KeyAlpha.h"

#include "FlushSubnormals.h"
#include "Processors.h"
#include "TargetClones.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace KeyAlpha {

bool MakePlane(CFrame& plane, int w, int h, PixelFormat hostFormat, bool flipped, MemoryAllocator* allocator) {
    if (w <= 0 || h <= 0 || !IsHostFormat(hostFormat)) return false;
    const bool isFloat = IsFloatFormat(hostFormat);
    return plane.Init(w, h, isFloat ? 4 : 1, allocator, isFloat ? PF_Plane32F : PF_Plane8, flipped, false);
}

namespace {

template <class T>
T* Row(const CFrame& f, int y) {
    return reinterpret_cast<T*>(f.data + static_cast<ptrdiff_t>(y) * f.stride);
}

// The 3-pixel border of a row repeats its interior's edge pixels.
template <class T>
void RepeatRowEdges(T* row, int w) {
    for (int x = 0; x < 3; ++x) {
        row[x] = row[3];
        row[w - 1 - x] = row[w - 4];
    }
}

// The 3-row border of a w x h plane repeats its interior's edge rows.
template <class T>
void RepeatEdgeRows(const CFrame& f, int w, int h) {
    const size_t bytes = static_cast<size_t>(w) * sizeof(T);
    for (int y = 0; y < 3; ++y) {
        std::memcpy(Row<T>(f, y), Row<T>(f, 3), bytes);
        std::memcpy(Row<T>(f, h - 1 - y), Row<T>(f, h - 4), bytes);
    }
}

// out = the 3 x 3 average of rows r0, r1, r2 (8-bit rounded) over columns
// 3 .. w - 4, its 3-pixel border repeating that. col holds w column sums.
template <class T, class Sum>
__attribute__((always_inline)) inline void AverageRow(const T* __restrict r0, const T* __restrict r1,
                                                      const T* __restrict r2, T* __restrict out, Sum* __restrict col,
                                                      int w) {
    for (int x = 2; x <= w - 3; ++x) col[x] = Sum(Sum(r0[x]) + Sum(r1[x]) + Sum(r2[x]));
    for (int x = 3; x <= w - 4; ++x) {
        const Sum s = Sum(col[x - 1] + col[x] + col[x + 1]);
        if constexpr (std::is_same<T, float>::value)
            out[x] = s * (1.0f / 9);
        else
            out[x] = static_cast<T>(Sum(s + 4) / 9);
    }
    RepeatRowEdges(out, w);
}

// One pass from a into b: b's interior (columns and rows 3 .. size - 4) is
// the 3 x 3 average of a, its 3-pixel border repeats the interior's edge.
template <class T, class Sum>
__attribute__((always_inline)) inline void SoftenPass(const CFrame& a, CFrame& b, Sum* col) {
    const int w = a.width, h = a.height;
    for (int y = 3; y <= h - 4; ++y)
        AverageRow(Row<const T>(a, y - 1), Row<const T>(a, y), Row<const T>(a, y + 1), Row<T>(b, y), col, w);
    RepeatEdgeRows<T>(b, w, h);
}

TR_TARGET_CLONES("avx2", "default") void SoftenPass8(const CFrame& a, CFrame& b, uint16_t* col) {
    SoftenPass<uint8_t>(a, b, col);
}

TR_TARGET_CLONES("avx2", "default") void SoftenPassFloat(const CFrame& a, CFrame& b, float* col) {
    SoftenPass<float>(a, b, col);
}

// passes passes over a in place, row by row: pass p makes its row y as soon
// as pass p - 1 has made row y + 1, each pass keeping its last 4 rows of w
// in ring (row y at y mod 4), so a is read and written once. A pass reads the
// rows beyond its source's interior as that interior's edge rows, as after
// a whole pass.
template <class T, class Sum>
__attribute__((always_inline)) inline void RowPasses(CFrame& a, int passes, T* ring, Sum* col) {
    const int w = a.width, h = a.height;
    auto ringRow = [&](int p, int y) { return ring + (static_cast<size_t>(p - 1) * 4 + (y & 3)) * w; };
    auto source = [&](int p, int y) -> const T* {
        return p == 1 ? Row<const T>(a, y) : ringRow(p - 1, std::clamp(y, 3, h - 4));
    };
    for (int t = 3; t <= h - 4 + passes + 1; ++t) {
        for (int p = 1; p <= passes; ++p) {
            const int y = t - p + 1;
            if (y >= 3 && y <= h - 4) AverageRow(source(p, y - 1), source(p, y), source(p, y + 1), ringRow(p, y), col, w);
        }
        // The last pass's row from two steps back is read no more: into a.
        const int y = t - passes - 1;
        if (y >= 3) std::memcpy(Row<T>(a, y), ringRow(passes, y), static_cast<size_t>(w) * sizeof(T));
    }
    RepeatEdgeRows<T>(a, w, h);
}

TR_TARGET_CLONES("avx2", "default") void RowPasses8(CFrame& a, int passes, uint8_t* ring, uint16_t* col) {
    RowPasses(a, passes, ring, col);
}

TR_TARGET_CLONES("avx2", "default") void RowPassesFloat(CFrame& a, int passes, float* ring, float* col) {
    RowPasses(a, passes, ring, col);
}

// Many passes at once. After the first pass, every pass reads the border
// row or column just outside the interior as a copy of the interior's edge:
// the interior then evolves as if mirrored about each edge (half a pixel
// out), so m further passes are one filter with the m-fold 3-tap average,
// separable, on the mirrored interior. For m above kDirectPasses that kernel
// is within 0.3 of a level of the Gaussian of variance 2m / 3 in each
// direction, which runs in a fixed time per pixel as Deriche's recursive
// form: two complex first-order recursions each way.
constexpr int kDirectPasses = 32;

// The Gaussian of sigma as sum over n of Re(alpha_k z_k^|n|), k = 0, 1.
struct Recursive {
    float zr[2], zi[2], ar[2], ai[2], scale;
    int reach;  // samples after which z^n is below 1e-7
    explicit Recursive(double sigma) {
        const double a[2] = {1.680, -0.6803}, b[2] = {3.735, -0.2598}, decay[2] = {1.783, 1.723},
                     turn[2] = {0.6318, 1.997};
        std::complex<double> half(0, 0);  // sum over n >= 0
        for (int k = 0; k < 2; ++k) {
            const std::complex<double> z = std::polar(std::exp(-decay[k] / sigma), turn[k] / sigma), alpha(a[k], -b[k]);
            zr[k] = static_cast<float>(z.real());
            zi[k] = static_cast<float>(z.imag());
            ar[k] = static_cast<float>(alpha.real());
            ai[k] = static_cast<float>(alpha.imag());
            half += alpha / (1.0 - z);
        }
        scale = static_cast<float>(1 / (2 * half.real() - (a[0] + a[1])));
        reach = static_cast<int>(std::ceil(sigma * std::log(1e7) / std::min(decay[0], decay[1]))) + 1;
    }
};

// Row i of n rows mirrored half a sample beyond each end, for any i.
inline int Mirror(int i, int n) {
    const int period = 2 * n;
    int j = i % period;
    if (j < 0) j += period;
    return j < n ? j : period - 1 - j;
}

// Deriche's poles and output weights (scaled) as the recursions use them.
struct Weights {
    float z0r, z0i, z1r, z1i, a0r, a0i, a1r, a1i;
    explicit Weights(const Recursive& g)
        : z0r(g.zr[0]), z0i(g.zi[0]), z1r(g.zr[1]), z1i(g.zi[1]), a0r(g.ar[0] * g.scale), a0i(g.ai[0] * g.scale),
          a1r(g.ar[1] * g.scale), a1i(g.ai[1] * g.scale) {}
};

// What a step does with the output: nothing, y = Re(alpha s), y += Re(alpha s).
enum Emit { kNone, kSet, kAdd };

// The recursions' state on m columns: real and imaginary parts of both
// poles, m floats each. Causal step: s = z s + x; anticausal step:
// s = z (s + x). Either then emits into y.
template <bool causal, Emit emit, class T>
__attribute__((always_inline)) inline void Step(const Weights k, const T* __restrict x, float* state, float* __restrict y,
                                                int m) {
    float* __restrict r0 = state;
    float* __restrict i0 = state + m;
    float* __restrict r1 = state + 2 * m;
    float* __restrict i1 = state + 3 * m;
    for (int c = 0; c < m; ++c) {
        const float v = static_cast<float>(x[c]);
        float p0, q0, p1, q1;
        if constexpr (causal) {
            p0 = k.z0r * r0[c] - k.z0i * i0[c] + v, q0 = k.z0r * i0[c] + k.z0i * r0[c];
            p1 = k.z1r * r1[c] - k.z1i * i1[c] + v, q1 = k.z1r * i1[c] + k.z1i * r1[c];
        } else {
            const float u0 = r0[c] + v, u1 = r1[c] + v;
            p0 = k.z0r * u0 - k.z0i * i0[c], q0 = k.z0r * i0[c] + k.z0i * u0;
            p1 = k.z1r * u1 - k.z1i * i1[c], q1 = k.z1r * i1[c] + k.z1i * u1;
        }
        r0[c] = p0, i0[c] = q0, r1[c] = p1, i1[c] = q1;
        const float out = k.a0r * p0 - k.a0i * q0 + k.a1r * p1 - k.a1i * q1;
        if constexpr (emit == kSet) y[c] = out;
        if constexpr (emit == kAdd) y[c] += out;
    }
}

// out (n rows of m floats) = the Gaussian of in's mirrored rows down each
// column; M, when not 0, is m known at compile time, the state then local.
// state holds 4 m floats.
template <int M>
__attribute__((always_inline)) inline void GaussianDownT(const float* in, float* out, int n, int m, const Recursive& g,
                                                         float* state) {
    float local[4 * (M > 0 ? M : 1)];
    if constexpr (M > 0) m = M, state = local;
    const Weights k(g);
    std::fill(state, state + 4 * static_cast<size_t>(m), 0.0f);
    for (int i = -g.reach; i < n; ++i) {
        const float* x = in + static_cast<size_t>(Mirror(i, n)) * m;
        if (i >= 0)
            Step<true, kSet>(k, x, state, out + static_cast<size_t>(i) * m, m);
        else
            Step<true, kNone>(k, x, state, nullptr, m);
    }
    std::fill(state, state + 4 * static_cast<size_t>(m), 0.0f);
    for (int i = n - 1 + g.reach; i >= 0; --i) {
        const float* x = in + static_cast<size_t>(Mirror(i + 1, n)) * m;
        if (i < n)
            Step<false, kAdd>(k, x, state, out + static_cast<size_t>(i) * m, m);
        else
            Step<false, kNone>(k, x, state, nullptr, m);
    }
}

TR_TARGET_CLONES("avx2", "default")
void GaussianDown(const float* in, float* out, int n, int m, const Recursive& g, float* state) {
    GaussianDownT<0>(in, out, n, m, g, state);
}

// dst (m x n) = src (n x m) transposed: blocks of 8 x 8 in registers where
// the processor has AVX2, the edges one by one.
__attribute__((target("avx2"))) void Transpose8Avx2(const float* src, size_t srcStride, float* dst, size_t dstStride) {
    __m256 r[8], t[8];
    for (int i = 0; i < 8; ++i) r[i] = _mm256_loadu_ps(src + i * srcStride);
    for (int i = 0; i < 8; i += 2) {
        t[i] = _mm256_unpacklo_ps(r[i], r[i + 1]);
        t[i + 1] = _mm256_unpackhi_ps(r[i], r[i + 1]);
    }
    for (int i = 0; i < 8; i += 4) {
        r[i] = _mm256_shuffle_ps(t[i], t[i + 2], 0x44);
        r[i + 1] = _mm256_shuffle_ps(t[i], t[i + 2], 0xEE);
        r[i + 2] = _mm256_shuffle_ps(t[i + 1], t[i + 3], 0x44);
        r[i + 3] = _mm256_shuffle_ps(t[i + 1], t[i + 3], 0xEE);
    }
    for (int i = 0; i < 4; ++i) {
        _mm256_storeu_ps(dst + i * dstStride, _mm256_permute2f128_ps(r[i], r[i + 4], 0x20));
        _mm256_storeu_ps(dst + (i + 4) * dstStride, _mm256_permute2f128_ps(r[i], r[i + 4], 0x31));
    }
}


void Transpose(const float* src, float* dst, int n, int m) {
    const bool avx2 = CpuHasAvx2();
    constexpr int kTile = 32;
    for (int i0 = 0; i0 < n; i0 += kTile)
        for (int j0 = 0; j0 < m; j0 += kTile) {
            const int i1 = std::min(n, i0 + kTile), j1 = std::min(m, j0 + kTile);
            int i = i0;
            if (avx2)
                for (; i + 8 <= i1; i += 8) {
                    int j = j0;
                    for (; j + 8 <= j1; j += 8)
                        Transpose8Avx2(src + static_cast<size_t>(i) * m + j, m, dst + static_cast<size_t>(j) * n + i, n);
                    for (int k = i; k < i + 8; ++k)
                        for (int jj = j; jj < j1; ++jj) dst[static_cast<size_t>(jj) * n + k] = src[static_cast<size_t>(k) * m + jj];
                }
            for (; i < i1; ++i)
                for (int j = j0; j < j1; ++j) dst[static_cast<size_t>(j) * n + i] = src[static_cast<size_t>(i) * m + j];
        }
}

// Rows of the interior finished at a time: the vertical recursions run once
// over the whole height keeping their state at the top of every block, then
// block by block from the bottom the causal one runs again from its mark, the
// anticausal one continues, and the block's rows go through the horizontal
// recursions at once. Only a few rows of floats are live, whatever the size.
constexpr int kBlock = 16;

// GaussianDown on kBlock columns.
TR_TARGET_CLONES("avx2", "default")
void GaussianDownBlock(const float* in, float* out, int n, const Recursive& g) {
    GaussianDownT<kBlock>(in, out, n, kBlock, g, nullptr);
}

// a = passes more passes over b (one pass already made), through the
// Gaussian of the mirrored interior; a's border repeats its interior's edge.
template <class T>
__attribute__((always_inline)) inline bool GaussianPasses(CFrame& b, CFrame& a, int passes,
                                                          MemoryAllocator* allocator) {
    const int w = a.width, h = a.height, nx = w - 6, ny = h - 6;
    const size_t row = static_cast<size_t>(nx), blocks = (static_cast<size_t>(ny) + kBlock - 1) / kBlock;
    MemoryAllocatorHelper memory(allocator);
    void* block = nullptr;
    if (!memory.Allocate(&block, ((blocks + 1) * 4 * row + 2 * kBlock * row + 4 * kBlock) * sizeof(float)))
        return false;
    float* marks = static_cast<float*>(block);
    float* state = marks + blocks * 4 * row;
    float* v = state + 4 * row;
    float* t = v + kBlock * row;
    float* across = t + kBlock * row;
    // The recursions' states fade towards zero over keyed-out areas; subnormal
    // floats there would slow every step.
    const FlushSubnormals flush;
    const Recursive g(std::sqrt(2.0 * passes / 3));
    const Weights k(g);
    auto in = [&](int i) { return Row<const T>(b, Mirror(i, ny) + 3) + 3; };
    std::fill(state, state + 4 * row, 0.0f);
    for (int i = -g.reach; i < ny; ++i) {
        if (i >= 0 && i % kBlock == 0) std::copy(state, state + 4 * row, marks + static_cast<size_t>(i / kBlock) * 4 * row);
        Step<true, kNone>(k, in(i), state, nullptr, nx);
    }
    std::fill(state, state + 4 * row, 0.0f);
    for (int i = ny - 1 + g.reach; i >= ny; --i) Step<false, kNone>(k, in(i + 1), state, nullptr, nx);
    for (int y0 = static_cast<int>(blocks - 1) * kBlock; y0 >= 0; y0 -= kBlock) {
        const int rows = std::min(kBlock, ny - y0);
        float* mark = marks + static_cast<size_t>(y0 / kBlock) * 4 * row;
        for (int i = 0; i < rows; ++i) Step<true, kSet>(k, in(y0 + i), mark, v + i * row, nx);
        for (int i = rows - 1; i >= 0; --i) Step<false, kAdd>(k, in(y0 + i + 1), state, v + i * row, nx);
        // Across the rows: the block transposed, one recursion per row.
        Transpose(v, t, rows, nx);
        if (rows == kBlock)
            GaussianDownBlock(t, v, nx, g);
        else
            GaussianDown(t, v, nx, rows, g, across);
        Transpose(v, t, nx, rows);
        for (int i = 0; i < rows; ++i) {
            const float* s = t + i * row;
            T* out = Row<T>(a, y0 + i + 3);
            for (int x = 0; x < nx; ++x) {
                if constexpr (std::is_same<T, float>::value)
                    out[x + 3] = s[x];
                else
                    out[x + 3] = static_cast<T>(std::min(std::max(s[x] + 0.5f, 0.0f), 255.0f));
            }
            RepeatRowEdges(out, w);
        }
    }
    RepeatEdgeRows<T>(a, w, h);
    memory.Free(block);
    return true;
}

TR_TARGET_CLONES("avx2", "default") bool GaussianPasses8(CFrame& b, CFrame& a, int passes, MemoryAllocator* allocator) {
    return GaussianPasses<uint8_t>(b, a, passes, allocator);
}

TR_TARGET_CLONES("avx2", "default")
bool GaussianPassesFloat(CFrame& b, CFrame& a, int passes, MemoryAllocator* allocator) {
    return GaussianPasses<float>(b, a, passes, allocator);
}

}  // namespace

bool SoftenPasses(CFrame& a, CFrame& b, int passes, MemoryAllocator* allocator) {
    if (passes <= 0) return true;
    if (!a.data || !b.data || a.width != b.width || a.height != b.height || a.bytesPerPixel != b.bytesPerPixel)
        return false;
    // The passes keep a 3-pixel border and need an interior inside it.
    if (a.width < 7 || a.height < 7) return false;
    const bool isFloat = a.format == PF_Plane32F;
    if (!isFloat && a.bytesPerPixel != 1) return false;
    const size_t w = static_cast<size_t>(a.width), sample = isFloat ? sizeof(float) : 1;
    // Column sums, and for the passes one by one their rows.
    const size_t ring = passes > kDirectPasses ? 0 : static_cast<size_t>(passes) * 4 * w * sample;
    MemoryAllocatorHelper memory(allocator);
    void* block = nullptr;
    if (!memory.Allocate(&block, w * sizeof(float) + ring)) return false;
    void* rows = static_cast<float*>(block) + w;
    if (passes > kDirectPasses) {
        // One pass reads the frame's own border; the rest go at once.
        if (isFloat)
            SoftenPassFloat(a, b, static_cast<float*>(block));
        else
            SoftenPass8(a, b, static_cast<uint16_t*>(block));
        memory.Free(block);
        return isFloat ? GaussianPassesFloat(b, a, passes - 1, allocator)
                       : GaussianPasses8(b, a, passes - 1, allocator);
    }
    if (isFloat)
        RowPassesFloat(a, passes, static_cast<float*>(rows), static_cast<float*>(block));
    else
        RowPasses8(a, passes, static_cast<uint8_t*>(rows), static_cast<uint16_t*>(block));
    memory.Free(block);
    return true;
}

bool ShowMask(CFrame& frame) {
    if (!frame.data || !IsHostFormat(frame.format)) return false;
    const int alpha = AlphaIndex(frame.format), first = alpha == 0 ? 1 : 0;
    Processors::CCopyPlane copy;
    bool ok = Processors::CInvert().Process(&frame, &frame);
    for (int c = first; ok && c < first + 3; ++c) ok = copy.Process(&frame, &frame, alpha, c);
    return ok && Processors::CSetChannelColor().Process(&frame, alpha, 255);
}

}  // namespace KeyAlpha
