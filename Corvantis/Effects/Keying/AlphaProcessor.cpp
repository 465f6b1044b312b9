/*
 * Takes the source's alpha out as a mask, shrinks or grows it with an ellipse, softens it, inverts
 * it on request, then puts it back under the source's colours or shows it as a grey picture.
 * RenderT does this on the CPU and RenderPass on the GPU, in the same order of steps. Both read
 * their parameters through Settings and take their filter sizes from MakeSizes and Sizes::Element,
 * so a change there reaches both. The mask moves back and forth between two buffers, and each step
 * relies on the one before having left it in the expected buffer.
 */
#include "AlphaProcessor.h"

#include "AspectHelper.h"
#include "Blur.h"
#include "GPUProcessors.h"
#include "GpuScratch.h"
#include "KeyAlpha.h"
#include "KeyShaders.h"
#include "Mix.h"
#include "Processors.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

using namespace EffectTable;
using KeyAlpha::Unit;

// Settings::Read fetches these by position, so the order is fixed. Grow is neutral at 0.5: the
// default 0.4 shrinks, giving v = 0.8 in MakeSizes and an element 21 pixels high on 1080 lines.
const ParamDef CAlphaProcessor::s_Params[5] = {
    Slider("Grow", -100, 100, 0.4f, 0, 0, 66, 30),
    Slider("Blur", 0, 100, 0.5f, 66, 0, 66, 30),
    Check("Invert", false, 132, 0, 132, 10),
    Check("Premultiply", false, 132, 30, 132, 10),
    Check("Test Mask", false, 132, 60, 132, 10),
};

const char* const CAlphaProcessor::s_szToolTips[5] = {
    "Sets the size of the alpha mask",
    "Sets how sharp the alpha mask is",
    "Inverts the alpha mask",
    "Blends transparent edges of alpha channel with background",
    "Shows the image as a black and white mask",
};

const char* const CAlphaProcessor::s_szPresetNames[8] = {
    "Black and White Mask", "Black Halo",    "Clean Chromakey", "Cutout",
    "Overlapping Cutout",   "Premultiply",   "Reset to None",   "Transparent Edges",
};

// Rows follow s_szPresetNames and columns follow s_Params. "Reset to None" changes nothing
// although its Grow is 0.5001: at a width of 1920 the element comes to 0.04 pixels, which Element
// turns into 1 x 1 and rejects, and a Blur of 0.0001 is not above kMinBlur.
const uint64_t CAlphaProcessor::s_llPresetData[8][5] = {
    {Float(0.5f), Float(0.316165f), 0, 0, 1},    {Float(0.8f), Float(0.77f), 0, 0, 0},
    {Float(0.3801f), Float(0.2651f), 0, 0, 0},   {Float(0.5f), Float(0.1001f), 1, 0, 0},
    {Float(0.0f), Float(0.0f), 1, 0, 0},         {Float(0.5001f), Float(0.0001f), 0, 1, 0},
    {Float(0.5001f), Float(0.0001f), 0, 0, 0},   {Float(0.08f), Float(0.0f), 0, 0, 0},
};

namespace {

constexpr float kMinBlur = 0.0001f;
// Longest element side tried; anything longer is no reshaping to attempt.
constexpr float kMaxElement = 65536;

// The mask image: the source's alpha in every channel.
const char kAPCopyPlane[] = TR_GLSL_PRELUDE R"GLSL(
varying vec2 texCoord0;
uniform int SwapChannels;
void main() {
    gl_FragColor = vec4(TR_SWAP(SwapChannels, texture2D(Texture0_texture, texCoord0)).a);
}
)GLSL";

const char kAPInvert[] = TR_GLSL_PRELUDE R"GLSL(
varying vec2 texCoord0;
void main() { gl_FragColor = vec4(1.0 - texture2D(Texture0_texture, texCoord0).a); }
)GLSL";

