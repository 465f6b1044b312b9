// The GPU helper layer on the real context: the final copy across host
// formats, programs and their coordinate uniforms, blending, render targets,
// quads, the two-pass blur and the binary reduction.
#include "GLTestSupport.h"

#include <cmath>
#include <cstring>

using namespace gltest;

namespace {

const PixelFormat kFormats[] = {PF_BGRA8, PF_ARGB8, PF_BGRA32F, PF_ARGB32F, PF_Plane8, PF_Plane32F};

class GPUHelperTest : public GLTest {
protected:
    // The value of a float uniform (1 to 4 components) of p's program.
    std::vector<float> Uniform(const GLShaderProgram& p, const char* name, int n = 2) {
        const GLuint program = static_cast<TestHost::GLShader*>(p.GetShader())->Program();
        const int location = glGetUniformLocation(program, name);
        EXPECT_GE(location, 0) << name;
        // glGetUniformfv writes as many floats as the uniform's type has, whatever n says, so
        // there is room for a mat4. The NaN filling makes every comparison fail if the uniform was
        // not found.
        std::vector<float> v(16, NAN);
        if (location >= 0) glGetUniformfv(program, location, v.data());
        v.resize(n);
        return v;
    }
};

void ExpectNear(const std::vector<float>& got, const std::vector<float>& want, float tolerance) {
    // Stops this helper alone on a size mismatch, so the loop does not run past the shorter
    // vector; the calling test goes on.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], tolerance) << "value " << i;
}

// --- CopyWithConvert ---------------------------------------------------------

TEST_F(GPUHelperTest, CopyWithConvertEveryFormatPairAndOrientation) {
    const int w = 3, h = 2;
    for (PixelFormat sf : kFormats)
        for (PixelFormat df : kFormats)
            for (int srcFlipped : {0, 1}) {
                SCOPED_TRACE(testing::Message() << "src " << sf << " dst " << df << " src flipped " << srcFlipped);
                // The seed depends on the pair, so neighbouring combinations do not share a
                // picture and a copy left over from another round would fail.
                const std::vector<float> in = Pattern(w, h, sf, sf * 7 + df);
                TextureParams src = MakeTexture(w, h, sf, in);
                TextureParams dst = MakeTexture(w, h, df);
                // Changes the flag and not the pixels. The copy must mirror because the two
                // records now disagree about their orientation.
                src.flipped = static_cast<uint8_t>(srcFlipped);
                ASSERT_TRUE(helper.CopyWithConvert(&src, &dst));

                const int sc = Channels(sf), dc = Channels(df);
                std::vector<float> want(static_cast<size_t>(w) * h * dc);
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        const int sy = srcFlipped ? h - 1 - y : y;  // orientations differ: mirrored
                        std::array<float, 4> gl = ToGL(&in[(sy * w + x) * sc], sf);
                        // The destination alone decides this swap. A BGRA source gives (r, g, b,
                        // a), which becomes (g, r, a, b); FromGL stores that as a, r, g, b, the
                        // order an alpha-first texture wants. An alpha-first source is not swapped
                        // back to true colours first.
                        if (IsAlphaFirst(df)) gl = {gl[1], gl[0], gl[3], gl[2]};  // .grab
                        FromGL(gl, df, &want[(y * w + x) * dc]);
                    }
                ExpectNear(Read(dst), want, 1e-6f);
                Free(src);
                Free(dst);
            }
    // The copy uses a program and a target of its own. Neither may stay current afterwards, in the
    // helper's fields or in GL, or later drawing would go through them.
    EXPECT_EQ(helper.GetCurrentProgram(), nullptr);
    EXPECT_EQ(helper.GetRTWidth(), 0);
    // Starting at -1 makes sure that the 0 expected below was really written by GL.
    GLint fbo = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &fbo);
    EXPECT_EQ(fbo, 0) << "ends on the default target";
    GLint program = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    EXPECT_EQ(program, 0);
}

TEST_F(GPUHelperTest, CopyWithConvertReadsOnlyTheSourceImage) {
    const std::vector<float> in = Pattern(5, 4, PF_BGRA32F, 3);
    TextureParams src = MakeTexture(5, 4, PF_BGRA32F, in);
    // A 3 x 2 image at column 1, row 2 of a 5 x 4 texture. The first wanted pixel is (2 * 5 + 1) *
    // 4 = 44 in the input, and the last one touches neither the left nor the right border column.
    SetImage(src, 1, 2, 3, 2);
    TextureParams dst = MakeTexture(3, 2, PF_BGRA32F);
    ASSERT_TRUE(helper.CopyWithConvert(&src, &dst));
    std::vector<float> want;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            for (int c = 0; c < 4; ++c) want.push_back(in[((y + 2) * 5 + x + 1) * 4 + c]);
    // Source image and target have the same size, so each target pixel falls on one texel centre
    // and the floats must match exactly.
    ExpectNear(Read(dst), want, 0);
    EXPECT_FALSE(helper.CopyWithConvert(nullptr, &dst));
    EXPECT_FALSE(helper.CopyWithConvert(&src, nullptr));
    Free(src);
    Free(dst);
}

// The failure comes at the render target, so this checks the way out of a copy that cannot finish:
// the program is released, and both the helper and GL are back on their defaults.
TEST_F(GPUHelperTest, CopyWithConvertIntoAnUnusableTargetFreesItsProgram) {
    TextureParams src = MakeTexture(3, 2, PF_BGRA8);
    // The copy shares src's size and format and owns no texture, so src is the one to be freed.
    TextureParams dst = src;
    dst.texture = nullptr;  // the host refuses it as a render target
    EXPECT_FALSE(helper.CopyWithConvert(&src, &dst));
    EXPECT_EQ(TestHost::GLVideoHost::LiveShaders(), liveShaders) << "program left behind";
    EXPECT_EQ(helper.GetCurrentProgram(), nullptr);
    GLint fbo = -1, program = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &fbo);
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    EXPECT_EQ(fbo, 0);
    EXPECT_EQ(program, 0);
    Free(src);
}

TEST_F(GPUHelperTest, CopyWithConvertTextsHaveTheirStoredLengths) {
    // The stored sizes count the characters without the terminating null, as the strlen comparison
    // shows. Editing either text means updating its size, since the size travels with the pointer
    // to CreateShader.
    EXPECT_EQ(GPUHelper::ssCopyConvertVertex.size, 216);
    EXPECT_EQ(GPUHelper::ssCopyConvertFragment.size, 266);
    EXPECT_EQ(std::strlen(GPUHelper::ssCopyConvertVertex.data), 216u);
    EXPECT_EQ(GPUHelper::ssCopyConvertFragment.size2, 0);
    EXPECT_EQ(GPUHelper::ssCopyConvertFragment.tag, 0);
}

