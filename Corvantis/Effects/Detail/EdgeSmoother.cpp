#include "EdgeSmoother.h"

#include "Processors.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>

using namespace EffectTable;

const ParamDef CEdgeSmoother::s_Params[3] = {
    Slider("Strength", 0, 100, 0.605f, 0, 0, 48, 30),
    Check("Show changed pixels", false, 66, 0, 130, 10),
    Check("Soften straight lines", false, 66, 30, 130, 10),
};

const char* const CEdgeSmoother::s_szToolTips[3] = {"Adjusts how much of edge is smoothed", "Highlights area impacted",
                                                    "Use if lines appears uneven"};

const char* const CEdgeSmoother::s_szPresetNames[5] = {"Font Smoothing - Medium", "Font Smoothing - Strong",
                                                       "Font Smoothing - Weak", "Reset to None",
                                                       "Smooth SD to HD Upres"};

const uint64_t CEdgeSmoother::s_llPresetData[5][3] = {
    {Float(0.5001f), 0, 1}, {Float(1.0f), 0, 1}, {Float(0.2501f), 0, 1}, {Float(0.0f), 0, 0}, {Float(0.975f), 0, 0},
};

CEdgeSmoother::CEdgeSmoother() = default;

int CEdgeSmoother::Threshold(float strength) {
    if (!std::isfinite(strength)) return -1;
    const float t = (1 - std::min(std::max(strength, -1.0f), 2.0f)) * 255;
    return static_cast<int>(t);
}

namespace {

template <class Sample>
using Elem = std::remove_reference_t<decltype(Sample::r)>;
template <class Sample>
constexpr bool kIsFloat = std::is_same<Elem<Sample>, float>::value;
// Index of the alpha channel in memory order.
template <class Sample>
constexpr int kAlphaIndex = static_cast<int>(offsetof(Sample, a) / sizeof(Elem<Sample>));

template <class Sample>
Sample* Row(const CFrame& f, int y) {
    return reinterpret_cast<Sample*>(f.data + static_cast<ptrdiff_t>(y) * f.stride);
}

template <class Sample>
void ClearAlpha(Sample* p, size_t n) {
    if constexpr (kIsFloat<Sample>) {
        for (size_t i = 0; i < n; ++i) p[i].a = 0;
    } else {
        // Whole pixels at a time, which vectorises.
        const uint32_t keep = ~(0xFFu << (8 * kAlphaIndex<Sample>));
        for (size_t i = 0; i < n; ++i) {
            uint32_t v;
            std::memcpy(&v, p + i, sizeof(v));
            v &= keep;
            std::memcpy(p + i, &v, sizeof(v));
        }
    }
}

// The colour tests of four neighbouring pixels at once against four others
// (or one colour repeated): bit k of `differs` is set when pixel k differs
// from its reference in at least one of R, G, B by more than the threshold,
// bit k of `wholly` when it differs in all three.
struct Flags {
    unsigned differs, wholly;
};

template <class Sample, bool Float = kIsFloat<Sample>>
class PixelTests;

// 8-bit: one vector holds four pixels; the channel test is
// |a - b| > t  <=>  saturate(|a - b| + 254 - t) == 255 for t in -1..254.
template <class Sample>
class PixelTests<Sample, false> {
public:
    using Quad = __m128i;
    // t of 255 or more matches everything; the caller does not scan then.
    explicit PixelTests(int t)
        : bias_(_mm_set1_epi8(static_cast<char>(254 - std::min(std::max(t, -1), 254)))),
          alpha_(_mm_set1_epi32(static_cast<int>(0xFFu << (8 * kAlphaIndex<Sample>)))),
          self_(t < 0 ? 15u : 0u) {}

