/*
 * Bends the picture by a radial lens model and shows it through a zoom window or the largest
 * window fitted into the valid area. On the CPU, RenderT looks for coordinate maps in a
 * mutex-guarded cache, has MakeMaps build them if the lens or size differs, lays down the
 * background and remaps the source over it. MakeMaps creates the camera maps first and then
 * resamples them through the chosen window, so zooming acts on coordinates and the picture itself
 * is interpolated once. On the GPU, RenderPass does the same in four passes without the cache and
 * takes its fitted window from a small preview map.
 */
#include "LensCorrection.h"

#include "BaseShaderHelper.h"
#include "GLHeaders.h"
#include "GpuScratch.h"
#include "ReadableSource.h"
#include "TargetClones.h"
#include "ipp_remap.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace EffectTable;
using Processors::Rect;

namespace {

// These values index the parameters, so their order must follow s_Params.
enum { kDistortion, kFocalCenter, kZoom, kBackground };
// The order matches kBackgrounds, and the final shader tests for kOriginal as the number 1.
enum { kTransparent, kOriginal, kSizeToFit };

const char* const kBackgrounds[] = {"Transparent", "Original Image", "Size to Fit"};

// The focal length in units of the frame size plus one. For a centred lens and w = 1920 it is 9605
// pixels, so the left edge lies at about 0.1 and its square is about 0.01; k1 = 200 then moves
// that edge to about three times its distance from the centre.
constexpr double kFocal = 5.0;

// A slider or point coordinate held to 0..1; not a number counts as lo.
inline double Unit(float v, double lo = 0) { return v >= 0 ? (v < 1 ? v : 1) : (v < 0 ? 0 : lo); }

// Pass 1: the source position of the camera model at each pixel, as a
// texture coordinate of a picture of the target's size.
const char kFragmentLensDistortion[] = TR_GLSL_PRELUDE R"GLSL(
uniform vec2 fxy;
uniform vec2 cxy;
uniform float k1;
uniform float k2;
void main() {
    vec2 size = vRTSize;
    vec2 p = floor(gl_FragCoord.xy);
    vec2 f = (size + 1.0) * fxy;
    vec2 c = cxy * size;
    vec2 uv = (p - c) / f;
    float r2 = dot(uv, uv);
    vec2 s = c + f * uv * (1.0 + r2 * (k1 + k2 * r2));
    gl_FragColor = vec4((s + 0.5) / size, 0.0, 1.0);
}
)GLSL";

const char kVertexVoidTexture[] = TR_GLSL_PRELUDE R"GLSL(
void main() {
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
    gl_TexCoord[0] = gl_MultiTexCoord0;
}
)GLSL";

// Pass 2: every texel a constant colour.
const char kClearColor[] = TR_GLSL_PRELUDE R"GLSL(
uniform vec4 Color;
void main() { gl_FragColor = Color; }
)GLSL";

// Pass 3: the window of Texture0 over the quad.
const char kCopyShaderFromInput[] = TR_GLSL_PRELUDE R"GLSL(
uniform int SwapChannelsSrc;
void main() {
    gl_FragColor = TR_SWAP(SwapChannelsSrc, texture2D(Texture0_texture, TexCoordOfImage(Texture0, gl_TexCoord[0].xy)));
}
)GLSL";

// Pass 4: the source through the coordinates of Texture1. Positions outside
// the picture show the background: the unchanged source (nType 1) or
// transparent black.
const char kFragmentLensDistortionFin[] = TR_GLSL_PRELUDE R"GLSL(
varying vec2 texCoord0;
varying vec2 texCoord1;
uniform int SwapChannelsSrc0;
uniform int nType;
void main() {
    vec2 size = vRTSize;
    vec2 pos = texture2D(Texture1_texture, texCoord1).xy;
    vec2 texel = pos * size - 0.5;
    bool inside = all(greaterThanEqual(texel, vec2(0.0))) && all(lessThanEqual(texel, size - 1.0));
    vec4 back = nType == 1 ? TR_SWAP(SwapChannelsSrc0, texture2D(Texture0_texture, texCoord0)) : vec4(0.0);
    gl_FragColor = inside ? TR_SWAP(SwapChannelsSrc0, texture2D(Texture0_texture, TexCoordOfImage(Texture0, pos)))
                          : back;
}
)GLSL";

