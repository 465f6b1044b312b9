// Cubic interpolation of affine warps, with OpenCV's arithmetic: a source
// coordinate is the sum of a per-row and a per-column term, each rounded to
// 1/1024 pixel, and lands on a grid of 1/32 pixel; each of the 32 x 32 grid
// cells has 16 weights (outer products of cubic convolution weights,
// a = -0.75); 8-bit sums use the weights in 1/32768 and round once, float
// sums run in OpenCV's order. This file is built without contracted
// multiply-adds so that the float sums stay in that order.
#include "WarpCubic.h"

#include "IppInternal.h"
#include "TargetClones.h"
#include "ipp_geometry.h"

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

namespace ipp_detail {
namespace {

constexpr int kGridBits = 5;  // 1/32 pixel
constexpr int kGrid = 1 << kGridBits;
constexpr int kCells = kGrid * kGrid;
constexpr int kTermBits = 10;  // the row and column terms in 1/1024 pixel
constexpr int kWeightBits = 15;
constexpr int kWeightOne = 1 << kWeightBits;

// Weights of a grid cell (index fy * 32 + fx), tap (row i, column j) at 4 i + j.
struct CubicWeights {
    CubicWeights() {
        float taps[kGrid][4];
        for (int i = 0; i < kGrid; ++i) ipp_detail::KeysCubicWeights(i * (1.f / kGrid), taps[i]);
        for (int fy = 0; fy < kGrid; ++fy)
            for (int fx = 0; fx < kGrid; ++fx) {
                const int cell = fy * kGrid + fx;
                float* f = real[cell];
                int16_t* q = fixed[cell];
                int sum = 0;
                for (int i = 0; i < 4; ++i)
                    for (int j = 0; j < 4; ++j) {
                        f[4 * i + j] = taps[fy][i] * taps[fx][j];
                        q[4 * i + j] = static_cast<int16_t>(
                            std::clamp(std::lrint(f[4 * i + j] * kWeightOne), long(INT16_MIN), long(INT16_MAX)));
                        sum += q[4 * i + j];
                    }
                // The rounding error goes to the largest (or smallest) of
                // the four lower right weights, so every cell sums to 1.
                if (sum != kWeightOne) {
                    int most = 10, least = 10;
                    for (int k : {10, 11, 14, 15}) {
                        if (q[k] < q[least])
                            least = k;
                        else if (q[k] > q[most])
                            most = k;
                    }
                    const int k = sum < kWeightOne ? most : least;
                    q[k] = static_cast<int16_t>(q[k] - (sum - kWeightOne));
                }
                for (int p = 0; p < 2; ++p)
                    for (int h = 0; h < 2; ++h)
                        for (int lane = 0; lane < 2; ++lane)
                            for (int c = 0; c < 4; ++c) {
                                pairs[cell][2 * p + h][8 * lane + 2 * c] = q[4 * (2 * p + lane) + 2 * h];
                                pairs[cell][2 * p + h][8 * lane + 2 * c + 1] = q[4 * (2 * p + lane) + 2 * h + 1];
                            }
            }
    }
    float real[kCells][16];
    int16_t fixed[kCells][16];
    // fixed laid out for the vector kernel: per pair of rows p and column
    // pair h, vector 2 p + h holds the weights of columns 2 h, 2 h + 1
    // alternating four times (once per channel), row 2 p in the low half
    // and row 2 p + 1 in the high half.
    alignas(32) int16_t pairs[kCells][4][16];
};

const CubicWeights& Weights() {
    static const CubicWeights weights;
    return weights;
}

std::atomic<WarpRoad> road{WarpRoad::Vector};

bool HasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

// The source: its top-left pixel, bytes per row, size.
template <class T>
struct Source {
    const T* data;
    ptrdiff_t step;
    int width, height;
    const T* Row(int y) const {
        return reinterpret_cast<const T*>(reinterpret_cast<const unsigned char*>(data) + step * y);
    }
};

// Where the destination pixels of a row sample: the tap block's top-left
// corner (one pixel up and left of the grid point's pixel) and the grid
// cell, per pixel.
struct Taps {
    const int* x;
    const int* y;
    const int* cell;
};

template <class T>
T Result(int sum) {
    return static_cast<T>(std::clamp((sum + (1 << (kWeightBits - 1))) >> kWeightBits, 0, 255));
}

// Taps with the edge repeated (also the only road for sources under 4
// pixels a side).
template <class T, int C>
void EdgePixel(const Source<T>& s, int tx, int ty, int cell, T* out) {
    const CubicWeights& w = Weights();
    int xs[4];
    const T* rows[4];
    for (int k = 0; k < 4; ++k) {
        xs[k] = C * std::clamp(tx + k, 0, s.width - 1);
        rows[k] = s.Row(std::clamp(ty + k, 0, s.height - 1));
    }
    for (int c = 0; c < C; ++c) {
        if constexpr (std::is_same<T, float>::value) {
            const float* f = w.real[cell];
            float sum = 0;
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j) sum += rows[i][xs[j] + c] * f[4 * i + j];
            out[c] = sum;
        } else {
            const int16_t* q = w.fixed[cell];
            int sum = 0;
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j) sum += rows[i][xs[j] + c] * q[4 * i + j];
            out[c] = Result<T>(sum);
        }
    }
}