// --- GLShaderProgram ---------------------------------------------------------

// Uses every coordinate uniform of slot 0 and the target uniforms.
const char kFragmentProbe[] = TR_GLSL_PRELUDE R"GLSL(
varying vec2 texCoord0;
void main() {
    TexInf t = Texture0;
    vec2 s = t.vScale + t.vShift + t.vScaleTEXi + t.vShiftTEXi + t.vRT2TEX_Scale + t.vRT2TEX_Shift
           + t.vRT2TEXi_Scale + t.vRT2TEXi_Shift + t.vTEX2NORM_Scale + t.vTEX2NORM_Shift + t.vTEX2TEXi_Scale
           + t.vTEX2TEXi_Shift + t.vTEXi2NORM_Scale + t.vTEXi2NORM_Shift + t.vNORM2TEXi_Scale + t.texelSize
           + t.roiLeftTop + t.roiWH + vRTSize + NormOfRT(texCoord0);
    gl_FragColor = texture2D(Texture0_texture, texCoord0) + vec4(s, 0.0, 0.0);
}
)GLSL";

// Follows one program object through its life: empty, linked, with its name list switched off, and
// freed. In the empty and freed states the setters return false and do not crash.
TEST_F(GPUHelperTest, ProgramSetsUniformsByNameAndSkipsMissingOnes) {
    GLShaderProgram p;
    EXPECT_FALSE(p.SetFloat4("color", 1, 2, 3, 4)) << "no program yet";
    EXPECT_FALSE(p.Bind(4, 4));
    ASSERT_TRUE(MakeProgram(kFragmentConstant, p));
    EXPECT_EQ(host->RefCount(), 2u) << "a kept program holds the host";
    EXPECT_GE(p.FindUniform("color"), 0);
    // A mere prefix of an existing name must not match.
    EXPECT_EQ(p.FindUniform("colo"), -1);
    EXPECT_EQ(p.FindUniform(nullptr), -1);
    EXPECT_TRUE(p.SetFloat4("color", 1, 2, 3, 4));
    ExpectNear(Uniform(p, "color", 4), {1, 2, 3, 4}, 0);
    EXPECT_FALSE(p.SetFloat4("missing", 1, 2, 3, 4));
    EXPECT_FALSE(p.SetInt1("missing", 1));
    EXPECT_FALSE(p.CheckUniform(nullptr));

    // Without tracking, CheckUniform no longer consults the list of names and lets any of them
    // through. The host's own lookup then decides, so setting a missing uniform still returns
    // false.
    p.SetUniformTracking(false);
    EXPECT_TRUE(p.CheckUniform("missing"));
    EXPECT_FALSE(p.SetFloat4("missing", 1, 2, 3, 4)) << "the host still finds nothing";
    EXPECT_TRUE(p.SetFloat4("color", 5, 6, 7, 8));

    // Freeing the program gives back the host reference it held, which brings the count to the 1
    // that TearDown requires.
    p.Free();
    EXPECT_EQ(host->RefCount(), 1u);
    EXPECT_FALSE(p.SetFloat4("color", 1, 2, 3, 4));
    EXPECT_FALSE(p.Init(host, ctx, nullptr));
}