const GPUHelper::ShaderStruct ssFragmentLensDistortion = GLSLBlock(kFragmentLensDistortion);
const GPUHelper::ShaderStruct ssVertexVoidTexture = GLSLBlock(kVertexVoidTexture);
const GPUHelper::ShaderStruct ssClearColor = GLSLBlock(kClearColor);
const GPUHelper::ShaderStruct ssCopyShaderFromInput = GLSLBlock(kCopyShaderFromInput);
const GPUHelper::ShaderStruct ssFragmentLensDistortionFin = GLSLBlock(kFragmentLensDistortionFin);

inline float* MapRow(const CFrame& map, int y) {
    return reinterpret_cast<float*>(map.data + static_cast<ptrdiff_t>(y) * map.stride);
}

inline bool InitMap(CFrame& map, int w, int h, MemoryAllocator* allocator) {
    return map.Init(w, h, static_cast<int>(sizeof(float)), allocator, PF_Plane32F, true, false);
}

// Whether each entry of a row lies on the picture. Built for AVX2 as well.
TR_TARGET_CLONES("avx2", "default")
void ValidRow(const float* xs, const float* ys, int W, float maxX, float maxY, uint8_t* valid) {
    // Single & operators avoid branches, which lets the loop be vectorised. Entries are exactly 0
    // or 1, as the sums and the memchr searches later on require. An entry that is not a number
    // fails the comparisons and counts as invalid.
    for (int c = 0; c < W; ++c) valid[c] = (xs[c] >= 0) & (xs[c] <= maxX) & (ys[c] >= 0) & (ys[c] <= maxY);
}

// The count and the column sum of a row's valid entries, in blocks whose
// sums fit in 32 bits.
TR_TARGET_CLONES("avx2", "default")
void CountRow(const uint8_t* valid, int W, int& count, int64_t& sum) {
    int n = 0;
    int64_t sx = 0;
    for (int c0 = 0; c0 < W; c0 += 4096) {
        const int c1 = std::min(W, c0 + 4096);
        int bn = 0, bs = 0;
        for (int c = c0; c < c1; ++c) {
            // Columns are summed relative to the block's start, so bs is at most 4095 * 4096 / 2 =
            // 8386560.
            bn += valid[c];
            bs += valid[c] * (c - c0);
        }
        n += bn;
        // Puts the block's offset back: valid columns 4096 and 4100 give bn = 2 and bs = 4, hence
        // 2 * 4096 + 4 = 8196.
        sx += int64_t(bn) * c0 + bs;
    }
    count = n;
    sum = sx;
}

// Advances the columns' first runs of valid entries by row j (state per
// column: 0 none yet, 1 inside the run, 2 ended). A column's state changes
// only where its entry differs from the row before (all invalid before the
// first row), so blocks equal to that row are skipped.
TR_TARGET_CLONES("avx2", "default")
void ColumnRuns(const uint8_t* valid, const uint8_t* before, int W, int j, int* state, int* top, int* bottom) {
    constexpr int kBlock = 64;
    for (int c0 = 0; c0 < W; c0 += kBlock) {
        const int c1 = std::min(W, c0 + kBlock);
        // Equal blocks cannot start or end a run, so their columns keep their state.
        if (std::memcmp(valid + c0, before + c0, size_t(c1 - c0)) == 0) continue;
        for (int c = c0; c < c1; ++c) {
            const int v = valid[c], st = state[c];
            // Both tests use the state before this row, so a column advances by one step at most.
            // Valid entries in rows 3 to 8 give top 3 and bottom 9, the first invalid row; later
            // runs are ignored because state 2 has no way out.
            const int starts = v & (st == 0), ends = (v ^ 1) & (st == 1);
            top[c] = starts ? j : top[c];
            bottom[c] = ends ? j : bottom[c];
            state[c] = st + starts + ends;
        }
    }
}

}  // namespace

const ParamDef CLensCorrection::s_Params[4] = {
    Slider("Distortion", -100, 100, 0.5f, 0, 0, 66, 30),
    Point("Focal Center", 0.5f, 0.5f, 66, 0, 198, 30),
    Slider("Zoom", -100, 100, 0.5f, 0, 90, 66, 30),
    Choice("Background", kBackgrounds, 2, 66, 90, 122, 20),
};

const char* const CLensCorrection::s_szToolTips[4] = {
    "Sets the amount of distortion correction",
    "Sets the center point of the lens",
    "Makes image larger or smaller",
    "Provides options for parts of image revealed with distortion",
};

