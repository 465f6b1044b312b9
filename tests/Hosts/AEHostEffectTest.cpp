// The adapter host object over the stand-in host bundle's wipe (this build's
// transition identity), with the adapter's globals in view.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "AEHost.h"
#include "AdobeHost.h"
#include "Mac/LibLinkMac.h"

using namespace adobehost;

namespace {

class AEHostEffect : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(EffectsLink.Load(TRString(TAVRUNE_BUNDLE_DIR "/Halcrest.bundle")));
        sim = std::make_unique<AdobeHost>(PremiereProCC2015());
        aeHost = Make();
        ASSERT_NE(aeHost->GetEffect(), nullptr);
    }
    void TearDown() override {
        if (aeHost) aeHost->Release();
        aeHost = nullptr;
        EffectsLink.Free();
    }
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
        CCritSectLock lock(g_DimensionLock);
        g_DimensionMap.clear();
        g_ProgPtrList.clear();
    }
    std::vector<char> refs(1000);
    for (size_t i = 0; i < refs.size(); ++i) {
        sim->SetEffectRef(reinterpret_cast<PF_ProgPtr>(&refs[i]));
        CAEHost* command = Make();
        EXPECT_EQ(command->GetCachedData(nullptr), PF_Err_NONE);
        command->Release();
    }
    EXPECT_EQ(g_DimensionMap.size(), 1000u);
    aeHost->ClearCachedData();
    EXPECT_EQ(g_DimensionMap.size(), 500u);
    EXPECT_EQ(g_ProgPtrList.size(), 500u);
    EXPECT_EQ(g_DimensionMap.count(reinterpret_cast<PF_ProgPtr>(&refs[0])), 0u);
    EXPECT_EQ(g_DimensionMap.count(reinterpret_cast<PF_ProgPtr>(&refs[499])), 0u);
    EXPECT_EQ(g_DimensionMap.count(reinterpret_cast<PF_ProgPtr>(&refs[500])), 1u);
    EXPECT_EQ(g_ProgPtrList.front(), reinterpret_cast<PF_ProgPtr>(&refs[500]));
    aeHost->ClearCachedData();
    EXPECT_EQ(g_DimensionMap.size(), 500u) << "below a thousand nothing goes";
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
    for (int i = 0; i < 10; ++i) ASSERT_EQ(sim->AddParam(&filler), PF_Err_NONE);
    aeHost->Release();
    aeHost = Make();
    EffectParam value;
    std::memset(&value, 0, sizeof(value));
    EXPECT_TRUE(aeHost->GetParam(4, &value, PT_Check)) << "the wipe's check box";
    EXPECT_FALSE(aeHost->GetParam(6, &value, PT_Check)) << "the wipe has six parameters";
    EXPECT_FALSE(aeHost->GetParam(254, &value, PT_Check));
}

// The unique id is read only from sequence data that holds one.
TEST_F(AEHostEffect, ShortSequenceDataGivesNoId) {
    PF_Handle data = sim->NewHandle(2);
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
