#include "VideoScope.h"

#include "Mix.h"
#include "Processors.h"
#include "ScopeInternal.h"
#include "ScopePictures.h"

#include <algorithm>
#include <cmath>
#include <climits>
#include <cstdint>
#include <vector>

namespace VideoScope {

using namespace Processors;
using ScopePictures::Background;

bool MakePlot(CFrame& plot, int w, int h, MemoryAllocator* allocator) {
    if (w <= 0 || h <= 0 || !plot.Init(w, h, 4, allocator, PF_BGRA8, false, false)) return false;
    return CSetColor().Process(&plot, kScopeGrey);
}

void DrawLevelLines(CFrame& plot, int level1, int level2) {
    for (int level : {level1, level2}) {
        const int row = level + kParadeRowOffset;
        if (level < 0 || row >= plot.height) continue;
        VideoSample* p = Row<VideoSample>(plot, row);
        for (int x = 0; x < plot.width; ++x) {
            p[x].r = 255;
            p[x].g = 255;
            p[x].b = 0;
        }
    }
}

void VectorscopePoint(float r, float g, float b, bool eightBit, int& x, int& y) {
    const float Y = b * 0.114f + (g * 0.587f + r * 0.299f);
    float u = (b - Y) * 0.492f * 0.8121019f * 200;
    float v = (r - Y) * 0.877f * 0.8121019f * 200;
    if (eightBit) {
        u /= 255;
        v /= 255;
    }
    x = static_cast<int>(u) + kVectorCentre;
    y = static_cast<int>(v) + kVectorCentre;
}

namespace {

// A run of background pixels whose alpha is not zero: the transparent rest
// leaves the opaque composite exactly as it is, so only the runs need the
// blend.
struct Run {
    int row, x, width;
};

std::vector<Run> FindRuns(const Background& bg) {
    constexpr int kGap = 16;  // shorter transparent gaps stay inside a run
    std::vector<Run> runs;
    for (int row = 0; row < bg.height; ++row) {
        const uint8_t* p = bg.Pixels() + static_cast<ptrdiff_t>(row) * bg.stride;
        int start = -1, last = -1;
        for (int x = 0; x < bg.width; ++x) {
            if (p[4 * x + 3] == 0) continue;
            if (start >= 0 && x - last > kGap) {
                runs.push_back({row, start, last + 1 - start});
                start = -1;
            }
            if (start < 0) start = x;
            last = x;
        }
        if (start >= 0) runs.push_back({row, start, last + 1 - start});
    }
    return runs;
}

const std::vector<Run>& RunsOf(const Background& bg) {
    static const std::vector<Run> histogram = FindRuns(ScopePictures::Histogram());
    static const std::vector<Run> vector = FindRuns(ScopePictures::VectorScope());
    static const std::vector<Run> waveform = FindRuns(ScopePictures::Waveform());
    return bg.image == HistogramImage ? histogram : bg.image == VectorScopeImage ? vector : waveform;
}

// The background over the composite (straight alpha), run by run.
void LayBackground(CFrame& picture, const Background& bg, CFrame& composite) {
    CAlphaBlend blend;
    for (const Run& r : RunsOf(bg)) {
        if (r.row >= composite.height || r.x >= composite.width) continue;
        const int w = std::min(r.width, composite.width - r.x);
        CFrame fg, under;
        if (fg.Init(&picture, r.x, r.row, w, 1, false, false) && under.Init(&composite, r.x, r.row, w, 1, false, false))
            blend.Process(&fg, &under, &under, false);
    }
}

// The common output stage: the plot stretched onto the background's plot
// rectangle of a compW x compH composite, the background laid over it, and
// the composite (or the field of it that dst shows) stretched onto dst,
// standing the way dst stands.
void Output(CFrame& plot, const Background& bg, int compW, int compH, CFrame* dst, MemoryAllocator* allocator,
            const RenderInfo* info) {
    CFrame picture, composite;
    picture.Init(const_cast<uint8_t*>(bg.Pixels()), bg.width, bg.height, bg.stride, 4, PF_BGRA8, false, false);
    if (!composite.Init(compW, compH, 4, allocator, picture.format, picture.flipped, false)) return;
    CSetColor().Process(&composite, kScopeGrey);
    const Rect from{0, 0, plot.width, plot.height};
    const Rect to{bg.plotX, bg.plotY, bg.plotX + bg.plotW, bg.plotY + bg.plotH};
    CResize().Process(&plot, &composite, from, to, 2, 0, 0, 0, 0);
    LayBackground(picture, bg, composite);

    const int field = info ? info->field : 3;
    CFrame view;
    if (field == 1 || field == 2) {
        const int start = dst->flipped ? 2 - field : field - 1;
        view.Init(composite.data + static_cast<ptrdiff_t>(start) * composite.stride, composite.width,
                  composite.height / 2, composite.stride * 2, 4, composite.format, composite.flipped, false);
    } else {
        view = composite;
    }
    if (dst->format == PF_BGRA8) {
        CResize().Process(&view, dst, 2);
    } else {
        CFrame temp;
        if (!temp.Init(dst->width, dst->height, view.bytesPerPixel, allocator, view.format, view.flipped, false))
            return;
        CResize().Process(&view, &temp, 2);
        CColorSpaceConverter().Process(&temp, dst);
    }
    if (composite.flipped != dst->flipped) CFlip().Process(dst);
}

bool CanDraw(CFrame* src, CFrame* dst) { return IsHostFormat(src) && IsHostFormat(dst); }

// The chroma projection of a pixel onto the plot (see VectorscopePoint);
// for bytes the three weighted terms come from tables.
template <class V>
struct Projection {
    int Index(float r, float g, float b) const {
        int x, y;
        VectorscopePoint(Clamp01(r), Clamp01(g), Clamp01(b), false, x, y);
        return y * kVectorPlotSize + x;
    }
};

template <>
struct Projection<uint8_t> {
    float wr[256], wg[256], wb[256];
    Projection() {
        for (int i = 0; i < 256; ++i) {
            wr[i] = i * 0.299f;
            wg[i] = i * 0.587f;
            wb[i] = i * 0.114f;
        }
    }
    int Index(uint8_t r, uint8_t g, uint8_t b) const {
        const float Y = wb[b] + (wg[g] + wr[r]);
        const int x = static_cast<int>((b - Y) * 0.492f * 0.8121019f * 200 / 255) + kVectorCentre;
        const int y = static_cast<int>((r - Y) * 0.877f * 0.8121019f * 200 / 255) + kVectorCentre;
        return y * kVectorPlotSize + x;
    }
};

// Styles 0 and 1: chroma projection of every pixel.
template <class S>
void PlotChromaT(CFrame& src, CFrame& plot, int style) {
    using V = std::remove_reference_t<decltype(S{}.r)>;
    static const Projection<V> projection;
    std::vector<int> index(static_cast<size_t>(src.width));
    for (int y = 0; y < src.height; ++y) {
        const S* s = Row<const S>(src, y);
        for (int x = 0; x < src.width; ++x) index[x] = projection.Index(s[x].r, s[x].g, s[x].b);
        for (int x = 0; x < src.width; ++x) {
            VideoSample& p = Row<VideoSample>(plot, index[x] / kVectorPlotSize)[index[x] % kVectorPlotSize];
            if (style == kScopeVectorClassic)
                p = VideoSample{255, 255, 255, 255};
            else
                KeepBrightest(p, ToByte(s[x].b), ToByte(s[x].g), ToByte(s[x].r));
        }
    }
}

// Style 2: hue as the angle, saturation as the radius, from the HSV frame;
// the colour from the source. Rows and columns are held inside the plot
// separately. Byte hues take their cosine and sine from a table.
template <class S>
void PlotHueSatT(CFrame& src, CFrame& hsv, CFrame& plot) {
    using V = std::conditional_t<sizeof(S) == 4, uint8_t, float>;
    double cosines[256], sines[256];
    if constexpr (sizeof(S) == 4) {
        for (int h = 0; h < 256; ++h) {
            const float angle = h * -0.024639215f;
            cosines[h] = std::cos(double(angle));
            sines[h] = std::sin(double(angle));
        }
    }
    for (int y = 0; y < src.height; ++y) {
        const S* s = Row<const S>(src, y);
        const V* h = Row<const V>(hsv, y);
        for (int x = 0; x < src.width; ++x, h += 4) {
            double c, si;
            float radius;
            if constexpr (sizeof(S) == 4) {
                c = cosines[h[0]];
                si = sines[h[0]];
                radius = h[1] * 0.39215687f;
            } else {
                ::sincos(double(Clamp01(h[0]) * -6.283f), &si, &c);
                radius = Clamp01(h[1]) * 100;
            }
            const float cx = static_cast<float>(c * radius), cy = static_cast<float>(si * radius);
            const int px = std::clamp(static_cast<int>(cx + 112.0f), 0, kVectorPlotSize - 1);
            const int py = std::clamp(static_cast<int>(cy + 112.0f), 0, kVectorPlotSize - 1);
            KeepBrightest(Row<VideoSample>(plot, py)[px], ToByte(s[x].b), ToByte(s[x].g), ToByte(s[x].r));
        }
    }
}

template <class S>
void GetHistogramT(CFrame& src, int* counts[4], int* maxima[4]) {
    for (int y = 0; y < src.height; ++y) {
        const S* s = Row<const S>(src, y);
        for (int x = 0; x < src.width; ++x) {
            if (!IsOpaqueEnough(s[x].a)) continue;
            const int R = ToByte(s[x].r), G = ToByte(s[x].g), B = ToByte(s[x].b);
            const int level[4] = {R, G, B, (76 * R + 149 * G + 30 * B) >> 8};
            for (int k = 0; k < 4; ++k) {
                const int c = ++counts[k][level[k]];
                if (c > *maxima[k]) *maxima[k] = c;
            }
        }
    }
}

// Sets the channels of (channel mask: 1 blue, 2 green, 4 red) in a run of
// n pixels upward from row start of column x.
void Bar(CFrame& plot, int x, int start, int n, int channels) {
    for (int y = std::max(start, 0); y < std::min(start + n, plot.height); ++y) {
        VideoSample& p = Row<VideoSample>(plot, y)[x];
        if (channels & 1) p.b = 255;
        if (channels & 2) p.g = 255;
        if (channels & 4) p.r = 255;
    }
}

template <class S>
void DrawRectT(CFrame* f, int x, int y, int w, int h, unsigned colour) {
    constexpr bool eightBit = sizeof(S) == 4;
    using V = std::conditional_t<eightBit, uint8_t, float>;
    const auto value = [](unsigned byte) { return eightBit ? V(byte) : V(byte * kByteToFloat); };
    S c;
    c.r = value(colour & 0xFF);
    c.g = value((colour >> 8) & 0xFF);
    c.b = value((colour >> 16) & 0xFF);
    c.a = value(255);
    x = std::clamp(x, 0, f->width - 1);
    y = std::clamp(y, 0, f->height - 1);
    const int cw = int(std::min<int64_t>(int64_t(x) + w, f->width) - x);
    const int ch = int(std::min<int64_t>(int64_t(y) + h, f->height) - y);
    if (cw > 1 && ch >= 1) {
        for (int row : {y, y + ch - 1}) std::fill_n(Row<S>(*f, row) + x, cw, c);
    }
    if (ch > 1 && cw >= 1) {
        for (int r = y; r < y + ch; ++r) {
            Row<S>(*f, r)[x] = c;
            Row<S>(*f, r)[x + cw - 1] = c;
        }
    }
}

}  // namespace

bool PlotVectorscope(CFrame* src, CFrame& plot, int type, MemoryAllocator* allocator) {
    if (!IsHostFormat(src) || !MakePlot(plot, kVectorPlotSize, kVectorPlotSize, allocator)) return false;
    WithSampleType(src->format, [&](auto tag) {
        using S = decltype(tag);
        if (type == kScopeVectorSat) {
            CFrame hsv;
            if (hsv.Init(src->width, src->height, src->bytesPerPixel, allocator, src->format, src->flipped, false) &&
                CRGBToHSV().Process(src, &hsv))
                PlotHueSatT<S>(*src, hsv, plot);
        } else {
            PlotChromaT<S>(*src, plot, type == kScopeVectorClassic ? kScopeVectorClassic : kScopeVectorColor);
        }
    });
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
    const int b = H / 4, l = b - 5;
    // Band k: first row, smallest count that shows, channels.
    const struct {
        int start, minimum, channels;
    } bands[4] = {{2, 3, 4}, {b + 1, 7, 2}, {2 * b - 4, 7, 1}, {3 * b - 9, 7, 7}};
    for (int i = 0; i < 256; ++i)
        for (int k = 0; k < 4; ++k) {
            if (maxima[k] <= 0) continue;
            const int n = static_cast<int>(int64_t(l) * counts[k][i] / maxima[k]);
            if (n >= bands[k].minimum) Bar(plot, i, bands[k].start, n - (bands[k].minimum - 1), bands[k].channels);
        }
    return true;
}

void CVideoScope::DrawScope(CFrame* src, CFrame* dst, MemoryAllocator* allocator, int type, RenderInfo* info) {
    if (type <= kScopeVectorSat)
        DrawVectorscope(src, dst, allocator, type, info);
    else if (type <= kScopeWaveform)
        DrawRGBParade(src, dst, allocator, info, type, -1, -1);
    else if (type == kScopeHistogram)
        DrawHistogram(src, dst, allocator, info);
}

void CVideoScope::DrawVectorscope(CFrame* src, CFrame* dst, MemoryAllocator* allocator, int type, RenderInfo* info) {
    CFrame plot;
    if (CanDraw(src, dst) && PlotVectorscope(src, plot, type, allocator))
        Output(plot, ScopePictures::VectorScope(), 800, 596, dst, allocator, info);
}

void CVideoScope::DrawRGBParade(CFrame* src, CFrame* dst, MemoryAllocator* allocator, RenderInfo* info, int mode,
                                int level1, int level2) {
    CFrame plot;
    if (CanDraw(src, dst) && PlotParade(src, plot, mode, level1, level2, allocator))
        Output(plot, ScopePictures::Waveform(), 828, 726, dst, allocator, info);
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

void CVideoScope::DrawHistogram(CFrame* src, CFrame* dst, MemoryAllocator* allocator, RenderInfo* info) {
    if (!CanDraw(src, dst)) return;
    const bool field = info && (info->field == 1 || info->field == 2);
    CFrame plot;
    if (PlotHistogram(src, plot, dst->height * (field ? 2 : 1), allocator))
        Output(plot, ScopePictures::Histogram(), 771, field ? 668 : 669, dst, allocator, info);
}

float CVideoScope::GetSizeFactor(int type) {
    if (type < kScopeRGBParade) return 1.33f;
    if (type <= kScopeHistogram) return 1.24f;
    return 0;
}

void CVideoScope::DrawRect(CFrame* frame, IppiRect& rect, unsigned colour) {
    DrawRect(frame, rect.x, rect.y, rect.width, rect.height, colour);
}

void CVideoScope::DrawRect(CFrame* frame, int x, int y, int width, int height, unsigned colour) {
    if (!IsHostFormat(frame)) return;
    WithSampleType(frame->format, [&](auto s) { DrawRectT<decltype(s)>(frame, x, y, width, height, colour); });
}

}  // namespace VideoScope
