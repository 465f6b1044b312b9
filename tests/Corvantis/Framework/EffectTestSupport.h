// Shared pieces of the effect tests: the process's headless GL context, a
// GL host per test, frames moved into and out of textures, a manager whose
// "Forced CPU" answer the test sets, and frame comparison.
#pragma once

#include "GLVideoHost.h"
#include "HeadlessContext.h"
#include "NullHalcrest.h"
#include "TestFrame.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace efftest {

// A RenderInfo of a whole progressive frame, no flags set.
RenderInfo ProgressiveInfo();

// The bits of a float, as the low half of a parameter value word.
uint64_t Bits(float v);

// The process's context (made on first use); null with the reason in error.
TestHost::HeadlessContext* SharedContext(std::string* error = nullptr);

// A texture holding the frame's pixels, oriented as the frame.
TextureParams Upload(TestHost::GLVideoHost& host, TestHost::TestFrame& frame);
// An empty texture for a frame of that size, format and orientation.
TextureParams Blank(TestHost::GLVideoHost& host, const TestHost::TestFrame& like);
// Reads the texture into frame (same size and format).
bool Download(TestHost::GLVideoHost& host, const TextureParams& t, TestHost::TestFrame& frame);

// Largest channel difference of two frames, in 0..1 units.
float MaxDifference(const TestHost::TestFrame& a, const TestHost::TestFrame& b);

// One row of the GPU-against-CPU tables: the frames' orientation and memory
// order, and the pixel aspect the render is told (0: none given).
struct ParityCase {
    bool flipped;  // row 0 is the top row
    bool negativeStride;
    double pixelAspect;
};
inline const ParityCase kParityCases[] = {
    {true, false, 0}, {false, false, 0}, {false, true, 0}, {true, false, 0.9}, {false, false, 2.0},
};
inline std::ostream& operator<<(std::ostream& os, const ParityCase& c) {
    return os << (c.flipped ? "top-down" : "bottom-up") << (c.negativeStride ? " negative stride" : "")
              << " aspect " << c.pixelAspect;
}
// info with the case's pixel aspect.
inline RenderInfo WithAspect(RenderInfo info, const ParityCase& c) {
    if (c.pixelAspect > 0) {
        info.flags |= RI_PixelAspect;
        info.pixelAspect = c.pixelAspect;
    }
    return info;
}

// A picture with gradients, edges and varying alpha.
void FillPattern(TestHost::TestFrame& frame, int seed = 0);

// A host-bundle manager with or without its second interface, whose
// settings come from the test.
class SettingsManager : public NullHalcrest {
public:
    bool answerHalcrest2 = true;
    std::string effectValue;   // answered by GetEffectSetting when set
    std::string genericValue;  // answered by GetSetting when set
    bool hasEffectValue = false;
    bool hasGenericValue = false;
    int effectSettingCalls = 0;
    int genericSettingCalls = 0;
    std::string lastEffectName;
    const char* lastFamily = "unset";
    int lastNumber = 0;

    int32_t QueryInterface(const _GUID& iid, void** out) override;
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    bool GetSetting(const char* family, int number, const char* key, char* buffer, unsigned size) override;
    bool GetEffectSetting(IVideoEffect* effect, const char* key, char* buffer, unsigned size) override;
};

// Per test: a GL host over the shared context; checks that every texture
// and program made during the test was given back.
class GLEffectTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    IGLContext* ctx = nullptr;
    TestHost::GLVideoHost* host = nullptr;
    int liveTextures = 0;
    int liveShaders = 0;
};

}  // namespace efftest
