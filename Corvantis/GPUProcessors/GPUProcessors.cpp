/*
 * Runs image operations on the GPU by drawing textured quads, or points for one histogram, with
 * the stored shader programs. A typical call checks its textures, builds a program local to the
 * call, starts a pass on the target, sets uniforms, draws the quad and ends the pass. The shared
 * state sits in the helper behind m_pHelper: context, render target and current program, so a pass
 * must be ended before its program goes out of scope. Operations of several passes hand their
 * picture on through temporary textures, either the caller's or their own, and free only their
 * own. Failures are reported as false, and cleanup runs on the failing paths too.
 */
#include "GPUProcessors.h"

#include "GLHeaders.h"
#include "Processors.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace GPUProcessors {

namespace {

// An int rather than a bool, because the value goes straight into swap uniforms and is combined
// with ^ where two layouts meet.
int AlphaFirst(const TextureParams& t) { return IsAlphaFirst(t.format) ? 1 : 0; }

// The alpha-last layout holding the same channels.
PixelFormat AlphaLastOf(PixelFormat f) {
    // Formats that are not alpha-first come back unchanged, so the result can be used for any
    // source without a test beforehand.
    switch (f) {
        case PF_ARGB8: return PF_BGRA8;
        case PF_ARGB32F: return PF_BGRA32F;
        case PF_AlphaFirst: return PF_AlphaLast;
        default: return f;
    }
}

// A missing texture counts as failure, which lets callers chain this with && ahead of the drawing.
bool SetFilter(const TextureParams& t, GLenum filter) { return t.texture && t.texture->SetFilter(filter); }

}  // namespace

// --- CGPUProcessor -----------------------------------------------------------

bool CGPUProcessor::CheckTexture(const TextureParams& t) {
    // The sizes are tested along with the texture object because targets are bound, and
    // temporaries created, from these width and height fields.
    return t.width > 0 && t.height > 0 && t.texture && t.texture->IsValid();
}

// Sizes must match in any case; the textures themselves are looked at only when sameKind is set,
// and then a missing one makes the pair unequal.
bool CGPUProcessor::IsTexturesEqual(const TextureParams& a, const TextureParams& b, bool sameKind) {
    if (a.width != b.width || a.height != b.height) return false;
    if (!sameKind) return true;
    return a.texture && b.texture && a.texture->GetKind() == b.texture->GetKind();
}

// Fails without a helper, so the IsSupported methods can be called on a processor that has none
// and simply answer false.
bool CGPUProcessor::CreateProgram(const GPUHelper::ShaderStruct& vertex, const GPUHelper::ShaderStruct& fragment,
                                  GLShaderProgram& program) {
    return m_pHelper && m_pHelper->CreateShader(vertex, fragment, program) && program.IsValid();
}

// Tests support by really building the program; it is dropped again on return, so each call pays
// for a full build.
bool CGPUProcessor::CanCreate(const GPUHelper::ShaderStruct& vertex, const GPUHelper::ShaderStruct& fragment) {
    GLShaderProgram program;
    return CreateProgram(vertex, fragment, program);
}

// Sets up target, blend state and program for one quad. Blending is switched off because a blend
// left on by earlier drawing would mix the output with the target's old contents. The program is
// registered with the helper last, once it is bound, so a failed pass never registers it. Uniforms
// are to be set after this returns true, and EndPass is due either way.
bool CGPUProcessor::BeginPass(GLShaderProgram& program, const TextureParams& target) {
    IGLContext* ctx = m_pHelper ? m_pHelper->GetContext() : nullptr;
    if (!ctx || !m_pHelper->SetRenderTarget(&target, false, false, false)) return false;
    ctx->Disable(GL_BLEND);
    if (!program.Bind(target.width, target.height)) return false;
    m_pHelper->SetCurrentProgram(&program);
    return true;
}

// Clears the helper's pointer to the current program, which would otherwise dangle once the
// caller's local program is destroyed. It may be called after a failed BeginPass, or twice in a
// row.
void CGPUProcessor::EndPass() {
    if (!m_pHelper) return;
    if (IGLContext* ctx = m_pHelper->GetContext()) ctx->UseProgram(0);
    m_pHelper->SetCurrentProgram(nullptr);
}

// Zeroes the output before anything can fail, so the caller may pass it to FreeTexture whatever
// the result.
bool CGPUProcessor::CreateTexture(TextureParams& out, int w, int h, PixelFormat format) {
    std::memset(&out, 0, sizeof(out));
    IVideoHostGL* host = m_pHelper ? m_pHelper->GetHostGL() : nullptr;
    if (!host || w <= 0 || h <= 0) return false;
    if (host->CreateTexture(m_pHelper->GetContext(), &out, "gpu processor", w, h, format, nullptr, 0, nullptr) &&
        CheckTexture(out))
        return true;
    // The host may have filled in a texture that then failed the check, so it is released here and
    // the caller gets a null one.
    FreeTexture(out);
    return false;
}

// Does nothing for a null texture, and leaves the field null so that a second call is harmless.
void CGPUProcessor::FreeTexture(TextureParams& t) {
    if (t.texture && m_pHelper) m_pHelper->FreeTexture(t);
    t.texture = nullptr;
}

