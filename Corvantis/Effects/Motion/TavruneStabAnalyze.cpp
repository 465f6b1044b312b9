// Motion analysis: corners picked cell by cell on a grey copy of the first
// frame, tracked into the second with pyramidal Lucas-Kanade optical flow;
// a band of the tracked vectors, sorted by length, is fitted by two least
// squares lines giving translation and rotation.
#include "TavruneStab.h"

#include "Processors.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

using namespace Processors;

namespace {

// Wraps the frame's own pixels without copying them, so whatever OpenCV writes through the header
// lands in the frame, and the header must not outlive the frame's buffer.
cv::Mat Header(CFrame* f, int type) { return cv::Mat(f->height, f->width, type, f->data, static_cast<size_t>(f->stride)); }

bool IsGrey8(const CFrame* f) { return f && f->data && f->bytesPerPixel == 1 && f->width > 0 && f->height > 0; }

// A drawing colour given as blue, green, red, alpha, in the preview's channel order.
cv::Scalar Colour(const CFrame* preview, int b, int g, int r, int a = 255) {
    // The scalar's components are written in memory order, so an ARGB preview needs alpha first.
    if (preview->format == PF_ARGB8) return cv::Scalar(a, r, g, b);
    return cv::Scalar(b, g, r, a);
}

// Line width follows the longer side: 2 below 1200 pixels, then a 400th of it, so 1200 gives 3 and
// 1920 gives 4.
int Thickness(const CFrame* preview) {
    const int m = std::max(preview->width, preview->height);
    return m < 1200 ? 2 : m / 400;
}

// Box radius of a pre-blur strength.
int BlurRadius(float strength) {
    // A strength that is not finite counts as 0 and the rest is clamped to 0..1, giving radii 0 to
    // 4. Anything below 0.25 truncates to radius 0, meaning no blur, which AnalyzeFrame relies on
    // when it chooses the one-pass halving.
    const float s = std::isfinite(strength) ? std::min(std::max(strength, 0.0f), 1.0f) : 0.0f;
    return int(4 * s);
}

// The flag must be exactly 1; other non-zero values draw nothing. The four-byte check matters
// because the drawing functions wrap the preview as CV_8UC4.
bool CanDraw(CFrame* preview, int flag) { return flag == 1 && preview && preview->data && preview->bytesPerPixel == 4; }

// Grid geometry of a W x H frame split into cells per side.
struct Grid {
    int mx, my, cw, ch, columns, rows;
    // Leaves a 3 % margin on each side and divides the rest into whole cells of at least 3 pixels.
    // The counts are derived again from the truncated cell size and can differ from cells: with W
    // = 108 and cells = 16 the usable width is 102, a cell is 6 wide and 17 columns fit. A very
    // small frame gives 0 columns or rows, which callers must check, and cells must be at least 1
    // because it is a divisor.
    Grid(int W, int H, int cells) {
        mx = W * 3 / 100;
        my = H * 3 / 100;
        const int wu = W - 2 * mx, hu = H - 2 * my;
        cw = std::max(3, wu / cells);
        ch = std::max(3, hu / cells);
        columns = wu / cw;
        rows = hu / ch;
    }
};

void DrawGrid(CFrame* preview, int drawGrid, int cells) {
    if (!CanDraw(preview, drawGrid)) return;
    // The geometry comes from the preview's own size, not from the analysis frame, so no scale
    // factor is needed when the analysis ran on halved frames.
    const Grid g(preview->width, preview->height, cells);
    cv::Mat m = Header(preview, CV_8UC4);
    const cv::Scalar colour = Colour(preview, 128, 0, 0);
    const int t = Thickness(preview);
    // The inclusive bound adds the closing edge after the last column; the row loop does the same.
    for (int c = 0; c <= g.columns; ++c) {
        const int x = g.mx + c * g.cw;
        cv::line(m, {x, g.my}, {x, g.my + g.rows * g.ch}, colour, t, cv::LINE_8);
    }
    for (int r = 0; r <= g.rows; ++r) {
        const int y = g.my + r * g.ch;
        cv::line(m, {g.mx, y}, {g.mx + g.columns * g.cw, y}, colour, t, cv::LINE_8);
    }
}

// Vectors lo up to but not including hi, the band used for the fit, are drawn white and the others
// orange. The indices refer to the list as sorted by ProcessVectors.
void DrawVectors(CFrame* preview, int flag, const CTavruneStab::Vector* v, int n, int lo, int hi, int factor) {
    if (!CanDraw(preview, flag)) return;
    cv::Mat m = Header(preview, CV_8UC4);
    const int t = Thickness(preview);
    const cv::Scalar white = Colour(preview, 255, 255, 255), orange = Colour(preview, 34, 101, 242);
    for (int i = 0; i < n; ++i) {
        // Positions are rounded in analysis pixels and then multiplied by factor to reach preview
        // pixels, so x0 = 100.4 with factor 2 is drawn at 200.
        const cv::Point a(int(v[i].x0 + 0.5f) * factor, int(v[i].y0 + 0.5f) * factor);
        const cv::Point b(int(v[i].x0 + v[i].dx + 0.5f) * factor, int(v[i].y0 + v[i].dy + 0.5f) * factor);
        cv::line(m, a, b, i >= lo && i < hi ? white : orange, t, cv::LINE_AA);
    }
}

// Plots the two fitted lines as graphs around the frame's centre: the near-horizontal white line
// shows dy = c + d x as its offset from the middle row, the near-vertical one dx = a + b y as its
// offset from the middle column. The black line marks zero vertical motion.
void DrawCross(CFrame* preview, int flag, float a, float b, float c, float d) {
    if (!CanDraw(preview, flag)) return;
    cv::Mat m = Header(preview, CV_8UC4);
    const int t = Thickness(preview), W = preview->width, H = preview->height;
    const cv::Scalar white = Colour(preview, 255, 255, 255), black = Colour(preview, 0, 0, 0);
    cv::line(m, {0, H / 2}, {W, H / 2}, black, t, cv::LINE_8);
    cv::line(m, {0, H / 2 + int(c + 0.5f)}, {W - 1, H / 2 + int((W - 1) * d + c + 0.5f)}, white, t, cv::LINE_AA);
    cv::line(m, {W / 2 + int(a + 0.5f), 0}, {W / 2 + int((H - 1) * b + a + 0.5f), H - 1}, white, t, cv::LINE_AA);
}

// Expects dx and dy in pixels, so it has to run before AnalyzeFrame divides the record by the
// frame size.
void DrawResVectors(CFrame* preview, int flag, float dx, float dy) {
    if (!CanDraw(preview, flag)) return;
    cv::Mat m = Header(preview, CV_8UC4);
    const int W = preview->width, H = preview->height;
    cv::line(m, {W / 2, H / 2}, {W / 2 + int(dx + 0.5f), H / 2 + int(dy + 0.5f)}, Colour(preview, 255, 255, 255),
             Thickness(preview), cv::LINE_8);
}

// Grey of one row of 8-bit four-channel pixels with blue, green and red at
// bytes B, G and R: (0.114 B + 0.587 G + 0.299 R) in 14-bit fixed point,
// rounded; the weights are those of the toolkit's CRGBToGray, so the values
// are the same.
template <int B, int G, int R>
void GreyRow(const uint8_t* s, uint8_t* d, int w) {
    // The weights add up to exactly 16384, so grey input keeps its value: 255 in all three
    // channels gives (255 * 16384 + 8192) >> 14 = 255.
    constexpr int kB = 1868, kG = 9617, kR = 4899, kHalf = 1 << 13;
    static_assert(kB + kG + kR == 1 << 14, "weights sum to one");
    int x = 0;
    // The position not named by B, G or R is alpha; its weight stays 0, so alpha has no influence
    // on the grey value.
    short k[4] = {0, 0, 0, 0};
    k[B] = kB;
    k[G] = kG;
    k[R] = kR;
    const __m128i weights = _mm_setr_epi16(k[0], k[1], k[2], k[3], k[0], k[1], k[2], k[3]);
    const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi32(kHalf);
    // Sums of the two products per pixel that _mm_madd_epi16 leaves side by side.
    auto pixels = [](__m128i lo, __m128i hi) {
        const __m128 a = _mm_castsi128_ps(lo), b = _mm_castsi128_ps(hi);
        // 0x88 gathers the even sums and 0xDD the odd ones; adding them yields one total per
        // pixel, still in pixel order. The float casts only give access to the two-source shuffle
        // and change no bits.
        return _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(a, b, 0x88)), _mm_castps_si128(_mm_shuffle_ps(a, b, 0xDD)));
    };
    // Takes eight pixels, 32 source bytes, per step and stops before it would read past the row.
    for (; x + 8 <= w; x += 8) {
        const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * x));
        const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * x + 16));
        const __m128i p0 = pixels(_mm_madd_epi16(_mm_unpacklo_epi8(v0, zero), weights),
                                  _mm_madd_epi16(_mm_unpackhi_epi8(v0, zero), weights));
        const __m128i p1 = pixels(_mm_madd_epi16(_mm_unpacklo_epi8(v1, zero), weights),
                                  _mm_madd_epi16(_mm_unpackhi_epi8(v1, zero), weights));
        const __m128i g = _mm_packs_epi32(_mm_srli_epi32(_mm_add_epi32(p0, half), 14),
                                          _mm_srli_epi32(_mm_add_epi32(p1, half), 14));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d + x), _mm_packus_epi16(g, g));
    }
    // The remaining pixels use the same integer arithmetic as the vector loop, so a pixel's value
    // does not depend on its column. For example B = 10, G = 100, R = 200 gives (1960180 + 8192)
    // >> 14 = 120.
    for (; x < w; ++x) d[x] = uint8_t((kB * s[4 * x + B] + kG * s[4 * x + G] + kR * s[4 * x + R] + kHalf) >> 14);
}

