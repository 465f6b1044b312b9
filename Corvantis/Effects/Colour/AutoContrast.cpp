/*
 * Measures a black and a white point from colour histograms and stretches the picture between
 * them, on the CPU or the GPU. RenderT blurs a copy, counts it inside the border, derives the
 * points and then stretches the unblurred source row by row. RenderPass keeps that order with
 * textures and leaves the measuring to PointSplatPass, which finds the points in a shader, or
 * OcclusionQueryPass, which reads counts back and finds them on the CPU. The FindMinMax rules
 * differ in scale and rounding, so their points are not interchangeable.
 */
#include "AutoContrast.h"

#include "BaseShaderHelper.h"
#include "ColourCommon.h"
#include "CommonShaders.h"
#include "GPUProcessors.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <vector>

using namespace EffectTable;
using namespace ColourFx;

const ParamDef CAutoContrast::s_Params[2] = {
    Slider("Intensity", 0, 100, 0.0f, 0, 0, 48, 30),
    Slider("Vibrance", -100, 100, 0.5001f, 66, 0, 48, 30),
};

const char* const CAutoContrast::s_szToolTips[2] = {
    "Relative strength of contrast",
    "Saturation to boost/decrease natural tones",
};

const char* const CAutoContrast::s_szPresetNames[8] = {
    "Big Boost", "Bold", "Flat", "Medium", "Mild", "Reset to None", "Stark Gray", "Subtle",
};

// Rows follow the order of s_szPresetNames and columns the order of s_Params: intensity, then
// vibrance, where 0.5 is neutral. "Reset to None" therefore has intensity 0 and vibrance 0.5001.
const uint64_t CAutoContrast::s_llPresetData[8][2] = {
    {Float(1.0f), Float(0.7551f)},    {Float(0.5f), Float(1.0f)},    {Float(0.5001f), Float(0.0001f)},
    {Float(0.5001f), Float(0.6251f)}, {Float(0.2496f), Float(0.2651f)}, {Float(0.0f), Float(0.5001f)},
    {Float(1.0f), Float(0.0f)},       {Float(0.1001f), Float(0.5251f)},
};

namespace {

// Indices into s_Params and the preset columns; the order must stay the same in all three.
enum : unsigned { kIntensity, kVibrance };

// The black and white points (0..256 scale) from a 256 x 1 histogram of
// counts in red, green and blue, by the CPU's 8-bit rule.
const char kFragmentAutoContrastV1[] = TR_GLSL_PRELUDE R"GLSL(
uniform float fScaleMax;
uniform float fAValue;
uniform float fBValue;
vec3 Bin(int k) { return texture2D(Texture0_texture, TexCoordOfTexel(Texture0, vec2(float(k), 0.0))).rgb; }
void main() {
    float peak = 0.0;
    for (int k = 0; k < 256; ++k) {
        vec3 b = Bin(k);
        peak = max(peak, max(b.r, max(b.g, b.b)));
    }
    float L = floor(peak * fScaleMax);
    vec3 sum = vec3(0.0);
    float N = 255.0;
    bool found = false;
    for (int k = 0; k < 256; ++k) {
        if (!found) {
            sum += Bin(k);
            if (any(greaterThan(sum, vec3(L)))) {
                N = float(k);
                found = true;
            }
        }
    }
    sum = vec3(0.0);
    float Q = 0.0;
    found = false;
    for (int k = 255; k >= 0; --k) {
        if (!found) {
            sum += Bin(k);
            if (any(greaterThan(sum, vec3(L)))) {
                Q = float(k);
                found = true;
            }
        }
    }
    gl_FragColor = vec4(floor(min(fAValue, N)), floor(max(fBValue, Q)), 0.0, 1.0);
}
)GLSL";

// Vibrance: each channel's distance from the pixel's mean scaled by
// 1 + fSign * fVibVal.
#define TR_GLSL_VIBRANCE \
    "vec3 Vibrance(vec3 v, float amount, float sign) {\n" \
    "  float m = (v.r + v.g + v.b) / 3.0;\n" \
    "  return clamp(v + sign * (v - m) * amount, 0.0, 1.0);\n" \
    "}\n"

