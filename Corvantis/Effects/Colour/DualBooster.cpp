/*
 * Grades the dark and the bright parts of a picture separately: a pixel gets two colour twists,
 * one for each band, and a mask made from its luma mixes them, the light twist weighted by the
 * mask and the dark one by the remainder. RenderT does this on the processor with a float row, an
 * AVX2 row or a plain 8-bit row, while RenderPass gives the same centre and gain to a single
 * shader. Both refuse non-finite sliders before they draw, then shape the values with Ease and
 * CrossoverGain. With "Test" on, the mask itself is shown as grey.
 */
#include "DualBooster.h"

#include "BaseShaderHelper.h"
#include "ColourCommon.h"
#include "ColourVector.h"
#include "GPUProcessors.h"
#include "Processors.h"

#include <cstring>
#include <type_traits>
#include <vector>

using namespace EffectTable;
using namespace ColourFx;
using Processors::CColorTwist;

// Group entries take up indices like the sliders do, so "Center" is 1 and the first "Color" is 6.
// The tooltips, the preset rows and the index constants below count in this same order; inserting
// or moving an entry means changing all of them together.
const ParamDef CDualBooster::s_Params[13] = {
    Group("Balance", false, 0, 0, -18, 30),
    Slider("Center", -100, 100, 0.5f, 11, 19, 48, 30),
    Slider("Blend", 0, 100, 0.5f, 11, 119, 48, 30),
    Check("Test", false, 11, 208, 114, 10),
    Group("Balance", true, 0, 0, 70, 240),
    Group("Dark", false, 200, 150, -18, 30),
    Slider("Color", -100, 100, 0.5f, 91, 19, 48, 30),
    Slider("Brightness", -100, 100, 0.5f, 91, 119, 48, 30),
    Group("Dark", true, 80, 0, 70, 240),
    Group("Light", false, 200, 240, -18, 30),
    Slider("Color", -100, 100, 0.5f, 171, 19, 48, 30),
    Slider("Brightness", -100, 100, 0.5f, 171, 119, 48, 30),
    Group("Light", true, 160, 0, 70, 240),
};

// One entry for each parameter, in the order of s_Params, with null where there is no text.
const char* const CDualBooster::s_szToolTips[13] = {
    "Defines where luminance is split between Dark and Light bands",
    "Low values for light, high values for dark",
    "Sets gradation of the crossover between light and dark",
    "Test",
    "Defines where luminance is split between Dark and Light bands",
    nullptr,
    "Adjusts amount of color",
    "Adjusts level of brightness ",
    nullptr,
    nullptr,
    "Adjusts amount of color",
    "Adjusts level of brightness ",
    nullptr,
};

// Name i belongs to row i of s_llPresetData, so the two tables must be reordered together.
const char* const CDualBooster::s_szPresetNames[14] = {
    "Add Pop",        "Dark Shadows",      "Faux Snow",       "Horrify",  "Mask of Pain",
    "Monochrome Madness", "Negatron",      "Reset to None",   "Silver Extreme", "Somewhat Artistic",
    "Unique Contrast", "Weirdish",         "White Out",       "Zest",
};

// A preset row from its six slider values; groups and "Test" hold 0.
#define DB_PRESET(center, blend, darkColor, darkBright, lightColor, lightBright)                              \
    {                                                                                                         \
        0, Float(center), Float(blend), 0, 0, 0, Float(darkColor), Float(darkBright), 0, 0, Float(lightColor), \
            Float(lightBright), 0                                                                             \
    }