    static Quad Load(const Sample* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static Quad Splat(const Sample& p) {
        int32_t v;
        std::memcpy(&v, &p, sizeof(v));
        return _mm_set1_epi32(v);
    }
    Flags Compare(Quad a, Quad b) const {
        const __m128i ones = _mm_set1_epi8(-1);
        const __m128i d = _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a));
        const __m128i over = _mm_cmpeq_epi8(_mm_adds_epu8(d, bias_), ones);
        const __m128i colour = _mm_andnot_si128(alpha_, over);
        const __m128i none = _mm_cmpeq_epi32(colour, _mm_setzero_si128());
        const __m128i all = _mm_cmpeq_epi32(_mm_or_si128(over, alpha_), ones);
        return {~Bits(none) & 15u, Bits(all)};
    }
    // Compare(Splat(c), ref).differs & 1.
    bool DiffersOne(const Sample& c, Quad ref) const { return Compare(Splat(c), ref).differs & 1; }
    // Compare(a, a).differs: only a negative threshold parts a pixel from itself.
    unsigned SelfDiffers(Quad) const { return self_; }

private:
    // One bit per 32-bit lane.
    static unsigned Bits(__m128i v) { return static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(v))); }

    __m128i bias_, alpha_;
    unsigned self_;
};

// Float: one vector per pixel. "Within t" is |a - b| <= t, so a NaN
// channel differs but is not counted as wholly different.
template <class Sample>
class PixelTests<Sample, true> {
public:
    struct Quad {
        __m128 p[4];
    };
    // The threshold is given on the 8-bit scale.
    explicit PixelTests(int t) : t_(_mm_set1_ps(t / 255.0f)) {}

    static Quad Load(const Sample* p) {
        const float* f = reinterpret_cast<const float*>(p);
        return {{_mm_loadu_ps(f), _mm_loadu_ps(f + 4), _mm_loadu_ps(f + 8), _mm_loadu_ps(f + 12)}};
    }
    static Quad Splat(const Sample& p) {
        const __m128 v = _mm_loadu_ps(reinterpret_cast<const float*>(&p));
        return {{v, v, v, v}};
    }
    Flags Compare(const Quad& a, const Quad& b) const {
        const __m128 sign = _mm_set1_ps(-0.0f);
        unsigned differs = 0, wholly = 0;
        for (int k = 0; k < 4; ++k) {
            const __m128 d = _mm_andnot_ps(sign, _mm_sub_ps(a.p[k], b.p[k]));
            const int over = _mm_movemask_ps(_mm_cmpnle_ps(d, t_)) & kColour;
            const int above = _mm_movemask_ps(_mm_cmpgt_ps(d, t_)) & kColour;
            differs |= static_cast<unsigned>(over != 0) << k;
            wholly |= static_cast<unsigned>(above == kColour) << k;
        }
        return {differs, wholly};
    }
    // Compare(Splat(c), ref).differs & 1.
    bool DiffersOne(const Sample& c, const Quad& ref) const {
        const __m128 d = _mm_andnot_ps(_mm_set1_ps(-0.0f),
                                       _mm_sub_ps(_mm_loadu_ps(reinterpret_cast<const float*>(&c)), ref.p[0]));
        return (_mm_movemask_ps(_mm_cmpnle_ps(d, t_)) & kColour) != 0;
    }
    // Compare(a, a).differs: NaN channels (or a negative threshold).
    unsigned SelfDiffers(const Quad& a) const { return Compare(a, a).differs; }

private:
    // The lanes of R, G and B.
    static constexpr int kColour = 15 & ~(1 << kAlphaIndex<Sample>);

    __m128 t_;
};

// Lengths of the runs of set bits in three flags: from bit 2 down, and
// from bit 0 up.
constexpr int kRunDown[8] = {0, 0, 0, 0, 1, 1, 2, 3};
constexpr int kRunUp[8] = {0, 1, 0, 2, 0, 1, 0, 3};

inline unsigned LowestBit(unsigned v) { return static_cast<unsigned>(__builtin_ctz(v)); }

// The staircase search along lines: rows for the row pass, columns (as
// lines of a transposed strip) for the column pass. A line is tested at
// positions 3 to n - 4 against the run colour A, which carries over from
// line to line; mark(line, position) records a replaced pixel on the
// previous (-1), the current (0) or the next (1) line.
template <class Sample>
class StepSearch {
public:
    using Tests = PixelTests<Sample>;
    using Quad = typename Tests::Quad;

    // A starts black.
    StepSearch(const Tests& tests, bool soften) : tests_(tests), soften_(soften), ra_(Tests::Splat(Sample{})) {}

