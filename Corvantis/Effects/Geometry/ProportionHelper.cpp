#include "ProportionHelper.h"

#include "AspectHelper.h"
#include "Processors.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

using namespace EffectTable;

namespace {

enum { kShape, kFlipH, kFlipV, kCenter, kScale, kAngle, kThickness, kDisable };
enum { kThirds, kSection, kSpiral, kSpiralSections, kTriangles, kDiagonals };

const char* const kShapes[] = {"Rule of Thirds",  "Golden Section",   "Golden Spiral",
                               "Spiral Sections", "Golden Triangles", "Diagonals"};

constexpr float kGolden = 0.618034f;
constexpr double kRadPerDeg = 0.017453292;

// A parameter held to 0..1; not a number counts as fallback.
inline float Unit(float v, float fallback) { return v >= 0 ? (v < 1 ? v : 1) : (v < 0 ? 0 : fallback); }

using Mask = CProportionHelper::Mask;

// A bar of thickness t across the mask: columns (vertical) or rows from
// T/2 before pos, over from .. to along it.
void Bar(const Mask& m, bool vertical, int pos, int from, int to, int t) {
    const int a0 = std::max(pos - t / 2, 0), a1 = std::min(pos - t / 2 + t, vertical ? m.w : m.h);
    const int b0 = std::max(from, 0), b1 = std::min(to, vertical ? m.h : m.w);
    for (int a = a0; a < a1; ++a)
        for (int b = b0; b < b1; ++b) (vertical ? m.Row(b)[a] : m.Row(a)[b]) = 0;
}

// A straight line of thickness t: anti-aliased one-pixel lines, or the whole
// strip of width t along the line through the two points, clipped to the
// mask, with a one-pixel soft edge.
void Line(const Mask& m, float x0, float y0, float x1, float y1, int t) {
    if (t <= 1) {
        CProportionHelper::DrawLine(m, x0, y0, x1, y1);
        return;
    }
    const float dx = x1 - x0, dy = y1 - y0, len = std::sqrt(dx * dx + dy * dy);
    if (len <= 0) return;
    const float nx = -dy / len, ny = dx / len, half = 0.5f * float(t);
    for (int y = 0; y < m.h; ++y) {
        const float py = float(y) + 0.5f;
        // Columns whose distance to the line can be below half + 1.
        int xa = 0, xb = m.w;
        if (std::fabs(nx) > 1e-6f) {
            const float c = x0 - (ny * (py - y0)) / nx, spread = (half + 1) / std::fabs(nx);
            xa = std::max(0, int(std::floor(c - spread)) - 1);
            xb = std::min(m.w, int(std::ceil(c + spread)) + 1);
        }
        uint8_t* row = m.Row(y);
        for (int x = xa; x < xb; ++x) {
            const float dist = std::fabs(nx * (float(x) + 0.5f - x0) + ny * (py - y0));
            const float cover = std::clamp(half + 0.5f - dist, 0.0f, 1.0f);
            const int v = int(255.0f * (1 - cover) + 0.5f);
            if (v < row[x]) row[x] = uint8_t(v);
        }
    }
}

void MirrorRows(const Mask& m) {
    for (int y = 0; y < m.h / 2; ++y) std::swap_ranges(m.Row(y), m.Row(y) + m.w, m.Row(m.h - 1 - y));
}

// Rows reversed eight bytes from each end at a time.
void MirrorColumns(const Mask& m) {
    for (int y = 0; y < m.h; ++y) {
        uint8_t *a = m.Row(y), *b = a + m.w;
        for (; b - a >= 16; a += 8) {
            b -= 8;
            uint64_t u, v;
            std::memcpy(&u, a, 8);
            std::memcpy(&v, b, 8);
            u = __builtin_bswap64(u), v = __builtin_bswap64(v);
            std::memcpy(a, &v, 8);
            std::memcpy(b, &u, 8);
        }
        std::reverse(a, b);
    }
}

// A round brush of diameter t with a soft edge, stamped (subtracting with
// saturation, weighted by the arc's coverage) over every arc pixel; arc
// pixel (x, y) lands on (x - shift, y - shift) of out.
void Widen(const Mask& arcs, const Mask& out, int t, int shift) {
    const float r = 0.5f * float(t);
    const int n = t + 2, c = n / 2;
    std::vector<int> brush(size_t(n * n));
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const float d = std::hypot(float(i - c), float(j - c));
            brush[size_t(j * n + i)] = int(255.0f * std::clamp(r + 0.5f - d, 0.0f, 1.0f) + 0.5f);
        }
    for (int ay = 0; ay < arcs.h; ++ay)
        for (int ax = 0; ax < arcs.w; ++ax) {
            uint64_t word;
            if (ax + 8 <= arcs.w && (std::memcpy(&word, arcs.Row(ay) + ax, 8), word == ~uint64_t(0))) {
                ax += 7;
                continue;
            }
            const int cover = 255 - arcs.Row(ay)[ax];
            if (cover == 0) continue;
            // The brush clipped to the mask.
            const int x = ax - shift, y = ay - shift;
            const int j0 = std::max(0, c - y), j1 = std::min(n, out.h - y + c);
            const int i0 = std::max(0, c - x), i1 = std::min(n, out.w - x + c);
            for (int j = j0; j < j1; ++j) {
                uint8_t* row = out.Row(y + j - c) + (x - c);
                const int* b = brush.data() + size_t(j * n);
                for (int i = i0; i < i1; ++i) row[i] = uint8_t(std::max(int(row[i]) - b[i] * cover / 255, 0));
            }
        }
}