TEST_F(GPUHelperTest, MatrixIsTransposedWhenAsked) {
    // Both the first and the last column are used so that the matrix stays an active uniform.
    const char fragment[] = TR_GLSL_PRELUDE "uniform mat4 m; void main() { gl_FragColor = m[0] + m[3]; }\n";
    GLShaderProgram p;
    ASSERT_TRUE(MakeProgram(fragment, p));
    const float m[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    ASSERT_TRUE(p.SetMatf4("m", true, m));
    const std::vector<float> got = Uniform(p, "m", 16);
    // GL hands the matrix back column by column. After the transposition the entry for row 0,
    // column 1 sits at got[4] and equals m[1], which is 2.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(got[c * 4 + r], m[r * 4 + c]);
    EXPECT_FALSE(p.SetMatf4("m", false, nullptr));
}

// These uniforms map a target position from 0 to 1 onto a range in which the first and the last
// pixel centre are 0 and 1. The scale is n / (n - 1) and the shift -0.5 / (n - 1). For n = 4, the
// first centre 0.125 gives 0.125 * 4/3 - 0.5/3 = 0, and the last, 0.875, gives 1.
TEST_F(GPUHelperTest, BindSetsTargetUniforms) {
    GLShaderProgram p;
    ASSERT_TRUE(MakeProgram(kFragmentProbe, p));
    // One pixel would divide by zero, so it gets scale 0 and shift 0.5 instead. Sizes of zero or
    // less are treated as 1, which is why 0 x -5 expects the same values as 1 x 1.
    const struct {
        int w, h;
        std::vector<float> size, scale, shift;
    } cases[] = {
        {1, 1, {1, 1}, {0, 0}, {0.5f, 0.5f}},
        {4, 3, {4, 3}, {4.0f / 3, 1.5f}, {-0.5f / 3, -0.25f}},
        {0, -5, {1, 1}, {0, 0}, {0.5f, 0.5f}},
        {2, 640, {2, 640}, {2, 640.0f / 639}, {-0.5f, -0.5f / 639}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        ASSERT_TRUE(p.Bind(c.w, c.h));
        EXPECT_EQ(p.GetRTWidth(), std::max(c.w, 1));
        ExpectNear(Uniform(p, "vRTSize"), c.size, 0);
        ExpectNear(Uniform(p, "vRT2NORM_Scale"), c.scale, 1e-6f);
        ExpectNear(Uniform(p, "vRT2NORM_Shift"), c.shift, 1e-6f);
    }
}

TEST_F(GPUHelperTest, TextureInformationUniforms) {
    GLShaderProgram p;
    ASSERT_TRUE(MakeProgram(kFragmentProbe, p));
    // An 8 x 4 texture holding a 6 x 4 image at x = 1, drawn into a 3 x 2 target.
    TextureParams t = MakeTexture(8, 4, PF_BGRA8);
    // The texture keeps its 8 columns while the image becomes columns 1 to 6. Image and texture
    // width now differ, so a formula that uses the wrong one gives a wrong number.
    t.x = 1;
    t.width = 6;
    ASSERT_TRUE(p.Bind(3, 2));
    ASSERT_TRUE(p.SetTexInf(0, t, {0, 0, 1, 1}));
    // In x, the image's centres span 5 of 8 texels, so vScale is 5/8 = 0.625, and the first centre
    // is 1.5/8 = 0.1875. Names with RT2 include the target: its scale for 3 pixels is 3/2, so
    // vRT2TEX_Scale is 1.5 * 5/6 = 1.25 and vRT2TEXi_Scale is 1.5 * 5 = 7.5. The y values follow
    // in the same way from 4 rows and a target height of 2.
    const struct {
        const char* name;
        float x, y;
    } wide[] = {
        {"vScale", 0.625f, 0.75f},           {"vShift", 0.1875f, 0.125f},
        {"vScaleTEXi", 0.125f, 0.25f},       {"vShiftTEXi", 0.1875f, 0.125f},
        {"vRT2TEX_Scale", 1.25f, 1.5f},      {"vRT2TEX_Shift", -0.125f, -0.25f},
        {"vRT2TEXi_Scale", 7.5f, 6},         {"vRT2TEXi_Shift", -1.25f, -1.5f},
        {"vTEX2NORM_Scale", 1.2f, 4.0f / 3}, {"vTEX2NORM_Shift", -0.1f, -1.0f / 6},
        {"vTEX2TEXi_Scale", 6, 4},           {"vTEX2TEXi_Shift", -0.5f, -0.5f},
        {"vTEXi2NORM_Scale", 0.2f, 1.0f / 3}, {"vTEXi2NORM_Shift", 0, 0},
        {"vNORM2TEXi_Scale", 5, 3},          {"texelSize", 0.2f, 1.0f / 3},
        {"roiLeftTop", 0.1875f, 0.125f},     {"roiWH", 0.625f, 0.75f},
    };
    for (const auto& u : wide) {
        const std::string name = std::string("Texture0.") + u.name;
        ExpectNear(Uniform(p, name.c_str()), {u.x, u.y}, 1e-6f);
    }

    // A 1 x 1 texture into a 1 x 1 target: the degenerate branches.
    TextureParams one = MakeTexture(1, 1, PF_BGRA8);
    // Bind comes again before the next SetTexInf, because a slot accepts its information once per
    // Bind.
    ASSERT_TRUE(p.Bind(1, 1));
    ASSERT_TRUE(p.SetTexInf(0, one, {0, 0, 1, 1}));
    // One value serves x and y, as both sizes are 1. Scales that would divide by n - 1 = 0 become
    // 0, and normalised positions become the centre, 0.5.
    const struct {
        const char* name;
        float v;
    } tiny[] = {{"vScale", 0},          {"vShift", 0.5f},           {"vScaleTEXi", 0},
                {"vShiftTEXi", 0.5f},   {"vRT2TEX_Scale", 0},        {"vRT2TEX_Shift", 0.5f},
                {"vRT2TEXi_Scale", 0},  {"vRT2TEXi_Shift", 0},       {"vTEX2NORM_Scale", 0},
                {"vTEX2NORM_Shift", 0.5f}, {"vTEXi2NORM_Shift", 0.5f}, {"vNORM2TEXi_Scale", 0}};
    for (const auto& u : tiny) {
        const std::string name = std::string("Texture0.") + u.name;
        ExpectNear(Uniform(p, name.c_str()), {u.v, u.v}, 1e-6f);
    }
    Free(t);
    Free(one);
}

// A one-texel image in a larger texture (the last pass of a binary
// reduction): every uniform is finite, the inverse scales 0 and the
// normalised positions the texel's centre, as for a one-texel texture.
TEST_F(GPUHelperTest, TextureInformationOfAOneTexelImage) {
    GLShaderProgram p;
    ASSERT_TRUE(MakeProgram(kFragmentProbe, p));
    // The same image is tested as a whole 1 x 1 texture and as the corner of an 8 x 8 one. Values
    // relative to the image must agree; those relative to the texture follow its size.
    for (int textureSize : {1, 8}) {
        SCOPED_TRACE(textureSize);
        TextureParams t = MakeTexture(textureSize, textureSize, PF_BGRA8);
        t.width = t.height = 1;
        ASSERT_TRUE(p.Bind(4, 4));
        ASSERT_TRUE(p.SetTexInf(0, t, {0, 0, 1, 1}));
        // The texel's centre in texture coordinates: 0.5 for the small texture and 0.0625 for the
        // one of 8. Shifts relative to the image stay at 0.5 in both.
        const float centre = 0.5f / textureSize;
        const struct {
            const char* name;
            float v;
        } want[] = {
            {"vScale", 0},           {"vShift", centre},         {"vRT2TEX_Scale", 0},
            {"vRT2TEX_Shift", 0.5f}, {"vRT2TEXi_Scale", 0},      {"vRT2TEXi_Shift", 0},
            {"vTEX2NORM_Scale", 0},  {"vTEX2NORM_Shift", 0.5f},   {"vTEX2TEXi_Scale", 1},
            {"vTEX2TEXi_Shift", -0.5f}, {"vTEXi2NORM_Scale", 0},  {"vTEXi2NORM_Shift", 0.5f},
            {"vNORM2TEXi_Scale", 0}, {"texelSize", 0},            {"roiLeftTop", centre},
            {"roiWH", 0},
        };
        for (const auto& u : want) {
            const std::string name = std::string("Texture0.") + u.name;
            ExpectNear(Uniform(p, name.c_str()), {u.v, u.v}, 1e-6f);
        }
        Free(t);
    }
}

// Checks the per-slot flag that lets a caller set its own rectangle and then draw: once slot 0 is
// filled, the automatic information of BuildQuad must not overwrite it. The flag lasts until the
// next Bind.
TEST_F(GPUHelperTest, TextureInformationIsSetOncePerBind) {
    GLShaderProgram p;
    ASSERT_TRUE(MakeProgram(kFragmentProbe, p));
    TextureParams t = MakeTexture(8, 8, PF_BGRA8), target = MakeTexture(8, 8, PF_BGRA8);
    ASSERT_TRUE(helper.SetRenderTarget(&target, false, false, false));
    ASSERT_TRUE(p.Bind(8, 8));
    // The rectangle is left, top, right, bottom as fractions of the image. A left edge of 0.25 in
    // 8 texels is texel 2, whose centre gives vShift 2.5/8; the top edge of 0.5 gives 4.5/8.
    ASSERT_TRUE(p.SetTexInf(0, t, {0.25f, 0.5f, 0.75f, 1}));
    const std::vector<float> shift = Uniform(p, "Texture0.vShift");
    ExpectNear(shift, {2.5f / 8, 4.5f / 8}, 1e-6f);
    EXPECT_FALSE(p.SetTexInf(0, t, {0, 0, 1, 1})) << "second call after one Bind";
    helper.SetCurrentProgram(&p);
    EXPECT_TRUE(helper.BuildQuad(t, false)) << "automatic information leaves slot 0 alone";
    ExpectNear(Uniform(p, "Texture0.vShift"), shift, 0);
    EXPECT_TRUE(p.SetTexInf(1, t, {0, 0, 1, 1})) << "other slots are still free";
    // Slot 8 is out of range and is refused, although this program was just given slot 1.
    EXPECT_FALSE(p.SetTexInf(8, t, {0, 0, 1, 1}));
    ASSERT_TRUE(p.Bind(8, 8));
    EXPECT_TRUE(p.SetTexInf(0, t, {0, 0, 1, 1})) << "Bind clears the flags";
    p.SetUniformTracking(false);
    ASSERT_TRUE(p.Bind(8, 8));
    // Once tracking is off, the call is refused even for a slot not used since Bind.
    EXPECT_FALSE(p.SetTexInf(2, t, {0, 0, 1, 1})) << "needs tracking";
    // The helper keeps a bare pointer and outlives p, so the pointer is cleared before p goes out
    // of scope.
    helper.SetCurrentProgram(nullptr);
    Free(t);
    Free(target);
}

// The coordinate uniforms map target pixel centres onto source texel centres
// with the corners aligned, through the shared GLSL.
TEST_F(GPUHelperTest, DefaultVertexStageResamplesWithCornersAligned) {
    // Enlarging, shrinking, the same size, and a single target pixel, which has no spacing and
    // must take the first texel.
    const struct {
        int from, to;
    } cases[] = {{4, 7}, {7, 4}, {5, 5}, {3, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        std::vector<float> in(static_cast<size_t>(c.from) * 4, 1.0f);
        // Red rises by 0.1 per texel, so an output value tells directly which source position was
        // sampled.
        for (int i = 0; i < c.from; ++i) in[i * 4 + 2] = 0.1f * i;  // red
        TextureParams src = MakeTexture(c.from, 1, PF_BGRA32F, in);
        TextureParams dst = MakeTexture(c.to, 1, PF_BGRA32F);
        // Most target pixels of the first case fall between texels; without linear filtering they
        // would snap to a neighbour and miss the ramp.
        src.texture->SetFilter(GL_LINEAR);
        GLShaderProgram p;
        ASSERT_TRUE(MakeProgram(kFragmentFetch, p));
        ASSERT_TRUE(helper.SetRenderTarget(&dst, false, false, false));
        ASSERT_TRUE(p.Bind(dst.width, dst.height));
        // With a current program set, BuildQuad fills in the coordinate uniforms of slot 0 from
        // src. Bind has to come before it, as it supplies the target size they depend on.
        helper.SetCurrentProgram(&p);
        ASSERT_TRUE(helper.BuildQuad(src, false));
        helper.SetCurrentProgram(nullptr);
        const std::vector<float> out = Read(dst);
        for (int i = 0; i < c.to; ++i) {
            // The ends are aligned, so positions advance by (from - 1) / (to - 1). From 4 to 7,
            // pixel 1 lies at 0.5 and expects 0.05; from 7 to 4, it lies at 2 and expects 0.2.
            const double position = c.to > 1 ? double(i) * (c.from - 1) / (c.to - 1) : 0;
            EXPECT_NEAR(out[i * 4 + 2], 0.1 * position, 2e-3) << "pixel " << i;
        }
        Free(src);
        Free(dst);
    }
}

// --- GPUHelper ---------------------------------------------------------------

TEST_F(GPUHelperTest, BindingCopiesTheExtensionRecord) {
    EXPECT_EQ(helper.GetContext(), ctx);
    EXPECT_EQ(helper.GetHostGL(), host);
    // A byte for byte comparison: the helper holds its own copy of the context's record.
    EXPECT_EQ(0, std::memcmp(&helper.GetARBHelper(), ctx->GetARBHelper(), sizeof(ARBHelper)));
    EXPECT_EQ(helper.GetBlender().GetContext(), ctx);
    // Unbinding has to reach the blender as well, otherwise it would keep a context that the
    // helper has given up.
    helper.SetParams(nullptr, nullptr);
    EXPECT_EQ(helper.GetBlender().GetContext(), nullptr);
    EXPECT_FALSE(helper.BuildQuad(false)) << "nothing bound";
    helper.SetParams(host, ctx);
}

TEST_F(GPUHelperTest, BlenderSavesEnablesAndRestores) {
    GPUHelper::GLBlender blender;
    EXPECT_FALSE(blender.Enable(GPUHelper::GLBlender::Add, GPUHelper::GLBlender::Add));
    // Settings that differ from GL's defaults, made before Initialize so that it has something
    // recognisable to save. With defaults, a restore that does nothing could pass.
    glBlendColor(0.25f, 0.5f, 0.75f, 1);
    glBlendEquationSeparate(GL_FUNC_SUBTRACT, GL_MAX);
    glBlendFuncSeparate(GL_ONE, GL_ZERO, GL_SRC_ALPHA, GL_DST_ALPHA);
    blender.Initialize(ctx);
    const struct {
        int rgb, alpha;
        GLint wantRGB, wantAlpha;
    } cases[] = {{0, 1, GL_FUNC_ADD, GL_FUNC_SUBTRACT}, {2, 3, GL_MIN, GL_MAX}, {7, -1, GL_FUNC_ADD, GL_FUNC_ADD}};
    for (const auto& c : cases) {
        ASSERT_TRUE(blender.Enable(static_cast<GPUHelper::GLBlender::BlendEquation>(c.rgb),
                                   static_cast<GPUHelper::GLBlender::BlendEquation>(c.alpha)));
        EXPECT_TRUE(glIsEnabled(GL_BLEND));
        GLint rgb = 0, alpha = 0;
        glGetIntegerv(GL_BLEND_EQUATION_RGB, &rgb);
        glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &alpha);
        EXPECT_EQ(rgb, c.wantRGB);
        EXPECT_EQ(alpha, c.wantAlpha);
    }
    // Overwrites the colour and the factors, so that Terminate must really restore them and not
    // just leave them alone.
    glBlendColor(0, 0, 0, 0);
    glBlendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ONE);
    blender.Terminate();
    EXPECT_EQ(blender.GetContext(), nullptr);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    float color[4];
    glGetFloatv(GL_BLEND_COLOR, color);
    EXPECT_EQ(color[1], 0.5f);
    const struct {
        GLenum name;
        GLint want;
    } saved[] = {{GL_BLEND_EQUATION_RGB, GL_FUNC_SUBTRACT}, {GL_BLEND_EQUATION_ALPHA, GL_MAX},
                 {GL_BLEND_SRC_RGB, GL_ONE},                {GL_BLEND_DST_RGB, GL_ZERO},
                 {GL_BLEND_SRC_ALPHA, GL_SRC_ALPHA},        {GL_BLEND_DST_ALPHA, GL_DST_ALPHA}};
    for (const auto& s : saved) {
        GLint v = 0;
        glGetIntegerv(s.name, &v);
        EXPECT_EQ(v, s.want) << std::hex << s.name;
    }
    // The context is shared by the tests, so the equations and factors go back to GL's defaults
    // instead of staying in the unusual state just verified.
    glBlendEquation(GL_FUNC_ADD);
    glBlendFunc(GL_ONE, GL_ZERO);
}

TEST_F(GPUHelperTest, RenderTargetSizeAndMultisampleFallback) {
    TextureParams t = MakeTexture(6, 5, PF_BGRA8);
    // The image is smaller than the texture in both directions, so the sizes checked below must
    // come from the image.
    t.width = 4;
    t.height = 3;
    ASSERT_TRUE(helper.SetRenderTarget(&t, false, false, false));
    EXPECT_EQ(helper.GetRTWidth(), 4);
    EXPECT_EQ(helper.GetRTHeight(), 3);
    EXPECT_FALSE(helper.IsMultisampled());
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 4);

    int maxSamples = 0;
    ctx->GetIntegerv(GL_MAX_SAMPLES, &maxSamples, 1);
    // Works out the helper's first request: the maximum is halved until it is at most 7, so 4
    // stays 4, and 8, 16 or 32 all end at 4.
    int first = maxSamples;
    while (first > 7) first /= 2;
    ASSERT_GE(first, 2);
    host->calls.clear();
    // Everything above one sample is now refused. Starting from 4, the helper should try 4, 2 and
    // 1, and the recorded calls show the first and the last of these.
    host->maxSamples = 1;
    ASSERT_TRUE(helper.SetRenderTarget(&t, true, false, false));
    EXPECT_TRUE(helper.IsMultisampled());
    ASSERT_GE(host->calls.size(), 2u);
    EXPECT_EQ(host->calls.front().samples, static_cast<unsigned long>(first));
    EXPECT_EQ(host->calls.back().samples, 1u) << "halved until the host accepts";

    host->calls.clear();
    // Now even one sample is refused. The host would still accept 0, so the final call with 1
    // shows that the helper gives up there and does not quietly drop to a plain target.
    host->maxSamples = 0;
    EXPECT_FALSE(helper.SetRenderTarget(&t, true, false, false));
    EXPECT_EQ(host->calls.back().samples, 1u);
    // The size is updated after success alone, so the helper still describes the target it had
    // before.
    EXPECT_EQ(helper.GetRTWidth(), 4) << "unchanged after a failure";

    // This passes in spite of the limit of 0, because a plain target asks for 0 samples.
    ASSERT_TRUE(helper.SetRenderTarget(nullptr, false, false, false));
    EXPECT_EQ(helper.GetRTWidth(), 0);
    EXPECT_EQ(helper.GetRTHeight(), 0);
    Free(t);
}

