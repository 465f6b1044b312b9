#include "BilateralGrid.h"

#include "FlushSubnormals.h"
#include "TargetClones.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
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

// Calls sample(a, target, d) for each placement of a read and a splat
// position along the spatial axis of lattice spacing h (pixels) for the
// window's radius r: a the coefficients of their weight, target the exact
// weight exp(-d^2 / (2 posSq)) within r, 0 beyond, d their distance.
template <class Sample>
void SpatialSamples(int h, int r, int m, double posSq, Sample sample) {
    std::vector<double> a(m + 1);
    const int reach = (m + 2) * h;
    for (int p = 0; p < h; ++p)
        for (int d = -reach; d <= reach; ++d) {
            std::fill(a.begin(), a.end(), 0.0);
            Coefficients(double(p) / h, double(p - d) / h, m, a.data());
            sample(a.data(), std::abs(d) <= r ? std::exp(-double(d) * d / (2 * posSq)) : 0.0, d);
        }
}

// The same along the values of lattice spacing delta (grey levels): targets
// exp(-d^2 / (2 valSq)) for every pair of levels d apart.
template <class Sample>
void ValueSamples(double delta, int m, double valSq, Sample sample) {
    std::vector<double> a(m + 1);
    const int reach = static_cast<int>(std::ceil((m + 2) * delta));
    for (int c = 0; c < 256; ++c)
        for (int v = std::max(0, c - reach); v <= std::min(255, c + reach); ++v) {
            std::fill(a.begin(), a.end(), 0.0);
            Coefficients(c / delta, v / delta, m, a.data());
            sample(a.data(), std::exp(-double(c - v) * (c - v) / (2 * valSq)), c - v);
        }
}

// The least-squares kernels of those samples.
std::vector<double> SpatialKernel(int h, int r, int m, double posSq) {
    Fit fit(m);
    SpatialSamples(h, r, m, posSq, [&](const double* a, double target, int) { fit.Add(a, target); });
    return fit.Solve();
}

std::vector<double> ValueKernel(double delta, int m, double valSq) {
    Fit fit(m);
    ValueSamples(delta, m, valSq, [&](const double* a, double target, int) { fit.Add(a, target); });
    return fit.Solve();
}

// The worst error of a fitted kernel k over the samples, each error times
// scale(d).
template <class Samples, class Scale>
double WorstError(const std::vector<double>& k, Samples samples, Scale scale) {
    double worst = 0;
    samples([&](const double* a, double target, int d) {
        double fitted = 0;
        for (size_t i = 0; i < k.size(); ++i) fitted += a[i] * k[i];
        worst = std::max(worst, std::fabs(fitted - target) * scale(d));
    });
    return worst;
}

// The lattice spacing along an axis whose window reaches r pixels: about
// 1.5 sigma, finer where the window's edge cuts off weights that matter
// (the tents blur that edge over a spacing), and fine times finer still.
int Spacing(int r, double sigma, int fine) {
    const double edge = std::exp(-double(r) * r / (2 * sigma * sigma));
    const double h = std::min(sigma * 1.5, r / (1 + 4.0 * edge)) / fine;
    return std::max(1, static_cast<int>(std::lround(h)));
}

// Kernel taps beyond which the exact weights are below 2^-12 of the centre's.
int Reach(int r, double sigma) { return std::min(r, static_cast<int>(std::ceil(sigma * 4.1))); }

// out[e] = sum over i < count of k[i] in[i][e], e < n, eight lanes at a
// time in registers. Sums run in the same order in every lane and in the
// tail, so every build gives the same floats.
typedef float Lane8 __attribute__((vector_size(32)));
typedef float Lane8u __attribute__((vector_size(32), aligned(4), may_alias));

