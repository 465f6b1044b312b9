/*
 * Draws textured quads into render targets and builds whole passes from them. SetParams supplies
 * the host and context; DrawPass then selects a target, binds a program and remembers it in
 * m_pProgram, and BuildQuad sends the texture uniforms to that program and draws. The blur, the
 * reduction and the converting copy repeat these two steps. Quad corners are scaled by the half
 * sizes ConfigProjectionMatrix stores, so the projection has to be set up before anything is
 * drawn.
 */
#include "GPUHelper.h"

#include "GLHeaders.h"

#include <GL/glu.h>

#include <cstring>

namespace {

const char kCopyConvertVertex[] =
    "varying vec2 texCoord;uniform vec2 texCoordScale0;uniform vec2 texCoordShift0; void main(){ gl_Position = "
    "gl_ModelViewProjectionMatrix * gl_Vertex; texCoord = texCoordShift0 + gl_MultiTexCoord0.xy * texCoordScale0; }";

// The swizzle grab swaps red with green and blue with alpha. Applied twice it restores the colour,
// so the same swizzle serves for reading and for writing an alpha-first layout.
const char kCopyConvertFragment[] =
    "#define SWAP_CHANNELS_WTO(swapFlag, src, dst) if(swapFlag == 1) dst = src.grab; else dst = src;\n"
    "varying vec2 texCoord;\n"
    "uniform sampler2D Tex;\n"
    "uniform int SwapChannelsDst;\n"
    "void main(){\n"
    "  SWAP_CHANNELS_WTO(SwapChannelsDst, texture2D(Tex, texCoord.xy), gl_FragColor)\n"
    "}\n";

const GPUStuff::TextureRect kWholeImage = {0, 0, 1, 1};

GLenum BlendEquationOf(GPUHelper::GLBlender::BlendEquation e) {
    switch (e) {
        case GPUHelper::GLBlender::Subtract: return GL_FUNC_SUBTRACT;
        case GPUHelper::GLBlender::Min: return GL_MIN;
        case GPUHelper::GLBlender::Max: return GL_MAX;
        // Any value not listed above falls back to plain addition.
        default: return GL_FUNC_ADD;
    }
}

}  // namespace

const GPUHelper::ShaderStruct GPUHelper::ssCopyConvertVertex = {kCopyConvertVertex,
                                                                 int32_t(sizeof(kCopyConvertVertex) - 1), 0, 0};
const GPUHelper::ShaderStruct GPUHelper::ssCopyConvertFragment = {kCopyConvertFragment,
                                                                   int32_t(sizeof(kCopyConvertFragment) - 1), 0, 0};

// --- GLBlender ---------------------------------------------------------------

void GPUHelper::GLBlender::Initialize(IGLContext* ctx) {
    // Takes a snapshot of the blend state for Terminate to put back. With a null context nothing
    // is read, and Enable and Terminate then do nothing.
    m_pContext = ctx;
    if (!ctx) return;
    ctx->GetFloatv(GL_BLEND_COLOR, m_color, 4);
    ctx->GetIntegerv(GL_BLEND_EQUATION_RGB, &m_equationRGB, 1);
    ctx->GetIntegerv(GL_BLEND_EQUATION_ALPHA, &m_equationAlpha, 1);
    ctx->GetIntegerv(GL_BLEND_SRC_RGB, &m_srcRGB, 1);
    ctx->GetIntegerv(GL_BLEND_SRC_ALPHA, &m_srcAlpha, 1);
    ctx->GetIntegerv(GL_BLEND_DST_RGB, &m_dstRGB, 1);
    ctx->GetIntegerv(GL_BLEND_DST_ALPHA, &m_dstAlpha, 1);
}

bool GPUHelper::GLBlender::Enable(BlendEquation rgb, BlendEquation alpha) {
    if (!m_pContext || !m_pContext->Enable(GL_BLEND)) return false;
    m_pContext->BlendEquationSeparate(BlendEquationOf(rgb), BlendEquationOf(alpha));
    return true;
}

