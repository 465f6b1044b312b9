// The adapter host object over the stand-in host bundle's wipe (this build's
// transition identity), with the adapter's globals in view.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "AEHost.h"
#include "AdobeHost.h"
#include "GLShaderProgram.h"
#include "GPUHelper.h"
#include "Mac/LibLinkMac.h"

using namespace adobehost;

namespace {

// Fixture that loads the effect bundle, sets up a simulated Premiere host and wraps it in one
// adapter object. The adapter is built with pointers to the simulator's data, so the simulator has
// to exist first and go last. Release and unload run in the opposite order to loading.
class AEHostEffect : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(EffectsLink.Load(TRString(TAVRUNE_BUNDLE_DIR "/Halcrest.bundle")));
        sim = std::make_unique<AdobeHost>(PremiereProCC2015());
        aeHost = Make();
        ASSERT_NE(aeHost->GetEffect(), nullptr);
    }
    // Google Test calls this even when an assertion in SetUp failed, so aeHost may still be null
    // here. The adapter is released before the bundle is unloaded, and sim goes later still, with
    // the fixture object.
    void TearDown() override {
        if (aeHost) aeHost->Release();
        aeHost = nullptr;
        EffectsLink.Free();
    }
    // Builds an adapter for one host command from the simulator's present state, so changes such
    // as a new effect ref or added parameters have to be made before the call. The caller owns the
    // result and must call Release on it.
    CAEHost* Make() {
        sim->PrepareCommand();
        CAEHost* made = new CAEHost(&sim->InData(), &sim->OutData(), sim->Params(), sim->Output(), g_nEffectID);
        made->SetAppInfo();
        return made;
    }

    std::unique_ptr<AdobeHost> sim;
    CAEHost* aeHost = nullptr;
};

// The thousandth effect instance that remembers its frame size makes the
// next trim forget the five hundred oldest.
TEST_F(AEHostEffect, DimensionCacheDropsItsOldestHalf) {
    ASSERT_TRUE(aeHost->HasPointParam());
    {
        // Both containers are globals that outlive a test, so leftovers would upset the exact
        // counts below. The inner block gives up the lock before the loop calls into the adapter.
        CCritSectLock lock(g_DimensionLock);
        g_DimensionMap.clear();
        g_ProgPtrList.clear();
    }
    // The address of each byte serves as a distinct effect ref; the bytes themselves carry no
    // meaning. The vector must not be resized while the map holds these addresses.
    std::vector<char> refs(1000);
    for (size_t i = 0; i < refs.size(); ++i) {
        sim->SetEffectRef(reinterpret_cast<PF_ProgPtr>(&refs[i]));
        CAEHost* command = Make();
        EXPECT_EQ(command->GetCachedData(nullptr), PF_Err_NONE);
        command->Release();
    }
    // All thousand entries are still present at this point: adding them trims nothing, and the cut
    // comes with the ClearCachedData call.
    EXPECT_EQ(g_DimensionMap.size(), 1000u);
    aeHost->ClearCachedData();
    EXPECT_EQ(g_DimensionMap.size(), 500u);
    EXPECT_EQ(g_ProgPtrList.size(), 500u);
    // Checks both sides of the cut: refs 0 to 499 are gone and 500 to 999 remain. The list keeps
    // insertion order, so its front is now ref 500.
    EXPECT_EQ(g_DimensionMap.count(reinterpret_cast<PF_ProgPtr>(&refs[0])), 0u);
    EXPECT_EQ(g_DimensionMap.count(reinterpret_cast<PF_ProgPtr>(&refs[499])), 0u);
    EXPECT_EQ(g_DimensionMap.count(reinterpret_cast<PF_ProgPtr>(&refs[500])), 1u);
    EXPECT_EQ(g_ProgPtrList.front(), reinterpret_cast<PF_ProgPtr>(&refs[500]));
    aeHost->ClearCachedData();
    EXPECT_EQ(g_DimensionMap.size(), 500u) << "below a thousand nothing goes";
    // The keys are addresses inside refs, which is destroyed when the test ends, so the entries
    // are removed rather than left to later tests.
    CCritSectLock lock(g_DimensionLock);
    g_DimensionMap.clear();
    g_ProgPtrList.clear();
}