// Alpha is forced to 1 so that the mask shows as an opaque picture.
const char kAPGrayToRGB[] = TR_GLSL_PRELUDE R"GLSL(
varying vec2 texCoord0;
void main() { gl_FragColor = vec4(vec3(texture2D(Texture0_texture, texCoord0).a), 1.0); }
)GLSL";

// The source's colours with the mask as alpha, premultiplied by it when
// multiply is 0.
const char kAPFinal[] = TR_GLSL_PRELUDE R"GLSL(
varying vec2 texCoord0;
varying vec2 texCoord1;
uniform int SwapChannels;
uniform int multiply;
void main() {
    vec4 c = TR_SWAP(SwapChannels, texture2D(Texture0_texture, texCoord0));
    float m = texture2D(Texture1_texture, texCoord1).a;
    gl_FragColor = vec4(multiply == 0 ? c.rgb * m : c.rgb, m);
}
)GLSL";

const GPUHelper::ShaderStruct ssFragmentAPCopyPlaneAtoRGBA = GLSLBlock(kAPCopyPlane);
const GPUHelper::ShaderStruct ssFragmentAPInvert = GLSLBlock(kAPInvert);
const GPUHelper::ShaderStruct ssFragmentAPGrayToRGB = GLSLBlock(kAPGrayToRGB);
const GPUHelper::ShaderStruct ssFragmentAPFinal = GLSLBlock(kAPFinal);
const GPUHelper::ShaderStruct& ssFragmentHorizBlur = CommonShaders::ssBlur_HBlur;
const GPUHelper::ShaderStruct& ssFragmentVertiBlur = CommonShaders::ssBlur_VBlur;

// Read returns false when Unit refuses Grow or Blur, and both renders then stop before they
// allocate anything.
struct Settings {
    float grow, blur;
    bool invert, premultiply, testMask;
    bool Read(const ParamValues& p) {
        grow = p.Slider(0);
        blur = p.Slider(1);
        invert = p.Check(2);
        premultiply = p.Check(3);
        testMask = p.Check(4);
        return Unit(grow) && Unit(blur);
    }
};

}  // namespace

const GPUHelper::ShaderStruct* const CAlphaProcessor::s_VertexList[2] = {&CommonShaders::ssVertexDefault, nullptr};
const GPUHelper::ShaderStruct* const CAlphaProcessor::s_FragmentList[2] = {&ssFragmentAPInvert, nullptr};

CAlphaProcessor::CAlphaProcessor() = default;

// Shrinking scales with the height and growing with the width, each up to a tenth of it at the
// ends of the slider. For example Grow 0.25 on 1080 lines gives v = 2 and a height of 54, the
// width being 54 times the aspect. For a field, shrinking doubles the width and growing halves the
// height, so in both cases the element is twice as wide for its height.
CAlphaProcessor::Sizes CAlphaProcessor::MakeSizes(float grow, float blur, int W, int H, float aspect, bool field) {
    const float K = field ? 2.0f : 1.0f, k = field ? 0.5f : 1.0f;
    Sizes s{};
    s.shrink = grow < 0.5f;
    s.grow = grow > 0.5f;
    if (s.shrink) {
        const float v = 4 - 8 * grow;
        s.elementW = K * aspect * v * 0.025f * H;
        s.elementH = v * 0.025f * H;
    } else if (s.grow) {
        const float v = (grow - 0.5f) * 4;
        s.elementW = v * W * 0.05f;
        s.elementH = k * v * (W / aspect) * 0.05f;
    }
    // Once there is any blur, both sizes are at least 3: Blur 0.01 on 1080 lines would give 1.08
    // and becomes 3. A softX left at 0 tells the renders to skip the step.
    if (blur > kMinBlur) {
        s.softX = std::max(3.0f, aspect * K * blur * H * 0.1f);
        s.softY = std::max(3.0f, blur * H * 0.1f);
    }
    return s;
}

