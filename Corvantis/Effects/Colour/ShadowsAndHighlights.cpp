/*
 * Lifts shadows, dampens highlights and bends the midtones by adding one offset to all three
 * colours of a pixel, then adjusts saturation with a colour matrix. The offset depends on the
 * pixel's grey level and on the blurred grey level around it, so the grey plane and its blur must
 * be ready before any pixel is changed. Curves turns the sliders into three tonal functions. Float
 * frames evaluate them per pixel, 8-bit frames go through integer tables and a row function chosen
 * for the processor, and the GPU render feeds the same constants to a shader that imitates either
 * path.
 */
#include "ShadowsAndHighlights.h"

#include "BaseShaderHelper.h"
#include "ColorTwist.h"
#include "ColourCommon.h"
#include "GPUProcessors.h"
#include "Processors.h"
#include "TRMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

using namespace EffectTable;
using namespace ColourFx;
using Processors::CColorTwist;

// Values are fetched by position in this array, which is also what tells the two sliders named
// "Range" apart. Moving an entry means changing the index enum, the tooltips and SH_PRESET as
// well.
const ParamDef CShadowsAndHighlights::s_Params[10] = {
    Group("Shadow", false, 0, 0, -18, 30),
    Slider("Fill", 0, 100, 0.23f, 11, 15, 48, 30),
    Slider("Range", 0, 100, 0.5f, 77, 15, 48, 30),
    Group("Shadow", true, 0, 0, 136, 106),
    Group("Highlight", false, 11, 125, -18, 30),
    Slider("Dampen", 0, 100, 0.135f, 11, 125, 48, 30),
    Slider("Range", 0, 100, 0.5f, 77, 125, 48, 30),
    Group("Highlight", true, 0, 110, 136, 106),
    Slider("Color", -100, 100, 0.5f, 150, 15, 48, 30),
    Slider("Contrast", -100, 100, 0.5f, 150, 125, 48, 30),
};

const char* const CShadowsAndHighlights::s_szToolTips[10] = {
    "Creates fill light effect",
    "Sets amount of fill light to add",
    "Determines cut off for brightness",
    nullptr,
    "Dampens brightest parts of image",
    "Sets the amount of bright spot reduction",
    "Determines the cutoff of light intensity",
    "Dampens brightest parts of image",
    "Adjusts the color saturation",
    "Adjusts the mid level contrast",
};

// Entry i names row i of s_llPresetData, so the two lists must be kept in the same order.
const char* const CShadowsAndHighlights::s_szPresetNames[11] = {
    "Bleach Intrigue", "Color Contrast", "Dull Gray",        "Electric Glow",      "Fill Light", "Fill Light Lite",
    "Intense",         "Metallic Monochrome", "Reset to None", "Restore Highlights", "Subtle Enhancement",
};

// A preset row from its six slider values; the group words hold 0.
#define SH_PRESET(fill, rangeS, dampen, rangeH, color, contrast)                                              \
    {                                                                                                         \
        0, Float(fill), Float(rangeS), 0, 0, Float(dampen), Float(rangeH), 0, Float(color), Float(contrast) \
    }

const uint64_t CShadowsAndHighlights::s_llPresetData[11][10] = {
    SH_PRESET(0.2501f, 0.7501f, 0.0f, 0.0f, 0.1251f, 1.0001f),
    SH_PRESET(0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f),
    SH_PRESET(0.49f, 0.77f, 0.5001f, 0.6251f, 0.3351f, 0.0f),
    SH_PRESET(1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f),
    SH_PRESET(0.5301f, 1.0f, 0.0f, 0.0f, 0.5851f, 0.265f),
    SH_PRESET(0.2501f, 0.5001f, 0.0001f, 0.0f, 0.5951f, 0.2501f),
    SH_PRESET(1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f),
    SH_PRESET(1.0f, 0.6501f, 0.5001f, 0.3501f, 0.0001f, 1.0f),
    SH_PRESET(0.0f, 0.0f, 0.0f, 0.0f, 0.5f, 0.5f),
    SH_PRESET(0.0f, 0.0f, 0.5001f, 0.7501f, 0.5001f, 0.5001f),
    SH_PRESET(0.2501f, 0.5001f, 0.2501f, 0.5001f, 0.5501f, 0.5501f),
};

#undef SH_PRESET

