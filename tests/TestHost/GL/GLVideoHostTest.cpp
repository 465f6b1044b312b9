// The GL test host: textures in every host format, read-back, programs,
// render targets and the context object, on a real (llvmpipe) context.
#include "GLTestSupport.h"

#include <algorithm>
#include <cstring>

using namespace gltest;

namespace {

const PixelFormat kFormats[] = {PF_BGRA8, PF_ARGB8, PF_BGRA32F, PF_ARGB32F, PF_Plane8, PF_Plane32F};

class GLVideoHostTest : public GLTest {};

// Memory of w x h pixels in format f with rows `stride` bytes apart (negative:
// bottom-up), filled from `values`; returns the address of row 0.
uint8_t* Lay(std::vector<uint8_t>& memory, const std::vector<float>& values, int w, int h, PixelFormat f,
             int stride) {
    const int channels = Channels(f), element = IsFloat(f) ? 4 : 1;
    const int absStride = stride < 0 ? -stride : stride;
    // The filler byte 0xCD also covers the padding between rows, so a picture with a long stride
    // does not consist of pixel bytes alone.
    memory.assign(static_cast<size_t>(absStride) * h, 0xCD);
    // With a negative stride, row 0 is the last one in memory. For a stride of -28 and three rows
    // it starts at byte 56, and row 2 ends up at byte 0.
    uint8_t* row0 = stride < 0 ? memory.data() + static_cast<size_t>(absStride) * (h - 1) : memory.data();
    for (int y = 0; y < h; ++y)
        for (int i = 0; i < w * channels; ++i) {
            // The stride keeps its sign here, so the same expression walks up or down from row 0.
            // A stride such as 83 puts floats at addresses that are not multiples of four, which
            // is why they are written with memcpy below.
            uint8_t* p = row0 + static_cast<long>(stride) * y + i * element;
            const float v = values[static_cast<size_t>(y) * w * channels + i];
            if (element == 4)
                std::memcpy(p, &v, 4);
            else
                *p = static_cast<uint8_t>(v * 255 + 0.5f);
        }
    return row0;
}

// Each format goes up and comes back with the same stride, and the result is compared with a third
// buffer that Lay fills from the same values. Neither the upload nor the read-back can therefore
// hide a row order mistake by being compared with its own output.
TEST_F(GLVideoHostTest, UploadAndReadBackEveryFormatAndRowOrder) {
    const int w = 5, h = 3;
    for (PixelFormat f : kFormats) {
        const int row = w * Channels(f) * (IsFloat(f) ? 4 : 1);
        // Tight and padded rows, top-down and bottom-up. For BGRA8, five pixels take 20 bytes, so
        // the strides are 20, 23, -20 and -28.
        for (int stride : {row, row + 3, -row, -(row + 8)}) {
            SCOPED_TRACE(testing::Message() << "format " << f << " stride " << stride);
            // The stride doubles as the seed, so the picture changes with the row layout and old
            // pixels from the round before would not match.
            const std::vector<float> values = Pattern(w, h, f, stride);
            std::vector<uint8_t> in, out, expected;
            uint8_t* src = Lay(in, values, w, h, f, stride);
            TextureParams t;
            ASSERT_TRUE(host->CreateTexture(ctx, &t, "round trip", w, h, f, src, stride, nullptr));
            EXPECT_EQ(t.format, f);
            EXPECT_EQ(t.texWidth, w);
            EXPECT_EQ(t.height, h);
            EXPECT_EQ(t.flipped, 0);
            // The destination starts with zeros in its pixels and the expected layout in its
            // padding, so a read-back that writes nothing is noticed.
            uint8_t* dst = Lay(out, std::vector<float>(values.size(), 0.0f), w, h, f, stride);
            ASSERT_TRUE(host->DumpTexture(ctx, t, w, h, stride, dst));
            const uint8_t* want = Lay(expected, values, w, h, f, stride);
            // Compared row by row over the pixel bytes alone; what the read-back does with padding
            // is left open.
            for (int y = 0; y < h; ++y)
                EXPECT_EQ(0, std::memcmp(dst + static_cast<long>(stride) * y, want + static_cast<long>(stride) * y, row))
                    << "row " << y;
            host->FreeTexture(t);
            // FreeTexture also clears the pointer in the caller's record.
            EXPECT_EQ(t.texture, nullptr);
        }
    }
}

TEST_F(GLVideoHostTest, ReadBackTakesTheImageRectangle) {
    const std::vector<float> values = Pattern(4, 3, PF_BGRA32F, 1);
    TextureParams t = MakeTexture(4, 3, PF_BGRA32F, values);
    // The rectangle covers columns 1 to 2 and rows 1 to 2 of the 4 x 3 texture. Its first pixel is
    // therefore texture pixel (1,1), whose values start at index (1 * 4 + 1) * 4 = 20.
    SetImage(t, 1, 1, 2, 2);
    const std::vector<float> got = Read(t);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(got[(y * 2 + x) * 4 + c], values[((y + 1) * 4 + x + 1) * 4 + c]);
    std::vector<float> big(64);
    // The stride of 64 bytes does fit four float pixels, so the width is the one thing wrong:
    // starting at column 1, four pixels would reach column 5 of a texture that has 4.
    EXPECT_FALSE(host->DumpTexture(ctx, t, 4, 2, 64, big.data())) << "past the texture's right edge";
    // Two BGRA32F pixels need 32 bytes and the stride offers 16.
    EXPECT_FALSE(host->DumpTexture(ctx, t, 2, 2, 16, big.data())) << "stride shorter than a row";
    EXPECT_FALSE(host->DumpTexture(ctx, t, 2, 2, 32, nullptr));
    Free(t);
}

// A refusal has two parts: the call returns false, and the caller's record keeps every byte it
// had. Callers may thus go on using a record after a failed creation.
TEST_F(GLVideoHostTest, RefusesTexturesItCannotMake) {
    // The sizes are zero, negative or far too large, the formats are ones the host does not take,
    // and a stride of 15 is one byte short for four BGRA8 pixels. The format is an int here so
    // that values outside the named ones can be listed.
    struct Case {
        int w, h;
        int format;
        int stride;
    } cases[] = {{0, 4, PF_BGRA8, 0}, {4, -1, PF_BGRA8, 0}, {4, 4, 2, 0}, {4, 4, 5, 0},
                 {4, 4, PF_AlphaLast, 0}, {4, 4, PF_AlphaFirst, 0}, {4, 4, PF_BGRA8, 15}, {1 << 20, 4, PF_BGRA8, 0}};
    std::vector<uint8_t> pixels(64 * 4, 0);
    for (const Case& c : cases) {
        TextureParams t;
        // An arbitrary fill, so that a stray write of zeros would show in the comparison below.
        std::memset(&t, 0x5A, sizeof(t));
        const TextureParams before = t;
        // Pixels are passed just for the case that has a stride; the others fail without any data,
        // so the data cannot be the reason.
        void* data = c.stride ? pixels.data() : nullptr;
        EXPECT_FALSE(host->CreateTexture(ctx, &t, nullptr, c.w, c.h, static_cast<PixelFormat>(c.format), data,
                                         c.stride, nullptr))
            << c.w << "x" << c.h << " format " << c.format;
        EXPECT_EQ(0, std::memcmp(&t, &before, sizeof(t)));
    }
    EXPECT_FALSE(host->CreateTexture(ctx, nullptr, nullptr, 4, 4, PF_BGRA8, nullptr, 0, nullptr));
}

TEST_F(GLVideoHostTest, TextureObjectReportsKindFilterAndValidity) {
    TextureParams a = MakeTexture(2, 2, PF_BGRA8), b = MakeTexture(3, 1, PF_ARGB8), c = MakeTexture(2, 2, PF_BGRA32F);
    EXPECT_TRUE(a.texture->IsValid());
    // The kind follows the storage and not the channel order: BGRA8 and ARGB8 share one, while the
    // float format has another.
    EXPECT_EQ(a.texture->GetKind(), b.texture->GetKind());
    EXPECT_NE(a.texture->GetKind(), c.texture->GetKind());
    EXPECT_TRUE(a.texture->SetFilter(GL_LINEAR));
    EXPECT_TRUE(a.texture->SetFilter(GL_NEAREST));
    // A minifying filter with mipmaps is turned down, unlike the two plain ones above.
    EXPECT_FALSE(a.texture->SetFilter(GL_LINEAR_MIPMAP_LINEAR));
    void* q = nullptr;
    EXPECT_EQ(a.texture->QueryInterface(IID_GLTexture, &q), S_OK);
    EXPECT_EQ(q, a.texture);
    // A successful QueryInterface added a reference. Without this Release the texture would
    // outlive Free and TearDown would count it as left behind.
    a.texture->Release();
    // q still holds the pointer from the successful query, so the null check that follows proves
    // that a refused query clears its output.
    EXPECT_EQ(a.texture->QueryInterface(IID_GLShader, &q), E_NOINTERFACE);
    EXPECT_EQ(q, nullptr);
    Free(a);
    Free(b);
    Free(c);
}

TEST_F(GLVideoHostTest, FailedProgramIsACleanFalseWithItsLogKept) {
    const char bad[] = "void main() { gl_FragColor = undefinedThing; }";
    // A value that is neither null nor usable, so that finding null afterwards proves the host
    // wrote it.
    IGLShader* shader = reinterpret_cast<IGLShader*>(0x1);
    const auto& v = CommonShaders::ssVertexDefault;
    // The length leaves out the terminating null of the array, as sizeof counts it. The vertex
    // stage is the good default one, so the failure comes from the fragment text.
    EXPECT_FALSE(host->CreateShader(ctx, shader, v.data, bad, nullptr, v.size, int(sizeof(bad) - 1), 0, 0, 0, 0, 0,
                                    0, 0));
    EXPECT_EQ(shader, nullptr);
    EXPECT_NE(host->LastShaderError().find("undefinedThing"), std::string::npos) << host->LastShaderError();
    char log[4096] = {};
    // The same compiler message has to be readable from the log entry. Clearing that entry swaps
    // it for the fixed ABSENT text, and the read itself still succeeds.
    EXPECT_TRUE(host->GetGPULog(4, log, sizeof(log)));
    EXPECT_NE(std::string(log).find("undefinedThing"), std::string::npos) << log;
    host->ClearGPULog(4);
    EXPECT_TRUE(host->GetGPULog(4, log, sizeof(log)));
    EXPECT_STREQ(log, "GL Shader errors: ABSENT\n");

    // Missing stages and a third stage are refused the same way.
    EXPECT_FALSE(host->CreateShader(ctx, shader, nullptr, bad, nullptr, 0, 10, 0, 0, 0, 0, 0, 0, 0));
    // The first two stages are a pair that other tests link successfully; the third text is what
    // makes this call fail.
    EXPECT_FALSE(host->CreateShader(ctx, shader, v.data, kFragmentFetch, kFragmentFetch, v.size,
                                    int(std::strlen(kFragmentFetch)), 5, 0, 0, 0, 0, 0, 0));
    EXPECT_EQ(shader, nullptr);
}

TEST_F(GLVideoHostTest, ProgramListsUniformsAndSetsThemByName) {
    // A linker may drop uniforms that do not affect the output, so all four declared here go into
    // the final colour.
    const char fragment[] = TR_GLSL_PRELUDE R"GLSL(
uniform float gain;
uniform ivec2 offsets;
uniform vec4 tint;
uniform mat4 colorMatrix;
varying vec2 texCoord0;
void main() { gl_FragColor = colorMatrix * texture2D(Texture0_texture, texCoord0) * gain * tint + vec4(offsets, 0, 0); }
)GLSL";
    IGLShader* shader = nullptr;
    const auto& v = CommonShaders::ssVertexDefault;
    ASSERT_TRUE(host->CreateShader(ctx, shader, v.data, fragment, nullptr, v.size, int(sizeof(fragment) - 1), 0, 0, 0,
                                   0, 0, 0, 0));
    ASSERT_NE(shader, nullptr);
    EXPECT_TRUE(shader->IsValid());
    // Called with null, GetUniformNames just returns the count, which sizes the buffer for the
    // second call.
    const unsigned n = shader->GetUniformNames(nullptr);
    // Records have a fixed size and are read as C strings. Filling them with 'x' exposes a name
    // that was stored without its terminating null.
    std::vector<char> records(n * kUniformNameRecord, 'x');
    EXPECT_EQ(shader->GetUniformNames(records.data()), n);
    std::vector<std::string> names;
    for (unsigned i = 0; i < n; ++i) names.push_back(records.data() + i * kUniformNameRecord);
    for (const char* expected : {"gain", "offsets", "tint", "colorMatrix", "Texture0_texture", "Texture0.vScaleTEXi"})
        EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
    // GL reports built-in uniforms under the gl_ prefix; the list must not contain them.
    for (const auto& name : names) EXPECT_NE(name.compare(0, 3, "gl_"), 0) << name;