// In the "Reset to None" row all sliders are 0.5, which Ease leaves at 0.5. The dark and light
// twists are then built from equal arguments, so the mix gives the same colour whatever the mask
// holds.
const uint64_t CDualBooster::s_llPresetData[14][13] = {
    DB_PRESET(0.6101f, 0.4501f, 0.8501f, 0.4251f, 0.4001f, 0.6751f),
    DB_PRESET(0.8751f, 0.8001f, 1.0001f, 0.0f, 0.7001f, 1.0f),
    DB_PRESET(0.0f, 0.4051f, 0.605f, 1.0f, 0.585f, 0.2501f),
    DB_PRESET(0.0f, 0.9001f, 1.0f, 1.0f, 1.0f, 0.0f),
    DB_PRESET(0.1251f, 0.5001f, 1.0f, 1.0001f, 1.0f, 0.0001f),
    DB_PRESET(0.4001f, 1.0f, 0.0f, 0.9951f, 0.0001f, 0.1001f),
    DB_PRESET(0.0f, 0.7501f, 0.6251f, 0.8751f, 1.0f, 0.0501f),
    DB_PRESET(0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f),
    DB_PRESET(0.6251f, 0.7501f, 0.0001f, 1.0f, 0.0f, 0.0f),
    DB_PRESET(0.2501f, 0.7501f, 0.0001f, 0.4751f, 0.6751f, 0.5251f),
    DB_PRESET(0.5001f, 1.0f, 0.7501f, 0.2501f, 0.2501f, 0.7501f),
    DB_PRESET(0.1251f, 0.7501f, 1.0001f, 1.0f, 1.0f, 0.2501f),
    DB_PRESET(0.6501f, 0.0501f, 0.0001f, 1.0f, 1.0f, 0.2501f),
    DB_PRESET(0.4251f, 0.2501f, 1.0f, 0.2501f, 1.0f, 0.8001f),
};

#undef DB_PRESET

namespace {

// Positions in s_Params. "Color" and "Brightness" occur there twice, so the index alone tells the
// dark slider from the light one.
enum : unsigned { kCenter = 1, kBlend = 2, kTest = 3, kDarkColor = 6, kDarkBright = 7, kLightColor = 10,
                  kLightBright = 11 };

// The luma mask, the dark and light twists (rows blue, green, red; columns
// blue, green, red, offset) and the mix. Uniform matrices are 4 x 4 with a
// zero last row. With bIntegerMask the mask follows the CPU's 8-bit
// integer steps (floor divisions standing for the shifts).
const char kFragmentBrightnessEQ[] = TR_GLSL_PRELUDE R"GLSL(
varying vec2 texCoord0;
uniform int SwapChannelsSrc;
uniform int bTestMask;
uniform float fOffset;
uniform float fSmooth;
uniform mat4 MatA;
uniform mat4 MatB;
uniform int bIntegerMask;
void main() {
    vec4 c = TR_SWAP(SwapChannelsSrc, texture2D(Texture0_texture, texCoord0));
    float m;
    if (bIntegerMask == 1) {
        float y = floor(dot(floor(c.rgb * 255.0 + 0.5), vec3(76.0, 149.0, 30.0)) / 256.0);
        float d = floor(fOffset * 256.0);
        m = clamp(d + floor((y - d) * floor(fSmooth * 256.0) / 256.0), 0.0, 255.0) / 255.0;
    } else {
        float y = dot(c.rgb, vec3(0.298, 0.586, 0.113));
        m = clamp((y - fOffset) * fSmooth + fOffset, 0.0, 1.0);
    }
    vec3 rgb = vec3(m);
    if (bTestMask != 1) {
        vec4 bgr = vec4(c.bgr, 1.0);
        vec3 dark = clamp((MatA * bgr).xyz, 0.0, 1.0);
        vec3 light = clamp((MatB * bgr).xyz, 0.0, 1.0);
        rgb = mix(dark, light, m).zyx;
    }
    gl_FragColor = vec4(rgb, c.a);
}
)GLSL";

const GPUHelper::ShaderStruct ssFragmentBrightnessEQ = GLSLBlock(kFragmentBrightnessEQ);