// One pass for the programs whose only layout input is SwapChannels. It leaves the source's filter
// as it finds it, so the caller decides between nearest and linear sampling.
bool CGPUProcessor::SwapPass(const GPUHelper::ShaderStruct& fragment, const TextureParams& src,
                             const TextureParams& dst) {
    GLShaderProgram program;
    if (!CreateProgram(CommonShaders::ssVertexDefault, fragment, program)) return false;
    bool ok = BeginPass(program, dst);
    if (ok) {
        // A swap is needed only when exactly one side is alpha-first: 1 ^ 0 = 1 reorders the
        // channels, while 1 ^ 1 = 0 lets two alpha-first textures pass straight through.
        program.SetInt1("SwapChannels", AlphaFirst(src) ^ AlphaFirst(dst));
        ok = m_pHelper->BuildQuad(src, false);
    }
    EndPass();
    return ok;
}

// Applies a separable blur in two passes, src to temp by sizeY and then temp to dst by sizeX.
// Without a temp it makes one like the source and frees it at the end. border is null for programs
// that repeat the edge; otherwise it points to four floats.
bool CGPUProcessor::BlurPasses(const GPUHelper::ShaderStruct& vertical, const GPUHelper::ShaderStruct& horizontal,
                               const TextureParams& src, const TextureParams& dst, const TextureParams* temp,
                               int sizeX, int sizeY, const float* border) {
    GLShaderProgram programs[2];
    if (!CreateProgram(CommonShaders::ssVertexDefault, vertical, programs[0]) ||
        !CreateProgram(CommonShaders::ssVertexDefault, horizontal, programs[1]))
        return false;
    TextureParams own;
    // Zeroed even when the caller supplies temp, because FreeTexture(own) runs at the end in both
    // cases.
    std::memset(&own, 0, sizeof(own));
    if (!temp) {
        if (!CreateTexture(own, src.width, src.height, src.format)) return false;
        temp = &own;
    }
    bool ok = SetFilter(src, GL_NEAREST) && SetFilter(*temp, GL_NEAREST);
    // The entries hold references, so this table has to be built after temp has been pointed at
    // own.
    const struct {
        const TextureParams& source;
        const TextureParams& target;
        int size;
    } passes[] = {{src, *temp, sizeY}, {*temp, dst, sizeX}};
    for (int i = 0; ok && i < 2; ++i) {
        GLShaderProgram& p = programs[i];
        ok = BeginPass(p, passes[i].target);
        if (!ok) break;
        // The shader builds its weights from these two numbers. Size 5 gives 2 and 1, offsets
        // -2..2 and weights 1 2 3 2 1; size 4 gives 2 and 0, offsets -1..2 and weights 1 2 2 1.
        // Size 0 gives no taps at all, and the shader then returns the texel itself.
        p.SetInt1("blurSize", passes[i].size / 2);
        p.SetInt1("isOdd", passes[i].size % 2);
        if (border) p.SetFloat4("colorBorder", border[0], border[1], border[2], border[3]);
        ok = m_pHelper->BuildQuad(passes[i].source, false);
    }
    EndPass();
    FreeTexture(own);
    return ok;
}

// --- CCopy, CResize ----------------------------------------------------------

bool CCopy::IsSupported() {
    return CanCreate(CommonShaders::ssVertexDefault, CommonShaders::ssCopy_FCopy) &&
           CanCreate(CommonShaders::ssVertexDefault, CommonShaders::ssCopy_FCopy_Channel);
}

// Kept apart from Process because it does not touch the filter, which lets the resize reuse it
// with linear sampling.
bool CCopy::Draw(const TextureParams& src, const TextureParams& dst) {
    return SwapPass(CommonShaders::ssCopy_FCopy, src, dst);
}

// Nearest filtering keeps the values exact when both textures have the same size; with different
// sizes it picks single texels.
bool CCopy::Process(const TextureParams& src, const TextureParams& dst) {
    if (!m_pHelper || !CheckTexture(src) || !CheckTexture(dst)) return false;
    return SetFilter(src, GL_NEAREST) && Draw(src, dst);
}

// Draws into whatever target is already set, so it uses the helper's target size and does not call
// BeginPass, which would set a new one. The target's layout is not known here, so the caller says
// whether the channels must be swapped.
bool CCopy::ToCurrentRT(const TextureParams& src, bool swap) {
    IGLContext* ctx = m_pHelper ? m_pHelper->GetContext() : nullptr;
    if (!ctx || !CheckTexture(src)) return false;
    GLShaderProgram program;
    if (!CreateProgram(CommonShaders::ssVertexDefault, CommonShaders::ssCopy_FCopy, program)) return false;
    ctx->Disable(GL_BLEND);
    bool ok = program.Bind(m_pHelper->GetRTWidth(), m_pHelper->GetRTHeight());
    if (ok) {
        m_pHelper->SetCurrentProgram(&program);
        program.SetInt1("SwapChannels", swap ? 1 : 0);
        ok = m_pHelper->BuildQuad(src, false);
    }
    EndPass();
    return ok;
}