    EXPECT_TRUE(shader->SetFloat1("gain", 0.5f));
    EXPECT_TRUE(shader->SetInt2("offsets", 3, -4));
    EXPECT_TRUE(shader->SetFloat4("tint", 1, 2, 3, 4));
    const float m[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    EXPECT_TRUE(shader->SetMatf4("colorMatrix", m));
    // A name the program lacks, a null name and a null texture each give false and leave the
    // program usable.
    EXPECT_FALSE(shader->SetFloat1("absent", 1));
    EXPECT_FALSE(shader->SetFloat1(nullptr, 1));
    EXPECT_FALSE(shader->SetTex2D("Texture0_texture", nullptr));

    // The values are read back with plain GL calls on the program object, so the host's setters
    // are not checked by the host itself.
    const GLuint program = static_cast<TestHost::GLShader*>(shader)->Program();
    float f[16];
    int i[2];
    glGetUniformfv(program, glGetUniformLocation(program, "gain"), f);
    EXPECT_EQ(f[0], 0.5f);
    glGetUniformiv(program, glGetUniformLocation(program, "offsets"), i);
    EXPECT_EQ(i[0], 3);
    EXPECT_EQ(i[1], -4);
    glGetUniformfv(program, glGetUniformLocation(program, "colorMatrix"), f);
    // GL returns matrices in column order. Equal memory means that SetMatf4 passes the 16 floats
    // on without transposing them.
    EXPECT_EQ(0, std::memcmp(f, m, sizeof(m)));
    host->FreeShader(shader);
}

TEST_F(GLVideoHostTest, RenderTargetViewportIsTheImageRectangle) {
    TextureParams t = MakeTexture(4, 4, PF_BGRA32F, std::vector<float>(64, 0.0f));
    // A 2 x 1 image at column 1, row 2. The quad fills the whole viewport, so pixels (1,2) and
    // (2,2) alone may change.
    SetImage(t, 1, 2, 2, 1);
    GLShaderProgram p;
    ASSERT_TRUE(MakeProgram(kFragmentConstant, p));
    ASSERT_TRUE(host->SetRenderTarget(ctx, &t, 0, false, false));
    p.Bind(t.width, t.height);
    p.SetFloat4("color", 0.25f, 0.5f, 0.75f, 1);
    helper.BuildQuad(false);
    // A second record for the same texture object that differs in its rectangle, used to look
    // around the image. It owns nothing, so t is the one to be freed.
    TextureParams whole = t;
    SetImage(whole, 0, 0, 4, 4);
    const std::vector<float> got = Read(whole);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const bool inside = y == 2 && (x == 1 || x == 2);
            EXPECT_EQ(got[(y * 4 + x) * 4 + 0], inside ? 0.75f : 0.0f) << x << "," << y;  // blue first in memory
            EXPECT_EQ(got[(y * 4 + x) * 4 + 3], inside ? 1.0f : 0.0f) << x << "," << y;
        }
    EXPECT_TRUE(host->SetRenderTarget(ctx, nullptr, 0, false, false));
    TextureParams none;
    std::memset(&none, 0, sizeof(none));
    // A zeroed record has no texture. It is refused, whereas a null target above is accepted as
    // the way back to the default target.
    EXPECT_FALSE(host->SetRenderTarget(ctx, &none, 0, false, false));
    TextureParams outside = t;
    // The image still starts at column 1, so a width of 4 would end at column 5 of 4.
    outside.width = 4;
    EXPECT_FALSE(host->SetRenderTarget(ctx, &outside, 0, false, false));
    Free(t);
}