const char* const CLensCorrection::s_szPresetNames[10] = {
    "Big Bulge", "Fun House",     "Inner Twist",   "Intoxicated",    "Jumbotronic",
    "Patternic Planet", "Phantasm", "Reduce Fisheye", "Reset to None", "TV In Space",
};

// Rows follow s_szPresetNames and columns follow s_Params; the last entry is an index into
// kBackgrounds.
const uint64_t CLensCorrection::s_llPresetData[10][4] = {
    {Float(0.7501f), PointXY(0.5001f, 0.4999f), Float(0.5001f), 2},
    {Float(0), PointXY(0.4884f, 0.4651f), Float(0.49f), 0},
    {Float(0.3751f), PointXY(0.5001f, 0.4999f), Float(0.3751f), 1},
    {Float(0.7251f), PointXY(1, 1), Float(0.5751f), 2},
    {Float(0.8751f), PointXY(0, 0), Float(0.0001f), 2},
    {Float(0), PointXY(0, 0), Float(0), 2},
    {Float(0.0001f), PointXY(0.25f, 0.25f), Float(0.5001f), 2},
    {Float(0.3401f), PointXY(0.5001f, 0.4999f), Float(0.5301f), 1},
    {Float(0.5001f), PointXY(0.5001f, 0.4999f), Float(0.5001f), 1},
    {Float(0.6251f), PointXY(0.5001f, 0.4999f), Float(0.6251f), 0},
};

// Vertex and fragment programs pair up by index in pass order: coordinates, clear, window copy,
// final. The last pass reads two textures and so takes the two-texture vertex program.
const GPUHelper::ShaderStruct* const CLensCorrection::s_VertexList[5] = {
    &CommonShaders::ssVertexDefault, &ssVertexVoidTexture, &CommonShaders::ssVertexDefault,
    &CommonShaders::ssVertexBiTexture, nullptr};
const GPUHelper::ShaderStruct* const CLensCorrection::s_FragmentList[5] = {
    &ssFragmentLensDistortion, &ssClearColor, &ssCopyShaderFromInput, &ssFragmentLensDistortionFin, nullptr};

CLensCorrection::CLensCorrection() = default;

// Turns the sliders into lens values shared by the CPU and GPU paths. Values that are not numbers
// fall back to 0.5, which means no distortion, a centred lens and no zoom. An unknown background
// makes the render fail.
bool CLensCorrection::ReadLens(const ParamValues& p, bool flipped, Lens& out) {
    out.background = p.Choice(kBackground);
    if (out.background < kTransparent || out.background > kSizeToFit) return false;
    out.x = Unit(p.PointX(kFocalCenter), 0.5);
    const double y = Unit(p.PointY(kFocalCenter), 0.5);
    // The point's y runs against the row order of an unflipped frame, so it is mirrored there.
    out.y = flipped ? y : 1 - y;
    const double k = Unit(p.Slider(kDistortion), 0.5) * 100 - 50;
    // Positive distortion is four times as strong: a slider at 0.75 gives k = 25 and k1 = 100,
    // while 0.25 gives k1 = -25.
    out.k1 = k > 0 ? 4 * k : k;
    // Zoom runs from -0.5 to 0.5, and positive values enlarge the picture.
    out.zoom = static_cast<float>(Unit(p.Slider(kZoom), 0.5) - 0.5);
    return true;
}

// Fills two planes with the source x and y for each target pixel. cx and cy are in pixels, while f
// is relative to the size, so the same lens can be built at any resolution.
bool CLensCorrection::CreateCameraMaps(MemoryAllocator* allocator, CFrame& xMap, CFrame& yMap, int w, int h,
                                       double f, double cx, double cy, double k1, double k2) {
    if (w <= 0 || h <= 0 || !InitMap(xMap, w, h, allocator) || !InitMap(yMap, w, h, allocator)) return false;
    const IppiSize size{w, h};
    int bufferSize = 0;
    if (ippiUndistortGetSize(size, &bufferSize) != ippStsNoErr) return false;
    std::vector<Ipp8u> buffer;
    // An allocation failure is reported as false so that no exception leaves the render.
    try {
        buffer.resize(static_cast<size_t>(bufferSize));
    } catch (...) {
        return false;
    }
    // The two zeros are the tangential distortion coefficients; the model is purely radial, as in
    // the shader of the first pass.
    return ippiCreateMapCameraUndistort_32f_C1R(MapRow(xMap, 0), xMap.stride, MapRow(yMap, 0), yMap.stride, size,
                                                (w + 1) * f, (h + 1) * f, cx, cy, k1, k2, 0, 0,
                                                buffer.data()) == ippStsNoErr;
}