namespace {

// Positions of the sliders in s_Params; the gaps 0, 3, 4 and 7 are the group entries.
enum : unsigned { kFill = 1, kRangeS = 2, kDampen = 5, kRangeH = 6, kColor = 8, kContrast = 9 };

constexpr float kPi = 3.1415927f;
// Used for both axes by the CPU and the GPU blur alike, and not scaled to the frame size.
constexpr float kBlurRadius = 100;

// The tonal offset of the source texel from its grey level and the grey
// levels of the blurred copies (Texture1, Texture2), then the saturation
// twist: colorMatrix1..3 hold the contributions of input blue, green and
// red to output blue, green and red, colorMatrix4 the offsets. The sine
// steps through the same table angles as the CPU's; with bIntegerSteps the
// offset follows the CPU's 8-bit grey levels, tables and shifts.
const char kFragmentShadowAndHighlite[] = TR_GLSL_PRELUDE R"GLSL(
varying vec2 texCoord0;
varying vec2 texCoord1;
varying vec2 texCoord2;
uniform int SwapChannelsSrc0;
uniform int SwapChannelsSrc1;
uniform int SwapChannelsSrc2;
uniform int bIntegerSteps;
uniform float fShAmount;
uniform float fShTWidth;
uniform float fMidtoneContrast;
uniform float fHiAmount;
uniform float fHiTWidth;
uniform vec3 colorMatrix1;
uniform vec3 colorMatrix2;
uniform vec3 colorMatrix3;
uniform vec3 colorMatrix4;
const float PI = 3.1415927;
float TableSin(float x) {
    float a = x;
    if (a > 6.2831855 || a < 0.0) a = a - 6.2831855 * floor(a * 0.15915494);
    return sin(clamp(floor(a * 100.0 + 0.5), 0.0, 628.0) * (6.2831855 / 628.0));
}
float Bump(float t) { return exp(-t) * TableSin(t); }
float Trunc(float v) { return v < 0.0 ? -floor(-v) : floor(v); }
float Grey(vec4 c) { return dot(c.rgb, vec3(0.299, 0.587, 0.114)); }
float MidtoneAngle(float g) { return (0.5 - g) * 2.0 * abs(fMidtoneContrast) * PI; }
vec3 Offset8(vec3 c, float g, float b1, float b2) {
    float G = floor(g * 255.0 + 0.5), B1 = floor(b1 * 255.0 + 0.5), B2 = floor(b2 * 255.0 + 0.5);
    float xs = fShTWidth * (G * PI / 255.0), xh = fHiTWidth * ((255.0 - G) * PI / 255.0);
    float sh = max(0.0, Trunc(Bump(xs) * fShAmount * 256.0));
    float hi = max(0.0, Trunc(Bump(xh) * fHiAmount * 256.0));
    float mid = max(0.0, G - Trunc(Bump((128.0 - G) * (2.0 * abs(fMidtoneContrast)) * PI / 255.0) * 128.0 *
                                   fMidtoneContrast));
    float d = floor((255.0 * (mid - G) + (255.0 - B1) * sh - B2 * hi) / 256.0);
    return clamp(floor(c * 255.0 + 0.5) + d, 0.0, 255.0) / 255.0;
}
void main() {
    vec4 c = TR_SWAP(SwapChannelsSrc0, texture2D(Texture0_texture, texCoord0));
    float b1 = Grey(TR_SWAP(SwapChannelsSrc1, texture2D(Texture1_texture, texCoord1)));
    float b2 = Grey(TR_SWAP(SwapChannelsSrc2, texture2D(Texture2_texture, texCoord2)));
    float g = Grey(c);
    vec3 v;
    if (bIntegerSteps == 1) {
        v = Offset8(c.rgb, g, b1, b2);
    } else {
        float s = max(0.0, Bump(PI * g * fShTWidth) * fShAmount);
        float h = max(0.0, Bump(PI * (1.0 - g) * fHiTWidth) * fHiAmount);
        float m = max(0.0, g - Bump(MidtoneAngle(g)) * 0.5 * fMidtoneContrast);
        v = clamp(c.rgb + (s * (1.0 - b1) - h * b2 + m - g), 0.0, 1.0);
    }
    vec3 bgr = v.b * colorMatrix1 + v.g * colorMatrix2 + v.r * colorMatrix3 + colorMatrix4;
    gl_FragColor = vec4(clamp(bgr.zyx, 0.0, 1.0), c.a);
}
)GLSL";

const GPUHelper::ShaderStruct ssFragmentShadowAndHighlite = GLSLBlock(kFragmentShadowAndHighlite);