void GPUHelper::GLBlender::Terminate() {
    if (!m_pContext) return;
    m_pContext->BlendColor(m_color[0], m_color[1], m_color[2], m_color[3]);
    m_pContext->BlendEquationSeparate(m_equationRGB, m_equationAlpha);
    m_pContext->BlendFuncSeparate(m_srcRGB, m_dstRGB, m_srcAlpha, m_dstAlpha);
    // Blending ends up off whether or not it was on at Initialize, since the snapshot does not
    // include the enable flag.
    m_pContext->Disable(GL_BLEND);
    // Forgetting the context makes a second Terminate harmless to state set in the meantime.
    m_pContext = nullptr;
}

// --- binding, programs, textures ---------------------------------------------

GPUHelper::GPUHelper() { std::memset(&m_ARB, 0, sizeof(m_ARB)); }

bool GPUHelper::SetParams(IVideoHostGL* hostGL, IGLContext* ctx) {
    m_pHostGL = hostGL;
    m_pContext = ctx;
    if (ctx) {
        // If the context has no record to give, the flags already held stay in place.
        if (const ARBHelper* arb = ctx->GetARBHelper()) std::memcpy(&m_ARB, arb, sizeof(m_ARB));
        m_Blender.Initialize(ctx);
    } else {
        // The blender restores its state through the context it kept from the earlier call, so
        // that context must still be alive when null is passed here.
        m_Blender.Terminate();
    }
    return true;
}

bool GPUHelper::CreateShader(ShaderStruct vertex, ShaderStruct fragment, GLShaderProgram& out) {
    if (!m_pHostGL) {
        out.Free();
        return false;
    }
    IGLShader* shader = nullptr;
    const bool ok = m_pHostGL->CreateShader(m_pContext, shader, vertex.data, fragment.data, nullptr, vertex.size,
                                            fragment.size, 0, vertex.size2, fragment.size2, 0, vertex.tag,
                                            fragment.tag, 0);
    // Init runs even when the host reported failure: it frees the program held before and gives
    // back a shader that is not valid.
    out.Init(m_pHostGL, m_pContext, shader);
    // This is the host's answer, not Init's, so a caller that needs a usable program also has to
    // check IsValid.
    return ok;
}

bool GPUHelper::FreeShader(GLShaderProgram& p) {
    p.Free();
    return true;
}

void GPUHelper::FreeTexture(TextureParams& t) {
    if (m_pHostGL) m_pHostGL->FreeTexture(t);
}

// --- render target and fixed-function state ----------------------------------

bool GPUHelper::SetRenderTarget(const TextureParams* target, bool multisample, bool flag1, bool flag2) {
    // A null target stands for the default one and does not count as multisampled.
    m_bMultisampled = multisample && target;
    if (!m_pHostGL) return false;
    bool ok;
    if (!multisample) {
        ok = m_pHostGL->SetRenderTarget(m_pContext, target, 0, flag1, flag2);
    } else {
        int n = 0;
        if (m_pContext) m_pContext->GetIntegerv(GL_MAX_SAMPLES, &n, 1);
        while (n > 7) n /= 2;
        ok = false;
        while (n > 0) {
            ok = m_pHostGL->SetRenderTarget(m_pContext, target, static_cast<unsigned long>(n), flag1, flag2);
            if (ok) break;
            n /= 2;
        }
    }
    // The recorded size changes only on success; the default target is recorded as 0 x 0.
    if (ok) {
        m_nRTWidth = target ? target->width : 0;
        m_nRTHeight = target ? target->height : 0;
    }
    return ok;
}

void GPUHelper::SetGLStates() {
    // The depth test is reversed: the clear value is 0 and larger depths win. This only sets the
    // value, so the depth buffer itself still has to be cleared.
    glClearDepth(0.0);
    glDepthFunc(GL_GREATER);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_LIGHTING);
    glColor4f(1, 1, 1, 1);
}

