#include "CommonShaders.h"

// Texel helpers shared by the toolkit's fragment stages. u is the quad's unit
// coordinate (gl_TexCoord[0]) over the image; texel indices are clamped to
// the image so that neither filtering nor offsets read outside it.
#define TR_GLSL_TOOLKIT \
    "vec2 TexiOfUnit(TexInf t, vec2 u) { return u * t.vTEX2TEXi_Scale + t.vTEX2TEXi_Shift; }\n" \
    "vec2 LastTexel(TexInf t) { return t.vNORM2TEXi_Scale; }\n" \
    "vec4 FetchTexel(TexInf t, sampler2D s, vec2 texi) {\n" \
    "  return texture2D(s, TexCoordOfTexel(t, clamp(texi, vec2(0.0), LastTexel(t))));\n" \
    "}\n" \
    "vec4 FetchImage(TexInf t, sampler2D s, vec2 u) { return FetchTexel(t, s, TexiOfUnit(t, u)); }\n" \
    "vec2 BaseTexel(TexInf t) { return floor(TexiOfUnit(t, gl_TexCoord[0].xy) + 0.5); }\n" \
    "float Channel(vec4 c, int i) { return dot(c, vec4(equal(ivec4(i), ivec4(0, 1, 2, 3)))); }\n"

#define TR_TOOLKIT_STAGE TR_GLSL_PRELUDE TR_GLSL_TOOLKIT

namespace {

const char kCopy[] = TR_TOOLKIT_STAGE R"GLSL(
uniform int SwapChannels;
void main() {
    gl_FragColor = TR_SWAP(SwapChannels, FetchImage(Texture0, Texture0_texture, gl_TexCoord[0].xy));
}
)GLSL";

const char kCopyChannel[] = TR_TOOLKIT_STAGE R"GLSL(
uniform int SwapChannelsSrc;
uniform int srcChannel;
void main() {
    vec4 c = TR_SWAP(SwapChannelsSrc, FetchImage(Texture0, Texture0_texture, gl_TexCoord[0].xy));
    gl_FragColor = vec4(Channel(c, srcChannel));
}
)GLSL";

// Tent of length 2 * blurSize + isOdd along DIR: offsets 1 - blurSize - isOdd
// .. blurSize, weight blurSize + isOdd + d up to the centre, blurSize + 1 - d
// after it (an even length reaches one texel further forward than back).
// Along DIR the taps read the image inset by INSET texels on each side, so
// that the edge texels repeat the inset's first and last; images under
// 2 * INSET + 1 texels on either side are not inset. With HOLD_EDGES the
// texels outside the inset also take the results of its first and last.
// With BORDER, taps outside the image read colorBorder instead.
#define TR_GLSL_TENT_BLUR \
    "uniform int blurSize;\n" \
    "uniform int isOdd;\n" \
    "uniform vec4 colorBorder;\n" \
    "void main() {\n" \
    "  vec2 base = BaseTexel(Texture0);\n" \
    "  vec2 last = LastTexel(Texture0);\n" \
    "  float inset = min(last.x, last.y) >= 2.0 * INSET ? INSET : 0.0;\n" \
    "  vec2 first = DIR * inset, end = last - DIR * inset;\n" \
    "  vec2 at = HOLD_EDGES ? clamp(base, first, end) : base;\n" \
    "  vec4 sum = vec4(0.0);\n" \
    "  float total = 0.0;\n" \
    "  for (int d = 1 - blurSize - isOdd; d <= blurSize; ++d) {\n" \
    "    float w = float(d <= 0 ? blurSize + isOdd + d : blurSize + 1 - d);\n" \
    "    vec2 p = at + DIR * float(d);\n" \
    "    vec4 c;\n" \
    "    if (BORDER && (any(lessThan(p, vec2(0.0))) || any(greaterThan(p, last)))) c = colorBorder;\n" \
    "    else c = FetchTexel(Texture0, Texture0_texture, clamp(p, first, end));\n" \
    "    sum += w * c;\n" \
    "    total += w;\n" \
    "  }\n" \
    "  gl_FragColor = total > 0.0 ? sum / total : FetchTexel(Texture0, Texture0_texture, base);\n" \
    "}\n"

// The toolkit blur's passes replace the two outermost rows and columns by the
// third (pictures of 5 texels a side and more); the vertical pass runs first
// and hands on its held edge rows.
#define TR_GLSL_BLUR_AXIS(dir, inset, hold, border) \
    TR_TOOLKIT_STAGE "const vec2 DIR = vec2(" dir ");\nconst float INSET = " inset ";\nconst bool HOLD_EDGES = " hold \
                     ";\nconst bool BORDER = " border ";\n" TR_GLSL_TENT_BLUR