// The first index from u on (or n) where bytes holding 0 or 1 differ from v,
// eight at a time.
int SkipWhile(const uint8_t* c, int u, int n, uint8_t v) {
    const uint64_t all = v ? 0x0101010101010101ull : 0;
    for (uint64_t word; u + 8 <= n; u += 8) {
        std::memcpy(&word, c + u, 8);
        if (word != all) break;
    }
    while (u < n && c[u] == v) ++u;
    return u;
}

}  // namespace

const ParamDef CProportionHelper::s_Params[8] = {
    Choice("Shape", kShapes, 0, 0, 0, 174, 20),
    Check("Flip Horizontal", false, 198, 0, 114, 10),
    Check("Flip Vertical", false, 198, 30, 114, 10),
    Point("Center", 0.5f, 0.5f, 0, 70, 180, 30),
    Slider("Scale", 0, 100, 1.0f, 198, 70, 48, 30),
    Slider("Angle", 0, 180, 0.0f, 264, 70, 48, 30),
    Slider("Thickness", 0, 100, 0.175f, 330, 70, 48, 30),
    Check("Disable", false, 318, 30, 64, 10),
};

const char* const CProportionHelper::s_szToolTips[8] = {
    "Provides range of composition guidelines ",
    "Flips the shape horizontally",
    "Flips the shape vertically",
    "Sets proportion shape's position",
    "Adjusts dimensions of shape",
    "Rotates the shape",
    "Makes shape thicker",
    "Disable",
};

const char* const CProportionHelper::s_szPresetNames[7] = {
    "Diagonals", "Golden Section", "Golden Spiral", "Golden Triangles", "Reset to None", "Rule of Thirds",
    "Spiral Sections",
};

namespace {

// Shape, Flip Horizontal, Flip Vertical, Center, Scale, Angle, Thickness, Disable.
#define TR_GUIDE(shape) \
    { shape, 0, 0, PointXY(0.5001f, 0.4999f), Float(1), Float(0.0001f), Float(0.0501f), 0 }

}  // namespace

const uint64_t CProportionHelper::s_llPresetData[7][8] = {
    TR_GUIDE(5), TR_GUIDE(1), TR_GUIDE(2), TR_GUIDE(4),
    {0, 0, 0, PointXY(0.5001f, 0.4999f), Float(1), Float(0), Float(0), 0},
    TR_GUIDE(0), TR_GUIDE(3),
};

