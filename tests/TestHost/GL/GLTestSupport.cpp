/*
 * Test scaffolding that gives a test an OpenGL host to work with and checks afterwards that
 * nothing was left behind. SetUp takes the shared headless context, notes the live texture and
 * program counts, creates the host and binds the helper to it. TearDown undoes that in reverse and
 * compares the counts. Between the two, pictures travel as vectors of floats from 0 to 1: Pattern
 * makes them, MakeTexture turns them into bytes and uploads them, and Read brings a texture's
 * image rectangle back in the same form.
 */
#include "GLTestSupport.h"

#include <cmath>
#include <cstring>

namespace gltest {

bool RecordingHost::SetRenderTarget(IGLContext* c, const TextureParams* target, unsigned long samples, bool flag1,
                                    bool flag2) {
    // Logged before the limit is checked, so a refused attempt stays in the list as well. A null
    // target is entered as 0 x 0.
    calls.push_back({target ? target->width : 0, target ? target->height : 0, samples});
    if (samples > maxSamples) return false;
    return GLVideoHost::SetRenderTarget(c, target, samples, flag1, flag2);
}

void GLTest::SetUp() {
    std::string error;
    ctx = TestHost::HeadlessContext::Shared(&error);
    ASSERT_NE(ctx, nullptr) << "no OpenGL context: " << error;
    liveTextures = TestHost::GLVideoHost::LiveTextures();
    liveShaders = TestHost::GLVideoHost::LiveShaders();
    host = new RecordingHost(ctx);
    helper.SetParams(host, ctx);
    helper.SetGLStates();
    helper.ConfigProjectionMatrix(10, 10);
    helper.ConfigModelViewMatrix();
}

void GLTest::TearDown() {
    // The host is null when SetUp stopped at its context assertion, and then there is nothing to
    // undo.
    if (!host) return;
    // The helper works through this host, so it is unbound before the Release below can destroy
    // it.
    helper.SetParams(nullptr, nullptr);
    EXPECT_EQ(host->RefCount(), 1u);
    host->Release();
    EXPECT_EQ(TestHost::GLVideoHost::LiveTextures(), liveTextures) << "textures left behind";
    EXPECT_EQ(TestHost::GLVideoHost::LiveShaders(), liveShaders) << "programs left behind";
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

bool GLTest::MakeProgram(const char* fragment, GLShaderProgram& out) {
    GPUHelper::ShaderStruct f = {fragment, static_cast<int32_t>(std::strlen(fragment)), 0, 0};
    return helper.CreateShader(CommonShaders::ssVertexDefault, f, out);
}

int Channels(PixelFormat f) { return f == PF_Plane8 || f == PF_Plane32F ? 1 : 4; }
bool IsFloat(PixelFormat f) { return f == PF_BGRA32F || f == PF_ARGB32F || f == PF_Plane32F; }

std::vector<float> Pattern(int w, int h, PixelFormat f, int seed) {
    std::vector<float> v(static_cast<size_t>(w) * h * Channels(f));
    // Seed 1 starts with 16/255 and 53/255. A negative seed works too: the sum wraps as size_t,
    // and 256 divides that range, so seed -5 starts at 206/255.
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>((i * 37 + seed * 11 + 5) % 256) / 255.0f;
    return v;
}

void SetImage(TextureParams& t, int x, int y, int w, int h) {
    t.x = x;
    t.y = y;
    t.width = w;
    t.height = h;
}

std::array<float, 4> ToGL(const float* m, PixelFormat f) {
    if (Channels(f) == 1) return {m[0], 0, 0, 1};
    return {m[2], m[1], m[0], m[3]};  // uploaded as BGRA
}

void FromGL(const std::array<float, 4>& gl, PixelFormat f, float* m) {
    if (Channels(f) == 1) {
        m[0] = gl[0];
        return;
    }
    m[0] = gl[2];
    m[1] = gl[1];
    m[2] = gl[0];
    m[3] = gl[3];
}

TextureParams GLTest::MakeTexture(int w, int h, PixelFormat format, const std::vector<float>& memory) {
    TextureParams t;
    std::memset(&t, 0, sizeof(t));
    std::vector<uint8_t> bytes;
    if (IsFloat(format)) {
        bytes.resize(memory.size() * sizeof(float));
        if (!memory.empty()) std::memcpy(bytes.data(), memory.data(), bytes.size());
    } else {
        // Rounding is needed because k/255 times 255 can land just below k, which a plain cast
        // would turn into k - 1.
        for (float v : memory) bytes.push_back(static_cast<uint8_t>(std::lround(v * 255)));
    }
    // Bytes per pixel, for tightly packed rows: 16 for BGRA32F, 1 for Plane8.
    const int bpp = Channels(format) * (IsFloat(format) ? 4 : 1);
    EXPECT_TRUE(host->CreateTexture(ctx, &t, "test", w, h, format, memory.empty() ? nullptr : bytes.data(),
                                    w * bpp, nullptr));
    return t;
}

TextureParams GLTest::MakeTexture(int w, int h, PixelFormat format) { return MakeTexture(w, h, format, {}); }

std::vector<float> GLTest::Read(const TextureParams& t) {
    const int channels = Channels(t.format);
    const int element = IsFloat(t.format) ? 4 : 1;
    std::vector<uint8_t> bytes(static_cast<size_t>(t.width) * t.height * channels * element);
    EXPECT_TRUE(host->DumpTexture(ctx, t, t.width, t.height, t.width * channels * element, bytes.data()));
    std::vector<float> v(static_cast<size_t>(t.width) * t.height * channels);
    if (element == 4)
        std::memcpy(v.data(), bytes.data(), bytes.size());
    else
        for (size_t i = 0; i < v.size(); ++i) v[i] = bytes[i] / 255.0f;
    return v;
}

const char kFragmentFetch[] = TR_GLSL_PRELUDE R"GLSL(
varying vec2 texCoord0;
void main() { gl_FragColor = texture2D(Texture0_texture, texCoord0); }
)GLSL";

const char kFragmentConstant[] = TR_GLSL_PRELUDE R"GLSL(
uniform vec4 color;
void main() { gl_FragColor = color; }
)GLSL";

}  // namespace gltest
