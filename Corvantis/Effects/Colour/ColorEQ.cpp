/*
 * Keys the picture by each pixel's distance from a chosen colour and shows a saturation,
 * brightness and contrast twist only where that key selects. CPU and GPU renders follow one order:
 * check the sliders, build the key, soften it in proportion to picture height, then mix twisted
 * over source by it. On the CPU the key is a plane that feeds either an eight-pixel AVX2 pass for
 * 8-bit pixels or a row-by-row pass for the rest. On the GPU it is a temporary texture, written by
 * the first shader, read by the second and freed before the render returns.
 */
#include "ColorEQ.h"

#include "AspectHelper.h"
#include "BaseShaderHelper.h"
#include "ColorTwist.h"
#include "ColourCommon.h"
#include "ColourVector.h"
#include "GPUProcessors.h"
#include "Processors.h"
#include "VectorKeyMask.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

using namespace EffectTable;
using namespace ColourFx;
using Processors::CColorTwist;

// A row's place here is its parameter number. The index enum, the tooltips and the columns of the
// preset table follow the same order, so a parameter added or moved here must be added or moved in
// all of them.
const ParamDef CColorEQ2::s_Params[8] = {
    Color("Color", 0xFF000000u, 0, 0, 66, 30),
    Slider("Range", 0, 100, 0.18f, 66, 0, 66, 30),
    Slider("Fade", 0, 100, 0.34f, 132, 0, 66, 30),
    Slider("Soften", 0, 100, 0.38f, 198, 0, 66, 30),
    Check("Invert", false, 0, 90, 132, 10),
    Slider("Saturation", -100, 100, 0.5f, 66, 90, 66, 30),
    Slider("Brightness", -100, 100, 1.0f, 132, 90, 66, 30),
    Slider("Contrast", -100, 100, 0.5f, 198, 90, 66, 30),
};

const char* const CColorEQ2::s_szToolTips[8] = {
    "Selects color to adjust",
    "Sets the range of color",
    "Determines gradual fade out of color",
    "Blurs boundaries between images",
    "Flips processing to deselect chosen color",
    "Adjusts intensity of color",
    "Adjusts brightness",
    "Adjusts contrast between colors",
};

// Name i belongs to row i of the preset data, so both lists must be reordered together: "Enhanced
// Blue Sky" is entry 3 and takes the row that starts with 165, 189, 225.
const char* const CColorEQ2::s_szPresetNames[20] = {
    "Bleach Bypass-ish", "Boost Whites",     "Comic Tragedy",        "Enhanced Blue Sky",    "Enhanced Contrast",
    "Graphic Novel",     "Gray Fog",         "HDR-esque",            "Moody Reds",           "Moonlight",
    "Night",             "Psycho Spectrum",  "Red Only",             "Reset to None",        "Saturate - Pick Color",
    "Skin Tones and Black", "Soft Blacks",   "Vivid Greens",         "Warm",                 "White to Black",
};

// One preset row: the colour as red, green, blue bytes (alpha 0), the
// sliders and the "Invert" byte.
#define EQ_PRESET(r, g, b, range, fade, soften, invert, saturation, brightness, contrast)                       \
    {                                                                                                           \
        (uint64_t(b) << 16) | (uint64_t(g) << 8) | uint64_t(r), Float(range), Float(fade), Float(soften),       \
            uint64_t(invert), Float(saturation), Float(brightness), Float(contrast)                             \
    }