// Collects, per row and per column, the first run of entries that point into the picture, plus the
// sums from which the centroid is taken. Neighbouring rows often have the same validity pattern,
// so a row equal to the one before reuses its results.
bool CLensCorrection::ScanFit(const CFrame& xMap, const CFrame& yMap, FitRuns& runs) {
    const int W = xMap.width, H = xMap.height;
    if (W <= 0 || H <= 0 || yMap.width != W || yMap.height != H) return false;
    runs.first.assign(size_t(H), 0);
    runs.end.assign(size_t(H), 0);
    runs.top.assign(size_t(W), 0);
    // A column whose run reaches the last row never records an end and keeps this default.
    runs.bottom.assign(size_t(W), H - 1);
    // Per column: 0 no valid entry yet, 1 inside the first run, 2 run ended.
    std::vector<int> colState(static_cast<size_t>(W), 0);
    // This row's and the row before's valid entries.
    std::vector<uint8_t> rows(2 * static_cast<size_t>(W), 0);
    uint8_t* valid = rows.data();
    uint8_t* before = valid + W;
    int64_t sumX = 0, sumY = 0, count = 0;
    const float maxX = float(W - 1), maxY = float(H - 1);
    int* cs = colState.data();
    // The row before's results (an all-invalid row before the first).
    int n = 0, f = 0, e = 0;
    int64_t sx = 0;
    for (int j = 0; j < H; ++j) {
        ValidRow(MapRow(xMap, j), MapRow(yMap, j), W, maxX, maxY, valid);
        // The buffer before the first row is all zero, so a first row without valid entries
        // matches it and correctly reuses the zero results.
        if (std::memcmp(valid, before, size_t(W)) != 0) {
            CountRow(valid, W, n, sx);
            ColumnRuns(valid, before, W, j, cs, runs.top.data(), runs.bottom.data());
            // The row's first run of valid entries.
            const void* on = std::memchr(valid, 1, size_t(W));
            const int start = on ? int(static_cast<const uint8_t*>(on) - valid) : W;
            const void* off = start < W ? std::memchr(valid + start, 0, size_t(W - start)) : nullptr;
            const int stop = off ? int(static_cast<const uint8_t*>(off) - valid) : W;
            f = start < W ? start : 0;
            // The end is the first invalid column after the run, or W - 1 if the run reaches the
            // edge. With W = 8, valid columns 2 to 5 give 2 and 6, and columns 2 to 7 give 2 and
            // 7. An empty row gives 0 and 0.
            e = start == W ? 0 : (stop < W ? stop : W - 1);
        }
        runs.first[size_t(j)] = f;
        runs.end[size_t(j)] = e;
        sumX += sx;
        // Unlike the column results, this depends on j and must be added for repeated rows as
        // well.
        sumY += int64_t(j) * n;
        count += n;
        std::swap(valid, before);
    }
    // Columns without a valid entry get an empty 0, 0 range instead of the default that spans the
    // height.
    for (int c = 0; c < W; ++c)
        if (cs[c] == 0) runs.bottom[size_t(c)] = 0;
    runs.sumX = sumX;
    runs.sumY = sumY;
    runs.count = count;
    return true;
}