bool CAlphaProcessor::Sizes::Element(int& w, int& h) const {
    // Held in floating point before they become integers.
    w = static_cast<int>(std::clamp(elementW, 0.0f, kMaxElement));
    h = static_cast<int>(std::clamp(elementH, 0.0f, kMaxElement));
    // A growing element may be long one way and under a pixel the other; 5 x 0.6 becomes 5 x 1
    // here instead of 5 x 0.
    if (grow) {
        w = std::max(w, 1);
        h = std::max(h, 1);
    }
    // An element of one pixel (or none) leaves the mask as it is.
    return (shrink || grow) && (w > 1 || h > 1);
}

template <class Sample>
bool CAlphaProcessor::RenderT(CpuRender& r) {
    Settings set;
    if (!set.Read(r.params)) return false;
    // The common area of both frames, so that neither is read or written beyond its edge.
    const int W = std::min(r.src.width, r.dst.width), H = std::min(r.src.height, r.dst.height);
    AspectHelper aspect;
    aspect.Init(r.info, false, false);
    const Sizes s = MakeSizes(set.grow, set.blur, W, H, aspect.m_fAspect, KeyAlpha::IsField(r.info));

    CFrame src, dst, A, B;
    if (!src.Init(&r.src, 0, 0, W, H, r.src.flipped, r.src.premultiplied) ||
        !dst.Init(&r.dst, 0, 0, W, H, r.dst.flipped, r.dst.premultiplied) ||
        !KeyAlpha::MakePlane(A, W, H, src.format, src.flipped, &r.allocator) ||
        !KeyAlpha::MakePlane(B, W, H, src.format, src.flipped, &r.allocator))
        return false;
    const int alpha = KeyAlpha::AlphaIndex(src.format);
    Processors::CCopy copy;
    Processors::CCopyPlane copyPlane;
    // The mask is worked out in A and B alone. Nothing is written to dst until it is finished, so
    // the source's colours are still intact below even when both frames share memory.
    copyPlane.Process(&src, &A, alpha, 0);

    int ew, eh;
    bool sized = false;
    if (s.Element(ew, eh))
        sized = s.shrink ? Processors::CErodeEllipse().Process(&A, &B, ew, eh, &r.allocator)
                         : Processors::CDilateEllipse().Process(&A, &B, ew, eh, nullptr);
    // A filter that was skipped or failed is replaced by a plain copy, so the mask is in B here
    // and back in A after the softening, whichever steps ran.
    if (!sized) copy.Process(&A, &B);

    const bool softened = s.softX > 0 && Processors::CBlur().Process(&B, &A, std::min(s.softX, kMaxElement),
                                                                      std::min(s.softY, kMaxElement), &r.allocator,
                                                                      false);
    if (!softened) copy.Process(&B, &A);
    if (set.invert) Processors::CInvert().Process(&A, &A);

    if (set.testMask) {
        Processors::CGrayToRGB().Process(&A, &dst);
        return true;
    }
    // The order matters: this copy brings the source's own alpha along, and the next line replaces
    // it with the mask.
    copy.Process(&src, &dst);
    copyPlane.Process(&A, &dst, 0, alpha);
    // Comes after the alpha has been replaced, because the colours must be multiplied by the
    // finished mask and not by the source's alpha.
    if (set.premultiply) {
        dst.premultiplied = false;
        Processors::CAlphaPremul().Process(&dst, &dst);
    }
    return true;
}

// The template's body is in this file, so the sample types used elsewhere have to be instantiated
// here or the program does not link.
template bool CAlphaProcessor::RenderT<VideoSample>(CpuRender&);
template bool CAlphaProcessor::RenderT<VideoSampleSwapped>(CpuRender&);
template bool CAlphaProcessor::RenderT<VideoSampleFloat>(CpuRender&);
template bool CAlphaProcessor::RenderT<VideoSampleSwappedFloat>(CpuRender&);