// Copies one channel of src into one channel of dst and leaves the other three alone. The shader
// writes the chosen value to all four outputs, and a constant blend colour decides which output
// reaches the target. BeginPass is not used because it would turn blending off.
bool CCopy::ProcessChannel(const TextureParams& src, const TextureParams& dst, int srcChannel, int dstChannel) {
    if (!m_pHelper || !CheckTexture(src) || !CheckTexture(dst)) return false;
    if (srcChannel < 0 || srcChannel > 3 || dstChannel < 0 || dstChannel > 3) return false;
    IGLContext* ctx = m_pHelper->GetContext();
    GLShaderProgram program;
    if (!ctx || !CreateProgram(CommonShaders::ssVertexDefault, CommonShaders::ssCopy_FCopy_Channel, program))
        return false;
    if (!m_pHelper->SetRenderTarget(&dst, false, false, false)) return false;
    // Only the destination's channel takes the output: src * (1 - K) + dst * K.
    GPUHelper::GLBlender blender;
    blender.Initialize(ctx);
    bool ok = blender.Enable(GPUHelper::GLBlender::Add, GPUHelper::GLBlender::Add);
    if (ok) {
        float keep[4] = {1, 1, 1, 1};
        // In an alpha-first target ^ 1 exchanges 0 with 1 and 2 with 3. Writing alpha (3) there
        // clears keep[2], so that component becomes src * 1 + dst * 0 and the others src * 0 + dst
        // * 1.
        keep[IsAlphaFirst(dst.format) ? dstChannel ^ 1 : dstChannel] = 0;  // where GL holds that channel
        ctx->BlendColor(keep[0], keep[1], keep[2], keep[3]);
        // Set after Enable, so that these factors and not the ones chosen there apply to the draw.
        ctx->BlendFuncSeparate(GL_ONE_MINUS_CONSTANT_COLOR, GL_CONSTANT_COLOR, GL_ONE_MINUS_CONSTANT_COLOR,
                               GL_CONSTANT_COLOR);
        ok = program.Bind(dst.width, dst.height);
    }
    if (ok) {
        m_pHelper->SetCurrentProgram(&program);
        program.SetInt1("SwapChannelsSrc", AlphaFirst(src));
        program.SetInt1("srcChannel", srcChannel);
        ok = m_pHelper->BuildQuad(src, false);
    }
    EndPass();
    blender.Terminate();
    return ok;
}

bool CResize::Process(const TextureParams& src, const TextureParams& dst) {
    if (!m_pHelper || !CheckTexture(src) || !CheckTexture(dst)) return false;
    const bool drawn = SetFilter(src, GL_LINEAR) && Draw(src, dst);
    // Nearest filtering is restored even after a failed draw, which is why SetFilter stands before
    // drawn in the condition.
    return SetFilter(src, GL_NEAREST) && drawn;
}

// --- CBlur -------------------------------------------------------------------

bool CBlur::IsSupported() {
    return CanCreate(CommonShaders::ssVertexDefault, CommonShaders::ssBlur_VBlur) &&
           CanCreate(CommonShaders::ssVertexDefault, CommonShaders::ssBlur_HBlur);
}

// Source and destination must be equal in size, as must a given temp; sameKind extends that to the
// kind of texture. Sizes 0 and 1 are valid and leave that axis unblurred.
bool CBlur::Process(const TextureParams& src, const TextureParams& dst, int sizeX, int sizeY,
                    const TextureParams* temp, bool sameKind) {
    if (!m_pHelper || !CheckTexture(src) || !CheckTexture(dst) || (temp && !CheckTexture(*temp))) return false;
    if (!IsTexturesEqual(src, dst, sameKind) || (temp && !IsTexturesEqual(src, *temp, sameKind))) return false;
    if (sizeX < 0 || sizeY < 0) return false;
    return BlurPasses(CommonShaders::ssBlur_VBlur, CommonShaders::ssBlur_HBlur, src, dst, temp, sizeX, sizeY,
                      nullptr);
}

// --- CBlend ------------------------------------------------------------------

const GPUHelper::ShaderStruct* CBlend::ModeProgram(int mode) {
    // The position in this table is the public mode number, so entries must keep their order.
    // Process also relies on index 6 being the dodge program.
    const GPUHelper::ShaderStruct* const programs[] = {
        &CommonShaders::ssBlend_Hue,      &CommonShaders::ssBlend_Pop,      &CommonShaders::ssBlend_Screen,
        &CommonShaders::ssBlend_Multiply, &CommonShaders::ssBlend_Lighten,  &CommonShaders::ssBlend_Darken,
        &CommonShaders::ssBlend_Dodge,    &CommonShaders::ssBlend_ColorBurn, &CommonShaders::ssBlend_Negation,
        &CommonShaders::ssBlend_SoftLight, &CommonShaders::ssBlend_Overlay,
    };
    return mode >= 0 && mode <= 10 ? programs[mode] : nullptr;
}

bool CBlend::IsSupported() {
    for (int mode = 0; mode <= 10; ++mode)
        if (!CanCreate(CommonShaders::ssVertexDefault, *ModeProgram(mode))) return false;
    return true;
}

