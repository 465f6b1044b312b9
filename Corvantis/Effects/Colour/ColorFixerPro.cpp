/*
 * Neutralises a colour cast by scaling red, green and blue so that a sampled colour moves towards
 * grey, then adjusts saturation, brightness, film contrast and the white and black limits.
 * ReadSettings turns the sliders into the values that the renders share; from these come three
 * channel gains, a blend with luma, and an S-curve followed by an output curve. The 8-bit render
 * folds both curves into a 256-entry table and works in integers, with a plain and an AVX2 row.
 * The float render interpolates a finer table or computes the curves directly, and the GPU shader
 * evaluates the float steps itself.
 */
#include "ColorFixerPro.h"

#include "BaseShaderHelper.h"
#include "ColourCommon.h"
#include "ColourVector.h"
#include "Processors.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

using namespace EffectTable;
using namespace ColourFx;

// The sliders hold 0 to 1, and the two numbers before the default are the ends that are displayed.
// Max White at 1 therefore reads 255 and takes nothing off the top. The order must match the index
// enum, the tooltips and the preset columns.
const ParamDef CColorFixerPro::s_Params[7] = {
    Color("Sample", 0x00FF8080u, 0, 0, 198, 30),
    Slider("Correction", 0, 100, 1.0f, 66, 0, 198, 30),
    Slider("Saturation", -100, 100, 0.5f, 132, 0, 198, 30),
    Slider("Brightness", -100, 100, 0.5f, 0, 90, 198, 30),
    Slider("Film Gamma", 0, 100, 0.5f, 66, 90, 220, 30),
    Slider("Max White", 235, 255, 1.0f, 198, 90, 220, 30),
    Slider("Min Black", 0, 20, 0.0f, 132, 90, 198, 30),
};

const char* const CColorFixerPro::s_szToolTips[7] = {
    "Use to locate white value",
    "Sets strength of color correction",
    "Adjusts color strength",
    "Adjusts brightness of image",
    "Recreates the brightness behavior of film",
    "Sets how bright the brightest parts of image are",
    "Sets how dark the darkest parts of image are",
};

const char* const CColorFixerPro::s_szPresetNames[13] = {
    "Reset to None", "Add Pop", "Cool",     "Cool Down", "Indoors", "Outdoors", "Remove Blue",
    "Remove Green",  "Sepia",   "Touch Up", "Vibrant",   "Warm",    "Warm Up",
};

// The sample as red, green, blue bytes (alpha 0), packed red in the low byte.
#define CFP_RGB(r, g, b) ((uint64_t(b) << 16) | (uint64_t(g) << 8) | uint64_t(r))

// Row i belongs to preset name i, and the columns follow the parameter order: sample, correction,
// saturation, brightness, film gamma, max white, min black.
const uint64_t CColorFixerPro::s_llPresetData[13][7] = {
    {CFP_RGB(255, 255, 255), Float(0.0f), Float(0.5f), Float(0.5f), Float(0.0f), Float(1.0f), Float(0.0f)},
    {CFP_RGB(255, 255, 255), Float(0.0f), Float(0.5751f), Float(0.5f), Float(0.3001f), Float(0.0f), Float(1.0f)},
    {CFP_RGB(201, 160, 86), Float(1.0f), Float(0.3851f), Float(0.5001f), Float(0.7151f), Float(0.7833f),
     Float(0.3545f)},
    {CFP_RGB(213, 192, 154), Float(1.0f), Float(0.5001f), Float(0.5251f), Float(0.3501f), Float(1.0f), Float(0.0f)},
    {CFP_RGB(253, 207, 163), Float(1.0f), Float(0.59f), Float(0.5f), Float(0.505f), Float(0.0f), Float(0.3333f)},
    {CFP_RGB(189, 213, 254), Float(1.0f), Float(0.59f), Float(0.5f), Float(0.505f), Float(0.0f), Float(0.3052f)},
    {CFP_RGB(121, 207, 253), Float(1.0f), Float(0.5001f), Float(0.5f), Float(0.2501f), Float(0.3651f), Float(0.6f)},
    {CFP_RGB(150, 253, 203), Float(1.0f), Float(0.5001f), Float(0.5f), Float(0.2501f), Float(1.0f), Float(0.0f)},
    {CFP_RGB(29, 118, 226), Float(1.0f), Float(0.1751f), Float(0.5001f), Float(1.0f), Float(1.0f), Float(0.0f)},
    {CFP_RGB(209, 213, 198), Float(1.0f), Float(0.5501f), Float(0.5501f), Float(0.2501f), Float(0.785f),
     Float(0.205f)},
    {CFP_RGB(189, 213, 254), Float(0.245f), Float(0.575f), Float(0.425f), Float(1.0f), Float(0.442f),
     Float(0.2363f)},
    {CFP_RGB(84, 84, 203), Float(1.0f), Float(0.5151f), Float(0.5001f), Float(0.4851f), Float(1.0f), Float(0.67f)},
    {CFP_RGB(102, 122, 153), Float(1.0f), Float(0.5501f), Float(0.5001f), Float(0.4501f), Float(1.0f), Float(0.0f)},
};