// All 16 taps inside the source, p at the top-left one.
template <class T, int C>
void InnerPixel(const T* p, ptrdiff_t step, int cell, T* out) {
    const CubicWeights& w = Weights();
    auto row = [&](int i) { return reinterpret_cast<const T*>(reinterpret_cast<const unsigned char*>(p) + step * i); };
    for (int c = 0; c < C; ++c) {
        if constexpr (std::is_same<T, float>::value) {
            const float* f = w.real[cell];
            float sum = 0;
            for (int i = 0; i < 4; ++i) {
                const float* r = row(i) + c;
                const float line =
                    r[0] * f[4 * i] + r[C] * f[4 * i + 1] + r[2 * C] * f[4 * i + 2] + r[3 * C] * f[4 * i + 3];
                sum = i == 0 ? line : sum + line;
            }
            out[c] = sum;
        } else {
            const int16_t* q = w.fixed[cell];
            int sum = 0;
            for (int i = 0; i < 4; ++i) {
                const T* r = row(i) + c;
                sum += r[0] * q[4 * i] + r[C] * q[4 * i + 1] + r[2 * C] * q[4 * i + 2] + r[3 * C] * q[4 * i + 3];
            }
            out[c] = Result<T>(sum);
        }
    }
}

bool Inside(int tx, int ty, int width, int height) {
    return static_cast<unsigned>(tx) < static_cast<unsigned>(std::max(width - 3, 0)) &&
           static_cast<unsigned>(ty) < static_cast<unsigned>(std::max(height - 3, 0));
}

template <class T, int C>
void RowPlain(const Source<T>& s, const Taps& t, int n, T* out) {
    for (int i = 0; i < n; ++i, out += C) {
        if (Inside(t.x[i], t.y[i], s.width, s.height))
            InnerPixel<T, C>(s.Row(t.y[i]) + C * t.x[i], s.step, t.cell[i], out);
        else
            EdgePixel<T, C>(s, t.x[i], t.y[i], t.cell[i], out);
    }
}

// Four float channels in one vector; same products and order of sums.
TR_TARGET_CLONES("avx2", "default") void RowFloat4(const Source<float>& s, const Taps& t, int n, float* out) {
    const CubicWeights& w = Weights();
    for (int i = 0; i < n; ++i, out += 4) {
        if (!Inside(t.x[i], t.y[i], s.width, s.height)) {
            EdgePixel<float, 4>(s, t.x[i], t.y[i], t.cell[i], out);
            continue;
        }
        const float* p = s.Row(t.y[i]) + 4 * t.x[i];
        const float* f = w.real[t.cell[i]];
        __m128 sum = _mm_setzero_ps();
        for (int r = 0; r < 4; ++r, f += 4) {
            const float* q = reinterpret_cast<const float*>(reinterpret_cast<const unsigned char*>(p) + s.step * r);
            __m128 line = _mm_mul_ps(_mm_loadu_ps(q), _mm_set1_ps(f[0]));
            line = _mm_add_ps(line, _mm_mul_ps(_mm_loadu_ps(q + 4), _mm_set1_ps(f[1])));
            line = _mm_add_ps(line, _mm_mul_ps(_mm_loadu_ps(q + 8), _mm_set1_ps(f[2])));
            line = _mm_add_ps(line, _mm_mul_ps(_mm_loadu_ps(q + 12), _mm_set1_ps(f[3])));
            sum = r == 0 ? line : _mm_add_ps(sum, line);
        }
        _mm_storeu_ps(out, sum);
    }
}