// Stretch between the points of Texture1 (black, white on the 0..256 scale;
// equal points count as one step apart).
const char kFragmentAutoContrastV1Final[] = TR_GLSL_PRELUDE TR_GLSL_VIBRANCE R"GLSL(
varying vec2 texCoord0;
uniform int SwapChannelsSrc0;
uniform float fVibVal;
uniform float fSign;
void main() {
    vec4 c = TR_SWAP(SwapChannelsSrc0, texture2D(Texture0_texture, texCoord0));
    vec2 bw = texture2D(Texture1_texture, vec2(0.5)).rg;
    float range = bw.y - bw.x;
    if (range == 0.0) range = 1.0;
    gl_FragColor = vec4(Vibrance((c.rgb * 255.0 - bw.x) / range, fVibVal, fSign), c.a);
}
)GLSL";

// Stretch from fMin by fNewRange (0..1 scale).
const char kFragmentAutoContrastV2Final[] = TR_GLSL_PRELUDE TR_GLSL_VIBRANCE R"GLSL(
varying vec2 texCoord0;
uniform int SwapChannelsSrc;
uniform float fMin;
uniform float fNewRange;
uniform float fVibVal;
uniform float fSign;
void main() {
    vec4 c = TR_SWAP(SwapChannelsSrc, texture2D(Texture0_texture, texCoord0));
    gl_FragColor = vec4(Vibrance((c.rgb - fMin) * fNewRange, fVibVal, fSign), c.a);
}
)GLSL";

#undef TR_GLSL_VIBRANCE

const GPUHelper::ShaderStruct ssFragmentAutoContrastV1 = GLSLBlock(kFragmentAutoContrastV1);
const GPUHelper::ShaderStruct ssFragmentAutoContrastV1Final = GLSLBlock(kFragmentAutoContrastV1Final);
const GPUHelper::ShaderStruct ssFragmentAutoContrastV2Final = GLSLBlock(kFragmentAutoContrastV2Final);

// The first bin, from the dark end (or the bright end), at which one of the
// running red, green or blue sums exceeds the threshold; -1 when none does.
template <class T>
int FirstAbove(const CAutoContrast::Histogram h, T threshold, bool fromTop) {
    // The sums run over whole bins and the test is strict, so with a threshold of 0 the first
    // non-empty bin is returned. Counts 3, 4, 9 from the dark end with threshold 6 give bin 1, as
    // 3 + 4 exceeds 6.
    T sum[3] = {0, 0, 0};
    for (int i = 0; i < 256; ++i) {
        const int k = fromTop ? 255 - i : i;
        for (int c = 0; c < 3; ++c) {
            sum[c] += static_cast<T>(h[c][k]);
            if (sum[c] > threshold) return k;
        }
    }
    return -1;
}

// One peak is taken over all three channels, so red, green and blue are tested against a single
// threshold and the stretch does not shift colours against each other.
uint32_t Peak(const CAutoContrast::Histogram h) {
    uint32_t peak = 0;
    for (int c = 0; c < 3; ++c) peak = std::max(peak, *std::max_element(h[c], h[c] + 256));
    return peak;
}

// The float bin levels: 0, then steps of 1/257 summed in single precision.
struct FloatLevels {
    // Built by repeated addition, so the levels carry accumulated rounding and may differ slightly
    // from k / 257. Bin compares against this table for that reason.
    float v[258];
    FloatLevels() {
        v[0] = 0;
        for (int k = 1; k < 258; ++k) v[k] = v[k - 1] + 0.0038910506f;
    }
    // The bin of x, -1 outside the levels (NaN included).
    int Bin(float x) const {
        // Written as a negated test because comparisons with NaN are false. Values from v[256],
        // about 0.996, upwards also land here and are left out of the counts.
        if (!(x >= 0 && x < v[256])) return -1;
        // The product is a first guess; the two loops then move it to the bin whose table levels
        // enclose x. For 0.5 the guess is 128, and v[128] (about 0.4981) and v[129] (about 0.5019)
        // confirm it.
        int k = std::min(255, static_cast<int>(x * 257));
        while (k > 0 && x < v[k]) --k;
        while (k < 255 && x >= v[k + 1]) ++k;
        return k;
    }
};

