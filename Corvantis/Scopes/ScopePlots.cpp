// The CPU plots of the scopes, each drawn in one pass over the source. Row
// kernels (plain loops the compiler turns into vector code, the widest unit
// of the processor chosen when the library loads) work out each pixel's
// plot position or levels; the marking that follows touches only small
// tables, which are written into the plot at the end.
#include "ScopeInternal.h"

#include "Mix.h"
#include "Processors.h"
#include "TargetClones.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

namespace VideoScope {

using namespace Processors;

namespace {

constexpr int kCells = kVectorPlotSize * kVectorPlotSize;
constexpr uint32_t kOpaque = 0xFF000000u;
constexpr uint16_t kGreySum = 3 * 0x34;

template <class S>
constexpr bool kEightBit = sizeof(S) == 4;

// The source pixel as a plot pixel (BGRA, alpha opaque) and its byte sum.
template <class S>
inline uint32_t PlotColour(const S& p, int& sum) {
    const int B = ToByte(p.b), G = ToByte(p.g), R = ToByte(p.r);
    sum = B + G + R;
    return uint32_t(B) | uint32_t(G) << 8 | uint32_t(R) << 16 | kOpaque;
}

// The vectorscope while it is drawn: the colour of every cell (row * 225 +
// column) and, for the brightest-colour rule, its byte sum.
struct VectorCells {
    std::vector<uint32_t> colour = std::vector<uint32_t>(kCells, kScopeGrey);
    std::vector<uint16_t> sum = std::vector<uint16_t>(kCells, kGreySum);