// Red is packed into the low byte because the render unpacks it from there: 165, 189, 225 becomes
// 0xE1BDA5, and masking with 0xFF gives 165 back.
const uint64_t CColorEQ2::s_llPresetData[20][8] = {
    EQ_PRESET(168, 160, 148, 0.7001f, 0.6001f, 0.0501f, 0, 0.2501f, 0.3751f, 0.7501f),
    EQ_PRESET(255, 255, 255, 0.5001f, 0.6596f, 0.1901f, 0, 0.6651f, 0.5151f, 0.5951f),
    EQ_PRESET(128, 64, 0, 0.5001f, 0.4001f, 0.0101f, 0, 0.5001f, 0.5001f, 0.0001f),
    EQ_PRESET(165, 189, 225, 0.27f, 0.175f, 0.15f, 0, 1.0f, 0.4201f, 0.4601f),
    EQ_PRESET(128, 128, 128, 0.0f, 0.585f, 0.52f, 1, 0.37f, 0.425f, 1.0f),
    EQ_PRESET(192, 192, 192, 0.7501f, 0.0f, 0.1301f, 0, 0.1901f, 0.3251f, 0.9001f),
    EQ_PRESET(152, 151, 151, 0.5501f, 0.6501f, 0.2651f, 0, 0.0001f, 1.0f, 0.2501f),
    EQ_PRESET(106, 106, 106, 0.0501f, 0.6001f, 0.1501f, 1, 0.5501f, 0.5251f, 0.9501f),
    EQ_PRESET(255, 0, 0, 0.0f, 0.7001f, 0.2001f, 0, 0.0001f, 0.3751f, 0.5001f),
    EQ_PRESET(225, 239, 242, 0.605f, 0.35f, 0.46f, 0, 0.215f, 0.6301f, 0.5301f),
    EQ_PRESET(221, 248, 239, 0.7701f, 0.0f, 0.66f, 1, 0.0f, 0.25f, 1.0f),
    EQ_PRESET(212, 212, 212, 0.1001f, 0.8001f, 0.5001f, 0, 1.0001f, 0.1751f, 0.9951f),
    EQ_PRESET(255, 0, 0, 0.5751f, 0.4001f, 0.0501f, 1, 0.0001f, 0.5001f, 0.5001f),
    EQ_PRESET(128, 128, 128, 0.0f, 0.0f, 0.0f, 0, 0.5001f, 0.5001f, 0.5001f),
    EQ_PRESET(127, 175, 36, 0.3501f, 0.0f, 1.0001f, 0, 1.0f, 0.3251f, 0.6751f),
    EQ_PRESET(200, 136, 108, 0.33f, 0.41f, 0.0f, 1, 0.415f, 0.46f, 0.0f),
    EQ_PRESET(33, 32, 30, 0.245f, 0.41f, 0.4201f, 0, 0.3551f, 0.0f, 0.0f),
    EQ_PRESET(127, 175, 36, 0.4301f, 0.445f, 0.23f, 0, 1.0f, 0.3901f, 0.5551f),
    EQ_PRESET(255, 0, 0, 0.0f, 0.7751f, 0.0501f, 0, 0.745f, 0.4901f, 0.5001f),
    EQ_PRESET(255, 255, 255, 0.455f, 0.525f, 0.1f, 0, 0.415f, 0.0f, 0.0f),
};

#undef EQ_PRESET

namespace {

enum : unsigned { kColor, kRange, kFade, kSoften, kInvert, kSaturation, kBrightness, kContrast };

// The key of the colour distance to (fColR, fColG, fColB), as the CPU key
// mask computes it in float: the squared channel distances and six times
// the hue distance (blue in the textbook red role), over 6; full inside
// fWidth, falling to 0 at fFade.
const char kFragmentColorEQ[] = TR_GLSL_PRELUDE R"GLSL(
varying vec2 texCoord0;
uniform int SwapChannelsSrc;
uniform float fWidth;
uniform float fFade;
uniform float fFadeRange;
uniform float fScale;
uniform float fColR;
uniform float fColG;
uniform float fColB;
uniform int nInvert;
float Hue(vec3 c) {
    float mx = max(max(c.r, c.g), c.b), chroma = mx - min(min(c.r, c.g), c.b);
    if (chroma <= 0.0) return 0.0;
    float h;
    if (c.b == mx) {
        h = (c.g - c.r) / chroma;
        if (h < 0.0) h += 6.0;
    } else if (c.g == mx) {
        h = 2.0 + (c.r - c.b) / chroma;
    } else {
        h = 4.0 + (c.b - c.g) / chroma;
    }
    return h / 6.0;
}
void main() {
    vec4 c = TR_SWAP(SwapChannelsSrc, texture2D(Texture0_texture, texCoord0));
    vec3 key = vec3(fColR, fColG, fColB);
    float hd = abs(Hue(key) - Hue(c.rgb));
    if (hd > 0.5) hd = 1.0 - hd;
    vec3 d = c.rgb - key;
    float D = (dot(d, d) + 6.0 * hd) / 6.0;
    float k = D < fWidth ? 1.0 : (D > fFade ? 0.0 : 1.0 - (D - fWidth) * fFadeRange);
    k *= fScale;
    if (nInvert == 1) k = 1.0 - k;
    gl_FragColor = vec4(k);
}
)GLSL";