// Blends top over bottom into dst, letting each of the three textures have its own channel layout,
// since the shader gets a separate swap flag for each.
bool CBlend::Process(const TextureParams& top, const TextureParams& bottom, const TextureParams& dst, int mode,
                     bool monochrome) {
    if (!m_pHelper || !CheckTexture(top) || !CheckTexture(bottom) || !CheckTexture(dst)) return false;
    if (!IsTexturesEqual(top, bottom, true) && !IsTexturesEqual(top, dst, true)) return false;
    // Modes past the table succeed without drawing and leave dst as it was; negative ones get a
    // null program and fail below.
    if (mode > 10) return true;
    const GPUHelper::ShaderStruct* fragment = ModeProgram(mode);
    GLShaderProgram program;
    if (!fragment || !CreateProgram(CommonShaders::ssVertexDefault, *fragment, program)) return false;
    bool ok = SetFilter(top, GL_NEAREST) && SetFilter(bottom, GL_NEAREST) && BeginPass(program, dst);
    if (ok) {
        program.SetInt1("SwapChannelsSrc0", AlphaFirst(top));
        program.SetInt1("SwapChannelsSrc1", AlphaFirst(bottom));
        program.SetInt1("SwapChannelsDst", AlphaFirst(dst));
        // Only the dodge program reads this uniform; in the others it is declared but unused, and
        // a GLSL linker may drop it.
        if (mode == 6) program.SetInt1("Monochrome", monochrome ? 1 : 0);
        ok = m_pHelper->BuildQuad(top, bottom, false);
    }
    EndPass();
    return ok;
}

// --- CMix, CInvert, CRect ----------------------------------------------------

bool CMix::IsSupported() { return CanCreate(CommonShaders::ssVertexBiTexture, CommonShaders::ssMix_FMix); }

// The weights apply after the channels are put in red, green, blue, alpha order, so w0 is red's in
// any layout. Weight 0 gives a and 1 gives b; 0.25 gives 0.75 * a + 0.25 * b.
bool CMix::Process(const TextureParams& a, const TextureParams& b, const TextureParams& dst, float w0, float w1,
                   float w2, float w3) {
    if (!m_pHelper || !CheckTexture(a) || !CheckTexture(b) || !CheckTexture(dst)) return false;
    // GL leaves the result undefined when a texture is sampled while it is being drawn to.
    if (dst.texture == a.texture || dst.texture == b.texture) return false;
    GLShaderProgram program;
    if (!CreateProgram(CommonShaders::ssVertexBiTexture, CommonShaders::ssMix_FMix, program)) return false;
    bool ok = SetFilter(a, GL_NEAREST) && SetFilter(b, GL_NEAREST) && BeginPass(program, dst);
    if (ok) {
        program.SetInt1("SwapChannelsSrc0", AlphaFirst(a));
        program.SetInt1("SwapChannelsSrc1", AlphaFirst(b));
        program.SetInt1("SwapChannelsDst", AlphaFirst(dst));
        program.SetFloat4("vMix", w0, w1, w2, w3);
        ok = m_pHelper->BuildQuad(a, b, false);
    }
    EndPass();
    return ok;
}

bool CMix::Process(const TextureParams& a, const TextureParams& b, const TextureParams& dst, float w) {
    return Process(a, b, dst, w, w, w, w);
}

bool CInvert::IsSupported() { return CanCreate(CommonShaders::ssVertexDefault, CommonShaders::ssInvert_Invert); }

bool CInvert::Process(const TextureParams& src, const TextureParams& dst) {
    if (!m_pHelper || !CheckTexture(src) || !CheckTexture(dst)) return false;
    return SwapPass(CommonShaders::ssInvert_Invert, src, dst);
}

bool CRect::IsSupported() { return CanCreate(CommonShaders::ssVertexDefault, CommonShaders::ssRect_Rect); }

// z and w are offsets to the last column and row, not a width and height: x = 10 with z = 4
// outlines columns 10 to 14, five in all. Pixels inside the outline are discarded by the shader.
bool CRect::Process(const TextureParams& target, int x, int y, int z, int w, int c0, int c1, int c2, int c3) {
    if (!m_pHelper || !CheckTexture(target)) return false;
    GLShaderProgram program;
    if (!CreateProgram(CommonShaders::ssVertexDefault, CommonShaders::ssRect_Rect, program)) return false;
    bool ok = BeginPass(program, target);
    if (ok) {
        program.SetInt1("SwapChannels", 0);
        program.SetFloat4("rect", float(x), float(y), float(z), float(w));
        program.SetFloat1("imageWidth", float(target.texWidth));
        program.SetFloat1("imageHeight", float(target.texHeight));
        program.SetFloat4("rectColor", float(c0), float(c1), float(c2), float(c3));
        ok = m_pHelper->BuildQuad(false);
    }
    EndPass();
    return ok;
}

// --- CBilateralFast2 ---------------------------------------------------------

bool CBilateralFast2::IsSupported() {
    return CanCreate(CommonShaders::ssVertexDefault, CommonShaders::ssBilateralFast);
}

// Scales half the kernel with the image height relative to 240 and forces the result odd. Kernel 9
// at height 480 gives 4 * 2^0.9 = 7.46, times 1.1 = 8.2, cut to 8 and made 9. At height 240 it
// gives 4.4, cut to 4 and made 5. The growth is slower than the image's, both above and below 240.
int CBilateralFast2::ScaledKernel(int kernel, int imageHeight) {
    const float ratio = static_cast<float>(imageHeight) / 240.0f;
    const float s = static_cast<float>(std::pow(static_cast<double>(ratio), ratio < 1 ? 0.30000001 : 0.89999998));
    const float scaled = static_cast<float>(kernel / 2) * s;
    return static_cast<int>(static_cast<double>(scaled) * 1.1) | 1;
}

