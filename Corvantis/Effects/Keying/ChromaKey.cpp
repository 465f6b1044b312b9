/*
 * Makes the pixels close to a key colour transparent and takes that colour out of the pixels near
 * it. MakeKey turns the colour and sliders into a Key once per render: a direction in the Cb/Cr
 * plane, one wedge around it for the alpha and another for the spill. KeyFloat applies the Key to
 * float pixels, Key8Pixel does so in integers for 8-bit ones, and the shader repeats KeyFloat, so
 * a change to the rules has to be made in all three. RenderT and RenderPass then shrink and soften
 * the alpha alone, and last of all show it as a mask if asked.
 */
#include "ChromaKey.h"

#include "AspectHelper.h"
#include "GPUProcessors.h"
#include "GpuScratch.h"
#include "KeyAlpha.h"
#include "KeyShaders.h"
#include "Processors.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <type_traits>

using namespace EffectTable;
using KeyAlpha::Unit;

// Both renders fetch these by position. Red is the lowest byte of the colour, so 0x0000FF00 is
// green.
const ParamDef CChromaKey::s_Params[7] = {
    Color("Color", 0x0000FF00, 0, 0, 48, 30),
    Slider("Sensitivity", 0, 100, 0.44f, 66, 0, 48, 30),
    Slider("Color Range", 0, 100, 0.44f, 132, 0, 48, 30),
    Slider("Erase Spill", 0, 100, 0.5f, 0, 90, 48, 30),
    Slider("Soften", 0, 100, 0.44f, 66, 90, 48, 30),
    Slider("Shrink", 0, 100, 0.44f, 132, 90, 48, 30),
    Check("Show Mask", false, 0, 180, 114, 10),
};

const char* const CChromaKey::s_szToolTips[7] = {
    "Selects background color",
    "Sets the sensitivity of the keyer",
    "Adjusts the range of color used in the background",
    "Removes key color from the image",
    "Blurs the edges of the mask ",
    "Reduces size of visible portion of foreground image",
    "Shows image as a b&w mask",
};

const char* const CChromaKey::s_szPresetNames[3] = {"Reset to None", "Default", "Default - Blue"};

// The 0.0001 entries switch Shrink and Soften off: on 1080 lines they give a radius of 0.005 and a
// blur of 0.54, and both are cut to 0.
const uint64_t CChromaKey::s_llPresetData[3][7] = {
    {0x0000FF00, Float(0.0001f), Float(0.0001f), Float(0.0001f), Float(0.0001f), Float(0.0001f), 0},
    {0x0000FF00, Float(0.5001f), Float(0.5001f), Float(0.5001f), Float(0.0001f), Float(0.0001f), 0},
    {0x00FF0000, Float(0.5001f), Float(0.5001f), Float(0.5001f), Float(0.0001f), Float(0.0001f), 0},
};

namespace {

constexpr float kPi = 3.14159265358979f;
// Below this spill angle the spill wedge is closed.
constexpr float kClosedAngle = 0.003141593f;

// Keys each pixel by the float rules; the key's uniforms spelled as the CPU
// computes them.
const char kChromaKeyStart[] = TR_GLSL_PRELUDE R"GLSL(
varying vec2 texCoord0;
uniform int SwapChannelsSrc;
uniform float fKeyY;
uniform float fKeyCb;
uniform float fKeyCr;
uniform float fKeyGL;
uniform float fAcceptAngleTg;
uniform float fAcceptAngleCtg;
uniform float fNoiseLevel;
uniform float fValue;
uniform float fAngleRC;
uniform float fValueRC;
void main() {
    vec4 c = TR_SWAP(SwapChannelsSrc, texture2D(Texture0_texture, texCoord0));
    float Cr = dot(c.rgb, vec3(0.439, -0.368, -0.071));
    float Cb = dot(c.rgb, vec3(-0.148, -0.291, 0.439));
    float Y = dot(c.rgb, vec3(0.257, 0.504, 0.098));
    float x = clamp(fKeyCb * Cb + fKeyCr * Cr, -0.5, 0.5);
    float z = clamp(fKeyCb * Cr - fKeyCr * Cb, -0.5, 0.5);
    float d = abs(Y - fKeyY);
    float a = c.a;
    if (!(abs(z) > fAcceptAngleTg * x)) {
        float g = fValue * d;
        float dx = x - fKeyGL;
        if (fNoiseLevel >= fKeyGL || fNoiseLevel * fNoiseLevel > g * g + dx * dx + z * z) {
            a = 0.0;
        } else {
            float xp = x - min(abs(z) * fAcceptAngleCtg, 0.5);
            a *= clamp(g + 1.0 - max(xp, 0.0) / (fKeyGL - fNoiseLevel), 0.0, 1.0);
        }
    }
    vec3 rgb = c.rgb;
    float q = (1.0 - d * fValueRC) * fAngleRC;
    if (q > 0.003141593) {
        float tq = tan(q);
        if (!(abs(z) > x * tq)) {
            float Yp = 1.164 * Y;
            float xs = min(abs(z / tq), 0.5);
            float cb = clamp(fKeyCb * xs - fKeyCr * z, -0.5, 0.5);
            float cr = clamp(fKeyCb * z + fKeyCr * xs, -0.5, 0.5);
            rgb = clamp(vec3(Yp + 1.596 * cr, Yp - 0.392 * cb - 0.813 * cr, Yp + 2.017 * cb), 0.0, 1.0);
        }
    }
    gl_FragColor = vec4(rgb, a);
}
)GLSL";