// Histograms of the red, green and blue channels of a window of f. 8-bit
// pixels go in groups of eight: a group of one colour (common in a blurred
// picture) is counted at once; the pixels of other groups are counted into
// four sets of bins in turn, so that neighbouring pixels of one colour do
// not wait on each other's counts, and the sets are summed at the end.
template <class S>
void Count(const CFrame& f, int x0, int y0, int w, int h, CAutoContrast::Histogram out) {
    // The size is taken from the type because out, as an array parameter, is really a pointer. The
    // zeroing is needed since both branches below add to out.
    std::memset(out, 0, sizeof(CAutoContrast::Histogram));
    if constexpr (kIsFloat<S>) {
        // Built on the first call and shared afterwards; it is not written again, so concurrent
        // renders can read it.
        static const FloatLevels levels;
        for (int y = y0; y < y0 + h; ++y) {
            const S* row = RowOf<const S>(f, y) + x0;
            for (int x = 0; x < w; ++x) {
                const S p = row[x];
                const int r = levels.Bin(p.r), g = levels.Bin(p.g), b = levels.Bin(p.b);
                if (r >= 0) ++out[0][r];
                if (g >= 0) ++out[1][g];
                if (b >= 0) ++out[2][b];
            }
        }
    } else {
        constexpr int kSets = 4;
        // Laid out as set, then channel, then bin: set(1, 2) starts at (1 * 3 + 2) * 256 = 1280.
        std::vector<uint32_t> bins(kSets * 3 * 256, 0);
        auto set = [&](int i, int c) { return bins.data() + (i * 3 + c) * 256; };
        // Masks out the alpha byte, so eight pixels that differ only in alpha still count as one
        // colour. With alpha at offset 3 the mask is 0x00FFFFFF, with alpha at offset 0 it is
        // 0xFFFFFF00.
        constexpr uint32_t kColour = ~(0xFFu << (offsetof(S, a) * 8));
        for (int y = y0; y < y0 + h; ++y) {
            const S* row = RowOf<const S>(f, y) + x0;
            int x = 0;
            for (; x + 8 <= w; x += 8) {
                uint32_t word[8], differ = 0;
                std::memcpy(word, row + x, sizeof(word));
                // Gathers every bit in which some pixel differs from the first; no colour bit left
                // in it means all eight colours are equal.
                for (int i = 1; i < 8; ++i) differ |= word[i] ^ word[0];
                if ((differ & kColour) == 0) {
                    const S p = row[x];
                    set(0, 0)[p.r] += 8;
                    set(0, 1)[p.g] += 8;
                    set(0, 2)[p.b] += 8;
                    continue;
                }
                for (int i = 0; i < 8; ++i) {
                    const S p = row[x + i];
                    // Pixels 0 and 4 of a group share set 0, so the same counter comes up again
                    // four pixels later at the earliest.
                    ++set(i % kSets, 0)[p.r];
                    ++set(i % kSets, 1)[p.g];
                    ++set(i % kSets, 2)[p.b];
                }
            }
            // The last w % 8 pixels go singly into set 0, which the final sum includes like the
            // others.
            for (; x < w; ++x) {
                const S p = row[x];
                ++set(0, 0)[p.r];
                ++set(0, 1)[p.g];
                ++set(0, 2)[p.b];
            }
        }
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 256; ++k)
                for (int i = 0; i < kSets; ++i) out[c][k] += set(i, c)[k];
    }
}

// One row of 8-bit pixels read as 32-bit words (colour bytes at shifts B, G,
// R; alpha at A kept): the stretch ((c - black) K) >> 8 and the vibrance
// d = ((c - mean) G) >> 10, added (sign 1) or taken away (sign -1). Swap
// writes the other layout (BGRA and ARGB are each other's byte reversal).
template <int B, int G, int R, int A, bool Swap>
__attribute__((always_inline)) inline void StretchRow8(const uint8_t* s, uint8_t* d, int w, int black, int K,
                                                       int gain, int sign) {
    for (int x = 0; x < w; ++x) {
        uint32_t p;
        std::memcpy(&p, s + 4 * x, 4);
        // Levels below black become negative and are kept so until after the vibrance, so the mean
        // is that of the unclamped stretch. With black 20 and K 326, level 120 gives (100 * 326)
        // >> 8 = 127.
        const int32_t b = ((static_cast<int32_t>((p >> B) & 0xFF) - black) * K) >> 8;
        const int32_t g = ((static_cast<int32_t>((p >> G) & 0xFF) - black) * K) >> 8;
        const int32_t r = ((static_cast<int32_t>((p >> R) & 0xFF) - black) * K) >> 8;
        const int32_t m = (r + g + b) / 3;
        // A gain of 1024 stands for the full deviation. Stretched values 200, 100, 60 have mean
        // 120; with gain 256 and sign 1 the deviations 80, -20, -60 add 20, -5, -15, giving 220,
        // 95, 45.
        int32_t vb = b + sign * (((b - m) * gain) >> 10);
        int32_t vg = g + sign * (((g - m) * gain) >> 10);
        int32_t vr = r + sign * (((r - m) * gain) >> 10);
        // The clamp must come before packing: a value outside 0..255 would spill into the
        // neighbouring bytes of q.
        vb = vb < 0 ? 0 : (vb > 255 ? 255 : vb);
        vg = vg < 0 ? 0 : (vg > 255 ? 255 : vg);
        vr = vr < 0 ? 0 : (vr > 255 ? 255 : vr);
        uint32_t q = (p & (0xFFu << A)) | (uint32_t(vb) << B) | (uint32_t(vg) << G) | (uint32_t(vr) << R);
        // The reversal moves alpha along with the colours: with shifts 0, 8, 16, 24 for B, G, R, A
        // the written word has them at 24, 16, 8, 0.
        if constexpr (Swap) q = __builtin_bswap32(q);
        std::memcpy(d + 4 * x, &q, 4);
    }
}