bool CBilateralFast2::Process(const TextureParams& src, const TextureParams& dst, float valueSigma,
                              float positionSigma, int kernelX, int kernelY, BilataralMode mode) {
    if (!m_pHelper || !CheckTexture(src) || !CheckTexture(dst) || !IsTexturesEqual(src, dst, true)) return false;
    if (kernelX < 0 || kernelY < 0) return false;
    const int kx = ScaledKernel(kernelX, src.height), ky = ScaledKernel(kernelY, src.height);
    // Scaled kernels are odd, so below 2 means exactly 1: kernel 3 at height 240 gives 1.1 and
    // ends here. Such kernels and tiny sigmas become a plain copy, which still converts the
    // layout.
    if (static_cast<double>(valueSigma) < 0.001 || static_cast<double>(positionSigma) < 0.001 || kx < 2 || ky < 2)
        return CCopy(m_pHelper).Process(src, dst);
    GLShaderProgram program;
    if (!CreateProgram(CommonShaders::ssVertexDefault, CommonShaders::ssBilateralFast, program)) return false;
    bool ok = SetFilter(src, GL_LINEAR) && SetFilter(dst, GL_LINEAR) && BeginPass(program, dst);
    if (ok) {
        // The offset of 0.05 keeps both divisors below well away from zero.
        const float v = valueSigma * 40 + 0.05f, p = positionSigma * 40 + 0.05f;
        // The shader compares this with AlphaFirstSrc and swaps its output when they differ, which
        // comes down to whether dst is alpha-first. For an alpha-first src and alpha-last dst both
        // are 1, so the output stays alpha-last.
        program.SetInt1("SwapChannelsSrc", AlphaFirst(src) ^ AlphaFirst(dst));
        program.SetInt1("AlphaFirstSrc", AlphaFirst(src));
        program.SetInt2("iKernelSize", kx, ky);
        // The shader's differences run over 0..1, so 255 * 255 brings them to byte steps and v is
        // a sigma in those steps. A valueSigma of 0.5 gives v = 20.05, and a difference of 20
        // steps then weighs about 0.61.
        program.SetFloat1("inValSigma", -0.5f * 255 * 255 / (v * v));
        program.SetFloat1("inPosSigma", -0.5f / (p * p));
        program.SetInt1("AlpaProcMode", mode);
        ok = m_pHelper->BuildQuad(src, false);
    }
    EndPass();
    return ok;
}

// --- CDilateEllipseFast ------------------------------------------------------

bool CDilateEllipseFast::IsSupported() {
    return CanCreate(CommonShaders::ssVertexDefault, CommonShaders::ssDilateEllipseFast) &&
           CanCreate(CommonShaders::ssVertexDefault, CommonShaders::ssDilateEllipseShift) &&
           CanCreate(CommonShaders::ssVertexDefault, CommonShaders::ssDilateEllipseLevel);
}

// With halfHeight, size 9 gives an element 9 wide and 4 high. Size 1 gives height 0, which
// ProcessElement treats as a plain copy.
bool CDilateEllipseFast::Process(const TextureParams& src, const TextureParams& dst, int size, bool halfHeight,
                                 bool alphaOnly, bool maxFilter, const TextureParams* temp1,
                                 const TextureParams* temp2) {
    return ProcessElement(src, dst, size, halfHeight ? size / 2 : size, alphaOnly, maxFilter, temp1, temp2);
}

namespace {

// The element rows that can reach a pixel of a W x H image: row d (0 the
// anchor's) and -d share one run, from left columns before the anchor to
// right after it; points past the image's size only read repeated edges.
struct ElementRows {
    // Both are clipped to H - 1, since no pixel is further than that from any image row.
    int dyMin = 0, dyMax = 0;
    int padLeft = 0, padRight = 0;
    std::vector<float> runs;  // per |dy|: left, right, left, right
    // Chooses the power-of-two pass in which a row is taken in.
    std::vector<int> level;   // per |dy|: floor(log2(run length))

    // An even side reaches one point further before the anchor than after it: h = 4 gives b = 2
    // and rows -2..1. The table is indexed by distance, so it then has three entries, 0 to 2.
    ElementRows(bool erode, int w, int h, int W, int H) {
        const int64_t a = w / 2, b = h / 2;
        dyMin = -static_cast<int>(std::min<int64_t>(b, H - 1));
        dyMax = static_cast<int>(std::min<int64_t>(h - 1 - b, H - 1));
        const int rows = std::max(-dyMin, dyMax) + 1;
        runs.assign(static_cast<size_t>(rows) * 4, 0.0f);
        level.assign(static_cast<size_t>(rows), 0);
        const int64_t maxLeft = std::min<int64_t>(a, W - 1), maxRight = std::min<int64_t>(w - 1 - a, W - 1);
        for (int d = 0; d < rows; ++d) {
            // A distance that exists only above the anchor is measured on that side: with h = 4,
            // distance 2 tests row 0 of the element.
            const int64_t i = b + (d <= dyMax ? d : -d);
            int64_t left = 0, right = 0;
            while (left < maxLeft && Processors::EllipseElementPoint(erode, w, h, i, a - left - 1)) ++left;
            while (right < maxRight && Processors::EllipseElementPoint(erode, w, h, i, a + right + 1)) ++right;
            float* run = &runs[static_cast<size_t>(d) * 4];
            // Stored twice so that the texel's red is left and its green is right, whether the
            // upload takes the floats as red first or blue first.
            run[0] = run[2] = static_cast<float>(left);
            run[1] = run[3] = static_cast<float>(right);
            const int64_t n = left + right + 1;
            int k = 0;
            while ((int64_t(2) << k) <= n) ++k;
            // The largest k with 2^k no longer than the run: 7 points give k = 2. Two spans of 4,
            // one from each end, then cover all 7, and their overlap does not matter to a maximum
            // or minimum.
            level[static_cast<size_t>(d)] = k;
            padLeft = std::max(padLeft, static_cast<int>(left));
            padRight = std::max(padRight, static_cast<int>(right));
        }
    }
};

}  // namespace