const GPUHelper::ShaderStruct ssFragmentChromaKeyStart = GLSLBlock(kChromaKeyStart);

// 7-bit fixed point chroma, as the 8-bit path holds it.
inline int Clip7(int v) { return v < -16384 ? -128 : std::min(v >> 7, 127); }

// Written so that a NaN fails the first comparison and comes out as 0.
template <class T>
T Clamp01(T v) {
    return v > T(0) ? (v < T(1) ? v : T(1)) : T(0);
}

// The 8-bit form of a key: directions and distances in 7-bit and 4-bit
// fixed point, the spill wedge by luma difference in two tables.
struct Key8 {
    // ub and ur are the key's direction times 127, tg and ctg the tangent and cotangent of the
    // accept angle times 16. Pure green gives ub = -78, ur = -99 and K8 = 119.
    int ub, ur, K8, T8, span, Yk, tg, ctg;
    int tanTab[256], cotTab[256];
    bool open[256];

    explicit Key8(const CChromaKey::Key& k) {
        ub = static_cast<int>(k.cb * 127);
        ur = static_cast<int>(k.cr * 127);
        K8 = std::min(static_cast<int>(k.magnitude), 127);
        T8 = static_cast<int>(k.threshold * 255);
        // Zero or negative when the threshold reaches the key's magnitude; Key8Pixel tests for
        // that before it divides by span.
        span = K8 - T8;
        Yk = static_cast<int>(k.luma);
        const double tanA = std::tan(double(k.acceptAngle));
        // Capped because the tangent or cotangent becomes huge at the ends of Color Range. At 0.44
        // the angle is about 39.6 degrees, giving tg = 13 and ctg = 19.
        tg = static_cast<int>(std::min(tanA * 16, 255.0));
        ctg = static_cast<int>(std::min(16 / tanA, 255.0));
        // Indexed by the luma difference, this saves a tangent per pixel. The spill wedge narrows
        // as the difference grows: with Erase Spill at 0.5 the slope is 4, so it is still open at
        // 63 and shut from 64 on.
        for (int i = 0; i < 256; ++i) {
            const double a = (1 - i * double(k.spillSlope) / 255) * k.spillAngle;
            open[i] = a > kClosedAngle;
            tanTab[i] = open[i] ? static_cast<int>(std::min(std::tan(a) * 16, 255.0)) : 0;
            cotTab[i] = open[i] ? static_cast<int>(std::min(16 / std::tan(a), 255.0)) : 255;
        }
    }
};