// Cubic halving, horizontal pass: out[i] = the source pixels 2i - 1 .. 2i + 2
// weighted -192, 1216, 1216, -192 (the cubic weights at the half-pixel
// phase in 11-bit fixed point). p[-1] and p[2w .. 2w + 1] hold the
// replicated border pixels.
void HalveRow(const uint8_t* p, int32_t* out, int w) {
    // The four weights add up to 2048, so a flat area of value v comes out as 2048 v; the scale is
    // removed only in HalveColumns. Results can be negative or exceed 255 * 2048 near edges, which
    // is why they stay in 32 bits.
    const __m128i zero = _mm_setzero_si128(), inner = _mm_set1_epi16(1216);
    const __m128i left = _mm_setr_epi16(-192, 0, -192, 0, -192, 0, -192, 0);
    const __m128i right = _mm_setr_epi16(0, -192, 0, -192, 0, -192, 0, -192);
    auto words = [zero](const uint8_t* q) {
        return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(q)), zero);
    };
    int i = 0;
    for (; i + 4 <= w; i += 4) {
        const uint8_t* q = p + 2 * i;
        // Each madd yields one 32-bit value per output pixel: the inner pair from q, pixel 2i - 1
        // from the load one byte earlier, and pixel 2i + 2 from the load one byte later. The zero
        // weights mask the neighbour that was loaded along with each outer pixel.
        const __m128i v = _mm_add_epi32(_mm_madd_epi16(words(q), inner),
                                        _mm_add_epi32(_mm_madd_epi16(words(q - 1), left),
                                                      _mm_madd_epi16(words(q + 1), right)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), v);
    }
    for (; i < w; ++i) out[i] = 1216 * (p[2 * i] + p[2 * i + 1]) - 192 * (p[2 * i - 1] + p[2 * i + 2]);
}