// e^-t sin t with the table sine; a NaN product counts as 0 where max(0, ..)
// takes it.
inline float Bump(float t) { return std::exp(-t) * TRMath::FastSin(t); }
inline float NotBelowZero(float v) { return v > 0 ? v : 0.0f; }

}  // namespace

// The blur programs are listed too, so that a blur that cannot compile shows
// at the capability check rather than at render.
const GPUHelper::ShaderStruct* const CShadowsAndHighlights::s_VertexList[4] = {
    &CommonShaders::ssVertexTriTexture, &CommonShaders::ssVertexDefault, &CommonShaders::ssVertexDefault, nullptr};
const GPUHelper::ShaderStruct* const CShadowsAndHighlights::s_FragmentList[4] = {
    &ssFragmentShadowAndHighlite, &CommonShaders::ssBlur_VBlur, &CommonShaders::ssBlur_HBlur, nullptr};

bool CShadowsAndHighlights::ToolkitSupported() { return GPUProcessors::CCopy(this).IsSupported(); }

CShadowsAndHighlights::CShadowsAndHighlights() = default;

// A range slider of 0..1 gives a width factor from 4 down to 1, so the later divisions by ws and
// wh never meet zero for slider values. Contrast 0..1 maps to mc from -0.5 to 1.
CShadowsAndHighlights::Curves::Curves(float fill_, float rangeS, float dampen_, float rangeH, float contrast)
    : fill(fill_), ws(4 - 3 * rangeS), dampen(dampen_), wh(4 - 3 * rangeH), mc(1.5f * contrast - 0.5f) {}

// Black gets no lift because the sine starts at 0. The bump peaks where its argument is a quarter
// of pi, at g = 1 / (4 ws): grey 0.25 for the full range, 0.0625 for range 0. Dividing by ws makes
// a narrow curve lower too.
float CShadowsAndHighlights::Curves::Shadow(float g) const { return NotBelowZero(Bump(kPi * g * ws) * fill * 2 / ws); }

// The shadow curve mirrored about mid grey: it works on 1 - g, so white gets no reduction and the
// peak lies at 1 - 1 / (4 wh).
float CShadowsAndHighlights::Curves::Highlight(float g) const {
    return NotBelowZero(Bump(kPi * (1 - g) * wh) * dampen * 2 / wh);
}

float CShadowsAndHighlights::Curves::Midtone(float g) const {
    return NotBelowZero(g - Bump((0.5f - g) * 2 * std::fabs(mc) * kPi) * 0.5f * mc);
}

// Tabulates the three curves for 8-bit grey levels. The sh and hi entries are amounts times 256,
// while mid holds plain grey levels. With fill 1 and full range, sh[64] is about 0.322 * 512, or
// 165.
void CShadowsAndHighlights::Curves::Tables(int32_t sh[256], int32_t mid[256], int32_t hi[256]) const {
    // Curves from values past the sliders are held to entries whose 32-bit
    // offset sums cannot overflow (the sliders' own stay far below).
    static constexpr int kMost = 1 << 16;
    const auto entry = [](double v) { return std::clamp(TruncToInt(v), 0, kMost); };
    // The 512 is the curve's factor of 2 times the fixed-point scale of 256, which the shift by 8
    // in AddRow8 takes out again.
    const float fillK = fill * 512 / ws, dampK = dampen * 512 / wh;
    for (int i = 0; i < 256; ++i) {
        const float x = i * kPi / 255;
        sh[i] = entry(std::exp(-ws * x) * TRMath::FastSin(ws * x) * fillK);
        // Filled from the far end because the highlight curve runs on the distance from white, so
        // hi[255] is 0.
        hi[255 - i] = entry(std::exp(-wh * x) * TRMath::FastSin(wh * x) * dampK);
        // Measured from level 128, where t is 0 and the entry stays exactly 128.
        const float t = (128 - i) * (2 * std::fabs(mc)) * kPi / 255;
        mid[i] = entry(i - double(std::clamp(TruncToInt(Bump(t) * 128 * mc), -kMost, kMost)));
    }
}