// Channels 0..255 (as ints); a is the source alpha, replaced by the key's.
inline void Key8Pixel(const Key8& k, int& R, int& G, int& B, int& a) {
    // Truncated towards zero, exactly as the weights say.
    const int Cr = (439 * R - 368 * G - 71 * B) / 1000;
    const int Cb = (-148 * R - 291 * G + 439 * B) / 1000;
    const int Yi = (257 * R + 504 * G + 98 * B) / 1000;
    // Turns the chroma so that x runs along the key's direction and z across it. With a green key,
    // a pure green pixel has Cb = -74 and Cr = -93, which gives x = 117 and z = -1, close to the
    // key's own point at (K8, 0).
    const int x = Clip7(k.ub * Cb + k.ur * Cr);
    const int z = Clip7(k.ub * Cr - k.ur * Cb);
    const int dY = Yi - k.Yk;
    const int az = std::abs(z);
    // Pixels outside the accept wedge keep their alpha but still go through the spill step below.
    if (!(((x * k.tg) >> 4) < az)) {
        if (k.T8 >= k.K8) {
            a = 0;
        } else {
            // The luma difference weighs four times as much as chroma, as in KeyFloat, so shadows
            // and highlights of the key colour are kept more readily.
            const int g = std::abs(dY) * 4;
            // Within T8 of the key's point the pixel is fully transparent.
            if (z * z + g * g + (x - k.K8) * (x - k.K8) < k.T8 * k.T8) {
                a = 0;
            } else {
                // xp is how far the pixel lies inside the wedge, measured along x from its edge.
                // The alpha falls from full at the edge to none at xp = span: with span 88, xp 44
                // and no luma difference, f = 255 - 127 = 128, and a source alpha of 255 becomes
                // 127.
                const int v = std::abs((z * k.ctg) >> 4);
                const int xp = x - std::min(v, 128);
                const int f = g + 255 - std::max(xp, 0) * 255 / k.span;
                a = (std::clamp(f, 0, 255) * a) >> 8;
            }
        }
    }
    // Both lumas lie between 0 and 219, since the weights add up to 859 thousandths, so j stays
    // inside the 256 entries.
    const int j = std::abs(dY);
    // A closed wedge, or a pixel on the far side of the key axis, keeps its
    // colour (the float rules' decisions where the tangent table is 0).
    if (k.open[j] && x >= 0 && ((x * k.tanTab[j]) >> 4) >= az) {
        // Takes the spill out by pulling the pixel back along x to the edge of the wedge, with z
        // and the luma kept. A pixel right on the axis has z = 0, so its chroma becomes 0 and it
        // turns grey.
        const int xs = std::min(std::abs((z * k.cotTab[j]) >> 4), 128);
        const int cb = Clip7(xs * k.ub - z * k.ur);
        const int cr = Clip7(xs * k.ur + z * k.ub);
        // 1.164 undoes the luma weights, whose sum is only 0.859.
        const float Yp = 1.164f * Yi;
        R = std::clamp(static_cast<int>(Yp + 1.596f * cr), 0, 255);
        G = std::clamp(static_cast<int>(Yp - 0.392f * cb - 0.813f * cr), 0, 255);
        B = std::clamp(static_cast<int>(Yp + 2.017f * cb), 0, 255);
    }
}

// dst = src keyed; the alpha also into plane, when it has pixels.
template <class Sample>
void KeyRows(const CChromaKey::Key& key, CFrame& src, CFrame& dst, CFrame& plane, int w, int h) {
    using E = std::remove_reference_t<decltype(Sample::a)>;
    auto row = [](CFrame& f, int y) { return reinterpret_cast<Sample*>(f.data + static_cast<ptrdiff_t>(y) * f.stride); };
    // A plane without pixels yields null rows, and the alpha then goes to dst alone.
    auto alphaRow = [&](int y) {
        return plane.data ? reinterpret_cast<E*>(plane.data + static_cast<ptrdiff_t>(y) * plane.stride) : nullptr;
    };
    if constexpr (std::is_same<E, float>::value) {
        for (int y = 0; y < h; ++y) {
            const Sample* s = row(src, y);
            Sample* d = row(dst, y);
            E* k = alphaRow(y);
            for (int x = 0; x < w; ++x) {
                // The pixel is read whole before anything is written, so src and dst may be the
                // same picture.
                float r = s[x].r, g = s[x].g, b = s[x].b, a = s[x].a;
                CChromaKey::KeyFloat(key, r, g, b, a);
                d[x].r = r, d[x].g = g, d[x].b = b, d[x].a = a;
                if (k) k[x] = a;
            }
        }
    } else {
        // Built once for the picture, because filling the tables costs 256 rounds of tangents.
        const Key8 k(key);
        for (int y = 0; y < h; ++y) {
            const Sample* s = row(src, y);
            Sample* d = row(dst, y);
            E* ka = alphaRow(y);
            for (int x = 0; x < w; ++x) {
                int r = s[x].r, g = s[x].g, b = s[x].b, a = s[x].a;
                Key8Pixel(k, r, g, b, a);
                d[x].r = uint8_t(r), d[x].g = uint8_t(g), d[x].b = uint8_t(b), d[x].a = uint8_t(a);
                if (ka) ka[x] = uint8_t(a);
            }
        }
    }
}

}  // namespace