// The mask of one row: 8-bit from D = c * 256 and E = K * 256 in integers,
// float directly.
template <class S>
void MaskRow(const S* s, PlaneOf<S>* m, int w, float center, float gain) {
    if constexpr (kIsFloat<S>) {
        for (int x = 0; x < w; ++x) m[x] = Clamp01((LumaF(s[x].r, s[x].g, s[x].b) - center) * gain + center);
    } else {
        // With center 0.5 and gain 3.375, D is 128 and E is 864. A luma of 100 gives (-28 * 864)
        // >> 8 = -95, as the shift rounds -94.5 down, and so a mask of 33. A luma equal to D gives
        // D itself: the ramp turns about the centre, not about half grey.
        const int D = static_cast<int>(center * 256), E = static_cast<int>(gain * 256);
        for (int x = 0; x < w; ++x) {
            const int y = Luma8(s[x].r, s[x].g, s[x].b);
            m[x] = static_cast<uint8_t>(ClampByte(D + (((y - D) * E) >> 8)));
        }
    }
}

}  // namespace

// The lists end with null and name the same two shaders that RenderPass hands to SinglePass.
const GPUHelper::ShaderStruct* const CDualBooster::s_VertexList[2] = {&CommonShaders::ssVertexDefault, nullptr};
const GPUHelper::ShaderStruct* const CDualBooster::s_FragmentList[2] = {&ssFragmentBrightnessEQ, nullptr};

CDualBooster::CDualBooster() = default;

// Lets the toolkit's copy processor answer for the whole effect.
bool CDualBooster::ToolkitSupported() { return GPUProcessors::CCopy(this).IsSupported(); }

// Bends a slider value about its middle: 0, 0.5 and 1 stay where they are, and values between move
// towards 0.5 along a parabola. For 0.75, d is 0.5 and the result 0.625; for 0.25 it is 0.375. The
// curve is flat at 0.5, so small moves around neutral change little, and steepest at the ends.
float CDualBooster::Ease(float x) {
    if (x > 0.5f) {
        const float d = 2 * (x - 0.5f);
        return 0.5f + 0.5f * d * d;
    }
    const float d = 2 * (0.5f - x);
    return 0.5f - 0.5f * d * d;
}

// Slope of the mask ramp, falling as the blend rises: 0 gives 1.5 cubed = 3.375, a short
// crossover, and 1 gives 1.2 cubed = 1.728, a longer one. It stays above 1 over that range, so the
// mask is always steeper than the luma itself.
float CDualBooster::CrossoverGain(float blend) {
    const float k = 1.5f - 0.3f * blend;
    return k * k * k;
}

