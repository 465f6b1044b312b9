#include "ipp_bilateral.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

// The block: a header, the window's exponents, then kernel-height rows of
// the source widened to float (a ring: row y of the picture lives in slot
// y mod height).
//
// Every weight is one power of two: w = 2^(b - d'^2), b the window cell's
// exponent -r^2 / (2 ln2 posSquareSigma) and d' the difference of the
// samples as widened, which are scaled by sqrt(1 / (2 ln2 valSquareSigma)).
// The power is evaluated in vector lanes (a cubic, relative error below
// 1e-4), several output pixels at once, so the result stays within rounding
// of the exact Gaussian mean.

struct IppiFilterBilateralSpec {
    uint32_t magic;
    int32_t kw, kh;
    int32_t maxWidth;
    int32_t rowFloats;  // floats per ring row
    int32_t cells;      // window cells whose weight can matter
    float scale;  // samples are widened times sqrt(1 / (2 ln2 valSquareSigma))
    float pad;
};

namespace {

constexpr uint32_t kMagic = 0x42494C41;  // "BILA"
constexpr int kLanes = 8;
constexpr int kVectors = 4;
constexpr int kStrip = kVectors * kLanes;  // output pixels per inner loop
constexpr size_t kAlign = 64;
// Cells whose spatial weight is below 2^-32 of the centre's are left out:
// all of a 101 x 101 window's weigh less than 3e-6 against the centre's 1,
// which moves a mean by less than 0.001 of a level.
constexpr float kNegligible = -32.0f;

struct Cell {
    int32_t offset;  // float index of the cell in its ring row, relative to the strip
    int32_t dy;
    float b;         // exponent of the spatial weight
    int32_t pad;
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
size_t RowFloats(int maxWidth, int kw) { return Align((static_cast<size_t>(maxWidth) + kw - 1 + kStrip) * 4) / 4; }

Cell* Cells(IppiFilterBilateralSpec* s) { return reinterpret_cast<Cell*>(reinterpret_cast<char*>(s) + HeaderBytes()); }
float* Ring(IppiFilterBilateralSpec* s) {
    return reinterpret_cast<float*>(reinterpret_cast<char*>(s) + HeaderBytes() + CellBytes(s->kw, s->kh));
}

bool ValidKernel(IppiSize k) { return k.width > 0 && k.height > 0 && k.width <= 4096 && k.height <= 4096; }
bool ValidRoi(IppiSize r) { return r.width > 0 && r.height > 0 && r.width <= (1 << 20) && r.height <= (1 << 20); }

// 2^e for e <= 0 (values below -125 give about 2^-125).
__attribute__((target("avx2,fma"), always_inline)) inline __m256 Exp2(__m256 e) {
    e = _mm256_max_ps(e, _mm256_set1_ps(-125.0f));
    const __m256 magic = _mm256_set1_ps(12582912.0f);  // 1.5 x 2^23: adding it rounds to an integer
    const __m256 t = _mm256_add_ps(e, magic);
    const __m256 f = _mm256_sub_ps(e, _mm256_sub_ps(t, magic));  // -0.5 .. 0.5
    // A cubic through the Chebyshev nodes of -0.5 .. 0.5.
    __m256 p = _mm256_set1_ps(5.5838283e-2f);
    p = _mm256_fmadd_ps(p, f, _mm256_set1_ps(2.4263948e-1f));
    p = _mm256_fmadd_ps(p, f, _mm256_set1_ps(6.9313673e-1f));
    p = _mm256_fmadd_ps(p, f, _mm256_set1_ps(9.9992456e-1f));
    return _mm256_castsi256_ps(
        _mm256_add_epi32(_mm256_castps_si256(p), _mm256_slli_epi32(_mm256_castps_si256(t), 23)));
}

// One output row: rows[dy] are the ring rows of the window (each starting at
// the window's left edge of output pixel 0), centre the centre row at output
// pixel 0. kVectors independent lanes of 8 pixels keep the units busy.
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
                const __m256 w = Exp2(_mm256_fnmadd_ps(d, d, b));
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

FilterRowFn PickFilterRow() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return FilterRowAvx2;
    return FilterRowPlain;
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
    const size_t bytes = HeaderBytes() + CellBytes(kw, kh) +
                         RowFloats(maxDstRoiSize.width, kw) * 4 * static_cast<size_t>(kh) + kAlign;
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
    Cell* cells = Cells(spec);
    int count = 0;
    for (int dy = 0; dy < kh; ++dy)
        for (int dx = 0; dx < kw; ++dx) {
            const double ry = dy - kh / 2, rx = dx - kw / 2;
            const float b = static_cast<float>(-(rx * rx + ry * ry) / (2.0 * ln2 * posSquareSigma));
            if (b < kNegligible) continue;
            cells[count++] = Cell{dx, dy, b, 0};
        }
    spec->cells = count;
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

    static const FilterRowFn filterRow = PickFilterRow();
    const int kw = spec->kw, kh = spec->kh, W = dstRoiSize.width, H = dstRoiSize.height;
    const size_t rowFloats = static_cast<size_t>(spec->rowFloats);
    float* ring = Ring(spec);
    const float* rows[4096];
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