const GPUHelper::ShaderStruct* const CChromaKey::s_VertexList[2] = {&CommonShaders::ssVertexDefault, nullptr};
const GPUHelper::ShaderStruct* const CChromaKey::s_FragmentList[2] = {&ssFragmentChromaKeyStart, nullptr};

CChromaKey::CChromaKey() = default;

// The luma and magnitude stay on the 0..255 scale of the colour; the float users divide them by
// 255, while Key8 takes them as they are.
CChromaKey::Key CChromaKey::MakeKey(uint32_t colour, float sensitivity, float range, float spill) {
    Key k;
    // Color Range 0..1 becomes 0.001 to 0.499 of pi. Staying clear of 0 and of a right angle keeps
    // the tangent finite and above zero, so the cotangent can be had by division.
    k.acceptAngle = (range * 0.498f + 0.001f) * kPi;
    k.tanAccept = std::tan(k.acceptAngle);
    k.cotAccept = 1 / k.tanAccept;
    const float s = 2 * spill - 1;
    // Erase Spill 0.5 makes the spill wedge as wide as the accept wedge. Towards 1 it opens to
    // just under a right angle and the slope drops to 0, so luma no longer narrows it; towards 0
    // it shrinks to kClosedAngle, which counts as shut.
    k.spillAngle = s > 0 ? (1.5676548f - k.acceptAngle) * s + k.acceptAngle
                         : k.acceptAngle - (kClosedAngle - k.acceptAngle) * s;
    k.spillSlope = s > 0 ? 4 - 4 * s : 4 - 6 * s;
    // The cube gives finer control at the low end: 0.5 becomes 0.125 and 0.44 about 0.085.
    k.threshold = sensitivity * sensitivity * sensitivity;
    const float R = float(colour & 0xFF), G = float((colour >> 8) & 0xFF), B = float((colour >> 16) & 0xFF);
    const float cr = 0.439f * R - 0.368f * G - 0.071f * B;
    const float cb = -0.148f * R - 0.291f * G + 0.439f * B;
    k.magnitude = std::sqrt(cb * cb + cr * cr);
    // Black, white and greys have no chroma direction: a zero one, never 0 / 0.
    const bool achromatic = k.magnitude < 1e-3f;
    k.cb = achromatic ? 0 : cb / k.magnitude;
    k.cr = achromatic ? 0 : cr / k.magnitude;
    k.luma = 0.257f * R + 0.504f * G + 0.098f * B;
    return k;
}

// Works on channels from 0 to 1 and changes them in place. The alpha is only ever scaled down or
// cleared, so what was transparent in the source stays so.
void CChromaKey::KeyFloat(const Key& k, float& r, float& g, float& b, float& a) {
    // Capped at 0.5 because x is clamped to that range below.
    const float K = std::min(k.magnitude / 255, 0.5f), Ykn = k.luma / 255;
    const float tanA = k.tanAccept, ctgA = k.cotAccept;
    const float Cr = 0.439f * r - 0.368f * g - 0.071f * b;
    const float Cb = -0.148f * r - 0.291f * g + 0.439f * b;
    const float Y = 0.257f * r + 0.504f * g + 0.098f * b;
    const float x = std::clamp(k.cb * Cb + k.cr * Cr, -0.5f, 0.5f);
    const float z = std::clamp(k.cb * Cr - k.cr * Cb, -0.5f, 0.5f);
    const float d = std::fabs(Y - Ykn);
    const float t = k.threshold;
    // A grey pixel has x = z = 0 and so counts as inside the wedge, yet outside the threshold
    // circle it keeps its alpha: xp is 0 and the factor is at least 1.
    if (!(std::fabs(z) > tanA * x)) {
        const float g4 = 4 * d, dx = x - K;
        // Testing t against K first also keeps the divisor K - t below above zero.
        if (t >= K || t * t > g4 * g4 + dx * dx + z * z) {
            a = 0;
        } else {
            const float xp = x - std::min(std::fabs(z) * ctgA, 0.5f);
            a *= Clamp01(g4 + 1 - std::max(xp, 0.0f) / (K - t));
        }
    }
    const float q = (1 - d * k.spillSlope) * k.spillAngle;
    if (q > kClosedAngle) {
        const float tq = std::tan(q);
        // q is below a right angle, so tq is positive, and a pixel with negative x, on the far
        // side from the key, fails this test and keeps its colour.
        if (!(std::fabs(z) > x * tq)) {
            const float Yp = 1.164f * Y;
            const float xs = std::min(std::fabs(z / tq), 0.5f);
            const float cb = std::clamp(k.cb * xs - k.cr * z, -0.5f, 0.5f);
            const float cr = std::clamp(k.cb * z + k.cr * xs, -0.5f, 0.5f);
            r = Clamp01(Yp + 1.596f * cr);
            g = Clamp01(Yp - 0.392f * cb - 0.813f * cr);
            b = Clamp01(Yp + 2.017f * cb);
        }
    }
}