void GPUHelper::ConfigProjectionMatrix(float w, float h) {
    // DrawStrip and BuildLine multiply by these half sizes and the projection divides by them
    // again, so a quad over the unit rectangle fills the viewport whatever w and h are.
    m_fHalfWidth = w / 2.0;
    m_fHalfHeight = h / 2.0;
    m_fDepth = 0;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-m_fHalfWidth, m_fHalfWidth, -m_fHalfHeight, m_fHalfHeight, 2, 12);
    // Leaves the model-view matrix selected, so later matrix calls do not alter the projection.
    glMatrixMode(GL_MODELVIEW);
}

void GPUHelper::ConfigModelViewMatrix() {
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // The eye stands 5 in front of the plane z = 0, within the 2 to 12 range of the projection.
    // That plane gets depth (5 - 2) / 10 = 0.3, which passes the GL_GREATER test against a cleared
    // 0.
    gluLookAt(0, 0, 5, 0, 0, 0, 0, 1, 0);
}

// --- quads and lines ---------------------------------------------------------

void GPUHelper::SetTexInfos(const TextureParams* const* textures, unsigned count) {
    if (!m_pProgram || !m_pProgram->IsTrackingUniforms()) return;
    // The whole image is described here whatever rectangle is drawn: the rectangle places the quad
    // on the target and does not crop the source. The slot number is the texture's position in the
    // list.
    for (unsigned i = 0; i < count; ++i) m_pProgram->SetTexInf(i, *textures[i], kWholeImage);
}