    template <class Mark>
    void Line(const Sample* p, const Sample* m, const Sample* q, int n, Mark&& mark) {
        const int last = n - 4;
        int i = 3;
        while (i <= last) {
            i = NextDiffering(m, i, last);
            if (i > last) return;
            // Window against A: positions i - 3 .. i are bits 0 .. 3. A step
            // needs a side line that differs at i - 1; most edges have none.
            const bool side = tests_.DiffersOne(p[i - 1], ra_) || tests_.DiffersOne(q[i - 1], ra_);
            Flags wp{0, 0}, wn{0, 0};
            if (side || soften_) {
                wp = tests_.Compare(Tests::Load(p + i - 3), ra_);
                wn = tests_.Compare(Tests::Load(q + i - 3), ra_);
            }
            int up = 0;
            if (side) {
                const unsigned wm = tests_.Compare(Tests::Load(m + i - 3), ra_).differs;
                up = std::max(kRunDown[~wm & wp.differs & 7], kRunDown[~wm & wn.differs & 7]);
            }
            if (up > 0) {
                // Window against B = m[i]: positions i .. i + 2 are bits 0 .. 2.
                const Quad rb = Tests::Splat(m[i]);
                const Flags dp = tests_.Compare(Tests::Load(p + i), rb);
                const Flags dm = tests_.Compare(Tests::Load(m + i), rb);
                const Flags dn = tests_.Compare(Tests::Load(q + i), rb);
                const int down =
                    std::max(kRunUp[~dm.differs & dp.differs & 7], kRunUp[~dm.differs & dn.differs & 7]);
                if (down > 0) {
                    for (int k = i - up; k < i + down; ++k) mark(0, k);
                    SetA(m[i + down - 1]);
                    i += down + 1;
                    continue;
                }
            }
            if (soften_ && (wp.differs & 8) && !(wp.wholly & 4) && (wn.differs & 8) && !(wn.wholly & 4)) {
                mark(-1, i - 1);
                mark(0, i - 1);
                mark(1, i - 1);
            }
            // A = B: while the following pixels change colour without a step
            // (or a softened edge), A is simply the previous pixel.
            i = ChainEnd(p, m, q, i + 1, last);
            SetA(m[i - 1]);
        }
    }

private:
    void SetA(const Sample& c) { ra_ = Tests::Splat(c); }

    // The first position from i on (up to last, or beyond it when none)
    // whose colour differs from A.
    int NextDiffering(const Sample* m, int i, int last) const {
        for (; i <= last; i += 4) {
            const unsigned d = tests_.Compare(Tests::Load(m + i), ra_).differs;
            if (d) return i + static_cast<int>(LowestBit(d));
        }
        return i;
    }

    // With A the colour of m[i - 1]: the first position from i on (up to
    // last + 1) that is not a colour change handled by A = B alone, that
    // is, one that matches its predecessor, may start a step (the middle
    // line matches its predecessor and a side line does not) or softens.
    int ChainEnd(const Sample* p, const Sample* m, const Sample* q, int i, int last) const {
        for (; i <= last; i += 4) {
            const Quad a = Tests::Load(m + i - 1);
            const Flags change = tests_.Compare(Tests::Load(m + i), a);
            if (!(change.differs & 1)) return i;
            const unsigned self = tests_.SelfDiffers(a);
            const Flags vp = tests_.Compare(Tests::Load(p + i - 1), a);
            const Flags vn = tests_.Compare(Tests::Load(q + i - 1), a);
            unsigned plain = change.differs & ~(~self & (vp.differs | vn.differs));
            if (soften_) {
                const Flags sp = tests_.Compare(Tests::Load(p + i), a);
                const Flags sn = tests_.Compare(Tests::Load(q + i), a);
                plain &= ~(sp.differs & ~vp.wholly & sn.differs & ~vn.wholly);
            }
            const unsigned stop = ~plain & 15u;
            if (stop) return std::min(i + static_cast<int>(LowestBit(stop)), last + 1);
        }
        return last + 1;
    }

    Tests tests_;
    bool soften_;
    Quad ra_;  // A, as the reference of four pixels
};

// Bytes of the transposed strip the column pass reads from, and how many
// rows ahead its transposition prefetches.
constexpr size_t kStripBytes = 512 * 1024;
constexpr int kAhead = 16;