TEST_F(GLVideoHostTest, MultisampledTargetResolvesIntoTheTexture) {
    TextureParams t = MakeTexture(3, 2, PF_BGRA8, std::vector<float>(24, 0.0f));
    int maxSamples = 0;
    ctx->GetIntegerv(GL_MAX_SAMPLES, &maxSamples, 1);
    ASSERT_GE(maxSamples, 2);
    // More samples than the context offers must be refused by the host itself; falling back to
    // fewer is the helper's job.
    EXPECT_FALSE(host->SetRenderTarget(ctx, &t, static_cast<unsigned long>(maxSamples) * 4, false, false));
    ASSERT_TRUE(host->SetRenderTarget(ctx, &t, 2, false, false));
    EXPECT_EQ(host->TargetSamples(), 2);
    GLShaderProgram p;
    ASSERT_TRUE(MakeProgram(kFragmentConstant, p));
    p.Bind(3, 2);
    p.SetFloat4("color", 1, 0, 0, 1);
    helper.BuildQuad(false);
    // Drawing went into multisampled storage. Until this call resolves it, the texture still holds
    // the zeros it was created with and Read would return those.
    ASSERT_TRUE(host->DumpMultisampledRT(ctx, &t));
    const std::vector<float> got = Read(t);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(got[i * 4 + 2], 1.0f);  // red
        EXPECT_EQ(got[i * 4 + 0], 0.0f);
    }
    // Leaving the target drops its multisampled storage, so there is nothing to resolve
    // afterwards.
    host->SetRenderTarget(ctx, nullptr, 0, false, false);
    EXPECT_FALSE(host->DumpMultisampledRT(ctx, &t)) << "no multisampled target any more";
    Free(t);
}

