/*
 * Holds the GLSL fragment stages with which the GPU scopes copy, blend, plot and convert pictures,
 * and wraps each text in a shader block for other code to link to. All the texts start with the
 * same prelude and lookup helper. Two of them only prepare data, turning each texel into plot
 * coordinates written to a texture, while the histogram stage draws its bars itself from counts
 * made beforehand.
 */
#include "ScopeShaders.h"

// Adjacent string literals are joined by the compiler, which is how this text ends up in front of
// each raw string. The macro must therefore expand to literals alone.
#define TR_SCOPE_STAGE \
    TR_GLSL_PRELUDE "vec4 Fetch(TexInf t, sampler2D s, vec2 u) { return texture2D(s, TexCoordOfImage(t, u)); }\n"

namespace {

const char kCopyFromInput[] = TR_SCOPE_STAGE R"GLSL(
uniform int SwapChannelsSrc;
void main() {
    gl_FragColor = TR_SWAP(SwapChannelsSrc, Fetch(Texture0, Texture0_texture, gl_TexCoord[0].xy));
}
)GLSL";

// Over an opaque Texture1, k is 1 - f.a and the output alpha is 1: f.a = 0.25 gives k = 0.75, a
// quarter of the front colour plus three quarters of the back.
const char kAlphaBlend[] = TR_SCOPE_STAGE R"GLSL(
uniform int SwapChannelsSrc0;
uniform int SwapChannelsSrc1;
uniform int SwapChannelsDst;
void main() {
    vec4 f = TR_SWAP(SwapChannelsSrc0, Fetch(Texture0, Texture0_texture, gl_TexCoord[0].xy));
    vec4 b = TR_SWAP(SwapChannelsSrc1, Fetch(Texture1, Texture1_texture, gl_TexCoord[0].xy));
    float k = b.a * (1.0 - f.a);
    gl_FragColor = TR_SWAP(SwapChannelsDst, vec4(f.rgb * f.a + b.rgb * k, f.a + k));
}
)GLSL";

// The quad holds the CPU's plot of one row per render-target row (H rows)
// squeezed into its rectangle: band height b = H / 4, bar length
// n = (b - 5) c / m; band k starts at its row and runs n - 2 (red) or n - 6
// pixels upward.
const char kHistogramDrawer[] = TR_SCOPE_STAGE R"GLSL(
uniform vec3 vBackgroundColor;
uniform vec4 vMaxValues;
void main() {
    vec4 c = texture2D(Texture0_texture, TexCoordOfImage(Texture0, gl_TexCoord[0].xy));  // red, green, blue, luma
    float H = vRTSize.y;
    float row = floor(gl_TexCoord[0].y * H);
    float b = floor(H / 4.0);
    float l = b - 5.0;
    vec4 n = floor(l * c / max(vMaxValues, vec4(1.0)));
    vec4 start = vec4(2.0, b + 1.0, 2.0 * b - 4.0, 3.0 * b - 9.0);
    vec4 minimum = vec4(3.0, 7.0, 7.0, 7.0);
    vec4 on = step(minimum, n) * step(vec4(0.5), vMaxValues) * step(start, vec4(row)) *
              step(vec4(row), start + n - minimum);
    vec3 colour = vBackgroundColor;
    if (on.r > 0.0) colour.r = 1.0;
    if (on.g > 0.0) colour.g = 1.0;
    if (on.b > 0.0) colour.b = 1.0;
    if (on.a > 0.0) colour = vec3(1.0);
    gl_FragColor = vec4(colour, 1.0);
}
)GLSL";

// Hue as in the CPU conversion: blue plays the textbook role of red.
const char kHSVforVectorScope[] = TR_SCOPE_STAGE R"GLSL(
uniform float fConvertHue;
uniform float fConvertSat;
void main() {
    vec3 c = clamp(Fetch(Texture0, Texture0_texture, gl_TexCoord[0].xy).rgb, 0.0, 1.0);
    float P = c.b, G = c.g, Q = c.r;
    float V = max(P, max(G, Q)), m = min(P, min(G, Q)), d = V - m;
    float h = 0.0, s = 0.0;
    if (V > 0.0 && d > 0.0) {
        if (P == V) h = (G - Q) / d;
        else if (G == V) h = 2.0 + (Q - P) / d;
        else h = 4.0 + (P - G) / d;
        h *= 60.0;
        if (h < 0.0) h += 360.0;
        h /= 360.0;
        s = d / V;
    }
    float angle = h * fConvertHue, radius = s * fConvertSat;
    vec3 bytes = floor(c * 255.0 + 0.001);
    // Stored blue, green, red, alpha: R + 256 G, B, x offset, y offset.
    gl_FragColor = vec4(cos(angle) * radius, bytes.b, bytes.r + 256.0 * bytes.g, sin(angle) * radius);
}
)GLSL";

// Grey has u = v = 0 and lands on 127. The last factor keeps the range within a byte: pure red has
// Y = 76.2, so v = 178.8 * 0.877 * 0.812 = 127.3, stored as about 254.
const char kCbCrforVectorScope[] = TR_SCOPE_STAGE R"GLSL(
void main() {
    vec3 c = clamp(Fetch(Texture0, Texture0_texture, gl_TexCoord[0].xy).rgb, 0.0, 1.0) * 255.0;
    float Y = c.b * 0.114 + (c.g * 0.587 + c.r * 0.299);
    float u = (c.b - Y) * 0.492 * 0.8121019;
    float v = (c.r - Y) * 0.877 * 0.8121019;
    // Stored blue, green: v, u.
    gl_FragColor = vec4(0.0, (127.0 + u) / 255.0, (127.0 + v) / 255.0, 1.0);
}
)GLSL";

}  // namespace

// Namespace-scope constants are local to their file by default; the extern declarations in the
// included header make these visible elsewhere.
const GPUHelper::ShaderStruct ssCopyShaderFromInput = GLSLBlock(kCopyFromInput);
const GPUHelper::ShaderStruct ssFragmentAlphaBlend = GLSLBlock(kAlphaBlend);
const GPUHelper::ShaderStruct ssFragmentHistogramDrawer = GLSLBlock(kHistogramDrawer);
const GPUHelper::ShaderStruct ssFragmentHSVforVectorScope = GLSLBlock(kHSVforVectorScope);
const GPUHelper::ShaderStruct ssFragmentCbCrforVectorScope = GLSLBlock(kCbCrforVectorScope);