#undef TR_GUIDE

CProportionHelper::CProportionHelper() = default;

void CProportionHelper::DrawLine(const Mask& m, float x0, float y0, float x1, float y1) {
    const bool steep = std::fabs(y1 - y0) > std::fabs(x1 - x0);
    if (steep) std::swap(x0, y0), std::swap(x1, y1);
    if (x0 > x1) std::swap(x0, x1), std::swap(y0, y1);
    const float gradient = x1 > x0 ? (y1 - y0) / (x1 - x0) : 0;
    const int a0 = int(std::floor(x0 + 0.5f)), a1 = int(std::floor(x1 + 0.5f));
    for (int a = a0; a <= a1; ++a) {
        const float c = y0 + gradient * (float(a) - x0);
        const int b = int(std::floor(c));
        const float t = c - float(b);
        int near = int(t * 255), far = 255 - near;
        if (a == a0 || a == a1) near = 255 - (255 - near) / 2, far = 255 - (255 - far) / 2;
        if (steep) {
            m.Darken(b, a, near);
            m.Darken(b + 1, a, far);
        } else {
            m.Darken(a, b, near);
            m.Darken(a, b + 1, far);
        }
    }
}

void CProportionHelper::DrawArc(const Mask& m, int x, int y, int w, int h, bool mirrorX, bool mirrorY) {
    if (w <= 0 || h <= 0) return;
    const int steps = std::max(8, 2 * (w + h));
    auto point = [&](int k, float& px, float& py) {
        const double a = 1.5707963267948966 * k / steps;
        float lx = float(w - w * std::cos(a)), ly = float(h * std::sin(a));
        if (mirrorX) lx = float(w) - lx;
        if (mirrorY) ly = float(h) - ly;
        px = float(x) + std::min(lx, float(w) - 0.5f);
        py = float(y) + std::min(ly, float(h) - 0.5f);
    };
    float px, py;
    point(0, px, py);
    for (int k = 1; k <= steps; ++k) {
        float qx, qy;
        point(k, qx, qy);
        DrawLine(m, px, py, qx, qy);
        px = qx, py = qy;
    }
}

void CProportionHelper::FindCornerPosition(int px, int py, int w, int h, int e, int* x, int* y) {
    if (!x || !y) return;
    const int c = w / 2, d = h / 2;
    auto s = [](double deg) { return std::sin(deg * kRadPerDeg); };
    if (e >= 180) {
        *x = px + c, *y = py + d;
    } else if (e > 90) {
        int yy = int(c * s(180 - e) + py);
        *x = int(int(c * s(e - 90) + px) - s(180 - e) * d);
        *y = int(d * s(e - 90) + yy);
    } else if (e == 90) {
        *x = px - d, *y = py + c;
    } else {
        *x = px - int(d * s(e) + int(c * s(90 - e)));
        *y = py + int(int(c * s(e)) - s(90 - e) * d);
    }
}

