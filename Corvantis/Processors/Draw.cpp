// Anti-aliased lines, gap-free lines and filling outside an outline.
#include "Draw.h"
#include "Toolkit2Internal.h"

#include <cmath>

namespace Processors {

using namespace detail;

namespace {

template <class S>
bool SameSample(const S& a, const S& b) {
    // The branch must be resolved at compile time, because uint8_t and float samples have no r, g,
    // b, a members. For the structs alpha counts as well, so equal colours with different alpha
    // don't match.
    if constexpr (std::is_arithmetic<S>::value)
        return a == b;
    else
        return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

// Blends one pixel of a frame known to hold S samples.
template <class S>
bool BlendPixel(CFrame* frame, int x, int y, float keep, uint32_t colour) {
    // Clipping happens per pixel here, which lets the line code plot positions off the frame.
    // Callers have already checked that the frame has pixels.
    if (x < 0 || y < 0 || x >= frame->width || y >= frame->height) return false;
    S& p = *At<S>(frame, x, y);
    const uint8_t nr = (colour >> 16) & 0xFF, ng = (colour >> 8) & 0xFF, nb = colour & 0xFF;
    if constexpr (kIsFloatSample<S>) {
        p.r = nr * (1 - keep) / 255 + p.r * keep;
        p.g = ng * (1 - keep) / 255 + p.g * keep;
        p.b = nb * (1 - keep) / 255 + p.b * keep;
    } else {
        // The weights are d for the old value and 255 - d for the new one, and the shift divides
        // by 256: keep = 0 with a new channel of 255 stores 65025 >> 8 = 254. The clamp holds a
        // keep outside 0..1 within the byte range.
        const int d = std::clamp(TruncToInt(keep * 255.0), 0, 255);
        p.r = static_cast<uint8_t>((p.r * d + nr * (255 - d)) >> 8);
        p.g = static_cast<uint8_t>((p.g * d + ng * (255 - d)) >> 8);
        p.b = static_cast<uint8_t>((p.b * d + nb * (255 - d)) >> 8);
    }
    return true;
}

// floor keeps the result in 0..1 for negative positions too: -0.25 gives 0.75.
inline double FPart(double v) { return v - std::floor(v); }

// The anti-aliased line over S samples.
template <class S>
void SmoothedLine(CFrame* frame, double x1, double y1, double x2, double y2, uint32_t colour) {
    const double dx = x2 - x1, dy = y2 - y1;
    if (dx == 0 && dy == 0) return;
    // The line is walked along its longer axis, so the minor coordinate moves by at most one pixel
    // per step and two pixels per step cover it. Exact diagonals count as steep, and the divisor
    // p1 - p0 can't be zero.
    const bool steep = !(std::abs(dx) > std::abs(dy));
    // (major, minor) coordinates, ordered by the major one.
    double p0 = steep ? y1 : x1, q0 = steep ? x1 : y1, p1 = steep ? y2 : x2, q1 = steep ? x2 : y2;
    if (p0 > p1) std::swap(p0, p1), std::swap(q0, q1);
    const double g = (q1 - q0) / (p1 - p0);
    // Turns (major, minor) back into (x, y), so the code below needs no separate case for steep
    // lines.
    auto plot = [&](double p, double q, double keep) {
        const int ip = TruncToInt(p), iq = TruncToInt(q);
        BlendPixel<S>(frame, steep ? iq : ip, steep ? ip : iq, static_cast<float>(keep), colour);
    };
    const double pe = std::floor(p0 + 0.5), qe = q0 + g * (pe - p0), gap = 1 - FPart(p0 + 0.5);
    double i = std::floor(qe), f = qe - i;
    plot(pe, i, gap * f);
    plot(pe, i + 1, gap * (1 - f));
    const double pz = std::floor(p1 + 0.5), qz = q1 + g * (pz - p1), gap2 = 1 - FPart(p1 - 0.5);
    i = std::floor(qz), f = qz - i;
    plot(pz, i, gap2 * f);
    plot(pz, i + 1, gap2 * (1 - f));
    // The two end columns are drawn by now; with no whole step between them the line is complete.
    if (pe >= pz - 1) return;
    // Only the part of the run that can land inside the frame is walked.
    const double limit = (steep ? frame->height : frame->width) - 1.0;
    // The bounds are cut to the frame on the major axis, so a line reaching far outside costs no
    // more steps than the frame has columns or rows.
    const double first = std::max(pe + 1, 0.0), last = std::min(pz - 1, limit);
    // q starts one step early because the loop adds g before plotting. With pe = -10 and first = 0
    // it starts at qe + 9g, and the first pixel uses qe + 10g.
    double q = qe + g * (first - 1 - pe);
    if (first == pe + 1) q = qe;
    for (double p = first; p <= last; p += 1) {
        q += g;
        i = std::floor(q), f = q - i;
        // The nearer pixel takes more of the colour: at q = 7.25 pixel 7 keeps 0.25 of its old
        // value and pixel 8 keeps 0.75.
        plot(p, i, f);
        plot(p, i + 1, 1 - f);
    }
}

}  // namespace

template <class S>
bool CCanvas::DrawPixel(CFrame* frame, int x, int y, float keep, uint32_t colour) {
    // S isn't compared with the frame's format, so the caller must name the right sample type;
    // DrawPixelMain derives it from the frame.
    if (!HasPixels(frame)) return false;
    return BlendPixel<S>(frame, x, y, keep, colour);
}

bool CCanvas::DrawPixelMain(CFrame* frame, int x, int y, float keep, uint32_t colour) {
    if (!HasPixels(frame)) return false;
    return DispatchHost(frame, [&](auto tag) {
        return DrawPixel<typename decltype(tag)::type>(frame, x, y, keep, colour);
    });
}

void CCanvas::DrawSmoothedLine(CFrame* frame, double x1, double y1, double x2, double y2, uint32_t colour) {
    if (!HasPixels(frame)) return;
    // An infinite or NaN end point would spoil the slope and the loop bounds, so such a line isn't
    // drawn.
    if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2)) return;
    DispatchHost(frame, [&](auto tag) {
        SmoothedLine<typename decltype(tag)::type>(frame, x1, y1, x2, y2, colour);
        return true;
    });
}