#undef CFP_RGB

namespace {

enum : unsigned { kSample, kCorrection, kSaturation, kBrightness, kFilmGamma, kMaxWhite, kMinBlack };

// A limit slider at its far end moves white or black by 20 of 255 levels, so white drops to 235.
// The shader has the same number written out, and both must change together.
constexpr float kRangeStep = 0.078431375f;  // 20 / 255
constexpr double kPi = 3.141592653589793;

// The float steps of the per-pixel work; the output curve's constants are
// worked out once from b, c and d.
const char kFragmentImprovedColorbalance[] = TR_GLSL_PRELUDE R"GLSL(
varying vec2 texCoord0;
uniform int SwapChannelsSrc;
uniform vec3 colorMult;
uniform float fGrayScale;
uniform float fContrast;
uniform float fColorScale;
uniform float fWarp;
uniform float fOffset;
uniform float fWhiteLimit;
uniform float fBlackLimit;
const float PI = 3.1415927;
vec3 SCurve(float f, vec3 x) {
    return clamp(x * (1.0 - f) + (sin((x - 0.5) * PI) + 1.0) * 0.5 * f, 0.0, 1.0);
}
vec3 OutputCurve(vec3 x) {
    float p = pow(0.5, 2.0 * fOffset - 1.0);
    vec3 e = vec3(x.r > 0.0 ? pow(x.r, p) : 0.0, x.g > 0.0 ? pow(x.g, p) : 0.0, x.b > 0.0 ? pow(x.b, p) : 0.0);
    vec3 a = (1.0 - fWarp) * e + (sin((e - 0.5) * PI) + 1.0) * 0.5 * fWarp;
    vec3 l = 1.0 / (exp(6.0 * a - 3.0) + 1.0);
    vec3 film = 1.0 - (l / 0.90514827 - 0.047425874);
    float r = 1.0 - (fWhiteLimit + fBlackLimit) * 0.078431375;
    float g = min(1.0, (1.0 - r) * 6.5);
    return clamp(((1.0 - g) * a + film * g) * r + fBlackLimit * 0.078431375, 0.0, 1.0);
}
void main() {
    vec4 c = TR_SWAP(SwapChannelsSrc, texture2D(Texture0_texture, texCoord0));
    float y = dot(c.rgb, vec3(0.298, 0.586, 0.113));
    vec3 corrected = min(vec3(1.0), c.rgb * colorMult);
    vec3 mixed = clamp((corrected * fColorScale + y * fGrayScale) * 2.0, 0.0, 1.0);
    gl_FragColor = vec4(OutputCurve(SCurve(fContrast, mixed)), clamp(c.a, 0.0, 1.0));
}
)GLSL";

// Repeats the curves of GetContrast and OutputCurve in shader code. A change to either of those,
// or to the luma blend of the float render, has to be made here as well or GPU and CPU pictures
// will differ.
const GPUHelper::ShaderStruct ssFragmentImprovedColorbalance = GLSLBlock(kFragmentImprovedColorbalance);

}  // namespace

