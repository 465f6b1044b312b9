/*
 * Hides an oval part of the picture behind averaged blocks. MakeLayout turns the sliders into
 * pixel sizes for both renders, so that the CPU and GPU agree on centre, radii, blocks and edge
 * softness. Each render then builds a block image, blurs it if asked, builds a filled and softened
 * ellipse as a mask, and mixes the block image into the source through it. The CPU draws and
 * flood-fills the outline, while the GPU gets the same shape as one span per row from
 * EllipseSpans. Both rest on MidpointEllipse.
 */
#include "Pixelator.h"

#include "AspectHelper.h"
#include "Blur.h"
#include "GPUProcessors.h"
#include "GpuScratch.h"
#include "KeyAlpha.h"
#include "KeyShaders.h"
#include "MaskMix.h"
#include "Processors.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

using namespace EffectTable;

// Values are read by position: the point is 0, and the sliders are 1 to 4. The tool tips and
// preset columns follow this order.
const ParamDef CPixelator::s_Params[5] = {
    Point("Center", 0.511628f, 0.465116f, 0, 0, 198, 30),
    Slider("Width", 0, 100, 0.41f, 0, 90, 48, 30, 1),
    Slider("Height", 0, 100, 0.615f, 66, 90, 48, 30, 0),
    Slider("Block Size", 0, 100, 0.505f, 132, 90, 48, 30, 0),
    Slider("Blur", 0, 100, 0, 198, 90, 48, 30, 0),
};

const char* const CPixelator::s_szToolTips[5] = {
    "Positions pixelator oval over object to hide", "Sets width of oval", "Sets height of oval",
    "Sets size of image blocks", "Sets power of blur",
};

const char* const CPixelator::s_szPresetNames[5] = {"Left Face", "Max", "Min", "Reset to None", "Right Face"};

const uint64_t CPixelator::s_llPresetData[5][5] = {
    {PointXY(0.244186f, 0.395349f), Float(0.345f), Float(0.53f), Float(0.505f), Float(0)},
    {PointXY(0.488372f, 0.465116f), Float(1), Float(1), Float(1), Float(0)},
    {PointXY(0.511628f, 0.44186f), Float(1), Float(1), Float(0), Float(0)},
    {PointXY(0.511628f, 0.465116f), Float(0), Float(0), Float(0.0001f), Float(0)},
    {PointXY(0.767442f, 0.348837f), Float(0.365f), Float(0.53f), Float(0.505f), Float(0)},
};

namespace {

// One texel per block along one axis: the average of the block's columns in
// this row (horizontal) or of its rows in this column (vertical). Blocks start
// at the image's first texel and are cut at its last.
const char kBlockAverage[] = TR_GLSL_PRELUDE R"GLSL(
uniform int blockSize;
uniform int vertical;
void main() {
    vec2 texi = floor(gl_TexCoord[0].xy * vRTSize);
    vec2 last = Texture0.vNORM2TEXi_Scale;
    float first = (vertical != 0 ? texi.y : texi.x) * float(blockSize);
    float stop = min(first + float(blockSize) - 1.0, vertical != 0 ? last.y : last.x);
    vec4 sum = vec4(0.0);
    for (int i = 0; i < blockSize; ++i) {
        float q = first + float(i);
        if (q > stop) break;
        vec2 at = vertical != 0 ? vec2(texi.x, q) : vec2(q, texi.y);
        sum += texture2D(Texture0_texture, TexCoordOfTexel(Texture0, at));
    }
    gl_FragColor = sum / (stop - first + 1.0);
}
)GLSL";

// Each texel takes the value of its block (one texel per block in Texture0).
const char kBlockExpand[] = TR_GLSL_PRELUDE R"GLSL(
uniform vec2 blockSize;
void main() {
    vec2 block = floor((floor(gl_TexCoord[0].xy * vRTSize) + 0.5) / blockSize);
    gl_FragColor = texture2D(Texture0_texture, TexCoordOfTexel(Texture0, block));
}
)GLSL";