// r is the element's height, at most a twentieth of the picture's, and w is that height corrected
// for the aspect in 1024ths and doubled for a field. Shrink 0.44 on 1080 lines gives r = 23, and
// with an aspect of 1024 w = 23, or 46 for a field. A result of true does not promise sides above
// 0.
bool CChromaKey::ShrinkElement(float shrink, int h, bool field, int aspect1024, int& w, int& r) {
    r = static_cast<int>(shrink * 0.05f * h);
    const int64_t width = (int64_t(r) * (field ? 2 : 1) * aspect1024) >> 10;
    // An element far wider than any frame is no erosion to attempt.
    w = static_cast<int>(std::min<int64_t>(width, int64_t(1) << 16));
    return width <= (int64_t(1) << 16);
}

template <class Sample>
bool CChromaKey::RenderT(CpuRender& r) {
    float sensitivity = r.params.Slider(1), range = r.params.Slider(2), spill = r.params.Slider(3);
    float soften = r.params.Slider(4), shrink = r.params.Slider(5);
    if (!Unit(sensitivity) || !Unit(range) || !Unit(spill) || !Unit(soften) || !Unit(shrink)) return false;
    const int w = std::min(r.src.width, r.dst.width), h = std::min(r.src.height, r.dst.height);
    CFrame dst;
    if (!dst.Init(&r.dst, 0, 0, w, h, r.dst.flipped, r.dst.premultiplied)) return false;
    // The key's alpha goes into Q as well as dst.
    CFrame P, Q;
    // If either plane cannot be made, the key is still applied and the render succeeds, without
    // shrinking or softening.
    const bool planes = KeyAlpha::MakePlane(P, w, h, dst.format, dst.flipped, &r.allocator) &&
                        KeyAlpha::MakePlane(Q, w, h, dst.format, dst.flipped, &r.allocator);
    KeyRows<Sample>(MakeKey(r.params.Color(0), sensitivity, range, spill), r.src, dst, Q, w, h);

    AspectHelper aspect;
    aspect.Init(r.info, false, false);
    const int alpha = KeyAlpha::AlphaIndex(dst.format);
    if (planes) {
        Processors::CCopyPlane copy;
        int width, radius;
        // Erodes the key's alpha from Q into P. If that is skipped or fails, the same alpha is
        // fetched from dst, so P is filled before SoftenPasses starts.
        const bool eroded =
            ShrinkElement(shrink, h, KeyAlpha::IsField(r.info), aspect.m_nAspect1024, width, radius) &&
            Processors::CErodeEllipse().Process(&Q, &P, width, radius, &r.allocator);
        if (!eroded) copy.Process(&dst, &P, alpha, 0);
        KeyAlpha::SoftenPasses(P, Q, static_cast<int>(soften * 0.0003f * h * h), &r.allocator);
        // Only the alpha goes back, so the despilled colours in dst are neither shrunk nor
        // softened.
        copy.Process(&P, &dst, 0, alpha);
    }
    // Has to follow the copy above in order to show the finished alpha.
    if (r.params.Check(6)) KeyAlpha::ShowMask(dst);
    return true;
}


bool CChromaKey::ToolkitSupported() { return GPUProcessors::CDilateEllipseFast(this).IsSupported(); }

