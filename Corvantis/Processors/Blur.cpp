// Tent kernels, the one-dimensional passes and the CPU blurs.
//
// A tent of length n = a + b - 1 (a = (n + 1) / 2, b = n - a + 1) is a box of
// length a followed by a box of length b, so every tent pass runs as running
// sums: each result is the previous one plus the newest box minus the oldest,
// and each box follows its predecessor by one sample in and one out. The
// integer sums are exact, so 8-bit results equal those of the full kernel.
// The blurs stream row by row: a vertical pass into one row, its edge
// columns, and a horizontal pass into the destination row.
#include "Blur.h"
#include "Toolkit2Internal.h"
#include "ipp_filter2.h"
#include "TargetClones.h"

#include <emmintrin.h>

#include <cstring>

namespace Processors {

using namespace detail;

namespace {

// The float tent's normalisation factor, in single precision.
float TentNorm(int n) {
    const int k = (n + 1) / 2;
    return 1.0f / ((k + 1) * 0.5f * k * 2 - ((n & 1) ? k : 0));
}

// Element i of the integer tent of length n.
inline int TentTap(int i, int n) { return i < (n + 1) / 2 ? i + 1 : n - i; }

bool IsTent(const int* kernel, int n, int divisor) {
    int sum = 0;
    for (int i = 0; i < n; ++i) {
        if (kernel[i] != TentTap(i, n)) return false;
        sum += kernel[i];
    }
    return sum == divisor;
}

bool IsTent(const float* kernel, int n) {
    const float norm = TentNorm(n);
    for (int i = 0; i < n; ++i)
        if (kernel[i] != TentTap(i, n) * norm) return false;
    return true;
}

template <class T>
using SumOf = std::conditional_t<std::is_same<T, uint8_t>::value, int32_t, double>;

// Sums to samples: 8-bit sums are divided by the divisor and rounded to
// nearest as the primitives do (they are never negative); float sums take
// the norm.
template <class T>
struct Scale {
    double factor;
    T operator()(SumOf<T> sum) const {
        if constexpr (std::is_same<T, uint8_t>::value)
            return static_cast<uint8_t>(sum * factor + (0.5 + 1e-9));
        else
            return static_cast<T>(sum * factor);
    }
};

// Scratch memory of one call from the caller's allocator.
class Scratch {
public:
    explicit Scratch(MemoryAllocator* allocator) : memory_(allocator) {}
    ~Scratch() { memory_.Free(block_); }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    // Room for the given byte counts, each aligned to 64 bytes; null on failure.
    bool Reserve(std::initializer_list<size_t> sizes, std::initializer_list<void**> out) {
        size_t total = 0;
        for (size_t s : sizes) total += (s + 63) / 64 * 64;
        if (!memory_.Allocate(&block_, total + 64)) return false;
        auto* p = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(block_) + 63) / 64 * 64);
        auto size = sizes.begin();
        for (void** o : out) {
            *o = p;
            p += (*size++ + 63) / 64 * 64;
        }
        return true;
    }

private:
    MemoryAllocatorHelper memory_;
    void* block_ = nullptr;
};

// Vertical tent over rows of count samples; row(r) gives row r of the source.
// Window of result row y: rows j - n + 1 .. j with j = y + anchor.
template <class T>
class ColumnSums {
public:
    using Sum = SumOf<T>;
    static size_t Bytes(int count) { return 3 * sizeof(Sum) * static_cast<size_t>(count); }
    ColumnSums(void* memory, int count, int n)
        : lead_(static_cast<Sum*>(memory)), trail_(lead_ + count), total_(trail_ + count), count_(count),
          a_((n + 1) / 2), b_(n - (n + 1) / 2 + 1) {}

