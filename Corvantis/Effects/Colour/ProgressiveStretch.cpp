#include "ProgressiveStretch.h"

#include "BaseShaderHelper.h"
#include "ColourCommon.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

using namespace EffectTable;
using namespace ColourFx;

const ParamDef CProgressiveStretch::s_Params[2] = {
    Slider("Stretch", 0, 100, 0.5f, 0, 0, 0, 30),
    Slider("Crop", 0, 100, 0.0f, 66, 0, 0, 30),
};

const char* const CProgressiveStretch::s_szToolTips[2] = {
    "Sets how much the image is stretched",
    "Zooms in on image",
};

const char* const CProgressiveStretch::s_szPresetNames[6] = {
    "Balanced", "Blurred Edges", "Crop", "Edge Frame", "Partial Crop", "Uniform Stretch",
};

const uint64_t CProgressiveStretch::s_llPresetData[6][2] = {
    {Float(0.5501f), Float(0.0f)}, {Float(0.0501f), Float(0.2201f)}, {Float(0.0f), Float(1.0f)},
    {Float(0.0f), Float(0.0f)},    {Float(0.185f), Float(0.56f)},    {Float(1.0f), Float(0.0f)},
};

namespace {

enum : unsigned { kStretch, kCrop };

// The column curve, as the CPU's.
#define TR_GLSL_STRETCH_CURVE \
    "float ValueY(float x, float s, float k) {\n" \
    "  if (k < 0.0001) return x;\n" \
    "  float c = 1.0 - k;\n" \
    "  float A = k * s + c;\n" \
    "  float L = ((x - c) / (1.0 - c)) * x + ((x - 1.0) / (c - 1.0)) * A * (x / c);\n" \
    "  float y = x <= c ? (1.0 - x * x) * (((x / c) - x) * s + x) + x * x * L : L;\n" \
    "  return clamp(y, 0.0, 1.0);\n" \
    "}\n"

// The central crop (Texture0's image rectangle) scaled onto the target with
// pixel-centre linear interpolation, edges of the crop replicated.
// vScale: crop size over target size; vCropLast: the crop's last texel.
const char kFragmentPSCopy[] = TR_GLSL_PRELUDE R"GLSL(
uniform int SwapChannels;
uniform vec2 vTarget;
uniform vec2 vScale;
uniform vec2 vCropLast;
vec4 Texel(vec2 i) { return texture2D(Texture0_texture, TexCoordOfTexel(Texture0, i)); }
void main() {
    vec2 j = floor(gl_TexCoord[0].xy * vTarget);
    vec2 p = clamp((j + 0.5) * vScale - 0.5, vec2(0.0), vCropLast);
    vec2 i = floor(p), f = p - i, n = min(i + 1.0, vCropLast);
    vec4 c = mix(mix(Texel(i), Texel(vec2(n.x, i.y)), f.x), mix(Texel(vec2(i.x, n.y)), Texel(n), f.x), f.y);
    gl_FragColor = TR_SWAP(SwapChannels, c);
}
)GLSL";

// Output column x of a uXSize-wide picture takes the weights of the CPU:
// colour (R[i] (255 - m) + R[i + 1] m) / 256, alpha exact.
const char kFragmentPSFinalCrop[] = TR_GLSL_PRELUDE TR_GLSL_STRETCH_CURVE R"GLSL(
uniform float uXSize;
uniform float uYSize;
uniform float fStretch;
uniform float fCrop;
uniform int SwapChannelsSrc;
vec4 Texel(vec2 i) { return TR_SWAP(SwapChannelsSrc, texture2D(Texture0_texture, TexCoordOfTexel(Texture0, i))); }
void main() {
    vec2 j = floor(gl_TexCoord[0].xy * vec2(uXSize, uYSize));
    float mid = floor(uXSize / 2.0);
    float p = j.x > mid ? ValueY((j.x - mid) / mid, fStretch, fCrop) * mid + mid
                        : mid - ValueY((mid - j.x) / mid, fStretch, fCrop) * mid;
    p = min(uXSize - 2.0, max(0.0, p));
    float i = floor(p);
    float m = floor((p - i) * 255.0);
    vec4 a = Texel(vec2(i, j.y)), b = Texel(vec2(i + 1.0, j.y));
    vec3 rgb = (a.rgb * (255.0 - m) + b.rgb * m) / 256.0;
    gl_FragColor = vec4(rgb, a.a + (b.a - a.a) * (m / 256.0));
}
)GLSL";

#undef TR_GLSL_STRETCH_CURVE

const GPUHelper::ShaderStruct ssFragmentPSCopy = GLSLBlock(kFragmentPSCopy);
const GPUHelper::ShaderStruct ssFragmentPSFinalCrop = GLSLBlock(kFragmentPSFinalCrop);