void GPUHelper::DrawStrip(bool flip, const GPUStuff::TextureRect* rect, const float (*texCoords)[4][2]) {
    const GPUStuff::TextureRect r = rect ? *rect : kWholeImage;
    // Flipping swaps only the vertex positions. The texture coordinates keep their order, so the
    // image comes out upside down within the same rectangle.
    const double y0 = flip ? r.y1 : r.y0;
    const double y1 = flip ? r.y0 : r.y1;
    // Turns 0..1 into centred units: with a half width of 100, x0 = 0.25 gives (0.5 - 1) * 100 =
    // -50.
    const double px[2] = {(2.0 * r.x0 - 1) * m_fHalfWidth, (2.0 * r.x1 - 1) * m_fHalfWidth};
    const double py[2] = {(2.0 * y0 - 1) * m_fHalfHeight, (2.0 * y1 - 1) * m_fHalfHeight};
    static const float kUnit[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
    const float(&tc)[4][2] = texCoords ? *texCoords : kUnit;
    const double z = m_fDepth - 0.00001;
    glBegin(GL_TRIANGLE_STRIP);
    // The high bit of i picks x and the low bit y, the same order as kUnit, so caller-supplied
    // texture coordinates have to follow it too.
    for (int i = 0; i < 4; ++i) {
        glMultiTexCoord2f(GL_TEXTURE0, tc[i][0], tc[i][1]);
        glVertex3d(px[i >> 1], py[i & 1], z);
    }
    glEnd();
}

bool GPUHelper::BuildQuad(const TextureParams& t, bool flip, GPUStuff::TextureRect* rect, float (*texCoords)[4][2]) {
    if (!m_pContext) return false;
    const TextureParams* list[] = {&t};
    SetTexInfos(list, 1);
    DrawStrip(flip, rect, texCoords);
    return true;
}

bool GPUHelper::BuildQuad(const TextureParams& t0, const TextureParams& t1, bool flip, GPUStuff::TextureRect* rect) {
    if (!m_pContext) return false;
    const TextureParams* list[] = {&t0, &t1};
    SetTexInfos(list, 2);
    DrawStrip(flip, rect, nullptr);
    return true;
}

bool GPUHelper::BuildQuad(const TextureParams& t0, const TextureParams& t1, const TextureParams& t2, bool flip,
                          GPUStuff::TextureRect* rect) {
    if (!m_pContext) return false;
    const TextureParams* list[] = {&t0, &t1, &t2};
    SetTexInfos(list, 3);
    DrawStrip(flip, rect, nullptr);
    return true;
}

bool GPUHelper::BuildQuad(bool flip, GPUStuff::TextureRect* rect) {
    if (!m_pContext) return false;
    DrawStrip(flip, rect, nullptr);
    return true;
}

bool GPUHelper::BuildLine(GPUStuff::Point2D a, GPUStuff::Point2D b, float width) {
    if (!m_pContext) return false;
    const double z = m_fDepth - 0.00001;
    // The width must be set before glBegin, as OpenGL does not allow this call between glBegin and
    // glEnd. The texture coordinate runs from 0 at a to 1 at b.
    glLineWidth(width);
    glBegin(GL_LINES);
    glMultiTexCoord2f(GL_TEXTURE0, 0, 0);
    glVertex3d((2.0 * a.x - 1) * m_fHalfWidth, (2.0 * a.y - 1) * m_fHalfHeight, z);
    glMultiTexCoord2f(GL_TEXTURE0, 1, 0);
    glVertex3d((2.0 * b.x - 1) * m_fHalfWidth, (2.0 * b.y - 1) * m_fHalfHeight, z);
    glEnd();
    return true;
}

// --- passes ------------------------------------------------------------------

bool GPUHelper::DrawPass(GLShaderProgram& program, const TextureParams& target) {
    // The target is selected before the program is bound. On either failure m_pProgram keeps its
    // former value.
    if (!SetRenderTarget(&target, false, false, false)) return false;
    if (!program.Bind(target.width, target.height)) return false;
    // Only the address is kept, so the program has to outlive its use by BuildQuad or be replaced
    // here before it is freed.
    m_pProgram = &program;
    return true;
}

bool GPUHelper::ApplyBlur(int size2, int size1, const TextureParams& src, const TextureParams& temp,
                          const TextureParams& dst, GLShaderProgram& program2, GLShaderProgram& program1,
                          bool finish) {
    // The first pass takes program1 and size1 although they come second in the parameter list.
    // temp must differ from src and dst, because OpenGL leaves reading a texture while drawing
    // into it undefined.
    const struct {
        const TextureParams& source;
        const TextureParams& target;
        GLShaderProgram& program;
        int size;
    } passes[] = {{src, temp, program1, size1}, {temp, dst, program2, size2}};
    // The passes make the caller's programs current for BuildQuad; the
    // previous one is current again afterwards, as the caller may free them.
    GLShaderProgram* const previous = m_pProgram;
    bool ok = true;
    for (int i = 0; ok && i < 2; ++i) {
        const auto& p = passes[i];
        // Waits until the first pass is complete before the second one reads temp.
        if (i == 1 && finish) glFinish();
        ok = DrawPass(p.program, p.target);
        if (!ok) break;
        // The size goes over as its half and its parity: 7 becomes 3 and 1, 8 becomes 4 and 0.
        p.program.SetInt1("blurSize", p.size / 2);
        p.program.SetInt1("isOdd", p.size % 2);
        ok = BuildQuad(p.source, false);
    }
    m_pProgram = previous;
    return ok;
}

bool GPUHelper::PerformBinaryReduction(GLShaderProgram& halve, GLShaderProgram& last, TextureParams& src,
                                       TextureParams& dst) {
    if (!m_pHostGL) return false;
    // A 1 x 1 source has nothing to halve and is refused.
    if (src.height <= 1 && src.width < 2) return false;
    TextureParams work[2];
    // Zeroed records let the cleanup below tell which textures exist, as the second is not
    // requested when the first fails.
    std::memset(work, 0, sizeof(work));
    const bool created =
        m_pHostGL->CreateTexture(m_pContext, &work[0], nullptr, src.width, src.height, src.format, nullptr, 0,
                                 nullptr) &&
        m_pHostGL->CreateTexture(m_pContext, &work[1], nullptr, src.width, src.height, src.format, nullptr, 0,
                                 nullptr);
    bool ok = created;
    GLShaderProgram* const previous = m_pProgram;
    const TextureParams* source = &src;
    int w = src.width, h = src.height;
    // Halves until one texel is left, reading one work texture while writing the other. A 5 x 3
    // source goes to 3 x 2, 2 x 1 and 1 x 1.
    for (int pass = 0; ok; ++pass) {
        TextureParams& target = work[(pass + 1) % 2];  // B first, then A, B, ...
        const int before = w > h ? w : h;
        // Rounding up keeps the odd last column or row in play and holds a side that has reached 1
        // at 1.
        w = (w + 1) / 2;
        h = (h + 1) / 2;
        // The texture keeps its full size; only the part in use shrinks, and the next pass reads
        // these fields to find it.
        target.width = w;
        target.height = h;
        if (target.texture) target.texture->SetFilter(GL_LINEAR);
        ok = DrawPass(halve, target);
        if (!ok) break;
        // w and h are already the halved sizes. From a source 8 wide, w is 4 and the value 0.0625,
        // half of one source texel in image units.
        halve.SetFloat2("texelHalfSize", 0.25f / w, 0.25f / h);
        ok = BuildQuad(*source, false);
        source = &target;
        // The size before this pass decides: from 2 or less the result is a single texel.
        if (before <= 2) break;
    }
    if (ok) {
        ok = DrawPass(last, dst);
        if (ok) {
            // The work textures were created in the source's format, so its channel order still
            // applies to the last texel.
            last.SetInt1("SwapChannelsSrc", IsAlphaFirst(src.format) ? 1 : 0);
            ok = BuildQuad(*source, false);
        }
    }
    m_pProgram = previous;
    for (auto& t : work)
        if (t.texture) m_pHostGL->FreeTexture(t);
    return ok;
}

bool GPUHelper::CopyWithConvert(const TextureParams* src, TextureParams* dst) {
    if (!src || !dst || !src->texture || src->texWidth <= 0 || src->texHeight <= 0) return false;
    GLShaderProgram program;
    // DrawPass is reached only if the program was created.
    bool ok = CreateShader(ssCopyConvertVertex, ssCopyConvertFragment, program) && DrawPass(program, *dst);
    if (ok) {
        program.SetTex2D("Tex", *src);
        program.SetInt1("SwapChannelsDst", IsAlphaFirst(dst->format) ? 1 : 0);
        const float tw = static_cast<float>(src->texWidth), th = static_cast<float>(src->texHeight);
        // Maps the quad's unit coordinates to the image's edges within a larger texture: 100
        // texels at offset 10 of 128 give scale 0.78125 and shift 0.078125.
        program.SetFloat2("texCoordScale0", src->width / tw, src->height / th);
        program.SetFloat2("texCoordShift0", src->x / tw, src->y / th);
        // The quad is flipped only when the two orientations differ. The TextureN uniforms
        // BuildQuad offers are not in this program, so tracking drops them.
        ok = BuildQuad(*src, src->flipped != dst->flipped);
    }
    // Every path ends on the default target with no program, and frees this one.
    if (m_pContext) m_pContext->UseProgram(0);
    // The program is a local, so the pointer to it must not survive this call.
    m_pProgram = nullptr;
    m_bMultisampled = false;
    SetRenderTarget(nullptr, false, false, false);
    FreeShader(program);
    return ok;
}

bool GPUHelper::CheckAllShaders(IVideoHostGL* hostGL, const ShaderStruct* const* vertexList, const ShaderStruct* const* fragmentList) {
    // Update reads the current context's extensions, so one must be current, and it overwrites
    // m_ARB for good.
    if (!hostGL || !m_ARB.Update(nullptr)) return false;
    IVideoHostGL* const saved = m_pHostGL;
    // CreateShader works through m_pHostGL, so the given host stands in for the loop and the
    // former one is put back on the single way out.
    m_pHostGL = hostGL;
    bool ok = true;
    // The two lists run in parallel and end at the first null in either; a null or empty list
    // passes. The first pair that fails stops the check.
    for (int i = 0; ok && vertexList && fragmentList && vertexList[i] && fragmentList[i]; ++i) {
        // The host's answer alone is not enough: the program must be one.
        GLShaderProgram program;
        ok = CreateShader(*vertexList[i], *fragmentList[i], program) && program.IsValid();
        FreeShader(program);
    }
    m_pHostGL = saved;
    return ok;
}