    template <class S>
    void KeepBrightest(int cell, const S& p) {
        int s;
        const uint32_t c = PlotColour(p, s);
        if (s > sum[cell]) {
            sum[cell] = static_cast<uint16_t>(s);
            colour[cell] = c;
        }
    }
    void CopyTo(CFrame& plot) const {
        for (int y = 0; y < kVectorPlotSize; ++y)
            std::memcpy(Row<uint32_t>(plot, y), &colour[static_cast<size_t>(y) * kVectorPlotSize], kVectorPlotSize * 4);
    }
};

// --- row kernels -------------------------------------------------------------

// The vectorscope cell of each pixel of a row (styles 0 and 1).
template <class S>
__attribute__((always_inline)) inline void ChromaCellsOf(const S* __restrict s, int n, int32_t* __restrict cells) {
    for (int x = 0; x < n; ++x) {
        float r, g, b;
        if constexpr (kEightBit<S>) {
            // Bytes out of the whole pixel: this vectorises better than byte loads.
            uint32_t p;
            std::memcpy(&p, &s[x], 4);
            r = static_cast<float>(p >> (8 * offsetof(S, r)) & 255);
            g = static_cast<float>(p >> (8 * offsetof(S, g)) & 255);
            b = static_cast<float>(p >> (8 * offsetof(S, b)) & 255);
        } else {
            r = Clamp01(s[x].r), g = Clamp01(s[x].g), b = Clamp01(s[x].b);
        }
        int column, row;
        VectorscopePoint(r, g, b, kEightBit<S>, column, row);
        cells[x] = row * kVectorPlotSize + column;
    }
}

inline int Luma(int R, int G, int B) { return (76 * R + 149 * G + 30 * B) >> 8; }

// The luma levels of a row.
template <class S>
__attribute__((always_inline)) inline void LumaLevelsOf(const S* __restrict s, int n, uint8_t* __restrict out) {
    for (int x = 0; x < n; ++x) out[x] = static_cast<uint8_t>(Luma(ToByte(s[x].r), ToByte(s[x].g), ToByte(s[x].b)));
}

// The histogram levels of a row (red, green, blue, luma) and whether each
// pixel counts (1) or not (0).
template <class S>
__attribute__((always_inline)) inline void HistogramLevelsOf(const S* __restrict s, int n, uint8_t* const* out) {
    uint8_t* __restrict r = out[0];
    uint8_t* __restrict g = out[1];
    uint8_t* __restrict b = out[2];
    uint8_t* __restrict l = out[3];
    uint8_t* __restrict counted = out[4];
    for (int x = 0; x < n; ++x) {
        const int R = ToByte(s[x].r), G = ToByte(s[x].g), B = ToByte(s[x].b);
        r[x] = static_cast<uint8_t>(R);
        g[x] = static_cast<uint8_t>(G);
        b[x] = static_cast<uint8_t>(B);
        l[x] = static_cast<uint8_t>(Luma(R, G, B));
        counted[x] = IsOpaqueEnough(s[x].a);
    }
}

#define SCOPE_ROW_KERNELS(S)                                                                            \
    TR_TARGET_CLONES("avx2", "default") void ChromaCells(const S* s, int n, int32_t* cells) {          \
        ChromaCellsOf(s, n, cells);                                                                    \
    }                                                                                                  \
    TR_TARGET_CLONES("avx2", "default")                                                                \
    void LumaLevels(const S* s, int n, uint8_t* out) {                                                 \
        LumaLevelsOf(s, n, out);                                                                       \
    }                                                                                                  \
    TR_TARGET_CLONES("avx2", "default") void HistogramLevels(const S* s, int n, uint8_t* const* out) { \
        HistogramLevelsOf(s, n, out);                                                                  \
    }
SCOPE_ROW_KERNELS(VideoSample)
SCOPE_ROW_KERNELS(VideoSampleSwapped)
SCOPE_ROW_KERNELS(VideoSampleFloat)
SCOPE_ROW_KERNELS(VideoSampleSwappedFloat)
#undef SCOPE_ROW_KERNELS

// --- vectorscope ----------------------------------------------------------

// Styles 0 and 1: the chroma projection of every pixel.
template <class S>
void PlotChromaT(CFrame& src, VectorCells& cells, bool white) {
    std::vector<int32_t> at(static_cast<size_t>(src.width));
    for (int y = 0; y < src.height; ++y) {
        const S* s = Row<const S>(src, y);
        ChromaCells(s, src.width, at.data());
        if (white) {
            for (int x = 0; x < src.width; ++x) cells.colour[at[x]] = 0xFFFFFFFFu;
        } else {
            for (int x = 0; x < src.width; ++x) cells.KeepBrightest(at[x], s[x]);
        }
    }
}

// The cell of a hue/saturation point: the angle is single precision, its
// cosine and sine double; the products are rounded to single precision and
// the column and row each held inside the plot.
int HueSatCell(double cosine, double sine, float radius) {
    const float cx = static_cast<float>(cosine * radius), cy = static_cast<float>(sine * radius);
    const int px = std::clamp(static_cast<int>(cx + 112.0f), 0, kVectorPlotSize - 1);
    const int py = std::clamp(static_cast<int>(cy + 112.0f), 0, kVectorPlotSize - 1);
    return py * kVectorPlotSize + px;
}

// The hue/saturation cells of n angles (single precision, 0 to -6.283) and
// radii (0 to 100). The cosine and sine are series in double precision
// about a multiple of a quarter turn, within 1e-13 of the library's; a cell
// is taken from them unless its column or row lands within 1e-4 of a whole
// number, where the roundings of the exact rule could decide otherwise.
// Those (about one pixel in several thousand) are marked -1.
__attribute__((always_inline)) inline void FloatHueSatCellsOf(const float* __restrict angles,
                                                              const float* __restrict radii, int n,
                                                              int32_t* __restrict cells) {
    constexpr double kQuarter = 1.5707963267948966, kGuard = 1e-4;
    for (int i = 0; i < n; ++i) {
        const double angle = angles[i], radius = radii[i];
        const int k = -static_cast<int>(angle * (-1 / kQuarter) + 0.5);  // angle = k quarters + r
        const double r = angle - k * kQuarter, r2 = r * r;
        const double sine =
            r * (1 + r2 * (-1.0 / 6 + r2 * (1.0 / 120 + r2 * (-1.0 / 5040 + r2 * (1.0 / 362880 +
                 r2 * (-1.0 / 39916800 + r2 * (1.0 / 6227020800.0)))))));
        const double cosine =
            1 + r2 * (-0.5 + r2 * (1.0 / 24 + r2 * (-1.0 / 720 + r2 * (1.0 / 40320 + r2 * (-1.0 / 3628800 +
                r2 * (1.0 / 479001600 + r2 * (-1.0 / 87178291200.0)))))));
        // Odd quarters swap cosine and sine; quarters 1 and 2 negate the
        // cosine, 2 and 3 the sine.
        const int quarter = k & 3;
        const double c0 = (quarter & 1) ? sine : cosine, s0 = (quarter & 1) ? cosine : sine;
        const double c = ((quarter + 1) & 2) ? -c0 : c0, s = (quarter & 2) ? -s0 : s0;
        const double x = c * radius + 112.0, y = s * radius + 112.0;  // both within 12..212
        const int ix = static_cast<int>(x), iy = static_cast<int>(y);
        const bool near = (x - ix < kGuard) | (ix + 1 - x < kGuard) | (y - iy < kGuard) | (iy + 1 - y < kGuard);
        const int px = std::min(std::max(ix, 0), kVectorPlotSize - 1);
        const int py = std::min(std::max(iy, 0), kVectorPlotSize - 1);
        cells[i] = near ? -1 : py * kVectorPlotSize + px;
    }
}

TR_TARGET_CLONES("avx2", "default")
void FloatHueSatCells(const float* angles, const float* radii, int n, int32_t* cells) {
    FloatHueSatCellsOf(angles, radii, n, cells);
}

// The angle and radius of a float hue and saturation.
inline float HueAngle(float hue) { return Clamp01(hue) * -6.283f; }
inline float SatRadius(float saturation) { return Clamp01(saturation) * 100; }

// The cell of an angle and radius by the exact rule.
int ExactHueSatCell(float angle, float radius) {
    double sine, cosine;
    ::sincos(double(angle), &sine, &cosine);
    return HueSatCell(cosine, sine, radius);
}

// The cell of every pair of hue and saturation bytes (hue * 256 +
// saturation): a full turn over 255 hue steps, radius 100 at saturation
// 255. Made once per process.
const uint16_t* ByteHueSatCells() {
    static const std::vector<uint16_t> cells = [] {
        std::vector<uint16_t> t(256 * 256);
        for (int h = 0; h < 256; ++h) {
            const float angle = h * -0.024639215f;
            const double cosine = std::cos(double(angle)), sine = std::sin(double(angle));
            for (int s = 0; s < 256; ++s)
                t[h * 256 + s] = static_cast<uint16_t>(HueSatCell(cosine, sine, s * 0.39215687f));
        }
        return t;
    }();
    return cells.data();
}

// The keys of the hue and saturation tables of BGRA 8-bit colours (see
// ByteHSVTables): k << 16 | (channel k + 1 - smallest) << 8 | (channel k + 2
// - smallest) with k the first smallest channel, and (largest - smallest)
// << 8 | largest.
__attribute__((always_inline)) inline void HueSatKeysOf(const VideoSample* __restrict s, int n,
                                                        uint32_t* __restrict hueKeys,
                                                        uint32_t* __restrict saturationKeys) {
    for (int x = 0; x < n; ++x) {
        const int c0 = s[x].b, c1 = s[x].g, c2 = s[x].r;
        const int low = std::min(std::min(c0, c1), c2), high = std::max(std::max(c0, c1), c2);
        const int a0 = c1 - low, b0 = c2 - low;  // k = 0
        const int a1 = c2 - low, b1 = c0 - low;  // k = 1
        const int a2 = c0 - low, b2 = c1 - low;  // k = 2
        const uint32_t key0 = uint32_t(a0 << 8 | b0), key1 = uint32_t(1 << 16 | a1 << 8 | b1),
                       key2 = uint32_t(2 << 16 | a2 << 8 | b2);
        hueKeys[x] = c0 == low ? key0 : c1 == low ? key1 : key2;
        saturationKeys[x] = uint32_t((high - low) << 8 | high);
    }
}

TR_TARGET_CLONES("avx2", "default")
void HueSatKeys(const VideoSample* s, int n, uint32_t* hueKeys, uint32_t* saturationKeys) {
    HueSatKeysOf(s, n, hueKeys, saturationKeys);
}

// The hue and saturation bytes CRGBToHSV makes of BGRA 8-bit colours, from
// reduced keys: the hue depends only on the colour less its smallest
// channel, that is on the position k of the (first) smallest channel and
// the other two in the order k + 1, k + 2; the saturation only on the
// largest channel and its distance to the smallest. Filled once per process
// by converting one colour of each key.
class ByteHSVTables {
public:
    static const ByteHSVTables& Get() {
        static const ByteHSVTables tables;
        return tables;
    }
    bool Usable() const { return usable_; }
    // The table keys of a colour (see HueSatKeysOf).
    int Cell(uint32_t hueKey, uint32_t saturationKey) const {
        return cells_[hue_[hueKey] << 8 | saturation_[saturationKey]];
    }

private:
    ByteHSVTables() : hue_(3 << 16), saturation_(1 << 16), cells_(ByteHueSatCells()) {
        std::vector<VideoSample> keys(3 << 16), hsv(3 << 16);
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < (1 << 16); ++i) {
                uint8_t c[3];
                c[k] = 0;
                c[k == 2 ? 0 : k + 1] = static_cast<uint8_t>(i >> 8);
                c[k == 0 ? 2 : k - 1] = static_cast<uint8_t>(i);
                keys[k << 16 | i] = VideoSample{c[0], c[1], c[2], 255};
            }
        // The conversion leaves hue, saturation and value in the first three bytes.
        if (!Convert(keys, hsv)) return;
        for (size_t i = 0; i < hue_.size(); ++i) hue_[i] = hsv[i].b;
        keys.resize(1 << 16);
        hsv.resize(1 << 16);
        for (int i = 0; i < (1 << 16); ++i) {
            const int distance = i >> 8, high = i & 255;
            const uint8_t low = static_cast<uint8_t>(std::max(high - distance, 0));
            keys[i] = VideoSample{static_cast<uint8_t>(high), low, low, 255};
        }
        if (!Convert(keys, hsv)) return;
        for (size_t i = 0; i < saturation_.size(); ++i) saturation_[i] = hsv[i].g;
        usable_ = true;
    }
    static bool Convert(std::vector<VideoSample>& keys, std::vector<VideoSample>& hsv) {
        const int rows = static_cast<int>(keys.size() / 256);
        CFrame from, to;
        return from.Init(reinterpret_cast<uint8_t*>(keys.data()), 256, rows, 1024, 4, PF_BGRA8, false, false) &&
               to.Init(reinterpret_cast<uint8_t*>(hsv.data()), 256, rows, 1024, 4, PF_BGRA8, false, false) &&
               CRGBToHSV().Process(&from, &to);
    }

