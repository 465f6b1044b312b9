#include "BilateralGrid.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <vector>

// The grid has nodes every hx columns, hy rows and delta grey levels. Each
// pixel of the window's reach adds (value, 1) times its trilinear weights
// into the eight nodes around (column, row, value); the grid is blurred
// along each axis with a small kernel; each output pixel reads the blurred
// sums trilinearly at its own (column, row, value) and divides. The weight a
// source pixel thus gets at an output pixel is, along each axis, the splat
// tent, the blur kernel and the read tent in a row, which depends a little
// on where both sit between the nodes; each kernel is the least-squares fit
// of that to the exact weights over every such placement.
//
// The rows of nodes stream: a node row is blurred across and along values
// once the pixel rows around it are in, and down once the kernel's reach
// below it is; the pixel rows between two blurred node rows are then read.

namespace {

// A least-squares fit of the symmetric kernel k[0..m] (k[-i] = k[i]): rows
// of (coefficients, target) accumulate the normal equations.
class Fit {
public:
    explicit Fit(int m) : n_(m + 1), ata_(static_cast<size_t>(n_) * n_, 0.0), atb_(n_, 0.0) {}
    // One sample: the weight is sum over i of a[i] k[i].
    void Add(const double* a, double target) {
        for (int i = 0; i < n_; ++i) {
            if (a[i] == 0) continue;
            for (int j = 0; j < n_; ++j) ata_[static_cast<size_t>(i) * n_ + j] += a[i] * a[j];
            atb_[i] += a[i] * target;
        }
    }
    // The kernel, or empty when the equations are singular.
    std::vector<double> Solve() const {
        std::vector<double> a = ata_, b = atb_;
        double largest = 0;
        for (int i = 0; i < n_; ++i) largest = std::max(largest, a[static_cast<size_t>(i) * n_ + i]);
        // A touch of ridge keeps kernels of taps that few samples reach tame.
        for (int i = 0; i < n_; ++i) a[static_cast<size_t>(i) * n_ + i] += largest * 1e-9;
        for (int c = 0; c < n_; ++c) {
            int p = c;
            for (int r = c + 1; r < n_; ++r)
                if (std::fabs(a[static_cast<size_t>(r) * n_ + c]) > std::fabs(a[static_cast<size_t>(p) * n_ + c])) p = r;
            if (!(std::fabs(a[static_cast<size_t>(p) * n_ + c]) > 0)) return {};
            if (p != c) {
                for (int j = 0; j < n_; ++j) std::swap(a[static_cast<size_t>(p) * n_ + j], a[static_cast<size_t>(c) * n_ + j]);
                std::swap(b[p], b[c]);
            }
            for (int r = c + 1; r < n_; ++r) {
                const double f = a[static_cast<size_t>(r) * n_ + c] / a[static_cast<size_t>(c) * n_ + c];
                for (int j = c; j < n_; ++j) a[static_cast<size_t>(r) * n_ + j] -= f * a[static_cast<size_t>(c) * n_ + j];
                b[r] -= f * b[c];
            }
        }
        std::vector<double> k(n_);
        for (int r = n_ - 1; r >= 0; --r) {
            double s = b[r];
            for (int j = r + 1; j < n_; ++j) s -= a[static_cast<size_t>(r) * n_ + j] * k[j];
            k[r] = s / a[static_cast<size_t>(r) * n_ + r];
        }
        return k;
    }

private:
    int n_;
    std::vector<double> ata_, atb_;
};

// Adds to a[] the coefficients of the weight between positions p (read) and
// q (splat), in lattice units.
void Coefficients(double p, double q, int m, double* a) {
    const double pf = std::floor(p), qf = std::floor(q);
    const double fp = p - pf, fq = q - qf;
    const double wp[2] = {1 - fp, fp}, wq[2] = {1 - fq, fq};
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) {
            const int d = std::abs(static_cast<int>(pf) + i - static_cast<int>(qf) - j);
            if (d <= m) a[d] += wp[i] * wq[j];
        }
}

// The spatial kernel of lattice spacing h (pixels) for the window's radius
// r: targets exp(-d^2 / (2 posSq)) within r, 0 beyond.
std::vector<double> SpatialKernel(int h, int r, int m, double posSq) {
    Fit fit(m);
    std::vector<double> a(m + 1);
    const int reach = (m + 2) * h;
    for (int p = 0; p < h; ++p)
        for (int d = -reach; d <= reach; ++d) {
            std::fill(a.begin(), a.end(), 0.0);
            Coefficients(double(p) / h, double(p - d) / h, m, a.data());
            fit.Add(a.data(), std::abs(d) <= r ? std::exp(-double(d) * d / (2 * posSq)) : 0.0);
        }
    return fit.Solve();
}