namespace {

// One row of 8-bit pixels read as 32-bit words (colour bytes at shifts B, G,
// R, alpha at A): each colour byte plus the offset (P[G] - B Q[G]) >> 8 of
// the pixel's grey level G and blurred grey level B, saturated, then the
// saturation twist k (blue, green, red rows, 0.5 added to the offsets)
// rounded and saturated as the toolkit's twist does. pq holds P then Q.
template <int B, int G, int R, int A>
__attribute__((always_inline)) inline void AddRow8(const uint8_t* s, uint8_t* d, int w, const uint8_t* grey,
                                                   const uint8_t* blurred, const int32_t* pq, const float* k) {
    // A local copy, like the tables below, so that writes through d cannot be taken to change the
    // matrix inside the loop.
    float t[12];
    for (int i = 0; i < 12; ++i) t[i] = k[i];
    int32_t P[256], Q[256];  // local copies cannot alias the row
    std::memcpy(P, pq, sizeof(P));
    std::memcpy(Q, pq + 256, sizeof(Q));
    // Clamps before the integer conversion, and the first comparison also turns NaN into 0. The
    // conversion cuts off the fraction, so 99.7 with its added 0.5 arrives as 100.2 and gives 100.
    auto out = [](float v) {
        v = v > 0.0f ? v : 0.0f;
        v = v < 255.0f ? v : 255.0f;
        return static_cast<uint32_t>(static_cast<int32_t>(v));
    };
    for (int x = 0; x < w; ++x) {
        uint32_t p;
        std::memcpy(&p, s + 4 * x, 4);
        // With G = 64, mid[64] = 64, sh[64] = 165 and hi[64] = 0, a blurred level of 100 gives
        // (42075 - 16500) >> 8 = 99, and 200 gives 35: the brighter the surroundings, the smaller
        // the lift. The shift rounds negative sums down, which the shader's floor repeats.
        const int32_t D = (P[grey[x]] - static_cast<int32_t>(blurred[x]) * Q[grey[x]]) >> 8;
        int32_t bi = static_cast<int32_t>((p >> B) & 0xFF) + D;
        int32_t gi = static_cast<int32_t>((p >> G) & 0xFF) + D;
        int32_t ri = static_cast<int32_t>((p >> R) & 0xFF) + D;
        // Saturated before the matrix, not just after it, because the twist is meant to act on
        // valid 8-bit colours as it does in the shader.
        bi = bi < 0 ? 0 : (bi > 255 ? 255 : bi);
        gi = gi < 0 ? 0 : (gi > 255 ? 255 : gi);
        ri = ri < 0 ? 0 : (ri > 255 ? 255 : ri);
        const float b = static_cast<float>(bi), g = static_cast<float>(gi), r = static_cast<float>(ri);
        // The alpha byte is taken from the source word unchanged; each colour is shifted back to
        // the place it was read from.
        const uint32_t q = (p & (0xFFu << A)) | (out(t[0] * b + t[1] * g + t[2] * r + t[3]) << B) |
                           (out(t[4] * b + t[5] * g + t[6] * r + t[7]) << G) |
                           (out(t[8] * b + t[9] * g + t[10] * r + t[11]) << R);
        std::memcpy(d + 4 * x, &q, 4);
    }
}

using AddRowFn = void (*)(const uint8_t*, uint8_t*, int, const uint8_t*, const uint8_t*, const int32_t*, const float*);

// This and the next two wrappers hold the same loop under different build attributes. AddRow8 is
// forced inline so that its body is compiled with the attributes of the wrapper around it.
template <int B, int G, int R, int A>
COLOURFX_BUILD_WIDE void AddRowWide(const uint8_t* s, uint8_t* d, int w, const uint8_t* g, const uint8_t* b, const int32_t* o,
                      const float* k) {
    AddRow8<B, G, R, A>(s, d, w, g, b, o, k);
}
template <int B, int G, int R, int A>
COLOURFX_BUILD_AVX2 void AddRowAVX2(const uint8_t* s, uint8_t* d, int w, const uint8_t* g, const uint8_t* b, const int32_t* o,
                      const float* k) {
    AddRow8<B, G, R, A>(s, d, w, g, b, o, k);
}
template <int B, int G, int R, int A>
void AddRowPlain(const uint8_t* s, uint8_t* d, int w, const uint8_t* g, const uint8_t* b, const int32_t* o,
                      const float* k) {
    AddRow8<B, G, R, A>(s, d, w, g, b, o, k);
}

// The choice is made once per pixel layout, on first use, and then kept; initialisation of a local
// static is thread-safe.
template <int B, int G, int R, int A>
AddRowFn AddRowFor() {
    static const AddRowFn fn =
        PickBuild<AddRowFn>(&AddRowWide<B, G, R, A>, &AddRowAVX2<B, G, R, A>, &AddRowPlain<B, G, R, A>);
    return fn;
}

}  // namespace