// The filled ellipse as grey: a pixel is inside when its distance from the
// centre column is below its row's span (Texture0, one texel per row; 0 for
// a row the ellipse misses).
const char kEllipse[] = TR_GLSL_PRELUDE R"GLSL(
uniform vec2 Center;
uniform vec2 Size;
void main() {
    vec2 texi = floor(gl_TexCoord[0].xy * Size);
    float span = texture2D(Texture0_texture, TexCoordOfTexel(Texture0, vec2(texi.y, 0.0))).r;
    float dx = abs(texi.x - floor(Center.x * Size.x + 0.5));
    gl_FragColor = vec4(dx < span ? 1.0 : 0.0);
}
)GLSL";

// The source with the block image mixed in by the soft ellipse; the
// source's alpha.
const char kPixelator[] = TR_GLSL_PRELUDE R"GLSL(
varying vec2 texCoord0;
varying vec2 texCoord1;
varying vec2 texCoord2;
uniform int SwapChannelsSrc0;
uniform int SwapChannelsSrc1;
void main() {
    vec4 s = TR_SWAP(SwapChannelsSrc0, texture2D(Texture0_texture, texCoord0));
    vec4 b = TR_SWAP(SwapChannelsSrc1, texture2D(Texture1_texture, texCoord1));
    float m = texture2D(Texture2_texture, texCoord2).r;
    gl_FragColor = vec4(mix(s.rgb, b.rgb, m), s.a);
}
)GLSL";

// One program serves both reduction passes; its vertical uniform chooses the axis, and blockSize
// has to be set again for each pass.
const GPUHelper::ShaderStruct ssFragmentPixelatorReduction = GLSLBlock(kBlockAverage);
const GPUHelper::ShaderStruct ssFragmentPixelatorExpand = GLSLBlock(kBlockExpand);
const GPUHelper::ShaderStruct ssFragmentPixelatorEllipse = GLSLBlock(kEllipse);
const GPUHelper::ShaderStruct ssFragmentPixelator = GLSLBlock(kPixelator);

template <class T>
T* PlaneRow(CFrame& f, int y) {
    return reinterpret_cast<T*>(f.data + static_cast<ptrdiff_t>(y) * f.stride);
}

// Drops points outside the plane, which are normal here: at 1920 pixels a full width gives a
// radius of 1228, so the outline runs past the edges. The test is done in 64 bits, before x and y
// are narrowed to an index.
template <class T>
void SetPoint(CFrame& f, int64_t x, int64_t y, T v) {
    if (x >= 0 && y >= 0 && x < f.width && y < f.height) PlaneRow<T>(f, int(y))[x] = v;
}

// Midpoint ellipse of semi-axes rx and ry about the origin: plot(x, y) for
// each point of the first quadrant, the ends of the axes first; the other
// three quadrants are its mirror images.
template <class Plot>
void MidpointEllipse(int rx, int ry, Plot plot) {
    // 64-bit: at full width and height on 1080p the squared axes' products
    // exceed 32 bits.
    const int64_t a2 = int64_t(rx) * rx, b2 = int64_t(ry) * ry;
    // Starts at the top of the vertical axis. For rx = 3 and ry = 2 the points are (0, 2), (1, 2),
    // (2, 1) and (3, 0). With both radii 0 only (0, 0) is plotted.
    int64_t x = 0, y = ry;
    // Region 1 (slope above -1), decisions scaled by 4.
    int64_t d1 = 4 * b2 + a2 - 4 * a2 * ry;
    // dx and dy are the two parts of the curve's gradient, kept up to date by additions; region 1
    // ends once dx reaches dy, where the slope passes -1.
    int64_t dx = 2 * b2 * x, dy = 2 * a2 * y;
    while (dx < dy) {
        plot(x, y);
        // A negative decision means the midpoint between the two candidate pixels lies inside the
        // ellipse, so y stays. In the 3 by 2 case d1 starts at 16 + 9 - 72 = -47, and the first
        // step moves from (0, 2) to (1, 2).
        if (d1 < 0) {
            ++x;
            dx += 2 * b2;
            d1 += 4 * (dx + b2);
        } else {
            ++x;
            --y;
            dx += 2 * b2;
            dy -= 2 * a2;
            d1 += 4 * (dx - dy + b2);
        }
    }
    // Region 2, decisions scaled by 4.
    int64_t d2 = b2 * (2 * x + 1) * (2 * x + 1) + 4 * a2 * (y - 1) * (y - 1) - 4 * a2 * b2;
    // Here y drops at each step, so the loop ends after row 0 and leaves no row out. A positive
    // decision means the midpoint is outside, so x stays.
    while (y >= 0) {
        plot(x, y);
        if (d2 > 0) {
            --y;
            dy -= 2 * a2;
            d2 += 4 * (a2 - dy);
        } else {
            --y;
            ++x;
            dx += 2 * b2;
            dy -= 2 * a2;
            d2 += 4 * (dx - dy + a2);
        }
    }
}