namespace {

// One row of 8-bit pixels read as 32-bit words (colour bytes at shifts B, G,
// R, alpha at A): the mask, the dark and the light twist and their mix in
// one pass (the row of processors without AVX2). k holds the dark then the light twist (blue, green, red rows)
// with 0.5 added to the offsets: each twisted byte is rounded and saturated
// as the toolkit's twist does.
#define COLOURFX_INLINE __attribute__((always_inline)) inline
// A twisted byte: clamped to 0..255 and truncated (the offsets carry the 0.5).
COLOURFX_INLINE int32_t Version(float v) {
    // The comparison is false for NaN, which therefore becomes 0 before the integer conversion,
    // where it would be undefined.
    v = v > 0.0f ? v : 0.0f;
    v = v < 255.0f ? v : 255.0f;
    return static_cast<int32_t>(v);
}
// (light * m + dark * n) / 255 rounded to nearest.
COLOURFX_INLINE uint32_t Mix(int32_t light, int32_t dark, int32_t m, int32_t n) {
    // Since m + n is 255, the sum is at most 255 * 255 + 128 and the two shifts replace a division
    // by 255. Light 200 and dark 100 with m = 33 give 28800 + 128 = 28928, then (28928 + 113) >> 8
    // = 113, the rounded value of 112.94.
    const uint32_t v = static_cast<uint32_t>(light * m + dark * n) + 128;
    return (v + (v >> 8)) >> 8;
}

// The row pointers are declared __restrict, so s and d must not overlap; RenderT passes a copied
// source row when it renders in place.
template <int B, int G, int R, int A>
COLOURFX_INLINE void BoostRow8(const uint8_t* __restrict s, uint8_t* __restrict d, int w, const float* k, int D,
                               int E) {
    float t[24];
    for (int i = 0; i < 24; ++i) t[i] = k[i];
    // The mask's integer steps in float (exact below 2^24): truncation and a
    // correction below zero stand for the arithmetic shifts.
    const float fD = static_cast<float>(D), fE = static_cast<float>(E) * (1.0f / 256);
    for (int x = 0; x < w; ++x) {
        uint32_t p;
        std::memcpy(&p, s + 4 * x, 4);
        const float b = static_cast<float>(static_cast<int32_t>((p >> B) & 0xFF));
        const float g = static_cast<float>(static_cast<int32_t>((p >> G) & 0xFF));
        const float r = static_cast<float>(static_cast<int32_t>((p >> R) & 0xFF));
        // The weighted sum is a whole number of at most 255 * 255 = 65025 and the scale is a power
        // of two, so nothing is rounded before the truncation and the result equals Luma8.
        const int32_t y = static_cast<int32_t>((76.0f * r + 149.0f * g + 30.0f * b) * (1.0f / 256));
        const float e = (static_cast<float>(y) - fD) * fE;
        const int32_t te = static_cast<int32_t>(e);
        // Truncation goes towards zero but the shift in MaskRow goes down, so one is taken off
        // when te lies above e. With e = -94.5, te is -94 and the step becomes -95; when e is
        // whole, nothing is taken off.
        int32_t m = D + te - (static_cast<float>(te) > e ? 1 : 0);
        m = m < 0 ? 0 : m;
        m = m > 255 ? 255 : m;
        const int32_t n = 255 - m;
        const uint32_t ob = Mix(Version(t[12] * b + t[13] * g + t[14] * r + t[15]),
                                Version(t[0] * b + t[1] * g + t[2] * r + t[3]), m, n);
        const uint32_t og = Mix(Version(t[16] * b + t[17] * g + t[18] * r + t[19]),
                                Version(t[4] * b + t[5] * g + t[6] * r + t[7]), m, n);
        const uint32_t orr = Mix(Version(t[20] * b + t[21] * g + t[22] * r + t[23]),
                                 Version(t[8] * b + t[9] * g + t[10] * r + t[11]), m, n);
        // Alpha is carried over in place from the source word. The mixed values are within 0..255,
        // so no channel spills into its neighbour.
        const uint32_t q = (p & (0xFFu << A)) | (ob << B) | (og << G) | (orr << R);
        std::memcpy(d + 4 * x, &q, 4);
    }
}

// BoostRow8 eight pixels a step with the same arithmetic: the mask in
// single precision, both twists clamped and truncated, the mix in 16-bit
// lanes.
template <int B, int G, int R, int A>
struct BoostEight {
    using L = Eight::Layout<B, G, R, A>;
    // The constants are spread over all lanes once for each row, in the constructor, and then
    // reused for each group of eight pixels.
    Eight::Twist dark, light;
    __m256 fD, fE;
    __m256i D;

    COLOURFX_AVX2 BoostEight(const float* k, int d, int e)
        : dark(Eight::LoadTwist(k)), light(Eight::LoadTwist(k + 12)), fD(_mm256_set1_ps(static_cast<float>(d))),
          fE(_mm256_set1_ps(static_cast<float>(e) * (1.0f / 256))), D(_mm256_set1_epi32(d)) {}