// Cubic halving, vertical pass over four horizontal results, with OpenCV's
// arithmetic for 8-bit cubic resizing, so that the pixels are those of
// cv::resize: blocks of 8 in single precision, rounded to nearest even; the
// rest in 22-bit fixed point, rounded up at a half.
void HalveColumns(const int32_t* r0, const int32_t* r1, const int32_t* r2, const int32_t* r3, uint8_t* d, int w) {
    // Dividing by 2048 twice removes the scale of both passes at once.
    const __m128 outer = _mm_set1_ps(-192.0f / (2048.0f * 2048.0f)), inner = _mm_set1_ps(1216.0f / (2048.0f * 2048.0f));
    auto load = [](const int32_t* q) { return _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q))); };
    auto four = [&](int x) {
        // The terms are added from r3 up to r0. Single precision sums depend on their order, so
        // rearranging them could change the last bit and with it a rounded pixel.
        __m128 t = _mm_mul_ps(load(r3 + x), outer);
        t = _mm_add_ps(_mm_mul_ps(load(r2 + x), inner), t);
        t = _mm_add_ps(_mm_mul_ps(load(r1 + x), inner), t);
        t = _mm_add_ps(_mm_mul_ps(load(r0 + x), outer), t);
        return _mm_cvtps_epi32(t);
    };
    int x = 0;
    for (; x + 8 <= w; x += 8) {
        // The negative outer weights can overshoot at sharp edges; the two saturating packs clamp
        // the result to 0..255.
        const __m128i v = _mm_packs_epi32(four(x), four(x + 4));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d + x), _mm_packus_epi16(v, v));
    }
    for (; x < w; ++x) {
        // Adding 1 << 21 is half of the final divisor. The sum fits in 32 bits even in the worst
        // case: a horizontal result lies between -97920 and 620160, so the total stays below about
        // 1.55 * 10^9.
        const int v = (-192 * r0[x] + 1216 * r1[x] + 1216 * r2[x] - 192 * r3[x] + (1 << 21)) >> 22;
        d[x] = uint8_t(std::min(std::max(v, 0), 255));
    }
}

}  // namespace

