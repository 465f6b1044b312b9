// Convolution and elliptical morphology.
#include "ProcessorsInternal.h"
#include "TargetClones.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

namespace Processors {

using namespace detail;

bool CFilter::Process(CFrame* src, CFrame* dst, const float* kernel, int size, bool compact) {
    if (!HasPixels(src) || !HasPixels(dst) || !kernel || size <= 0) return false;
    if (src->bytesPerPixel != dst->bytesPerPixel) return false;
    const int half = size / 2;
    const IppiSize region{src->width - 2 * half, src->height - 2 * half};
    const int at = compact ? 0 : half;
    // The result must fit into dst.
    if (region.width <= 0 || region.height <= 0 || dst->width < at + region.width || dst->height < at + region.height)
        return false;
    const IppiSize kernelSize{size, size};
    const IppiPoint anchor{half, half};
    if (Is8u4(src))
        return Ok(ippiFilter32f_8u_C4R(At(src, half, half), src->stride, At(dst, at, at), dst->stride, region, kernel,
                                       kernelSize, anchor));
    if (Is32f4(src))
        return Ok(ippiFilter_32f_C4R(At<const Ipp32f>(src, half, half), src->stride, At<Ipp32f>(dst, at, at),
                                     dst->stride, region, kernel, kernelSize, anchor));
    if (src->format == PF_Plane32F) return false;
    if (Is8u1(src))
        return Ok(ippiFilter32f_8u_C1R(At(src, half, half), src->stride, At(dst, at, at), dst->stride, region, kernel,
                                       kernelSize, anchor));
    return false;
}

namespace {

enum class Morph { Erode, Dilate };

// The part of a w x h element (anchor at its centre) that can reach a pixel
// of a width x height frame: offsets beyond the frame read the replicated
// edge that the element's nearer points of the same row or column read
// already (each row and column of an ellipse is one run through the
// centre), so clipping the element there leaves the result unchanged.
struct ElementWindow {
    int64_t w, h;    // whole element
    int64_t i0, j0;  // first row and column kept
    int64_t rows, cols;
    int AnchorX() const { return static_cast<int>(w / 2 - j0); }
    int AnchorY() const { return static_cast<int>(h / 2 - i0); }
};

ElementWindow ClipElement(int w, int h, int width, int height) {
    ElementWindow e{w, h, 0, 0, 0, 0};
    const int64_t a = w / 2, b = h / 2;
    e.j0 = std::max<int64_t>(0, a - (width - 1));
    e.i0 = std::max<int64_t>(0, b - (height - 1));
    e.cols = std::min<int64_t>(w - 1, a + (width - 1)) - e.j0 + 1;
    e.rows = std::min<int64_t>(h - 1, b + (height - 1)) - e.i0 + 1;
    return e;
}

// Element bytes of the window, 1 inside the ellipse.
void Element(uint8_t* e, const ElementWindow& win, bool erode) {
    for (int64_t i = win.i0; i < win.i0 + win.rows; ++i)
        for (int64_t j = win.j0; j < win.j0 + win.cols; ++j)
            e[(i - win.i0) * win.cols + (j - win.j0)] = EllipseElementPoint(erode, win.w, win.h, i, j) ? 1 : 0;
}

template <class T>
using MorphFn = IppStatus (*)(const T*, int, T*, int, IppiSize, IppiBorderType, IppiMorphState*);
using InitFn = IppStatus (*)(int, const Ipp8u*, IppiSize, IppiPoint, IppiMorphState**);

template <class T>
bool RunMorphology(InitFn init, MorphFn<T> run, const CFrame* src, CFrame* dst, const uint8_t* element,
                   const ElementWindow& win) {
    IppiMorphState* state = nullptr;
    const IppiSize size{static_cast<int>(win.cols), static_cast<int>(win.rows)};
    if (!Ok(init(src->width, element, size, {win.AnchorX(), win.AnchorY()}, &state))) return false;
    const bool ok = Ok(run(reinterpret_cast<const T*>(src->data), src->stride, reinterpret_cast<T*>(dst->data),
                           dst->stride, SizeOf(src), ippBorderRepl, state));
    ippiMorphologyFree(state);
    return ok;
}

// One element row: columns lo .. hi from the anchor (none when lo > hi).
struct Run {
    int lo, hi;
};

// The element's rows as runs; false when a row is not one run.
bool ElementRuns(const uint8_t* e, const ElementWindow& win, std::vector<Run>& runs) {
    const int anchor = win.AnchorX();
    runs.assign(static_cast<size_t>(win.rows), Run{1, 0});
    bool any = false;
    for (int64_t i = 0; i < win.rows; ++i) {
        const uint8_t* row = e + i * win.cols;
        int64_t j = 0;
        while (j < win.cols && !row[j]) ++j;
        if (j == win.cols) continue;
        const int64_t first = j;
        while (j < win.cols && row[j]) ++j;
        const int64_t last = j - 1;
        while (j < win.cols && !row[j]) ++j;
        if (j < win.cols) return false;
        runs[static_cast<size_t>(i)] = Run{static_cast<int>(first) - anchor, static_cast<int>(last) - anchor};
        any = true;
    }
    return any;
}

template <class T, bool Max>
inline T Pick(T a, T b) {
    return Max ? (a < b ? b : a) : (b < a ? b : a);
}

// out[x] = extreme of out[x] and of a[j][x], b[j][x] for j < n (first: of the
// pairs alone), folded in that order.
template <class T, bool Max>
__attribute__((always_inline)) inline void FoldBody(T* __restrict out, const T* const* a, const T* const* b,
                                                    int count, int n, bool first) {
    constexpr int kStep = 4;
    for (int j = 0; j < count; j += kStep) {
        const int m = std::min(kStep, count - j);
        const T *a0 = a[j], *b0 = b[j], *a1 = a[j + (m > 1)], *b1 = b[j + (m > 1)], *a2 = a[j + 2 * (m > 2)],
                *b2 = b[j + 2 * (m > 2)], *a3 = a[j + 3 * (m > 3)], *b3 = b[j + 3 * (m > 3)];
        const bool start = first && j == 0;
        for (int x = 0; x < n; ++x) {
            T v = start ? Pick<T, Max>(a0[x], b0[x]) : Pick<T, Max>(out[x], Pick<T, Max>(a0[x], b0[x]));
            v = Pick<T, Max>(v, Pick<T, Max>(a1[x], b1[x]));
            v = Pick<T, Max>(v, Pick<T, Max>(a2[x], b2[x]));
            out[x] = Pick<T, Max>(v, Pick<T, Max>(a3[x], b3[x]));
        }
    }
}

// The folds for each sample type, built for AVX2 and plain processors
// (plain functions: clang takes target_clones on no template).
#define TR_FOLD(name, T, Max)                                                                                  \
    TR_TARGET_CLONES("avx2", "default")                                                                        \
    void name(T* __restrict out, const T* const* a, const T* const* b, int count, int n, bool first) {        \
        FoldBody<T, Max>(out, a, b, count, n, first);                                                          \
    }
TR_FOLD(FoldMin, uint8_t, false)
TR_FOLD(FoldMax, uint8_t, true)
TR_FOLD(FoldMin, float, false)
TR_FOLD(FoldMax, float, true)
#undef TR_FOLD

template <class T, bool Max>
void Fold(T* out, const T* const* a, const T* const* b, int count, int n, bool first) {
    if constexpr (Max)
        FoldMax(out, a, b, count, n, first);
    else
        FoldMin(out, a, b, count, n, first);
}

// Output columns per segment of the pruned fold, and source samples per
// block of its bounds.
constexpr int kSegment = 512;
constexpr int kBlockLevel = 4;
constexpr size_t kBlock = size_t(1) << kBlockLevel;
// Runs folded between two looks at a segment's worst result; output rows
// between two looks at which runs a segment can leave out, where it could
// leave out few.
constexpr int kBatch = 16;
constexpr int kLookEvery = 8;

// What the pruned fold keeps from one output row to the next.
struct PruneState {
    std::vector<uint8_t> bounds, extremes, dense;
};

// One element row's source row as its block tables hold it (level k at
// t + k * blocks; then the extremes over each segment's widest reach) and
// the row's run in padded columns.
template <class T>
struct RunReach {
    const T* t;
    const T* segments;
    int lo, hi;
};

template <class T, bool Max>
inline bool Better(T a, T b) {
    return Max ? b < a : a < b;
}

// The sample of p[0 .. n) farthest from the operation's extreme.
template <bool Max>
uint8_t Worst(const uint8_t* p, int n) {
    uint8_t w = p[0];
    for (int x = 1; x < n; ++x) w = Pick<uint8_t, !Max>(w, p[x]);
    return w;
}

// The fold of every run, segment by segment of the output row, leaving out
// what cannot change it. When the anchor's row alone gives the whole segment
// the extreme of every run's widest reach, that is the result. Otherwise a
// run is left out when its extreme over the blocks it reaches from the
// segment is no better than the segment's worst result so far.
template <bool Max>
void FoldPruned(uint8_t* line, const std::vector<const uint8_t*>& a, const std::vector<const uint8_t*>& b,
                const std::vector<RunReach<uint8_t>>& reaches, int W, size_t blocks, int y, PruneState& state) {
    const int count = static_cast<int>(a.size());
    std::vector<uint8_t>& bounds = state.bounds;
    std::vector<uint8_t>& extremes = state.extremes;
    const size_t segments = (static_cast<size_t>(W) + kSegment - 1) / kSegment;
    state.dense.resize(segments, 0);
    bounds.assign(reaches[0].segments, reaches[0].segments + segments);
    for (int j = 1; j < count; ++j) {
        const uint8_t* e = reaches[static_cast<size_t>(j)].segments;
        for (size_t s = 0; s < segments; ++s) bounds[s] = Pick<uint8_t, Max>(bounds[s], e[s]);
    }
    extremes.resize(static_cast<size_t>(count));
    for (int x0 = 0; x0 < W; x0 += kSegment) {
        const int n = std::min(kSegment, W - x0);
        uint8_t* out = line + x0;
        const uint8_t* pa[kBatch] = {a[0] + x0};
        const uint8_t* pb[kBatch] = {b[0] + x0};
        Fold<uint8_t, Max>(out, pa, pb, 1, n, true);
        uint8_t worst = Worst<Max>(out, n);
        const size_t segment = static_cast<size_t>(x0 / kSegment);
        if (worst == bounds[segment]) {
            state.dense[segment] = 0;
            continue;
        }
        // Where the last look left out few runs, the rest are folded
        // without looking, but for a look every few rows.
        if (state.dense[segment] && y % kLookEvery != 0) {
            for (int j = 1; j < count; j += kBatch) {
                const int m = std::min(kBatch, count - j);
                for (int i = 0; i < m; ++i) {
                    pa[i] = a[static_cast<size_t>(j + i)] + x0;
                    pb[i] = b[static_cast<size_t>(j + i)] + x0;
                }
                Fold<uint8_t, Max>(out, pa, pb, m, n, false);
            }
            continue;
        }
        uint8_t best = worst;
        for (int j = 0; j < count; ++j) {
            const RunReach<uint8_t>& r = reaches[static_cast<size_t>(j)];
            const size_t j0 = static_cast<size_t>(x0 + r.lo) / kBlock,
                         j1 = static_cast<size_t>(x0 + n - 1 + r.hi) / kBlock;
            const int k = 31 - __builtin_clz(static_cast<unsigned>(j1 - j0 + 1));
            const uint8_t* level = r.t + blocks * static_cast<size_t>(k);
            const uint8_t e = Pick<uint8_t, Max>(level[j0], level[j1 + 1 - (size_t(1) << k)]);
            extremes[static_cast<size_t>(j)] = e;
            best = Pick<uint8_t, Max>(best, e);
        }
        // The rest in batches; the worst result is looked at again after each.
        int folded = 0;
        for (int j = 1; j < count && worst != best;) {
            int m = 0;
            for (; j < count && m < kBatch; ++j)
                if (Better<uint8_t, Max>(extremes[static_cast<size_t>(j)], worst)) {
                    pa[m] = a[static_cast<size_t>(j)] + x0;
                    pb[m] = b[static_cast<size_t>(j)] + x0;
                    ++m;
                }
            if (m == 0) break;
            Fold<uint8_t, Max>(out, pa, pb, m, n, false);
            folded += m;
            worst = Worst<Max>(out, n);
        }
        state.dense[segment] = 4 * folded > 3 * (count - 1);
    }
}

template <class T, bool Max>
bool MorphologyByRuns(const CFrame* src, CFrame* dst, const std::vector<Run>& runs, int anchorY,
                      MemoryAllocator* allocator) {
    const int W = src->width, H = src->height, R = static_cast<int>(runs.size());
    int pad = 0, longest = 1;
    for (const Run& r : runs)
        if (r.lo <= r.hi) {
            pad = std::max({pad, -r.lo, r.hi});
            longest = std::max(longest, r.hi - r.lo + 1);
        }
    int levels = 1;
    while ((1 << levels) <= longest) ++levels;
    const size_t row = static_cast<size_t>(W) + 2 * pad, slot = row * levels;
    // 8-bit planes also keep, per source row, the extremes of its blocks of
    // kBlock samples and of every power-of-two span of blocks.
    constexpr bool pruned = std::is_same_v<T, uint8_t>;
    const size_t blocks = pruned ? (row + kBlock - 1) / kBlock : 0;
    int blockLevels = 1;
    while ((size_t(1) << blockLevels) <= blocks) ++blockLevels;
    const size_t segments = pruned ? (static_cast<size_t>(W) + kSegment - 1) / kSegment : 0;
    const size_t blockSlot = blocks * static_cast<size_t>(blockLevels) + segments;
    MemoryAllocatorHelper memory(allocator);
    void* block = nullptr;
    const size_t heldBytes = (static_cast<size_t>(R) * sizeof(int) + 63) / 64 * 64;
    if (!memory.Allocate(&block, heldBytes + ((slot + blockSlot) * R + static_cast<size_t>(W)) * sizeof(T)))
        return false;
    int* held = static_cast<int*>(block);
    T* tables = reinterpret_cast<T*>(static_cast<char*>(block) + heldBytes);
    T* blockTables = tables + slot * R;
    T* line = blockTables + blockSlot * R;
    std::fill(held, held + R, -1);
    // Fills ring slot at (r % R) with source row r when it holds another.
    auto table = [&](int r, int at) {
        if (held[at] == r) return at;
        held[at] = r;
        T* t = tables + slot * static_cast<size_t>(at);
        const T* in = reinterpret_cast<const T*>(src->data + static_cast<ptrdiff_t>(r) * src->stride);
        for (int x = 0; x < pad; ++x) t[x] = in[0], t[pad + W + x] = in[W - 1];
        std::memcpy(t + pad, in, static_cast<size_t>(W) * sizeof(T));
        for (int k = 1; k < levels; ++k) {
            const T* a = t + row * (k - 1);
            T* b = t + row * k;
            const size_t n = row - (size_t(1) << k) + 1, half = size_t(1) << (k - 1);
            for (size_t x = 0; x < n; ++x) b[x] = Pick<T, Max>(a[x], a[x + half]);
        }
        if constexpr (pruned) {
            T* bt = blockTables + blockSlot * static_cast<size_t>(at);
            // A block is one sample of the level of its length where that
            // level reaches it.
            const size_t whole = levels > kBlockLevel ? (row - kBlock) / kBlock + 1 : 0;
            for (size_t j = 0; j < whole; ++j) bt[j] = t[row * static_cast<size_t>(kBlockLevel) + j * kBlock];
            for (size_t j = whole; j < blocks; ++j) {
                const T* p = t + j * kBlock;
                T e = p[0];
                for (size_t x = 1; x < kBlock && j * kBlock + x < row; ++x) e = Pick<T, Max>(e, p[x]);
                bt[j] = e;
            }
            for (int k = 1; k < blockLevels; ++k) {
                const T* a = bt + blocks * (k - 1);
                T* b = bt + blocks * k;
                const size_t n = blocks - (size_t(1) << k) + 1, half = size_t(1) << (k - 1);
                for (size_t j = 0; j < n; ++j) b[j] = Pick<T, Max>(a[j], a[j + half]);
            }
            // Each segment's widest reach: pad columns either side.
            T* e = bt + blocks * static_cast<size_t>(blockLevels);
            for (size_t i = 0; i < segments; ++i) {
                const size_t x0 = i * kSegment, n = std::min<size_t>(kSegment, static_cast<size_t>(W) - x0);
                const size_t j0 = x0 / kBlock, j1 = (x0 + n - 1 + 2 * static_cast<size_t>(pad)) / kBlock;
                const int k = 31 - __builtin_clz(static_cast<unsigned>(j1 - j0 + 1));
                const T* level = bt + blocks * static_cast<size_t>(k);
                e[i] = Pick<T, Max>(level[j0], level[j1 + 1 - (size_t(1) << k)]);
            }
        }
        return at;
    };
    // The rows with a run, in order; for the pruned fold from the anchor's
    // outwards (the widest runs first).
    std::vector<int> order;
    auto keep = [&](int i) {
        if (i >= 0 && i < R && runs[static_cast<size_t>(i)].lo <= runs[static_cast<size_t>(i)].hi)
            order.push_back(i);
    };
    if constexpr (pruned)
        for (int d = 0; d < R; ++d) {
            keep(anchorY - d);
            if (d > 0) keep(anchorY + d);
        }
    else
        for (int i = 0; i < R; ++i) keep(i);
    const size_t count = order.size();
    std::vector<const T*> a(count), b(count);
    std::vector<RunReach<T>> reaches(pruned ? count : 0);
    PruneState state;
    // Each run's source row and its ring slot, the slot stepped along with
    // the row from one output row to the next.
    std::vector<int> from(count), slots(count);
    for (size_t j = 0; j < count; ++j) {
        from[j] = std::clamp(order[j] - anchorY, 0, H - 1);
        slots[j] = from[j] % R;
    }
    for (int y = 0; y < H; ++y) {
        for (size_t j = 0; j < count; ++j) {
            const int i = order[j];
            const Run& r = runs[static_cast<size_t>(i)];
            const int source = std::clamp(y + i - anchorY, 0, H - 1);
            if (source != from[j]) {
                from[j] = source;
                slots[j] = slots[j] + 1 == R ? 0 : slots[j] + 1;
            }
            const size_t at = static_cast<size_t>(table(source, slots[j]));
            const T* t = tables + slot * at;
            int k = 0;
            while ((2 << k) <= r.hi - r.lo + 1) ++k;
            const T* level = t + row * k + pad;
            a[j] = level + r.lo;
            b[j] = level + r.hi - (1 << k) + 1;
            if constexpr (pruned) {
                const T* bt = blockTables + blockSlot * at;
                RunReach<T>& reach = reaches[j];
                reach.t = bt;
                reach.segments = bt + blocks * static_cast<size_t>(blockLevels);
                reach.lo = pad + r.lo;
                reach.hi = pad + r.hi;
            }
        }
        if constexpr (pruned)
            FoldPruned<Max>(line, a, b, reaches, W, blocks, y, state);
        else
            Fold<T, Max>(line, a.data(), b.data(), static_cast<int>(a.size()), W, true);
        std::memcpy(dst->data + static_cast<ptrdiff_t>(y) * dst->stride, line, static_cast<size_t>(W) * sizeof(T));
    }
    memory.Free(block);
    return true;
}

bool Morphology(Morph op, CFrame* src, CFrame* dst, int w, int h, MemoryAllocator* allocator) {
    if (!HasPixels(src) || !HasPixels(dst) || src->bytesPerPixel != dst->bytesPerPixel) return false;
    if (w <= 0 || h <= 0 || dst->width < src->width || dst->height < src->height) return false;
    // A destination over part of the source reads a copy of it.
    CFrame copy;
    if (src->data != dst->data && SharesMemory(src, dst)) {
        if (!copy.Init(src->width, src->height, src->bytesPerPixel, allocator, src->format, src->flipped,
                       src->premultiplied))
            return false;
        const size_t rowBytes = static_cast<size_t>(src->width) * src->bytesPerPixel;
        for (int y = 0; y < src->height; ++y)
            std::memcpy(copy.data + static_cast<ptrdiff_t>(y) * copy.stride,
                        src->data + static_cast<ptrdiff_t>(y) * src->stride, rowBytes);
        src = &copy;
    }
    const bool erode = op == Morph::Erode;
    const ElementWindow win = ClipElement(w, h, src->width, src->height);
    MemoryAllocatorHelper memory(allocator);
    void* block = nullptr;
    if (!memory.Allocate(&block, static_cast<size_t>(win.cols) * static_cast<size_t>(win.rows))) return false;
    auto* element = static_cast<uint8_t*>(block);
    Element(element, win, erode);
    bool ok = false;
    // One-channel planes in their own memory: the element's rows as runs.
    std::vector<Run> runs;
    const bool plane = (Is8u1(src) || Is32f1(src)) && src->format == dst->format && !SharesMemory(src, dst);
    if (plane && ElementRuns(element, win, runs)) {
        if (Is32f1(src))
            ok = erode ? MorphologyByRuns<float, false>(src, dst, runs, win.AnchorY(), allocator)
                       : MorphologyByRuns<float, true>(src, dst, runs, win.AnchorY(), allocator);
        else
            ok = erode ? MorphologyByRuns<uint8_t, false>(src, dst, runs, win.AnchorY(), allocator)
                       : MorphologyByRuns<uint8_t, true>(src, dst, runs, win.AnchorY(), allocator);
        memory.Free(block);
        return ok;
    }
    if (Is8u4(src))
        ok = RunMorphology<Ipp8u>(ippiMorphologyInitAlloc_8u_C4R,
                                  erode ? ippiErodeBorderReplicate_8u_C4R : ippiDilateBorderReplicate_8u_C4R, src, dst,
                                  element, win);
    else if (Is32f4(src))
        ok = RunMorphology<Ipp32f>(ippiMorphologyInitAlloc_32f_C4R,
                                   erode ? ippiErodeBorderReplicate_32f_C4R : ippiDilateBorderReplicate_32f_C4R, src,
                                   dst, element, win);
    else if (Is8u1(src))
        ok = RunMorphology<Ipp8u>(ippiMorphologyInitAlloc_8u_C1R,
                                  erode ? ippiErodeBorderReplicate_8u_C1R : ippiDilateBorderReplicate_8u_C1R, src, dst,
                                  element, win);
    else if (Is32f1(src))
        ok = RunMorphology<Ipp32f>(ippiMorphologyInitAlloc_32f_C1R,
                                   erode ? ippiErodeBorderReplicate_32f_C1R : ippiDilateBorderReplicate_32f_C1R, src,
                                   dst, element, win);
    memory.Free(block);
    return ok;
}

}  // namespace

bool EllipseElementPoint(bool erode, int64_t w, int64_t h, int64_t i, int64_t j) {
    const int64_t a = w / 2, b = h / 2;
    if (erode) {
        // h (j - a) stays below 2^62, its square not: beyond 64 bits the
        // test runs in 128.
        using Wide = __int128;
        constexpr int64_t kSquarable = 3037000499;  // floor(sqrt(2^63 - 1))
        const int64_t t = h * (j - a);
        if (t >= -kSquarable && t <= kSquarable) return (t * t) / (w * w) + (i - b) * (i - b) <= b * b;
        return Wide(t) * t / (Wide(w) * w) + Wide(i - b) * (i - b) <= Wide(b) * b;
    }
    // A zero half-axis leaves a one-pixel-wide line along that axis.
    auto term = [](int64_t d, int64_t half) {
        return half == 0 ? 0.0f : float(d) * float(d) / (float(half) * float(half));
    };
    return term(i - b, b) + term(j - a, a) <= 1.0f;
}

bool CErodeEllipse::Process(CFrame* src, CFrame* dst, int w, int h, MemoryAllocator* allocator) {
    return Morphology(Morph::Erode, src, dst, w, h, allocator);
}

bool CDilateEllipse::Process(CFrame* src, CFrame* dst, int w, int h, MemoryAllocator* allocator) {
    return Morphology(Morph::Dilate, src, dst, w, h, allocator);
}

COptimize::COptimize() { ippStaticInit(); }

}  // namespace Processors