    // The unnamed second pointer is the mask row that Eight::Rows can pass along; here it is null,
    // because the mask is worked out from the pixels themselves.
    COLOURFX_AVX2_INLINE void operator()(const uint8_t* s, const uint8_t*, uint8_t* d) const {
        const __m256i p = Eight::Load(s);
        const __m256 b = _mm256_cvtepi32_ps(L::Blue(p)), g = _mm256_cvtepi32_ps(L::Green(p)),
                     r = _mm256_cvtepi32_ps(L::Red(p));
        // Luma and mask: truncation, then one less where it rounded up.
        __m256 y = _mm256_mul_ps(g, _mm256_set1_ps(149.0f));
        // Fusing these steps cannot alter the luma: all the partial sums are whole numbers far
        // below 2^24 and so exact in single precision.
        y = _mm256_fmadd_ps(r, _mm256_set1_ps(76.0f), y);
        y = _mm256_fmadd_ps(b, _mm256_set1_ps(30.0f), y);
        y = _mm256_round_ps(_mm256_mul_ps(y, _mm256_set1_ps(1.0f / 256)), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
        const __m256 e = _mm256_mul_ps(_mm256_sub_ps(y, fD), fE);
        const __m256i te = _mm256_cvttps_epi32(e);
        // A true comparison fills its lane with ones, which is -1 as an integer, so adding it
        // below takes one off exactly where truncation went up.
        const __m256i below = _mm256_castps_si256(_mm256_cmp_ps(_mm256_cvtepi32_ps(te), e, _CMP_GT_OQ));
        __m256i m = _mm256_add_epi32(_mm256_add_epi32(D, te), below);
        m = _mm256_min_epi32(_mm256_max_epi32(m, _mm256_setzero_si256()), _mm256_set1_epi32(255));
        // The mask is held to 0..255 before it is packed, so n = 255 - m cannot go negative and
        // each 16-bit sum in the mix stays within 65153, which fits an unsigned lane.
        const __m256i mw = Eight::LanesToWords(m), nw = _mm256_sub_epi16(_mm256_set1_epi16(255), mw);
        const Eight::Words under = Eight::ToWords(Eight::TwistChannel(dark, 0, b, g, r),
                                                  Eight::TwistChannel(dark, 1, b, g, r),
                                                  Eight::TwistChannel(dark, 2, b, g, r));
        const Eight::Words over = Eight::ToWords(Eight::TwistChannel(light, 0, b, g, r),
                                                 Eight::TwistChannel(light, 1, b, g, r),
                                                 Eight::TwistChannel(light, 2, b, g, r));
        // The light words go in as over and get the weight m; swapping the two would exchange the
        // bands. Alpha comes from p, loaded before this store, which is what allows d to equal s.
        Eight::Store(d, Eight::Join<L>(Eight::Mix(over, under, mw, nw), p));
    }
};

using BoostRowFn = void (*)(const uint8_t*, uint8_t*, int, const float*, int, int);

// This wrapper carries the AVX2 and FMA target itself, because the always-inline helpers can only
// be inlined into a function built for those instructions. It must not be called unless HasAVX2()
// is true.
template <int B, int G, int R, int A>
COLOURFX_AVX2 void BoostRowAVX2(const uint8_t* s, uint8_t* d, int w, const float* k, int D, int E) {
    Eight::Rows(BoostEight<B, G, R, A>(k, D, E), s, nullptr, d, w);
}
template <int B, int G, int R, int A>
void BoostRowPlain(const uint8_t* s, uint8_t* d, int w, const float* k, int D, int E) {
    BoostRow8<B, G, R, A>(s, d, w, k, D, E);
}

// The vector row where the processor has it; it reads each group of pixels
// before writing it, so it also renders in place.
template <int B, int G, int R, int A>
BoostRowFn BoostRowFor(bool& inPlace) {
    // The processor is asked once for each layout and the answer kept; initialising a local static
    // is thread-safe, so concurrent renders may arrive here together.
    static const bool vector = HasAVX2();
    inPlace = vector;
    return vector ? &BoostRowAVX2<B, G, R, A> : &BoostRowPlain<B, G, R, A>;
}

// The float form of one row: mask, both twists (clamped to 0..1) and the mix.
template <class S>
void BoostRowFloat(const S* s, S* d, int w, const CColorTwist::Twist dark, const CColorTwist::Twist light,
                   float center, float gain) {
    // The pixel is copied before d[x] is written, so s and d may be the same row. The twists are
    // clamped before the mix, so an overshoot in one band cannot leak into the other through the
    // mask.
    for (int x = 0; x < w; ++x) {
        const S p = s[x];
        const float m = Clamp01((LumaF(p.r, p.g, p.b) - center) * gain + center);
        float c[3];  // blue, green, red
        for (int i = 0; i < 3; ++i) {
            const float u = Clamp01(dark[i][0] * p.b + dark[i][1] * p.g + dark[i][2] * p.r + dark[i][3]);
            const float o = Clamp01(light[i][0] * p.b + light[i][1] * p.g + light[i][2] * p.r + light[i][3]);
            c[i] = Clamp01(u + (o - u) * m);
        }
        S q = p;
        q.b = c[0], q.g = c[1], q.r = c[2];
        d[x] = q;
    }
}

}  // namespace

// Works on the common region of source and destination. Returns false, with nothing written, when
// a slider is not finite: such a value could not be converted to the integers D and E. The rest of
// the method picks between the mask view, the float rows and the 8-bit rows.
template <class Sample>
bool CDualBooster::RenderT(CpuRender& r) {
    const ParamValues& p = r.params;
    if (!SlidersFinite(p, {kCenter, kBlend, kDarkColor, kDarkBright, kLightColor, kLightBright})) return false;
    const int w = RegionWidth(r.src, r.dst), h = RegionHeight(r.src, r.dst);
    // Within the sliders (held there by the skeleton), the 8-bit rows'
    // integers do not overflow.
    const float center = p.Slider(kCenter), gain = CrossoverGain(p.Slider(kBlend));

    if (p.Check(kTest)) {
        // One row of mask serves the whole picture. It is filled from the source row before that
        // row's output is written, and alpha is read before its pixel is replaced, so this view
        // also works in place.
        std::vector<PlaneOf<Sample>> mask(static_cast<size_t>(w));
        for (int y = 0; y < h; ++y) {
            const Sample* s = RowOf<const Sample>(r.src, y);
            Sample* d = RowOf<Sample>(r.dst, y);
            MaskRow(s, mask.data(), w, center, gain);
            for (int x = 0; x < w; ++x) {
                Sample q;
                q.r = q.g = q.b = mask[x];
                q.a = s[x].a;
                d[x] = q;
            }
        }
        return true;
    }

    CColorTwist twist;
    CColorTwist::Twist dark, light;
    // Only brightness and colour differ between the two calls. The source format is passed along
    // because the coefficients must fit the sample range: the float rows clamp to 0..1 and the
    // 8-bit rows to 0..255.
    twist.GetMatrix(0.5f, Ease(p.Slider(kDarkBright)), Ease(p.Slider(kDarkColor)), 0.5f, r.src.format, dark, true);
    twist.GetMatrix(0.5f, Ease(p.Slider(kLightBright)), Ease(p.Slider(kLightColor)), 0.5f, r.src.format, light,
                    true);
    if constexpr (kIsFloat<Sample>) {
        for (int y = 0; y < h; ++y)
            BoostRowFloat(RowOf<const Sample>(r.src, y), RowOf<Sample>(r.dst, y), w, dark, light, center, gain);
    } else {
        float k[24];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 4; ++j) {
                // The half goes on the offset column alone and turns the later truncation into
                // rounding: 99.6 becomes 100.1 and is cut to 100. The dark twist fills k[0..11]
                // and the light one k[12..23], the order both row builds read.
                k[i * 4 + j] = dark[i][j] + (j == 3 ? 0.5f : 0.0f);
                k[12 + i * 4 + j] = light[i][j] + (j == 3 ? 0.5f : 0.0f);
            }
        bool inPlace = false;
        // The template arguments are the shifts of blue, green, red and alpha in a pixel word:
        // VideoSample has blue in the lowest byte, the other 8-bit sample has alpha there.
        const BoostRowFn row = std::is_same<Sample, VideoSample>::value ? BoostRowFor<0, 8, 16, 24>(inPlace)
                                                                         : BoostRowFor<24, 16, 8, 0>(inPlace);
        // The same truncation as in MaskRow, so that "Test" shows the mask the mix really uses.
        // Center and blend both at 0.5 give D = 128 and E = 629, from 2.460375 * 256 = 629.856.
        const int D = static_cast<int>(center * 256), E = static_cast<int>(gain * 256);
        // The plain row takes distinct rows: a render in place gives it a
        // copy of each source row.
        std::vector<uint8_t> copy(r.src.data == r.dst.data && !inPlace ? static_cast<size_t>(w) * 4 : 0);
        for (int y = 0; y < h; ++y) {
            const uint8_t* s = RowOf<const uint8_t>(r.src, y);
            // An empty buffer means no copy is needed. Otherwise the row is saved just before it
            // is overwritten, and one buffer is enough because no row reads another.
            if (!copy.empty()) s = static_cast<const uint8_t*>(std::memcpy(copy.data(), s, copy.size()));
            row(s, RowOf<uint8_t>(r.dst, y), w, k, D, E);
        }
    }
    return true;
}