// Takes the maximum or minimum over an elliptical element without reading every point of it. The
// source is widened, run extremes of length 1, 2, 4 and so on are derived from one another, and
// each element row is read as two overlapping runs of its level. dst is written only by the final
// copy.
bool CDilateEllipseFast::ProcessElement(const TextureParams& src, const TextureParams& dst, int w, int h,
                                        bool alphaOnly, bool maxFilter, const TextureParams* temp1,
                                        const TextureParams* temp2) {
    if (!m_pHelper || !CheckTexture(src) || !CheckTexture(dst) || !IsTexturesEqual(src, dst, true)) return false;
    const TextureParams* given[2] = {temp1, temp2};
    for (const TextureParams* t : given)
        if (t && (!CheckTexture(*t) || !IsTexturesEqual(src, *t, true))) return false;
    // Sides past 65536 are no element to attempt (and would overflow its test).
    if (w < 0 || h < 0 || w > 65536 || h > 65536) return false;
    if (w == 0 || h == 0) return CCopy(m_pHelper).Process(src, dst);
    IVideoHostGL* host = m_pHelper->GetHostGL();
    if (!host) return false;

    const int W = src.width, H = src.height;
    const ElementRows rows(!maxFilter, w, h, W, H);
    const int Wp = W + rows.padLeft + rows.padRight;
    // Row 0 passes through the anchor and has the longest run, so no row needs a higher level.
    const int maxLevel = rows.level[0];
    const PixelFormat format = AlphaLastOf(src.format);

    GLShaderProgram shift, level, accumulate;
    TextureParams own[2], work[2], padded[3], table;
    // Zeroed up front because the cleanup at the end frees all of these, including those never
    // created.
    std::memset(own, 0, sizeof(own));
    std::memset(padded, 0, sizeof(padded));
    std::memset(&table, 0, sizeof(table));
    bool ok = CreateProgram(CommonShaders::ssVertexDefault, CommonShaders::ssDilateEllipseShift, shift) &&
              CreateProgram(CommonShaders::ssVertexDefault, CommonShaders::ssDilateEllipseLevel, level) &&
              CreateProgram(CommonShaders::ssVertexDefault, CommonShaders::ssDilateEllipseFast, accumulate);
    for (int i = 0; ok && i < 2; ++i) {
        if (given[i]) {
            work[i] = *given[i];
        } else {
            ok = CreateTexture(own[i], W, H, src.format);
            work[i] = own[i];
        }
        // The passes write alpha-last data whatever the texture's own format is, so this local
        // description is relabelled. The last copy then swaps only if dst is alpha-first.
        work[i].format = format;
    }
    // Level 0 (the picture widened by its repeated edges) and two levels in turn.
    for (int i = 0; ok && i < (maxLevel > 0 ? 3 : 1); ++i) ok = CreateTexture(padded[i], Wp, H, format);
    // One texel for each row distance, 16 bytes wide as four floats.
    const int tableWidth = static_cast<int>(rows.level.size());
    ok = ok &&
         host->CreateTexture(m_pHelper->GetContext(), &table, "dilation rows", tableWidth, 1, PF_BGRA32F,
                             const_cast<float*>(rows.runs.data()), tableWidth * 16, nullptr) &&
         CheckTexture(table);
    const TextureParams* sampled[] = {&src, &work[0], &work[1], &padded[0], &padded[1], &padded[2], &table};
    // With a single level, two of the padded textures were never created and are skipped here.
    for (const TextureParams* t : sampled)
        if (ok && t->texture) ok = SetFilter(*t, GL_NEAREST);

    // The picture into level 0, then into the result so far.
    if (ok) ok = BeginPass(shift, padded[0]);
    if (ok) {
        // Moves the picture right by padLeft. With padLeft 2, widened texels 0 to 2 all read
        // source column 0, and texel 5 reads column 3.
        shift.SetFloat1("shift", static_cast<float>(-rows.padLeft));
        shift.SetInt1("SwapChannels", AlphaFirst(src));
        ok = m_pHelper->BuildQuad(src, false);
    }
    if (ok) ok = BeginPass(shift, work[0]);
    if (ok) {
        // The opposite shift cuts the picture out of the widened one again, now alpha-last.
        // Starting from the source is right for both filters because the anchor point belongs to
        // the element.
        shift.SetFloat1("shift", static_cast<float>(rows.padLeft));
        shift.SetInt1("SwapChannels", 0);
        ok = m_pHelper->BuildQuad(padded[0], false);
    }
    int current = 0;
    const TextureParams* runs = &padded[0];
    for (int k = 0; ok && k <= maxLevel; ++k) {
        if (k > 0) {
            // Levels alternate between padded[1] and padded[2], so a level is never read from the
            // texture being drawn.
            const TextureParams& next = padded[1 + (k - 1) % 2];
            ok = BeginPass(level, next);
            if (!ok) break;
            // Level k joins two runs of 2^(k-1): for k = 3, the run of 4 at a texel and the one 4
            // texels to its right make a run of 8.
            level.SetFloat1("step", static_cast<float>(1 << (k - 1)));
            level.SetInt1("maxFilter", maxFilter ? 1 : 0);
            ok = m_pHelper->BuildQuad(*runs, false);
            runs = &next;
        }
        // The rows whose runs are this level's (a run shortens away from the anchor).
        int first = -1, last = -1;
        for (int d = 0; d < tableWidth; ++d)
            if (rows.level[static_cast<size_t>(d)] == k) {
                if (first < 0) first = d;
                last = d;
            }
        // A level no row uses is still built, since the next one is derived from it; only the
        // accumulation is skipped.
        if (!ok || first < 0) continue;
        ok = BeginPass(accumulate, work[1 - current]);
        if (!ok) break;
        accumulate.SetInt1("first", first);
        accumulate.SetInt1("last", last);
        accumulate.SetFloat1("dyMin", static_cast<float>(rows.dyMin));
        accumulate.SetFloat1("dyMax", static_cast<float>(rows.dyMax));
        accumulate.SetFloat1("pad", static_cast<float>(rows.padLeft));
        accumulate.SetFloat1("span", static_cast<float>(1 << k));
        accumulate.SetInt1("maxFilter", maxFilter ? 1 : 0);
        accumulate.SetInt1("alphaOnly", alphaOnly ? 1 : 0);
        ok = m_pHelper->BuildQuad(work[current], *runs, table, false);
        // Each accumulation reads one work texture and writes the other, so this index names the
        // newest result and has to change after every draw.
        current = 1 - current;
    }
    EndPass();
    // The pass is ended first, since the copy runs a pass of its own with another program.
    if (ok) ok = CCopy(m_pHelper).Process(work[current], dst);
    EndPass();
    for (TextureParams& t : own) FreeTexture(t);
    for (TextureParams& t : padded) FreeTexture(t);
    FreeTexture(table);
    return ok;
}