const char kBlurH[] = TR_GLSL_BLUR_AXIS("1.0, 0.0", "2.0", "false", "false");
const char kBlurV[] = TR_GLSL_BLUR_AXIS("0.0, 1.0", "2.0", "true", "false");
const char kMaskBlurH[] = TR_GLSL_BLUR_AXIS("1.0, 0.0", "0.0", "false", "true");
const char kMaskBlurV[] = TR_GLSL_BLUR_AXIS("0.0, 1.0", "0.0", "false", "true");

// Blend modes over (r, g, b); a is the overlay (Texture0), b the picture
// underneath (Texture1), whose alpha the result keeps.
#define TR_GLSL_BLEND_HEAD \
    TR_TOOLKIT_STAGE \
    "uniform int SwapChannelsSrc0;\n" \
    "uniform int SwapChannelsSrc1;\n" \
    "uniform int SwapChannelsDst;\n" \
    "uniform int Monochrome;\n" \
    "vec3 Blend(vec4 a, vec4 b);\n" \
    "void main() {\n" \
    "  vec4 a = TR_SWAP(SwapChannelsSrc0, FetchImage(Texture0, Texture0_texture, gl_TexCoord[0].xy));\n" \
    "  vec4 b = TR_SWAP(SwapChannelsSrc1, FetchImage(Texture1, Texture1_texture, gl_TexCoord[0].xy));\n" \
    "  gl_FragColor = TR_SWAP(SwapChannelsDst, vec4(clamp(Blend(a, b), 0.0, 1.0), b.a));\n" \
    "}\n"

const char kBlendPop[] = TR_GLSL_BLEND_HEAD "vec3 Blend(vec4 a, vec4 b) { return 2.0 * a.rgb + b.rgb - 1.0; }\n";
const char kBlendScreen[] =
    TR_GLSL_BLEND_HEAD "vec3 Blend(vec4 a, vec4 b) { return 1.0 - (1.0 - b.rgb) * (1.0 - a.rgb); }\n";
const char kBlendMultiply[] = TR_GLSL_BLEND_HEAD "vec3 Blend(vec4 a, vec4 b) { return a.rgb * b.rgb; }\n";
const char kBlendLighten[] = TR_GLSL_BLEND_HEAD "vec3 Blend(vec4 a, vec4 b) { return max(a.rgb, b.rgb); }\n";
const char kBlendDarken[] = TR_GLSL_BLEND_HEAD "vec3 Blend(vec4 a, vec4 b) { return min(a.rgb, b.rgb); }\n";
const char kBlendNegation[] =
    TR_GLSL_BLEND_HEAD "vec3 Blend(vec4 a, vec4 b) { return 1.0 - abs(1.0 - a.rgb - b.rgb); }\n";

// Monochrome dodges by the overlay's grey level instead of each channel.
const char kBlendDodge[] = TR_GLSL_BLEND_HEAD R"GLSL(
vec3 Blend(vec4 a, vec4 b) {
    vec3 s = Monochrome != 0 ? vec3(dot(a.rgb, vec3(0.299, 0.587, 0.114))) : a.rgb;
    vec3 q = min(s / max(1.0 - b.rgb, vec3(1e-6)), 1.0);
    return mix(q, vec3(1.0), step(1.0, b.rgb));
}
)GLSL";

const char kBlendColorBurn[] = TR_GLSL_BLEND_HEAD R"GLSL(
vec3 Blend(vec4 a, vec4 b) {
    vec3 r = 1.0 - (1.0 - a.rgb) / max(b.rgb, vec3(1e-6));
    return mix(vec3(0.0), max(r, 0.0), step(1e-7, b.rgb));
}
)GLSL";

const char kBlendSoftLight[] = TR_GLSL_BLEND_HEAD R"GLSL(
vec3 Blend(vec4 a, vec4 b) {
    vec3 low = (1.0 - 2.0 * b.rgb) * a.rgb * a.rgb + 2.0 * a.rgb * b.rgb;
    vec3 high = 2.0 * a.rgb * (1.0 - b.rgb) + (2.0 * b.rgb - 1.0) * sqrt(max(a.rgb, 0.0));
    return mix(low, high, step(0.5, b.rgb));
}
)GLSL";

const char kBlendOverlay[] = TR_GLSL_BLEND_HEAD R"GLSL(
vec3 Blend(vec4 a, vec4 b) {
    vec3 low = 2.0 * a.rgb * b.rgb;
    vec3 high = 1.0 - 2.0 * (1.0 - a.rgb) * (1.0 - b.rgb);
    return mix(low, high, step(0.5, a.rgb));
}
)GLSL";