    std::vector<uint8_t> hue_, saturation_;
    const uint16_t* cells_;
    bool usable_ = false;
};

// Style 2 of BGRA 8-bit sources, straight from the colours.
bool PlotByteHueSat(CFrame& src, VectorCells& cells) {
    const ByteHSVTables& tables = ByteHSVTables::Get();
    if (!tables.Usable()) return false;
    std::vector<uint32_t> keys(2 * static_cast<size_t>(src.width));
    uint32_t *hueKeys = keys.data(), *saturationKeys = hueKeys + src.width;
    for (int y = 0; y < src.height; ++y) {
        const VideoSample* s = Row<const VideoSample>(src, y);
        HueSatKeys(s, src.width, hueKeys, saturationKeys);
        for (int x = 0; x < src.width; ++x) cells.KeepBrightest(tables.Cell(hueKeys[x], saturationKeys[x]), s[x]);
    }
    return true;
}

// Style 2: hue as the angle, saturation as the radius, the colour from the
// source. The source is converted to HSV a strip of rows at a time, so that
// each strip is plotted while it is still in the cache.
template <class S>
void PlotHueSatT(CFrame& src, CFrame& strip, VectorCells& cells) {
    using V = std::conditional_t<kEightBit<S>, uint8_t, float>;
    const uint16_t* byteCells = kEightBit<S> ? ByteHueSatCells() : nullptr;
    // Float sources: the angles, radii and cells of a row.
    const size_t n = kEightBit<S> ? 0 : static_cast<size_t>(src.width);
    std::vector<float> angles(n), radii(n);
    std::vector<int32_t> at(n);
    CRGBToHSV toHSV;
    for (int top = 0; top < src.height; top += strip.height) {
        const int rows = std::min(strip.height, src.height - top);
        CFrame part, hsv;
        if (!part.Init(&src, 0, top, src.width, rows, src.flipped, false) ||
            !hsv.Init(&strip, 0, 0, src.width, rows, strip.flipped, false) || !toHSV.Process(&part, &hsv))
            return;
        for (int y = 0; y < rows; ++y) {
            const S* s = Row<const S>(part, y);
            const V* h = Row<const V>(hsv, y);
            if constexpr (kEightBit<S>) {
                for (int x = 0; x < src.width; ++x, h += 4) cells.KeepBrightest(byteCells[h[0] * 256 + h[1]], s[x]);
            } else {
                for (int x = 0; x < src.width; ++x) {
                    angles[x] = HueAngle(h[4 * x]);
                    radii[x] = SatRadius(h[4 * x + 1]);
                }
                FloatHueSatCells(angles.data(), radii.data(), src.width, at.data());
                for (int x = 0; x < src.width; ++x) {
                    const int cell = at[x] >= 0 ? at[x] : ExactHueSatCell(angles[x], radii[x]);
                    cells.KeepBrightest(cell, s[x]);
                }
            }
        }
    }
}

// Rows of a strip for the HSV conversion: about 32 KB.
int StripRows(const CFrame& src) {
    const int64_t rowBytes = int64_t(src.width) * src.bytesPerPixel;
    return int(std::clamp<int64_t>(32768 / std::max<int64_t>(rowBytes, 1), 1, src.height));
}

// --- histogram --------------------------------------------------------------

template <class S>
void GetHistogramT(CFrame& src, int* counts[4], int* maxima[4]) {
    // Four copies of the bands, taken in turn by neighbouring pixels, so that
    // a run of one level does not wait on its own count; [copy][band][level].
    std::vector<uint32_t> copies(4 * 4 * 256, 0);
    const size_t W = static_cast<size_t>(src.width);
    std::vector<uint8_t> levels(W * 5);
    uint8_t* const rows[5] = {&levels[0], &levels[W], &levels[2 * W], &levels[3 * W], &levels[4 * W]};
    const uint8_t *R = rows[0], *G = rows[1], *B = rows[2], *L = rows[3], *counted = rows[4];
    for (int y = 0; y < src.height; ++y) {
        HistogramLevels(Row<const S>(src, y), src.width, rows);
        for (int x = 0; x < src.width; ++x) {
            uint32_t* c = &copies[static_cast<size_t>(x & 3) * 1024];
            const uint32_t one = counted[x];
            c[R[x]] += one;
            c[256 + G[x]] += one;
            c[512 + B[x]] += one;
            c[768 + L[x]] += one;
        }
    }
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 256; ++i) {
            const size_t at = static_cast<size_t>(k) * 256 + i;
            const uint32_t n = copies[at] + copies[1024 + at] + copies[2048 + at] + copies[3072 + at];
            counts[k][i] = static_cast<int>(std::min<uint32_t>(n, INT_MAX));
            *maxima[k] = std::max(*maxima[k], counts[k][i]);
        }
}

}  // namespace