template <class T>
void Ellipse(CFrame& f, int xc, int yc, int rx, int ry, T v) {
    // Points on an axis are set twice by the mirroring, which does no harm because the same value
    // is written.
    MidpointEllipse(rx, ry, [&](int64_t x, int64_t y) {
        SetPoint<T>(f, xc + x, yc + y, v);
        SetPoint<T>(f, xc - x, yc + y, v);
        SetPoint<T>(f, xc + x, yc - y, v);
        SetPoint<T>(f, xc - x, yc - y, v);
    });
}

template <class T>
void Fill(CFrame& f, int sx, int sy, T v) {
    if (sx < 0 || sy < 0 || sx >= f.width || sy >= f.height) return;
    const T target = PlaneRow<T>(f, sy)[sx];
    // Needed for the loop to end: if the new value equalled the target, filled pixels would still
    // match and be queued again without end. It also makes a seed that lies on the outline a
    // no-op, as with both radii 0.
    if (target == v) return;
    // Scanline fill: spans of the target value, seeds above and below.
    std::vector<std::pair<int, int>> stack{{sx, sy}};
    while (!stack.empty()) {
        auto [x, y] = stack.back();
        stack.pop_back();
        T* row = PlaneRow<T>(f, y);
        // A seed can be out of date, because another span may have filled its pixel since it was
        // pushed.
        if (row[x] != target) continue;
        int l = x, r = x;
        while (l > 0 && row[l - 1] == target) --l;
        while (r + 1 < f.width && row[r + 1] == target) ++r;
        for (int i = l; i <= r; ++i) row[i] = v;
        for (int ny : {y - 1, y + 1}) {
            if (ny < 0 || ny >= f.height) continue;
            const T* n = PlaneRow<T>(f, ny);
            // Pushes one seed per run of target pixels, at the run's first pixel under the span.
            // Only pixels directly above and below are looked at, so the fill can't slip through
            // the diagonal steps of the outline.
            for (int i = l; i <= r; ++i)
                if (n[i] == target && (i == l || n[i - 1] != target)) stack.push_back({i, ny});
        }
    }
}

