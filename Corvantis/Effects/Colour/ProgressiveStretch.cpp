#include "ProgressiveStretch.h"

#include "BaseShaderHelper.h"
#include "ColourCommon.h"
#include "ColourVector.h"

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

// The words the vector row weighs each pixel's byte pairs (left, right)
// by, per group of eight columns in the order StretchRowAVX2 reads them:
// colour bytes (255 - m, m), the alpha byte at shift A (256 - m, m).
template <int A>
std::vector<int16_t> PairWeights(const int* weight, int w) {
    static constexpr int kOrder[8] = {0, 2, 1, 3, 4, 6, 5, 7};
    std::vector<int16_t> words(static_cast<size_t>(w / 8) * 64);
    for (int group = 0; group < w / 8; ++group)
        for (int i = 0; i < 8; ++i) {
            const int m = weight[group * 8 + kOrder[i]];
            int16_t* out = words.data() + group * 64 + i * 8;
            for (int byte = 0; byte < 4; ++byte) {
                out[2 * byte] = static_cast<int16_t>((byte * 8 == A ? 256 : 255) - m);
                out[2 * byte + 1] = static_cast<int16_t>(m);
            }
        }
    return words;
}

// The left and right pixels of four columns: columns 0 and 1 in the low
// 128 bits, 2 and 3 in the high, each as eight bytes left then right.
COLOURFX_AVX2_INLINE __m256i PixelPairs(const uint8_t* R, const int* column) {
    auto load = [R](int c) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(R + 4 * c)); };
    const __m128i lo = _mm_unpacklo_epi64(load(column[0]), load(column[1]));
    const __m128i hi = _mm_unpacklo_epi64(load(column[2]), load(column[3]));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
}

// The channels of the two pixels that spread picks out of pairs (one per
// 128-bit half), each (left, right) byte pair weighed by its words.
COLOURFX_AVX2_INLINE __m256i Weigh(__m256i pairs, __m256i spread, const __m256i* weights) {
    return _mm256_srli_epi32(_mm256_madd_epi16(_mm256_shuffle_epi8(pairs, spread), _mm256_loadu_si256(weights)), 8);
}

// StretchRow8 eight columns a step: the left and right pixels of each
// column are one 8-byte load, spread into (left, right) word pairs and
// weighed with one multiply-add per pixel: the same integers, so the same
// bytes. Columns past the last group take StretchRow8 itself.
template <int A>
COLOURFX_AVX2 void StretchRowAVX2(const uint8_t* R, uint8_t* out, int w, const int* column, const int* weight,
                                  const int16_t* words) {
    const __m256i even = _mm256_setr_epi8(0, -128, 4, -128, 1, -128, 5, -128, 2, -128, 6, -128, 3, -128, 7, -128, 0,
                                          -128, 4, -128, 1, -128, 5, -128, 2, -128, 6, -128, 3, -128, 7, -128);
    const __m256i odd = _mm256_add_epi8(even, _mm256_set1_epi16(8));
    int x = 0;
    for (; x + 8 <= w; x += 8, words += 64) {
        const __m256i* W = reinterpret_cast<const __m256i*>(words);
        const __m256i a = PixelPairs(R, column + x), b = PixelPairs(R, column + x + 4);
        const __m256i c02 = Weigh(a, even, W), c13 = Weigh(a, odd, W + 1);
        const __m256i c46 = Weigh(b, even, W + 2), c57 = Weigh(b, odd, W + 3);
        // Bytes of columns 0 1 4 5 | 2 3 6 7, put in order.
        const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(c02, c13), _mm256_packs_epi32(c46, c57));
        Eight::Store(out + 4 * x, _mm256_permute4x64_epi64(bytes, _MM_SHUFFLE(3, 1, 2, 0)));
    }
    StretchRow8<A>(R, out + 4 * x, w - x, column + x, weight + x);
}
template <int A>
void StretchRowPlain(const uint8_t* R, uint8_t* out, int w, const int* column, const int* weight, const int16_t*) {
    StretchRow8<A>(R, out, w, column, weight);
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
    crop = Clamp01(crop);  // the slider's range: the sizes convert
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
    // The crop is scaled straight into the destination's region, unless the
    // destination shares memory with the source; each row is then remapped
    // from a copy of itself.
    CFrame region, scaled;
    const bool shared = SharesMemory(r.src, r.dst, g.w, g.h);
    CFrame* target = &region;
    if (shared ? !scaled.Init(g.w, g.h, r.dst.bytesPerPixel, &r.allocator, r.dst.format, r.dst.flipped, false)
               : !region.Init(&r.dst, 0, 0, g.w, g.h, r.dst.flipped, false))
        return false;
    if (shared) target = &scaled;
    if (!Processors::CResize().Process(&r.src, target, InMemoryRows(g, r.src.flipped), Processors::Rect{0, 0, g.w, g.h},
                                        1, 0, 0, 0, 0))
        return false;
    // The curve depends only on the column.
    std::vector<int> column(static_cast<size_t>(g.w)), weight(static_cast<size_t>(g.w));
    for (int x = 0; x < g.w; ++x) {
        const float p = g.SourceColumn(x);
        column[x] = static_cast<int>(std::floor(p));
        weight[x] = static_cast<int>((p - column[x]) * 255);
    }
    std::vector<Sample> copy(shared ? 0 : static_cast<size_t>(g.w));
    // Row y of the scaled crop: the copy of the destination row, or the
    // scratch frame's row.
    auto scaledRow = [&](int y) -> const Sample* {
        if (shared) return RowOf<const Sample>(scaled, y);
        std::memcpy(copy.data(), RowOf<const Sample>(r.dst, y), copy.size() * sizeof(Sample));
        return copy.data();
    };
    if constexpr (kIsFloat<Sample>) {
        for (int y = 0; y < g.h; ++y)
            StretchRow(scaledRow(y), RowOf<Sample>(r.dst, y), g.w, column.data(), weight.data());
    } else {
        constexpr int A = std::is_same<Sample, VideoSample>::value ? 24 : 0;
        static const bool vector = HasAVX2();
        const std::vector<int16_t> words = vector ? PairWeights<A>(weight.data(), g.w) : std::vector<int16_t>();
        const auto row = vector ? &StretchRowAVX2<A> : &StretchRowPlain<A>;
        for (int y = 0; y < g.h; ++y)
            row(reinterpret_cast<const uint8_t*>(scaledRow(y)), RowOf<uint8_t>(r.dst, y), g.w, column.data(),
                weight.data(), words.data());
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