    template <class RowFn>
    void Start(RowFn row, int j) {
        const int r0 = j - b_ + 1;
        std::fill(trail_, trail_ + count_, Sum(0));
        for (int u = 0; u < a_; ++u) Add(trail_, row(r0 - u));
        std::copy(trail_, trail_ + count_, lead_);
        std::copy(trail_, trail_ + count_, total_);
        for (int r = r0 + 1; r <= j; ++r) {
            Step(lead_, row(r), row(r - a_));
            Add(total_, lead_);
        }
    }
    // From the window ending at j - 1 to the one ending at j.
    template <class RowFn>
    void Advance(RowFn row, int j) {
        Slide(lead_, trail_, total_, row(j), row(j - a_), row(j - b_ + 1), row(j - b_ + 1 - a_), count_);
    }
    void Store(T* out, Scale<T> scale) const { Put(out, total_, count_, scale); }

private:
    // The two hot loops of the vertical pass, also built for wider vectors.
    TR_TARGET_CLONES("avx2", "default") static void Slide(
        Sum* __restrict lead, Sum* __restrict trail, Sum* __restrict total, const T* __restrict in,
        const T* __restrict out, const T* __restrict in2, const T* __restrict out2, int count) {
        for (int e = 0; e < count; ++e) {
            lead[e] += Sum(in[e]) - Sum(out[e]);
            total[e] += lead[e] - trail[e];
            trail[e] += Sum(in2[e]) - Sum(out2[e]);
        }
    }
    TR_TARGET_CLONES("avx2", "default") static void Put(T* __restrict out,
                                                                      const Sum* __restrict total, int count,
                                                                      Scale<T> scale) {
        for (int e = 0; e < count; ++e) out[e] = scale(total[e]);
    }
    void Add(Sum* __restrict acc, const T* __restrict s) {
        for (int e = 0; e < count_; ++e) acc[e] += Sum(s[e]);
    }
    void Add(Sum* __restrict acc, const Sum* __restrict s) {
        for (int e = 0; e < count_; ++e) acc[e] += s[e];
    }
    void Step(Sum* __restrict acc, const T* __restrict in, const T* __restrict out) {
        for (int e = 0; e < count_; ++e) acc[e] += Sum(in[e]) - Sum(out[e]);
    }

    Sum *lead_, *trail_, *total_;
    int count_, a_, b_;
};

// RowTent for four 8-bit channels, all written: the four channel sums of a
// pixel travel together in one vector.
void RowTent8u4(const uint8_t* s, uint8_t* d, int width, int n, int anchor, double factor) {
    const int a = (n + 1) / 2, b = n - a + 1;
    const __m128i zero = _mm_setzero_si128();
    auto load = [&](int x) {
        int32_t v;
        std::memcpy(&v, s + static_cast<ptrdiff_t>(x) * 4, 4);
        return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(v), zero), zero);
    };
    __m128i trail = zero;
    const int r0 = anchor - b + 1;
    for (int u = 0; u < a; ++u) trail = _mm_add_epi32(trail, load(r0 - u));
    __m128i lead = trail, total = trail;
    for (int r = r0 + 1; r <= anchor; ++r) {
        lead = _mm_add_epi32(lead, _mm_sub_epi32(load(r), load(r - a)));
        total = _mm_add_epi32(total, lead);
    }
    const __m128d scale = _mm_set1_pd(factor), half = _mm_set1_pd(0.5 + 1e-9);
    for (int x = 0;; ++x) {
        const __m128d lo = _mm_add_pd(_mm_mul_pd(_mm_cvtepi32_pd(total), scale), half);
        const __m128d hi = _mm_add_pd(_mm_mul_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(total, 0x0E)), scale), half);
        const __m128i q = _mm_unpacklo_epi64(_mm_cvttpd_epi32(lo), _mm_cvttpd_epi32(hi));
        const int32_t packed = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(q, zero), zero));
        std::memcpy(d + static_cast<ptrdiff_t>(x) * 4, &packed, 4);
        if (x + 1 == width) break;
        const int j = x + 1 + anchor;
        lead = _mm_add_epi32(lead, _mm_sub_epi32(load(j), load(j - a)));
        total = _mm_add_epi32(total, _mm_sub_epi32(lead, trail));
        trail = _mm_add_epi32(trail, _mm_sub_epi32(load(j - b + 1), load(j - b + 1 - a)));
    }
}