// The twisted source mixed over the source by the key (Texture1); the
// matrix rows as in the saturation twist of the tone effects: input blue,
// green and red to output blue, green and red.
const char kFragmentColorEQFinal[] = TR_GLSL_PRELUDE R"GLSL(
varying vec2 texCoord0;
varying vec2 texCoord1;
uniform int SwapChannelsSrc0;
uniform vec3 colorMatrix1;
uniform vec3 colorMatrix2;
uniform vec3 colorMatrix3;
uniform vec3 colorMatrix4;
void main() {
    vec4 c = TR_SWAP(SwapChannelsSrc0, texture2D(Texture0_texture, texCoord0));
    float k = texture2D(Texture1_texture, texCoord1).r;
    vec3 bgr = c.b * colorMatrix1 + c.g * colorMatrix2 + c.r * colorMatrix3 + colorMatrix4;
    vec3 twisted = clamp(bgr.zyx, 0.0, 1.0);
    gl_FragColor = vec4(clamp(mix(c.rgb, twisted, k), 0.0, 1.0), c.a);
}
)GLSL";

const GPUHelper::ShaderStruct ssFragmentColorEQ = GLSLBlock(kFragmentColorEQ);
// The offset in colorMatrix4 is added once, after the three products, and the twisted colour is
// clamped before the mix, so an overshooting twist cannot pull a half-selected pixel further than
// full white or black would.
const GPUHelper::ShaderStruct ssFragmentColorEQFinal = GLSLBlock(kFragmentColorEQFinal);

// Eight pixels of the source twisted (as the toolkit's 8-bit twist: k with
// 0.5 added to the offsets) and mixed over the source by the key bytes m
// (or 255 - m when inverted), as MixRowByMask does; source alpha kept.
template <int B, int G, int R, int A>
struct TwistOverEight {
    using L = Eight::Layout<B, G, R, A>;
    Eight::Twist twist;
    // Held as a flag rather than applied to the key, so the key plane stays as it was built and no
    // separate inversion pass is needed.
    bool invert;

    COLOURFX_AVX2 TwistOverEight(const float* k, bool inv) : twist(Eight::LoadTwist(k)), invert(inv) {}

    // Twisted and source words must be handed over in the same blue, green, red order, since the
    // mix pairs them word by word. The two weights add up to 255: a key byte of 64 gives 64 parts
    // twisted and 191 parts source, and swapping them for the inverted case gives 191 and 64.
    COLOURFX_AVX2_INLINE void operator()(const uint8_t* s, const uint8_t* m, uint8_t* d) const {
        const __m256i p = Eight::Load(s);
        const __m256i bi = L::Blue(p), gi = L::Green(p), ri = L::Red(p);
        const __m256 b = _mm256_cvtepi32_ps(bi), g = _mm256_cvtepi32_ps(gi), r = _mm256_cvtepi32_ps(ri);
        const Eight::Words over = Eight::ToWords(Eight::TwistChannel(twist, 0, b, g, r),
                                                 Eight::TwistChannel(twist, 1, b, g, r),
                                                 Eight::TwistChannel(twist, 2, b, g, r));
        const Eight::Words under = Eight::ToWords(bi, gi, ri);
        __m256i mw = Eight::MaskWords(m), nw = _mm256_sub_epi16(_mm256_set1_epi16(255), mw);
        if (invert) std::swap(mw, nw);
        Eight::Store(d, Eight::Join<L>(Eight::Mix(over, under, mw, nw), p));
    }
};

// Requires AVX2, so callers must have tested for it. The matrix is loaded once into the step
// object and reused for each row; the frames are walked by row number, which leaves their
// orientation to RowOf.
template <int B, int G, int R, int A>
COLOURFX_AVX2 void TwistOverRows(const CFrame& src, const CFrame& key, CFrame& dst, int w, int h, const float* k,
                                 bool invert) {
    const TwistOverEight<B, G, R, A> step(k, invert);
    for (int y = 0; y < h; ++y)
        Eight::Rows(step, RowOf<const uint8_t>(src, y), RowOf<const uint8_t>(key, y), RowOf<uint8_t>(dst, y), w);
}

}  // namespace

const GPUHelper::ShaderStruct* const CColorEQ2::s_VertexList[3] = {&CommonShaders::ssVertexDefault,
                                                                   &CommonShaders::ssVertexBiTexture, nullptr};
const GPUHelper::ShaderStruct* const CColorEQ2::s_FragmentList[3] = {&ssFragmentColorEQ, &ssFragmentColorEQFinal,
                                                                     nullptr};

CColorEQ2::CColorEQ2() = default;

// The render needs the toolkit blur to soften its key, so the effect reports support only when
// both toolkit passes have it.
bool CColorEQ2::ToolkitSupported() {
    return GPUProcessors::CCopy(this).IsSupported() && GPUProcessors::CBlur(this).IsSupported();
}

float CColorEQ2::KeyXScale(const RenderInfo* info) {
    AspectHelper aspect;
    aspect.Init(info, false, false);
    const float field = info && info->field != 3 ? 2.0f : 1.0f;
    // Not truncated: an aspect below 1 still softens (a zero scale would not).
    return field * aspect.m_fAspect;
}