// One output row from the scaled crop R: per column the left source
// column and the weight m of the right one (0..254). Colour is
// (R[i] (255 - m) + R[i + 1] m) >> 8; alpha moves from R[i] towards R[i + 1]
// by m / 256, so that an even alpha stays exact.
template <class S>
void StretchRow(const S* R, S* out, int w, const int* column, const int* weight) {
    for (int x = 0; x < w; ++x) {
        const S a = R[column[x]], b = R[column[x] + 1];
        const float m = weight[x] * 0.00390625f, o = (255 - weight[x]) * 0.00390625f;
        S q;
        q.r = a.r * o + b.r * m;
        q.g = a.g * o + b.g * m;
        q.b = a.b * o + b.b * m;
        q.a = a.a + (b.a - a.a) * m;
        out[x] = q;
    }
}

// The 8-bit form on whole pixels, two channels per multiplication (each
// 16-bit lane holds at most 255 * 255); alpha sits at bit shift A.
template <int A>
__attribute__((always_inline)) inline void StretchRow8(const uint8_t* __restrict R, uint8_t* __restrict out, int w,
                                                       const int* __restrict column, const int* __restrict weight) {
    for (int x = 0; x < w; ++x) {
        uint32_t p, q;
        std::memcpy(&p, R + 4 * column[x], 4);
        std::memcpy(&q, R + 4 * column[x] + 4, 4);
        const uint32_t m = static_cast<uint32_t>(weight[x]), o = 255 - m;
        const uint32_t even = (((p & 0x00FF00FFu) * o + (q & 0x00FF00FFu) * m) >> 8) & 0x00FF00FFu;
        const uint32_t odd = (((p >> 8) & 0x00FF00FFu) * o + ((q >> 8) & 0x00FF00FFu) * m) & 0xFF00FF00u;
        const int32_t pa = static_cast<int32_t>((p >> A) & 0xFF), qa = static_cast<int32_t>((q >> A) & 0xFF);
        const uint32_t alpha = static_cast<uint32_t>(pa + (((qa - pa) * static_cast<int32_t>(m)) >> 8));
        const uint32_t v = ((even | odd) & ~(0xFFu << A)) | (alpha << A);
        std::memcpy(out + 4 * x, &v, 4);
    }
}

using StretchRowFn = void (*)(const uint8_t*, uint8_t*, int, const int*, const int*);

template <int A>
COLOURFX_BUILD_WIDE void StretchRowWide(const uint8_t* R, uint8_t* out, int w, const int* c, const int* m) {
    StretchRow8<A>(R, out, w, c, m);
}
template <int A>
COLOURFX_BUILD_AVX2 void StretchRowAVX2(const uint8_t* R, uint8_t* out, int w, const int* c, const int* m) {
    StretchRow8<A>(R, out, w, c, m);
}
template <int A>
void StretchRowPlain(const uint8_t* R, uint8_t* out, int w, const int* c, const int* m) {
    StretchRow8<A>(R, out, w, c, m);
}

template <int A>
StretchRowFn StretchRowFor() {
    static const StretchRowFn fn = PickBuild<StretchRowFn>(&StretchRowWide<A>, &StretchRowAVX2<A>, &StretchRowPlain<A>);
    return fn;
}

}  // namespace

const GPUHelper::ShaderStruct* const CProgressiveStretch::s_VertexList[3] = {
    &CommonShaders::ssVertexDefault, &CommonShaders::ssVertexDefault, nullptr};
const GPUHelper::ShaderStruct* const CProgressiveStretch::s_FragmentList[3] = {&ssFragmentPSCopy,
                                                                               &ssFragmentPSFinalCrop, nullptr};

CProgressiveStretch::CProgressiveStretch() = default;

float CProgressiveStretch::StretchHelper::ValueY(float x) const {
    if (k < 0.0001f) return x;
    const float c = 1 - k;
    const float A = k * s + c;
    const float L = ((x - c) / (1 - c)) * x + ((x - 1) / (c - 1)) * A * (x / c);
    const float y = x <= c ? (1 - x * x) * (((x / c) - x) * s + x) + x * x * L : L;
    return std::min(1.0f, std::max(0.0f, y));
}

CProgressiveStretch::Geometry CProgressiveStretch::MakeGeometry(int w, int h, float stretch, float crop) {
    Geometry g;
    g.w = w;
    g.h = h;
    const float Q = 0.25f * crop;
    const int cW = static_cast<int>(w - Q * w), cH = static_cast<int>(h - Q * h);
    const int central = cW - static_cast<int>(cW * 0.25f);
    g.source.left = static_cast<int>(static_cast<unsigned>(w - central) >> 1);
    g.source.top = static_cast<int>(static_cast<unsigned>(h - cH) >> 1);
    g.source.right = g.source.left + central;
    g.source.bottom = g.source.top + cH;
    const int t = static_cast<int>(0.125 * w - ((w - cW) >> 1));
    g.curve.s = 1 - stretch;
    g.curve.k = static_cast<float>(t) / static_cast<float>(w >> 1);
    return g;
}

float CProgressiveStretch::Geometry::SourceColumn(int x) const {
    const float half = static_cast<float>(w >> 1);
    const float p = x > (w >> 1) ? curve.ValueY((x - half) / half) * half + half
                                 : half - curve.ValueY((half - x) / half) * half;
    return std::min(static_cast<float>(w - 2), std::max(0.0f, p));
}