// Hue in the toolkit's convention (blue in red's role): the overlay's hue is
// mixed into the picture by the overlay's alpha.
const char kBlendHue[] = TR_GLSL_BLEND_HEAD R"GLSL(
vec3 ToHSV(vec3 c) {
    float mx = max(c.r, max(c.g, c.b));
    float mn = min(c.r, min(c.g, c.b));
    float d = mx - mn;
    float h = 0.0;
    if (d > 0.0) {
        if (mx == c.r) h = (c.g - c.b) / d;
        else if (mx == c.g) h = 2.0 + (c.b - c.r) / d;
        else h = 4.0 + (c.r - c.g) / d;
        h = fract(h / 6.0 + 1.0);
    }
    return vec3(h, mx > 0.0 ? d / mx : 0.0, mx);
}
vec3 FromHSV(vec3 hsv) {
    vec3 k = clamp(abs(fract(hsv.x + vec3(0.0, 2.0, 1.0) / 3.0) * 6.0 - 3.0) - 1.0, 0.0, 1.0);
    return hsv.z * mix(vec3(1.0), k, hsv.y);
}
vec3 Blend(vec4 a, vec4 b) {
    vec3 ha = ToHSV(a.bgr);
    vec3 hb = ToHSV(b.bgr);
    return FromHSV(vec3(mix(hb.x, ha.x, a.a), hb.yz)).bgr;
}
)GLSL";

const char kMix[] = TR_TOOLKIT_STAGE R"GLSL(
uniform int SwapChannelsSrc0;
uniform int SwapChannelsSrc1;
uniform int SwapChannelsDst;
uniform vec4 vMix;
void main() {
    vec4 a = TR_SWAP(SwapChannelsSrc0, FetchImage(Texture0, Texture0_texture, gl_TexCoord[0].xy));
    vec4 b = TR_SWAP(SwapChannelsSrc1, FetchImage(Texture1, Texture1_texture, gl_TexCoord[0].xy));
    gl_FragColor = TR_SWAP(SwapChannelsDst, mix(a, b, vMix));
}
)GLSL";

const char kInvert[] = TR_TOOLKIT_STAGE R"GLSL(
uniform int SwapChannels;
void main() {
    gl_FragColor = TR_SWAP(SwapChannels, 1.0 - FetchImage(Texture0, Texture0_texture, gl_TexCoord[0].xy));
}
)GLSL";

// rect: left column, top row, and the offsets of the last column and row.
const char kRect[] = TR_TOOLKIT_STAGE R"GLSL(
uniform int SwapChannels;
uniform vec4 rect;
uniform vec4 rectColor;
void main() {
    vec2 p = floor(gl_FragCoord.xy);
    vec2 lo = rect.xy;
    vec2 hi = rect.xy + rect.zw;
    bool inside = all(greaterThanEqual(p, lo)) && all(lessThanEqual(p, hi));
    bool edge = p.x == lo.x || p.x == hi.x || p.y == lo.y || p.y == hi.y;
    if (!inside || !edge) discard;
    gl_FragColor = TR_SWAP(SwapChannels, rectColor / 255.0);
}
)GLSL";

// Per channel: weights exp(difference^2 * inValSigma) * exp(distance^2 *
// inPosSigma) over an iKernelSize window centred on the texel, edges
// replicated. AlpaProcMode 0 smooths alpha too, 1 makes it opaque, any other
// value keeps the source's alpha. AlphaFirstSrc locates alpha in the source.
const char kBilateral[] = TR_TOOLKIT_STAGE R"GLSL(
uniform int SwapChannelsSrc;
uniform int AlphaFirstSrc;
uniform ivec2 iKernelSize;
uniform float inValSigma;
uniform float inPosSigma;
uniform int AlpaProcMode;
void main() {
    vec2 base = BaseTexel(Texture0);
    vec4 centre = TR_SWAP(AlphaFirstSrc, FetchTexel(Texture0, Texture0_texture, base));
    ivec2 hk = iKernelSize;  // half-sizes of the window
    vec4 sum = vec4(0.0);
    vec4 total = vec4(0.0);
    for (int y = -hk.y; y <= hk.y; ++y)
        for (int x = -hk.x; x <= hk.x; ++x) {
            vec4 c = TR_SWAP(AlphaFirstSrc, FetchTexel(Texture0, Texture0_texture, base + vec2(x, y)));
            vec4 d = c - centre;
            vec4 w = exp(d * d * inValSigma) * exp(float(x * x + y * y) * inPosSigma);
            sum += w * c;
            total += w;
        }
    vec4 r = sum / total;
    if (AlpaProcMode == 1) r.a = 1.0;
    else if (AlpaProcMode != 0) r.a = centre.a;
    gl_FragColor = TR_SWAP(AlphaFirstSrc != SwapChannelsSrc ? 1 : 0, r);
}
)GLSL";