// Returns false on a non-finite slider before anything is allocated or written. The key holds one
// value per pixel, a byte for 8-bit samples and a float for float samples, and covers just the
// region that source and destination have in common.
template <class Sample>
bool CColorEQ2::RenderT(CpuRender& r) {
    const ParamValues& p = r.params;
    if (!SlidersFinite(p, {kRange, kFade, kSoften, kSaturation, kBrightness, kContrast})) return false;
    const int w = RegionWidth(r.src, r.dst), h = RegionHeight(r.src, r.dst);
    using Plane = PlaneOf<Sample>;
    CFrame key, src;
    if (!key.Init(w, h, sizeof(Plane), &r.allocator, kIsFloat<Sample> ? PF_Plane32F : PF_Plane8, r.src.flipped,
                  false) ||
        !src.Init(&r.src, 0, 0, w, h, r.src.flipped, false))
        return false;
    // The key, softened here (any frame size) rather than by the key mask.
    if (!CVectorKeyMask().Process(&src, &key, 1, &r.allocator, p.Color(kColor), p.Slider(kRange), p.Slider(kFade),
                                  0, 1.0f))
        return false;
    const float soften = p.Slider(kSoften);
    // The blur grows with the picture so that a preview and a full render look alike: a height of
    // 1000 with Soften 0.5 gives 1000 * 0.5 * 0.2 = 100 vertically, and twice that horizontally
    // for a field render with square pixels. At 0.01 or below the key stays as sharp as it was
    // computed.
    if (soften > 0.01f) {
        const float Y = h * soften * 0.2f;
        if (!BlurReplicated(key, key, KeyXScale(r.info) * Y, Y, &r.allocator)) return false;
    }

    CColorTwist twist;
    CColorTwist::Twist t;
    // The matrix is requested for the source's own pixel format because the twist is applied to
    // raw samples here, without first scaling them to a common range.
    twist.GetMatrix(p.Slider(kContrast), p.Slider(kBrightness), p.Slider(kSaturation), 0.5f, r.src.format, t, true);
    static const bool vector = HasAVX2();
    if constexpr (!kIsFloat<Sample>) {
        if (vector) {
            // Twist, inversion of the key and mix in one pass over each row.
            float k[12];
            // Only the fourth entry of each row is an offset, so only j == 3 receives the 0.5;
            // adding it to the gains would change the colours.
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 4; ++j) k[i * 4 + j] = t[i][j] + (j == 3 ? 0.5f : 0.0f);
            // The shifts say where blue, green, red and alpha sit in a pixel read as a 32-bit
            // word: video samples have blue in the lowest byte and alpha in the highest, the other
            // 8-bit layout has them the other way round.
            if (std::is_same<Sample, VideoSample>::value)
                TwistOverRows<0, 8, 16, 24>(src, key, r.dst, w, h, k, p.Check(kInvert));
            else
                TwistOverRows<24, 16, 8, 0>(src, key, r.dst, w, h, k, p.Check(kInvert));
            return true;
        }
    }
    // Reached by float samples, and by 8-bit ones without AVX2. The key itself is inverted here,
    // after softening, because the row mix below takes it as it stands; the vector branch has
    // already returned, so it is not inverted twice.
    if (p.Check(kInvert) && !Processors::CInvert().Process(&key, &key)) return false;
    // Row by row: the twisted row mixed over the source row by the key, so
    // that a render in place reads each source row before writing it.
    std::vector<Sample> twisted(static_cast<size_t>(w));
    CFrame twistedRow;
    // Wraps the vector's memory as a frame one row high, so the vector has to outlive it and keep
    // its size. The same buffer is overwritten for each row.
    twistedRow.Init(reinterpret_cast<uint8_t*>(twisted.data()), w, 1, w * int(sizeof(Sample)), sizeof(Sample),
                    r.src.format, r.src.flipped, false);
    // A twist that fails at row y ends the render with the rows before it already written to the
    // destination.
    for (int y = 0; y < h; ++y) {
        CFrame row;
        if (!row.Init(&src, 0, y, w, 1, src.flipped, false) || !CColorTwist::ApplyTwist(&row, &twistedRow, t))
            return false;
        MixRowByMask(twisted.data(), RowOf<const Sample>(src, y), RowOf<const Plane>(key, y), RowOf<Sample>(r.dst, y),
                     w);
    }
    return true;
}