template <class Sample>
bool CProportionHelper::RenderT(CpuRender& r) {
    const ParamValues& p = r.params;
    if (p.Check(kDisable)) return Processors::CCopy().Process(&r.src, &r.dst);
    const int shape = p.Choice(kShape);
    if (shape < kThirds || shape > kDiagonals) return false;
    const bool flipped = r.src.flipped;
    const int whole = int(Unit(p.Slider(kAngle), 0) * 180);
    const int d = flipped ? 180 - whole : whole;
    const float cx = Unit(p.PointX(kCenter), 0.5f), cyv = Unit(p.PointY(kCenter), 0.5f);
    const float cy = flipped ? cyv : 1 - cyv;

    // The helper counts an aspect of 0 or below (or not a number) as
    // square pixels: every size below stays positive.
    AspectHelper aspect;
    aspect.Init(r.info, false, true);
    const float a = aspect.m_fAspect;
    const bool s = a <= 1;
    const int W = std::min(r.src.width, r.dst.width), H = std::min(r.src.height, r.dst.height);
    const int f = r.info && r.info->field != 3 ? 1 : 0;
    const int Hf = H << f;
    const double sqW = s ? W / double(a) : W, sqH = s ? Hf : Hf * double(a);
    const double L = std::max(sqW, sqH);
    const double scale = Unit(p.Slider(kScale), 1);
    const double t = Unit(p.Slider(kThickness), 0) * 0.033 * L;
    const int T = t > 1 ? int(t) : 1;
    const double bw = s ? scale * W / a : scale * W, bh = s ? scale * H : scale * H * a;
    // Guides larger than this come only from absurd pixel aspects.
    constexpr double kMaxSide = 1 << 15;
    if (!(bw < kMaxSide) || !(bh * (1 << f) < kMaxSide) || !(sqW < kMaxSide) || !(sqH < kMaxSide)) return false;
    const int sw = std::max(int(bw), 2), sh = std::max(int(bh), 2) << f;

    CFrame guideFrame, arcFrame;
    if (!guideFrame.Init(sw, sh, 1, &r.allocator, PF_Plane8, true, false)) return false;
    const Mask guide{guideFrame.data, sw, sh, guideFrame.stride};
    for (int y = 0; y < sh; ++y) std::memset(guide.Row(y), 255, size_t(sw));

    const float g = kGolden;
    const int x1 = int(g * sw), y1 = int(g * sh);
    const int x2 = int(sw - (sw - x1) * g), y2 = int(sh - (sh - y1) * g);
    const int x3 = int((x2 - x1) * g + x1), y3 = int((y2 - y1) * g + y1);
    switch (shape) {
    case kSection:
        Bar(guide, true, int(g * sw), 0, sh, T);
        Bar(guide, true, int(sw - g * sw), 0, sh, T);
        Bar(guide, false, int(g * sh), 0, sw, T);
        Bar(guide, false, int(sh - g * sh), 0, sw, T);
        break;
    case kSpiralSections:
        Bar(guide, true, x1, 0, sh, T);
        Bar(guide, false, y1, x1, sw, T);
        Bar(guide, true, x2, y1, y1 + int(sh - g * sh + 1), T);
        Bar(guide, false, y2, x1, x2, T);
        Bar(guide, true, x3, y1, y2, T);
        Bar(guide, false, y3, x3, x2, T);
        break;
    case kTriangles:
        Line(guide, 0, float(sh), float(sw), 0, T);
        Line(guide, 0, 0, float(int(sw - g * sw)), float(sh), T);
        Line(guide, float(int(g * sw)), 0, float(sw), float(sh), T);
        break;
    case kSpiral: {
        // Arcs are drawn one pixel wide, then widened with a round brush.
        const int pad = T > 1 ? T : 0;
        Mask arcs = guide;
        if (T > 1) {
            if (!arcFrame.Init(sw + 2 * pad, sh + 2 * pad, 1, &r.allocator, PF_Plane8, true, false)) return false;
            arcs = Mask{arcFrame.data, arcFrame.width, arcFrame.height, arcFrame.stride};
            for (int y = 0; y < arcs.h; ++y) std::memset(arcs.Row(y), 255, size_t(arcs.w));
        }
        const struct {
            int l, t, r, b;
            bool mx, my;
        } parts[7] = {{0, 0, x1, sh, false, true},  {x1, 0, sw, y1, true, true},  {x2, y1, sw, sh, true, false},
                      {x1, y2, x2, sh, false, false}, {x1, y1, x3, y2, false, true}, {x3, y1, x2, y3, true, true},
                      {x3, y3, x2, y2, true, false}};
        for (const auto& q : parts) DrawArc(arcs, q.l + pad, q.t + pad, q.r - q.l, q.b - q.t, q.mx, q.my);
        if (T > 1) {
            Widen(arcs, guide, T, pad);
        }
        break;
    }
    default: break;
    }
    // Thirds and diagonals are drawn after the mirroring, on a blank box.
    const bool drawn = shape != kThirds && shape != kDiagonals;
    if (drawn && p.Check(kFlipV)) MirrorRows(guide);
    if (drawn && p.Check(kFlipH) != flipped) MirrorColumns(guide);
    if (shape == kThirds) {
        Bar(guide, true, sw / 3, 0, sh, T);
        Bar(guide, true, 2 * (sw / 3), 0, sh, T);
        Bar(guide, false, sh / 3, 0, sw, T);
        Bar(guide, false, 2 * (sh / 3), 0, sw, T);
    } else if (shape == kDiagonals) {
        Line(guide, 0, float(sh), float(sw), 0, T);
        Line(guide, 0, 0, float(sw), float(sh), T);
    }
    Bar(guide, true, 0, 0, sh, 1);
    Bar(guide, true, sw - 1, 0, sh, 1);
    Bar(guide, false, 0, 0, sw, 1);
    Bar(guide, false, sh - 1, 0, sw, 1);

    // Each pixel of the W x Hf frame mask, through the square-pixel frame
    // and the rotation by d degrees about the box centre placed at (cx, cy),
    // back into the guide box (bilinear; outside the box no guide).
    const double sxf = s ? 1.0 / a : 1.0, syf = s ? 1.0 : a;  // frame mask -> square pixels
    const double Cx = cx * sqW, Cy = cy * sqH;
    const double cs = std::cos(d * kRadPerDeg), sn = std::sin(d * kRadPerDeg);
    // The box turns as FindCornerPosition places its corners: square = C +
    // [[cos, sin], [-sin, cos]] (guide - box centre) in memory rows, so
    // guide = [[cos, -sin], [sin, cos]] (square - C) + box centre, with
    // square = ((X + 0.5) * sxf, (Y + 0.5) * syf).
    const double gxX = cs * sxf, gyX = sn * sxf, gxY = -sn * syf, gyY = cs * syf;
    const double gx0 = cs * (0.5 * sxf - Cx) - sn * (0.5 * syf - Cy) + sw * 0.5 - 0.5;
    const double gy0 = sn * (0.5 * sxf - Cx) + cs * (0.5 * syf - Cy) + sh * 0.5 - 0.5;
    const int start = f && r.info->field == 2 ? 1 : 0;

    // Cells (ix, iy) whose bilinear sample may hold guide: one of its four
    // pixels does or lies outside the box. Stored from (-1, -1).
    const int cw = sw + 1, ch = sh + 1;
    CFrame cellFrame;
    if (!cellFrame.Init(cw, ch, 1, &r.allocator, PF_Plane8, true, false)) return false;
    const Mask cells{cellFrame.data, cw, ch, cellFrame.stride};
    std::memset(cells.Row(0), 1, size_t(cw));
    std::memset(cells.Row(ch - 1), 1, size_t(cw));
    for (int iy = 0; iy + 1 < sh; ++iy) {
        const uint8_t *g0 = guide.Row(iy), *g1 = guide.Row(iy + 1);
        uint8_t* c = cells.Row(iy + 1) + 1;
        c[-1] = c[sw - 1] = 1;
        for (int ix = 0; ix + 1 < sw; ++ix) c[ix] = (g0[ix] & g0[ix + 1] & g1[ix] & g1[ix + 1]) != 255;
    }

    // Runs [u0, u1) of such cells along each cell row, from ix = -1.
    std::vector<std::pair<int, int>> runs;
    std::vector<size_t> rowRuns(size_t(ch) + 1);
    for (int j = 0; j < ch; ++j) {
        rowRuns[size_t(j)] = runs.size();
        const uint8_t* c = cells.Row(j);
        for (int u = SkipWhile(c, 0, cw, 0); u < cw;) {
            const int u0 = u;
            u = SkipWhile(c, u, cw, 1);
            runs.emplace_back(u0 - 1, u - 1);
            u = SkipWhile(c, u, cw, 0);
        }
    }
    rowRuns[size_t(ch)] = runs.size();

    using E = std::remove_reference_t<decltype(Sample::a)>;
    // The exact sample at guide position (gx, gy) of row pixel X.
    auto visit = [&](const Sample* in, Sample* out, int X, double gx, double gy) {
        if (!(gx > -1 && gy > -1 && gx < sw && gy < sh)) return;
        // gx, gy > -1: truncation after adding 1 is the floor.
        const int ix = int(gx + 1) - 1, iy = int(gy + 1) - 1;
        if (!cells.Row(iy + 1)[ix + 1]) return;
        const float fx = float(gx - ix), fy = float(gy - iy);
        auto at = [&](int u, int v) {
            return (u < 0 || v < 0 || u >= sw || v >= sh) ? 255.0f : float(guide.Row(v)[u]);
        };
        const float a00 = at(ix, iy), a10 = at(ix + 1, iy), a01 = at(ix, iy + 1), a11 = at(ix + 1, iy + 1);
        const float top = a00 + (a10 - a00) * fx, bottom = a01 + (a11 - a01) * fx;
        const int m = int(top + (bottom - top) * fy + 0.5f);
        if (m < 255) {
            Sample px = in[X];
            px.r = Negative(px.r, m);
            px.g = Negative(px.g, m);
            px.b = Negative(px.b, m);
            if constexpr (std::is_same<E, uint8_t>::value) px.a = std::max<uint8_t>(px.a, uint8_t(255 - m));
            else px.a = std::max(px.a, 1 - float(m) * 0.003921569f);
            out[X] = px;
        }
    };
    // Spans of a row that may meet guide cells, when the row stays within
    // two cell rows; the margins dwarf the rounding of the stepped positions.
    constexpr double kSlack = 1e-6;
    std::vector<std::pair<int, int>> spans;
    for (int y = 0; y < H; ++y) {
        const int Y = (y << f) + start;
        if (Y >= Hf) break;
        const Sample* in = reinterpret_cast<const Sample*>(r.src.data + static_cast<ptrdiff_t>(y) * r.src.stride);
        Sample* out = reinterpret_cast<Sample*>(r.dst.data + static_cast<ptrdiff_t>(y) * r.dst.stride);
        // The row is copied whole; only pixels near the guide change.
        if (in != out) std::memmove(out, in, sizeof(Sample) * size_t(W));
        double gx = gx0 + gxY * Y, gy = gy0 + gyY * Y;
        const double gyEnd = gy + gyX * W;
        const double lo = std::min(gy, gyEnd) - kSlack, hi = std::max(gy, gyEnd) + kSlack;
        if (std::fabs(gxX) < 1e-3 || !(hi - lo < 1)) {
            for (int X = 0; X < W; ++X, gx += gxX, gy += gyX) visit(in, out, X, gx, gy);
            continue;
        }
        const int jlo = std::max(int(std::floor(lo)), -1), jhi = std::min(int(std::floor(hi)), sh - 1);
        spans.clear();
        for (int j = jlo; j <= jhi; ++j)
            for (size_t k = rowRuns[size_t(j + 1)]; k < rowRuns[size_t(j + 2)]; ++k) {
                double xa = (runs[k].first - kSlack - gx) / gxX, xb = (runs[k].second + kSlack - gx) / gxX;
                if (xa > xb) std::swap(xa, xb);
                if (xb < -2 || xa > W + 2) continue;
                spans.emplace_back(std::max(int(std::floor(xa)) - 1, 0), std::min(int(std::ceil(xb)) + 2, W));
            }
        std::sort(spans.begin(), spans.end());
        int X = 0;
        for (const auto& sp : spans) {
            for (; X < sp.first; ++X) gx += gxX, gy += gyX;
            for (; X < sp.second; ++X, gx += gxX, gy += gyX) visit(in, out, X, gx, gy);
        }
    }
    return true;
}
