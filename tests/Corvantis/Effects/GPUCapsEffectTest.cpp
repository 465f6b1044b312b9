// Every effect's programs build on the GL test host, and each effect asks
// the manager for its own "Forced CPU" setting.
#include "AlphaProcessor.h"
#include "AspectRatio.h"
#include "ChromaKey.h"
#include "DetailEnhancer.h"
#include "EffectCase.h"
#include "GarbageMatte.h"
#include "LumaKey.h"
#include "Pixelator.h"
#include "SelectiveFocus.h"
#include "Sharpen.h"
#include "VideoTuneup.h"

#include <gtest/gtest.h>

using namespace efftest;

namespace {

class EffectGPUCaps : public GLEffectTest {
protected:
    void SetUp() override {
        GLEffectTest::SetUp();
        InitLibHalcrest(&manager);
    }
    void TearDown() override {
        InitLibHalcrest(nullptr);
        GLEffectTest::TearDown();
    }
    SettingsManager manager;
};

TEST_F(EffectGPUCaps, ProgramsBuildAndForcedCpuIsAskedPerEffect) {
    manager.hasEffectValue = true;
    manager.effectValue = "yes";
    IVideoGPUEffect* effects[] = {new CVideoTuneup,    new CSharpen,       new CAspectRatio,  new CChromaKey,
                                  new CLumaKey,        new CAlphaProcessor, new CGarbageMatte, new CPixelator,
                                  new CDetailEnhancer, new CSelectiveFocus};
    for (IVideoGPUEffect* e : effects) {
        SCOPED_TRACE(e->GetName());
        GPUCaps caps;
        std::memset(&caps, 0, sizeof(caps));
        ASSERT_TRUE(e->GetGPUCaps(host, ctx, &caps, sizeof(caps)));
        EXPECT_EQ(caps.usable, 1) << host->LastShaderError();
        EXPECT_EQ(caps.forcedCPU, 1);
        EXPECT_EQ(manager.lastEffectName, e->GetName());
        e->Release();
    }
}

}  // namespace