// --- CHistogram --------------------------------------------------------------

bool CHistogram::IsSupportedGPU() {
    return ARBHelper::IsExtensionSupported("GL_ARB_vertex_buffer_object") &&
           ARBHelper::IsExtensionSupported("GL_ARB_pixel_buffer_object") &&
           CanCreate(CommonShaders::ssHistogram_V1_Vert, CommonShaders::ssHistogram_V1_Frag);
}

bool CHistogram::IsSupportedCPU() {
    return ARBHelper::IsExtensionSupported("GL_ARB_occlusion_query") &&
           CanCreate(CommonShaders::ssVertexDefault, CommonShaders::ssHistogram_V2);
}

bool CHistogram::IsSupported() { return IsSupportedGPU() || IsSupportedCPU(); }

// Counts by drawing one point for each byte of the chosen planes into a row of buckets, where
// additive blending sums them. The bytes go from src to a buffer that serves first as pixel target
// and then as vertex data. Counts are added as 1.0, so the target's format must hold values above
// 1.
bool CHistogram::ProcessGPU(const TextureParams& src, const TextureParams& histogram, unsigned plane,
                            int buckets) {
    if (!m_pHelper || !CheckTexture(src) || !CheckTexture(histogram)) return false;
    if (histogram.height != 1 || histogram.width != buckets || buckets < 1 || buckets > 256) return false;
    IVideoHostGL* host = m_pHelper->GetHostGL();
    IGLContext* ctx = m_pHelper->GetContext();
    if (!host || !ctx) return false;

    int planes[4];
    int n = 0;
    GLenum format;
    switch (plane) {
        case Plane0: planes[n++] = 0; format = GL_RED; break;
        case Plane1: planes[n++] = 1; format = GL_GREEN; break;
        case Plane2: planes[n++] = 2; format = GL_BLUE; break;
        case Plane3: planes[n++] = 3; format = GL_ALPHA; break;
        case PlanesRGB: for (int p = 0; p < 3; ++p) planes[n++] = p; format = GL_RGB; break;
        // Any value not named above selects all four planes.
        default: for (int p = 0; p < 4; ++p) planes[n++] = p; format = GL_RGBA; break;
    }
    const long long pixels = static_cast<long long>(src.width) * src.height;
    // The buffer size is passed as an int, so the byte count has to fit in one.
    if (pixels * n > INT32_MAX) return false;

    GLShaderProgram program;
    if (!CreateProgram(CommonShaders::ssHistogram_V1_Vert, CommonShaders::ssHistogram_V1_Frag, program))
        return false;
    IGLBuffer* buffer = nullptr;
    if (!host->CreateBuffer(ctx, buffer, "histogram", static_cast<int>(pixels * n), GL_DYNAMIC_DRAW, nullptr,
                            nullptr)) {
        if (buffer) host->FreeBuffer(buffer);
        return false;
    }

    // The source's bytes into the buffer, without a trip through the CPU.
    bool ok = m_pHelper->SetRenderTarget(&src, false, false, false);
    if (ok) {
        buffer->Bind(GL_PIXEL_PACK_BUFFER);
        // Rows are packed without gaps so that a byte's position is simply pixel * n + plane.
        // Three planes over 5 pixels are 15 bytes, which an alignment of 4 would pad to 16. Four
        // planes are multiples of 4 already.
        if (n <= 3) glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        // With a pixel pack buffer bound, the null pointer means offset 0 in that buffer.
        glReadPixels(src.x, src.y, src.width, src.height, format, GL_UNSIGNED_BYTE, nullptr);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        ctx->BindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    }

    int location = -1;
    const bool found = ok && program.GetShader()->GetAttribLocation("Color", &location) && location >= 0;
    GPUHelper::GLBlender blender;
    if (found) {
        buffer->Bind(GL_ARRAY_BUFFER);
        glEnableVertexAttribArray(static_cast<GLuint>(location));
        ok = m_pHelper->SetRenderTarget(&histogram, false, false, false);
        if (ok) {
            // Blending adds to what is there, so the counts have to start from zero.
            glClearColor(0, 0, 0, 0);
            glClear(GL_COLOR_BUFFER_BIT);
            blender.Initialize(ctx);
            ok = blender.Enable(GPUHelper::GLBlender::Add, GPUHelper::GLBlender::Add);
        }
        if (ok) {
            ctx->BlendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ONE);
            ok = program.Bind(histogram.width, histogram.height);
        }
        if (ok) {
            // The vertex shader sends byte v to bucket floor((v + 0.5) * buckets / 256): with 64
            // buckets, 3 goes to 0 and 7 to 1.
            program.SetFloat1("nBuckets", static_cast<float>(buckets));
            const int kBatch = 100000;
            for (int i = 0; i < n; ++i) {
                program.SetInt1("nColorPlane", planes[i]);
                // Stride n with offset i picks out one plane: for RGB and i = 1 the points read
                // bytes 1, 4, 7 and so on. GL_FALSE keeps the values at 0..255, as the shader's
                // formula expects.
                glVertexAttribPointer(static_cast<GLuint>(location), 1, GL_UNSIGNED_BYTE, GL_FALSE, n,
                                      reinterpret_cast<const void*>(static_cast<intptr_t>(i)));
                for (long long first = 0; first < pixels; first += kBatch)
                    glDrawArrays(GL_POINTS, static_cast<GLint>(first),
                                 static_cast<GLsizei>(std::min<long long>(kBatch, pixels - first)));
            }
        }
        blender.Terminate();
        glDisableVertexAttribArray(static_cast<GLuint>(location));
        ctx->BindBuffer(GL_ARRAY_BUFFER, 0);
    }
    if (ctx) ctx->UseProgram(0);
    host->FreeBuffer(buffer);
    return found;
}