// Averages each block of the processed range of src into P (colour only).
template <class Sample>
void Pixelate(CFrame& src, CFrame& P, const CPixelator::Layout& l, int hx, int hy) {
    using E = std::remove_reference_t<decltype(Sample::a)>;
    constexpr bool kFloat = std::is_same<E, float>::value;
    using Sum = std::conditional_t<kFloat, double, uint64_t>;
    const int W = src.width, H = src.height;
    // Rounded up to count a cut last block: 1920 columns in blocks of 81 give 24, the last one 57
    // wide.
    const int64_t columns = (int64_t(W) + l.bw - 1) / l.bw, rows = (int64_t(H) + l.bh - 1) / l.bh;
    // Only blocks that touch the box of hx by hy around the centre are averaged. With xc = 981, hx
    // = 654 and blocks of 81, i runs from 327 / 81 = 4 to 1635 / 81 = 20. The 64-bit sums keep the
    // centre plus the reach from overflowing.
    const int64_t i0 = std::max<int64_t>(0, int64_t(l.xc) - hx) / l.bw;
    const int64_t i1 = std::min(columns, (int64_t(l.xc) + hx) / l.bw + 1);
    const int64_t j0 = std::max<int64_t>(0, int64_t(l.yc) - hy) / l.bh;
    const int64_t j1 = std::min(rows, (int64_t(l.yc) + hy) / l.bh + 1);
    for (int64_t j = j0; j < j1; ++j) {
        const int y0 = int(j * l.bh), y1 = int(std::min<int64_t>(H, (j + 1) * l.bh));
        for (int64_t i = i0; i < i1; ++i) {
            const int x0 = int(i * l.bw), x1 = int(std::min<int64_t>(W, (i + 1) * l.bw));
            Sum r = 0, g = 0, b = 0;
            for (int y = y0; y < y1; ++y) {
                const Sample* s = PlaneRow<Sample>(src, y);
                for (int x = x0; x < x1; ++x) r += s[x].r, g += s[x].g, b += s[x].b;
            }
            // Counts the pixels really summed, so a block cut at the right or bottom edge still
            // gets its true average.
            const Sum n = Sum(x1 - x0) * Sum(y1 - y0);
            E vr, vg, vb;
            if constexpr (kFloat) {
                vr = E(std::min(r / n, 1.0)), vg = E(std::min(g / n, 1.0)), vb = E(std::min(b / n, 1.0));
            } else {
                vr = E(std::min<Sum>(r / n, 255)), vg = E(std::min<Sum>(g / n, 255)), vb = E(std::min<Sum>(b / n, 255));
            }
            // Writes colour only, so P must already hold the source: its alpha and the blocks
            // outside the range come from there.
            for (int y = y0; y < y1; ++y) {
                Sample* d = PlaneRow<Sample>(P, y);
                for (int x = x0; x < x1; ++x) d[x].r = vr, d[x].g = vg, d[x].b = vb;
            }
        }
    }
}

}  // namespace

const GPUHelper::ShaderStruct* const CPixelator::s_VertexList[2] = {&CommonShaders::ssVertexTriTexture, nullptr};
const GPUHelper::ShaderStruct* const CPixelator::s_FragmentList[2] = {&ssFragmentPixelator, nullptr};

CPixelator::CPixelator() = default;

// Gives sizes in pixels and stored rows, or false when a value is NaN or infinite. On success bw
// and bh are at least 1, so callers may divide by them, and the centre lies inside any image that
// has pixels.
bool CPixelator::MakeLayout(const ParamValues& p, int w, int h, bool flipped, const RenderInfo* info, Layout& out) {
    float cx = p.PointX(0), cy = p.PointY(0), width = p.Slider(1), height = p.Slider(2), block = p.Slider(3);
    if (!std::isfinite(cx) || !std::isfinite(cy) || !KeyAlpha::Unit(width) || !KeyAlpha::Unit(height) ||
        !KeyAlpha::Unit(block))
        return false;
    AspectHelper aspect;
    aspect.Init(info, false, false);
    // A field has half the rows of its frame, so blocks are made twice as wide for their height:
    // block size 0.505 gives bh = 81 on 1080 rows, but 40 on a field of 540, where the width is
    // then taken from 80 before the aspect is applied.
    const float K = KeyAlpha::IsField(info) ? 2.0f : 1.0f;
    // Makes yc a stored row: on 1080 rows a position of 0.465116 becomes row 576 in an unflipped
    // image and 503 in a flipped one.
    if (!flipped) cy = 1 - cy;
    // Maps 0..1 to 0.01..0.99 of the width, so even a centre at the limit stays off the border,
    // where the flood fill's seed would fall outside the plane.
    out.xc = static_cast<int>((std::clamp(cx, 0.0f, 1.0f) * 0.98f + 0.01f) * w);
    out.yc = static_cast<int>((std::clamp(cy, 0.0f, 1.0f) * 0.98f + 0.01f) * h);
    // A full slider gives 0.64 of the width as radius, more than half, so a centred oval can reach
    // past both sides.
    out.rx = static_cast<int>(width * 1.28f * w * 0.5f);
    out.ry = static_cast<int>(height * 1.28f * h * 0.5f);
    out.bh = std::max(1, static_cast<int>(h * (block * 0.5f) * 0.3f));
    // Held in floating point before it becomes an integer.
    out.bw = std::max(1, static_cast<int>(std::min(out.bh * K * aspect.m_fAspect, float(w) + 1)));
    // The mask's blur length, 14 percent of the height; below 8 rows it is 0 and both renders
    // leave the edge hard.
    out.soften = static_cast<int>(h * 0.14);
    return true;
}