// Runs in four steps: grey plane, blur of that plane, tonal offset, saturation twist. A non-finite
// slider or a frame that cannot be set up fails before any destination pixel is written.
template <class Sample>
bool CShadowsAndHighlights::RenderT(CpuRender& r) {
    const ParamValues& p = r.params;
    if (!SlidersFinite(p, {kFill, kRangeS, kDampen, kRangeH, kColor, kContrast})) return false;
    const Curves curves(p.Slider(kFill), p.Slider(kRangeS), p.Slider(kDampen), p.Slider(kRangeH), p.Slider(kContrast));
    const int w = RegionWidth(r.src, r.dst), h = RegionHeight(r.src, r.dst);
    using Plane = PlaneOf<Sample>;
    const PixelFormat planeFormat = kIsFloat<Sample> ? PF_Plane32F : PF_Plane8;
    // One blur serves for both blurred grey levels (they are equal).
    CFrame grey, blurred, src, dst;
    if (!grey.Init(w, h, sizeof(Plane), &r.allocator, planeFormat, r.src.flipped, false) ||
        !blurred.Init(w, h, sizeof(Plane), &r.allocator, planeFormat, r.src.flipped, false) ||
        !src.Init(&r.src, 0, 0, w, h, r.src.flipped, false) || !dst.Init(&r.dst, 0, 0, w, h, r.dst.flipped, false))
        return false;
    // Both planes are finished before the first write to dst, so a render in place still takes its
    // offsets from the untouched source.
    if (!Processors::CRGBToGray().Process(&src, &grey, &r.allocator) || !BlurReplicated(grey, blurred, kBlurRadius, kBlurRadius, &r.allocator))
        return false;

    // Saturation (contrast, brightness and hue neutral).
    CColorTwist twist;
    CColorTwist::Twist t;
    twist.GetMatrix(0.5f, 0.5f, p.Slider(kColor), 0.5f, r.src.format, t, true);
    // Float pixels evaluate the curves directly and leave the twist to a second pass over dst; the
    // 8-bit branch does both in one pass.
    if constexpr (kIsFloat<Sample>) {
        for (int y = 0; y < h; ++y) {
            const Sample* s = RowOf<const Sample>(src, y);
            const float* g = RowOf<const float>(grey, y);
            const float* b = RowOf<const float>(blurred, y);
            Sample* d = RowOf<Sample>(dst, y);
            for (int x = 0; x < w; ++x) {
                const float D = curves.Offset(g[x], b[x]);
                // Starts from the whole source pixel, so that alpha is carried over and only the
                // three colours change.
                Sample q = s[x];
                q.r = Clamp01(q.r + D);
                q.g = Clamp01(q.g + D);
                q.b = Clamp01(q.b + D);
                d[x] = q;
            }
        }
        return CColorTwist::ApplyTwist(&dst, &dst, t);
    } else {
        // 255 (Mid - G) + (255 - B) Sh - B Hi = P[G] - B Q[G].
        int32_t sh[256], mid[256], hi[256], pq[512];
        curves.Tables(sh, mid, hi);
        for (int G = 0; G < 256; ++G) {
            // Folding the terms by grey level leaves one multiplication by the blurred level per
            // pixel. The midtone shift is weighted by 255 but divided by 256 and rounded down, so
            // a shift of +10 gives 2550 >> 8 = 9 and one of -10 gives -10.
            pq[G] = 255 * (mid[G] - G) + 255 * sh[G];
            pq[256 + G] = sh[G] + hi[G];
        }
        // The twist's rows laid end to end, four values each, with the offset last; AddRow8 reads
        // them as the blue, green and red rows.
        float k[12];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 4; ++j) k[i * 4 + j] = t[i][j] + (j == 3 ? 0.5f : 0.0f);
        // The arguments are the bit positions of blue, green, red and alpha in a little-endian
        // word: alpha is the last byte in memory for VideoSample and the first for the other
        // layout.
        const AddRowFn add = std::is_same<Sample, VideoSample>::value ? AddRowFor<0, 8, 16, 24>()
                                                                        : AddRowFor<24, 16, 8, 0>();
        // A render in place reads each row from a copy, so that the row
        // function's reads and writes never overlap.
        std::vector<uint8_t> copy(src.data == dst.data ? static_cast<size_t>(w) * 4 : 0);
        for (int y = 0; y < h; ++y) {
            const uint8_t* in = RowOf<const uint8_t>(src, y);
            // Without a copy buffer the row is read straight from the source; memcpy returns its
            // destination, so in then points at the copy.
            if (!copy.empty()) in = static_cast<const uint8_t*>(std::memcpy(copy.data(), in, copy.size()));
            add(in, RowOf<uint8_t>(dst, y), w, RowOf<const uint8_t>(grey, y), RowOf<const uint8_t>(blurred, y),
                pq, k);
        }
        return true;
    }
}

