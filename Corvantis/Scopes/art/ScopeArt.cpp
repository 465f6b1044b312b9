// Draws the scope background pictures and the level warning icons and writes
// each as raw BGRA 8-bit, straight alpha, bottom row first:
//
//   ScopeArt <out-dir>
//
// writes HistogramImage.bin, VectorScopeImage.bin and WaveformImage.bin
// (each with its header of little-endian 32-bit integers),
// WhiteWarningIcon.bin and BlackWarningIcon.bin (pixels only), and
// ScopeArtStamp.h, a checksum of them all that makes the embedding source
// change whenever the pictures do. The build runs it and embeds the files;
// nothing here is linked into the library.
//
// The artwork is drawn in picture coordinates (y from the top) with
// antialiased shapes, and stored upside down at the end. Plot areas stay
// transparent so that the plot shows through the graticule.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Colour {
    float r, g, b;
};

// A straight-alpha RGBA canvas in picture coordinates.
class Canvas {
public:
    Canvas(int w, int h) : m_w(w), m_h(h), m_px(static_cast<size_t>(w) * h * 4, 0.0f) {}
    int Width() const { return m_w; }
    int Height() const { return m_h; }

    // Lays colour c with coverage a over pixel (x, y).
    void Blend(int x, int y, Colour c, float a) {
        if (x < 0 || y < 0 || x >= m_w || y >= m_h || a <= 0) return;
        a = std::min(a, 1.0f);
        float* p = &m_px[(static_cast<size_t>(y) * m_w + x) * 4];
        const float da = p[3], oa = a + da * (1 - a);
        const float in[3] = {c.r, c.g, c.b};
        for (int k = 0; k < 3; ++k) p[k] = oa > 0 ? (in[k] * a + p[k] * da * (1 - a)) / oa : 0;
        p[3] = oa;
    }
    void FillRect(int x0, int y0, int x1, int y1, Colour c, float a) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) Blend(x, y, c, a);
    }
    // A segment of the given width, antialiased by its distance.
    void Line(float ax, float ay, float bx, float by, float width, Colour c, float a) {
        const float half = width / 2;
        const int x0 = static_cast<int>(std::floor(std::min(ax, bx) - half - 1));
        const int x1 = static_cast<int>(std::ceil(std::max(ax, bx) + half + 1));
        const int y0 = static_cast<int>(std::floor(std::min(ay, by) - half - 1));
        const int y1 = static_cast<int>(std::ceil(std::max(ay, by) + half + 1));
        const float dx = bx - ax, dy = by - ay, len2 = dx * dx + dy * dy;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const float px = x + 0.5f - ax, py = y + 0.5f - ay;
                const float t = len2 > 0 ? std::clamp((px * dx + py * dy) / len2, 0.0f, 1.0f) : 0;
                const float d = std::hypot(px - t * dx, py - t * dy);
                Blend(x, y, c, a * std::clamp(half + 0.5f - d, 0.0f, 1.0f));
            }
    }
    void Circle(float cx, float cy, float radius, float width, Colour c, float a) {
        const float half = width / 2;
        const int r = static_cast<int>(std::ceil(radius + half + 1));
        for (int y = static_cast<int>(cy) - r; y <= static_cast<int>(cy) + r; ++y)
            for (int x = static_cast<int>(cx) - r; x <= static_cast<int>(cx) + r; ++x) {
                const float d = std::fabs(std::hypot(x + 0.5f - cx, y + 0.5f - cy) - radius);
                Blend(x, y, c, a * std::clamp(half + 0.5f - d, 0.0f, 1.0f));
            }
    }
    // BGRA bytes, bottom row first, rows of stride bytes (padding zero).
    std::vector<uint8_t> Store(int stride) const {
        std::vector<uint8_t> out(static_cast<size_t>(stride) * m_h, 0);
        for (int y = 0; y < m_h; ++y) {
            uint8_t* row = &out[static_cast<size_t>(m_h - 1 - y) * stride];
            for (int x = 0; x < m_w; ++x) {
                const float* p = &m_px[(static_cast<size_t>(y) * m_w + x) * 4];
                const auto byte = [](float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
                row[x * 4 + 0] = byte(p[2]);
                row[x * 4 + 1] = byte(p[1]);
                row[x * 4 + 2] = byte(p[0]);
                row[x * 4 + 3] = byte(p[3]);
            }
        }
        return out;
    }

private:
    int m_w, m_h;
    std::vector<float> m_px;
};