// Finds a window around the centroid of the valid entries and then applies the zoom to it. On
// false neither rectangle is written, so callers that preset both to the whole frame can ignore
// the result. dstRect is also left alone for a positive zoom.
bool CLensCorrection::SizeToFit(const CFrame& xMap, const CFrame& yMap, Rect& srcRect, Rect& dstRect, float zoom) {
    FitRuns runs;
    if (!ScanFit(xMap, yMap, runs)) return false;
    const int W = xMap.width, H = xMap.height;
    const std::vector<int>& first = runs.first;
    const std::vector<int>& end = runs.end;
    const int* top = runs.top.data();
    const int* bottom = runs.bottom.data();
    // Must precede the divisions by the count.
    if (runs.count == 0) return false;
    const int cx = static_cast<int>(runs.sumX / runs.count), cy = static_cast<int>(runs.sumY / runs.count);
    // The first half sizes come from the row and column through the centre; the loop can only
    // reduce them.
    int hx = std::min(cx - first[size_t(cy)], end[size_t(cy)] - cx);
    int hy = std::min(cy - top[cx], bottom[cx] - cy);
    const bool wide = H < W;
    const float r = wide ? float(H) / float(W) : float(W) / float(H);
    // The largest step along the longer axis that keeps the frame's proportions within both half
    // sizes. For 1920 x 1080, r is 0.5625, so hy = 270 allows at most 480 steps.
    auto limit = [&] { return wide ? std::min(hx, int(float(hy) / r)) : std::min(hy, int(float(hx) / r)); };
    // Walks outwards from the centre in the frame's proportions and narrows the half sizes by the
    // runs of the columns and rows it meets on both sides. The limit is taken again after each
    // step because hx and hy may have shrunk.
    for (int k = 0, t = limit(); k <= t; ++k, t = limit()) {
        const int co = wide ? k : int(float(k) * r), ro = wide ? int(float(k) * r) : k;
        for (int c : {cx - co, cx + co})
            if (c >= 0 && c < W) hy = std::min({hy, cy - top[c], bottom[c] - cy});
        for (int row : {cy - ro, cy + ro})
            if (row >= 0 && row < H) hx = std::min({hx, cx - first[size_t(row)], end[size_t(row)] - cx});
    }
    // A centre outside the valid area's cross sections has no fit.
    if (hx < 0 || hy < 0) return false;
    if (zoom > 0) {
        // A smaller source window over an unchanged target enlarges the picture: hx = 400 at zoom
        // 0.25 becomes 300.
        const int hx1 = int(float(hx) * (1 - zoom)), hy1 = int(float(hy) * (1 - zoom));
        srcRect = Rect{cx - hx1, cy - hy1, cx + hx1, cy + hy1};
        return true;
    }
    const float fw = float(W), fh = float(H);
    const int ex = std::max(cx, W - cx), ey = std::max(cy, H - cy);
    // How far the window must grow, measured along the width, to reach the farthest picture edges
    // on both axes. It is not negative, since hx cannot exceed ex.
    const int e = std::max(ex - hx, int(float(ey - hy) * fw / fh));
    // D is the amount of zooming out that is spent on growing the source window; past it, the
    // target window shrinks instead.
    const float D = float(e) / (fw * 0.5f + float(e));
    // The test for e > 0 also avoids dividing by a D of zero.
    const float C = e > 0 ? std::min(1.0f, -zoom / D) : 0.0f;
    const int hx2 = hx + int(float(e) * C), hy2 = hy + int(float(e) * C / (fw / fh));
    srcRect = Rect{std::max(0, cx - hx2), std::max(0, cy - hy2), std::min(W, cx + hx2), std::min(H, cy + hy2)};
    // For a 1000 x 500 frame centred at 500, 250 with hx = 400 and hy = 200, e is 100 and D about
    // 0.167. At zoom -0.25 the source window has grown to the whole frame, v is 0.1, and the
    // target becomes 49, 24, 951, 476.
    const float v = D < 1 ? std::min(1.0f, std::max(0.0f, -zoom - D) / (1 - D)) : 0.0f;
    const int dx = int((fw * 0.5f - 1) * v), dy = int((fh * 0.5f - 1) * v);
    dstRect = Rect{dx, dy, W - dx, H - dy};
    return true;
}

// Runs the fit on a preview no larger than about 320 x 240 and scales the rectangles back, so the
// GPU path needs no full-size maps. If the maps cannot be made, both rectangles keep the caller's
// values.
bool CLensCorrection::GetScaleRects(IVideoHost* host, int w, int h, float zoom, double f, double x, double y,
                                    double k1, double k2, Rect& srcRect, Rect& dstRect) {
    if (w <= 0 || h <= 0) return false;
    // A 1920 x 1080 frame gives s = 1/6 and a preview of 320 x 180; smaller frames are not
    // enlarged.
    const double s = std::min({1.0, 320.0 / w, 240.0 / h});
    const int pw = std::max(1, int(w * s + 0.5)), ph = std::max(1, int(h * s + 0.5));
    MemoryAllocator allocator(host);
    CFrame xMap, yMap;
    if (!CreateCameraMaps(&allocator, xMap, yMap, pw, ph, f, x * pw, y * ph, k1, k2)) return false;
    Rect src{0, 0, pw, ph}, dst{0, 0, pw, ph};
    const bool fitted = SizeToFit(xMap, yMap, src, dst, zoom);
    auto back = [&](Rect& r) {
        r = Rect{int(r.left / s), int(r.top / s), int(r.right / s), int(r.bottom / s)};
        // Rounding the preview size up can carry an edge past the frame when it is scaled back.
        r.right = std::min(r.right, w);
        r.bottom = std::min(r.bottom, h);
    };
    back(src);
    back(dst);
    srcRect = src;
    dstRect = dst;
    return fitted;
}

