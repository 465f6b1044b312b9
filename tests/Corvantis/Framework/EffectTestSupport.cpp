/*
 * Carries frames between test memory and GL textures, answers settings queries with values the
 * test chose, and compares results. Upload, Blank and Download all view a frame through Ascending,
 * so that texture rows and orientation flag agree in both directions. SettingsManager records what
 * it was asked before it decides whether to answer. GLEffectTest notes the live texture and
 * program counts before it makes the host and compares them after releasing it, so each test is
 * measured against its own start.
 */
#include "EffectTestSupport.h"

#include "GLHeaders.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace efftest {

namespace {

// Copies at most size - 1 characters and always ends them with a zero; a longer value is cut and
// still reported as true. Without room for even the terminator nothing is written.
bool CopyOut(const std::string& value, char* buffer, unsigned size) {
    if (!buffer || size == 0) return false;
    const size_t n = std::min<size_t>(value.size(), size - 1);
    std::memcpy(buffer, value.data(), n);
    buffer[n] = 0;
    return true;
}

}  // namespace

RenderInfo ProgressiveInfo() {
    RenderInfo info;
    std::memset(&info, 0, sizeof(info));
    info.size = sizeof(info);
    info.field = 3;
    info.trailing = 1.0;
    return info;
}

// Copies the bit pattern instead of converting the number: 1.0f gives 0x3F800000, with the upper
// 32 bits zero.
uint64_t Bits(float v) {
    uint32_t b;
    std::memcpy(&b, &v, sizeof(b));
    return b;
}

TestHost::HeadlessContext* SharedContext(std::string* error) {
    return TestHost::HeadlessContext::Shared(error);
}

namespace {

// The same picture with a positive stride: rows from the lowest address, the
// orientation flag toggled when the rows were descending, as the effects see it.
FrameParams Ascending(const FrameParams& f) {
    FrameParams p = f;
    if (p.stride < 0 && p.height > 0) {
        // With a negative stride, pixels points at row 0, which has the highest address. For
        // stride -16 and height 3 the pointer moves by -32, to the last row, which then comes
        // first; that reversal is why flipped is toggled.
        p.pixels = static_cast<uint8_t*>(p.pixels) + static_cast<ptrdiff_t>(p.stride) * (p.height - 1);
        p.stride = -p.stride;
        p.flipped = p.flipped ? 0 : 1;
    }
    return p;
}

}  // namespace

TextureParams Upload(TestHost::GLVideoHost& host, TestHost::TestFrame& frame) {
    TextureParams t;
    std::memset(&t, 0, sizeof(t));
    const FrameParams p = Ascending(frame.Params());
    // EXPECT rather than ASSERT, because a fatal assertion can only return from a void function.
    EXPECT_TRUE(host.CreateTexture(host.Context(), &t, "test source", p.width, p.height, p.format, p.pixels,
                                   p.stride, nullptr));
    // Takes the flag of the ascending view, not the frame's own, since that is the row order the
    // texture received.
    t.flipped = p.flipped;
    return t;
}

TextureParams Blank(TestHost::GLVideoHost& host, const TestHost::TestFrame& like) {
    TextureParams t;
    std::memset(&t, 0, sizeof(t));
    EXPECT_TRUE(host.CreateTexture(host.Context(), &t, "test target", like.Width(), like.Height(), like.Format(),
                                   nullptr, 0, nullptr));
    t.flipped = Ascending(const_cast<TestHost::TestFrame&>(like).Params()).flipped;
    return t;
}

bool Download(TestHost::GLVideoHost& host, const TextureParams& t, TestHost::TestFrame& frame) {
    // The same view as in Upload, so each row returns to the address it would have been uploaded
    // from.
    const FrameParams p = Ascending(frame.Params());
    return host.DumpTexture(host.Context(), t, p.width, p.height, p.stride, p.pixels);
}

// Walks the size of a, so b must be at least as large; frames without pixels give 0.
float MaxDifference(const TestHost::TestFrame& a, const TestHost::TestFrame& b) {
    float worst = 0;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x) {
            const TestHost::RGBA p = a.Get(x, y), q = b.Get(x, y);
            worst = std::max({worst, std::fabs(p.r - q.r), std::fabs(p.g - q.g), std::fabs(p.b - q.b),
                              std::fabs(p.a - q.a)});
        }
    return worst;
}

void FillPattern(TestHost::TestFrame& frame, int seed) {
    const int w = frame.Width(), h = frame.Height();
    frame.Generate8([&](int x, int y) {
        TestHost::RGBA8 c;
        // The lower bound of 1 avoids dividing by zero in a frame one pixel wide or high. For
        // width 4 the reds are 0, 85, 170 and 255.
        c.r = static_cast<uint8_t>((x * 255) / std::max(w - 1, 1));
        c.g = static_cast<uint8_t>((y * 255) / std::max(h - 1, 1));
        c.b = static_cast<uint8_t>(((x / 3 + y / 2 + seed) % 2) ? 230 : 20);
        c.a = static_cast<uint8_t>(128 + ((x * 7 + y * 13 + seed) % 128));
        return c;
    });
}

int32_t SettingsManager::QueryInterface(const _GUID& iid, void** out) {
    if (!out) return E_NOINTERFACE;
    *out = nullptr;
    // IUnknown is answered through the IHalcrest base. No reference is taken, because AddRef and
    // Release here return fixed numbers and the test owns the object.
    if (iid == IID_IUnknown || iid == IID_Halcrest) *out = static_cast<IHalcrest*>(this);
    if (iid == IID_Halcrest2 && answerHalcrest2) *out = static_cast<IHalcrest2*>(this);
    return *out ? S_OK : E_NOINTERFACE;
}

bool SettingsManager::GetSetting(const char* family, int number, const char* key, char* buffer, unsigned size) {
    // Counted before the key is looked at, so a query that gets no answer shows up too.
    ++genericSettingCalls;
    lastFamily = family;
    lastNumber = number;
    if (!key || std::strcmp(key, "Forced CPU") != 0 || !hasGenericValue) return false;
    return CopyOut(genericValue, buffer, size);
}

bool SettingsManager::GetEffectSetting(IVideoEffect* effect, const char* key, char* buffer, unsigned size) {
    ++effectSettingCalls;
    lastEffectName = effect ? effect->GetName() : "";
    if (!key || std::strcmp(key, "Forced CPU") != 0 || !hasEffectValue) return false;
    return CopyOut(effectValue, buffer, size);
}

void GLEffectTest::SetUp() {
    std::string error;
    ctx = SharedContext(&error);
    ASSERT_NE(ctx, nullptr) << "no OpenGL context: " << error;
    liveTextures = TestHost::GLVideoHost::LiveTextures();
    liveShaders = TestHost::GLVideoHost::LiveShaders();
    host = new TestHost::GLVideoHost(ctx);
}

void GLEffectTest::TearDown() {
    // SetUp stops before making the host when there is no context, and then there is nothing to
    // check.
    if (!host) return;
    // Must be read before Release: the one reference left should be the fixture's own.
    EXPECT_EQ(host->RefCount(), 1u) << "host references left behind";
    host->Release();
    EXPECT_EQ(TestHost::GLVideoHost::LiveTextures(), liveTextures) << "textures left behind";
    EXPECT_EQ(TestHost::GLVideoHost::LiveShaders(), liveShaders) << "programs left behind";
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace efftest