// Named (not anonymous) so that the render's lambdas may hold them.
namespace colorfixer {

// The values every path derives from the parameters.
struct Settings {
    // Packed with red in the low byte; the gain functions ignore the top byte.
    uint32_t sample;
    // The limits are stored as distances: white is 0 when Max White is at its top, black is 0 when
    // Min Black is at its bottom. v runs from -1 for grey through 0 for unchanged to 1. h is the
    // brightness gain, 1 at the middle of the slider.
    float correction, film, u, white, black, v, h;
};

// On false the settings may be only partly filled, so callers must stop. The last test catches a
// brightness that is finite itself but makes the power overflow a float.
bool ReadSettings(const ParamValues& p, Settings& s) {
    if (!SlidersFinite(p, {kCorrection, kSaturation, kBrightness, kFilmGamma, kMaxWhite, kMinBlack})) return false;
    s.sample = p.Color(kSample);
    s.correction = p.Slider(kCorrection);
    s.film = p.Slider(kFilmGamma);
    // Narrows brightness to 0.15..0.85 around an unchanged middle. It then acts twice, as the gain
    // h below and as the exponent of the output curve.
    s.u = (p.Slider(kBrightness) - 0.5f) * 0.7f + 0.5f;
    s.white = 1 - p.Slider(kMaxWhite);
    s.black = p.Slider(kMinBlack);
    s.v = 2 * p.Slider(kSaturation) - 1;
    // Equal slider moves up and down give reciprocal gains: brightness 1 gives 1.5 to the power
    // 0.7, about 1.33, and brightness 0 gives about 0.75.
    s.h = static_cast<float>(std::pow(1.5, 2.0 * double(s.u) - 1));
    return std::isfinite(s.h);
}

// The output curve with its per-render constants.
struct OutputCurve {
    // p is the exponent, r the height left between the two limits, g the share of the film shape
    // and dk the raised black level.
    float a, p, r, g, dk;
    OutputCurve(float a_, float b, float c, float d) : a(a_) {
        p = static_cast<float>(std::pow(0.5, 2.0 * double(b) - 1));
        r = 1 - (c + d) * kRangeStep;
        // The film shape fades in as the limits close. With both at 0, r is 1 and g is 0, so the
        // shape drops out. One limit fully used gives 0.0784 * 6.5 = 0.51, and both together
        // exceed 1 and are capped.
        g = std::min(1.0f, (1 - r) * 6.5f);
        dk = d * kRangeStep;
    }
    // Steps 1 to 5 without the final clamp.
    float Unclamped(float x) const {
        // The powers and the sine are skipped where they cannot change the value.
        const float e = p == 1 ? x : static_cast<float>(std::pow(double(x), double(p)));
        // The renders pass a = 0, which leaves the sine out; the second bend is used only by
        // callers that ask for it.
        const float w =
            a == 0 ? e : (1 - a) * e + static_cast<float>((std::sin((double(e) - 0.5) * kPi) + 1) * 0.5) * a;
        const float L = static_cast<float>(1 / (std::exp(6.0 * double(w) - 3) + 1));
        // The film shape slightly misses both ends, about -0.005 at w = 0 and 0.995 at w = 1, so
        // the result can fall below 0 and callers have to clamp it.
        const float film = 1 - (L / 0.90514827f - 0.047425874f);
        return ((1 - g) * w + film * g) * r + dk;
    }
};

}  // namespace colorfixer

namespace {
using namespace colorfixer;

// The truncated value's low byte, as a table entry.
inline uint8_t LowByte(float v) { return static_cast<uint8_t>(static_cast<int32_t>(v) & 0xFF); }

}  // namespace

const GPUHelper::ShaderStruct* const CColorFixerPro::s_VertexList[2] = {&CommonShaders::ssVertexDefault, nullptr};
const GPUHelper::ShaderStruct* const CColorFixerPro::s_FragmentList[2] = {&ssFragmentImprovedColorbalance, nullptr};

CColorFixerPro::CColorFixerPro() = default;