// Draws only the outline, at full mask strength: 1 in a float plane, 255 in an 8-bit one.
// FloodFill has to use the same values, since the interior and the outline form one mask.
void CPixelator::DrawEllipse(CFrame& plane, int xc, int yc, int rx, int ry) {
    if (plane.format == PF_Plane32F)
        Ellipse<float>(plane, xc, yc, rx, ry, 1.0f);
    else
        Ellipse<uint8_t>(plane, xc, yc, rx, ry, uint8_t(255));
}

void CPixelator::FloodFill(CFrame& plane, int x, int y) {
    if (plane.format == PF_Plane32F)
        Fill<float>(plane, x, y, 1.0f);
    else
        Fill<uint8_t>(plane, x, y, uint8_t(255));
}

// Gives for each stored row the first distance from the centre column that is outside the filled
// ellipse, or 0 for a row it misses. With rx = 3 and ry = 2 the row yc gets 4, its neighbours 3,
// the next ones 2 and all others 0.
void CPixelator::EllipseSpans(int h, int w, int yc, int rx, int ry, std::vector<float>& spans) {
    // The fill reaches, in each row, the outline's outermost points.
    std::vector<int64_t> reach(size_t(std::max(ry, 0)) + 1, -1);
    // Several points can share a row near the top of the curve, so the largest x is kept. Here y
    // stays within 0..ry, which is what reach is sized for.
    MidpointEllipse(rx, ry, [&](int64_t x, int64_t y) { reach[size_t(y)] = std::max(reach[size_t(y)], x); });
    spans.assign(size_t(std::max(h, 0)), 0.0f);
    for (int y = 0; y < h; ++y) {
        const int64_t d = y < yc ? int64_t(yc) - y : int64_t(y) - yc;
        // The added 1 makes the shader's test dx < span include the outline pixel itself; the
        // limit w keeps the value within what the image can use.
        if (d < int64_t(reach.size()) && reach[size_t(d)] >= 0)
            spans[size_t(y)] = float(std::min<int64_t>(reach[size_t(d)], w) + 1);
    }
}

template <class Sample>
bool CPixelator::RenderT(CpuRender& r) {
    const int w = std::min(r.src.width, r.dst.width), h = std::min(r.src.height, r.dst.height);
    Layout l;
    if (!MakeLayout(r.params, w, h, r.src.flipped, r.info, l)) return false;
    float blur = r.params.Slider(4);
    if (!KeyAlpha::Unit(blur)) return false;
    CFrame src, dst, mask, P, Q;
    if (!src.Init(&r.src, 0, 0, w, h, r.src.flipped, r.src.premultiplied) ||
        !dst.Init(&r.dst, 0, 0, w, h, r.dst.flipped, r.dst.premultiplied) ||
        !KeyAlpha::MakePlane(mask, w, h, src.format, src.flipped, &r.allocator) ||
        !P.Init(w, h, src.bytesPerPixel, &r.allocator, src.format, src.flipped, false) ||
        !Q.Init(w, h, src.bytesPerPixel, &r.allocator, src.format, src.flipped, false))
        return false;
    // The fill spreads over pixels equal to its seed, so the plane must be uniformly 0 before the
    // outline is drawn. The blur has to come last, because a softened outline would no longer hold
    // the fill in.
    Processors::CSetColor().Process(&mask, 0);
    DrawEllipse(mask, l.xc, l.yc, l.rx, l.ry);
    FloodFill(mask, l.xc, l.yc);
    if (l.soften > 0) Processors::CBlur().Process(&mask, &mask, float(l.soften), float(l.soften), &r.allocator, false);

    Processors::CCopy().Process(&src, &P);
    // The range is widened by the softening length, so that blocks under the fading edge of the
    // mask are averaged as well.
    Pixelate<Sample>(src, P, l, l.rx + l.soften, l.ry + l.soften);
    // Half the blur length down a field covers the same picture height as the full length does in
    // a whole frame.
    const float vertical = KeyAlpha::IsField(r.info) ? 0.5f : 1.0f;
    // Q is the image that gets mixed in, so a failed blur ends the render before dst is written.
    if (!Processors::CBlur().Process(&P, &Q, blur * 200, blur * 200 * vertical, &r.allocator, true)) return false;
    if constexpr (std::is_same<std::remove_reference_t<decltype(Sample::a)>, float>::value)
        Processors::MixByMask<Sample, float>(src, Q, mask, dst);
    else
        Processors::MixByMask<Sample, uint8_t>(src, Q, mask, dst);
    return true;
}