bool CAlphaProcessor::RenderPass(GpuRender& r) {
    Settings set;
    if (!set.Read(r.params)) return false;
    const int W = std::min(r.src->width, r.dst->width), H = std::min(r.src->height, r.dst->height);
    AspectHelper aspect;
    aspect.Init(r.info, false, false);
    const bool field = KeyAlpha::IsField(r.info);
    const Sizes s = MakeSizes(set.grow, set.blur, W, H, aspect.m_fAspect, field);

    GPUProcessors::GpuScratch scratch(*this);
    const PixelFormat format = KeyAlpha::AlphaLastForm(r.src->format);
    // Each request is made only if the one before succeeded, so the single test of P1 below covers
    // the three textures and six programs.
    TextureParams* T0 = scratch.Texture(W, H, format, r.src->flipped);
    TextureParams* T1 = T0 ? scratch.Texture(W, H, format, r.src->flipped) : nullptr;
    TextureParams* T2 = T1 ? scratch.Texture(W, H, format, r.src->flipped) : nullptr;
    GLShaderProgram* P6 = T2 ? scratch.Program(CommonShaders::ssVertexBiTexture, ssFragmentAPFinal) : nullptr;
    GLShaderProgram* P5 = P6 ? scratch.Program(CommonShaders::ssVertexDefault, ssFragmentAPGrayToRGB) : nullptr;
    GLShaderProgram* P4 = P5 ? scratch.Program(CommonShaders::ssVertexDefault, ssFragmentAPInvert) : nullptr;
    GLShaderProgram* P2 = P4 ? scratch.Program(CommonShaders::ssVertexDefault, ssFragmentHorizBlur) : nullptr;
    GLShaderProgram* P3 = P2 ? scratch.Program(CommonShaders::ssVertexDefault, ssFragmentVertiBlur) : nullptr;
    GLShaderProgram* P1 = P3 ? scratch.Program(CommonShaders::ssVertexDefault, ssFragmentAPCopyPlaneAtoRGBA) : nullptr;
    if (!P1) return false;

    SetGLStates();
    ConfigProjectionMatrix(10, 10);
    ConfigModelViewMatrix();
    const int swap = IsAlphaFirst(r.src->format) ? 1 : 0;
    bool ok = KeyAlpha::BeginPass(*this, *P1, *T0);
    if (ok) {
        P1->SetInt1("SwapChannels", swap);
        ok = BuildQuad(*r.src, false);
    }
    // Each step reads current, writes free and then swaps them, since a texture cannot be reliably
    // sampled while it is being drawn to. T2 stays outside the swapping as scratch for the element
    // and the blur.
    TextureParams* current = T0;
    TextureParams* free = T1;
    int ew, eh;
    if (ok && s.Element(ew, eh)) {
        // The CPU's element.
        ok = GPUProcessors::CDilateEllipseFast(this).ProcessElement(*current, *free, ew, eh, true, s.grow, T2, nullptr);
        std::swap(current, free);
    }
    if (ok && s.softX > 0) {
        const int x = std::max(3, static_cast<int>(std::min(s.softX, kMaxElement)));
        const int y = std::max(3, static_cast<int>(std::min(s.softY, kMaxElement)));
        ok = ApplyBlur(x, y, *current, *T2, *free, *P2, *P3, false);
        std::swap(current, free);
    }
    if (ok && set.invert) {
        ok = KeyAlpha::BeginPass(*this, *P4, *free) && BuildQuad(*current, false);
        std::swap(current, free);
    }
    // Neither of the closing passes swaps, so the finished picture is in free and not in current.
    if (ok && set.testMask) {
        ok = KeyAlpha::BeginPass(*this, *P5, *free) && BuildQuad(*current, false);
    } else if (ok) {
        ok = KeyAlpha::BeginPass(*this, *P6, *free);
        if (ok) {
            // The uniform works in reverse: the shader multiplies the colours by the mask when it
            // is 0.
            P6->SetInt1("multiply", set.premultiply ? 0 : 1);
            P6->SetInt1("SwapChannels", swap);
            ok = BuildQuad(*r.src, *current, false);
        }
    }
    free->flipped = r.src->flipped;
    KeyAlpha::EndPasses(*this);
    // After a failed pass the copy is skipped and r.dst keeps what it held.
    return ok && CopyWithConvert(free, r.dst);
}