// Bends the ramp along half a sine wave that leaves 0, 0.5 and 1 in place and pulls the quarters
// outwards: at full strength 0.25 becomes about 0.146, at half strength about 0.198.
void CColorFixerPro::SetContrast(float f, uint8_t table[256]) {
    for (int i = 0; i < 256; ++i) {
        const float x = i / 255.0f;
        const float bend = static_cast<float>((std::sin((double(x) - 0.5) * kPi) + 1) * 0.5);
        const float v = (x * (1 - f) + bend * f) * 255 + 0.5f;
        // Converting a NaN or a value outside the int range is undefined in C++, so both are
        // caught first. The comparison with 0 is false for NaN, which therefore lands on 0 along
        // with the negatives.
        table[i] = v > 0 && v < 2147483520.0f ? LowByte(v) : 0;
    }
}

float CColorFixerPro::GetContrast(float f, float x) {
    if (f == 0) return Clamp01(x);
    const float bend = static_cast<float>((std::sin((double(x) - 0.5) * kPi) + 1) * 0.5);
    return Clamp01(x * (1 - f) + bend * f);
}

// Works out the curve's constants again on each call, power included. Loops should hold one
// OutputCurve instead, as the table builders and the float render do.
float CColorFixerPro::GetGammaFloat(float x, float a, float b, float c, float d) {
    return Clamp01(OutputCurve(a, b, c, d).Unclamped(x));
}

void CColorFixerPro::CreateGammaTable(float a, float b, float c, float d, uint8_t table[256]) {
    const OutputCurve curve(a, b, c, d);
    for (int i = 0; i < 256; ++i) {
        const float v = curve.Unclamped(i * 0.003921569f) * 255 + 0.5f;
        table[i] = v > 0 && v < 2147483520.0f ? LowByte(v) : 0;
    }
}

// Samples S-curve and output curve together at the fourth powers of evenly spaced steps, which
// crowds the points near black where a power below 1 is steepest. Returns false, with the table
// untouched, for a film value or exponent outside the range it serves; the caller then computes
// each value. Entries are left unclamped, so readers clamp after interpolating.
bool CColorFixerPro::CreateCurveTable(float film, float b, float c, float d, float table[kCurvePoints + 1]) {
    const OutputCurve curve(0, b, c, d);
    if (!(film >= 0 && film <= 1) || !(curve.p >= 0.5f && curve.p <= 2)) return false;
    for (int i = 0; i <= kCurvePoints; ++i) {
        const double s = double(i) / kCurvePoints;
        const float x = i == kCurvePoints ? 1.0f : static_cast<float>(s * s * s * s);
        table[i] = curve.Unclamped(GetContrast(film, x));
    }
    return true;
}

namespace {

// Each of n values through the tabled curve, in place: eight at a time in
// the same single-precision steps as ReadCurveTable (no fused products).
COLOURFX_BUILD_AVX2 void ReadCurveRowAvx2(const float* table, float* v, int n) {
    constexpr int N = CColorFixerPro::kCurvePoints;
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f), points = _mm256_set1_ps(float(N));
    // The cell index stops at N - 1 so that the gather of the next entry stays inside the N + 1
    // points. An input of 1 lands on cell N - 1 with fraction 1 and so reads the last point
    // exactly.
    const __m256i last = _mm256_set1_epi32(N - 1), next = _mm256_set1_epi32(1);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        // max(x, 0) gives 0 for NaN, as the plain read does.
        const __m256 x = _mm256_min_ps(_mm256_max_ps(_mm256_loadu_ps(v + i), zero), one);
        // Two square roots undo the fourth power of the table's spacing: 0.0625 becomes 0.5 and is
        // read from the middle of the table.
        const __m256 s = _mm256_mul_ps(_mm256_sqrt_ps(_mm256_sqrt_ps(x)), points);
        const __m256i k = _mm256_min_epi32(_mm256_cvttps_epi32(s), last);
        const __m256 f = _mm256_sub_ps(s, _mm256_cvtepi32_ps(k));
        const __m256 a = _mm256_i32gather_ps(table, k, 4), b = _mm256_i32gather_ps(table, _mm256_add_epi32(k, next), 4);
        const __m256 r = _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(one, f), a), _mm256_mul_ps(f, b));
        _mm256_storeu_ps(v + i, _mm256_min_ps(_mm256_max_ps(r, zero), one));
    }
    // The last one to seven values use the scalar read; both must keep the same arithmetic, or the
    // end of a row would differ from the rest.
    for (; i < n; ++i) v[i] = CColorFixerPro::ReadCurveTable(table, v[i]);
}