TEST_F(GLVideoHostTest, DumpTextureToPlanesSplitsTheChannels) {
    const std::vector<float> values = Pattern(3, 2, PF_ARGB8, 2);
    TextureParams t = MakeTexture(3, 2, PF_ARGB8, values);
    std::vector<uint8_t> planes[4];
    // Two rows of four bytes for three pixels each, which leaves one byte of padding per row.
    for (auto& p : planes) p.assign(4 * 2, 0);
    // A null plane means that channel is skipped. Plane c receives the channel at position c in
    // memory order, so for ARGB8 plane 0 is alpha.
    ASSERT_TRUE(host->DumpTextureToPlanes(ctx, t, 3, 2, 4, planes[0].data(), planes[1].data(), nullptr,
                                          planes[3].data()));
    for (int c : {0, 1, 3})
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                EXPECT_EQ(planes[c][y * 4 + x], static_cast<uint8_t>(values[(y * 3 + x) * 4 + c] * 255 + 0.5f));
    EXPECT_EQ(planes[2][0], 0);
    Free(t);
}

TEST_F(GLVideoHostTest, BuffersAndQueryObjects) {
    const int buffers = TestHost::GLVideoHost::LiveBuffers();
    IGLBuffer* buffer = nullptr;
    const uint8_t data[16] = {1, 2, 3};
    ASSERT_TRUE(host->CreateBuffer(ctx, buffer, "b", 16, GL_STATIC_DRAW, const_cast<uint8_t*>(data), nullptr));
    EXPECT_TRUE(buffer->IsValid());
    buffer->Bind(GL_ARRAY_BUFFER);
    uint8_t back[16] = {};
    // Read through GL's own binding point, so it checks what the driver stored. The binding is
    // reset next, before the buffer is freed.
    glGetBufferSubData(GL_ARRAY_BUFFER, 0, 16, back);
    EXPECT_EQ(0, std::memcmp(back, data, 16));
    ctx->BindBuffer(GL_ARRAY_BUFFER, 0);
    host->FreeBuffer(buffer);
    // A buffer of zero bytes is refused and must not add to the live count checked below.
    EXPECT_FALSE(host->CreateBuffer(ctx, buffer, "b", 0, GL_STATIC_DRAW, nullptr, nullptr));
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(TestHost::GLVideoHost::LiveBuffers(), buffers);

    IGLQueryObject* query = nullptr;
    ASSERT_TRUE(host->CreateQueryObject(ctx, query, "q", nullptr));
    host->FreeQueryObject(query);
}