bool CChromaKey::RenderPass(GpuRender& r) {
    const ParamValues& p = r.params;
    float sensitivity = p.Slider(1), range = p.Slider(2), spill = p.Slider(3), soften = p.Slider(4),
          shrink = p.Slider(5);
    if (!Unit(sensitivity) || !Unit(range) || !Unit(spill) || !Unit(soften) || !Unit(shrink)) return false;
    const Key k = MakeKey(p.Color(0), sensitivity, range, spill);

    GPUProcessors::GpuScratch scratch(*this);
    const PixelFormat format = KeyAlpha::AlphaLastForm(r.src->format);
    // Programs and textures are requested in a chain, so testing B covers them all.
    GLShaderProgram* start = scratch.Program(CommonShaders::ssVertexDefault, ssFragmentChromaKeyStart);
    GLShaderProgram* final = start ? scratch.Program(CommonShaders::ssVertexDefault, ssFragmentChromaKeyFinal) : nullptr;
    TextureParams* A = final ? scratch.Texture(r.src->width, r.src->height, format, r.src->flipped) : nullptr;
    TextureParams* B = A ? scratch.Texture(r.src->width, r.src->height, format, r.src->flipped) : nullptr;
    if (!B) return false;

    SetGLStates();
    ConfigProjectionMatrix(10, 10);
    ConfigModelViewMatrix();
    bool ok = KeyAlpha::BeginPass(*this, *start, *B);
    if (ok) {
        start->SetInt1("SwapChannelsSrc", IsAlphaFirst(r.src->format) ? 1 : 0);
        // The shader works on channels from 0 to 1, so the luma and magnitude are scaled, and the
        // magnitude capped, as in KeyFloat.
        start->SetFloat1("fKeyY", k.luma / 255);
        start->SetFloat1("fKeyCb", k.cb);
        start->SetFloat1("fKeyCr", k.cr);
        start->SetFloat1("fKeyGL", std::min(k.magnitude / 255, 0.5f));
        start->SetFloat1("fAcceptAngleTg", k.tanAccept);
        start->SetFloat1("fAcceptAngleCtg", k.cotAccept);
        start->SetFloat1("fNoiseLevel", k.threshold);
        start->SetFloat1("fValue", 4);
        start->SetFloat1("fAngleRC", k.spillAngle);
        start->SetFloat1("fValueRC", k.spillSlope);
        ok = BuildQuad(*r.src, false);
    }
    TextureParams* current = B;
    TextureParams* other = A;
    const bool field = KeyAlpha::IsField(r.info);
    const int f = field ? 2 : 1;
    // W is a height, the smaller of the two, and both the shrinking and the blur scale with it.
    const int W = std::min(r.dst->height, r.src->height);
    // The destination serves as scratch when it is like the images.
    const TextureParams* spare =
        GPUProcessors::CGPUProcessor::IsTexturesEqual(*r.dst, *B, true) ? r.dst : nullptr;
    // The CPU's element.
    AspectHelper aspect;
    aspect.Init(r.info, false, false);
    int ew, eh;
    // Sides under one pixel are ruled out here because ShrinkElement also accepts a radius of 0.
    if (ok && ShrinkElement(shrink, W, field, aspect.m_nAspect1024, ew, eh) && ew >= 1 && eh >= 1) {
        ok = GPUProcessors::CDilateEllipseFast(this).ProcessElement(*current, *other, ew, eh, true, false, spare,
                                                                    nullptr);
        std::swap(current, other);
    }
    // The blur goes with the root of Soften: 0.44 on 1080 lines gives 35. A field of 540 lines
    // also gets 35 across, but half of that, 17, down.
    const int Z = static_cast<int>(f * W * std::fabs(std::sqrt(soften)) * 0.05f);
    if (ok && Z > 0) {
        // The blur fills other with a softened picture, of which only the alpha, channel 3, is
        // copied back. The colours in current stay sharp, and no swap is needed.
        ok = GPUProcessors::CBlur(this).Process(*current, *other, Z, field ? Z >> 1 : Z, spare, true) &&
             GPUProcessors::CCopy(this).ProcessChannel(*other, *current, 3, 3);
    }
    if (ok && p.Check(6)) {
        ok = KeyAlpha::BeginPass(*this, *final, *other) && BuildQuad(*current, false);
        std::swap(current, other);
    }
    current->flipped = r.src->flipped;
    KeyAlpha::EndPasses(*this);
    // current is the last texture written. r.dst may have served as scratch until now and gets the
    // result only if the passes succeeded.
    return ok && CopyWithConvert(current, r.dst);
}

// The four renders, for the built-in wrapper made elsewhere.
template bool CChromaKey::RenderT<VideoSample>(CpuRender&);
template bool CChromaKey::RenderT<VideoSampleSwapped>(CpuRender&);
template bool CChromaKey::RenderT<VideoSampleFloat>(CpuRender&);
template bool CChromaKey::RenderT<VideoSampleSwappedFloat>(CpuRender&);
