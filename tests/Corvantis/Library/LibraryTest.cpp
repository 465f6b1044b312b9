// The library object, its catalogue, the placeholder effect and the live
// count behind CanUnloadDLLNow.
#include "FakeManager.h"

#include <Corvantis.h>
#include <LibHalcrest.h>
#include <SmartPtr.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <iterator>
#include <thread>

namespace {

// Every test starts with one library object at reference count 1, made with the fixture's own
// manager, and has to end with no object alive. The live count is checked on both sides of the
// test, so a leaked reference fails in the test that caused it. A test that drops the last
// reference itself must set library to null.
class Library : public ::testing::Test {
protected:
    void SetUp() override {
        // A count left over from an earlier test would make the later unload checks meaningless,
        // so the test stops here.
        ASSERT_TRUE(CanUnloadDLLNow());
        library = GetEffectLibraryWithManager(&manager);
        ASSERT_NE(library, nullptr);
    }
    void TearDown() override {
        // Null when a test has already given up the object, or when SetUp stopped early: gtest
        // runs TearDown even then.
        if (library) library->Release();
        EXPECT_TRUE(CanUnloadDLLNow());
    }
    // TearDown releases the library before this member is destroyed, so the manager outlives the
    // fixture's object.
    FakeManager manager;
    IEffectLibrary* library = nullptr;
};

TEST_F(Library, StoresTheManagerAndNamesItself) {
    EXPECT_EQ(GetLibHalcrest(), &manager);
    EXPECT_STREQ(library->GetName(), "Corvantis");
    EXPECT_EQ(library->Reserved8(), nullptr);
    EXPECT_EQ(library->GetPresetSaver(), nullptr);
    // Nothing to compare: the call only has to return when given a null first argument.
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
        // Starts as a non-null value, so the null expected after a refusal must have been written
        // by the call itself.
        void* out = reinterpret_cast<void*>(1);
        const int32_t rc = library->QueryInterface(c.iid, &out);
        if (c.answers) {
            EXPECT_EQ(rc, S_OK);
            EXPECT_EQ(out, static_cast<void*>(library));
            // Release returns the count that is left: the fixture's 1 plus the query's 1 is 2, and
            // back to 1.
            EXPECT_EQ(library->Release(), 1u);  // the query added one reference
        } else {
            EXPECT_EQ(rc, E_NOINTERFACE);
            EXPECT_EQ(out, nullptr);
            EXPECT_EQ(library->AddRef(), 2u);  // count unchanged by the failed query
            // Takes back the AddRef of the line above, so the next case starts at count 1 again.
            library->Release();
        }
    }
}

TEST_F(Library, GetFrameProcessorPassesTheManagersOnUnchanged) {
    EXPECT_EQ(library->GetFrameProcessor(), manager.frameProcessor);
    EXPECT_EQ(manager.frameProcessorCalls, 1);
    // Changed after a first successful call: a library that had kept the earlier answer would
    // still return the old pointer.
    manager.frameProcessor = nullptr;
    EXPECT_EQ(library->GetFrameProcessor(), nullptr);

    InitLibHalcrest(nullptr);  // no manager: nothing to ask
    EXPECT_EQ(library->GetFrameProcessor(), nullptr);
    // The two calls made while the manager was stored are counted; the third, after the null was
    // stored, never reached it.
    EXPECT_EQ(manager.frameProcessorCalls, 2);
}

TEST_F(Library, UnknownNumbersGiveNothing) {
    // 31 is the first number after the catalogue's last, 30. 0xFFFFFFFF is the largest unsigned
    // value and would slip under an upper bound if it were compared as a signed -1.
    for (unsigned n : {31u, 32u, 1000u, 0xFFFFFFFFu}) EXPECT_EQ(library->CreateEffect(n), nullptr) << n;
}