// --- vectorscope cells -------------------------------------------------------

template <class S>
void VectorscopeCells(const S* s, int n, int32_t* cells) {
    ChromaCells(s, n, cells);
}
template void VectorscopeCells(const VideoSample*, int, int32_t*);
template void VectorscopeCells(const VideoSampleSwapped*, int, int32_t*);
template void VectorscopeCells(const VideoSampleFloat*, int, int32_t*);
template void VectorscopeCells(const VideoSampleSwappedFloat*, int, int32_t*);

int HueSatCell(uint8_t hue, uint8_t saturation) { return ByteHueSatCells()[hue << 8 | saturation]; }

int HueSatCell(float hue, float saturation) {
    const float angle = HueAngle(hue), radius = SatRadius(saturation);
    int32_t cell;
    FloatHueSatCells(&angle, &radius, 1, &cell);
    return cell >= 0 ? cell : ExactHueSatCell(angle, radius);
}

int HueSatCell(const VideoSample& p) {
    const ByteHSVTables& tables = ByteHSVTables::Get();
    uint32_t hueKey, saturationKey;
    HueSatKeys(&p, 1, &hueKey, &saturationKey);
    return tables.Usable() ? tables.Cell(hueKey, saturationKey) : -1;
}

// --- parade and waveform ------------------------------------------------------