namespace {

// The crop lies inside a w x h region and is not empty.
bool Usable(const CProgressiveStretch::Geometry& g) {
    const Processors::Rect& r = g.source;
    return g.w >= 2 && g.h >= 1 && r.left >= 0 && r.top >= 0 && r.right <= g.w && r.bottom <= g.h &&
           r.right > r.left && r.bottom > r.top;
}

// The crop counted in memory rows: from the top when the first row in
// memory is the picture's top (flipped), from the bottom otherwise.
Processors::Rect InMemoryRows(const CProgressiveStretch::Geometry& g, bool topFirst) {
    Processors::Rect r = g.source;
    if (!topFirst) {
        r.top = g.h - g.source.bottom;
        r.bottom = g.h - g.source.top;
    }
    return r;
}

}  // namespace

template <class Sample>
bool CProgressiveStretch::RenderT(CpuRender& r) {
    if (!SlidersFinite(r.params, {kStretch, kCrop})) return false;
    // Frames narrower than two pixels have no pair of columns to blend.
    const Geometry g = MakeGeometry(RegionWidth(r.src, r.dst), RegionHeight(r.src, r.dst),
                                    r.params.Slider(kStretch), r.params.Slider(kCrop));
    if (!Usable(g)) return false;
    CFrame scaled;
    if (!scaled.Init(g.w, g.h, r.dst.bytesPerPixel, &r.allocator, r.dst.format, r.dst.flipped, false) ||
        !Processors::CResize().Process(&r.src, &scaled, InMemoryRows(g, r.src.flipped),
                                        Processors::Rect{0, 0, g.w, g.h}, 1, 0, 0, 0, 0))
        return false;
    // The curve depends only on the column.
    std::vector<int> column(static_cast<size_t>(g.w)), weight(static_cast<size_t>(g.w));
    for (int x = 0; x < g.w; ++x) {
        const float p = g.SourceColumn(x);
        column[x] = static_cast<int>(std::floor(p));
        weight[x] = static_cast<int>((p - column[x]) * 255);
    }
    if constexpr (kIsFloat<Sample>) {
        for (int y = 0; y < g.h; ++y)
            StretchRow(RowOf<const Sample>(scaled, y), RowOf<Sample>(r.dst, y), g.w, column.data(), weight.data());
    } else {
        const StretchRowFn row = StretchRowFor<std::is_same<Sample, VideoSample>::value ? 24 : 0>();
        for (int y = 0; y < g.h; ++y)
            row(RowOf<const uint8_t>(scaled, y), RowOf<uint8_t>(r.dst, y), g.w, column.data(), weight.data());
    }
    return true;
}

bool CProgressiveStretch::RenderPass(GpuRender& r) {
    if (!SlidersFinite(r.params, {kStretch, kCrop}) || !m_pHostGL) return false;
    const int w = std::min(r.src->width, r.dst->width), h = std::min(r.src->height, r.dst->height);
    const Geometry g = MakeGeometry(w, h, r.params.Slider(kStretch), r.params.Slider(kCrop));
    if (!Usable(g)) return false;

    // The scaled crop goes into a scratch texture of the region's size.
    TextureParams scaled;
    std::memset(&scaled, 0, sizeof(scaled));
    if (!m_pHostGL->CreateTexture(m_pContext, &scaled, "stretch crop", w, h, r.src->format, nullptr, 0, nullptr))
        return false;
    scaled.flipped = r.src->flipped;
    TextureParams crop = *r.src;
    const Processors::Rect rect = InMemoryRows(g, r.src->flipped != 0);
    crop.x += rect.left;
    crop.y += rect.top;
    crop.width = g.source.right - g.source.left;
    crop.height = g.source.bottom - g.source.top;
    // (The pass takes its target's size and layout from the scratch texture.)
    const bool copied = SinglePass(
        CommonShaders::ssVertexDefault, ssFragmentPSCopy, &scaled, &scaled, [](TextureParams&) {},
        [&](GLShaderProgram& program) {
            program.SetInt1("SwapChannels", IsAlphaFirst(r.src->format) ? 1 : 0);
            program.SetFloat2("vTarget", float(w), float(h));
            program.SetFloat2("vScale", float(crop.width) / w, float(crop.height) / h);
            program.SetFloat2("vCropLast", float(crop.width - 1), float(crop.height - 1));
        },
        [&](GLShaderProgram&) { return DrawSource(crop); });
    const bool ok = copied && SinglePass(
                                  CommonShaders::ssVertexDefault, ssFragmentPSFinalCrop, &scaled, r.dst,
                                  [](TextureParams&) {},
                                  [&](GLShaderProgram& program) {
                                      program.SetFloat1("uXSize", float(w));
                                      program.SetFloat1("uYSize", float(h));
                                      program.SetFloat1("fStretch", g.curve.s);
                                      program.SetFloat1("fCrop", g.curve.k);
                                  },
                                  [&](GLShaderProgram&) { return DrawSource(scaled); });
    m_pHostGL->FreeTexture(scaled);
    return ok;
}