TEST_F(GPUHelperTest, StatesAndMatrices) {
    // Depth is cleared to 0 and the test passes for greater values, the reverse of GL's defaults.
    // The two belong together: with the default clear value of 1, nothing could pass a greater
    // test.
    helper.SetGLStates();
    GLint depthFunc = 0;
    glGetIntegerv(GL_DEPTH_FUNC, &depthFunc);
    EXPECT_EQ(depthFunc, GL_GREATER);
    float clearDepth = -1, color[4];
    glGetFloatv(GL_DEPTH_CLEAR_VALUE, &clearDepth);
    EXPECT_EQ(clearDepth, 0.0f);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_ALPHA_TEST));
    glGetFloatv(GL_CURRENT_COLOR, color);
    EXPECT_EQ(color[0] + color[1] + color[2] + color[3], 4.0f);

    helper.ConfigProjectionMatrix(8, 4);
    float m[16];
    glGetFloatv(GL_PROJECTION_MATRIX, m);
    // GL stores matrices by column, so m[0] and m[5] are the x and y scales, and 2/8 makes 8 units
    // span the view. From m[10] = -2 / (far - near) and m[14] = -(far + near) / (far - near), the
    // depth range works out as 2 to 12.
    EXPECT_FLOAT_EQ(m[0], 2.0f / 8);
    EXPECT_FLOAT_EQ(m[5], 2.0f / 4);
    EXPECT_FLOAT_EQ(m[10], -2.0f / 10);
    EXPECT_FLOAT_EQ(m[14], -14.0f / 10);
    helper.ConfigModelViewMatrix();
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    EXPECT_FLOAT_EQ(m[0], 1);
    // Moves the scene 5 units away, inside that depth range: a point at z = 0 gets the depth -0.2
    // * -5 - 1.4 = -0.4, between -1 and 1.
    EXPECT_FLOAT_EQ(m[14], -5);
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    // The helper leaves the model view matrix selected, so a later matrix call applies to that
    // one.
    EXPECT_EQ(mode, GL_MODELVIEW);
}