template <class S>
void GetParadeT(CFrame& plot, CFrame& src, int mode) {
    const bool parade = mode == kScopeRGBParade;
    const int W = src.width, blocks = parade ? 3 : 1;
    if (W <= 0 || plot.width < blocks * W || plot.height < kParadeRows) return;
    // The levels met in plot column c: bit v % 64 of word 4 c + v / 64.
    std::vector<uint64_t> seen(static_cast<size_t>(blocks) * W * 4, 0);
    const auto mark = [&seen](size_t column, int v) { seen[column * 4 + (v >> 6)] |= uint64_t(1) << (v & 63); };
    std::vector<uint8_t> luma(parade ? 0 : static_cast<size_t>(W));
    for (int y = 0; y < src.height; ++y) {
        const S* s = Row<const S>(src, y);
        if (parade) {
            for (int j = 0; j < W; ++j) {
                mark(j, ToByte(s[j].r));
                mark(W + size_t(j), ToByte(s[j].g));
                mark(2 * size_t(W) + j, ToByte(s[j].b));
            }
        } else {
            LumaLevels(s, W, luma.data());
            for (int j = 0; j < W; ++j) mark(j, luma[j]);
        }
    }
    // Each level met sets its channel bytes (BGRA as a little-endian word):
    // red, green, blue of the three parade blocks, or all three.
    const uint32_t channels[3] = {parade ? 0x00FF0000u : 0x00FFFFFFu, 0x0000FF00u, 0x000000FFu};
    for (int v = 0; v < 256; ++v) {
        uint32_t* row = Row<uint32_t>(plot, v + kParadeRowOffset);
        const uint64_t* word = &seen[v >> 6];
        const uint64_t bit = uint64_t(1) << (v & 63);
        for (int k = 0; k < blocks; ++k)
            for (size_t c = static_cast<size_t>(k) * W, end = c + W; c < end; ++c)
                if (word[4 * c] & bit) row[c] |= channels[k];
    }
}