void CLensCorrection::ZoomRects(int w, int h, float zoom, Rect& srcRect, Rect& dstRect) {
    const int sx = int(float(w / 2) * zoom), sy = int(float(h / 2) * zoom);
    if (zoom > 0) {
        srcRect = Rect{sx, sy, w - sx, h - sy};
        dstRect = Rect{0, 0, w, h};
    } else {
        srcRect = Rect{0, 0, w, h};
        dstRect = Rect{-sx, -sy, w + sx, h + sy};
    }
}

// Transparent and original backgrounds use identical maps, so switching between them keeps the
// cache; just the change to or from size-to-fit matters.
bool CLensCorrection::Maps::Fits(int width, int height, const Lens& l) const {
    const bool fit = l.background == kSizeToFit, ownFit = lens.background == kSizeToFit;
    return w == width && h == height && lens.x == l.x && lens.y == l.y && lens.k1 == l.k1 && lens.zoom == l.zoom &&
           fit == ownFit;
}

// The camera maps use the render's allocator, but the result owns plain arrays, so it can stay
// cached after the render. Null means an allocation or a processing step failed.
std::shared_ptr<const CLensCorrection::Maps> CLensCorrection::MakeMaps(MemoryAllocator* allocator, int W, int H,
                                                                     const Lens& lens) {
    CFrame xMap, yMap;
    if (!CreateCameraMaps(allocator, xMap, yMap, W, H, kFocal, lens.x * W, lens.y * H, lens.k1, 0)) return nullptr;
    std::shared_ptr<Maps> maps;
    CFrame xs, ys;
    const size_t n = size_t(W) * size_t(H);
    try {
        maps = std::make_shared<Maps>();
        maps->x.reset(new float[n]);
        maps->y.reset(new float[n]);
    } catch (...) {
        return nullptr;
    }
    maps->w = W;
    maps->h = H;
    maps->lens = lens;
    // xs and ys are frames laid over the result's arrays, so whatever is written to them lands in
    // the maps.
    if (!xs.Init(reinterpret_cast<uint8_t*>(maps->x.get()), W, H, W * int(sizeof(float)), int(sizeof(float)),
                 PF_Plane32F, true, false) ||
        !ys.Init(reinterpret_cast<uint8_t*>(maps->y.get()), W, H, W * int(sizeof(float)), int(sizeof(float)),
                 PF_Plane32F, true, false))
        return nullptr;
    // Close to zero zoom the window is the whole frame, and a plain copy avoids resampling. A
    // slider at 0.5001 takes this path.
    if (lens.background != kSizeToFit && std::fabs(lens.zoom) < 0.001f) {
        if (!Processors::CCopy().Process(&xMap, &xs) || !Processors::CCopy().Process(&yMap, &ys)) return nullptr;
        return maps;
    }
    Rect from{0, 0, W, H}, to{0, 0, W, H};
    // If no fit is found, both rectangles still cover the whole frame and the unfitted picture is
    // shown.
    if (lens.background == kSizeToFit) SizeToFit(xMap, yMap, from, to, lens.zoom);
    else ZoomRects(W, H, lens.zoom, from, to);
    const bool window =
        from.right > from.left && from.bottom > from.top && to.right > to.left && to.bottom > to.top;
    // Entries outside the window are -1 (outside the picture); the resize
    // writes every entry of the window.
    const Rect kept = window ? to : Rect{0, 0, 0, 0};
    for (float* map : {maps->x.get(), maps->y.get()})
        for (int y = 0; y < H; ++y) {
            float* row = map + size_t(y) * size_t(W);
            if (y < kept.top || y >= kept.bottom) {
                std::fill(row, row + W, -1.0f);
            } else {
                // The clamps keep the fills inside the row if the window reaches past the frame.
                std::fill(row, row + std::clamp(kept.left, 0, W), -1.0f);
                std::fill(row + std::clamp(kept.right, 0, W), row + W, -1.0f);
            }
        }
    // Resizing the maps is what zooms: the stored values remain source positions, but they are
    // spread over the target window.
    if (window && (!Processors::CResize().Process(&xMap, &xs, from, to, 2, 0, 0, 0, 0) ||
                   !Processors::CResize().Process(&yMap, &ys, from, to, 2, 0, 0, 0, 0)))
        return nullptr;
    // Resampling the window reaches up to half a pixel past its edges: in
    // the outermost rows and columns of the stretched window such entries
    // are the picture's edge, not the empty area outside it.
    const int x0 = std::max(0, to.left), x1 = std::min(W, to.right) - 1;
    const int y0 = std::max(0, to.top), y1 = std::min(H, to.bottom) - 1;
    const auto toEdge = [](float& v, float last) {
        // With last = 1919, an entry of -0.3 becomes 0 and 1919.4 becomes 1919, while the -1 of
        // the empty area stays outside.
        if (v < 0 && v > -0.5f) v = 0;
        else if (v > last && v < last + 0.5f) v = last;
    };
    const auto edge = [&](int x, int y) {
        const size_t i = size_t(y) * size_t(W) + size_t(x);
        toEdge(maps->x[i], float(W - 1));
        toEdge(maps->y[i], float(H - 1));
    };
    for (int y = y0; y <= y1; ++y) {
        if (y == y0 || y == y1) {
            for (int x = x0; x <= x1; ++x) edge(x, y);
        } else if (x0 <= x1) {
            edge(x0, y);
            if (x1 != x0) edge(x1, y);
        }
    }
    return maps;
}