// The value kernel of lattice spacing delta (grey levels): targets
// exp(-d^2 / (2 valSq)) for every pair of levels.
std::vector<double> ValueKernel(double delta, int m, double valSq) {
    Fit fit(m);
    std::vector<double> a(m + 1);
    const int reach = static_cast<int>(std::ceil((m + 2) * delta));
    for (int c = 0; c < 256; ++c)
        for (int v = std::max(0, c - reach); v <= std::min(255, c + reach); ++v) {
            std::fill(a.begin(), a.end(), 0.0);
            Coefficients(c / delta, v / delta, m, a.data());
            fit.Add(a.data(), std::exp(-double(c - v) * (c - v) / (2 * valSq)));
        }
    return fit.Solve();
}

// The lattice spacing along an axis whose window reaches r pixels: about
// 1.2 sigma, finer where the window's edge cuts off weights that matter
// (the tents blur that edge over a spacing).
int Spacing(int r, double sigma) {
    const double edge = std::exp(-double(r) * r / (2 * sigma * sigma));
    const double h = std::min(sigma * 1.2, r / (1 + 4.0 * edge));
    return std::max(1, static_cast<int>(std::lround(h)));
}

// Kernel taps beyond which the exact weights are below 2^-12 of the centre's.
int Reach(int r, double sigma) { return std::min(r, static_cast<int>(std::ceil(sigma * 4.1))); }

// The most taps on either side of a spatial kernel.
constexpr int kMaxReach = 64;

// out[e] = w in[e] (Set) or out[e] += w in[e] (Add), e < n.
__attribute__((target("avx2,fma"))) void SetAvx2(float* out, const float* in, float w, size_t n) {
    const __m256 k = _mm256_set1_ps(w);
    size_t e = 0;
    for (; e + 8 <= n; e += 8) _mm256_storeu_ps(out + e, _mm256_mul_ps(k, _mm256_loadu_ps(in + e)));
    for (; e < n; ++e) out[e] = w * in[e];
}
__attribute__((target("avx2,fma"))) void AddAvx2(float* out, const float* in, float w, size_t n) {
    const __m256 k = _mm256_set1_ps(w);
    size_t e = 0;
    for (; e + 8 <= n; e += 8)
        _mm256_storeu_ps(out + e, _mm256_fmadd_ps(k, _mm256_loadu_ps(in + e), _mm256_loadu_ps(out + e)));
    for (; e < n; ++e) out[e] += w * in[e];
}
void SetPlain(float* out, const float* in, float w, size_t n) {
    const __m128 k = _mm_set1_ps(w);
    size_t e = 0;
    for (; e + 4 <= n; e += 4) _mm_storeu_ps(out + e, _mm_mul_ps(k, _mm_loadu_ps(in + e)));
    for (; e < n; ++e) out[e] = w * in[e];
}
void AddPlain(float* out, const float* in, float w, size_t n) {
    const __m128 k = _mm_set1_ps(w);
    size_t e = 0;
    for (; e + 4 <= n; e += 4) _mm_storeu_ps(out + e, _mm_add_ps(_mm_loadu_ps(out + e), _mm_mul_ps(k, _mm_loadu_ps(in + e))));
    for (; e < n; ++e) out[e] += w * in[e];
}

struct Lanes {
    void (*set)(float*, const float*, float, size_t);
    void (*add)(float*, const float*, float, size_t);
};

const Lanes& VectorLanes() {
    static const Lanes lanes = [] {
        __builtin_cpu_init();
        const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
        return avx2 ? Lanes{SetAvx2, AddAvx2} : Lanes{SetPlain, AddPlain};
    }();
    return lanes;
}

// Rows i = 0 .. count - 1 of step floats: out row i = sum over |t| <= m of
// k[|t|] in row i + t, rows past either end reading as zero.
void BlurRows(const Lanes& v, const float* in, float* out, int count, int step, const float* k, int m) {
    for (int i = 0; i < count; ++i) {
        const int lo = std::max(-m, -i), hi = std::min(m, count - 1 - i);
        float* o = out + static_cast<size_t>(i) * step;
        v.set(o, in + static_cast<size_t>(i + lo) * step, k[std::abs(lo)], step);
        for (int t = lo + 1; t <= hi; ++t) v.add(o, in + static_cast<size_t>(i + t) * step, k[std::abs(t)], step);
    }
}