// Columns first .. first + n - 1 of src's first H rows into n lines of H
// samples, from the top row down or (upward) from the bottom row up.
// Alternate strips go alternate ways: a strip starts on the rows (and their
// pages) the previous one touched last.
template <class Sample>
void Transpose(const CFrame& src, int first, int n, int H, bool upward, Sample* lines) {
    // Rows lie a stride apart, too far for the hardware to fetch ahead:
    // ask for a later row's part of the strip.
    auto prefetch = [&](int y) {
        if (y < 0 || y >= H) return;
        const char* ahead = reinterpret_cast<const char*>(Row<Sample>(src, y) + first);
        for (size_t b = 0; b < n * sizeof(Sample); b += 64) __builtin_prefetch(ahead + b);
    };
    // Blocks of 4 x 4 pixels (8-bit, one vector per row of a block) or
    // single rows; the rows left below the last block go first.
    constexpr int kRows = kIsFloat<Sample> ? 1 : 4;
    const int blocks = H / kRows;
    for (int y = blocks * kRows; y < H; ++y) {
        const Sample* s = Row<Sample>(src, y) + first;
        for (int c = 0; c < n; ++c) lines[static_cast<size_t>(c) * H + y] = s[c];
    }
    for (int k = 0; k < blocks; ++k) {
        const int y = (upward ? blocks - 1 - k : k) * kRows;
        const Sample* r[kRows];
        for (int j = 0; j < kRows; ++j) {
            r[j] = Row<Sample>(src, y + j) + first;
            prefetch(upward ? y + j - kAhead : y + j + kAhead);
        }
        int c = 0;
        if constexpr (!kIsFloat<Sample>) {
            for (; c + 4 <= n; c += 4) {
                const __m128i a = PixelTests<Sample>::Load(r[0] + c), b = PixelTests<Sample>::Load(r[1] + c);
                const __m128i e = PixelTests<Sample>::Load(r[2] + c), f = PixelTests<Sample>::Load(r[3] + c);
                const __m128i ab0 = _mm_unpacklo_epi32(a, b), ab1 = _mm_unpackhi_epi32(a, b);
                const __m128i ef0 = _mm_unpacklo_epi32(e, f), ef1 = _mm_unpackhi_epi32(e, f);
                const __m128i out[4] = {_mm_unpacklo_epi64(ab0, ef0), _mm_unpackhi_epi64(ab0, ef0),
                                        _mm_unpacklo_epi64(ab1, ef1), _mm_unpackhi_epi64(ab1, ef1)};
                for (int j = 0; j < 4; ++j)
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(lines + static_cast<size_t>(c + j) * H + y), out[j]);
            }
        }
        for (; c < n; ++c)
            for (int j = 0; j < kRows; ++j) lines[static_cast<size_t>(c) * H + y + j] = r[j][c];
    }
}

}  // namespace