void ReadCurveRowPlain(const float* table, float* v, int n) {
    for (int i = 0; i < n; ++i) v[i] = CColorFixerPro::ReadCurveTable(table, v[i]);
}

}  // namespace

// Each gain is the sample's mean over its partly corrected channel, times h, in 1/256 units. For
// the sample 102, 122, 153 the mean is 125, and with full correction and h = 1 the gains are 314,
// 262 and 209, which bring the three channels to 125, 124 and 124. With correction 0 they are all
// 256 * h, unless the sample is black: its mean is 0 and so are its gains.
void CColorFixerPro::Gains8(uint32_t sample, float correction, float h, int gains[3]) {
    const int rgb[3] = {int(sample & 0xFF), int((sample >> 8) & 0xFF), int((sample >> 16) & 0xFF)};
    const int m = (rgb[0] + rgb[1] + rgb[2]) / 3;
    for (int i = 0; i < 3; ++i) {
        const int X = rgb[i] ? rgb[i] : 1;
        const float corrected = static_cast<float>(X - m) * correction + static_cast<float>(m);
        const float g = std::max(0.0f, 256.0f * static_cast<float>(m) / (std::max(1.0f, corrected) / h)) + 0.5f;
        // Gains stay far below this for parameters in range.
        gains[i] = g < float(1 << 22) ? static_cast<int>(g) : (1 << 22);
    }
}

// The same ratios as Gains8 with 1 standing for no change, and with a mean that is not truncated:
// red of the sample 102, 122, 153 gets 0.4928 / 0.4 = 1.232 where the integer gain is 314 / 256 =
// 1.227. The small floors keep the divisions finite.
void CColorFixerPro::GainsFloat(uint32_t sample, float correction, float h, float gains[3]) {
    const float rgb[3] = {float(sample & 0xFF) / 255, float((sample >> 8) & 0xFF) / 255,
                          float((sample >> 16) & 0xFF) / 255};
    const float m = (rgb[0] + rgb[1] + rgb[2]) / 3;
    for (int i = 0; i < 3; ++i) {
        const float corrected = (std::max(rgb[i], 0.00001f) - m) * correction + m;
        gains[i] = std::max(0.0f, m / (std::max(corrected, 0.00001f) / std::max(h, 0.00001f)));
    }
}

namespace {

// One row of 8-bit pixels read as 32-bit words (colour bytes at shifts B, G,
// R; alpha at A kept): each channel times its gain (1/256 units, at most
// 255), mixed with the luma by S (colour weight 127 - S), through the
// folded curve table.
template <int B, int G, int R, int A>
__attribute__((always_inline)) inline void BalanceRow8(const uint8_t* s, uint8_t* d, int w, const int* gain, int S,
                                                       const int32_t* curve) {
    int32_t table[256];  // a local copy cannot alias the row
    std::memcpy(table, curve, sizeof(table));
    const int32_t gr = gain[0], gg = gain[1], gb = gain[2], weight = 127 - S;
    auto channel = [&](int32_t c, int32_t g, int32_t lumaS) {
        int32_t corrected = (c * g) >> 8;
        corrected = corrected < 255 ? corrected : 255;
        // S and the colour weight add up to 127. S = 127 leaves luma alone, and S = -127 doubles
        // the colour and subtracts luma: 200 over a luma of 100 gives 297, 40 gives -20. Both must
        // be clamped before they can index the table.
        int32_t mixed = (lumaS + weight * corrected) >> 7;
        mixed = mixed < 0 ? 0 : (mixed > 255 ? 255 : mixed);
        return static_cast<uint32_t>(table[mixed]);
    };
    for (int x = 0; x < w; ++x) {
        uint32_t p;
        std::memcpy(&p, s + 4 * x, 4);
        const int32_t b = (p >> B) & 0xFF, g = (p >> G) & 0xFF, r = (p >> R) & 0xFF;
        const int32_t lumaS = ((76 * r + 149 * g + 30 * b) >> 8) * S;
        // Table entries fit in a byte, so the shifted channels cannot spill into each other, and
        // the alpha bits are carried over unchanged.
        const uint32_t q = (p & (0xFFu << A)) | (channel(b, gb, lumaS) << B) | (channel(g, gg, lumaS) << G) |
                           (channel(r, gr, lumaS) << R);
        std::memcpy(d + 4 * x, &q, 4);
    }
}

// BalanceRow8 eight pixels a step with the same integers. The curve table
// is read by byte shuffles of its sixteen-entry chunks and blends between
// them.
template <int B, int G, int R, int A>
struct BalanceEight {
    using L = Eight::Layout<B, G, R, A>;
    __m256i gr, gg, gb, S, weight;
    // Each chunk is stored in both 128-bit halves because the byte shuffle looks up within its own
    // half only.
    __m256i chunk[16];

