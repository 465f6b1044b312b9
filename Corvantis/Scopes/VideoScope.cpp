/*
 * Draws a vectorscope, a parade or waveform, or a histogram of one frame into another. Each of
 * these paths checks both formats, has a plotter fill a BGRA plot and hands that to the common
 * output stage. There the plot is stretched into a composite, the background picture is laid over
 * it, and the result is resized, flipped and converted to suit the destination. The backgrounds'
 * alpha runs are computed once and shared by later calls.
 */
#include "VideoScope.h"

#include "Mix.h"
#include "Processors.h"
#include "ScopeInternal.h"
#include "ScopePictures.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace VideoScope {

using namespace Processors;
using ScopePictures::Background;

// Returns false for an empty size, a failed Init or a failed fill. On true the whole plot is
// kScopeGrey, so a plotter need only write its own marks.
bool MakePlot(CFrame& plot, int w, int h, MemoryAllocator* allocator) {
    if (w <= 0 || h <= 0 || !plot.Init(w, h, 4, allocator, PF_BGRA8, false, false)) return false;
    return CSetColor().Process(&plot, kScopeGrey);
}

void DrawLevelLines(CFrame& plot, int level1, int level2) {
    for (int level : {level1, level2}) {
        const int row = level + kParadeRowOffset;
        // The level is tested without the offset, so -1, which DrawScope passes for no line, is
        // skipped even where adding kParadeRowOffset would give a valid row.
        if (level < 0 || row >= plot.height) continue;
        VideoSample* p = Row<VideoSample>(plot, row);
        for (int x = 0; x < plot.width; ++x) {
            p[x].r = 255;
            p[x].g = 255;
            p[x].b = 0;
        }
    }
}

namespace {

// A run of background pixels whose alpha is not zero: the transparent rest
// leaves the opaque composite exactly as it is, so only the runs need the
// blend; over the opaque composite a wholly opaque run is a plain copy.
struct Run {
    int row, x, width;
    bool opaque;
};

// Gathers pixels that are not clear into a blended run, cut by a long opaque stretch or a wide
// gap. With pixels 0-9 clear, 10-12 half clear and 13-40 opaque, a row yields a blended run at 10
// of width 3 and a copied one at 13 of width 28. Were only 13-20 opaque, a single blended run at
// 10 of width 11 would cover both.
std::vector<Run> FindRuns(const Background& bg) {
    constexpr int kGap = 16;     // shorter transparent gaps stay inside a blended run
    constexpr int kCopied = 16;  // shorter opaque stretches are blended with their neighbours
    std::vector<Run> runs;
    for (int row = 0; row < bg.height; ++row) {
        const uint8_t* p = bg.Pixels() + static_cast<ptrdiff_t>(row) * bg.stride;
        const auto alpha = [p](int x) { return p[4 * x + 3]; };
        int start = -1, last = -1;  // the blended run being gathered
        const auto endBlend = [&] {
            if (start >= 0) runs.push_back({row, start, last + 1 - start, false});
            start = -1;
        };
        for (int x = 0; x < bg.width;) {
            int end = x + 1;
            if (alpha(x) == 255) {
                while (end < bg.width && alpha(end) == 255) ++end;
                if (end - x >= kCopied) {
                    // The pending blended run is closed first; otherwise it could grow across this
                    // stretch and blend its pixels as well.
                    endBlend();
                    runs.push_back({row, x, end - x, true});
                    x = end;
                    continue;
                }
            } else if (alpha(x) == 0) {
                ++x;
                continue;
            }
            // The difference is one more than the clear pixels between: 15 of them give 16 and are
            // bridged, 16 give 17 and split the run.
            if (start >= 0 && x - last > kGap) endBlend();
            if (start < 0) start = x;
            last = end - 1;
            x = end;
        }
        endBlend();
    }
    return runs;
}

// The first call scans all three pictures, whichever scope is drawn, and C++ runs each
// initialisation once even with several threads. An image that is neither of the first two gets
// the waveform's runs.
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
        // Runs are measured on the whole picture, so those starting outside a smaller composite
        // are dropped and those crossing its right edge are shortened.
        if (r.row >= composite.height || r.x >= composite.width) continue;
        const int w = std::min(r.width, composite.width - r.x);
        CFrame fg, under;
        if (!fg.Init(&picture, r.x, r.row, w, 1, false, false) || !under.Init(&composite, r.x, r.row, w, 1, false, false))
            continue;
        if (r.opaque)
            std::memcpy(under.data, fg.data, static_cast<size_t>(w) * 4);
        else
            blend.Process(&fg, &under, &under, false);
    }
}

