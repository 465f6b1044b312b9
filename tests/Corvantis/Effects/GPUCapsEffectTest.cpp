// Every effect's programs build on the GL test host, and each effect asks
// the manager for its own "Forced CPU" setting.
#include "AlphaProcessor.h"
#include "AspectRatio.h"
#include "AutoContrast.h"
#include "Bilateral.h"
#include "ChromaKey.h"
#include "ColorEQ.h"
#include "CommonShaders.h"
#include "DetailEnhancer.h"
#include "DualBooster.h"
#include "EffectCase.h"
#include "GarbageMatte.h"
#include "LumaKey.h"
#include "Pixelator.h"
#include "SelectiveFocus.h"
#include "SelectiveTouchUp.h"
#include "ShadowsAndHighlights.h"
#include "Sharpen.h"
#include "TouchUp.h"
#include "VideoTuneup.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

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

// A GL host on which the listed fragment programs do not build, as on a
// GPU that lacks what they need.
class RefusingHost : public TestHost::GLVideoHost {
public:
    RefusingHost(IGLContext* ctx, std::vector<const GPUHelper::ShaderStruct*> refused)
        : GLVideoHost(ctx), m_refused(std::move(refused)) {}
    bool CreateShader(IGLContext* ctx, IGLShader*& out, const char* data0, const char* data1, const char* data2,
                      int len0, int len1, int len2, int size0, int size1, int size2, int64_t tag0, int64_t tag1,
                      int64_t tag2) override {
        for (const GPUHelper::ShaderStruct* s : m_refused)
            if (data1 == s->data) {
                out = nullptr;
                return false;
            }
        return GLVideoHost::CreateShader(ctx, out, data0, data1, data2, len0, len1, len2, size0, size1, size2, tag0,
                                         tag1, tag2);
    }

private:
    std::vector<const GPUHelper::ShaderStruct*> m_refused;
};

// An effect whose GPU road needs a toolkit operation answers no when that
// operation cannot run, so that the host renders on the CPU; with every
// program available it answers yes. A refused program among the effect's
// own gives usable 0; a toolkit program leaves usable at 1. Each toolkit
// check of "Selective Touch Up" is failed apart: the copy program (which
// the mask and bilateral checks need as well), the mask's blur alone and
// the bilateral program alone.
TEST_F(EffectGPUCaps, NoWhenTheToolkitOperationsCannotRun) {
    using namespace CommonShaders;
    struct Case {
        std::function<IVideoGPUEffect*()> make;
        std::vector<const GPUHelper::ShaderStruct*> refused;
        const char* what;
        bool answer;  // GetGPUCaps' answer with the programs refused
        int usable;   // and caps.usable
    };
    const Case cases[] = {
        {[] { return new CAutoContrast; }, {&ssHistogram_V1_Frag, &ssHistogram_V2}, "histogram", false, 1},
        {[] { return new CShadowsAndHighlights; }, {&ssCopy_FCopy}, "copy", false, 1},
        {[] { return new CShadowsAndHighlights; }, {&ssBlur_HBlur}, "own blur", true, 0},
        {[] { return new CDualBooster; }, {&ssCopy_FCopy}, "copy", false, 1},
        {[] { return new CColorEQ2; }, {&ssCopy_FCopy}, "copy", false, 1},
        {[] { return new CSmootherVC1OpenGL; }, {&ssCopy_FCopy}, "copy", false, 1},
        {[] { return new CSelectiveTouchUp; }, {&ssCopy_FCopy}, "copy", false, 1},
        {[] { return new CSelectiveTouchUp; }, {&ssFragmentMaskBlurH}, "mask blur", false, 1},
        {[] { return new CSelectiveTouchUp; }, {&ssFragmentBilateral}, "bilateral", false, 1},
        {[] { return new CSelectiveTouchUp; }, {CSelectiveTouchUp::s_FragmentList[2]}, "own blend", true, 0},
        {[] { return new CChromaKey; }, {&ssDilateEllipseFast}, "dilation", false, 1},
        {[] { return new CGarbageMatte; }, {&ssCopy_FCopy}, "copy", false, 1},
    };
    for (const Case& c : cases) {
        IVideoGPUEffect* e = c.make();
        SCOPED_TRACE(std::string(e->GetName()) + ", " + c.what + " refused");
        GPUCaps caps;
        std::memset(&caps, 0, sizeof(caps));
        EXPECT_TRUE(e->GetGPUCaps(host, ctx, &caps, sizeof(caps)));
        EXPECT_EQ(caps.usable, 1);
        auto* refusing = new RefusingHost(ctx, c.refused);
        std::memset(&caps, 0, sizeof(caps));
        EXPECT_EQ(e->GetGPUCaps(refusing, ctx, &caps, sizeof(caps)), c.answer);
        EXPECT_EQ(caps.usable, c.usable);
        refusing->Release();
        e->Release();
    }
}

}  // namespace