// RowTent for four float channels, all written: double sums, two channels
// per vector.
void RowTent32f4(const float* s, float* d, int width, int n, int anchor, double factor) {
    const int a = (n + 1) / 2, b = n - a + 1;
    struct Quad {
        __m128d lo, hi;
    };
    auto load = [&](int x) {
        const __m128 v = _mm_loadu_ps(s + static_cast<ptrdiff_t>(x) * 4);
        return Quad{_mm_cvtps_pd(v), _mm_cvtps_pd(_mm_movehl_ps(v, v))};
    };
    auto add = [](Quad p, Quad q) { return Quad{_mm_add_pd(p.lo, q.lo), _mm_add_pd(p.hi, q.hi)}; };
    auto sub = [](Quad p, Quad q) { return Quad{_mm_sub_pd(p.lo, q.lo), _mm_sub_pd(p.hi, q.hi)}; };
    Quad trail{_mm_setzero_pd(), _mm_setzero_pd()};
    const int r0 = anchor - b + 1;
    for (int u = 0; u < a; ++u) trail = add(trail, load(r0 - u));
    Quad lead = trail, total = trail;
    for (int r = r0 + 1; r <= anchor; ++r) {
        lead = add(lead, sub(load(r), load(r - a)));
        total = add(total, lead);
    }
    const __m128d scale = _mm_set1_pd(factor);
    for (int x = 0;; ++x) {
        const __m128 lo = _mm_cvtpd_ps(_mm_mul_pd(total.lo, scale)), hi = _mm_cvtpd_ps(_mm_mul_pd(total.hi, scale));
        _mm_storeu_ps(d + static_cast<ptrdiff_t>(x) * 4, _mm_movelh_ps(lo, hi));
        if (x + 1 == width) break;
        const int j = x + 1 + anchor;
        lead = add(lead, sub(load(j), load(j - a)));
        total = add(total, sub(lead, trail));
        trail = add(trail, sub(load(j - b + 1), load(j - b + 1 - a)));
    }
}