template void GetParadeT<VideoSample>(CFrame&, CFrame&, int);
template void GetParadeT<VideoSampleSwapped>(CFrame&, CFrame&, int);
template void GetParadeT<VideoSampleFloat>(CFrame&, CFrame&, int);
template void GetParadeT<VideoSampleSwappedFloat>(CFrame&, CFrame&, int);

bool PlotVectorscope(CFrame* src, CFrame& plot, int type, MemoryAllocator* allocator) {
    if (!IsHostFormat(src) || !MakePlot(plot, kVectorPlotSize, kVectorPlotSize, allocator)) return false;
    VectorCells cells;
    WithSampleType(src->format, [&](auto tag) {
        using S = decltype(tag);
        if (type == kScopeVectorSat) {
            if constexpr (std::is_same_v<S, VideoSample>)
                if (PlotByteHueSat(*src, cells)) return;
            CFrame strip;
            if (strip.Init(src->width, StripRows(*src), src->bytesPerPixel, allocator, src->format, src->flipped,
                           false))
                PlotHueSatT<S>(*src, strip, cells);
        } else {
            PlotChromaT<S>(*src, cells, type == kScopeVectorClassic);
        }
    });
    cells.CopyTo(plot);
    return true;
}

bool PlotParade(CFrame* src, CFrame& plot, int mode, int level1, int level2, MemoryAllocator* allocator) {
    if (!IsHostFormat(src)) return false;
    const int64_t width = int64_t(src->width) * (mode == kScopeRGBParade ? 3 : 1);
    if (width > INT32_MAX / 4 || !MakePlot(plot, int(width), kParadeRows, allocator)) return false;
    DrawLevelLines(plot, level1, level2);
    WithSampleType(src->format, [&](auto tag) { GetParadeT<decltype(tag)>(plot, *src, mode); });
    return true;
}