// The elliptical maximum (minimum) filter, alpha-last: rows of the element
// as runs read from power-of-two run extremes, in the programs below.

// Texture0 moved left by "shift" texels (edges repeated), alpha-last.
const char kDilateShift[] = TR_TOOLKIT_STAGE R"GLSL(
uniform float shift;
uniform int SwapChannels;
void main() {
    vec2 base = floor(gl_TexCoord[0].xy * vRTSize);
    gl_FragColor = TR_SWAP(SwapChannels, FetchTexel(Texture0, Texture0_texture, vec2(base.x + shift, base.y)));
}
)GLSL";

// The extreme of Texture0 at a texel and "step" texels right of it: a run
// twice as long as Texture0's.
const char kDilateLevel[] = TR_TOOLKIT_STAGE R"GLSL(
uniform float step;
uniform int maxFilter;
void main() {
    vec2 base = floor(gl_TexCoord[0].xy * vRTSize);
    vec4 a = FetchTexel(Texture0, Texture0_texture, base);
    vec4 b = FetchTexel(Texture0, Texture0_texture, vec2(base.x + step, base.y));
    gl_FragColor = maxFilter != 0 ? max(a, b) : min(a, b);
}
)GLSL";

// Texture0 (the result so far) with the extreme of the element rows |dy| in
// first..last (dy within dyMin..dyMax, rows repeated at the edges) taken in:
// Texture2 texel d holds the run of row d (left in r, right in g); Texture1
// holds the extreme of "span" texels starting at each texel, its picture
// "pad" texels in.
const char kDilateRows[] = TR_TOOLKIT_STAGE R"GLSL(
uniform int first;
uniform int last;
uniform float dyMin;
uniform float dyMax;
uniform float pad;
uniform float span;
uniform int maxFilter;
uniform int alphaOnly;
void main() {
    vec2 base = floor(gl_TexCoord[0].xy * vRTSize);
    vec4 so = FetchTexel(Texture0, Texture0_texture, base);
    vec4 m = so;
    float lastRow = LastTexel(Texture1).y;
    for (int d = first; d <= last; ++d) {
        vec4 run = FetchTexel(Texture2, Texture2_texture, vec2(float(d), 0.0));
        for (int s = 0; s < 2; ++s) {
            float dy = s == 0 ? float(d) : -float(d);
            if (dy > dyMax || dy < dyMin || (s == 1 && d == 0)) continue;
            float y = clamp(base.y + dy, 0.0, lastRow);
            vec4 a = FetchTexel(Texture1, Texture1_texture, vec2(base.x + pad - run.r, y));
            vec4 b = FetchTexel(Texture1, Texture1_texture, vec2(base.x + pad + run.g - span + 1.0, y));
            m = maxFilter != 0 ? max(m, max(a, b)) : min(m, min(a, b));
        }
    }
    gl_FragColor = alphaOnly != 0 ? vec4(so.rgb, m.a) : m;
}
)GLSL";

// One point per byte value v, into bucket j with j * 256 / nBuckets - 0.5 <= v
// < (j + 1) * 256 / nBuckets - 0.5 of a nBuckets x 1 target.
const char kHistogramVert[] = TR_GLSL_PRELUDE R"GLSL(
attribute float Color;
uniform float nBuckets;
void main() {
    float j = floor((Color + 0.5) * nBuckets / 256.0);
    gl_Position = vec4((j + 0.5) / nBuckets * 2.0 - 1.0, 0.0, 0.0, 1.0);
}
)GLSL";

const char kHistogramFrag[] = TR_GLSL_PRELUDE R"GLSL(
uniform int nColorPlane;
void main() { gl_FragColor = vec4(equal(ivec4(nColorPlane), ivec4(0, 1, 2, 3))); }
)GLSL";

// Passes the fragments whose plane planeId lies in [fLower, fUpper).
const char kHistogramQuery[] = TR_TOOLKIT_STAGE R"GLSL(
uniform int planeId;
uniform float fLower;
uniform float fUpper;
void main() {
    float v = Channel(FetchImage(Texture0, Texture0_texture, gl_TexCoord[0].xy), planeId);
    if (v < fLower || v >= fUpper) discard;
    gl_FragColor = vec4(1.0);
}
)GLSL";