template <class Sample>
bool CEdgeSmoother::Antialiase(CFrame* src, CFrame* dst, CFrame* blurred, int border, bool soften, bool show,
                               int threshold, MemoryAllocator* allocator) {
    if (!src || !dst || !blurred || !src->data || !dst->data || !blurred->data || border < 0) return false;
    constexpr int kSize = static_cast<int>(sizeof(Sample));
    if (src->bytesPerPixel != kSize || dst->bytesPerPixel != kSize || blurred->bytesPerPixel != kSize) return false;
    using E = Elem<Sample>;
    constexpr bool kFloat = kIsFloat<Sample>;
    const int W = std::min(src->width, dst->width), H = std::min(src->height, dst->height);
    if (blurred->width < W + 2 * border || blurred->height < H + 2 * border) return false;
    if (W <= 0 || H <= 0) return true;
    // On 8-bit frames no channel differs by more than 255.
    if (!kFloat && threshold >= 255) return true;

    // The passes only read src and record the replaced pixels; dst is
    // written at the end, so src may be dst.
    const size_t count = static_cast<size_t>(W) * static_cast<size_t>(H);
    // Column pass, on strips of columns transposed into lines.
    const bool columnPass = H >= 7 && W >= 3;
    const int lines = columnPass ? static_cast<int>(std::min<size_t>(
                                       W, std::max<size_t>(3, kStripBytes / (static_cast<size_t>(H) * sizeof(Sample)))))
                                 : 0;
    ScratchMemory scratch(allocator);
    void *markSpace = nullptr, *lineSpace = nullptr;
    if (!scratch.Reserve({count, static_cast<size_t>(lines) * H * sizeof(Sample)}, {&markSpace, &lineSpace}))
        return false;
    uint8_t* const mask = static_cast<uint8_t*>(markSpace);
    Sample* const strip = static_cast<Sample*>(lineSpace);
    std::memset(mask, 0, count);
    using Tests = PixelTests<Sample>;
    const Tests tests(threshold);
    StepSearch<Sample> steps(tests, soften);

    if (columnPass) {
        // Each column is read from the frame once: a strip's last two lines
        // move to the front of the next, and its new columns end on a cache
        // line.
        const Sample* top = Row<Sample>(*src, 0);
        bool upward = false;
        for (int first = 0, held = 0;; upward = !upward) {
            // Lines 0 .. held - 1 hold columns first .. first + held - 1.
            const int next = first + held;
            int end = std::min(W, first + lines);
            if (end < W) {
                const int over = static_cast<int>(reinterpret_cast<uintptr_t>(top + end) % 64 / sizeof(Sample));
                if (end - over >= first + 3) end -= over;
            }
            Transpose(*src, next, end - next, H, upward, strip + static_cast<size_t>(held) * H);
            const int n = end - first;
            for (int c = 1; c + 1 < n; ++c) {
                const Sample* line = strip + static_cast<size_t>(c) * H;
                uint8_t* column = mask + first + c;
                steps.Line(line - H, line, line + H, H,
                           [&](int l, int y) { column[static_cast<size_t>(y) * W + l] = 1; });
            }
            if (end == W) break;
            std::memmove(strip, strip + static_cast<size_t>(n - 2) * H,
                         2 * static_cast<size_t>(H) * sizeof(Sample));
            first = end - 2;
            held = 2;
        }
    }
    if (W >= 7 && H >= 3) {
        for (int y = 1; y + 1 < H; ++y) {
            uint8_t* row = mask + static_cast<size_t>(y) * W;
            steps.Line(Row<Sample>(*src, y - 1), Row<Sample>(*src, y), Row<Sample>(*src, y + 1), W,
                       [&](int l, int x) { row[static_cast<ptrdiff_t>(l) * W + x] = 1; });
        }
    }

    // Replace the marked pixels' colours.
    for (int y = 0; y < H; ++y) {
        const uint8_t* marks = mask + static_cast<size_t>(y) * W;
        Sample* d = Row<Sample>(*dst, y);
        const Sample* b = Row<Sample>(*blurred, y + border) + border;
        for (int x = 0; x < W; ++x) {
            if (x + 8 <= W) {
                uint64_t word;
                std::memcpy(&word, marks + x, sizeof(word));
                if (!word) {
                    x += 7;
                    continue;
                }
            }
            if (!marks[x]) continue;
            if (show) {
                d[x].r = kFloat ? E(1) : E(255);
                d[x].g = E(0);
                d[x].b = kFloat ? E(1) : E(255);
            } else {
                d[x].r = b[x].r;
                d[x].g = b[x].g;
                d[x].b = b[x].b;
            }
        }
    }
    return true;
}

bool CEdgeSmoother::Antialiase_8u_AC4R(CFrame* src, CFrame* dst, CFrame* blurred, int border, int soften, int show,
                                       int threshold, MemoryAllocator* allocator) {
    if (!src) return false;
    if (src->format == PF_ARGB8)
        return Antialiase<VideoSampleSwapped>(src, dst, blurred, border, soften, show, threshold, allocator);
    return Antialiase<VideoSample>(src, dst, blurred, border, soften, show, threshold, allocator);
}

bool CEdgeSmoother::Antialiase_32f_AC4R(CFrame* src, CFrame* dst, CFrame* blurred, int border, int soften, int show,
                                        int threshold, MemoryAllocator* allocator) {
    if (!src) return false;
    if (src->format == PF_ARGB32F)
        return Antialiase<VideoSampleSwappedFloat>(src, dst, blurred, border, soften, show, threshold, allocator);
    return Antialiase<VideoSampleFloat>(src, dst, blurred, border, soften, show, threshold, allocator);
}