// Weighted sums of the four channels of the pixel whose tap block starts at
// p: rows 0 and 2 in the low half, rows 1 and 3 in the high half. Each row's
// taps 0, 1 and taps 2, 3 are widened to 16-bit lanes alternating per
// channel, so that one multiply-add weighs a pair of taps.
__attribute__((target("avx2"), always_inline)) inline __m256i Sums8(const uint8_t* p, ptrdiff_t step,
                                                                    const int16_t (*q)[16]) {
    const __m256i taps01 = _mm256_setr_epi8(0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1,  //
                                            0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1);
    const __m256i taps23 = _mm256_setr_epi8(8, -1, 12, -1, 9, -1, 13, -1, 10, -1, 14, -1, 11, -1, 15, -1,  //
                                            8, -1, 12, -1, 9, -1, 13, -1, 10, -1, 14, -1, 11, -1, 15, -1);
    const auto row = [p, step](int k) { return reinterpret_cast<const __m128i*>(p + k * step); };
    const auto weights = [q](int k) { return reinterpret_cast<const __m256i*>(q[k]); };
    const __m256i r01 = _mm256_loadu2_m128i(row(1), row(0)), r23 = _mm256_loadu2_m128i(row(3), row(2));
    const __m256i w0 = _mm256_load_si256(weights(0)), w1 = _mm256_load_si256(weights(1));
    const __m256i w2 = _mm256_load_si256(weights(2)), w3 = _mm256_load_si256(weights(3));
    const __m256i a = _mm256_add_epi32(_mm256_madd_epi16(_mm256_shuffle_epi8(r01, taps01), w0),
                                       _mm256_madd_epi16(_mm256_shuffle_epi8(r01, taps23), w1));
    const __m256i b = _mm256_add_epi32(_mm256_madd_epi16(_mm256_shuffle_epi8(r23, taps01), w2),
                                       _mm256_madd_epi16(_mm256_shuffle_epi8(r23, taps23), w3));
    return _mm256_add_epi32(a, b);
}

// Four 8-bit channels, two pixels at a time where both have all their taps
// inside the source.
__attribute__((target("avx2"))) void RowByte4Avx2(const Source<uint8_t>& s, const Taps& t, int n, uint8_t* out) {
    const CubicWeights& w = Weights();
    const int* const tx = t.x;
    const int* const ty = t.y;
    const int* const cell = t.cell;
    const uint8_t* const data = s.data;
    const ptrdiff_t step = s.step;
    const int width = s.width, height = s.height;
    const __m256i half = _mm256_set1_epi32(1 << (kWeightBits - 1));
    int i = 0;
    while (i < n) {
        if (i + 1 < n && Inside(tx[i], ty[i], width, height) && Inside(tx[i + 1], ty[i + 1], width, height)) {
            const __m256i a = Sums8(data + step * ty[i] + 4 * tx[i], step, w.pairs[cell[i]]);
            const __m256i b = Sums8(data + step * ty[i + 1] + 4 * tx[i + 1], step, w.pairs[cell[i + 1]]);
            // Halves added: pixel i in the low half, pixel i + 1 in the high half.
            __m256i sum =
                _mm256_add_epi32(_mm256_permute2x128_si256(a, b, 0x20), _mm256_permute2x128_si256(a, b, 0x31));
            sum = _mm256_srai_epi32(_mm256_add_epi32(sum, half), kWeightBits);
            sum = _mm256_packus_epi16(_mm256_packs_epi32(sum, sum), sum);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 4 * i),
                             _mm_unpacklo_epi32(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1)));
            i += 2;
        } else {
            EdgePixel<uint8_t, 4>(s, tx[i], ty[i], cell[i], out + 4 * i);
            ++i;
        }
    }
}