// Returns early only until the key texture exists. From then on failures are carried in ok, so
// that the later passes are skipped but the texture is still freed.
bool CColorEQ2::RenderPass(GpuRender& r) {
    const ParamValues& p = r.params;
    if (!SlidersFinite(p, {kRange, kFade, kSoften, kSaturation, kBrightness, kContrast}) || !m_pHostGL) return false;
    // The fourth power gives fine control at the low end: Range 0.5 selects distances up to
    // 0.0625, and only Range 1 reaches the full distance of 1.
    const float w4 = [&] {
        const float v = p.Slider(kRange) * p.Slider(kRange);
        return v * v;
    }();
    const float f2 = p.Slider(kFade) * p.Slider(kFade);
    // Fade moves the outer edge from the inner one towards 1, again by a fourth power. With Range
    // and Fade at 0.5 it is 0.9375 * 0.0625 + 0.0625 = 0.121. When Fade is 0 both edges meet, and
    // the small step keeps 1 / (fade - w4) finite.
    float fade = (1 - w4) * f2 * f2 + w4;
    if (!(fade > w4)) fade = w4 + 0.00001f;
    const uint32_t colour = p.Color(kColor);

    TextureParams key;
    std::memset(&key, 0, sizeof(key));
    if (!m_pHostGL->CreateTexture(m_pContext, &key, "colour key", r.src->width, r.src->height, r.src->format,
                                  nullptr, 0, nullptr))
        return false;
    // The key takes over the source's orientation, since the final quad samples both textures over
    // the same area and they have to line up.
    key.flipped = r.src->flipped;
    bool ok = SinglePass(
        CommonShaders::ssVertexDefault, ssFragmentColorEQ, r.src, &key, [](TextureParams&) {},
        [&](GLShaderProgram& program) {
            program.SetFloat1("fWidth", w4);
            program.SetFloat1("fFade", fade);
            program.SetFloat1("fFadeRange", 1 / (fade - w4));
            program.SetFloat1("fScale", 1);
            program.SetFloat1("fColR", (colour & 0xFF) / 255.0f);
            program.SetFloat1("fColG", ((colour >> 8) & 0xFF) / 255.0f);
            program.SetFloat1("fColB", ((colour >> 16) & 0xFF) / 255.0f);
            program.SetInt1("nInvert", p.Check(kInvert) ? 1 : 0);
        },
        [&](GLShaderProgram&) { return DrawSource(*r.src); });
    // The key is inverted in its program: the blur of 1 - k is 1 minus the
    // blur of k, so the order does not matter.
    const float soften = p.Slider(kSoften);
    if (ok && soften > 0.01f) {
        // The toolkit blur takes whole numbers, so the fraction is dropped: 1080 lines at Soften
        // 0.38 give 82.08, used as 82. The smaller of the two heights is taken, as the CPU render
        // does through its common region.
        const float Y = std::min(r.src->height, r.dst->height) * soften * 0.2f;
        SetGLStates();
        ConfigProjectionMatrix(10, 10);
        ConfigModelViewMatrix();
        ok = GPUProcessors::CBlur(this).Process(key, key, static_cast<int>(KeyXScale(r.info) * Y),
                                                static_cast<int>(Y), nullptr, true);
    }
    CColorTwist twist;
    CColorTwist::Twist m;
    // A float format is named whatever the textures hold, because the shader sees channels scaled
    // to 0..1 and needs its offsets on that scale.
    twist.GetMatrix(p.Slider(kContrast), p.Slider(kBrightness), p.Slider(kSaturation), 0.5f, PF_BGRA32F, m, false);
    ok = ok && SinglePass(
                   CommonShaders::ssVertexBiTexture, ssFragmentColorEQFinal, r.src, r.dst, [](TextureParams&) {},
                   [&](GLShaderProgram& program) {
                       program.SetInt1("SwapChannelsSrc0", IsAlphaFirst(r.src->format) ? 1 : 0);
                       // Each vector is one matrix column read from the bottom up: it holds what
                       // one input channel adds to output blue, green and red. Column 2 goes with
                       // input blue, column 0 with input red, and column 3 is the offset.
                       program.SetFloat3("colorMatrix1", m[2][2], m[1][2], m[0][2]);
                       program.SetFloat3("colorMatrix2", m[2][1], m[1][1], m[0][1]);
                       program.SetFloat3("colorMatrix3", m[2][0], m[1][0], m[0][0]);
                       program.SetFloat3("colorMatrix4", m[2][3], m[1][3], m[0][3]);
                   },
                   [&](GLShaderProgram&) { return BuildQuad(*r.src, key, false); });
    m_pHostGL->FreeTexture(key);
    return ok;
}