TEST_F(GPUHelperTest, QuadCoversItsRectangleAndFlips) {
    GLShaderProgram constant, fetch;
    ASSERT_TRUE(MakeProgram(kFragmentConstant, constant));
    ASSERT_TRUE(MakeProgram(kFragmentFetch, fetch));
    TextureParams target = MakeTexture(4, 4, PF_BGRA32F, std::vector<float>(64, 0.0f));
    ASSERT_TRUE(helper.SetRenderTarget(&target, false, false, false));
    constant.Bind(4, 4);
    constant.SetFloat4("color", 0, 0, 1, 1);
    // Left, top, right, bottom as fractions of the target: for 4 x 4 pixels these are columns 2
    // and 3 of rows 0 and 1. The flip turns the texture coordinates around and does not move the
    // quad.
    GPUStuff::TextureRect rect = {0.5f, 0, 1, 0.5f};
    ASSERT_TRUE(helper.BuildQuad(true, &rect));  // flipping a rectangle keeps its place
    std::vector<float> out = Read(target);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(out[(y * 4 + x) * 4], x >= 2 && y < 2 ? 1.0f : 0.0f) << x << "," << y;

    const std::vector<float> in = Pattern(4, 4, PF_BGRA32F, 5);
    TextureParams src = MakeTexture(4, 4, PF_BGRA32F, in);
    // Texture coordinates for the four corners, with x running from 1 to 0. Passing them replaces
    // the default corners, so the picture is mirrored left to right without the flip flag.
    float mirrored[4][2] = {{1, 0}, {1, 1}, {0, 0}, {0, 1}};
    for (int mode = 0; mode < 2; ++mode) {
        ASSERT_TRUE(helper.SetRenderTarget(&target, false, false, false));
        fetch.Bind(4, 4);
        helper.SetCurrentProgram(&fetch);
        ASSERT_TRUE(mode == 0 ? helper.BuildQuad(src, true) : helper.BuildQuad(src, false, nullptr, &mirrored));
        out = Read(target);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                // Mode 0 uses the flag and reverses the rows; mode 1 uses the corner list and
                // reverses the columns. Each leaves the other direction alone.
                const int sx = mode == 0 ? x : 3 - x, sy = mode == 0 ? 3 - y : y;
                for (int c = 0; c < 4; ++c)
                    EXPECT_EQ(out[(y * 4 + x) * 4 + c], in[(sy * 4 + sx) * 4 + c]) << mode << ": " << x << "," << y;
            }
    }
    helper.SetCurrentProgram(nullptr);
    Free(src);
    Free(target);
}