// Each of nodes runs of levels (sum, weight) pairs blurred along the levels
// with k, levels past either end reading as zero. pad holds 2 levels + 4 m
// floats whose first and last 2 m are zero.
void BlurLevels(const Lanes& v, const float* in, float* out, float* pad, int nodes, int levels, const float* k, int m) {
    const int n = 2 * levels;
    float* p = pad + 2 * m;
    for (int i = 0; i < nodes; ++i) {
        float* o = out + static_cast<size_t>(i) * n;
        std::copy(in + static_cast<size_t>(i) * n, in + static_cast<size_t>(i + 1) * n, p);
        v.set(o, p - 2 * m, k[m], n);
        for (int t = -m + 1; t <= m; ++t) v.add(o, p + 2 * t, k[std::abs(t)], n);
    }
}

// out = sum over t = lo .. hi of k[|t|] rows[t - lo], rows of n floats, in
// pieces that stay in the first-level cache.
void BlurDown(const Lanes& v, const float* const* rows, float* out, size_t n, const float* k, int lo, int hi) {
    constexpr size_t kPiece = 2048;
    for (size_t e = 0; e < n; e += kPiece) {
        const size_t c = std::min(kPiece, n - e);
        v.set(out + e, rows[0] + e, k[std::abs(lo)], c);
        for (int t = lo + 1; t <= hi; ++t) v.add(out + e, rows[t - lo] + e, k[std::abs(t)], c);
    }
}

// The grid for a window and sigmas: spacings, kernel reaches and levels.
struct Plan {
    int rx, ry, hx, hy, mx, my, mz, levels;
    double delta;
};

Plan MakePlan(int kw, int kh, double valSq, double posSq) {
    Plan p;
    const double sigmaS = std::sqrt(posSq), sigmaR = std::sqrt(valSq);
    p.rx = kw / 2;
    p.ry = kh / 2;
    p.hx = Spacing(p.rx, sigmaS);
    p.hy = Spacing(p.ry, sigmaS);
    p.mx = (Reach(p.rx, sigmaS) + p.hx - 1) / p.hx + 1;
    p.my = (Reach(p.ry, sigmaS) + p.hy - 1) / p.hy + 1;
    // Value levels about 0.7 sigma apart, at least 20 of them.
    p.delta = std::max(0.25, std::min(255.0 / 20, sigmaR * 0.7));
    p.mz = static_cast<int>(std::ceil(4.1 * sigmaR / p.delta)) + 1;
    p.levels = static_cast<int>(std::floor(255 / p.delta)) + 2;
    return p;
}

// Floats of work memory: splat rows (2), blurred rows (the down blur's
// reach), down-blurred rows (2), a scratch row and the value blur's pad.
size_t WorkFloats(int w, const Plan& p) {
    const int ox = (p.rx + p.hx - 1) / p.hx * p.hx;
    const size_t nx = static_cast<size_t>((w - 1 + p.rx + ox) / p.hx + 2);
    const size_t row = nx * p.levels * 2;
    return row * (2 + (2 * p.my + 1) + 2 + 1) + 2 * p.levels + 4 * p.mz;
}

}  // namespace

size_t BilateralGridWorkFloats(int w, int h, int kw, int kh, float valSquareSigma, float posSquareSigma) {
    if (w <= 0 || h <= 0 || kw <= 0 || kh <= 0 || !(valSquareSigma > 0) || !(posSquareSigma > 0) ||
        !std::isfinite(valSquareSigma) || !std::isfinite(posSquareSigma))
        return 0;
    const Plan p = MakePlan(kw, kh, valSquareSigma, posSquareSigma);
    return p.mx > kMaxReach || p.my > kMaxReach ? 0 : WorkFloats(w, p);
}

bool BilateralGridServes(int kw, int kh, float valSquareSigma, float posSquareSigma) {
    if (kw < 3 || kh < 3 || !(valSquareSigma > 0) || !(posSquareSigma > 0) || !std::isfinite(valSquareSigma) ||
        !std::isfinite(posSquareSigma))
        return false;
    const Plan p = MakePlan(kw, kh, valSquareSigma, posSquareSigma);
    if (p.mx > kMaxReach || p.my > kMaxReach) return false;
    // Nanoseconds a pixel, roughly: the exact filter's cells of the window
    // (it leaves out the faintest, whose weights beside the centre's sum to
    // 1/1024: those beyond about r, 2 pi sigma^2 exp(-r^2 / (2 sigma^2)) =
    // 1/1024) against the grid's reading and writing and its blurs' taps.
    const double spread = 2 * double(posSquareSigma), mass = 1024 * 3.14159265 * spread;
    const double disc = mass > 1 ? 3.14159265 * spread * std::log(mass) : 1;
    const double exact = 0.3 * std::min(double(kw) * kh, disc);
    const double cells = double(p.levels) / (p.hx * p.hy);
    const double grid = 25 + 1.2 * cells * (2 * (p.mx + p.my + p.mz) + 3);
    return grid < exact;
}

