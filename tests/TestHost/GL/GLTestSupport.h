// Shared pieces of the GPU tests: one headless context per process, a host
// and a bound GPUHelper per test, pictures in the host formats and their
// GL channel values.
#pragma once

#include "BaseShaderHelper.h"
#include "GLHeaders.h"
#include "GLVideoHost.h"
#include "GPUHelper.h"
#include "HeadlessContext.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace gltest {

// A host that records the render targets it is given and can refuse sample
// counts above a limit.
class RecordingHost : public TestHost::GLVideoHost {
public:
    using GLVideoHost::GLVideoHost;
    bool SetRenderTarget(IGLContext* ctx, const TextureParams* target, unsigned long samples, bool flag1,
                         bool flag2) override;
    struct Call {
        int width, height;
        unsigned long samples;
    };
    std::vector<Call> calls;
    unsigned long maxSamples = ~0ul;
};

// Per test: a host over the shared context and a helper bound to it, with the
// states, projection and model view effects set before drawing.
class GLTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A program from the default vertex stage and a fragment text.
    bool MakeProgram(const char* fragment, GLShaderProgram& out);
    TextureParams MakeTexture(int w, int h, PixelFormat format, const std::vector<float>& memory);
    TextureParams MakeTexture(int w, int h, PixelFormat format);
    // The image rectangle of t, in memory channel values.
    std::vector<float> Read(const TextureParams& t);
    void Free(TextureParams& t) { host->FreeTexture(t); }

    IGLContext* ctx = nullptr;
    RecordingHost* host = nullptr;
    GPUHelper helper;
    int liveTextures = 0;
    int liveShaders = 0;
};

// Channels per pixel in memory and whether they are floats.
int Channels(PixelFormat f);
bool IsFloat(PixelFormat f);
// w x h pixels of values k/255 that differ per channel and pixel.
std::vector<float> Pattern(int w, int h, PixelFormat f, int seed);
// Moves t's image rectangle inside its texture.
void SetImage(TextureParams& t, int x, int y, int w, int h);
// GL's (r, g, b, a) of one pixel given in memory order, and back.
std::array<float, 4> ToGL(const float* memory, PixelFormat f);
void FromGL(const std::array<float, 4>& gl, PixelFormat f, float* memory);

// GLSL fragment stages used by several tests.
extern const char kFragmentFetch[];     // Texture0 at texCoord0
extern const char kFragmentConstant[];  // uniform vec4 color

}  // namespace gltest