// Fills the frame outside the rectangle with the colour.
void FillAround(CFrame& f, const Rect& r, unsigned colour) {
    // The top and bottom strips take the full width and the side strips only the rows between, so
    // no pixel is filled twice. Right and bottom edges are exclusive.
    const Rect parts[4] = {{0, 0, f.width, r.top},
                           {0, r.bottom, f.width, f.height},
                           {0, r.top, r.left, r.bottom},
                           {r.right, r.top, f.width, r.bottom}};
    CSetColor fill;
    for (const Rect& p : parts) {
        CFrame part;
        if (p.right > p.left && p.bottom > p.top &&
            part.Init(&f, p.left, p.top, p.right - p.left, p.bottom - p.top, f.flipped, false))
            fill.Process(&part, colour);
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
    // The composite is grey where the stretched plot does not cover it.
    const Rect from{0, 0, plot.width, plot.height};
    const Rect to{bg.plotX, bg.plotY, bg.plotX + bg.plotW, bg.plotY + bg.plotH};
    FillAround(composite, to, kScopeGrey);
    // If the stretch fails, the plot's rectangle is greyed instead, because the background's clear
    // areas would otherwise show pixels nobody has set.
    if (!CResize().Process(&plot, &composite, from, to, 2, 0, 0, 0, 0)) {
        CFrame inside;
        if (inside.Init(&composite, to.left, to.top, to.right - to.left, to.bottom - to.top, false, false))
            CSetColor().Process(&inside, kScopeGrey);
    }
    LayBackground(picture, bg, composite);

    const int field = info ? info->field : 3;
    CFrame view;
    if (field == 1 || field == 2) {
        // A field is every second composite row, reached through a doubled stride: 596 rows give a
        // view of 298. Field 1 starts at row 0 and field 2 at row 1; for a flipped dst the two
        // swap, since the picture is turned over afterwards.
        const int start = dst->flipped ? 2 - field : field - 1;
        view.Init(composite.data + static_cast<ptrdiff_t>(start) * composite.stride, composite.width,
                  composite.height / 2, composite.stride * 2, 4, composite.format, composite.flipped, false);
    } else {
        view = composite;
    }
    const bool flip = composite.flipped != dst->flipped;
    if (dst->format == PF_BGRA8) {
        CResize().Process(&view, dst, 2);
        if (flip) CFlip().Process(dst);
    } else {
        // Turned over before the conversion, on the smaller bytes.
        CFrame temp;
        if (!temp.Init(dst->width, dst->height, view.bytesPerPixel, allocator, view.format, view.flipped, false))
            return;
        CResize().Process(&view, &temp, 2);
        if (flip) CFlip().Process(&temp);
        CColorSpaceConverter().Process(&temp, dst);
    }
}

bool CanDraw(CFrame* src, CFrame* dst) { return IsHostFormat(src) && IsHostFormat(dst); }

// Draws a one-pixel outline in four-byte samples or in wider ones scaled by kByteToFloat. Red sits
// in the low byte of the colour: 0xFF8000 gives r = 0, g = 128, b = 255. The top byte is ignored
// and alpha is always full.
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
    // Summed in 64 bits so that a huge width cannot overflow. With x = 1900 and w = 100 in a frame
    // 1920 wide, cw is 20 and the right side falls on column 1919.
    const int cw = int(std::min<int64_t>(int64_t(x) + w, f->width) - x);
    const int ch = int(std::min<int64_t>(int64_t(y) + h, f->height) - y);
    // Horizontal sides need cw > 1 and vertical ones ch > 1, so a flat rectangle becomes a line
    // and a single pixel draws nothing.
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

// The comparisons rely on the order of the type constants, vectorscope kinds lowest. A type that
// matches no branch leaves dst untouched.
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

void CVideoScope::DrawHistogram(CFrame* src, CFrame* dst, MemoryAllocator* allocator, RenderInfo* info) {
    if (!CanDraw(src, dst)) return;
    // A field destination holds half the frame's lines, so the plot is made for twice its height:
    // 540 lines are plotted as 1080. The composite is then 668 rows high, an even number that
    // splits into two fields of 334.
    const bool field = info && (info->field == 1 || info->field == 2);
    CFrame plot;
    if (PlotHistogram(src, plot, dst->height * (field ? 2 : 1), allocator))
        Output(plot, ScopePictures::Histogram(), 771, field ? 668 : 669, dst, allocator, info);
}

// Depends on the same order of constants; types above kScopeHistogram give 0, so check before
// dividing by the result.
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
    // The lambda's argument matters only for its type, which selects the DrawRectT instantiation
    // for the frame's format.
    WithSampleType(frame->format, [&](auto s) { DrawRectT<decltype(s)>(frame, x, y, width, height, colour); });
}

}  // namespace VideoScope