TEST_F(Library, RetiredNumbersGiveThePlaceholder) {
    for (unsigned n : {25u, 26u}) {
        // The smart pointer takes over the reference CreateEffect returns and drops it at the end
        // of each pass; one reference too many would fail the check in TearDown.
        SmartPtr<IVideoEffect> effect(library->CreateEffect(n));
        ASSERT_TRUE(effect) << n;
        // Compared character by character, spelling included, so this text and the effect's name
        // have to change together.
        EXPECT_STREQ(effect->GetName(), "Warning! You coul't see this line, please call developer to fix this");
        EXPECT_EQ(effect->GetCaps(), 0u);
        EffectParamSetup setup;
        std::memset(&setup, 0, sizeof(setup));
        EXPECT_FALSE(effect->EnumParam(0, &setup));
        EXPECT_EQ(effect->EnumPreset(0), nullptr);
        EffectParam p{};
        EXPECT_FALSE(effect->EnumPresetData(0, 0, &p));
        uint8_t pixels[16] = {};
        // Two rows of two 4-byte pixels: 8 bytes a row, 16 in all, exactly the array above. The
        // same record serves as source and destination.
        FrameParams frame{pixels, 2, 2, 8, 4, 0, 0, PF_BGRA8, 1, 0, {}};
        EXPECT_FALSE(effect->Render(nullptr, &frame, nullptr, &frame, nullptr));

        EXPECT_TRUE(SmartPtr<IVideoEffect>::Query(effect.Get(), IID_VideoEffect));
        EXPECT_TRUE(SmartPtr<IUnknown>::Query(effect.Get(), IID_IUnknown));
        EXPECT_FALSE(SmartPtr<IVideoGPUEffect>::Query(effect.Get(), IID_VideoGPUEffect));
        EXPECT_FALSE(SmartPtr<IParamToolTip>::Query(effect.Get(), IID_ParamToolTip));
    }
}

// Number, name, capability bits and the interfaces each effect answers.
TEST_F(Library, CatalogueTable) {
    // Separate bits, so that a row can combine them: ToolTip | UniqueId is 6, and 6 & GPU is 0.
    enum : unsigned { GPU = 1, ToolTip = 2, UniqueId = 4 };
    const char* const placeholder = "Warning! You coul't see this line, please call developer to fix this";
    struct Row {
        unsigned number;
        const char* name;
        uint32_t caps;
        unsigned answers;
    };
    // The numbers must run from 0 without a gap, because the check after the loop takes the row
    // count, 31, as the first unused number.
    const Row rows[] = {
        {0, "Aspect Ratio", 0x3C5, GPU | ToolTip},
        {1, "Auto Contrast", 0x3C1, GPU | ToolTip},
        {2, "Rudav Urida Rad", 0x3C1, GPU | ToolTip},
        {3, "Crop Borders", 0x3C5, GPU | ToolTip},
        {4, "Detail by Chroma", 0x43C5, GPU},
        {5, "Detail by Luma", 0x43C5, GPU},
        {6, "Detail Enhancer", 0x3C1, GPU | ToolTip},
        {7, "Edge Smoother", 0x3C1, ToolTip},
        {8, "Devur Izidevo Zoz", 0x3E1, ToolTip | UniqueId},
        {9, "Gamma Corrector", 0x23C5, GPU | ToolTip},
        {10, "Legal Level", 0x23C5, GPU | ToolTip},
        {11, "Lens Correction", 0x3C5, GPU | ToolTip},
        {12, "Noise Reducer", 0x3C1, ToolTip},
        {13, "Pixelator", 0x3C1, GPU | ToolTip},
        {14, "Progressive Stretch", 0x3C1, GPU | ToolTip},
        {15, "Proportion Helper", 0x3C1, ToolTip},
        {16, "Quick Pixelator", 0x43C5, GPU},
        {17, "Region Scope", 0x23C5, GPU | ToolTip},
        {18, "Selective Focus", 0x3C1, GPU | ToolTip},
        {19, "Selective Touch Up", 0x3C1, GPU | ToolTip},
        {20, "Sharpen", 0x3C1, GPU | ToolTip},
        {21, "Skin Touch Up", 0x3C1, GPU | ToolTip},
        {22, "Stabilizer", 0x13C5, ToolTip},
        {23, "Davez Evaver Plus", 0x23C1, GPU | ToolTip},
        {24, "Davez Evaver", 0x3C1, GPU | ToolTip},
        {25, placeholder, 0, 0},
        {26, placeholder, 0, 0},
        {27, "Touch Up", 0x3C1, GPU | ToolTip},
        {28, "Color EQ", 0x3C1, GPU | ToolTip},
        {29, "Shadows and Highlights", 0x3C1, GPU | ToolTip},
        {30, "Dual Booster", 0x3C1, GPU | ToolTip},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.number << " " << r.name);
        SmartPtr<IVideoEffect> effect(library->CreateEffect(r.number));
        // Ends the whole table at the first missing effect, since the checks below dereference the
        // pointer.
        ASSERT_TRUE(effect);
        EXPECT_STREQ(effect->GetName(), r.name);
        EXPECT_EQ(effect->GetCaps(), r.caps);
        EXPECT_TRUE(SmartPtr<IUnknown>::Query(effect.Get(), IID_IUnknown));
        EXPECT_TRUE(SmartPtr<IVideoEffect>::Query(effect.Get(), IID_VideoEffect));
        EXPECT_EQ(bool(SmartPtr<IVideoGPUEffect>::Query(effect.Get(), IID_VideoGPUEffect)), (r.answers & GPU) != 0);
        EXPECT_EQ(bool(SmartPtr<IParamToolTip>::Query(effect.Get(), IID_ParamToolTip)), (r.answers & ToolTip) != 0);
        // The mask is turned into a bool before comparing: for row 8, 6 & 4 is 4, which has to
        // count as true.
        EXPECT_EQ(bool(SmartPtr<IEffectUniqueId>::Query(effect.Get(), IID_EffectUniqueId)),
                  (r.answers & UniqueId) != 0);
        EXPECT_FALSE(SmartPtr<IUnknown>::Query(effect.Get(), IID_EffectLibrary));
    }
    EXPECT_EQ(library->CreateEffect(static_cast<unsigned>(std::size(rows))), nullptr) << "past the last number";
}