// Streams the source through a ring of four filtered rows, so no full-size grey frame is needed.
// An unsuitable format or size returns false before half is written.
bool CTavruneStab::HalveGrey(CFrame* src, CFrame* half) {
    if (!src || !src->data || src->bytesPerPixel != 4 || !IsGrey8(half)) return false;
    if (src->format != PF_BGRA8 && src->format != PF_ARGB8) return false;
    const int W = src->width, H = src->height, w = half->width, h = half->height;
    if (W != 2 * w || H != 2 * h) return false;
    const bool argb = src->format == PF_ARGB8;
    // Room for the row plus one replicated pixel on the left and two on the right, as HalveRow
    // expects.
    std::vector<uint8_t> grey(static_cast<size_t>(W) + 3);
    std::vector<int32_t> rows(4 * static_cast<size_t>(w));
    int32_t* slot[4];
    // INT32_MIN marks an empty slot. A plain -1 would not do, because row -1 is really requested
    // for the top edge.
    int held[4] = {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN};
    for (int k = 0; k < 4; ++k) slot[k] = rows.data() + static_cast<size_t>(k) * w;
    // The horizontal pass of source row y (replicated beyond the edges), kept
    // in the slot of y mod 4 while four consecutive rows are in use.
    auto row = [&](int y) {
        // Four consecutive rows always fall into four different slots, so fetching r3 cannot
        // overwrite r0. Output row 0 uses rows -1, 0, 1, 2 in slots 3, 0, 1, 2; output row 1 uses
        // rows 1 to 4, finds 1 and 2 in place, and rows 3 and 4 replace -1 and 0.
        const int k = y & 3;
        if (held[k] == y) return slot[k];
        // Only the row that is read gets clamped; held keeps the unclamped y, so row -1 and row 0
        // occupy separate slots although their contents are equal.
        const uint8_t* s = src->data + static_cast<ptrdiff_t>(std::min(std::max(y, 0), H - 1)) * src->stride;
        if (argb) GreyRow<3, 2, 1>(s, grey.data() + 1, W);
        else GreyRow<0, 1, 2>(s, grey.data() + 1, W);
        grey[0] = grey[1];
        grey[W + 1] = grey[W + 2] = grey[W];
        HalveRow(grey.data() + 1, slot[k], w);
        held[k] = y;
        return slot[k];
    };
    for (int y = 0; y < h; ++y) {
        int32_t* r0 = row(2 * y - 1);
        int32_t* r1 = row(2 * y);
        int32_t* r2 = row(2 * y + 1);
        int32_t* r3 = row(2 * y + 2);
        HalveColumns(r0, r1, r2, r3, half->data + static_cast<ptrdiff_t>(y) * half->stride, w);
    }
    return true;
}

// Converts row by row using each frame's own stride. It refuses frames of different size, since
// GreyRow writes as many pixels as the source is wide.
bool CTavruneStab::GreyFrame(CFrame* src, CFrame* grey) {
    if (!src || !src->data || src->bytesPerPixel != 4 || !IsGrey8(grey)) return false;
    if (src->format != PF_BGRA8 && src->format != PF_ARGB8) return false;
    if (src->width != grey->width || src->height != grey->height) return false;
    const bool argb = src->format == PF_ARGB8;
    for (int y = 0; y < src->height; ++y) {
        const uint8_t* s = src->data + static_cast<ptrdiff_t>(y) * src->stride;
        uint8_t* d = grey->data + static_cast<ptrdiff_t>(y) * grey->stride;
        // The template arguments are the byte positions of blue, green and red, which are 3, 2, 1
        // in ARGB order and 0, 1, 2 in BGRA order.
        if (argb) GreyRow<3, 2, 1>(s, d, src->width);
        else GreyRow<0, 1, 2>(s, d, src->width);
    }
    return true;
}