template <class Sample>
bool CEdgeSmoother::RenderT(CpuRender& r) {
    using E = Elem<Sample>;
    constexpr bool kFloat = kIsFloat<Sample>;
    const bool show = r.params.Check(1), soften = r.params.Check(2);
    if (!std::isfinite(r.params.Slider(0))) return false;
    const int t = Threshold(r.params.Slider(0));
    CFrame& src = r.src;
    CFrame& dst = r.dst;
    const int W = std::min(src.width, dst.width), H = std::min(src.height, dst.height);
    if (W < 1 || H < 1) return false;
    CFrame P;
    if (!P.Init(W + 4, H + 4, src.bytesPerPixel, &r.allocator, src.format, src.flipped, false)) return false;

    // P: the source blurred with the 3 x 3 Gaussian [1 2 1] x [1 2 1] / 16
    // in its interior and a 2-pixel border of replicated edge pixels, alpha
    // 0 throughout. Three source rows at a time are held padded with their
    // replicated edge pixels and alpha cleared: the border rows are copies
    // of them and the blur reads them.
    const size_t span = static_cast<size_t>(W) + 4;
    // 8-bit: the blur is exact in 16 bits, first down the columns
    // (a + 2m + b), then across.
    ScratchMemory scratch(&r.allocator);
    void *rows = nullptr, *sums = nullptr;
    if (!scratch.Reserve({3 * span * sizeof(Sample), kFloat ? 0 : 4 * span * sizeof(uint16_t)}, {&rows, &sums}))
        return false;
    Sample* const ring = static_cast<Sample*>(rows);
    uint16_t* const columns = static_cast<uint16_t*>(sums);
    auto padded = [&](int y) { return ring + static_cast<size_t>((y + 3) % 3) * span; };
    auto pad = [&](int y) {
        Sample* line = padded(y);
        const Sample* s = Row<Sample>(src, std::min(std::max(y, 0), H - 1));
        std::memcpy(line + 2, s, static_cast<size_t>(W) * sizeof(Sample));
        line[0] = line[1] = s[0];
        line[W + 2] = line[W + 3] = s[W - 1];
        ClearAlpha(line, span);
    };
    pad(-1);
    pad(0);
    for (int y = 0; y < 2; ++y) std::memcpy(Row<Sample>(P, y), padded(0), span * sizeof(Sample));
    for (int y = 0; y < H; ++y) {
        pad(y + 1);
        const E* a = reinterpret_cast<const E*>(padded(y - 1) + 1);
        const E* m = reinterpret_cast<const E*>(padded(y) + 1);
        const E* b = reinterpret_cast<const E*>(padded(y + 1) + 1);
        Sample* out = Row<Sample>(P, y + 2);
        E* o = reinterpret_cast<E*>(out + 2);
        const size_t n = 4 * static_cast<size_t>(W);
        if constexpr (kFloat) {
            for (size_t i = 0; i < n; ++i)
                o[i] = (a[i] + 2 * a[i + 4] + a[i + 8] + 2 * (m[i] + 2 * m[i + 4] + m[i + 8]) + b[i] +
                        2 * b[i + 4] + b[i + 8]) *
                       (1.0f / 16);
        } else {
            uint16_t* v = columns;
            for (size_t i = 0; i < n + 8; ++i) v[i] = static_cast<uint16_t>(a[i] + 2 * m[i] + b[i]);
            for (size_t i = 0; i < n; ++i) o[i] = static_cast<E>((v[i] + 2 * v[i + 4] + v[i + 8] + 8) >> 4);
        }
        const Sample* edge = padded(y);
        out[0] = edge[0];
        out[1] = edge[1];
        out[W + 2] = edge[W + 2];
        out[W + 3] = edge[W + 3];
    }
    // Row H - 1 is still held (the loop's last pad went to another slot).
    for (int y = 0; y < 2; ++y) std::memcpy(Row<Sample>(P, H + 2 + y), padded(H - 1), span * sizeof(Sample));
    if (src.data != dst.data && !Processors::CCopy().Process(&src, 0, 0, W, H, &dst, 0, 0)) return false;
    return kFloat ? Antialiase_32f_AC4R(&src, &dst, &P, 2, soften, show, t, &r.allocator)
                  : Antialiase_8u_AC4R(&src, &dst, &P, 2, soften, show, t, &r.allocator);
}