using StretchRowFn = void (*)(const uint8_t*, uint8_t*, int, int, int, int, int);

// The three wrappers hold no logic of their own. The row body is forced inline so that it is
// compiled inside each of them under that wrapper's build attribute; a change to the arithmetic
// belongs in StretchRow8, where all three pick it up.
template <int B, int G, int R, int A, bool Swap>
COLOURFX_BUILD_WIDE void StretchRowWide(const uint8_t* s, uint8_t* d, int w, int black, int K, int gain, int sign) {
    StretchRow8<B, G, R, A, Swap>(s, d, w, black, K, gain, sign);
}
template <int B, int G, int R, int A, bool Swap>
COLOURFX_BUILD_AVX2 void StretchRowAVX2(const uint8_t* s, uint8_t* d, int w, int black, int K, int gain, int sign) {
    StretchRow8<B, G, R, A, Swap>(s, d, w, black, K, gain, sign);
}
template <int B, int G, int R, int A, bool Swap>
void StretchRowPlain(const uint8_t* s, uint8_t* d, int w, int black, int K, int gain, int sign) {
    StretchRow8<B, G, R, A, Swap>(s, d, w, black, K, gain, sign);
}

template <int B, int G, int R, int A, bool Swap>
StretchRowFn StretchRowFor() {
    // The choice is made once per layout and swap combination and kept, so a render pays for it at
    // most once and then calls through the pointer for whole rows.
    static const StretchRowFn fn = PickBuild<StretchRowFn>(&StretchRowWide<B, G, R, A, Swap>, &StretchRowAVX2<B, G, R, A, Swap>,
                                                           &StretchRowPlain<B, G, R, A, Swap>);
    return fn;
}

}  // namespace

const GPUHelper::ShaderStruct* const CAutoContrast::s_VertexList[3] = {&CommonShaders::ssVertexBiTexture,
                                                                       &CommonShaders::ssVertexDefault, nullptr};
// Entries pair by index with s_VertexList, as the SinglePass calls use them: the two-texture
// vertex shader goes with the final pass that also reads the points, the default one with the pass
// that gets them as uniforms.
const GPUHelper::ShaderStruct* const CAutoContrast::s_FragmentList[3] = {&ssFragmentAutoContrastV1Final,
                                                                         &ssFragmentAutoContrastV2Final, nullptr};

CAutoContrast::CAutoContrast() = default;

// Both tools are required because RenderPass blurs before it measures, whichever road it takes.
bool CAutoContrast::ToolkitSupported() {
    return GPUProcessors::CHistogram(this).IsSupported() && GPUProcessors::CBlur(this).IsSupported();
}

// Picks the sample type whose byte order matches the format. The caller keeps the window inside
// the frame, and out is left untouched when the result is false.
bool CAutoContrast::CountWindow8(const CFrame& frame, int x0, int y0, int w, int h, Histogram out) {
    if (frame.format == PF_BGRA8)
        Count<VideoSample>(frame, x0, y0, w, h, out);
    else if (frame.format == PF_ARGB8)
        Count<VideoSampleSwapped>(frame, x0, y0, w, h, out);
    else
        return false;
    return true;
}