template <class Sample>
bool CLensCorrection::RenderT(CpuRender& r) {
    Lens lens;
    if (!ReadLens(r.params, r.src.flipped, lens)) return false;
    const int W = r.src.width, H = r.src.height;
    CFrame copy;
    // The remap reads scattered source positions while it writes, so rendering in place needs a
    // copy.
    CFrame* src = ReadableSource(r, copy);
    if (!src) return false;
    std::shared_ptr<const Maps> maps;
    {
        // The lock covers just the pointer. The shared pointer keeps these maps alive even if
        // another render replaces the cached ones meanwhile.
        std::lock_guard<std::mutex> lock(m_mapsLock);
        if (m_maps && m_maps->Fits(W, H, lens)) maps = m_maps;
    }
    if (!maps) {
        // Built outside the lock so that other renders do not wait; two renders may build the same
        // maps, and the later one stays cached.
        maps = MakeMaps(&r.allocator, W, H, lens);
        if (!maps) return false;
        std::lock_guard<std::mutex> lock(m_mapsLock);
        m_maps = maps;
    }
    // The background must be written first, because the remap leaves target pixels untouched where
    // the map points outside the picture.
    if (lens.background == kOriginal) {
        if (!Processors::CCopy().Process(src, &r.dst)) return false;
    } else if (!Processors::CSetColor().Process(&r.dst, 0)) {
        return false;
    }
    const IppiSize size{W, H};
    const IppiRect roi{0, 0, W, H};
    const int mapStep = W * int(sizeof(float));
    IppStatus st;
    // Four bytes per pixel means byte channels; the other sample type is taken as four floats.
    if constexpr (sizeof(Sample) == 4)
        st = ippiRemap_8u_C4R(src->data, size, src->stride, roi, maps->x.get(), mapStep, maps->y.get(), mapStep,
                              r.dst.data, r.dst.stride, size, IPPI_INTER_LINEAR);
    else
        st = ippiRemap_32f_C4R(reinterpret_cast<const Ipp32f*>(src->data), size, src->stride, roi, maps->x.get(),
                               mapStep, maps->y.get(), mapStep, reinterpret_cast<Ipp32f*>(r.dst.data), r.dst.stride,
                               size, IPPI_INTER_LINEAR);
    return st == ippStsNoErr;
}