TEST_F(GLVideoHostTest, ContextObjectAndItsExtensionRecord) {
    // SetUp took this pointer from HeadlessContext::Shared, so the downcast to reach Version is
    // valid.
    auto* c = static_cast<TestHost::HeadlessContext*>(ctx);
    EXPECT_NE(c->Version().find("Compatibility"), std::string::npos) << c->Version();
    EXPECT_TRUE(c->HasRequiredExtensions());
    const ARBHelper* arb = ctx->GetARBHelper();
    ASSERT_NE(arb, nullptr);
    EXPECT_TRUE(arb->bARB_shader_objects && arb->bEXT_framebuffer_object && arb->bARB_multitexture &&
                arb->bEXT_blend_color && arb->bEXT_blend_minmax && arb->bEXT_blend_func_separate &&
                arb->bEXT_blend_equation_separate);
    EXPECT_EQ(arb->bReserved, 0);
    // Each flag agrees with the real extension string.
    EXPECT_EQ(arb->bATI_meminfo != 0, ARBHelper::IsExtensionSupported("GL_ATI_meminfo"));
    EXPECT_EQ(arb->bEXT_geometry_shader4 != 0, ARBHelper::IsExtensionSupported("GL_EXT_geometry_shader4"));
    EXPECT_EQ(arb->bARB_half_float_vertex != 0, ARBHelper::IsExtensionSupported("GL_ARB_half_float_vertex"));
    // The timer flag needs two things at once: the entry point was found and the extension is
    // listed.
    EXPECT_EQ(arb->bTimerQuery != 0, arb->glGetQueryObjecti64vEXT && ARBHelper::IsExtensionSupported("GL_EXT_timer_query"));

    EXPECT_TRUE(ctx->Enable(GL_BLEND));
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    ctx->Disable(GL_BLEND);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    int viewport[4] = {-1, -1, -1, -1};
    // GL_VIEWPORT has four values, and a plain glGetIntegerv would write them all, past the end of
    // this array. The wrapper has to stop after one, which leaves the -7 standing.
    int one[2] = {-1, -7};
    ctx->GetIntegerv(GL_VIEWPORT, viewport, 4);
    ctx->GetIntegerv(GL_VIEWPORT, one, 1);
    EXPECT_EQ(one[0], viewport[0]);
    EXPECT_EQ(one[1], -7) << "only `count` values are written";
}

TEST_F(GLVideoHostTest, AnswersTheGLInterface) {
    void* out = nullptr;
    ASSERT_EQ(host->QueryInterface(IID_VideoHostGL, &out), S_OK);
    // The cast matters: an object with several bases can have a different address for each
    // interface, so the plain host pointer need not be equal.
    EXPECT_EQ(out, static_cast<IVideoHostGL*>(host));
    // Gives back the reference QueryInterface added; TearDown expects the count to be 1.
    host->Release();
    ASSERT_EQ(host->QueryInterface(IID_VideoHost, &out), S_OK);
    host->Release();
    EXPECT_EQ(host->QueryInterface(IID_VideoHostGL2, &out), E_NOINTERFACE);
    GPUCaps caps{};
    EXPECT_FALSE(host->GetEffectCaps(nullptr, caps));
}

}  // namespace