bool CShadowsAndHighlights::RenderOther(CpuRender& r) {
    // No tonal step for other layouts; the twist leaves them as they are.
    Processors::CCopy().Process(&r.src, &r.dst);
    return true;
}

// Blurs the colour source into a texture, then does the offset and the twist in a single shader
// pass. Blurring colour and taking grey afterwards matches the CPU's order up to rounding, since
// both steps are linear.
bool CShadowsAndHighlights::RenderPass(GpuRender& r) {
    const ParamValues& p = r.params;
    if (!SlidersFinite(p, {kFill, kRangeS, kDampen, kRangeH, kColor, kContrast})) return false;
    const Curves curves(p.Slider(kFill), p.Slider(kRangeS), p.Slider(kDampen), p.Slider(kRangeH), p.Slider(kContrast));
    // The twist in red, green, blue order.
    CColorTwist twist;
    CColorTwist::Twist m;
    twist.GetMatrix(0.5f, 0.5f, p.Slider(kColor), 0.5f, PF_BGRA32F, m, false);

    // One blurred copy of the colour source serves for both blurred grey levels.
    TextureParams blurred;
    std::memset(&blurred, 0, sizeof(blurred));
    if (!m_pHostGL || !m_pHostGL->CreateTexture(m_pContext, &blurred, "blurred source", r.src->width,
                                                r.src->height, r.src->format, nullptr, 0, nullptr))
        return false;
    // Given the source's row order, so that the final quad can sample both textures consistently.
    blurred.flipped = r.src->flipped;
    SetGLStates();
    ConfigProjectionMatrix(10, 10);
    ConfigModelViewMatrix();
    const int size = static_cast<int>(kBlurRadius);
    bool ok = GPUProcessors::CBlur(this).Process(*r.src, blurred, size, size, nullptr, true);
    const int swap = IsAlphaFirst(r.src->format) ? 1 : 0;
    // Skipped when the blur failed, but control still reaches the release of the texture below.
    ok = ok && SinglePass(
                   CommonShaders::ssVertexTriTexture, ssFragmentShadowAndHighlite, r.src, r.dst,
                   [](TextureParams&) {},
                   [&](GLShaderProgram& program) {
                       program.SetInt1("SwapChannelsSrc0", swap);
                       program.SetInt1("SwapChannelsSrc1", swap);
                       program.SetInt1("SwapChannelsSrc2", swap);
                       // 8-bit sources take the shader branch that rounds to whole grey levels and
                       // repeats the table arithmetic, so that the result follows the CPU's 8-bit
                       // path.
                       program.SetInt1("bIntegerSteps",
                                       r.src->format == PF_BGRA8 || r.src->format == PF_ARGB8 ? 1 : 0);
                       // The same factor as in Curves::Shadow, worked out once here because the
                       // shader's bump does not include it; fHiAmount does likewise for the
                       // highlights.
                       program.SetFloat1("fShAmount", curves.fill * 2 / curves.ws);
                       program.SetFloat1("fShTWidth", curves.ws);
                       program.SetFloat1("fMidtoneContrast", curves.mc);
                       program.SetFloat1("fHiAmount", curves.dampen * 2 / curves.wh);
                       program.SetFloat1("fHiTWidth", curves.wh);
                       // The matrix has rows and columns in red, green, blue order, while the
                       // shader wants one vector per input colour with outputs in blue, green, red
                       // order. Column 2 read from row 2 up to row 0 is therefore the share of
                       // input blue.
                       program.SetFloat3("colorMatrix1", m[2][2], m[1][2], m[0][2]);
                       program.SetFloat3("colorMatrix2", m[2][1], m[1][1], m[0][1]);
                       program.SetFloat3("colorMatrix3", m[2][0], m[1][0], m[0][0]);
                       program.SetFloat3("colorMatrix4", m[2][3], m[1][3], m[0][3]);
                   },
                   [&](GLShaderProgram&) { return BuildQuad(*r.src, blurred, blurred, false); });
    m_pHostGL->FreeTexture(blurred);
    return ok;
}