bool CLensCorrection::RenderPass(GpuRender& r) {
    TextureParams* src = r.src;
    const int W = src->width, H = src->height;
    if (W <= 0 || H <= 0 || !m_pHostGL) return false;
    Lens lens;
    if (!ReadLens(r.params, src->flipped != 0, lens)) return false;
    // These defaults stand if the fit below fails, since its result is not checked.
    Rect from{0, 0, W, H}, to{0, 0, W, H};
    if (lens.background == kSizeToFit)
        GetScaleRects(r.host, W, H, lens.zoom, kFocal, lens.x, lens.y, lens.k1, 0, from, to);
    else
        ZoomRects(W, H, lens.zoom, from, to);

    GPUProcessors::GpuScratch scratch(*this);
    // Each request depends on the one before, so a valid out proves that the programs and textures
    // were all obtained.
    GLShaderProgram* model = scratch.Program(CommonShaders::ssVertexDefault, ssFragmentLensDistortion);
    GLShaderProgram* clear = model ? scratch.Program(ssVertexVoidTexture, ssClearColor) : nullptr;
    GLShaderProgram* copy = clear ? scratch.Program(CommonShaders::ssVertexDefault, ssCopyShaderFromInput) : nullptr;
    GLShaderProgram* final =
        copy ? scratch.Program(CommonShaders::ssVertexBiTexture, ssFragmentLensDistortionFin) : nullptr;
    // Coordinates need a float texture: they can be negative or above 1, and the clear value is 2.
    TextureParams* coords = final ? scratch.Texture(W, H, PF_BGRA32F, src->flipped != 0) : nullptr;
    TextureParams* fitted = coords ? scratch.Texture(W, H, PF_BGRA32F, src->flipped != 0) : nullptr;
    TextureParams* out = fitted ? scratch.Texture(W, H, src->format, src->flipped != 0) : nullptr;
    if (!out) return false;

    SetGLStates();
    ConfigProjectionMatrix(10, 10);
    ConfigModelViewMatrix();
    // Sets the target and binds the program; it has to succeed before that program's uniforms are
    // set and its quad is drawn.
    auto begin = [&](GLShaderProgram& p, TextureParams& target) {
        if (!SetRenderTarget(&target, false, false, false) || !p.Bind(target.width, target.height)) return false;
        SetCurrentProgram(&p);
        return true;
    };
    bool ok = begin(*model, *coords);
    if (ok) {
        model->SetFloat2("fxy", float(kFocal), float(kFocal));
        model->SetFloat2("cxy", float(lens.x), float(lens.y));
        model->SetFloat1("k1", float(lens.k1));
        model->SetFloat1("k2", 0);
        ok = BuildQuad(*coords, false);
    }
    if (ok) ok = begin(*clear, *fitted);
    if (ok) {
        // A position of 2 lies outside the picture, so the final pass shows the background there:
        // at width 1920 it means texel 3839.5, beyond 1919.
        clear->SetFloat4("Color", 2, 2, 2, 2);
        ok = BuildQuad(false);
    }
    const bool window = from.right > from.left && from.bottom > from.top && to.right > to.left && to.bottom > to.top;
    // With an empty window the copy is skipped and the cleared texture yields background
    // everywhere.
    if (ok && window) ok = begin(*copy, *fitted);
    if (ok && window) {
        const float fw = float(W), fh = float(H);
        GPUStuff::TextureRect box{to.left / fw, to.top / fh, to.right / fw, to.bottom / fh};
        copy->SetInt1("SwapChannelsSrc", 0);
        // Linear filtering interpolates between coordinates when the window is stretched, in place
        // of the CPU path's map resize.
        if (coords->texture) coords->texture->SetFilter(GL_LINEAR);
        copy->SetTexInf(0, *coords, GPUStuff::TextureRect{from.left / fw, from.top / fh, from.right / fw,
                                                          from.bottom / fh});
        // Drawing just the box leaves the cleared value around it.
        ok = BuildQuad(*coords, false, &box);
        if (coords->texture) coords->texture->SetFilter(GL_NEAREST);
    }
    if (ok) ok = begin(*final, *out);
    if (ok) {
        final->SetInt1("SwapChannelsSrc0", IsAlphaFirst(src->format) ? 1 : 0);
        final->SetInt1("nType", lens.background);
        if (src->texture) src->texture->SetFilter(GL_LINEAR);
        // The source is texture 0 and the fitted coordinates are texture 1, as the final shader
        // expects.
        ok = BuildQuad(*src, *fitted, false);
        if (src->texture) src->texture->SetFilter(GL_NEAREST);
    }
    // The program and render target are released even if a pass failed, so later drawing does not
    // inherit them.
    if (m_pContext) m_pContext->UseProgram(0);
    SetCurrentProgram(nullptr);
    SetRenderTarget(nullptr, false, false, false);
    // The result has the source's format and is converted to the destination's in this last copy.
    return ok && CopyWithConvert(out, r.dst);
}