    COLOURFX_AVX2 BalanceEight(const int* gain, int s, const int32_t* curve)
        : gr(_mm256_set1_epi32(gain[0])), gg(_mm256_set1_epi32(gain[1])), gb(_mm256_set1_epi32(gain[2])),
          S(_mm256_set1_epi32(s)), weight(_mm256_set1_epi32(127 - s)) {
        for (int i = 0; i < 16; ++i) {
            uint8_t bytes[16];
            for (int j = 0; j < 16; ++j) bytes[j] = static_cast<uint8_t>(curve[16 * i + j]);
            chunk[i] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)));
        }
    }

    // The curve index of one channel: corrected by its gain, mixed with the
    // luma term, clamped to 0..255.
    COLOURFX_AVX2_INLINE __m256i Index(__m256i c, __m256i gain, __m256i lumaS) const {
        const __m256i corrected = _mm256_min_epi32(_mm256_srai_epi32(_mm256_mullo_epi32(c, gain), 8),
                                                   _mm256_set1_epi32(255));
        // The arithmetic shift keeps the sign of a negative sum, so it reaches the clamp as a
        // negative number, just as in the plain row.
        const __m256i mixed = _mm256_srai_epi32(_mm256_add_epi32(lumaS, _mm256_mullo_epi32(weight, corrected)), 7);
        return _mm256_min_epi32(_mm256_max_epi32(mixed, _mm256_setzero_si256()), _mm256_set1_epi32(255));
    }
    // table[i] for 32 byte indices: each chunk answers the low four bits,
    // then bits 4, 5, 6 and 7 choose between halves of the chunks (a blend
    // takes the top bit of each byte, so each bit is shifted up to it).
    COLOURFX_AVX2_INLINE __m256i Lookup(__m256i index) const {
        const __m256i low = _mm256_and_si256(index, _mm256_set1_epi8(0x0F));
        __m256i level[16];
        for (int k = 0; k < 16; ++k) level[k] = _mm256_shuffle_epi8(chunk[k], low);
        // For index 0x5A each chunk offers its entry 10, and bits 4 to 7, being 1, 0, 1, 0, narrow
        // the sixteen down to chunk 5. The 16-bit shift also moves bits between neighbouring
        // bytes, but they arrive below the top bit, which is the only one the blend looks at.
        // Writing level[k] is harmless since later steps read from higher places.
        for (int bit = 4, n = 16; bit < 8; ++bit, n /= 2) {
            const __m256i choose = _mm256_sll_epi16(index, _mm_cvtsi32_si128(7 - bit));
            for (int k = 0; k < n / 2; ++k) level[k] = _mm256_blendv_epi8(level[2 * k], level[2 * k + 1], choose);
        }
        return level[0];
    }
    COLOURFX_AVX2_INLINE void operator()(const uint8_t* s, const uint8_t*, uint8_t* d) const {
        const __m256i p = Eight::Load(s);
        const __m256i b = L::Blue(p), g = L::Green(p), r = L::Red(p);
        const __m256i luma = _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(r, _mm256_set1_epi32(76)),
                                                                _mm256_mullo_epi32(g, _mm256_set1_epi32(149))),
                                              _mm256_mullo_epi32(b, _mm256_set1_epi32(30)));
        const __m256i lumaS = _mm256_mullo_epi32(_mm256_srai_epi32(luma, 8), S);
        // Indices as the planes b0-3 g0-3 r0-3 of each half, as Join spreads them.
        const __m256i index = _mm256_packus_epi16(
            _mm256_packs_epi32(Index(b, gb, lumaS), Index(g, gg, lumaS)),
            _mm256_packs_epi32(Index(r, gr, lumaS), _mm256_setzero_si256()));
        Eight::Store(d, _mm256_or_si256(_mm256_shuffle_epi8(Lookup(index), L::Spread()), L::Alpha(p)));
    }
};