// Counts by occlusion query, drawing the source once for each selected plane and bucket and
// letting the shader discard texels outside the bucket. Four planes of 256 buckets take 1024
// draws. plane is a bit mask here, and the counts of planes left out are not written.
bool CHistogram::ProcessCPU(const TextureParams& src, Bucket* buckets, unsigned plane, int count) {
    if (!m_pHelper || !CheckTexture(src) || !buckets || count < 1 || count > 256) return false;
    if (!ARBHelper::IsExtensionSupported("GL_ARB_occlusion_query")) return false;
    GLShaderProgram program;
    if (!CreateProgram(CommonShaders::ssVertexDefault, CommonShaders::ssHistogram_V2, program)) return false;
    TextureParams scratch;
    // Its colours are never read. It has the source's size so that each texel makes one fragment
    // and the samples passed equal the number of texels.
    if (!CreateTexture(scratch, src.width, src.height, src.format)) return false;

    bool ok = SetFilter(src, GL_NEAREST) && BeginPass(program, scratch);
    struct Query {
        GLuint id;
        int plane, bucket;
    };
    std::vector<Query> queries;
    for (int i = 0; ok && i < 4; ++i) {
        if (!(plane & (1u << i))) continue;
        for (int j = 0; j < count; ++j) {
            GLuint id = 0;
            glGenQueries(1, &id);
            queries.push_back({id, i, j});
            glBeginQuery(GL_SAMPLES_PASSED, id);
            program.SetInt1("planeId", i);
            // The limits fall halfway between byte values, so rounding cannot move a texel to a
            // neighbouring bucket. With count 4, bucket 1 runs from 63.5 / 255 to 127.5 / 255 and
            // takes bytes 64 to 127.
            program.SetFloat1("fLower", (j * 256.0f / count - 0.5f) / 255.0f);
            program.SetFloat1("fUpper", ((j + 1) * 256.0f / count - 0.5f) / 255.0f);
            m_pHelper->BuildQuad(src, false);
            glEndQuery(GL_SAMPLES_PASSED);
        }
    }
    // Results are fetched after all draws are issued, because asking for one waits until the GPU
    // has finished it.
    for (const Query& q : queries) {
        GLuint result = 0;
        glGetQueryObjectuiv(q.id, GL_QUERY_RESULT, &result);
        buckets[q.bucket].count[q.plane] = result;
        glDeleteQueries(1, &q.id);
    }
    EndPass();
    FreeTexture(scratch);
    return ok;
}

}  // namespace GPUProcessors