TEST_F(GPUHelperTest, LineRunsBetweenItsPoints) {
    GLShaderProgram constant;
    ASSERT_TRUE(MakeProgram(kFragmentConstant, constant));
    TextureParams target = MakeTexture(5, 3, PF_BGRA32F, std::vector<float>(60, 0.0f));
    ASSERT_TRUE(helper.SetRenderTarget(&target, false, false, false));
    constant.Bind(5, 3);
    constant.SetFloat4("color", 0, 0, 1, 1);
    // The points are fractions of the target, so a y of 0.5 runs through the middle of row 1 of 3.
    ASSERT_TRUE(helper.BuildLine({0, 0.5f}, {1, 0.5f}, 1));
    const std::vector<float> out = Read(target);
    int middle = 0;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            const float v = out[(y * 5 + x) * 4];
            if (y == 1)
                middle += v == 1.0f;
            else
                EXPECT_EQ(v, 0.0f) << x << "," << y;
        }
    // Four of five pixels are enough, because GL's line rules may leave out the pixel at an end
    // point. Rows 0 and 2, however, must stay untouched.
    EXPECT_GE(middle, 4);
    Free(target);
}

// One-dimensional box of length 2 * blurSize + isOdd along `axis`, edges clamped.
const char kFragmentBoxFormat[] = TR_GLSL_PRELUDE R"GLSL(
varying vec2 texCoord0;
uniform int blurSize;
uniform int isOdd;
void main() {
    vec2 step = AXIS * Texture0.vScaleTEXi;
    vec4 sum = vec4(0.0);
    for (int k = -blurSize; k < blurSize + isOdd; ++k)
        sum += texture2D(Texture0_texture, texCoord0 + float(k) * step);
    gl_FragColor = sum / float(2 * blurSize + isOdd);
}
)GLSL";

// The CPU counterpart of the box shader above, run once per direction. Size 3 averages offsets -1,
// 0 and 1; size 2 averages -1 and 0, so an even box leans towards the lower side.
std::vector<float> BoxCPU(const std::vector<float>& in, int w, int h, int size, bool vertical) {
    std::vector<float> out(in.size());
    const int b = size / 2, n = 2 * b + size % 2;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c) {
                double sum = 0;
                for (int k = -b; k < b + size % 2; ++k) {
                    // Clamping repeats the border pixel, so at x = 0 a box of size 3 counts pixel
                    // 0 twice. The divisor stays n at the borders too.
                    const int sx = vertical ? x : std::min(std::max(x + k, 0), w - 1);
                    const int sy = vertical ? std::min(std::max(y + k, 0), h - 1) : y;
                    sum += in[(sy * w + sx) * 4 + c];
                }
                out[(y * w + x) * 4 + c] = static_cast<float>(sum / n);
            }
    return out;
}

TEST_F(GPUHelperTest, ApplyBlurRunsBothPassesInOrder) {
    const int w = 5, h = 4;
    // "#version" must come first: put the axis after it.
    std::string vertical = kFragmentBoxFormat, horizontal = kFragmentBoxFormat;
    // Places the define right after the first line of the text, which leaves the version directive
    // in front.
    vertical.insert(vertical.find('\n') + 1, "#define AXIS vec2(0.0, 1.0)\n");
    horizontal.insert(horizontal.find('\n') + 1, "#define AXIS vec2(1.0, 0.0)\n");
    GLShaderProgram pv, ph;
    ASSERT_TRUE(MakeProgram(vertical.c_str(), pv)) << host->LastShaderError();
    ASSERT_TRUE(MakeProgram(horizontal.c_str(), ph)) << host->LastShaderError();
    const std::vector<float> in = Pattern(w, h, PF_BGRA32F, 9);
    TextureParams src = MakeTexture(w, h, PF_BGRA32F, in), temp = MakeTexture(w, h, PF_BGRA32F),
                  dst = MakeTexture(w, h, PF_BGRA32F);
    // The vertical pass with size 3 runs first, then the horizontal one with size 2. The sizes and
    // programs are passed to ApplyBlur with the horizontal one first, so different sizes reveal a
    // mix-up of the two.
    const std::vector<float> want = BoxCPU(BoxCPU(in, w, h, 3, true), w, h, 2, false);
    // Never linked. It merely stands for whatever program a caller had set, as ApplyBlur has to
    // put the pointer back, and must do so for null as well.
    GLShaderProgram callers;
    for (GLShaderProgram* current : {static_cast<GLShaderProgram*>(nullptr), &callers})
        for (bool finish : {false, true}) {
            helper.SetCurrentProgram(current);
            host->calls.clear();
            ASSERT_TRUE(helper.ApplyBlur(2, 3, src, temp, dst, ph, pv, finish));
            ExpectNear(Read(dst), want, 1e-5f);
            // One target for the temporary picture and one for the result, whichever way the last
            // flag is set.
            ASSERT_EQ(host->calls.size(), 2u);
            // The blur's programs are not left current for a later quad.
            EXPECT_EQ(helper.GetCurrentProgram(), current);
        }
    // The helper may still point at callers, which ends with this test, so the pointer is dropped
    // here.
    helper.SetCurrentProgram(nullptr);
    Free(src);
    Free(temp);
    Free(dst);
}