void CAutoContrast::FindMinMax8(const Histogram h, float intensity, int& black, int& white) {
    intensity = Clamp01(intensity);  // the slider's range: the points convert
    // The threshold is at most 14 % of the tallest bin. A peak of 1000 at intensity 0.5 gives L =
    // 70, so a running sum has to reach 71.
    const int64_t L = static_cast<int64_t>(double(intensity) * (double(Peak(h)) * 0.14));
    const int low = FirstAbove<int64_t>(h, L, false), high = FirstAbove<int64_t>(h, L, true);
    // The tallest bin alone exceeds L, so in a non-empty histogram N is at or below it and Q at or
    // above it: the points can meet but not cross. The fallbacks 255 and 0 apply to an empty
    // histogram.
    const int N = low < 0 ? 255 : low, Q = high < 0 ? 0 : high;
    // Intensity limits how far the points may move in. At 0.5 black stays at or below 127 and
    // white at or above 192; at 0 they are 0 and 256 whatever the picture holds.
    black = static_cast<int>(std::min(255 * intensity, static_cast<float>(N)));
    white = static_cast<int>(std::max(256 - 128 * intensity, static_cast<float>(Q)));
}

void CAutoContrast::FindMinMaxFloat(const Histogram h, float intensity, float& black, float& white) {
    const float L = intensity * (static_cast<float>(Peak(h)) * 0.14f);
    const int low = FirstAbove<float>(h, L, false), high = FirstAbove<float>(h, L, true);
    const float N = low < 0 ? 1.0f : static_cast<float>(low), Q = high < 0 ? 0.0f : static_cast<float>(high);
    // Bin 51 at intensity 0.5 gives min(127.5, 51) / 255 = 0.2. For white, bin 204 gives max(0.75,
    // 0.8) = 0.8.
    black = std::min(255 * intensity, N) / 255;
    white = std::max(1 - 0.5f * intensity, Q / 255);
}

void CAutoContrast::FindMinMaxQuery(const Histogram h, float intensity, float& black, float& white) {
    intensity = Clamp01(intensity);
    const int64_t L = static_cast<int64_t>(static_cast<float>(Peak(h)) * 0.14f * intensity);
    const int low = FirstAbove<int64_t>(h, L, false), high = FirstAbove<int64_t>(h, L, true);
    // The half places the point at the middle of its bin: bin 64 at intensity 0.5 gives min(64.5,
    // 128) / 256, about 0.252. An empty histogram yields 0 for both points, and the caller has to
    // handle the zero range.
    black = low < 0 ? 0.0f : std::min(low + 0.5f, 256 * intensity) / 256;
    white = high < 0 ? 0.0f : std::max(high + 0.5f, static_cast<float>(static_cast<int>((1 - 0.5f * intensity) * 256))) / 256;
}