TEST_F(Library, ReferenceCounting) {
    EXPECT_EQ(library->AddRef(), 2u);
    EXPECT_EQ(library->Release(), 1u);
    EXPECT_EQ(library->Release(), 0u);  // deleted
    // Keeps TearDown from releasing the deleted object a second time.
    library = nullptr;
}

// Every live object holds the library, the placeholder effect included.
TEST_F(Library, CanUnloadOnlyWhenEveryObjectIsGone) {
    EXPECT_FALSE(CanUnloadDLLNow());
    // Raw pointers, so that the order of the releases and the counts they return stay in the
    // test's hands.
    IVideoEffect* a = library->CreateEffect(25);
    IVideoEffect* b = library->CreateEffect(26);
    ASSERT_TRUE(a && b);
    // The library object goes first; from here the two effects alone must block unloading, and
    // after the first of them is gone, the second by itself.
    library->Release();
    library = nullptr;
    EXPECT_FALSE(CanUnloadDLLNow());
    EXPECT_EQ(a->Release(), 0u);
    EXPECT_FALSE(CanUnloadDLLNow());
    EXPECT_EQ(b->Release(), 0u);
    EXPECT_TRUE(CanUnloadDLLNow());
}

// Works without the fixture, whose own library would keep the live count above zero at the end.
TEST(Exports, EachLibraryIsANewObjectAndANullManagerIsStored) {
    FakeManager manager;
    IEffectLibrary* first = GetEffectLibraryWithManager(&manager);
    IEffectLibrary* second = GetEffectLibraryWithManager(nullptr);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    // The manager is stored once for the whole library, not per object: the second call's null
    // replaced the first one's manager although that object is still alive.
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
    // Made-up addresses that are compared and never dereferenced; they only tell the two managers
    // apart.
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
            // Either mark is right, because the other thread may store its manager between this
            // thread's store and its read. Null or a mixed value counts as wrong.
            if (p != managers[0].mark && p != managers[1].mark) ++wrong;
            library->Release();
        }
    };
    // The threads reach the managers and the counter by reference, so both are joined before those
    // locals go away.
    std::thread a(run, 0), b(run, 1);
    a.join();
    b.join();
    EXPECT_EQ(wrong.load(), 0);
    // Clears the stored pointer before the managers it may point to go out of scope.
    InitLibHalcrest(nullptr);
    EXPECT_TRUE(CanUnloadDLLNow());
}

}  // namespace