// Averages the 2 x 2 source texels under one target pixel, inside the image.
const char kFragmentHalve[] = TR_GLSL_PRELUDE R"GLSL(
uniform vec2 texelHalfSize;
void main() {
    vec2 size = Texture0.vTEX2TEXi_Scale;
    vec2 lo = 0.5 / size, hi = 1.0 - lo;
    vec2 c = gl_TexCoord[0].xy;
    vec4 sum = vec4(0.0);
    for (int i = 0; i < 4; ++i) {
        vec2 d = vec2(i == 0 || i == 2 ? -1.0 : 1.0, i < 2 ? -1.0 : 1.0) * texelHalfSize;
        sum += texture2D(Texture0_texture, TexCoordOfImage(Texture0, clamp(c + d, lo, hi)));
    }
    gl_FragColor = sum * 0.25;
}
)GLSL";

const char kFragmentLast[] = TR_GLSL_PRELUDE R"GLSL(
varying vec2 texCoord0;
uniform int SwapChannelsSrc;
void main() { gl_FragColor = TR_SWAP(SwapChannelsSrc, texture2D(Texture0_texture, texCoord0)); }
)GLSL";

// Follows the image down by halves until one pixel is left, and then through a last pass into dst.
// The recorded render targets prove the sequence of sizes, and the pixel in dst proves that the
// average survived it.
TEST_F(GPUHelperTest, BinaryReductionAveragesTheImage) {
    GLShaderProgram halve, last;
    ASSERT_TRUE(MakeProgram(kFragmentHalve, halve)) << host->LastShaderError();
    ASSERT_TRUE(MakeProgram(kFragmentLast, last)) << host->LastShaderError();
    // A 4 x 4 image gives 2 x 2, then 1 x 1, and then the 1 x 1 destination. In the 1 x 4 case the
    // width is already 1 and stays there while the height goes on halving. The 8-bit source has a
    // wider tolerance than the float ones.
    const struct {
        int w, h;
        PixelFormat format;
        std::vector<std::pair<int, int>> targets;  // halving passes, then the final one
        float tolerance;
    } cases[] = {
        {4, 4, PF_BGRA32F, {{2, 2}, {1, 1}, {1, 1}}, 1e-6f},
        {8, 4, PF_BGRA32F, {{4, 2}, {2, 1}, {1, 1}, {1, 1}}, 1e-6f},
        {1, 4, PF_BGRA32F, {{1, 2}, {1, 1}, {1, 1}}, 1e-6f},
        {4, 4, PF_ARGB8, {{2, 2}, {1, 1}, {1, 1}}, 2.5f / 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " format " << c.format);
        const std::vector<float> in = Pattern(c.w, c.h, c.format, 4);
        TextureParams src = MakeTexture(c.w, c.h, c.format, in);
        TextureParams dst = MakeTexture(1, 1, PF_BGRA32F);
        host->calls.clear();
        ASSERT_TRUE(helper.PerformBinaryReduction(halve, last, src, dst));
        ASSERT_EQ(host->calls.size(), c.targets.size());
        for (size_t i = 0; i < c.targets.size(); ++i) {
            EXPECT_EQ(host->calls[i].width, c.targets[i].first) << "pass " << i;
            EXPECT_EQ(host->calls[i].height, c.targets[i].second) << "pass " << i;
        }
        // The mean colour; an alpha-first source arrives in BGRA order.
        std::array<double, 4> mean = {};
        // Every format in the table has four channels, so i % 4 is the channel, and dividing by
        // the number of pixels gives its mean.
        for (size_t i = 0; i < in.size(); ++i) mean[i % 4] += in[i] / (c.w * c.h);
        // The source holds a, r, g, b and dst holds b, g, r, a, which is the same list backwards.
        if (IsAlphaFirst(c.format)) mean = {mean[3], mean[2], mean[1], mean[0]};
        ExpectNear(Read(dst), {float(mean[0]), float(mean[1]), float(mean[2]), float(mean[3])}, c.tolerance);
        EXPECT_EQ(helper.GetCurrentProgram(), nullptr) << "the reduction's programs are not left current";
        Free(src);
        Free(dst);
    }
    TextureParams one = MakeTexture(1, 1, PF_BGRA32F), dst = MakeTexture(1, 1, PF_BGRA32F);
    host->calls.clear();
    // A single pixel leaves nothing to halve. The call is refused before a render target is set,
    // hence the empty list of calls.
    EXPECT_FALSE(helper.PerformBinaryReduction(halve, last, one, dst));
    EXPECT_TRUE(host->calls.empty());
    EXPECT_EQ(helper.GetCurrentProgram(), nullptr);
    Free(one);
    Free(dst);
}

// --- CheckAllShaders, ARBHelper ----------------------------------------------

// A host that answers true for every program, giving no program object for
// texts that contain "unbuildable".
class OverconfidentHost : public RecordingHost {
public:
    using RecordingHost::RecordingHost;
    bool CreateShader(IGLContext* c, IGLShader*& out, const char* d0, const char* d1, const char* d2, int l0, int l1,
                      int l2, int s0, int s1, int s2, int64_t t0, int64_t t1, int64_t t2) override {
        // Simulates a host that claims success without delivering a program. Other texts go on to
        // the real compiler.
        if (d1 && std::strstr(d1, "unbuildable")) {
            out = nullptr;
            return true;
        }
        return RecordingHost::CreateShader(c, out, d0, d1, d2, l0, l1, l2, s0, s1, s2, t0, t1, t2);
    }
};