template <class Sample>
bool CAutoContrast::RenderT(CpuRender& r) {
    // Refused up front, since the values feed conversions to int further down, which are undefined
    // for NaN and infinity.
    if (!SlidersFinite(r.params, {kIntensity, kVibrance})) return false;
    const float I = r.params.Slider(kIntensity), V = r.params.Slider(kVibrance);
    // The blurred copy (a tenth of the width; the blur's cost does not grow
    // with it) is measured inside a 5 % border of the region.
    CFrame blurred;
    // The copy takes the source's format and row order, so Count can read it as the same Sample
    // type and the window covers the same rows as in the source.
    if (!blurred.Init(r.src.width, r.src.height, r.src.bytesPerPixel, &r.allocator, r.src.format, r.src.flipped,
                      false) ||
        !BlurReplicated(r.src, blurred, r.src.width * 0.1f, r.src.width * 0.1f, &r.allocator))
        return false;
    const int W = RegionWidth(r.src, r.dst), H = RegionHeight(r.src, r.dst);
    const float mx = W * 0.05f, my = H * 0.05f;
    Histogram h;
    // For a region 1000 wide the window starts at 50 and is 900 wide. A region too small to leave
    // a whole pixel gives an empty window and so all-zero counts.
    Count<Sample>(blurred, static_cast<int>(mx), static_cast<int>(my), static_cast<int>(W - 2 * mx),
                  static_cast<int>(H - 2 * my), h);
    // Vibrance 0.5 is neutral. 0.75 gives amount 0.25 with boost, scaling the deviation by 1.25; 0
    // gives amount 0.5 without boost, which halves it.
    const float amount = std::fabs(V - 0.5f);
    const bool boost = V > 0.5f;
    // The destination is written in its own layout, which may be the other one.
    const bool swap = r.dst.format != r.src.format;
    if constexpr (kIsFloat<Sample>) {
        float black, white;
        FindMinMaxFloat(h, I, black, white);
        // The lower bound keeps the division finite when the points meet.
        const float s = 1 / std::max(1e-7f, white - black);
        // The argument is a null pointer used for its type alone, never read; it lets one body
        // write either float layout.
        const auto stretch = [&](auto* layout) {
            using Out = std::remove_pointer_t<decltype(layout)>;
            for (int y = 0; y < H; ++y) {
                const Sample* in = RowOf<const Sample>(r.src, y);
                Out* out = RowOf<Out>(r.dst, y);
                for (int x = 0; x < W; ++x) {
                    const Sample p = in[x];
                    // Left unclamped here, so the mean and the vibrance see the full stretch;
                    // Clamp01 is applied once, to the final value.
                    const float c[3] = {(p.r - black) * s, (p.g - black) * s, (p.b - black) * s};
                    const float m = static_cast<float>((c[0] + c[1] + c[2]) * 0.33333);
                    float v[3];
                    for (int i = 0; i < 3; ++i)
                        v[i] = Clamp01(boost ? c[i] + (c[i] - m) * amount : c[i] - (c[i] - m) * amount);
                    Out q;
                    q.r = v[0], q.g = v[1], q.b = v[2], q.a = p.a;
                    out[x] = q;
                }
            }
        };
        // The inequality acts as an exclusive or: the output is VideoSampleFloat for that same
        // source without a swap, or for the other source with one.
        if (std::is_same<Sample, VideoSampleFloat>::value != swap)
            stretch(static_cast<VideoSampleFloat*>(nullptr));
        else
            stretch(static_cast<VideoSampleSwappedFloat*>(nullptr));
    } else {
        int black, white;
        FindMinMax8(h, I, black, white);
        // 65280 is 255 * 256, so K holds 8 fractional bits, which the row function shifts out
        // again. Points 20 and 220 give K = 326. Points that meet use a divisor of 1 instead of 0.
        const int K = 65280 / (white - black == 0 ? 1 : white - black);
        // Truncated to 1/1024 steps, so the slider default of 0.5001 gives a gain of 0 and the
        // vibrance step changes nothing.
        const int G = static_cast<int>(amount * 1024);
        constexpr bool bgra = std::is_same<Sample, VideoSample>::value;
        // The template arguments are the bit positions of B, G, R and A in the source word; the
        // destination layout enters only through the swap flag.
        const StretchRowFn row = bgra ? (swap ? StretchRowFor<0, 8, 16, 24, true>() : StretchRowFor<0, 8, 16, 24, false>())
                                      : (swap ? StretchRowFor<24, 16, 8, 0, true>() : StretchRowFor<24, 16, 8, 0, false>());
        for (int y = 0; y < H; ++y)
            row(RowOf<const uint8_t>(r.src, y), RowOf<uint8_t>(r.dst, y), W, black, K, G, boost ? 1 : -1);
    }
    return true;
}