using BalanceRowFn = void (*)(const uint8_t*, uint8_t*, int, const int*, int, const int32_t*);

template <int B, int G, int R, int A>
COLOURFX_AVX2 void BalanceRowAVX2(const uint8_t* s, uint8_t* d, int w, const int* g, int S, const int32_t* t) {
    // The balance has no key, so the mask row is null and the step leaves that argument unnamed.
    Eight::Rows(BalanceEight<B, G, R, A>(g, S, t), s, nullptr, d, w);
}
template <int B, int G, int R, int A>
void BalanceRowPlain(const uint8_t* s, uint8_t* d, int w, const int* g, int S, const int32_t* t) {
    BalanceRow8<B, G, R, A>(s, d, w, g, S, t);
}

// The vector row where the processor has it; it reads each group of pixels
// before writing it, so it also renders in place.
template <int B, int G, int R, int A>
BalanceRowFn BalanceRowFor(bool& inPlace) {
    static const bool vector = HasAVX2();
    // Tells the caller whether source and destination may be the same row; for the plain row the
    // caller has to supply a copy.
    inPlace = vector;
    return vector ? &BalanceRowAVX2<B, G, R, A> : &BalanceRowPlain<B, G, R, A>;
}

}  // namespace

// Float samples go through the gains, the luma blend and the curves in floating point, and 8-bit
// samples take the integer row with a folded table. Nothing is written when the settings are
// rejected.
template <class Sample>
bool CColorFixerPro::RenderT(CpuRender& r) {
    Settings s;
    if (!ReadSettings(r.params, s)) return false;
    const int w = RegionWidth(r.src, r.dst), h = RegionHeight(r.src, r.dst);
    if constexpr (kIsFloat<Sample>) {
        float gain[3];
        GainsFloat(s.sample, s.correction, s.h, gain);
        // The two weights add up to 0.498 and are doubled in the mix: Saturation 0 gives 0.498 for
        // luma and none for colour, Saturation 1 gives -0.498 and 0.996.
        const float ws = (0 - s.v) * 0.498f, wc = 0.498f - ws;
        const OutputCurve curve(0, s.u, s.white, s.black);
        // The curves of a mixed value from a table where it serves them.
        std::vector<float> table(kCurvePoints + 1);
        const bool tabled = CreateCurveTable(s.film, s.u, s.white, s.black, table.data());
        auto mix = [&](float c, float g, float y) {
            const float corrected = std::min(1.0f, c * g);
            return Clamp01((corrected * wc + y * ws) * 2);
        };
        // A row's mixed values (red, green, blue of each pixel) go through
        // the curves together.
        const auto readRow = ColourFx::HasAVX2() ? ReadCurveRowAvx2 : ReadCurveRowPlain;
        std::vector<float> mixed(static_cast<size_t>(w) * 3);
        for (int y = 0; y < h; ++y) {
            const Sample* in = RowOf<const Sample>(r.src, y);
            Sample* out = RowOf<Sample>(r.dst, y);
            for (int x = 0; x < w; ++x) {
                const Sample p = in[x];
                const float luma = LumaF(p.r, p.g, p.b);
                mixed[3 * x] = mix(p.r, gain[0], luma);
                mixed[3 * x + 1] = mix(p.g, gain[1], luma);
                mixed[3 * x + 2] = mix(p.b, gain[2], luma);
            }
            if (tabled)
                readRow(table.data(), mixed.data(), 3 * w);
            else
                for (float& m : mixed) m = Clamp01(curve.Unclamped(GetContrast(s.film, m)));
            // Alpha is taken from the source pixel just before the output pixel is stored, so a
            // render in place still finds it. The colours come from the buffer and no longer
            // depend on the source.
            for (int x = 0; x < w; ++x) {
                Sample q;
                q.r = mixed[3 * x];
                q.g = mixed[3 * x + 1];
                q.b = mixed[3 * x + 2];
                q.a = Clamp01(in[x].a);
                out[x] = q;
            }
        }
    } else {
        int gain[3];
        Gains8(s.sample, s.correction, s.h, gain);
        // The S-curve and the output curve folded into one table.
        uint8_t scurve[256], output[256], table[256];
        SetContrast(s.film, scurve);
        CreateGammaTable(0, s.u, s.white, s.black, output);
        // The order matters: the S-curve's result is the index into the output curve, as in the
        // float path.
        for (int i = 0; i < 256; ++i) table[i] = output[scurve[i]];
        // The limits keep the later cast to 16 bits defined. The fraction is dropped there, so
        // Saturation 0.25 gives 63.5 and is used as 63.
        const float sv = std::max(-32767.0f, std::min(32767.0f, (0 - s.v) * 127));
        int32_t wide[256];
        for (int i = 0; i < 256; ++i) wide[i] = table[i];
        bool inPlace = false;
        const BalanceRowFn row = std::is_same<Sample, VideoSample>::value ? BalanceRowFor<0, 8, 16, 24>(inPlace)
                                                                          : BalanceRowFor<24, 16, 8, 0>(inPlace);
        // The plain row takes distinct rows: a render in place gives it a
        // copy of each source row.
        std::vector<uint8_t> copy(r.src.data == r.dst.data && !inPlace ? static_cast<size_t>(w) * 4 : 0);
        for (int y = 0; y < h; ++y) {
            const uint8_t* in = RowOf<const uint8_t>(r.src, y);
            // The copy has a size only for the plain row rendering in place, so in the other cases
            // the source row is used directly.
            if (!copy.empty()) in = static_cast<const uint8_t*>(std::memcpy(copy.data(), in, copy.size()));
            row(in, RowOf<uint8_t>(r.dst, y), w, gain, static_cast<int16_t>(sv), wide);
        }
    }
    return true;
}