TEST_F(GPUHelperTest, CheckAllShadersWantsAProgramNotJustTheHostsAnswer) {
    // A second host on the same context, counted separately from the fixture's. It is reference
    // counted, so the test ends it with Release and not with delete.
    auto* overconfident = new OverconfidentHost(ctx);
    // Valid GLSL, with the marker word in a comment. The missing program object is thus the sole
    // reason for a failure.
    const char kUnbuildable[] = "void main() { gl_FragColor = vec4(1.0); } // unbuildable";
    GPUHelper::ShaderStruct good = {kFragmentFetch, int32_t(std::strlen(kFragmentFetch)), 0, 0};
    GPUHelper::ShaderStruct bad = {kUnbuildable, int32_t(sizeof(kUnbuildable) - 1), 0, 0};
    const GPUHelper::ShaderStruct* vertices[] = {&CommonShaders::ssVertexDefault, &CommonShaders::ssVertexDefault,
                                                 nullptr};
    const GPUHelper::ShaderStruct* goodThenBad[] = {&good, &bad, nullptr};
    const GPUHelper::ShaderStruct* goodOnly[] = {&good, nullptr};
    // The vertex list has two entries and the fragment list one; the check ends with the shorter
    // list and succeeds.
    EXPECT_TRUE(helper.CheckAllShaders(overconfident, vertices, goodOnly));
    EXPECT_FALSE(helper.CheckAllShaders(overconfident, vertices, goodThenBad));
    overconfident->Release();
}

TEST_F(GPUHelperTest, CheckAllShadersCompilesPairsUntilTheFirstFailure) {
    GPUHelper::ShaderStruct good = {kFragmentFetch, int32_t(std::strlen(kFragmentFetch)), 0, 0};
    // The size is the length of the text without its terminating null, 25 characters, and has to
    // be changed along with the text.
    GPUHelper::ShaderStruct bad = {"void main() { nonsense; }", 25, 0, 0};
    const GPUHelper::ShaderStruct* vertex = &CommonShaders::ssVertexDefault;
    const GPUHelper::ShaderStruct* empty[] = {nullptr};
    // With no pairs at all the answer is true, but a null host is refused even then.
    EXPECT_TRUE(helper.CheckAllShaders(host, empty, empty));
    EXPECT_FALSE(helper.CheckAllShaders(nullptr, empty, empty));

    const GPUHelper::ShaderStruct* vertices[] = {vertex, vertex, vertex, nullptr};
    const GPUHelper::ShaderStruct* allGood[] = {&good, &good, &good, nullptr};
    const GPUHelper::ShaderStruct* twoBad[] = {&good, &bad, &bad, nullptr};
    // The bad text comes after the null entry. If the check went past it, the result would be
    // false.
    const GPUHelper::ShaderStruct* shortList[] = {&good, nullptr, &bad, nullptr};
    EXPECT_TRUE(helper.CheckAllShaders(host, vertices, allGood));
    EXPECT_TRUE(helper.CheckAllShaders(host, vertices, shortList)) << "stops at the first null entry";
    // The list has two bad texts, so the number of new errors shows whether the check stopped: one
    // error means the third pair was never compiled.
    const size_t errors = host->ShaderErrorCount();
    EXPECT_FALSE(helper.CheckAllShaders(host, vertices, twoBad));
    EXPECT_EQ(host->ShaderErrorCount(), errors + 1) << "stops at the first failure";
    // The vertex stages for two and three textures have to link with a fragment that reads just
    // the first one.
    for (auto* list : {&CommonShaders::ssVertexBiTexture, &CommonShaders::ssVertexTriTexture}) {
        const GPUHelper::ShaderStruct* v[] = {list, nullptr};
        const GPUHelper::ShaderStruct* f[] = {&good, nullptr};
        EXPECT_TRUE(helper.CheckAllShaders(host, v, f)) << host->LastShaderError();
    }
}

// A plain substring search would wrongly accept the first three lists, where the name is part of a
// longer word at its end or its start. In the sixth, the search must go on after such a partial
// hit to find the real entry. An empty name or a null on either side counts as not found.
TEST(ARBHelperTest, ExtensionNamesMatchWholeTokens) {
    const struct {
        const char* list;
        const char* name;
        bool found;
    } cases[] = {
        {"GL_EXT_blend_color_extended GL_X", "GL_EXT_blend_color", false},
        {"GL_X GL_EXT_blend_colorful", "GL_EXT_blend_color", false},
        {"XGL_EXT_blend_color GL_X", "GL_EXT_blend_color", false},
        {"GL_EXT_blend_color", "GL_EXT_blend_color", true},
        {"GL_A GL_EXT_blend_color GL_B", "GL_EXT_blend_color", true},
        {"GL_EXT_blend_color_x GL_EXT_blend_color", "GL_EXT_blend_color", true},
        {"GL_A GL_EXT_blend_color ", "GL_EXT_blend_color", true},
        {"GL_A", "", false},
        {nullptr, "GL_A", false},
        {"GL_A", nullptr, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ARBHelper::IsTokenInList(c.list, c.name), c.found)
            << (c.list ? c.list : "(null)") << " / " << (c.name ? c.name : "(null)");
}

TEST(ARBHelperTest, LooksUpEntryPointsInTheSystemLibrary) {
    EXPECT_NE(ARBHelper::GetProcAddress("glDrawArraysInstancedARB"), nullptr);
    EXPECT_NE(ARBHelper::GetProcAddress("glGetQueryObjecti64vEXT"), nullptr);
    // An unknown name must give null, since callers take a non-null result to mean that the
    // function can be called.
    EXPECT_EQ(ARBHelper::GetProcAddress("glNoSuchEntryPoint"), nullptr);
    EXPECT_EQ(ARBHelper::GetProcAddress(nullptr), nullptr);
}

TEST_F(GPUHelperTest, UpdateReadsTheCurrentContext) {
    ARBHelper arb;
    // A fill that is neither 0 nor 1, so a flag that Update forgets to write fails the checks
    // below.
    std::memset(&arb, 0xEE, sizeof(arb));
    ASSERT_TRUE(arb.Update(nullptr));
    EXPECT_TRUE(ARBHelper::IsExtensionSupported("GL_ARB_multitexture"));
    // The start of a supported name is not itself a supported name, here against the context's
    // real list.
    EXPECT_FALSE(ARBHelper::IsExtensionSupported("GL_ARB_multi"));
    EXPECT_EQ(arb.bARB_multitexture, 1);
    EXPECT_EQ(arb.bReserved, 0);
    EXPECT_EQ(arb.bDrawInstanced, 1);
    EXPECT_NE(arb.glDrawElementsInstancedARB, nullptr);
    // Compares everything in front of the reserved member. Update got a null argument and still
    // has to arrive at the record the shared context holds, flags and function pointers alike.
    EXPECT_EQ(0, std::memcmp(&arb, ctx->GetARBHelper(), offsetof(ARBHelper, reserved)))
        << "the host's record comes from the same context";
}

}  // namespace