// Effect parameters past the effect's own count are not read, even where
// the application's list has definitions.
TEST_F(AEHostEffect, ParametersPastTheEffectsCountAreNotRead) {
    PF_ParamDef filler;
    std::memset(&filler, 0, sizeof(filler));
    filler.param_type = PF_Param_CHECKBOX;
    // Ten extra check boxes give index 6 a definition of the requested type in the application's
    // list. A refusal there therefore has to come from the effect's own count.
    for (int i = 0; i < 10; ++i) ASSERT_EQ(sim->AddParam(&filler), PF_Err_NONE);
    aeHost->Release();
    // The adapter is rebuilt because it receives sim->Params() at construction, and the list has
    // grown since SetUp.
    aeHost = Make();
    EffectParam value;
    std::memset(&value, 0, sizeof(value));
    EXPECT_TRUE(aeHost->GetParam(4, &value, PT_Check)) << "the wipe's check box";
    // With six parameters numbered 0 to 5, index 6 is the first one outside the effect's range.
    EXPECT_FALSE(aeHost->GetParam(6, &value, PT_Check)) << "the wipe has six parameters";
    EXPECT_FALSE(aeHost->GetParam(254, &value, PT_Check));
}

// The unique id is read only from sequence data that holds one.
TEST_F(AEHostEffect, ShortSequenceDataGivesNoId) {
    PF_Handle data = sim->NewHandle(2);
    // Two bytes are fewer than the four an id takes. The non-zero fill makes a read that ignores
    // the size visible, since the result would then not be 0.
    std::memset(sim->LockHandle(data), 0x5A, 2);
    sim->InData().sequence_data = data;
    EXPECT_EQ(aeHost->GetIDFormSequenceData(), 0);
    PF_Handle whole = sim->NewHandle(4);
    const int32_t id = 0x1234;
    std::memcpy(sim->LockHandle(whole), &id, sizeof(id));
    sim->InData().sequence_data = whole;
    EXPECT_EQ(aeHost->GetIDFormSequenceData(), 0x1234);
    sim->InData().sequence_data = nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// The adapter's own GPU passes on the stand-in's GL context, each compared
// with the same computation on the CPU.

namespace {

// Adds a GL context and texture bookkeeping to the base fixture, so a test can upload pixels, run
// one adapter pass and read the result back for comparison with values computed on the CPU.
class AEHostPasses : public AEHostEffect {
protected:
    void SetUp() override {
        AEHostEffect::SetUp();
        // The resource manager must be in place before textures are made, because the adapter
        // creates none without it.
        aeHost->SetRManagerGL(EffectsLink.GetResourceManagerGL());
        ctx = aeHost->BeginOpenGL(nullptr, false);
        ASSERT_NE(ctx, nullptr) << "no GL context";
    }
    // Textures are freed while the context is still open, then the context is ended. The manager
    // came from the loaded bundle, so it is detached before the base class unloads that bundle.
    void TearDown() override {
        for (TextureParams& t : textures) aeHost->FreeTexture(t);
        if (ctx) aeHost->EndOpenGL(ctx, nullptr, true);
        if (aeHost) aeHost->SetRManagerGL(nullptr);
        AEHostEffect::TearDown();
    }
    // Creates a four-channel texture from tightly packed rows and registers it for freeing in
    // TearDown. Null pixels mean no initial contents are supplied, which suits a texture a pass
    // will fill. The returned reference stays valid while further textures are added.
    TextureParams& Texture(int w, int h, PixelFormat format, const void* pixels = nullptr) {
        TextureParams t;
        std::memset(&t, 0, sizeof(t));
        const int bytes = (format == PF_BGRA32F || format == PF_ARGB32F) ? 16 : 4;
        EXPECT_TRUE(aeHost->CreateTexture(ctx, &t, "test", w, h, format, const_cast<void*>(pixels), w * bytes,
                                          nullptr));
        textures.push_back(t);
        return textures.back();
    }
    template <class T>
    std::vector<T> Read(const TextureParams& t) {
        const int bytes = (t.format == PF_BGRA32F || t.format == PF_ARGB32F) ? 16 : 4;
        // T must match the channel type of the format. A 2 by 1 float texture has 32 bytes and
        // gives 8 floats; a 4 by 4 texture of 8-bit channels gives 64 bytes.
        std::vector<T> out(static_cast<size_t>(t.width) * t.height * bytes / sizeof(T));
        EXPECT_TRUE(aeHost->DumpTexture(ctx, t, t.width, t.height, t.width * bytes, out.data()));
        return out;
    }

    IGLContext* ctx = nullptr;
    // A deque, because push_back leaves references to its elements valid; a vector could move them
    // while a test still holds the results of earlier Texture calls.
    std::deque<TextureParams> textures;
};

// Test bytes in steps of 11, wrapping at 256: 17, 28, 39 and so on, with byte 22 giving 259 - 256
// = 3. As 11 is odd, the first 256 bytes all differ, so a shifted pixel or swapped channel in a
// small image shows up.
std::vector<uint8_t> Pattern(int w, int h) {
    std::vector<uint8_t> p(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>(17 + i * 11);
    return p;
}

TEST_F(AEHostPasses, CopyTakesTheSourceRectangleIntoTheDestinationRectangle) {
    const std::vector<uint8_t> src = Pattern(4, 4);
    TextureParams& a = Texture(4, 4, PF_BGRA8, src.data());
    // The destination starts as zeros so that texels outside the target rectangle can be shown to
    // be untouched.
    const std::vector<uint8_t> zero(4 * 4 * 4, 0);
    TextureParams& b = Texture(4, 4, PF_BGRA8, zero.data());
    const GPUStuff::TextureRect from = {0.5f, 0.5f, 1.0f, 1.0f}, to = {0.0f, 0.0f, 0.5f, 0.5f};
    ASSERT_TRUE(aeHost->CopyGPU(ctx, a, b, &from, &to));
    const std::vector<uint8_t> out = Read<uint8_t>(b);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            for (int c = 0; c < 4; ++c) {
                const uint8_t want = (x < 2 && y < 2) ? src[((y + 2) * 4 + x + 2) * 4 + c] : 0;
                EXPECT_EQ(out[(y * 4 + x) * 4 + c], want) << x << "," << y << " channel " << c;
            }
    EXPECT_EQ(b.x, 0) << "the destination's image rectangle is as it was";
    EXPECT_EQ(b.width, 4);
    ASSERT_TRUE(aeHost->CopyGPU(ctx, a, b));
    EXPECT_EQ(Read<uint8_t>(b), src);
}

// The second image is weighted by its own alpha and the first by the remainder, in the alpha
// channel too. Pixel 0 has alpha 64/255, about 0.251, so its first byte becomes 0 * 0.251 + 200 *
// 0.749, about 150. Pixel 1 is opaque and shows the second image alone.
TEST_F(AEHostPasses, AlphaBlendDrawsTheSecondOverTheFirst) {
    const std::vector<uint8_t> first = {200, 100, 50, 255, 10, 20, 30, 40};
    const std::vector<uint8_t> second = {0, 255, 100, 64, 250, 0, 0, 255};
    TextureParams& a = Texture(2, 1, PF_BGRA8, first.data());
    TextureParams& b = Texture(2, 1, PF_BGRA8, second.data());
    TextureParams& d = Texture(2, 1, PF_BGRA8);
    ASSERT_TRUE(aeHost->AlphaBlend(ctx, a, b, d));
    const std::vector<uint8_t> out = Read<uint8_t>(d);
    for (int i = 0; i < 8; ++i) {
        const double alpha = second[(i / 4) * 4 + 3] / 255.0;
        const double want = second[i] * alpha + first[i] * (1.0 - alpha);
        EXPECT_NEAR(out[i], want, 1.0) << i;
    }
}

TEST_F(AEHostPasses, SquarePremultiplyAndSquareRootOnFloatTextures) {
    const std::vector<float> src = {0.5f, 0.25f, 1.0f, 0.5f, 0.9f, 0.0f, 0.3f, 1.0f};
    TextureParams& a = Texture(2, 1, PF_BGRA32F, src.data());
    TextureParams& squared = Texture(2, 1, PF_BGRA32F);
    TextureParams& root = Texture(2, 1, PF_BGRA32F);
    ASSERT_TRUE(aeHost->AlphaPremulGPUAndSqr(ctx, a, squared));
    ASSERT_TRUE(aeHost->CopyGPUAndSqrt(ctx, a, root));
    const std::vector<float> sq = Read<float>(squared), rt = Read<float>(root);
    for (int i = 0; i < 8; ++i) {
        const float alpha = src[(i / 4) * 4 + 3];
        const bool isAlpha = i % 4 == 3;
        EXPECT_NEAR(sq[i], isAlpha ? src[i] : src[i] * src[i] * alpha, 1e-5) << i;
        EXPECT_NEAR(rt[i], isAlpha ? src[i] : std::sqrt(src[i]), 1e-5) << i;
    }
}

TEST_F(AEHostPasses, AppleR4FLConvertsBothWays) {
    // ARGB floats: A, R, G, B.
    const std::vector<float> argb = {0.5f, 1.0f, 0.5f, 0.25f, 1.0f, 0.1f, 0.8f, 0.3f};
    TextureParams& a = Texture(2, 1, PF_ARGB32F, argb.data());
    TextureParams& yuv = Texture(2, 1, PF_ARGB32F);
    TextureParams& premultipliedYuv = Texture(2, 1, PF_ARGB32F);
    TextureParams& back = Texture(2, 1, PF_ARGB32F);
    ASSERT_TRUE(aeHost->ARGB32ToAppleR4FL(ctx, a, yuv, false));
    ASSERT_TRUE(aeHost->ARGB32ToAppleR4FL(ctx, a, premultipliedYuv, true));
    ASSERT_TRUE(aeHost->AppleR4FLToARGB32(ctx, yuv, back));
    const std::vector<float> y = Read<float>(yuv), py = Read<float>(premultipliedYuv), b = Read<float>(back);
    for (int p = 0; p < 2; ++p) {
        const float* s = &argb[p * 4];
        for (int premultiplied = 0; premultiplied < 2; ++premultiplied) {
            // The premultiplied form scales colour by alpha before the matrix. Pixel 0 has luma
            // 0.299 + 0.2935 + 0.0285 = 0.621 in the plain form and half of that, 0.3105, here.
            const float k = premultiplied ? s[0] : 1.0f;
            const float r = s[1] * k, g = s[2] * k, bl = s[3] * k;
            const float luma = 0.299f * r + 0.587f * g + 0.114f * bl;
            const float* out = premultiplied ? &py[p * 4] : &y[p * 4];
            EXPECT_NEAR(out[0], s[0], 1e-5);
            EXPECT_NEAR(out[1], luma, 1e-4);
            // The chroma values are centred on zero, with no 0.5 offset. The divisors are 2 * (1 -
            // 0.114) = 1.772 for blue and 2 * (1 - 0.299) = 1.402 for red.
            EXPECT_NEAR(out[2], (bl - luma) / 1.772f, 1e-4);
            EXPECT_NEAR(out[3], (r - luma) / 1.402f, 1e-4);
        }
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(b[p * 4 + c], s[c], 1e-4) << p << " " << c;
    }
}

// One pass of a stored program from src into dst, as the adapter's passes run.
bool RunProgram(VideoHostGL* host, IGLContext* ctx, const GPUHelper::ShaderStruct& fragment,
                const TextureParams& src, const TextureParams& dst) {
    GPUHelper helper;
    // Leaving early is fine here because no shader or render target has been made yet; later
    // failures fall through to the cleanup at the end.
    if (!helper.SetParams(host, ctx)) return false;
    GLShaderProgram program;
    bool ok = helper.CreateShader(VideoHostGL::GetVertexDefaultShader(), fragment, program);
    if (ok) {
        helper.SetGLStates();
        helper.ConfigProjectionMatrix(10, 10);
        helper.ConfigModelViewMatrix();
        ok = helper.SetRenderTarget(&dst, false, false, false) && program.Bind(dst.width, dst.height);
    }
    if (ok) {
        helper.SetCurrentProgram(&program);
        program.SetInt1("SwapChannelsSrc", 0);
        ok = helper.BuildQuad(src, false);
    }
    // Runs after success and failure alike. The program is unbound and the helper's pointer to it
    // dropped before it is freed, and the helper lets go of host and context last because the
    // earlier steps still go through it.
    ctx->UseProgram(0);
    helper.SetCurrentProgram(nullptr);
    helper.SetRenderTarget(nullptr, false, false, false);
    helper.FreeShader(program);
    helper.SetParams(nullptr, nullptr);
    return ok;
}

// Y'UV of BT.601 and BT.709 there and back, and alpha shown as grey.
TEST_F(AEHostPasses, DescribedProgramsConvertAsNamed) {
    // BGRA floats in memory: the texel is (R, G, B, A).
    const std::vector<float> bgra = {0.25f, 0.5f, 1.0f, 0.5f, 0.9f, 0.1f, 0.3f, 1.0f};
    TextureParams& rgb = Texture(2, 1, PF_BGRA32F, bgra.data());
    for (bool extended : {false, true}) {
        TextureParams& yuv = Texture(2, 1, PF_BGRA32F);
        TextureParams& back = Texture(2, 1, PF_BGRA32F);
        ASSERT_TRUE(RunProgram(aeHost, ctx, VideoHostGL::GetFragmentRGBToYUV(extended), rgb, yuv));
        ASSERT_TRUE(RunProgram(aeHost, ctx, VideoHostGL::GetFragmentYUVtoRGB(extended), yuv, back));
        // The green weight is the remainder, 1 - kr - kb. Pixel 0, with R 1.0, G 0.5 and B 0.25,
        // gives luma 0.621 with the first pair and about 0.588 with the second, well beyond the
        // tolerance, so a mix-up of the two matrices fails.
        const float kr = extended ? 0.2126f : 0.299f, kb = extended ? 0.0722f : 0.114f;
        const std::vector<float> y = Read<float>(yuv), b = Read<float>(back);
        for (int p = 0; p < 2; ++p) {
            // Memory order B, G, R, A; the Y'UV texel (Y', U, V, 1) lands as V, U, Y', 1.
            const float r = bgra[p * 4 + 2], g = bgra[p * 4 + 1], bl = bgra[p * 4];
            const float luma = kr * r + (1 - kr - kb) * g + kb * bl;
            EXPECT_NEAR(y[p * 4 + 2], luma, 1e-4) << extended;
            EXPECT_NEAR(y[p * 4 + 1], 0.5f + (bl - luma) / (2 * (1 - kb)), 1e-4);
            EXPECT_NEAR(y[p * 4 + 0], 0.5f + (r - luma) / (2 * (1 - kr)), 1e-4);
            EXPECT_NEAR(y[p * 4 + 3], 1.0f, 1e-6) << "the plain form drops alpha";
            // Alpha is left out of the round trip because the forward pass has already replaced it
            // with 1.
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(b[p * 4 + c], bgra[p * 4 + c], 1e-4) << extended << " " << c;
        }
    }
    TextureParams& withAlpha = Texture(2, 1, PF_BGRA32F);
    ASSERT_TRUE(RunProgram(aeHost, ctx, VideoHostGL::GetFragmentRGBToYUVAlpha(), rgb, withAlpha));
    EXPECT_NEAR(Read<float>(withAlpha)[3], 0.5f, 1e-6);
    TextureParams& grey = Texture(2, 1, PF_BGRA32F);
    ASSERT_TRUE(RunProgram(aeHost, ctx, VideoHostGL::GetCopyShaderAlphaToRGB(), rgb, grey));
    const std::vector<float> g = Read<float>(grey);
    // Each pixel's alpha is spread over its three colour channels and the output alpha is 1: 0.5
    // gives 0.5, 0.5, 0.5, 1.
    EXPECT_EQ(g, (std::vector<float>{0.5f, 0.5f, 0.5f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f}));
}

TEST_F(AEHostPasses, ProgramDescriptorsAllBuild) {
    GPUHelper helper;
    ASSERT_TRUE(helper.SetParams(aeHost, ctx));
    const GPUHelper::ShaderStruct vertex = VideoHostGL::GetVertexDefaultShader();
    const GPUHelper::ShaderStruct programs[] = {
        VideoHostGL::GetFragmentYUVtoRGB(false), VideoHostGL::GetFragmentYUVtoRGB(true),
        VideoHostGL::GetFragmentRGBToYUV(false), VideoHostGL::GetFragmentRGBToYUV(true),
        VideoHostGL::GetFragmentRGBToYUVAlpha(), VideoHostGL::GetCopyShaderAlphaToRGB()};
    for (const auto& fragment : programs) {
        GLShaderProgram program;
        EXPECT_TRUE(helper.CreateShader(vertex, fragment, program));
        helper.FreeShader(program);
    }
    helper.SetParams(nullptr, nullptr);
    // Read after the builds, so a compile error recorded by one of them would change this text.
    EXPECT_EQ(aeHost->BuildGPULog(4), "GL Shader errors: ABSENT\n");
}

// The texture path and the CPU path are run on the same pixels and must agree within one step.
// Undoing alpha 128 turns 50 into 50 * 255 / 128, about 100. The second pixel has alpha 0 and
// covers the case where that division is impossible.
TEST_F(AEHostPasses, InputPremultiplicationIsUndoneForEffectsThatAskForIt) {
    const std::vector<uint8_t> premultiplied = {50, 25, 10, 128, 0, 0, 0, 0};
    TextureParams& input = Texture(2, 1, PF_BGRA8, premultiplied.data());
    TextureParams& spare = Texture(2, 1, PF_BGRA8);
    input.premultiplied = 1;
    ASSERT_TRUE(aeHost->FixAlphaPremultiplyForInput(ctx, input, spare, 0x4 | 0x10000));
    EXPECT_EQ(input.premultiplied, 1) << "the effect takes premultiplied inputs";
    ASSERT_TRUE(aeHost->FixAlphaPremultiplyForInput(ctx, input, spare, 0x4));
    EXPECT_EQ(input.premultiplied, 0);
    const std::vector<uint8_t> gpu = Read<uint8_t>(input);

    std::vector<uint8_t> pixels = premultiplied;
    FrameParams frame;
    std::memset(&frame, 0, sizeof(frame));
    frame.pixels = pixels.data();
    frame.width = 2;
    frame.height = 1;
    frame.stride = 8;
    frame.bytesPerPixel = 4;
    frame.format = PF_BGRA8;
    frame.premultiplied = 1;
    // Carries what ReleaseInputFrames needs to undo the fix: afterwards the frame points at the
    // caller's pixels again and the adapter's allocation count is back to zero.
    InputFrames record;
    ASSERT_TRUE(aeHost->FixAlphaPremultiplyForInput(frame, 0x4, record));
    ASSERT_NE(frame.pixels, pixels.data()) << "a copy, the caller's frame stays";
    EXPECT_EQ(frame.premultiplied, 0);
    EXPECT_EQ(pixels, premultiplied);
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(frame.pixels[i], gpu[i], 1) << i;
    EXPECT_NEAR(frame.pixels[0], 100, 1);
    aeHost->ReleaseInputFrames(frame, record);
    EXPECT_EQ(frame.pixels, pixels.data());
    EXPECT_EQ(aeHost->GetAllocationCount(), 0u);
}

TEST_F(AEHostPasses, OutputFixReachesTheWantedState) {
    struct Case {
        uint32_t caps;
        uint8_t flag;
        bool wanted;
        bool changed;
    };
    // With the 0x20000 bit set, pixels change exactly when the flag differs from the wanted state.
    // Without it the outcome follows the wanted state alone: a flag of 1 with false wanted changes
    // nothing, as if the pixels were not premultiplied.
    const Case cases[] = {{0x20000, 1, false, true}, {0x20000, 0, false, false}, {0x20000, 0, true, true},
                          {0x20000, 1, true, false}, {0, 1, false, false},       {0, 0, true, true}};
    const std::vector<uint8_t> source = {100, 50, 20, 128};
    for (const Case& c : cases) {
        std::vector<uint8_t> pixels = source;
        FrameParams frame;
        std::memset(&frame, 0, sizeof(frame));
        frame.pixels = pixels.data();
        frame.width = frame.height = 1;
        frame.stride = frame.bytesPerPixel = 4;
        frame.premultiplied = c.flag;
        // The CPU form works in place. Premultiplying turns 100 at alpha 128 into about 50, and
        // undoing it turns 100 into about 199.
        aeHost->FixAlphaPremultiplyForOutput(frame, c.caps, c.wanted);
        EXPECT_EQ(pixels != source, c.changed) << c.caps << " " << int(c.flag) << " " << c.wanted;
        if (c.changed) {
            EXPECT_EQ(frame.premultiplied, c.wanted ? 1 : 0);
        }

        TextureParams& output = Texture(1, 1, PF_BGRA8, source.data());
        TextureParams& spare = Texture(1, 1, PF_BGRA8);
        output.premultiplied = c.flag;
        // The texture form returns the texture holding the result: spare when a pass was needed,
        // otherwise output itself. Callers must go on with the returned pointer.
        TextureParams* result = aeHost->FixAlphaPremultiplyForOutput(ctx, &output, &spare, c.caps, c.wanted);
        EXPECT_EQ(result == &spare, c.changed);
        const std::vector<uint8_t> gpu = Read<uint8_t>(*result);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(gpu[i], pixels[i], 1) << i;
    }
}

// The stand-in's manager offers the texture-creation extension: the flag
// arrives with the texture. Without a manager nothing is made.
TEST_F(AEHostPasses, TexturesComeThroughTheCreationExtension) {
    bool made = false;
    TextureParams t = aeHost->_CreateTexture(ctx, "premultiplied", 3, 2, PF_BGRA8, nullptr, 0, false, true, &made);
    // Registered by hand, since this texture did not come from the fixture's Texture helper and
    // would otherwise not be freed in TearDown.
    textures.push_back(t);
    EXPECT_TRUE(made);
    EXPECT_NE(t.texture, nullptr);
    EXPECT_EQ(t.width, 3);
    EXPECT_EQ(t.premultiplied, 1);
    TextureParams plain = aeHost->_CreateTexture(ctx, "plain", 3, 2, PF_BGRA8, nullptr, 0, false, false, &made);
    textures.push_back(plain);
    EXPECT_EQ(plain.premultiplied, 0);

    IResourceManagerGL* manager = aeHost->GetRManagerGL();
    aeHost->SetRManagerGL(nullptr);
    TextureParams none = aeHost->_CreateTexture(ctx, "none", 3, 2, PF_BGRA8, nullptr, 0, false, true, &made);
    EXPECT_FALSE(made);
    EXPECT_EQ(none.texture, nullptr);
    // Put back so that TearDown frees the two earlier textures with their manager in place.
    aeHost->SetRManagerGL(manager);
}

TEST_F(AEHostPasses, PlanesTakeOneChannelEach) {
    const std::vector<uint8_t> pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    TextureParams& t = Texture(2, 2, PF_BGRA8, pixels.data());
    std::vector<uint8_t> planes[4];
    // The 0xEE filler marks the two padding bytes of each row, which must survive. Plane c
    // receives byte c of each pixel, so plane 0 reads 1, 5, filler, filler, 9, 13, filler, filler.
    for (auto& p : planes) p.assign(2 * 4, 0xEE);  // rows of 4 bytes, 2 used
    ASSERT_TRUE(aeHost->DumpTextureToPlanes(ctx, t, 2, 2, 4, planes[0].data(), planes[1].data(), planes[2].data(),
                                            planes[3].data()));
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(planes[c], (std::vector<uint8_t>{uint8_t(1 + c), uint8_t(5 + c), 0xEE, 0xEE, uint8_t(9 + c),
                                                   uint8_t(13 + c), 0xEE, 0xEE}))
            << c;
}

TEST_F(AEHostPasses, LogTextLengthIsTheWholeText) {
    char buffer[8];
    // The return value is the full text length even when the buffer is smaller, so a caller can
    // detect truncation and size a second buffer.
    const size_t length = aeHost->GetGPULogText(2, buffer, sizeof(buffer));
    EXPECT_EQ(length, aeHost->BuildGPULog(2).size());
    EXPECT_GT(length, sizeof(buffer)) << "the extension lines are there";
    // All eight bytes hold text with no terminating zero, hence the explicit length when building
    // the string.
    EXPECT_EQ(std::string(buffer, 8), "OpenGL e");
}

}  // namespace