namespace {

bool Filter(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int w, int h, int kw, int kh,
            float valSquareSigma, float posSquareSigma, float* work, size_t workFloats) {
    if (!src || !dst || w <= 0 || h <= 0 || kw <= 0 || kh <= 0) return false;
    if (!(valSquareSigma > 0) || !(posSquareSigma > 0) || !std::isfinite(valSquareSigma) ||
        !std::isfinite(posSquareSigma))
        return false;
    const Plan plan = MakePlan(kw, kh, valSquareSigma, posSquareSigma);
    const double sigmaS = std::sqrt(double(posSquareSigma));
    const int rx = plan.rx, ry = plan.ry, hx = plan.hx, hy = plan.hy, mx = plan.mx, my = plan.my, mz = plan.mz;
    const double delta = plan.delta;
    const std::vector<double> kx = SpatialKernel(hx, Reach(rx, sigmaS), mx, posSquareSigma);
    const std::vector<double> ky = SpatialKernel(hy, Reach(ry, sigmaS), my, posSquareSigma);
    const std::vector<double> kz = ValueKernel(delta, mz, valSquareSigma);
    if (kx.empty() || ky.empty() || kz.empty() || mx > kMaxReach || my > kMaxReach) return false;
    std::vector<float> fx(kx.begin(), kx.end()), fy(ky.begin(), ky.end()), fz(kz.begin(), kz.end());

    const int levels = plan.levels;
    const int ox = (rx + hx - 1) / hx * hx, oy = (ry + hy - 1) / hy * hy;
    const int nx = (w - 1 + rx + ox) / hx + 2, ny = (h - 1 + ry + oy) / hy + 2;
    const size_t rowFloats = static_cast<size_t>(nx) * levels * 2;
    const int ringRows = 2 * my + 1;
    if (!work || workFloats < WorkFloats(w, plan)) return false;
    // Blurred sums fade towards zero away from the pixels; subnormal floats
    // there would slow every pass. Flushed to zero for the call.
    const unsigned csr = _mm_getcsr();
    struct Restore {
        unsigned csr;
        ~Restore() { _mm_setcsr(csr); }
    } restore{csr};
    _mm_setcsr(csr | 0x8040);
    float* const memory = work;
    float* splat[2] = {memory, memory + rowFloats};
    float* ring = memory + 2 * rowFloats;
    float* down[2] = {ring + rowFloats * ringRows, ring + rowFloats * (ringRows + 1)};
    float* scratch = ring + rowFloats * (ringRows + 2);
    std::fill(splat[0], splat[0] + 2 * rowFloats, 0.0f);
    float* pad = scratch + rowFloats;
    std::fill(pad, pad + 2 * levels + 4 * mz, 0.0f);
    const Lanes& lanes = VectorLanes();

    // Per value: its lower level and the (weight x value, weight) of both levels.
    alignas(16) float valueTerms[256][4];
    int valueLevel[256];
    for (int v = 0; v < 256; ++v) {
        const double u = v / delta;
        const int l = std::min(static_cast<int>(std::floor(u)), levels - 2);
        const float f = static_cast<float>(u - l);
        valueLevel[v] = l;
        valueTerms[v][0] = (1 - f) * v;
        valueTerms[v][1] = 1 - f;
        valueTerms[v][2] = f * v;
        valueTerms[v][3] = f;
    }
    // Per column of the reach: its node and the weights of it and the next.
    const int columns = w + 2 * rx;
    std::vector<int> columnNode(columns);
    std::vector<float> columnWeight(columns);
    for (int i = 0; i < columns; ++i) {
        const int x = i - rx;
        columnNode[i] = (x + ox) / hx;
        columnWeight[i] = static_cast<float>((x + ox) % hx) / hx;
    }
    auto cell = [&](float* row, int node, int level) { return row + (static_cast<size_t>(node) * levels + level) * 2; };

    const int firstRow = -ry, lastRow = h - 1 + ry;
    int nextSplat = firstRow;  // the next pixel row to add
    int nextRead = 0;          // the next output row
    for (int n = 0; n < ny + my; ++n) {
        if (n < ny) {
            // Pixel rows whose node is n go into node rows n and n + 1.
            for (; nextSplat <= lastRow && (nextSplat + oy) / hy == n; ++nextSplat) {
                const float f = static_cast<float>((nextSplat + oy) % hy) / hy;
                float* r0 = splat[n & 1];
                float* r1 = splat[(n + 1) & 1];
                const uint8_t* in = src + static_cast<ptrdiff_t>(srcStep) * nextSplat - rx;
                const __m128 w0 = _mm_set1_ps(1 - f), w1 = _mm_set1_ps(f);
                for (int i = 0; i < columns; ++i) {
                    const int v = in[i];
                    const __m128 t = _mm_load_ps(valueTerms[v]);
                    const float g = columnWeight[i];
                    const __m128 a = _mm_mul_ps(t, _mm_set1_ps(1 - g)), b = _mm_mul_ps(t, _mm_set1_ps(g));
                    float* c00 = cell(r0, columnNode[i], valueLevel[v]);
                    float* c10 = cell(r1, columnNode[i], valueLevel[v]);
                    float* c01 = c00 + 2 * levels;
                    float* c11 = c10 + 2 * levels;
                    _mm_storeu_ps(c00, _mm_add_ps(_mm_loadu_ps(c00), _mm_mul_ps(a, w0)));
                    _mm_storeu_ps(c01, _mm_add_ps(_mm_loadu_ps(c01), _mm_mul_ps(b, w0)));
                    _mm_storeu_ps(c10, _mm_add_ps(_mm_loadu_ps(c10), _mm_mul_ps(a, w1)));
                    _mm_storeu_ps(c11, _mm_add_ps(_mm_loadu_ps(c11), _mm_mul_ps(b, w1)));
                }
            }
            // Node row n is complete: blur it along the values, then across.
            float* done = splat[n & 1];
            BlurLevels(lanes, done, scratch, pad, nx, levels, fz.data(), mz);
            BlurRows(lanes, scratch, ring + rowFloats * static_cast<size_t>(n % ringRows), nx, 2 * levels, fx.data(), mx);
            std::fill(done, done + rowFloats, 0.0f);
        }
        // Node row m = n - my has all of its reach below: blur it down.
        const int m = n - my;
        if (m < 0 || m >= ny) continue;
        const int lo = std::max(-my, -m), hi = std::min(my, ny - 1 - m);
        const float* rows[2 * kMaxReach + 1];
        for (int t = lo; t <= hi; ++t) rows[t - lo] = ring + rowFloats * static_cast<size_t>((m + t) % ringRows);
        BlurDown(lanes, rows, down[m & 1], rowFloats, fy.data(), lo, hi);
        // Output rows between node rows m - 1 and m.
        if (m < 1) continue;
        const float* above = down[(m - 1) & 1];
        const float* below = down[m & 1];
        for (; nextRead < h && (nextRead + oy) / hy == m - 1; ++nextRead) {
            const float f = static_cast<float>((nextRead + oy) % hy) / hy;
            const __m128 w0 = _mm_set1_ps(1 - f), w1 = _mm_set1_ps(f);
            const uint8_t* in = src + static_cast<ptrdiff_t>(srcStep) * nextRead;
            uint8_t* out = dst + static_cast<ptrdiff_t>(dstStep) * nextRead;
            for (int x = 0; x < w; ++x) {
                const int v = in[x];
                const int node = columnNode[x + rx];
                const float g = columnWeight[x + rx];
                const size_t at = (static_cast<size_t>(node) * levels + valueLevel[v]) * 2;
                const size_t next = at + 2 * levels;
                const __m128 a = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(above + at), w0), _mm_mul_ps(_mm_loadu_ps(below + at), w1));
                const __m128 b =
                    _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(above + next), w0), _mm_mul_ps(_mm_loadu_ps(below + next), w1));
                // (num, den) at the lower and upper level.
                const __m128 s = _mm_add_ps(_mm_mul_ps(a, _mm_set1_ps(1 - g)), _mm_mul_ps(b, _mm_set1_ps(g)));
                alignas(16) float q[4];
                _mm_store_ps(q, s);
                const float fv = valueTerms[v][3];
                const float num = (1 - fv) * q[0] + fv * q[2];
                const float den = (1 - fv) * q[1] + fv * q[3];
                float r = den > 0 ? num / den : float(v);
                r = std::min(std::max(r + 0.5f, 0.0f), 255.0f);
                out[x] = static_cast<uint8_t>(r);
            }
        }
    }
    return true;
}

}  // namespace

bool BilateralGrid8u(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int w, int h, int kw, int kh,
                     float valSquareSigma, float posSquareSigma, float* work, size_t workFloats) {
    try {
        return Filter(src, srcStep, dst, dstStep, w, h, kw, kh, valSquareSigma, posSquareSigma, work, workFloats);
    } catch (...) {
        return false;
    }
}