// The shader counterpart of RenderT, with the same slider check and the same Ease and
// CrossoverGain shaping; the mask view is a uniform here and not a separate path.
bool CDualBooster::RenderPass(GpuRender& r) {
    const ParamValues& p = r.params;
    if (!SlidersFinite(p, {kCenter, kBlend, kDarkColor, kDarkBright, kLightColor, kLightBright})) return false;
    // Each twist in blue, green, red order as a 4 x 4 row-major matrix.
    float matA[16] = {}, matB[16] = {};
    CColorTwist twist;
    // MatA must hold the dark twist and MatB the light one, since the shader mixes from the first
    // to the second as the mask rises.
    const struct {
        unsigned color, bright;
        float* out;
    } sides[] = {{kDarkColor, kDarkBright, matA}, {kLightColor, kLightBright, matB}};
    for (const auto& side : sides) {
        CColorTwist::Twist t;
        // The float format is asked for whatever the source is, because the shader sees colours as
        // 0..1 and clamps both twists to that range.
        twist.GetMatrix(0.5f, Ease(p.Slider(side.bright)), Ease(p.Slider(side.color)), 0.5f, PF_BGRA32F, t, true);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 4; ++j) side.out[i * 4 + j] = t[i][j];
    }
    const float center = p.Slider(kCenter), gain = CrossoverGain(p.Slider(kBlend));
    const int test = p.Check(kTest) ? 1 : 0;
    return SinglePass(
        CommonShaders::ssVertexDefault, ssFragmentBrightnessEQ, r.src, r.dst, [](TextureParams&) {},
        [&](GLShaderProgram& program) {
            program.SetInt1("bTestMask", test);
            // For 8-bit sources the shader repeats the integer mask steps, floor included, so that
            // the bands split at the same luma as on the processor; other formats use the direct
            // float formula.
            program.SetInt1("bIntegerMask", r.src->format == PF_BGRA8 || r.src->format == PF_ARGB8 ? 1 : 0);
            program.SetFloat1("fOffset", center);
            program.SetFloat1("fSmooth", gain);
            // The arrays are filled row by row while GLSL stores matrices by column, hence the
            // true for transposing. Without it the offsets would land in the last row, which the
            // shader drops.
            program.SetMatf4("MatA", true, matA);
            program.SetMatf4("MatB", true, matB);
        },
        [&](GLShaderProgram&) { return DrawSource(*r.src); });
}