template <class T, int C>
using RowFn = void (*)(const Source<T>&, const Taps&, int, T*);

template <class T, int C>
RowFn<T, C> ChooseRow(WarpRoad r) {
    if (r == WarpRoad::Vector) {
        if constexpr (std::is_same<T, uint8_t>::value && C == 4) {
            static const bool avx2 = HasAvx2();
            if (avx2) return RowByte4Avx2;
        }
        if constexpr (std::is_same<T, float>::value && C == 4) return RowFloat4;
    }
    return RowPlain<T, C>;
}

// OpenCV's rounding of a coordinate term to 1/1024 pixel (to nearest, ties
// to even).
int Term(double v) { return static_cast<int>(std::lrint(v * (1 << kTermBits))); }

// Positions of the grid within 32-bit integers with room to spare (sources
// up to a million pixels a side).
bool TermsFit(const cv::Size& size, const cv::Matx23d& m) {
    const double limit = double(1 << 30) / (1 << kTermBits);
    for (int i = 0; i < 2; ++i)
        if (!(std::fabs(m(i, 0)) * size.width + std::fabs(m(i, 1)) * size.height + std::fabs(m(i, 2)) < limit))
            return false;
    return true;
}

template <class T, int C>
void Block(const cv::Mat& src, cv::Mat& dst, const cv::Matx23d& m, WarpRoad r) {
    const Source<T> s{src.ptr<T>(), static_cast<ptrdiff_t>(src.step), src.cols, src.rows};
    const RowFn<T, C> row = ChooseRow<T, C>(r);
    const int w = dst.cols;
    // Per column: the two column terms; per pixel of a row: tap corner and cell.
    std::vector<int> buffer(size_t(5) * w);
    int* colX = buffer.data();
    int* colY = colX + w;
    int* tx = colY + w;
    int* ty = tx + w;
    int* cell = ty + w;
    for (int x = 0; x < w; ++x) {
        colX[x] = Term(m(0, 0) * x);
        colY[x] = Term(m(1, 0) * x);
    }
    // Half a grid step, so that the shift below rounds.
    const int half = 1 << (kTermBits - kGridBits - 1);
    for (int y = 0; y < dst.rows; ++y) {
        const int x0 = Term(m(0, 1) * y + m(0, 2)) + half, y0 = Term(m(1, 1) * y + m(1, 2)) + half;
        for (int x = 0; x < w; ++x) {
            const int X = (x0 + colX[x]) >> (kTermBits - kGridBits), Y = (y0 + colY[x]) >> (kTermBits - kGridBits);
            tx[x] = (X >> kGridBits) - 1;
            ty[x] = (Y >> kGridBits) - 1;
            cell[x] = (Y & (kGrid - 1)) * kGrid + (X & (kGrid - 1));
        }
        row(s, Taps{tx, ty, cell}, w, dst.ptr<T>(y));
    }
}

}  // namespace

void SetCubicWarpRoad(WarpRoad r) { road.store(r, std::memory_order_relaxed); }

bool WarpCubicBlock(const cv::Mat& src, cv::Mat& dst, const cv::Matx23d& m) {
    const WarpRoad r = road.load(std::memory_order_relaxed);
    if (r == WarpRoad::OpenCV || src.type() != dst.type() || src.empty() || dst.empty() ||
        !TermsFit(dst.size(), m))
        return false;
    switch (src.type()) {
        case CV_8UC1: Block<uint8_t, 1>(src, dst, m, r); return true;
        case CV_8UC4: Block<uint8_t, 4>(src, dst, m, r); return true;
        case CV_32FC1: Block<float, 1>(src, dst, m, r); return true;
        case CV_32FC4: Block<float, 4>(src, dst, m, r); return true;
        default: return false;
    }
}

}  // namespace ipp_detail