bool PlotHistogram(CFrame* src, CFrame& plot, int H, MemoryAllocator* allocator) {
    if (!IsHostFormat(src) || !MakePlot(plot, 256, H, allocator)) return false;
    int counts[4][256];
    int maxima[4];
    CVideoScope::GetHistogram(src, counts[0], counts[1], counts[2], counts[3], maxima[0], maxima[1], maxima[2],
                              maxima[3]);
    // Band k: its first row, the smallest count that shows and its channel
    // bytes (BGRA as a little-endian word: red, green, blue, white).
    const int b = H / 4, l = b - 5;
    const struct {
        int start, minimum;
        uint32_t channels;
    } bands[4] = {{2, 3, 0x00FF0000u}, {b + 1, 7, 0x0000FF00u}, {2 * b - 4, 7, 0x000000FFu}, {3 * b - 9, 7, 0x00FFFFFFu}};
    // The rows each bar of each band ends before (its start when empty).
    int ends[4][256];
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 256; ++i) {
            const int n = maxima[k] > 0 ? static_cast<int>(int64_t(l) * counts[k][i] / maxima[k]) : 0;
            ends[k][i] = bands[k].start + (n >= bands[k].minimum ? n - (bands[k].minimum - 1) : 0);
        }
    for (int y = 0; y < H; ++y) {
        uint32_t* p = Row<uint32_t>(plot, y);
        for (int i = 0; i < 256; ++i) {
            uint32_t set = 0;
            for (int k = 0; k < 4; ++k)
                if (y >= bands[k].start && y < ends[k][i]) set |= bands[k].channels;
            p[i] |= set;
        }
    }
    return true;
}

void CVideoScope::GetHistogram(CFrame* src, int* red, int* green, int* blue, int* luma, int& maxRed, int& maxGreen,
                               int& maxBlue, int& maxLuma) {
    int* counts[4] = {red, green, blue, luma};
    int* maxima[4] = {&maxRed, &maxGreen, &maxBlue, &maxLuma};
    for (int k = 0; k < 4; ++k) {
        if (counts[k]) std::fill_n(counts[k], 256, 0);
        *maxima[k] = 0;
    }
    if (!red || !green || !blue || !luma || !IsHostFormat(src)) return;
    WithSampleType(src->format, [&](auto s) { GetHistogramT<decltype(s)>(*src, counts, maxima); });
}

}  // namespace VideoScope