// Passes the picture through unchanged but still returns false, so the caller is told that the
// effect was not applied.
bool CColorFixerPro::RenderOther(CpuRender& r) {
    Processors::CCopy().Process(&r.src, &r.dst);
    return false;
}

// Uses the float gains and the same weights as the float render, so the settings mean the same on
// both. fWarp is 0 here just as the CPU curves are built with a = 0.
bool CColorFixerPro::RenderPass(GpuRender& r) {
    Settings s;
    if (!ReadSettings(r.params, s)) return false;
    float gain[3];
    GainsFloat(s.sample, s.correction, s.h, gain);
    const float ws = (0 - s.v) * 0.498f;
    return SinglePass(
        CommonShaders::ssVertexDefault, ssFragmentImprovedColorbalance, r.src, r.dst, [](TextureParams&) {},
        [&](GLShaderProgram& program) {
            program.SetFloat3("colorMult", gain[0], gain[1], gain[2]);
            program.SetFloat1("fGrayScale", ws);
            program.SetFloat1("fContrast", s.film);
            program.SetFloat1("fColorScale", 0.498f - ws);
            program.SetFloat1("fWarp", 0);
            program.SetFloat1("fOffset", s.u);
            program.SetFloat1("fWhiteLimit", s.white);
            program.SetFloat1("fBlackLimit", s.black);
        },
        [&](GLShaderProgram&) { return DrawSource(*r.src); });
}