inline __attribute__((always_inline)) void WeightedSumBody(float* out, const float* const* in, const float* k,
                                                           int count, size_t n) {
    size_t e = 0;
    for (; e + 32 <= n; e += 32) {
        const Lane8 k0 = Lane8{} + k[0];
        Lane8 a0 = *reinterpret_cast<const Lane8u*>(in[0] + e) * k0;
        Lane8 a1 = *reinterpret_cast<const Lane8u*>(in[0] + e + 8) * k0;
        Lane8 a2 = *reinterpret_cast<const Lane8u*>(in[0] + e + 16) * k0;
        Lane8 a3 = *reinterpret_cast<const Lane8u*>(in[0] + e + 24) * k0;
        for (int i = 1; i < count; ++i) {
            const Lane8 ki = Lane8{} + k[i];
            const float* p = in[i] + e;
            a0 += *reinterpret_cast<const Lane8u*>(p) * ki;
            a1 += *reinterpret_cast<const Lane8u*>(p + 8) * ki;
            a2 += *reinterpret_cast<const Lane8u*>(p + 16) * ki;
            a3 += *reinterpret_cast<const Lane8u*>(p + 24) * ki;
        }
        *reinterpret_cast<Lane8u*>(out + e) = a0;
        *reinterpret_cast<Lane8u*>(out + e + 8) = a1;
        *reinterpret_cast<Lane8u*>(out + e + 16) = a2;
        *reinterpret_cast<Lane8u*>(out + e + 24) = a3;
    }
    for (; e + 8 <= n; e += 8) {
        Lane8 a = *reinterpret_cast<const Lane8u*>(in[0] + e) * (Lane8{} + k[0]);
        for (int i = 1; i < count; ++i) a += *reinterpret_cast<const Lane8u*>(in[i] + e) * (Lane8{} + k[i]);
        *reinterpret_cast<Lane8u*>(out + e) = a;
    }
    for (; e < n; ++e) {
        float a = in[0][e] * k[0];
        for (int i = 1; i < count; ++i) a += in[i][e] * k[i];
        out[e] = a;
    }
}

__attribute__((target("avx2"))) void WeightedSumAvx2(float* out, const float* const* in, const float* k, int count,
                                                      size_t n) {
    WeightedSumBody(out, in, k, count, n);
}
void WeightedSumPlain(float* out, const float* const* in, const float* k, int count, size_t n) {
    WeightedSumBody(out, in, k, count, n);
}

using WeightedSum = void (*)(float*, const float* const*, const float*, int, size_t);

WeightedSum VectorSum() { return CpuHasAvx2() ? WeightedSumAvx2 : WeightedSumPlain; }

// The most taps on either side of a kernel.
constexpr int kMaxReach = 64;

// Rows i = 0 .. count - 1 of step floats: out row i = sum over |t| <= m of
// k[|t|] in row i + t, rows past either end reading as zero. The rows with
// every tap inside go in one run.
void BlurRows(WeightedSum sum, const float* in, float* out, int count, int step, const float* k, int m) {
    const float* rows[2 * kMaxReach + 1];
    float taps[2 * kMaxReach + 1];
    auto blur = [&](int i, int n) {
        const int lo = std::max(-m, -i), hi = std::min(m, count - 1 - i);
        for (int t = lo; t <= hi; ++t) {
            rows[t - lo] = in + static_cast<ptrdiff_t>(i + t) * step;
            taps[t - lo] = k[std::abs(t)];
        }
        sum(out + static_cast<size_t>(i) * step, rows, taps, hi - lo + 1, static_cast<size_t>(n) * step);
    };
    const int inner = std::max(0, count - 2 * m);
    for (int i = 0; i < count; ++i) {
        if (i == m && inner > 0) {
            blur(i, inner);
            i += inner - 1;
        } else {
            blur(i, 1);
        }
    }
}

// Each of nodes runs of levels (sum, weight) pairs blurred along the levels
// with k, levels past either end reading as zero. pad holds 2 levels + 4 m +
// 8 floats, zero but for the run copied in; out has room for 8 floats past
// the last run (the sums run in whole lanes).
void BlurLevels(WeightedSum sum, const float* in, float* out, float* pad, int nodes, int levels, const float* k,
                int m) {
    const int n = 2 * levels;
    const size_t lanes = (static_cast<size_t>(n) + 7) / 8 * 8;
    float* p = pad + 2 * m;
    const float* shifted[2 * kMaxReach + 1];
    float taps[2 * kMaxReach + 1];
    for (int t = -m; t <= m; ++t) {
        shifted[t + m] = p + 2 * t;
        taps[t + m] = k[std::abs(t)];
    }
    for (int i = 0; i < nodes; ++i) {
        std::copy(in + static_cast<size_t>(i) * n, in + static_cast<size_t>(i + 1) * n, p);
        sum(out + static_cast<size_t>(i) * n, shifted, taps, 2 * m + 1, lanes);
    }
}

// out = sum over t = lo .. hi of k[|t|] rows[t - lo], rows of n floats.
void BlurDown(WeightedSum sum, const float* const* rows, float* out, size_t n, const float* k, int lo, int hi) {
    float taps[2 * kMaxReach + 1];
    for (int t = lo; t <= hi; ++t) taps[t - lo] = k[std::abs(t)];
    sum(out, rows, taps, hi - lo + 1, n);
}

// The grid for a window and sigmas: spacings, kernel reaches and levels.
struct Plan {
    int rx, ry, hx, hy, mx, my, mz, levels;
    double delta;
};

