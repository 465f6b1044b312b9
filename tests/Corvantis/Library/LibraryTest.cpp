// The library object, its catalogue, the placeholder effect and the live
// count behind CanUnloadDLLNow.
#include "FakeManager.h"

#include <Corvantis.h>
#include <LibHalcrest.h>
#include <SmartPtr.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace {

class Library : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(CanUnloadDLLNow());
        library = GetEffectLibraryWithManager(&manager);
        ASSERT_NE(library, nullptr);
    }
    void TearDown() override {
        if (library) library->Release();
        EXPECT_TRUE(CanUnloadDLLNow());
    }
    FakeManager manager;
    IEffectLibrary* library = nullptr;
};

TEST_F(Library, StoresTheManagerAndNamesItself) {
    EXPECT_EQ(GetLibHalcrest(), &manager);
    EXPECT_STREQ(library->GetName(), "Corvantis");
    EXPECT_EQ(library->Reserved8(), nullptr);
    EXPECT_EQ(library->GetPresetSaver(), nullptr);
    library->OpenHelp(nullptr, 3);
}

TEST_F(Library, QueryInterfaceAnswersItsOwnIdentifiers) {
    struct Case {
        const _GUID& iid;
        bool answers;
    };
    const Case cases[] = {{IID_IUnknown, true},     {IID_EffectLibrary, true}, {IID_VideoEffect, false},
                          {IID_Halcrest2, false},   {IID_VideoHost, false}};
    for (const Case& c : cases) {
        void* out = reinterpret_cast<void*>(1);
        const int32_t rc = library->QueryInterface(c.iid, &out);
        if (c.answers) {
            EXPECT_EQ(rc, S_OK);
            EXPECT_EQ(out, static_cast<void*>(library));
            EXPECT_EQ(library->Release(), 1u);  // the query added one reference
        } else {
            EXPECT_EQ(rc, E_NOINTERFACE);
            EXPECT_EQ(out, nullptr);
            EXPECT_EQ(library->AddRef(), 2u);  // count unchanged by the failed query
            library->Release();
        }
    }
}

TEST_F(Library, GetFrameProcessorPassesTheManagersOnUnchanged) {
    EXPECT_EQ(library->GetFrameProcessor(), manager.frameProcessor);
    EXPECT_EQ(manager.frameProcessorCalls, 1);
    manager.frameProcessor = nullptr;
    EXPECT_EQ(library->GetFrameProcessor(), nullptr);

    InitLibHalcrest(nullptr);  // no manager: nothing to ask
    EXPECT_EQ(library->GetFrameProcessor(), nullptr);
    EXPECT_EQ(manager.frameProcessorCalls, 2);
}

TEST_F(Library, UnknownNumbersGiveNothing) {
    for (unsigned n : {31u, 32u, 1000u, 0xFFFFFFFFu}) EXPECT_EQ(library->CreateEffect(n), nullptr) << n;
}

TEST_F(Library, RetiredNumbersGiveThePlaceholder) {
    for (unsigned n : {25u, 26u}) {
        SmartPtr<IVideoEffect> effect(library->CreateEffect(n));
        ASSERT_TRUE(effect) << n;
        EXPECT_STREQ(effect->GetName(), "Warning! You coul't see this line, please call developer to fix this");
        EXPECT_EQ(effect->GetCaps(), 0u);
        EffectParamSetup setup;
        std::memset(&setup, 0, sizeof(setup));
        EXPECT_FALSE(effect->EnumParam(0, &setup));
        EXPECT_EQ(effect->EnumPreset(0), nullptr);
        EffectParam p{};
        EXPECT_FALSE(effect->EnumPresetData(0, 0, &p));
        uint8_t pixels[16] = {};
        FrameParams frame{pixels, 2, 2, 8, 4, 0, 0, PF_BGRA8, 1, 0, {}};
        EXPECT_FALSE(effect->Render(nullptr, &frame, nullptr, &frame, nullptr));

        EXPECT_TRUE(SmartPtr<IVideoEffect>::Query(effect.Get(), IID_VideoEffect));
        EXPECT_TRUE(SmartPtr<IUnknown>::Query(effect.Get(), IID_IUnknown));
        EXPECT_FALSE(SmartPtr<IVideoGPUEffect>::Query(effect.Get(), IID_VideoGPUEffect));
        EXPECT_FALSE(SmartPtr<IParamToolTip>::Query(effect.Get(), IID_ParamToolTip));
    }
}

TEST_F(Library, ReferenceCounting) {
    EXPECT_EQ(library->AddRef(), 2u);
    EXPECT_EQ(library->Release(), 1u);
    EXPECT_EQ(library->Release(), 0u);  // deleted
    library = nullptr;
}

// Every live object holds the library, the placeholder effect included.
TEST_F(Library, CanUnloadOnlyWhenEveryObjectIsGone) {
    EXPECT_FALSE(CanUnloadDLLNow());
    IVideoEffect* a = library->CreateEffect(25);
    IVideoEffect* b = library->CreateEffect(26);
    ASSERT_TRUE(a && b);
    library->Release();
    library = nullptr;
    EXPECT_FALSE(CanUnloadDLLNow());
    EXPECT_EQ(a->Release(), 0u);
    EXPECT_FALSE(CanUnloadDLLNow());
    EXPECT_EQ(b->Release(), 0u);
    EXPECT_TRUE(CanUnloadDLLNow());
}

TEST(Exports, EachLibraryIsANewObjectAndANullManagerIsStored) {
    FakeManager manager;
    IEffectLibrary* first = GetEffectLibraryWithManager(&manager);
    IEffectLibrary* second = GetEffectLibraryWithManager(nullptr);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    EXPECT_EQ(GetLibHalcrest(), nullptr);
    first->Release();
    EXPECT_FALSE(CanUnloadDLLNow());
    second->Release();
    EXPECT_TRUE(CanUnloadDLLNow());
}

// Every export call stores the manager it is given while other threads read
// it (renders ask it for settings): each read gives one of the managers.
TEST(ExportsConcurrency, ManagerStoredWhileOthersReadIt) {
    struct Marked : NullHalcrest {
        IFrameProcessor* mark = nullptr;
        IFrameProcessor* GetFrameProcessor() override { return mark; }
    };
    Marked managers[2];
    managers[0].mark = reinterpret_cast<IFrameProcessor*>(0x1000);
    managers[1].mark = reinterpret_cast<IFrameProcessor*>(0x2000);
    std::atomic<int> wrong{0};
    auto run = [&](int i) {
        for (int n = 0; n < 200; ++n) {
            IEffectLibrary* library = GetEffectLibraryWithManager(&managers[i]);
            if (!library) {
                ++wrong;
                continue;
            }
            IFrameProcessor* p = library->GetFrameProcessor();
            if (p != managers[0].mark && p != managers[1].mark) ++wrong;
            library->Release();
        }
    };
    std::thread a(run, 0), b(run, 1);
    a.join();
    b.join();
    EXPECT_EQ(wrong.load(), 0);
    InitLibHalcrest(nullptr);
    EXPECT_TRUE(CanUnloadDLLNow());
}

}  // namespace