int32_t CTavruneStab::QueryInterface(const _GUID& iid, void** out) {
    if (!out) return E_NOINTERFACE;
    // Both identifiers yield the same pointer, and the added reference is the caller's to give
    // back with Release.
    if (iid == IID_IUnknown || iid == IID_ITavruneStabilize) {
        *out = static_cast<ITavruneStabilize*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

// The neutral result that the analysis steps return when they cannot measure. Scales are 1 rather
// than 0 because they multiply, and valid = 0 distinguishes it from a measured standstill.
MotionTable CTavruneStab::EmptyRecord() {
    MotionTable r{};
    r.scale = 1;
    r.corrScale = 1;
    r.measured[2] = 1;
    r.span = kNoSpan;
    r.valid = 0;
    return r;
}

// Resets only the motion values and the valid flag of each record; the other fields keep what the
// table held.
int32_t CTavruneStab::StartAnalysis(MotionTable* table, int64_t count) {
    if (!table || count <= 0) return E_INVALIDARG;
    for (int64_t i = 0; i < count; ++i) {
        table[i].dx = table[i].dy = 0;
        table[i].scale = 1;
        table[i].rotation = 0;
        table[i].valid = 0;
    }
    return S_OK;
}

int CTavruneStab::Iterations(float effort) {
    // Effort is clamped to 0..2.5, hence at most 100 iterations; 0.36 gives 14, and 0.01 would
    // truncate to 0 but is raised to 1.
    const float v = std::isfinite(effort) ? std::min(std::max(effort, 0.0f), 2.5f) : 0.0f;
    return std::max(1, int(40 * v));
}

bool CTavruneStab::FilterGray(CFrame* frame, float strength) {
    if (!IsGrey8(frame)) return false;
    // Radius 0 is a success that leaves the frame untouched, so callers can call this
    // unconditionally.
    const int r = BlurRadius(strength);
    if (r == 0) return true;
    try {
        cv::Mat m = Header(frame, CV_8UC1);
        cv::Mat padded;
        // The frame is padded with copies of its edge pixels by at least the radius, so every
        // window of the part cut out below lies inside the padded image and the border handling of
        // the blur itself never reaches the result.
        cv::copyMakeBorder(m, padded, r, r + 1, r, r + 1, cv::BORDER_REPLICATE);
        cv::Mat out;
        cv::blur(padded, out, cv::Size(2 * r + 1, 2 * r + 1), cv::Point(r, r), cv::BORDER_REPLICATE);
        // m already has the right size and type, so copyTo writes into the frame's memory instead
        // of allocating a new image.
        out(cv::Rect(r, r, frame->width, frame->height)).copyTo(m);
        return true;
    } catch (...) {
        return false;
    }
}

bool CTavruneStab::FillEdgeCenterTable(CFrame* weights, float x) {
    if (!weights || !weights->data || weights->format != PF_Plane32F || weights->bytesPerPixel != 4) return false;
    // Written as a negated range test so that NaN is refused too.
    if (!(x >= 0 && x <= 1) || weights->width < 1 || weights->height < 1) return false;
    const int C = weights->width, R = weights->height;
    auto at = [&](int i, int j) -> float& {
        return reinterpret_cast<float*>(weights->data + static_cast<ptrdiff_t>(i) * weights->stride)[j];
    };
    if (C == 1 && R == 1) {
        at(0, 0) = 1;
        return true;
    }
    // a is the distance from even weighting: positive favours the centre, negative the edges. At x
    // = 0.5 it is 0, each cell gets 0.5, and this stays just above the threshold of 0.499, so no
    // cell is dropped.
    const float a = x - 0.5f;
    const float t = x > 0.5f ? 0.46f - std::fabs(0.75f * a) : 0.499f - std::fabs(0.05f * a);
    const float g = x + 0.03f;
    double sum = 0;
    for (int i = 0; i < R; ++i)
        for (int j = 0; j < C; ++j) {
            // Maps cell centres symmetrically into the open range -5..5, independent of the grid
            // size; four columns give -3, -1, 1 and 3.
            const float u = (j + 1) * 10.0f / (C + 1) - 5, v = (i + 1) * 10.0f / (R + 1) - 5;
            float w = 1 - x + 2 * a * std::exp(-(u * u + v * v) * g);
            // Cells below the threshold get no points at all rather than a few. With x = 1 on a 4
            // x 4 grid the threshold is 0.085: the four middle cells have exp(-2.06) = 0.127 and
            // stay, the others fall out, and each survivor ends up with 0.25.
            if (w < t) w = 0;
            at(i, j) = w;
            sum += w;
        }
    // If the threshold has removed all cells, the weights fall back to an even share instead of
    // dividing by 0. This happens for x = 0 on a 4 x 4 grid, where even the corners reach only
    // 0.417 against 0.474, so each cell gets 1/16.
    for (int i = 0; i < R; ++i)
        for (int j = 0; j < C; ++j) at(i, j) = sum <= 0 ? 1.0f / (R * C) : float(at(i, j) / sum);
    return true;
}

int CTavruneStab::SelectFeatures(CFrame* grey, float* points, int capacity, float cornerBias, float centreWeighting,
                                 int cells, CFrame* preview, int drawGrid) {
    if (!IsGrey8(grey) || !points || capacity <= 0 || cells < 1) return 0;
    const Grid g(grey->width, grey->height, cells);
    if (g.columns < 1 || g.rows < 1) return 0;
    CFrame weights;
    if (!weights.Init(g.columns, g.rows, 4, nullptr, PF_Plane32F, true, false)) return 0;
    if (!FillEdgeCenterTable(&weights, centreWeighting)) return 0;
    // The quality level is relative to the strongest corner of the cell, so a higher bias admits
    // weaker corners: 0 gives 0.595 and 1 gives 0.095.
    const double quality = 0.6 - 0.5 * (double(cornerBias) + 0.01);
    int found = 0;
    std::vector<cv::Point2f> corners;
    for (int r = 0; r < g.rows; ++r)
        for (int c = 0; c < g.columns; ++c) {
            const float w = reinterpret_cast<const float*>(weights.data + static_cast<ptrdiff_t>(r) * weights.stride)[c];
            // The cell's share is rounded and then limited to the space left in points, which is
            // what keeps the writes below within capacity. Cells are served row by row, so when
            // shares round up the last ones may get less. A weight of 0.0625 with capacity 400
            // asks for 25 corners.
            const int k = std::min(int(w * capacity + 0.5f), capacity - found);
            // Zero must be skipped here, because goodFeaturesToTrack takes a maximum of 0 or less
            // to mean no limit.
            if (k <= 0) continue;
            const int x0 = g.mx + c * g.cw, y0 = g.my + r * g.ch;
            // A view into the grey frame, not a copy. Corners are found relative to the cell,
            // hence the x0 and y0 added when they are stored.
            cv::Mat cell(g.ch, g.cw, CV_8UC1, grey->data + static_cast<ptrdiff_t>(y0) * grey->stride + x0,
                         static_cast<size_t>(grey->stride));
            corners.clear();
            try {
                cv::goodFeaturesToTrack(cell, corners, k, quality, 0, cv::noArray(), 3, false, 0.04);
            } catch (...) {
                // A cell on which OpenCV fails just contributes no corners; the remaining cells
                // are still searched.
                corners.clear();
            }
            for (size_t i = 0; i < corners.size() && found < capacity; ++i, ++found) {
                points[2 * found] = corners[i].x + x0;
                points[2 * found + 1] = corners[i].y + y0;
            }
        }
    // Drawn before tracking starts, so the vectors and lines added later lie on top of the grid.
    DrawGrid(preview, drawGrid, cells);
    return found;
}

bool CTavruneStab::LeastSquaresMethod(const Vector* v, int n, float& a, float& b, float& c, float& d) {
    if (!v || n < 1) return false;
    // y = intercept + slope x over n pairs.
    auto fit = [n](auto x, auto y, float& intercept, float& slope) {
        float sx = 0, sy = 0, sxx = 0, sxy = 0;
        for (int i = 0; i < n; ++i) {
            sx += x(i);
            sy += y(i);
            sxx += x(i) * x(i);
            sxy += x(i) * y(i);
        }
        // The determinant is 0 when all positions on the axis coincide, for instance n = 1; no
        // slope can be determined then, and both coefficients are set to 0 while the function
        // still returns true.
        const float det = n * sxx - sx * sx;
        if (std::fabs(det) > 1e-5f) {
            // For x = 0, 100, 200 with y = 1, 2, 3 the determinant is 60000, the intercept 60000 /
            // 60000 = 1 and the slope 600 / 60000 = 0.01.
            intercept = (sxx * sy - sxy * sx) / det;
            slope = (n * sxy - sy * sx) / det;
        } else {
            intercept = slope = 0;
        }
    };
    // Each displacement is fitted against the other coordinate because that is where rotation
    // shows: turning the picture changes dy along x and dx along y. A zoom would appear in dx
    // along x, which is not fitted, so the scale of the record stays 1.
    fit([v](int i) { return v[i].x0; }, [v](int i) { return v[i].dy; }, c, d);
    fit([v](int i) { return v[i].y0; }, [v](int i) { return v[i].dx; }, a, b);
    return true;
}

MotionTable CTavruneStab::ProcessVectors(const float* points, const float* tracked, const uint8_t* status, int count,
                                         float speed, double pixelAspect, CFrame* preview, int drawVectors,
                                         int drawLines, bool, int width, int height, int factor) {
    MotionTable record = EmptyRecord();
    if (count <= 0 || !points || !tracked || !status) return record;
    std::vector<Vector> v;
    v.reserve(count);
    for (int i = 0; i < count; ++i) {
        // Drops points the tracker lost; their tracked positions carry no meaning.
        if (!status[i]) continue;
        const float dx = tracked[2 * i] - points[2 * i], dy = tracked[2 * i + 1] - points[2 * i + 1];
        if (!std::isfinite(dx) || !std::isfinite(dy)) continue;
        // The squared length is capped so that its conversion to int32_t cannot overflow. The
        // fraction is cut off, so motions shorter than one pixel all sort as equal.
        const float len = std::min(dy * dy + dx * dx, 2.0e9f);
        v.push_back({points[2 * i], points[2 * i + 1], dx, dy, int32_t(len)});
    }
    const int n = int(v.size());
    if (n < 3) return record;
    std::sort(v.begin(), v.end(), [](const Vector& p, const Vector& q) { return p.length2 < q.length2; });
    const float s = std::isfinite(speed) ? std::min(std::max(speed, 0.0f), 1.0f) : 0.5f;
    // Picks a band of about 35 % of the sorted vectors, which discards the extremes at both ends.
    // Speed 0 takes 5 to 40 %, speed 1 takes 60 to 95 %; at 0.5 with n = 200 the band runs from 65
    // up to 135, 70 vectors.
    const int lo = int((5 + 55 * s) * n / 100), hi = std::min(n, int((55 * s + 40) * n / 100));
    const int m = std::max(0, hi - lo);
    float a = 0, b = 0, c = 0, d = 0;
    // At least four vectors must be in the band. Ten tracked vectors at speed 0.5 give the band 3
    // to 6, only three, so the record stays invalid.
    if (m <= 3 || !LeastSquaresMethod(v.data() + lo, m, a, b, c, d)) return record;
    const float p = pixelAspect < 0.01 || !std::isfinite(pixelAspect) ? 1.0f : float(pixelAspect);
    // Evaluates the fitted lines at the frame's centre, so the translation is the motion of the
    // centre and does not include displacement caused by rotation around it. With width 640, c = 1
    // and d = 0.01, dy is 320 * 0.01 + 1 = 4.2 pixels.
    record.dx = (height >> 1) * b + a;
    record.dy = (width >> 1) * d + c;
    // The rise of the dy line over the full width, corrected by the pixel aspect, as an angle in
    // radians; d = 0.01 with square pixels gives about 0.01.
    record.rotation = std::atan2(d * width * p, float(width));
    record.valid = 1;
    // Reached only after a successful fit, so a pair without a usable measurement shows no vectors
    // or lines in the preview.
    DrawVectors(preview, drawVectors, v.data(), n, lo, hi, factor);
    DrawCross(preview, drawLines, a, b, c, d);
    DrawResVectors(preview, drawLines, record.dx, record.dy);
    return record;
}

MotionTable CTavruneStab::ProcessPoints(CFrame* first, CFrame* second, const float* points, int count, float window,
                                        float effort, float speed, double pixelAspect, CFrame* preview,
                                        int drawVectors, int drawLines, int drawGrid, int factor) {
    if (count <= 0 || !IsGrey8(first) || !IsGrey8(second) || !points || first->width != second->width ||
        first->height != second->height)
        return EmptyRecord();
    const float win = std::isfinite(window) ? std::min(std::max(window, 0.0f), 10.0f) : 0.0f;
    // The side of the search window in pixels: 5 for settings up to 0.125, 20 at 0.5 and 400 at
    // the upper limit of 10.
    const int n = int(std::max(40 * win, 5.0f));
    std::vector<cv::Point2f> features(count), tracked;
    for (int i = 0; i < count; ++i) features[i] = {points[2 * i], points[2 * i + 1]};
    std::vector<uint8_t> status;
    std::vector<float> errors;
    // Each point stops at whichever comes first, the iteration count or a step smaller than 0.3.
    const cv::TermCriteria criteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, Iterations(effort),
                                    double(0.3f));
    try {
        // The 4 is the highest pyramid level, so up to five sizes are searched from coarse to
        // fine, which lets motions larger than the window be followed.
        cv::calcOpticalFlowPyrLK(Header(first, CV_8UC1), Header(second, CV_8UC1), features, tracked, status, errors,
                                 cv::Size(n, n), 4, criteria, 0);
    } catch (...) {
        return EmptyRecord();
    }
    if (int(tracked.size()) != count || int(status.size()) != count) return EmptyRecord();
    // Point2f is two consecutive floats, so the tracked points can be read as the same x, y pairs
    // as points.
    return ProcessVectors(points, reinterpret_cast<const float*>(tracked.data()), status.data(), count, speed,
                          pixelAspect, preview, drawVectors, drawLines, drawGrid != 0, first->width, first->height,
                          factor);
}

MotionTable CTavruneStab::FindMotion(CFrame* first, CFrame* second, CFrame* preview, const AnalysisParams* s,
                                     double pixelAspect, int factor) {
    MotionTable record = EmptyRecord();
    if (!s) return record;
    // The clamp to 1..16 protects the division in Grid.
    const int cells = std::min(std::max(s->cells, 1), 16);
    const float budget = std::isfinite(s->budget) ? std::min(std::max(s->budget, 0.0f), 10.0f) : 0.0f;
    // Between 3 and 4000 points; a budget of 0.5 asks for 200.
    const int N = std::max(3, int(budget * 400));
    std::unique_ptr<float[]> points(new (std::nothrow) float[2 * static_cast<size_t>(N)]);
    if (!points) return record;
    const int found = SelectFeatures(first, points.get(), N, s->cornerBias, s->centreWeighting, cells, preview,
                                     s->drawGrid);
    // Finding no corners needs no check here, since ProcessPoints returns the empty record for a
    // count of 0.
    return ProcessPoints(first, second, points.get(), found, s->window, s->effort, s->speed, pixelAspect, preview,
                         s->drawVectors, s->drawLines, s->drawGrid, factor);
}

int32_t CTavruneStab::AnalyzeFrame(FrameParams* first, FrameParams* second, FrameParams* preview, MotionTable* table,
                                   int64_t index, AnalysisParams* settings, double pixelAspect) {
    if (!first || !second || !table || !settings || index < 0) return E_INVALIDARG;
    if (!first->pixels || !second->pixels || first->format != second->format || first->format > PF_ARGB32F ||
        first->format == 2 || first->format < 0 || first->width != second->width ||
        first->height != second->height || first->width < 1 || first->height < 1 ||
        first->bytesPerPixel != second->bytesPerPixel)
        return E_INVALIDARG;
    const int bpp = first->bytesPerPixel;
    if (bpp != 4 && bpp != 16) return E_INVALIDARG;
    // The pixel size must agree with the format, because the branches below choose by bpp alone.
    if ((bpp == 4) != (first->format == PF_BGRA8 || first->format == PF_ARGB8)) return E_INVALIDARG;
    try {
        CFrame a, b;
        if (!a.Init(first) || !b.Init(second)) return E_INVALIDARG;
        const int W = a.width, H = a.height;
        // Grey analysis frames. Wide frames are halved at low effort; without
        // a pre-blur between, grey conversion and halving are one pass.
        const bool halve = W > 599 && settings->effort < 0.36f;
        // The one-pass route needs even dimensions, as HalveGrey accepts only an exact half, and a
        // blur radius of 0, because the blur has to run on the full-size grey before halving. A
        // 641 pixel wide frame therefore goes through GreyFrame and CResize instead.
        const bool fused = halve && BlurRadius(settings->preBlur) == 0 && W % 2 == 0 && H % 2 == 0;
        CFrame g1, g2;
        if (fused ? !g1.Init(W / 2, H / 2, 1, nullptr, PF_Plane8, true, false) ||
                        !g2.Init(W / 2, H / 2, 1, nullptr, PF_Plane8, true, false)
                  : !g1.Init(W, H, 1, nullptr, PF_Plane8, true, false) ||
                        !g2.Init(W, H, 1, nullptr, PF_Plane8, true, false))
            return E_OUTOFMEMORY;
        auto grey = [fused](CFrame* eight, CFrame* g) { return fused ? HalveGrey(eight, g) : GreyFrame(eight, g); };
        const PixelFormat format8 = first->format == PF_ARGB32F || first->format == PF_ARGB8 ? PF_ARGB8 : PF_BGRA8;
        CFrame eight;  // the second input in 8-bit form
        if (bpp == 16) {
            if (!eight.Init(W, H, 4, nullptr, format8, a.flipped, false)) return E_OUTOFMEMORY;
            // The order matters: eight is a shared scratch frame, converted and greyed for the
            // first input, then overwritten by the second. It must end up holding the second
            // input, which the preview is made from.
            if (!CConvert8u32f().Process(&a, &eight) || !grey(&eight, &g1) || !CConvert8u32f().Process(&b, &eight) ||
                !grey(&eight, &g2))
                return E_FAIL;
        } else {
            eight = b;
            if (!grey(&a, &g1) || !grey(&b, &g2)) return E_FAIL;
        }
        // On the one-pass route the radius is 0, so this leaves the already halved frames
        // unchanged.
        if (!FilterGray(&g1, settings->preBlur) || !FilterGray(&g2, settings->preBlur)) return E_FAIL;

        // The preview: the second input with the drawings, in 8-bit form.
        CFrame view, view8, *draw = nullptr;
        // The preview is optional: if it is missing or cannot be used, draw stays null, the
        // drawing functions do nothing and the analysis continues.
        if (preview && preview->pixels && view.Init(preview)) {
            if (view.bytesPerPixel == 16 && (view.format == PF_BGRA32F || view.format == PF_ARGB32F)) {
                const PixelFormat f = view.format == PF_ARGB32F ? PF_ARGB8 : PF_BGRA8;
                // The drawing functions handle only four-byte pixels, so a float preview is drawn
                // in this 8-bit scratch frame and converted back by finishPreview.
                if (view8.Init(view.width, view.height, 4, nullptr, f, view.flipped, false)) draw = &view8;
            } else if (view.bytesPerPixel == 4 && (view.format == PF_BGRA8 || view.format == PF_ARGB8)) {
                draw = &view;
            }
            if (draw) {
                const bool same = (draw->format == PF_ARGB8) == (eight.format == PF_ARGB8);
                if (same) CCopy().Process(&eight, draw);
                else CChannelReverse().Process(&eight, draw);
            }
        }
        auto finishPreview = [&] {
            if (draw == &view8) CConvert8u32f().Process(&view8, &view);
        };

        // The first frame has no predecessor, so it is recorded as a valid standstill without
        // tracking. Its preview shows the picture with no drawings.
        if (index == 0) {
            MotionTable& r = table[0];
            r.dx = r.dy = 0;
            r.scale = 1;
            r.rotation = 0;
            r.valid = 1;
            finishPreview();
            return S_OK;
        }
        CFrame* p1 = &g1;
        CFrame* p2 = &g2;
        CFrame h1, h2;
        int factor = fused ? 2 : 1;
        if (halve && !fused) {
            if (!h1.Init(W / 2, H / 2, 1, nullptr, PF_Plane8, true, false) ||
                !h2.Init(W / 2, H / 2, 1, nullptr, PF_Plane8, true, false) || !CResize().Process(&g1, &h1, 2) ||
                !CResize().Process(&g2, &h2, 2))
                return S_OK;
            p1 = &h1;
            p2 = &h2;
            factor = 2;
        }
        MotionTable record = FindMotion(p1, p2, draw, settings, pixelAspect, factor);
        // Turns pixels into fractions of the frame, which makes the result independent of halving:
        // 8 pixels of 640 and 4 of 320 both give 0.0125. It comes after FindMotion because the
        // drawings there need pixels; the rotation is an angle and needs no scaling.
        record.dx /= float(p1->width);
        record.dy /= float(p1->height);
        // A failed measurement is stored as well and the call still returns S_OK, so whether
        // motion was found can be read only from the record's valid field.
        table[index] = record;
        finishPreview();
        return S_OK;
    } catch (...) {
        // Keeps exceptions, such as those thrown by OpenCV or by allocation, from crossing the
        // interface to the host.
        return E_FAIL;
    }
}