// A plane narrower than its window (or shorter) is a line to every window:
// each pixel's neighbours lie along it, one a distance, so the fitted
// weights' errors add up along it instead of averaging out over a
// picture's neighbours at each distance, and a step of a pixel or two
// between plateaus leaves the pixels on it few neighbours near their value
// but much weight a sigma or two away, where the fits err the most. Along
// the line and the values such planes take a lattice this many times finer
// once the value sigma passes kLineSigma grey levels (the errors in levels
// grow with the differences they weigh; below it natural strips stay within
// 3 levels of the exact filter on the coarse lattice, which costs a quarter).
constexpr int kLineFineness = 2;
constexpr double kLineSigma = 6;

// The grid for a w x h plane.
Plan MakePlan(int w, int h, int kw, int kh, double valSq, double posSq) {
    Plan p;
    const double sigmaS = std::sqrt(posSq), sigmaR = std::sqrt(valSq);
    const bool line = sigmaR > kLineSigma, narrow = line && w < kw, flat = line && h < kh;
    p.rx = kw / 2;
    p.ry = kh / 2;
    p.hx = Spacing(p.rx, sigmaS, flat ? kLineFineness : 1);
    p.hy = Spacing(p.ry, sigmaS, narrow ? kLineFineness : 1);
    p.mx = (Reach(p.rx, sigmaS) + p.hx - 1) / p.hx + 1;
    p.my = (Reach(p.ry, sigmaS) + p.hy - 1) / p.hy + 1;
    // Value levels a sigma apart, at least 14 of them.
    p.delta = std::max(0.25, std::min(255.0 / 14, sigmaR) / (narrow || flat ? kLineFineness : 1));
    p.mz = static_cast<int>(std::ceil(4.1 * sigmaR / p.delta)) + 1;
    p.levels = static_cast<int>(std::floor(255 / p.delta)) + 2;
    return p;
}

// The nodes along an axis of n pixels, spacing h, for a window reaching r
// pixels past each one and a blur of m taps a side: pixel x (-r <= x < n +
// r) lies between nodes (x + offset) / h and the next. Only nodes whose sums
// the blur carries to the pixels are kept: at most m + 1 before pixel 0's
// and after pixel n - 1's next, however far the window reaches past the
// picture.
struct Lattice {
    int offset, nodes;
};

Lattice MakeLattice(int n, int r, int h, int m) {
    const int offset = std::min((r + h - 1) / h, m + 1) * h;
    return {offset, std::min((n - 1 + r + offset) / h, (n - 1 + offset) / h + 1 + m) + 2};
}

// What a pixel of the window's reach along an axis adds to the grid: the
// sample it reads (edges repeat), its lower node and the weights of that
// node and the next. The reach past an edge reads the edge pixel over and
// over: each node's run of it is one splat weighing the run's sum, so the
// splats number n and a few more, however far the window reaches.
struct Splat {
    int sample, node;
    float lower, upper;
};

std::vector<Splat> Splats(int n, int r, int h, const Lattice& l) {
    std::vector<Splat> splats;
    // Pixels of nodes below 0 or above the last kept reach none of the picture.
    for (int x = std::max(-r, -l.offset); x < n + r && (x + l.offset) / h <= l.nodes - 2; ++x) {
        const int sample = std::min(std::max(x, 0), n - 1), node = (x + l.offset) / h;
        const float f = static_cast<float>((x + l.offset) % h) / h;
        if (!splats.empty() && splats.back().sample == sample && splats.back().node == node) {
            splats.back().lower += 1 - f;
            splats.back().upper += f;
        } else {
            splats.push_back({sample, node, 1 - f, f});
        }
    }
    return splats;
}

// Floats of work memory: splat rows (2), blurred rows (the down blur's
// reach), down-blurred rows (2), a scratch row with 8 floats to spare and
// the value blur's pad.
size_t WorkFloats(int w, const Plan& p) {
    const size_t nx = static_cast<size_t>(MakeLattice(w, p.rx, p.hx, p.mx).nodes);
    const size_t row = nx * p.levels * 2;
    return row * (2 + (2 * p.my + 1) + 2 + 1) + 8 + 2 * p.levels + 4 * p.mz + 8;
}

}  // namespace

size_t BilateralGridWorkFloats(int w, int h, int kw, int kh, float valSquareSigma, float posSquareSigma) {
    if (w <= 0 || h <= 0 || kw <= 0 || kh <= 0 || !(valSquareSigma > 0) || !(posSquareSigma > 0) ||
        !std::isfinite(valSquareSigma) || !std::isfinite(posSquareSigma))
        return 0;
    const Plan p = MakePlan(w, h, kw, kh, valSquareSigma, posSquareSigma);
    return p.mx > kMaxReach || p.my > kMaxReach || p.mz > kMaxReach ? 0 : WorkFloats(w, p);
}