// Keeps the whole measurement on the GPU: the histogram goes into a 256 x 1 texture, a shader
// reduces it to the two points in a 1 x 1 texture, and the final pass samples that next to the
// source. No counts are read back.
bool CAutoContrast::PointSplatPass(GpuRender& r, const TextureParams& input, float I, float V) {
    TextureParams hist, points;
    // Zeroed so that the cleanup can tell from the texture field what was created, even when the
    // chain below stops early.
    std::memset(&hist, 0, sizeof(hist));
    std::memset(&points, 0, sizeof(points));
    GLShaderProgram program;
    bool ok = m_pHostGL->CreateTexture(m_pContext, &hist, "histogram", 256, 1, PF_BGRA32F, nullptr, 0, nullptr) &&
              m_pHostGL->CreateTexture(m_pContext, &points, "black and white", 1, 1, PF_BGRA32F, nullptr, 0,
                                       nullptr) &&
              CreateShader(CommonShaders::ssVertexDefault, ssFragmentAutoContrastV1, program);
    if (ok) {
        SetGLStates();
        ConfigProjectionMatrix(2, 2);
        ConfigModelViewMatrix();
        ok = GPUProcessors::CHistogram(this).ProcessGPU(input, hist, GPUProcessors::CHistogram::PlanesRGB, 256);
    }
    // The points into the 1 x 1 texture.
    if (ok) {
        SetGLStates();
        ConfigProjectionMatrix(10, 10);
        ConfigModelViewMatrix();
        ok = SetRenderTarget(&points, false, false, false) && program.Bind(1, 1);
    }
    if (ok) {
        SetCurrentProgram(&program);
        // The same limits as in FindMinMax8, handed over as uniforms; the shader multiplies
        // fScaleMax by the peak it finds.
        program.SetFloat1("fScaleMax", 0.14f * I);
        program.SetFloat1("fAValue", 255 * I);
        program.SetFloat1("fBValue", 256 - 128 * I);
        ok = BuildQuad(hist, false);
    }
    // Runs after a failure as well, so neither the program nor the points texture stays bound. The
    // points must stop being the render target before the final pass samples them.
    if (m_pContext) m_pContext->UseProgram(0);
    SetCurrentProgram(nullptr);
    SetRenderTarget(nullptr, false, false, false);
    ok = ok && SinglePass(
                   CommonShaders::ssVertexBiTexture, ssFragmentAutoContrastV1Final, r.src, r.dst,
                   [](TextureParams&) {},
                   [&](GLShaderProgram& p) {
                       p.SetInt1("SwapChannelsSrc0", IsAlphaFirst(r.src->format) ? 1 : 0);
                       p.SetFloat1("fVibVal", std::fabs(V - 0.5f));
                       p.SetFloat1("fSign", V > 0.5f ? 1.0f : -1.0f);
                   },
                   [&](GLShaderProgram&) { return BuildQuad(*r.src, points, false); });
    // Freed only now because the final pass still reads the points.
    FreeShader(program);
    if (hist.texture) m_pHostGL->FreeTexture(hist);
    if (points.texture) m_pHostGL->FreeTexture(points);
    return ok;
}

bool CAutoContrast::OcclusionQueryPass(GpuRender& r, const TextureParams& input, float I, float V) {
    GPUProcessors::CHistogram::Bucket buckets[256];
    std::memset(buckets, 0, sizeof(buckets));
    SetGLStates();
    ConfigProjectionMatrix(10, 10);
    ConfigModelViewMatrix();
    if (!GPUProcessors::CHistogram(this).ProcessCPU(input, buckets, GPUProcessors::CHistogram::PlanesRGB, 256))
        return false;
    Histogram h;
    // Turns the bucket order (bin, then channel) into the Histogram order (channel, then bin) that
    // FindMinMaxQuery expects.
    for (int k = 0; k < 256; ++k)
        for (int c = 0; c < 3; ++c) h[c][k] = buckets[k].count[c];
    float black, white;
    FindMinMaxQuery(h, I, black, white);
    // Points that meet count as one 8-bit step apart.
    const float range = white - black == 0 ? 1.0f / 256 : white - black;
    return SinglePass(
        CommonShaders::ssVertexDefault, ssFragmentAutoContrastV2Final, r.src, r.dst, [](TextureParams&) {},
        [&](GLShaderProgram& p) {
            p.SetFloat1("fMin", black);
            p.SetFloat1("fNewRange", 1 / range);
            p.SetFloat1("fVibVal", std::fabs(V - 0.5f));
            p.SetFloat1("fSign", V > 0.5f ? 1.0f : -1.0f);
        },
        [&](GLShaderProgram&) { return DrawSource(*r.src); });
}