template <class S, class>
void CDrawLine::Process(CFrame* frame, int x1, int y1, int x2, int y2, const S& sample) {
    if (!HasPixels(frame)) return;
    // End points outside the frame are moved onto its edge.
    x1 = std::clamp(x1, 0, frame->width - 1), x2 = std::clamp(x2, 0, frame->width - 1);
    y1 = std::clamp(y1, 0, frame->height - 1), y2 = std::clamp(y2, 0, frame->height - 1);
    const int step = y2 < y1 ? -1 : 1, ady = std::abs(y2 - y1), dx = x2 - x1;
    int from = x1;
    // Each row gets a run from the previous row's last column to its own, so neighbouring rows
    // share a column. From (0, 0) to (6, 2) the runs are 0..0, 0..3 and 3..6.
    for (int y = y1;; y += step) {
        // A horizontal line takes v = 1, which reaches x2 in a single run and avoids dividing by
        // zero.
        const float v = ady == 0 ? 1.0f : static_cast<float>(std::abs(y - y1)) / ady;
        const int to = dx == 0 ? x2 : static_cast<int>(v * dx + x1);
        S* row = At<S>(frame, 0, y);
        const int dir = to < from ? -1 : 1;
        for (int x = from;; x += dir) {
            row[x] = sample;
            // Testing after the write includes both ends and still draws one pixel when from
            // equals to.
            if (x == to) break;
        }
        from = to;
        if (y == y2) break;
    }
}

bool CDrawLine::Process(CFrame* frame, int x1, int y1, int x2, int y2, uint32_t colour, bool) {
    if (!frame) return false;
    return DispatchAll(frame, [&](auto tag) {
        using S = typename decltype(tag)::type;
        Process<S>(frame, x1, y1, x2, y2, SampleFromABGR<S>(colour));
        return true;
    });
}

template <class S, class>
void CFillOutOfShape::Process(CFrame* frame, const S& outline, const S& fill) {
    if (!HasPixels(frame)) return;
    for (int y = 0; y < frame->height; ++y) {
        S* row = At<S>(frame, 0, y);
        // The scans come in from both edges and stop at the first outline pixel, so gaps between
        // outline pixels stay as they are. A row without outline is filled completely.
        for (int x = frame->width - 1; x >= 0 && !SameSample(row[x], outline); --x) row[x] = fill;
        for (int x = 0; x < frame->width && !SameSample(row[x], outline); ++x) row[x] = fill;
    }
}

bool CFillOutOfShape::Process(CFrame* frame, uint32_t outline, uint32_t fill) {
    if (!frame) return false;
    return DispatchAll(frame, [&](auto tag) {
        using S = typename decltype(tag)::type;
        Process<S>(frame, SampleFromABGR<S>(outline), SampleFromABGR<S>(fill));
        return true;
    });
}

// The template bodies live in this source file, so other sources can link only to the types
// instantiated here. DrawPixel is listed separately for the four-channel samples, since blending
// needs r, g and b members.
#define TAVRUNE_DRAW_TYPES(S)                                                                    \
    template void CDrawLine::Process<S>(CFrame*, int, int, int, int, const S&);                  \
    template void CFillOutOfShape::Process<S>(CFrame*, const S&, const S&);
TAVRUNE_DRAW_TYPES(VideoSample)
TAVRUNE_DRAW_TYPES(VideoSampleSwapped)
TAVRUNE_DRAW_TYPES(VideoSampleFloat)
TAVRUNE_DRAW_TYPES(VideoSampleSwappedFloat)
TAVRUNE_DRAW_TYPES(uint8_t)
TAVRUNE_DRAW_TYPES(float)
#undef TAVRUNE_DRAW_TYPES
template bool CCanvas::DrawPixel<VideoSample>(CFrame*, int, int, float, uint32_t);
template bool CCanvas::DrawPixel<VideoSampleSwapped>(CFrame*, int, int, float, uint32_t);
template bool CCanvas::DrawPixel<VideoSampleFloat>(CFrame*, int, int, float, uint32_t);
template bool CCanvas::DrawPixel<VideoSampleSwappedFloat>(CFrame*, int, int, float, uint32_t);

}  // namespace Processors