bool BilateralGridServes(int kw, int kh, float valSquareSigma, float posSquareSigma) {
    if (kw < 3 || kh < 3 || !(valSquareSigma > 0) || !(posSquareSigma > 0) || !std::isfinite(valSquareSigma) ||
        !std::isfinite(posSquareSigma))
        return false;
    // The costs of a plane as large as the window.
    const Plan p = MakePlan(kw, kh, kw, kh, valSquareSigma, posSquareSigma);
    if (p.mx > kMaxReach || p.my > kMaxReach || p.mz > kMaxReach) return false;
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

// The fitted kernels of a window, sigmas and lattice, with the exact weights
// for the pixels whose grid weight is too small to trust. The planes of a
// frame share them, so the last ones fitted on a thread are kept.
struct Kernels {
    int kw = 0, kh = 0, hx = 0, hy = 0;
    float valSq = 0, posSq = 0;
    double delta = 0;
    std::vector<float> x, y, z;
    // Exact weights of the window's cells that matter, exactW x exactH of
    // them around the centre's, exactX and exactY cells in: across (exactW,
    // then zeros to a whole number of lanes of eight) and down (exactH); a
    // value difference d weighs 2^(d^2 rangeScale), those past farthest as
    // farthest does (about 2^-125).
    int exactW = 0, exactH = 0, exactX = 0, exactY = 0;
    std::vector<float> across, down;
    // The sums of the first i weights across and down.
    std::vector<double> acrossBefore, downBefore;
    float rangeScale = 0;
    int farthest = 255;
    // The grid weight below which a pixel takes the exact sum.
    float trust = 0;
};

// A pixel's grid sums are off by about the fitted weights' errors times the
// value differences they weigh, so its result is off by that over its
// weight: far off where few of its neighbours are near its value (thin lines
// and the edges of hard contours). Below this many times the window's
// spatial mass times that bias the grid is not trusted: on natural photos
// with hard edges at 1080 lines, every pixel then stays within 4 levels of
// the exact filter, with 0.1 to 1.2 % of them summed exactly.
constexpr double kTrustPerBias = 0.022;

const Kernels& FittedKernels(int kw, int kh, float valSq, float posSq, const Plan& plan) {
    thread_local Kernels last;
    if (last.kw == kw && last.kh == kh && last.valSq == valSq && last.posSq == posSq && last.hx == plan.hx &&
        last.hy == plan.hy && last.delta == plan.delta)
        return last;
    const double sigmaS = std::sqrt(double(posSq));
    auto single = [](const std::vector<double>& k) { return std::vector<float>(k.begin(), k.end()); };
    last.kw = 0;
    const std::vector<double> x = SpatialKernel(plan.hx, Reach(plan.rx, sigmaS), plan.mx, posSq);
    const std::vector<double> y = SpatialKernel(plan.hy, Reach(plan.ry, sigmaS), plan.my, posSq);
    const std::vector<double> z = ValueKernel(plan.delta, plan.mz, valSq);
    last.x = single(x);
    last.y = single(y);
    last.z = single(z);
    auto gaussian = [](int n, double sq) {
        std::vector<float> g(n);
        for (int i = 0; i < n; ++i) g[i] = static_cast<float>(std::exp(-double(i - n / 2) * (i - n / 2) / (2 * sq)));
        return g;
    };
    auto before = [](const std::vector<float>& g) {
        std::vector<double> sums(g.size() + 1, 0.0);
        for (size_t i = 0; i < g.size(); ++i) sums[i + 1] = sums[i] + g[i];
        return sums;
    };
    const std::vector<float> across = gaussian(kw, posSq), down = gaussian(kh, posSq);
    const std::vector<double> acrossBefore = before(across), downBefore = before(down);
    const double mass = acrossBefore[kw] * downBefore[kh];
    // The exact sums leave out the rows and columns farther than cut from
    // the centre's, whose cells weigh at most 2^-12 of the centre's in all
    // (a mean of 8-bit samples moves by at most 1/16 of a level): their cost
    // then follows the sigma, not the window.
    auto first = [](int n, int cut) { return std::max(0, n / 2 - cut); };
    auto end = [](int n, int cut) { return std::min(n, n / 2 + cut + 1); };
    auto kept = [&](int cut) {
        return (acrossBefore[end(kw, cut)] - acrossBefore[first(kw, cut)]) *
               (downBefore[end(kh, cut)] - downBefore[first(kh, cut)]);
    };
    int cut = 0;
    while (cut < std::max(kw, kh) / 2 && mass - kept(cut) > 1.0 / 4096) ++cut;
    last.exactX = kw / 2 - first(kw, cut);
    last.exactY = kh / 2 - first(kh, cut);
    last.exactW = end(kw, cut) - first(kw, cut);
    last.exactH = end(kh, cut) - first(kh, cut);
    last.across.assign(across.begin() + first(kw, cut), across.begin() + end(kw, cut));
    last.down.assign(down.begin() + first(kh, cut), down.begin() + end(kh, cut));
    last.acrossBefore = before(last.across);
    last.downBefore = before(last.down);
    last.across.resize((last.exactW + 7) / 8 * 8, 0.0f);
    last.rangeScale = static_cast<float>(-1 / (2 * double(valSq) * std::log(2.0)));
    last.farthest = static_cast<int>(std::min(255.0, std::floor(std::sqrt(-125 / double(last.rangeScale)))));
    // A weight's error shifts the result by the value difference it weighs:
    // the fitted values' error times that difference, and the spatial
    // error times the difference the range weights favour most, sigma /
    // sqrt(e).
    double bias = 0;
    if (!x.empty() && !y.empty() && !z.empty()) {
        auto same = [](int) { return 1.0; };
        auto apart = [](int d) { return double(std::abs(d)); };
        const double spatial = std::max(
            WorstError(x, [&](auto s) { SpatialSamples(plan.hx, Reach(plan.rx, sigmaS), plan.mx, posSq, s); }, same),
            WorstError(y, [&](auto s) { SpatialSamples(plan.hy, Reach(plan.ry, sigmaS), plan.my, posSq, s); }, same));
        bias = WorstError(z, [&](auto s) { ValueSamples(plan.delta, plan.mz, valSq, s); }, apart) +
               spatial * std::sqrt(valSq / std::exp(1.0));
    }
    // The centre's own weight is 1: a grid weight below that is wrong anyway.
    last.trust = static_cast<float>(std::max(1.0, kTrustPerBias * mass * bias));
    last.kw = kw;
    last.kh = kh;
    last.hx = plan.hx;
    last.hy = plan.hy;
    last.delta = plan.delta;
    last.valSq = valSq;
    last.posSq = posSq;
    return last;
}

typedef int32_t Int8 __attribute__((vector_size(32)));
typedef int32_t Int8u __attribute__((vector_size(32), aligned(1), may_alias));
typedef uint8_t Byte8u __attribute__((vector_size(8), aligned(1), may_alias));

// x = 2^x for x <= 0 and above -126, within 6e-5 of it (relative).
inline __attribute__((always_inline)) void Exp2(Lane8& x) {
    const Int8 n = __builtin_convertvector(x - 0.5f, Int8);  // nearest: x <= 0
    const Lane8 f = x - __builtin_convertvector(n, Lane8);
    Lane8 p = f * 9.618129e-3f + 5.550411e-2f;
    p = p * f + 2.402265e-1f;
    p = p * f + 6.931472e-1f;
    x = (p * f + 1.0f) * reinterpret_cast<Lane8>((n + 127) << 23);
}

// The taps of the exact sum along an axis of n pixels for pixel c, whose
// window of k cells starts r before it: the window's pixels inside the
// plane with their weights g, and its reach past either edge as one tap of
// the edge pixel weighing the sum of its cells' (before[i] is the sum of
// g[0 .. i - 1]). Taps number at most n + 2, however far the window reaches.
int WindowTaps(int c, int n, int k, int r, const float* g, const double* before, int* index, float* weight) {
    const int first = c - r, last = first + k - 1;
    int count = 0;
    if (first < 0) {
        index[count] = 0;
        weight[count++] = static_cast<float>(before[-first]);
    }
    for (int i = std::max(first, 0); i <= std::min(last, n - 1); ++i) {
        index[count] = i;
        weight[count++] = g[i - first];
    }
    if (last > n - 1) {
        index[count] = n - 1;
        weight[count++] = static_cast<float>(before[k] - before[n - first]);
    }
    return count;
}

// Room for the taps of one exact sum. The row taps serve every exact sum of
// row rowsOf.
struct Taps {
    std::vector<int> row, column;
    std::vector<float> rowWeight, columnWeight;
    int rows = 0, rowsOf = -1;
    Taps(int w, int h, int kw, int kh)
        : row(std::min(kh, h) + 2), column((std::min(kw, w) + 2 + 7) / 8 * 8), rowWeight(row.size()),
          columnWeight(column.size()) {}
};

// The exact weighted mean of the window's cells that matter around column
// x of row y, whose value is v, edges repeated; samples pixelStep bytes
// apart inside a row. Columns go in lanes of eight (those past the window
// weigh 0), summed in the same order by every build.
inline __attribute__((always_inline)) float ExactMeanBody(const uint8_t* src, int srcStep, int w, int h,
                                                          int pixelStep, int x, int y, int v, const Kernels& k,
                                                          Taps& t) {
    if (t.rowsOf != y) {
        t.rows = WindowTaps(y, h, k.exactH, k.exactY, k.down.data(), k.downBefore.data(), t.row.data(),
                            t.rowWeight.data());
        t.rowsOf = y;
    }
    const int rows = t.rows;
    const int first = x - k.exactX;
    // Lanes are loaded straight from the row when the pixel past them is in
    // it; windows that reach past an edge go through their taps.
    int lanes = static_cast<int>(k.across.size());
    const bool inside = first >= 0 && first + lanes < w;
    const float* across = k.across.data();
    if (!inside) {
        const int n = WindowTaps(x, w, k.exactW, k.exactX, k.across.data(), k.acrossBefore.data(), t.column.data(),
                                 t.columnWeight.data());
        lanes = (n + 7) / 8 * 8;
        for (int i = 0; i < lanes; ++i) {
            t.column[i] = i < n ? t.column[i] * pixelStep : t.column[n - 1];
            if (i >= n) t.columnWeight[i] = 0;
        }
        across = t.columnWeight.data();
    }
    Lane8 num{}, den{};
    for (int j = 0; j < rows; ++j) {
        const uint8_t* row = src + static_cast<ptrdiff_t>(srcStep) * t.row[j];
        Lane8 rowNum{}, rowDen{};
        for (int i = 0; i < lanes; i += 8) {
            Int8 q;
            if (!inside)
                for (int l = 0; l < 8; ++l) q[l] = row[t.column[i + l]];
            else if (pixelStep == 4)
                q = *reinterpret_cast<const Int8u*>(row + static_cast<ptrdiff_t>(first + i) * 4) & 0xFF;
            else if (pixelStep == 1)
                q = __builtin_convertvector(*reinterpret_cast<const Byte8u*>(row + first + i), Int8);
            else
                for (int l = 0; l < 8; ++l) q[l] = row[static_cast<ptrdiff_t>(first + i + l) * pixelStep];
            Int8 d = q - v;
            d = d < 0 ? -d : d;
            const Lane8 apart = __builtin_convertvector(d < k.farthest ? d : k.farthest, Lane8);
            Lane8 weight = apart * apart * k.rangeScale;
            Exp2(weight);
            weight *= *reinterpret_cast<const Lane8u*>(across + i);
            rowNum += weight * __builtin_convertvector(q, Lane8);
            rowDen += weight;
        }
        num += t.rowWeight[j] * rowNum;
        den += t.rowWeight[j] * rowDen;
    }
    auto total = [](const Lane8& a) { return ((a[0] + a[1]) + (a[2] + a[3])) + ((a[4] + a[5]) + (a[6] + a[7])); };
    return total(num) / total(den);
}

__attribute__((target("avx2"))) float ExactMeanAvx2(const uint8_t* src, int srcStep, int w, int h, int pixelStep,
                                                     int x, int y, int v, const Kernels& k, Taps& t) {
    return ExactMeanBody(src, srcStep, w, h, pixelStep, x, y, v, k, t);
}
float ExactMeanPlain(const uint8_t* src, int srcStep, int w, int h, int pixelStep, int x, int y, int v,
                     const Kernels& k, Taps& t) {
    return ExactMeanBody(src, srcStep, w, h, pixelStep, x, y, v, k, t);
}

// An 8-bit result from a mean.
uint8_t Rounded(float r) { return static_cast<uint8_t>(std::min(std::max(r + 0.5f, 0.0f), 255.0f)); }

bool Filter(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int w, int h, int kw, int kh,
            float valSquareSigma, float posSquareSigma, float* work, size_t workFloats, int srcPixelStep,
            int dstPixelStep) {
    if (!src || !dst || w <= 0 || h <= 0 || kw <= 0 || kh <= 0 || srcPixelStep <= 0 || dstPixelStep <= 0)
        return false;
    if (!(valSquareSigma > 0) || !(posSquareSigma > 0) || !std::isfinite(valSquareSigma) ||
        !std::isfinite(posSquareSigma))
        return false;
    const Plan plan = MakePlan(w, h, kw, kh, valSquareSigma, posSquareSigma);
    const int rx = plan.rx, ry = plan.ry, hx = plan.hx, hy = plan.hy, mx = plan.mx, my = plan.my, mz = plan.mz;
    const double delta = plan.delta;
    if (mx > kMaxReach || my > kMaxReach || mz > kMaxReach) return false;
    const Kernels& kernels = FittedKernels(kw, kh, valSquareSigma, posSquareSigma, plan);
    if (kernels.x.empty() || kernels.y.empty() || kernels.z.empty()) return false;
    const std::vector<float>&fx = kernels.x, &fy = kernels.y, &fz = kernels.z;

    const int levels = plan.levels;
    const Lattice columnNodes = MakeLattice(w, rx, hx, mx), rowNodes = MakeLattice(h, ry, hy, my);
    const int ox = columnNodes.offset, oy = rowNodes.offset, nx = columnNodes.nodes, ny = rowNodes.nodes;
    const size_t rowFloats = static_cast<size_t>(nx) * levels * 2;
    const int ringRows = 2 * my + 1;
    if (!work || workFloats < WorkFloats(w, plan)) return false;
    // Blurred sums fade towards zero away from the pixels.
    const FlushSubnormals flush;
    float* const memory = work;
    float* splat[2] = {memory, memory + rowFloats};
    float* ring = memory + 2 * rowFloats;
    float* down[2] = {ring + rowFloats * ringRows, ring + rowFloats * (ringRows + 1)};
    float* scratch = ring + rowFloats * (ringRows + 2);
    std::fill(splat[0], splat[0] + 2 * rowFloats, 0.0f);
    float* pad = scratch + rowFloats + 8;
    std::fill(pad, pad + 2 * levels + 4 * mz + 8, 0.0f);
    const WeightedSum lanes = VectorSum();
    const auto exact = CpuHasAvx2() ? ExactMeanAvx2 : ExactMeanPlain;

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
    // What each column and row of the reach adds, and per column of the
    // picture its node and the weight of the next.
    std::vector<Splat> columnSplats = Splats(w, rx, hx, columnNodes);
    const std::vector<Splat> rowSplats = Splats(h, ry, hy, rowNodes);
    for (Splat& c : columnSplats) c.sample *= srcPixelStep;
    const int columns = static_cast<int>(columnSplats.size());
    std::vector<int> columnNode(w);
    std::vector<float> columnWeight(w);
    for (int x = 0; x < w; ++x) {
        columnNode[x] = (x + ox) / hx;
        columnWeight[x] = static_cast<float>((x + ox) % hx) / hx;
    }
    Taps taps(w, h, kw, kh);
    auto cell = [&](float* row, int node, int level) { return row + (static_cast<size_t>(node) * levels + level) * 2; };

    size_t nextSplat = 0;  // the next row splat to add
    int nextRead = 0;      // the next output row
    for (int n = 0; n < ny + my; ++n) {
        if (n < ny) {
            // Pixel rows whose node is n go into node rows n and n + 1.
            for (; nextSplat < rowSplats.size() && rowSplats[nextSplat].node == n; ++nextSplat) {
                const Splat& row = rowSplats[nextSplat];
                float* r0 = splat[n & 1];
                float* r1 = splat[(n + 1) & 1];
                const uint8_t* in = src + static_cast<ptrdiff_t>(srcStep) * row.sample;
                const __m128 w0 = _mm_set1_ps(row.lower), w1 = _mm_set1_ps(row.upper);
                auto add = [&](int i) {
                    const Splat& c = columnSplats[i];
                    const int v = in[c.sample];
                    const __m128 t = _mm_load_ps(valueTerms[v]);
                    const __m128 a = _mm_mul_ps(t, _mm_set1_ps(c.lower)), b = _mm_mul_ps(t, _mm_set1_ps(c.upper));
                    float* c00 = cell(r0, c.node, valueLevel[v]);
                    float* c10 = cell(r1, c.node, valueLevel[v]);
                    float* c01 = c00 + 2 * levels;
                    float* c11 = c10 + 2 * levels;
                    _mm_storeu_ps(c00, _mm_add_ps(_mm_loadu_ps(c00), _mm_mul_ps(a, w0)));
                    _mm_storeu_ps(c01, _mm_add_ps(_mm_loadu_ps(c01), _mm_mul_ps(b, w0)));
                    _mm_storeu_ps(c10, _mm_add_ps(_mm_loadu_ps(c10), _mm_mul_ps(a, w1)));
                    _mm_storeu_ps(c11, _mm_add_ps(_mm_loadu_ps(c11), _mm_mul_ps(b, w1)));
                };
                // Neighbours mostly add into the same cells; four stretches
                // of the row taken in turn keep those additions from waiting
                // on one another.
                const int quarter = columns / 4;
                for (int i = 0; i < quarter; ++i) {
                    add(i);
                    add(i + quarter);
                    add(i + 2 * quarter);
                    add(i + 3 * quarter);
                }
                for (int i = 4 * quarter; i < columns; ++i) add(i);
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
            const __m128 w0 = _mm_set1_ps(1 - f), w1 = _mm_set1_ps(f), trust = _mm_set1_ps(kernels.trust);
            const uint8_t* in = src + static_cast<ptrdiff_t>(srcStep) * nextRead;
            uint8_t* out = dst + static_cast<ptrdiff_t>(dstStep) * nextRead;
            // (num, den) at a pixel's lower and upper level, read across
            // its two nodes.
            auto sums = [&](int x, int v) {
                const size_t at = (static_cast<size_t>(columnNode[x]) * levels + valueLevel[v]) * 2;
                const size_t next = at + 2 * levels;
                const float g = columnWeight[x];
                const __m128 a = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(above + at), w0), _mm_mul_ps(_mm_loadu_ps(below + at), w1));
                const __m128 b =
                    _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(above + next), w0), _mm_mul_ps(_mm_loadu_ps(below + next), w1));
                return _mm_add_ps(_mm_mul_ps(a, _mm_set1_ps(1 - g)), _mm_mul_ps(b, _mm_set1_ps(g)));
            };
            // Four pixels at a time: their sums turned into lanes of lower
            // num, lower den, upper num and upper den.
            int x = 0;
            for (; x + 4 <= w; x += 4) {
                const uint8_t* at = in + static_cast<ptrdiff_t>(x) * srcPixelStep;
                const int v0 = at[0], v1 = at[srcPixelStep], v2 = at[2 * srcPixelStep], v3 = at[3 * srcPixelStep];
                __m128 nl = sums(x, v0), dl = sums(x + 1, v1), nu = sums(x + 2, v2), du = sums(x + 3, v3);
                _MM_TRANSPOSE4_PS(nl, dl, nu, du);
                const __m128 fv = _mm_setr_ps(valueTerms[v0][3], valueTerms[v1][3], valueTerms[v2][3], valueTerms[v3][3]);
                const __m128 gv = _mm_sub_ps(_mm_set1_ps(1), fv);
                const __m128 num = _mm_add_ps(_mm_mul_ps(gv, nl), _mm_mul_ps(fv, nu));
                const __m128 den = _mm_add_ps(_mm_mul_ps(gv, dl), _mm_mul_ps(fv, du));
                __m128 r = _mm_div_ps(num, den);
                r = _mm_min_ps(_mm_max_ps(_mm_add_ps(r, _mm_set1_ps(0.5f)), _mm_setzero_ps()), _mm_set1_ps(255));
                const __m128i q = _mm_cvttps_epi32(r);
                const uint32_t bytes = static_cast<uint32_t>(
                    _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(q, q), _mm_setzero_si128())));
                uint8_t* to = out + static_cast<ptrdiff_t>(x) * dstPixelStep;
                for (int j = 0; j < 4; ++j) to[j * dstPixelStep] = static_cast<uint8_t>(bytes >> (8 * j));
                // Weights too small to trust (or not positive) take the exact sum.
                const int doubtful = _mm_movemask_ps(_mm_cmplt_ps(den, trust));
                if (doubtful) {
                    const int vs[4] = {v0, v1, v2, v3};
                    for (int j = 0; j < 4; ++j)
                        if (doubtful & (1 << j))
                            to[j * dstPixelStep] =
                                Rounded(exact(src, srcStep, w, h, srcPixelStep, x + j, nextRead, vs[j], kernels, taps));
                }
            }
            for (; x < w; ++x) {
                const int v = in[static_cast<ptrdiff_t>(x) * srcPixelStep];
                alignas(16) float q[4];
                _mm_store_ps(q, sums(x, v));
                const float fv = valueTerms[v][3];
                const float num = (1 - fv) * q[0] + fv * q[2];
                const float den = (1 - fv) * q[1] + fv * q[3];
                out[static_cast<ptrdiff_t>(x) * dstPixelStep] = Rounded(
                    den >= kernels.trust
                        ? num / den
                        : exact(src, srcStep, w, h, srcPixelStep, x, nextRead, v, kernels, taps));
            }
        }
    }
    return true;
}

}  // namespace

bool BilateralGrid8u(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int w, int h, int kw, int kh,
                     float valSquareSigma, float posSquareSigma, float* work, size_t workFloats, int srcPixelStep,
            int dstPixelStep) {
    try {
        return Filter(src, srcStep, dst, dstStep, w, h, kw, kh, valSquareSigma, posSquareSigma, work, workFloats,
                      srcPixelStep, dstPixelStep);
    } catch (...) {
        return false;
    }
}