// A 5 x 7 font for the labels: one string of 7 rows of 5 cells per glyph.
struct Glyph {
    char c;
    const char* rows[7];
};
const Glyph kFont[] = {
    {'0', {" ### ", "#   #", "#  ##", "# # #", "##  #", "#   #", " ### "}},
    {'1', {"  #  ", " ##  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'2', {" ### ", "#   #", "    #", "   # ", "  #  ", " #   ", "#####"}},
    {'3', {"#####", "   # ", "  #  ", "   # ", "    #", "#   #", " ### "}},
    {'4', {"   # ", "  ## ", " # # ", "#  # ", "#####", "   # ", "   # "}},
    {'5', {"#####", "#    ", "#### ", "    #", "    #", "#   #", " ### "}},
    {'6', {"  ## ", " #   ", "#    ", "#### ", "#   #", "#   #", " ### "}},
    {'7', {"#####", "    #", "   # ", "  #  ", " #   ", " #   ", " #   "}},
    {'8', {" ### ", "#   #", "#   #", " ### ", "#   #", "#   #", " ### "}},
    {'9', {" ### ", "#   #", "#   #", " ####", "    #", "   # ", " ##  "}},
    {'R', {"#### ", "#   #", "#   #", "#### ", "# #  ", "#  # ", "#   #"}},
    {'G', {" ### ", "#   #", "#    ", "# ###", "#   #", "#   #", " ####"}},
    {'B', {"#### ", "#   #", "#   #", "#### ", "#   #", "#   #", "#### "}},
    {'Y', {"#   #", "#   #", " # # ", "  #  ", "  #  ", "  #  ", "  #  "}},
    {'l', {" ##  ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'C', {" ### ", "#   #", "#    ", "#    ", "#    ", "#   #", " ### "}},
    {'y', {"     ", "     ", "#   #", "#   #", " ####", "    #", " ### "}},
    {'M', {"#   #", "## ##", "# # #", "# # #", "#   #", "#   #", "#   #"}},
    {'g', {"     ", "     ", " ####", "#   #", " ####", "    #", " ### "}},
};

const Glyph* Find(char c) {
    for (const Glyph& g : kFont)
        if (g.c == c) return &g;
    return nullptr;
}

// Text of cells scale x scale pixels, its top-left corner at (x, y).
void Text(Canvas& cv, const std::string& s, int x, int y, int scale, Colour c) {
    for (size_t i = 0; i < s.size(); ++i) {
        const Glyph* g = Find(s[i]);
        if (!g) continue;
        const int gx = x + static_cast<int>(i) * 6 * scale;
        for (int row = 0; row < 7; ++row)
            for (int col = 0; col < 5; ++col)
                if (g->rows[row][col] == '#') cv.FillRect(gx + col * scale, y + row * scale, gx + (col + 1) * scale,
                                                          y + (row + 1) * scale, c, 1);
    }
}
int TextWidth(const std::string& s, int scale) { return static_cast<int>(s.size()) * 6 * scale - scale; }

const Colour kLine{0.85f, 0.85f, 0.85f};
const Colour kLabel{0.92f, 0.92f, 0.92f};
const Colour kMargin{0.125f, 0.125f, 0.125f};

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
}

bool Write(const std::string& path, const std::vector<uint8_t>& header, const std::vector<uint8_t>& pixels) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = header.empty() || std::fwrite(header.data(), 1, header.size(), f) == header.size();
    ok = ok && (pixels.empty() || std::fwrite(pixels.data(), 1, pixels.size(), f) == pixels.size());
    return std::fclose(f) == 0 && ok;
}

// --- vectorscope: 800 x 596, the plot square (102, 0, 596, 596) ---------------

// Plot position of an 8-bit colour, as the scope computes it.
void VectorPoint(int r, int g, int b, int& x, int& y) {
    const float Y = b * 0.114f + (g * 0.587f + r * 0.299f);
    const float u = (b - Y) * 0.492f * 0.8121019f * 200 / 255;
    const float v = (r - Y) * 0.877f * 0.8121019f * 200 / 255;
    x = static_cast<int>(u) + 112;
    y = static_cast<int>(v) + 112;
}

std::vector<uint8_t> VectorScope() {
    Canvas cv(800, 596);
    const float scale = 596.0f / 225, left = 102;
    // Plot pixel (px, py) in storage rows -> picture coordinates of its centre.
    const auto at = [&](float px, float py, float& x, float& y) {
        x = left + (px + 0.5f) * scale;
        y = 596 - (py + 0.5f) * scale;
    };
    float cx, cy;
    at(112, 112, cx, cy);
    int rx, ry;
    VectorPoint(255, 0, 0, rx, ry);
    const float full = std::hypot(float(rx - 112), float(ry - 112)) * scale;  // 100 % saturation
    for (float k : {0.25f, 0.5f, 0.75f, 1.0f}) cv.Circle(cx, cy, full * k, k == 1.0f ? 2.0f : 1.2f, kLine, 0.55f);
    cv.Line(cx - full * 1.08f, cy, cx + full * 1.08f, cy, 1.2f, kLine, 0.45f);
    cv.Line(cx, cy - full * 1.08f, cx, cy + full * 1.08f, 1.2f, kLine, 0.45f);
    for (int t = 1; t < 20; ++t) {  // ticks along the axes
        const float d = full * t / 20.0f, tick = t % 5 == 0 ? 8.0f : 4.0f;
        for (float s : {-1.0f, 1.0f}) {
            cv.Line(cx + s * d, cy - tick, cx + s * d, cy + tick, 1, kLine, 0.45f);
            cv.Line(cx - tick, cy + s * d, cx + tick, cy + s * d, 1, kLine, 0.45f);
        }
    }
    struct Target {
        const char* label;
        int r, g, b;
        Colour c;
    } targets[] = {{"R", 255, 0, 0, {1, 0.3f, 0.3f}},   {"G", 0, 255, 0, {0.3f, 1, 0.3f}},
                   {"B", 0, 0, 255, {0.4f, 0.5f, 1}},     {"Yl", 255, 255, 0, {1, 1, 0.3f}},
                   {"Cy", 0, 255, 255, {0.3f, 1, 1}},     {"Mg", 255, 0, 255, {1, 0.35f, 1}}};
    for (const Target& t : targets) {
        int px, py;
        VectorPoint(t.r, t.g, t.b, px, py);
        float x, y;
        at(float(px), float(py), x, y);
        const float box = 5 * scale;
        cv.Line(x - box, y - box, x + box, y - box, 1.5f, t.c, 0.9f);
        cv.Line(x + box, y - box, x + box, y + box, 1.5f, t.c, 0.9f);
        cv.Line(x + box, y + box, x - box, y + box, 1.5f, t.c, 0.9f);
        cv.Line(x - box, y + box, x - box, y - box, 1.5f, t.c, 0.9f);
        cv.Line(x - 4, y, x + 4, y, 1, t.c, 0.9f);
        cv.Line(x, y - 4, x, y + 4, 1, t.c, 0.9f);
        // The label beyond the box, away from the centre.
        const float dx = x - cx, dy = y - cy, d = std::max(1.0f, std::hypot(dx, dy));
        const float lx = x + dx / d * (box + 18), ly = y + dy / d * (box + 18);
        const int w = TextWidth(t.label, 2);
        const int ty = std::clamp(static_cast<int>(ly) - 7, 2, 596 - 16);
        Text(cv, t.label, static_cast<int>(lx) - w / 2, ty, 2, t.c);
    }
    std::vector<uint8_t> header;
    for (uint32_t v : {800u, 596u, 4u, 3200u}) Put32(header, v);
    std::vector<uint8_t> out = header;
    const std::vector<uint8_t> px = cv.Store(3200);
    out.insert(out.end(), px.begin(), px.end());
    return out;
}

// --- waveform: 828 x 726, the plot (40, 50, 788, 580) in storage rows ---------

std::vector<uint8_t> Waveform() {
    Canvas cv(828, 726);
    const int left = 40, bottom = 50, w = 788, h = 580;  // storage rows 50 .. 629
    // The margins are opaque; the plot area stays transparent.
    cv.FillRect(0, 0, 828, 726 - (bottom + h), kMargin, 1);
    cv.FillRect(0, 726 - bottom, 828, 726, kMargin, 1);
    cv.FillRect(0, 726 - (bottom + h), left, 726 - bottom, kMargin, 1);
    for (int k = 0; k <= 10; ++k) {
        // Value k * 25.5 lies on plot row value + 5 of 265.
        const float row = bottom + (k * 25.5f + 5 + 0.5f) * h / 265.0f;
        const float y = 726 - row;
        cv.Line(float(left), y, float(left + w), y, k == 0 || k == 10 ? 1.6f : 1.0f, kLine, k % 5 == 0 ? 0.7f : 0.4f);
        const std::string label = std::to_string(k * 10);
        Text(cv, label, left - 4 - TextWidth(label, 1), static_cast<int>(y) - 3, 1, kLabel);
    }
    std::vector<uint8_t> out;
    for (uint32_t v : {828u, 726u, 4u, 3312u, 40u, 50u, 788u, 580u}) Put32(out, v);
    const std::vector<uint8_t> px = cv.Store(3312);
    out.insert(out.end(), px.begin(), px.end());
    return out;
}

// --- histogram: 771 x 669, the plot (0, 0, 771, 640) ---------------------------

std::vector<uint8_t> Histogram() {
    Canvas cv(771, 669);
    const int top = 669 - 640;  // picture rows above the plot hold the labels
    cv.FillRect(0, 0, 771, top, kMargin, 1);
    for (int k = 1; k <= 9; ++k) {
        // Level k * 25.5 of 256 columns.
        const float x = (k * 25.5f + 0.5f) * 771 / 256.0f;
        cv.Line(x, float(top), x, 669, 1.0f, kLine, k == 5 ? 0.6f : 0.4f);
        const std::string label = std::to_string(k * 10);
        Text(cv, label, static_cast<int>(x) - TextWidth(label, 2) / 2, (top - 14) / 2, 2, kLabel);
    }
    std::vector<uint8_t> out;
    for (uint32_t v : {771u, 669u, 4u, 3312u, 0u, 0u, 771u, 640u}) Put32(out, v);
    const std::vector<uint8_t> px = cv.Store(3312);
    out.insert(out.end(), px.begin(), px.end());
    return out;
}

// --- warning icons: 284 x 284 triangles ------------------------------------------

// Signed distance to the inside of the triangle (negative inside).
float TriangleDistance(float x, float y, const float (&p)[3][2]) {
    float d = -1e9f;
    for (int i = 0; i < 3; ++i) {
        const float ax = p[i][0], ay = p[i][1], bx = p[(i + 1) % 3][0], by = p[(i + 1) % 3][1];
        const float nx = by - ay, ny = ax - bx, len = std::hypot(nx, ny);
        d = std::max(d, ((x - ax) * nx + (y - ay) * ny) / len);
    }
    return d;
}

std::vector<uint8_t> Icon(bool white) {
    Canvas cv(284, 284);
    const float tri[3][2] = {{142, 14}, {272, 262}, {12, 262}};
    const Colour edge = white ? Colour{0.55f, 0.3f, 0.0f} : Colour{0.35f, 0.0f, 0.0f};
    for (int y = 0; y < 284; ++y)
        for (int x = 0; x < 284; ++x) {
            const float d = TriangleDistance(x + 0.5f, y + 0.5f, tri);
            const float cover = std::clamp(0.5f - d, 0.0f, 1.0f);
            if (cover <= 0) continue;
            const float t = (y - 14) / 248.0f;  // top to bottom
            Colour fill = white ? Colour{1.0f, 0.92f - 0.42f * t, 0.1f} : Colour{0.86f, 0.08f, 0.1f};
            if (d > -9) fill = edge;  // the rim
            cv.Blend(x, y, fill, cover);
        }
    if (white) {
        const Colour mark{0.1f, 0.07f, 0.02f};
        cv.Line(142, 92, 142, 190, 24, mark, 1);
        cv.Circle(142, 225, 7, 14, mark, 1);
    }
    return cv.Store(1136);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <out-dir>\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    const std::vector<uint8_t> none;
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } files[] = {{"HistogramImage.bin", Histogram()},
                 {"VectorScopeImage.bin", VectorScope()},
                 {"WaveformImage.bin", Waveform()},
                 {"WhiteWarningIcon.bin", Icon(true)},
                 {"BlackWarningIcon.bin", Icon(false)}};
    bool ok = true;
    uint64_t hash = 14695981039346656037ull;  // FNV-1a over every file
    for (const auto& f : files) {
        ok = ok && Write(dir + "/" + f.name, none, f.bytes);
        for (uint8_t b : f.bytes) hash = (hash ^ b) * 1099511628211ull;
    }
    char stamp[96];
    std::snprintf(stamp, sizeof(stamp), "#define TR_SCOPE_ART_STAMP 0x%016llxull\n",
                  static_cast<unsigned long long>(hash));
    const std::string text = std::string("// Generated by ScopeArt; do not edit.\n") + stamp;
    ok = ok && Write(dir + "/ScopeArtStamp.h", none, std::vector<uint8_t>(text.begin(), text.end()));
    if (!ok) std::fprintf(stderr, "ScopeArt: cannot write into %s\n", dir.c_str());
    return ok ? 0 : 1;
}