bool CAutoContrast::RenderPass(GpuRender& r) {
    // Cleared first and set again only after success, so each early return leaves None behind.
    m_lastRoad = HistogramRoad::None;
    if (!SlidersFinite(r.params, {kIntensity, kVibrance}) || !m_pHostGL) return false;
    const float I = r.params.Slider(kIntensity), V = r.params.Slider(kVibrance);
    GPUProcessors::CHistogram histogram(this);
    // Read once, so a concurrent SetHistogramRoad cannot change the choice between the tests
    // below.
    const HistogramRoad wanted = m_road;
    HistogramRoad road = HistogramRoad::None;
    // Point splatting is preferred when both are available. A road that was asked for by name has
    // no fallback: PointSplat on a context without it leaves road at None, while Any tries both.
    if (wanted != HistogramRoad::OcclusionQuery && histogram.IsSupportedGPU())
        road = HistogramRoad::PointSplat;
    else if (wanted != HistogramRoad::PointSplat && histogram.IsSupportedCPU())
        road = HistogramRoad::OcclusionQuery;
    // Without a way to measure there is nothing to draw: the render fails
    // rather than hand back an undrawn texture.
    if (road == HistogramRoad::None) return false;

    // Both roads count the channels as red, green, blue in the texture's
    // first three planes: an alpha-first source is put in that order first.
    TextureParams ordered;
    std::memset(&ordered, 0, sizeof(ordered));
    const TextureParams* input = r.src;
    bool ok = true;
    if (IsAlphaFirst(r.src->format)) {
        // Keeps the sample depth of the two named formats, so a float source is not reduced to 8
        // bits before measuring.
        const PixelFormat last = r.src->format == PF_ARGB8 ? PF_BGRA8 : r.src->format == PF_ARGB32F ? PF_BGRA32F : PF_AlphaLast;
        ok = m_pHostGL->CreateTexture(m_pContext, &ordered, "colour order", r.src->width, r.src->height, last,
                                      nullptr, 0, nullptr);
        ordered.flipped = r.src->flipped;  // rows in the source's memory order, as the window counts them
        ok = ok && SinglePass(
                 CommonShaders::ssVertexDefault, CommonShaders::ssCopy_FCopy, r.src, &ordered, [](TextureParams&) {},
                 [](GLShaderProgram& p) { p.SetInt1("SwapChannels", 1); },
                 [&](GLShaderProgram&) { return DrawSource(*r.src); });
        // Set even when the copy failed; ok then keeps the steps below from using it.
        input = &ordered;
    }
    // As on the CPU, the points are measured on a blurred copy (a tenth of
    // the width), inside a 5 % border of the region.
    TextureParams blurred;
    std::memset(&blurred, 0, sizeof(blurred));
    if (ok) {
        ok = m_pHostGL->CreateTexture(m_pContext, &blurred, "blurred", input->width, input->height, input->format,
                                      nullptr, 0, nullptr);
        // Must match the input, or the window's y offset would count rows from the opposite edge.
        blurred.flipped = input->flipped;
        if (ok) {
            SetGLStates();
            ConfigProjectionMatrix(10, 10);
            ConfigModelViewMatrix();
            // Both directions use a tenth of the width, as RenderT does, so CPU and GPU measure a
            // comparable blur.
            const int size = static_cast<int>(r.src->width * 0.1f);
            ok = GPUProcessors::CBlur(this).Process(*input, blurred, size, size, nullptr, true);
        }
    }
    // A copy of the description that refers to the same texture: narrowing it leaves blurred
    // intact, and the texture is freed once, through blurred.
    TextureParams window = blurred;
    if (ok) {
        const int W = std::min(r.src->width, r.dst->width), H = std::min(r.src->height, r.dst->height);
        const float mx = W * 0.05f, my = H * 0.05f;
        window.x += static_cast<int>(mx);
        window.y += static_cast<int>(my);
        // At least one pixel, so a tiny region still has something to count: for W = 1 the size
        // 0.9 would truncate to 0.
        window.width = std::max(1, static_cast<int>(W - 2 * mx));
        window.height = std::max(1, static_cast<int>(H - 2 * my));
        ok = road == HistogramRoad::PointSplat ? PointSplatPass(r, window, I, V) : OcclusionQueryPass(r, window, I, V);
    }
    // Reached on success and failure alike once a road is chosen; both textures must outlive the
    // pass above, which reads them through window.
    if (blurred.texture) m_pHostGL->FreeTexture(blurred);
    if (ordered.texture) m_pHostGL->FreeTexture(ordered);
    if (ok) m_lastRoad = road;
    return ok;
}

// Callers that see the class whole (optimised builds devirtualise Render)
// need the four algorithms as symbols, not only inlined into Render.
template bool CAutoContrast::RenderT<VideoSample>(CpuRender&);
// The type names the source layout alone; the destination layout is settled inside RenderT at run
// time, so four instantiations cover the mixed pairs too.
template bool CAutoContrast::RenderT<VideoSampleSwapped>(CpuRender&);
template bool CAutoContrast::RenderT<VideoSampleFloat>(CpuRender&);
template bool CAutoContrast::RenderT<VideoSampleSwappedFloat>(CpuRender&);