const char kMaskApply[] = TR_TOOLKIT_STAGE R"GLSL(
uniform int SwapChannelsSrc0;
void main() {
    vec4 c = TR_SWAP(SwapChannelsSrc0, FetchImage(Texture0, Texture0_texture, gl_TexCoord[0].xy));
    c.a *= FetchImage(Texture1, Texture1_texture, gl_TexCoord[0].xy).r;
    gl_FragColor = TR_SWAP(SwapChannelsSrc0, c);
}
)GLSL";

// The frame where the mask is on; elsewhere the frame at 30 % brightness, or
// the inverted frame.
const char kMaskShow[] = TR_TOOLKIT_STAGE R"GLSL(
uniform int SwapChannelsSrc0;
uniform int bUseInputAsInvertedBackground;
void main() {
    vec4 c = TR_SWAP(SwapChannelsSrc0, FetchImage(Texture0, Texture0_texture, gl_TexCoord[0].xy));
    float m = FetchImage(Texture1, Texture1_texture, gl_TexCoord[0].xy).r;
    vec3 back = bUseInputAsInvertedBackground != 0 ? 1.0 - c.rgb : 0.3 * c.rgb;
    gl_FragColor = TR_SWAP(SwapChannelsSrc0, vec4(mix(back, c.rgb, m), 1.0));
}
)GLSL";

}  // namespace

namespace CommonShaders {
const GPUHelper::ShaderStruct ssCopy_FCopy = GLSLBlock(kCopy);
const GPUHelper::ShaderStruct ssCopy_FCopy_Channel = GLSLBlock(kCopyChannel);
const GPUHelper::ShaderStruct ssBlur_HBlur = GLSLBlock(kBlurH);
const GPUHelper::ShaderStruct ssBlur_VBlur = GLSLBlock(kBlurV);
const GPUHelper::ShaderStruct ssBlend_Hue = GLSLBlock(kBlendHue);
const GPUHelper::ShaderStruct ssBlend_Pop = GLSLBlock(kBlendPop);
const GPUHelper::ShaderStruct ssBlend_Screen = GLSLBlock(kBlendScreen);
const GPUHelper::ShaderStruct ssBlend_Multiply = GLSLBlock(kBlendMultiply);
const GPUHelper::ShaderStruct ssBlend_Lighten = GLSLBlock(kBlendLighten);
const GPUHelper::ShaderStruct ssBlend_Darken = GLSLBlock(kBlendDarken);
const GPUHelper::ShaderStruct ssBlend_Dodge = GLSLBlock(kBlendDodge);
const GPUHelper::ShaderStruct ssBlend_ColorBurn = GLSLBlock(kBlendColorBurn);
const GPUHelper::ShaderStruct ssBlend_Negation = GLSLBlock(kBlendNegation);
const GPUHelper::ShaderStruct ssBlend_SoftLight = GLSLBlock(kBlendSoftLight);
const GPUHelper::ShaderStruct ssBlend_Overlay = GLSLBlock(kBlendOverlay);
const GPUHelper::ShaderStruct ssMix_FMix = GLSLBlock(kMix);
const GPUHelper::ShaderStruct ssInvert_Invert = GLSLBlock(kInvert);
const GPUHelper::ShaderStruct ssRect_Rect = GLSLBlock(kRect);
const GPUHelper::ShaderStruct ssBilateralFast = GLSLBlock(kBilateral);
const GPUHelper::ShaderStruct ssDilateEllipseFast = GLSLBlock(kDilateRows);
const GPUHelper::ShaderStruct ssDilateEllipseShift = GLSLBlock(kDilateShift);
const GPUHelper::ShaderStruct ssDilateEllipseLevel = GLSLBlock(kDilateLevel);
const GPUHelper::ShaderStruct ssHistogram_V1_Vert = GLSLBlock(kHistogramVert);
const GPUHelper::ShaderStruct ssHistogram_V1_Frag = GLSLBlock(kHistogramFrag);
const GPUHelper::ShaderStruct ssHistogram_V2 = GLSLBlock(kHistogramQuery);
}  // namespace CommonShaders

const GPUHelper::ShaderStruct ssFragmentMaskBlurV = GLSLBlock(kMaskBlurV);
const GPUHelper::ShaderStruct ssFragmentMaskBlurH = GLSLBlock(kMaskBlurH);
const GPUHelper::ShaderStruct ssFragmentMaskApply = GLSLBlock(kMaskApply);
const GPUHelper::ShaderStruct ssFragmentMaskShow = GLSLBlock(kMaskShow);