template bool CPixelator::RenderT<VideoSample>(CpuRender&);
template bool CPixelator::RenderT<VideoSampleSwapped>(CpuRender&);
template bool CPixelator::RenderT<VideoSampleFloat>(CpuRender&);
template bool CPixelator::RenderT<VideoSampleSwappedFloat>(CpuRender&);

bool CPixelator::RenderPass(GpuRender& r) {
    // The layout uses the size common to both images, as on the CPU, while the working textures
    // below take the source's full size.
    const int w = std::min(r.src->width, r.dst->width), h = std::min(r.src->height, r.dst->height);
    Layout l;
    if (!MakeLayout(r.params, w, h, r.src->flipped != 0, r.info, l)) return false;
    float blur = r.params.Slider(4);
    if (!KeyAlpha::Unit(blur)) return false;
    const int W = r.src->width, H = r.src->height;

    GPUProcessors::GpuScratch scratch(*this);
    const PixelFormat maskFormat = KeyAlpha::AlphaLastForm(r.src->format);
    // Block sums stay exact in float textures of one texel per block; the
    // block image keeps the source's layout; the mask holds grey.
    const PixelFormat sums = r.src->format == PF_ARGB8 ? PF_ARGB32F : r.src->format == PF_BGRA8 ? PF_BGRA32F
                                                                                                : r.src->format;
    // Rounded up, so a cut block at the edge gets a texel of its own: 1080 rows in blocks of 81
    // give 14, the last one 27 rows high.
    const int columns = (W + l.bw - 1) / l.bw, rowsOfBlocks = (H + l.bh - 1) / l.bh;
    TextureParams* rows = scratch.Texture(columns, H, sums, r.src->flipped);
    TextureParams* means = rows ? scratch.Texture(columns, rowsOfBlocks, sums, r.src->flipped) : nullptr;
    TextureParams* blocks = means ? scratch.Texture(W, H, r.src->format, r.src->flipped) : nullptr;
    TextureParams* blurred = blocks ? scratch.Texture(W, H, r.src->format, r.src->flipped) : nullptr;
    TextureParams* mask = blurred ? scratch.Texture(W, H, maskFormat, r.src->flipped) : nullptr;
    TextureParams* soft = mask ? scratch.Texture(W, H, maskFormat, r.src->flipped) : nullptr;
    TextureParams* out = soft ? scratch.Texture(W, H, maskFormat, r.src->flipped) : nullptr;
    GLShaderProgram* average = out ? scratch.Program(CommonShaders::ssVertexDefault, ssFragmentPixelatorReduction) : nullptr;
    GLShaderProgram* expand = average ? scratch.Program(CommonShaders::ssVertexDefault, ssFragmentPixelatorExpand) : nullptr;
    GLShaderProgram* ellipse = expand ? scratch.Program(CommonShaders::ssVertexDefault, ssFragmentPixelatorEllipse) : nullptr;
    GLShaderProgram* final = ellipse ? scratch.Program(CommonShaders::ssVertexTriTexture, ssFragmentPixelator) : nullptr;
    // Each request above is made only if the one before succeeded, so this one test covers every
    // texture and program, and no GL state has been changed yet.
    if (!final) return false;

    SetGLStates();
    ConfigProjectionMatrix(10, 10);
    ConfigModelViewMatrix();
    // Each block's average, one texel per block: along its rows, then down
    // its columns; then spread over the block's pixels.
    bool ok = KeyAlpha::BeginPass(*this, *average, *rows);
    if (ok) {
        average->SetInt1("blockSize", l.bw);
        average->SetInt1("vertical", 0);
        ok = BuildQuad(*r.src, false);
    }
    // Averages the row averages. This equals the mean of the whole block because all rows of a
    // block have the same number of columns, even in a cut block.
    if (ok) ok = KeyAlpha::BeginPass(*this, *average, *means);
    if (ok) {
        average->SetInt1("blockSize", l.bh);
        average->SetInt1("vertical", 1);
        ok = BuildQuad(*rows, false);
    }
    if (ok) ok = KeyAlpha::BeginPass(*this, *expand, *blocks);
    if (ok) {
        // The shader divides pixel centres by these sizes: with blocks of 81, column 80 gives 80.5
        // / 81 and block 0, column 81 gives 81.5 / 81 and block 1.
        expand->SetFloat2("blockSize", float(l.bw), float(l.bh));
        ok = BuildQuad(*means, false);
    }
    // Whole pixels of the blur lengths, and no blur unless both have one, as
    // on the CPU.
    const int bx = static_cast<int>(blur * 200);
    const int by = static_cast<int>(blur * 200 * (KeyAlpha::IsField(r.info) ? 0.5f : 1.0f));
    // On a field the vertical length can fall to 0 first: blur 0.0075 gives bx = 1 but by = 0, and
    // the picture is copied unblurred. The copy is needed because the final mix reads blurred in
    // either case.
    if (ok && bx > 0 && by > 0)
        ok = GPUProcessors::CBlur(this).Process(*blocks, *blurred, bx, by, nullptr, true);
    else if (ok)
        ok = GPUProcessors::CCopy(this).Process(*blocks, *blurred);
    // The filled ellipse, softened as the CPU's mask. The rows the CPU's
    // outline and fill cover come in one texel per row.
    TextureParams table;
    // A zeroed table makes the later test of table.texture valid even when an earlier pass failed
    // and no texture was created.
    std::memset(&table, 0, sizeof(table));
    if (ok) {
        std::vector<float> spans, texels;
        EllipseSpans(H, W, l.yc, l.rx, l.ry, spans);
        texels.resize(spans.size() * 4);
        // The span goes into all four channels, so the shader can read it from red whatever the
        // channel order. Each texel is four floats, hence the row length of H * 16 bytes.
        for (size_t i = 0; i < spans.size(); ++i) std::fill_n(&texels[i * 4], 4, spans[i]);
        ok = m_pHostGL->CreateTexture(m_pContext, &table, "ellipse rows", H, 1, PF_BGRA32F, texels.data(), H * 16,
                                      nullptr) &&
             table.texture;
    }
    if (ok) ok = KeyAlpha::BeginPass(*this, *ellipse, *mask);
    if (ok) {
        // The layout's centre counts the stored rows already.
        ellipse->SetFloat2("Center", float(l.xc) / W, float(l.yc) / H);
        // Center was passed as a fraction; the shader multiplies it by Size and rounds, which
        // brings back the whole column xc.
        ellipse->SetFloat2("Size", float(W), float(H));
        ok = BuildQuad(table, false);
    }
    // The table isn't one of the scratch textures, so it is freed here, whether or not the pass
    // succeeded.
    if (table.texture) FreeTexture(table);
    if (ok && l.soften > 0)
        ok = GPUProcessors::CBlur(this).Process(*mask, *soft, l.soften, l.soften, nullptr, true);
    else if (ok)
        ok = GPUProcessors::CCopy(this).Process(*mask, *soft);
    // The textures are bound in the order the shader expects: source, block image, mask. Colour is
    // mixed by the mask, and alpha is taken from the source alone.
    if (ok) ok = KeyAlpha::BeginPass(*this, *final, *out);
    if (ok) {
        final->SetInt1("SwapChannelsSrc0", IsAlphaFirst(r.src->format) ? 1 : 0);
        final->SetInt1("SwapChannelsSrc1", IsAlphaFirst(blurred->format) ? 1 : 0);
        ok = BuildQuad(*r.src, *blurred, *soft, false);
    }
    out->flipped = r.src->flipped;
    // Reached after a failed pass as well, so program and target are reset before ok decides
    // whether the result is copied out.
    KeyAlpha::EndPasses(*this);
    return ok && CopyWithConvert(out, r.dst);
}