// Horizontal tent along one row of C-sample pixels: result x takes pixels
// x + anchor - n + 1 .. x + anchor of s; the first `written` channels of each
// result pixel are stored.
template <class T, int C>
void RowTent(const T* s, T* d, int width, int n, int anchor, int written, Scale<T> scale) {
    if constexpr (std::is_same<T, uint8_t>::value && C == 4) {
        if (written == 4) return RowTent8u4(s, d, width, n, anchor, scale.factor);
    }
    if constexpr (std::is_same<T, float>::value && C == 4) {
        if (written == 4) return RowTent32f4(s, d, width, n, anchor, scale.factor);
    }
    using Sum = SumOf<T>;
    const int a = (n + 1) / 2, b = n - a + 1;
    auto px = [&](int x) { return s + static_cast<ptrdiff_t>(x) * C; };
    Sum lead[C] = {}, trail[C] = {}, total[C] = {};
    const int r0 = anchor - b + 1;
    for (int u = 0; u < a; ++u)
        for (int c = 0; c < C; ++c) trail[c] += px(r0 - u)[c];
    for (int c = 0; c < C; ++c) lead[c] = total[c] = trail[c];
    for (int r = r0 + 1; r <= anchor; ++r)
        for (int c = 0; c < C; ++c) {
            lead[c] += Sum(px(r)[c]) - Sum(px(r - a)[c]);
            total[c] += lead[c];
        }
    for (int x = 0;; ++x) {
        T* o = d + static_cast<ptrdiff_t>(x) * C;
        if (written == C) {
            for (int c = 0; c < C; ++c) o[c] = scale(total[c]);
        } else {
            for (int c = 0; c < written; ++c) o[c] = scale(total[c]);
        }
        if (x + 1 == width) break;
        const int j = x + 1 + anchor;
        const T *in = px(j), *out = px(j - a), *in2 = px(j - b + 1), *out2 = px(j - b + 1 - a);
        for (int c = 0; c < C; ++c) {
            lead[c] += Sum(in[c]) - Sum(out[c]);
            total[c] += lead[c] - trail[c];
            trail[c] += Sum(in2[c]) - Sum(out2[c]);
        }
    }
}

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
              double factor) {
    const Scale<T> scale{factor};
    if constexpr (Column) {
        const int count = p.roi.width * C;
        Scratch scratch(nullptr);
        void *sums, *line;
        if (!scratch.Reserve({ColumnSums<T>::Bytes(count), sizeof(T) * count}, {&sums, &line})) return false;
        ColumnSums<T> column(sums, count, n);
        auto row = [&](int r) { return reinterpret_cast<const T*>(s + static_cast<ptrdiff_t>(r) * srcStep); };
        auto* out = static_cast<T*>(line);
        for (int y = 0; y < p.roi.height; ++y) {
            if (y == 0)
                column.Start(row, p.anchor);
            else
                column.Advance(row, y + p.anchor);
            T* to = reinterpret_cast<T*>(d + static_cast<ptrdiff_t>(y) * dstStep);
            if (written == C) {
                column.Store(to, scale);
            } else {
                column.Store(out, scale);
                for (int x = 0; x < p.roi.width; ++x)
                    for (int c = 0; c < written; ++c) to[x * C + c] = out[x * C + c];
            }
        }
    } else {
        for (int y = 0; y < p.roi.height; ++y)
            RowTent<T, C>(reinterpret_cast<const T*>(s + static_cast<ptrdiff_t>(y) * srcStep),
                          reinterpret_cast<T*>(d + static_cast<ptrdiff_t>(y) * dstStep), p.roi.width, n, p.anchor,
                          written, scale);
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
        const double factor = intKernel ? 1.0 / divisor : static_cast<double>(TentNorm(n));
        ok = WithSample(kind, [&](auto sample, auto channels) {
            constexpr int C = decltype(channels)::value;
            return TentPass<Column, decltype(sample), C>(s, src->stride, d, dst->stride, p, n, skipAlpha ? 3 : C,
                                                         factor);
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
    const int mx = nx / 2, my = ny / 2;
    const int count = w * C, padded = (w + 2 * mx) * C;
    double fx, fy;
    if constexpr (std::is_same<T, uint8_t>::value) {
        int kernel[kMaxBlurKernel];
        fx = 1.0 / FillBlurVector(kernel, nx);
        fy = 1.0 / FillBlurVector(kernel, ny);
    } else {
        fx = TentNorm(nx);
        fy = TentNorm(ny);
    }
    Scratch scratch(allocator);
    void *sums, *line, *fillRow;
    if (!scratch.Reserve({ColumnSums<T>::Bytes(count), sizeof(T) * padded, sizeof(T) * count},
                         {&sums, &line, &fillRow}))
        return false;
    T* const row = static_cast<T*>(line) + static_cast<ptrdiff_t>(mx) * C;  // picture column 0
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
    const int srcAlpha = src->GetNumAlphaChannel(), dstAlpha = dst->GetNumAlphaChannel();
    // One vertical result row into `row`, its margins, then the destination rows it serves.
    auto emit = [&](int y) {
        for (int x = -mx; x < 0; ++x)
            for (int c = 0; c < C; ++c) row[x * C + c] = edges.replicate ? row[left * C + c] : constant;
        for (int x = w; x < w + mx; ++x)
            for (int c = 0; c < C; ++c) row[x * C + c] = edges.replicate ? row[right * C + c] : constant;
        if (edges.replicate) {  // columns outside 2 .. w - 3 repeat the inset's edge
            for (int x = 0; x < left; ++x)
                for (int c = 0; c < C; ++c) row[x * C + c] = row[left * C + c];
            for (int x = right + 1; x < w; ++x)
                for (int c = 0; c < C; ++c) row[x * C + c] = row[right * C + c];
        }
        const int first = edges.replicate && y == lo ? 0 : y;
        const int last = edges.replicate && y == hi ? h - 1 : y;
        for (int yy = first; yy <= last; ++yy) {
            T* d = At<T>(dst, 0, yy);
            RowTent<T, C>(row, d, w, nx, mx, C, Scale<T>{fx});
            if constexpr (C == 4) {
                const T* s = At<const T>(src, 0, yy);
                if (reverse)
                    for (int x = 0; x < w; ++x) {
                        T* p = d + x * 4;
                        std::swap(p[0], p[3]), std::swap(p[1], p[2]);
                    }
                if (!blurAlpha)
                    for (int x = 0; x < w; ++x) d[x * 4 + dstAlpha] = s[x * 4 + srcAlpha];
            }
        }
    };
    for (int y = lo; y <= hi; ++y) {
        if (y == lo)
            column.Start(source, y + my);
        else
            column.Advance(source, y + my);
        column.Store(row, Scale<T>{fy});
        emit(y);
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
