// The adapter host object and its GL services, without a host bundle.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "AEHost.h"
#include "AdobeHost.h"

using namespace adobehost;

namespace {

// Exercises CAEHost against a simulated application: interface queries, memory, frames of the
// input layer, version queries, button geometry, the GPU log and the forwarding of GL requests.
// Use() builds the simulator first and the host over its data, then resets the static format and
// orientation that all hosts share, so a test changes those statics after Use(). Live handles,
// checked-out layers, recorded calls and faults in the simulator show whether the host gave back
// what it took. GL requests go to a RecordingManager that creates nothing, which leaves the
// failure paths and the call order to be checked.
class AEHostTest : public ::testing::Test {
protected:
    void SetUp() override { Use(PremiereProCC()); }
    // The host must go while the simulator is alive, because its last Release() returns leftover
    // blocks there. A test that has already released it sets the pointer to null.
    void TearDown() override {
        if (aeHost) aeHost->Release();
    }
    // Sets the application statics as a global set-up in that application would.
    void Use(const AppProfile& profile) {
        // The old host goes before its simulator is replaced, since releasing it may still return
        // memory to that simulator.
        if (aeHost) aeHost->Release();
        sim = std::make_unique<AdobeHost>(profile);
        sim->PrepareCommand();
        aeHost = new CAEHost(&sim->InData(), &sim->OutData(), sim->Params(), sim->Output(), g_nEffectID);
        aeHost->SetAppInfo();
        // These are static members and outlive a host, so a value set by an earlier test would
        // otherwise carry over into this one.
        CAEHost::m_pfNativeFormat = PF_ARGB8;
        CAEHost::m_bFlippedFlag = true;
    }
    // The layer is sized first because that determines the pixel buffer. Bytes then count up from
    // 0, wrapping after 255, so in these small layers a misplaced byte shows.
    void FillInput(int width, int height) {
        sim->SetInputLayer(width, height);
        auto& pixels = sim->InputPixels();
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i);
    }

    std::unique_ptr<AdobeHost> sim;
    CAEHost* aeHost = nullptr;
};

TEST_F(AEHostTest, AnswersHostInterfacesButNotTheSecondGLInterface) {
    void* out = nullptr;
    // Refused although the class derives from IVideoHostGL2, and the output pointer is null after
    // the refusal.
    EXPECT_EQ(aeHost->QueryInterface(IID_VideoHostGL2, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    for (const _GUID& iid : {IID_IUnknown, IID_VideoHost, IID_VideoHostGL}) {
        ASSERT_EQ(aeHost->QueryInterface(iid, &out), S_OK);
        // The three identifiers give one and the same address, that of the IVideoHostGL2 base.
        EXPECT_EQ(out, static_cast<IVideoHostGL2*>(aeHost));
        // Balances the reference that the successful query added.
        static_cast<IUnknown*>(out)->Release();
    }
    ASSERT_EQ(aeHost->QueryInterface(IID_MemoryAllocator, &out), S_OK);
    EXPECT_EQ(out, static_cast<IMemoryAllocator*>(aeHost));
    // The allocator is a separate base class but shares the reference count: after this release
    // the fixture's own reference is the one left.
    EXPECT_EQ(static_cast<IMemoryAllocator*>(out)->Release(), 1u);
}

// With no effect to ask, the queries give neutral answers: null, false, 0, or -1 for the input
// index. GlobalSetup() reports an error instead.
TEST_F(AEHostTest, WithoutHostBundleThereIsNoEffect) {
    EXPECT_EQ(aeHost->GetEffect(), nullptr);
    EXPECT_FALSE(aeHost->HasPresets());
    EXPECT_FALSE(aeHost->HasSecondInput());
    EXPECT_EQ(aeHost->GetSecondInputIndex(), -1);
    EXPECT_EQ(CAEHost::GetPresetCount(nullptr), 0u);
    EXPECT_FALSE(aeHost->IsEffectUsesTimeAccess());
    EXPECT_EQ(aeHost->GlobalSetup(), PF_Err_INTERNAL_STRUCT_DAMAGED);
}

TEST_F(AEHostTest, PictureStrideIsRoundedToTheAlignment) {
    struct Case {
        int width, bytesPerPixel, stride;
    };
    // The alignment depends on the pixel size: 3 pixels of 3 bytes make 9, rounded to 12, while 2
    // pixels of 5 bytes make 10, rounded to 16 and not to 12. Rows that already fit, such as 3 *
    // 16 = 48, stay as they are.
    const Case cases[] = {{3, 3, 12}, {3, 16, 48}, {3, 4, 12}, {5, 1, 8}, {2, 5, 16}, {1, 1, 4}, {7, 2, 16}};
    for (const Case& c : cases) {
        uint8_t* picture = nullptr;
        int stride = 0;
        ASSERT_TRUE(aeHost->AllocatePicture(&picture, c.width, 2, c.bytesPerPixel, &stride)) << c.width;
        EXPECT_EQ(stride, c.stride) << c.width << " x " << c.bytesPerPixel;
        aeHost->FreePicture(picture);
    }
    EXPECT_EQ(sim->LiveHandles(), 0u);
}

TEST_F(AEHostTest, PictureRequestsOutsideTheRangesFail) {
    struct Case {
        int width, height, bytesPerPixel;
        bool strideOut;
    };
    // Each row breaks one condition. Pixels may have 1 to 16 bytes, so 0 and 17 fail, and the
    // stride output is required. In the last row (1 << 30) * 16 bytes per line no longer fits in
    // 32 bits.
    const Case cases[] = {{0, 2, 4, true}, {2, 0, 4, true}, {-1, 2, 4, true}, {2, 2, 0, true},
                          {2, 2, 17, true}, {2, 2, 4, false}, {1 << 30, 4, 16, true}};
    for (const Case& c : cases) {
        // Starts as a non-null value, so the null check below proves that a failed call clears the
        // output.
        uint8_t* picture = reinterpret_cast<uint8_t*>(1);
        int stride = -5;
        EXPECT_FALSE(aeHost->AllocatePicture(&picture, c.width, c.height, c.bytesPerPixel,
                                             c.strideOut ? &stride : nullptr));
        EXPECT_EQ(picture, nullptr);
    }
    EXPECT_FALSE(aeHost->AllocatePicture(nullptr, 2, 2, 4, nullptr));
    EXPECT_EQ(sim->LiveHandles(), 0u);
}

TEST_F(AEHostTest, FreeTakesOnlyBlocksItHandedOut) {
    void* a = nullptr;
    void* b = nullptr;
    ASSERT_TRUE(aeHost->Allocate(&a, 16));
    ASSERT_TRUE(aeHost->Allocate(&b, 32));
    EXPECT_EQ(sim->LiveHandles(), 2u);
    // The address of a local variable, which the host never handed out. Free() must recognise its
    // own blocks and ignore this one, as it ignores null.
    int stranger = 0;
    aeHost->Free(&stranger);
    aeHost->Free(nullptr);
    EXPECT_EQ(sim->LiveHandles(), 2u);
    aeHost->Free(a);
    EXPECT_EQ(sim->LiveHandles(), 1u);
    EXPECT_EQ(aeHost->GetAllocationCount(), 1u);
    // The first Free() also dropped the host's record of the block, so this call finds nothing and
    // b stays allocated. TearDown() then covers the return of b.
    aeHost->Free(a);  // twice: already gone
    EXPECT_EQ(sim->LiveHandles(), 1u);
}

TEST_F(AEHostTest, BlocksLeftBehindGoBackToTheApplication) {
    void* block = nullptr;
    ASSERT_TRUE(aeHost->Allocate(&block, 64));
    uint8_t* picture = nullptr;
    int stride = 0;
    ASSERT_TRUE(aeHost->AllocatePicture(&picture, 4, 4, 4, &stride));
    EXPECT_EQ(sim->LiveHandles(), 2u);
    // Drops the last reference. The plain block and the picture are both still out, and destroying
    // the host must return both.
    aeHost->Release();
    // Keeps TearDown() from releasing the host a second time.
    aeHost = nullptr;
    EXPECT_EQ(sim->LiveHandles(), 0u);
}

TEST_F(AEHostTest, MemoryWithoutHandleCallbacksUsesTheClassicCalls) {
    // Without this table the host cannot ask the application for handles. LiveHandles() therefore
    // stays 0, while the host's own count still follows the block.
    sim->InData().utils = nullptr;
    void* block = nullptr;
    ASSERT_TRUE(aeHost->Allocate(&block, 100));
    // Writes the full requested size to show that the block is usable to its end.
    std::memset(block, 7, 100);
    EXPECT_EQ(sim->LiveHandles(), 0u);
    aeHost->Free(block);
    EXPECT_EQ(aeHost->GetAllocationCount(), 0u);
}

// ---------------------------------------------------------------------------
// Frames of the input layer at another time.

TEST_F(AEHostTest, PremiereFrameInBGRAIsAReversedCopyInSourceRowOrder) {
    // Set after SetUp() has run Use(), which would overwrite both statics.
    CAEHost::m_pfNativeFormat = PF_BGRA8;
    CAEHost::m_bFlippedFlag = false;
    FillInput(3, 2);
    RenderInfo info{};
    // The flags say which field of the record holds the wanted position; here it is the frame
    // index, not the time.
    info.flags = RI_FrameIndex;
    info.frameIndex = 5;
    FrameParams frame{};
    void* record = aeHost->GetFrame(&info, &frame);
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(sim->Called("checkout_param 0 5"));
    EXPECT_EQ(sim->CheckedOutLayers(), 0) << "the copy is independent of the layer";
    EXPECT_EQ(frame.width, 3);
    EXPECT_EQ(frame.height, 2);
    EXPECT_EQ(frame.format, PF_BGRA8);
    EXPECT_EQ(frame.flipped, 0);
    EXPECT_EQ(frame.bytesPerPixel, 4);
    const auto& src = sim->InputPixels();
    // Source rows are packed, 3 pixels * 4 bytes = 12, while the copy is walked by its own stride.
    // Byte c of a pixel comes from source byte 3 - c, so the first pixel 0, 1, 2, 3 arrives as 3,
    // 2, 1, 0.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(frame.pixels[static_cast<ptrdiff_t>(y) * frame.stride + 4 * x + c],
                          src[static_cast<size_t>(y) * 12 + 4 * x + (3 - c)]);
    // Gives back the memory of the copy and clears the pointer, so the caller's record no longer
    // refers to it.
    EXPECT_TRUE(aeHost->ReleaseFrame(record, &frame));
    EXPECT_EQ(frame.pixels, nullptr);
    EXPECT_EQ(sim->LiveHandles(), 0u);
}

TEST_F(AEHostTest, PremiereFrameInARGBIsAPlainCopyDescribedBottomUp) {
    // Relies on the statics Use() has set: ARGB format and the flipped flag on.
    FillInput(2, 3);
    RenderInfo info{};
    info.flags = RI_Time;
    info.time = 0.5;  // 15 units at scale 30
    FrameParams frame{};
    void* record = aeHost->GetFrame(&info, &frame);
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(sim->Called("checkout_param 0 15"));
    EXPECT_EQ(frame.format, PF_ARGB8);
    EXPECT_EQ(frame.flipped, 1);
    // With a negative stride the pixel pointer stands at the last row in memory and each step goes
    // backwards. Logical row 0 is therefore source row 2, at offset 2 * 8 = 16; the bytes within a
    // row keep their order.
    ASSERT_LT(frame.stride, 0);
    const auto& src = sim->InputPixels();
    for (int y = 0; y < 3; ++y)  // logical row y holds source row (height - 1 - y)
        EXPECT_EQ(std::memcmp(frame.pixels + static_cast<ptrdiff_t>(y) * frame.stride, &src[(2 - y) * 8], 8), 0);
    EXPECT_TRUE(aeHost->ReleaseFrame(record, &frame));
    EXPECT_EQ(sim->LiveHandles(), 0u);
}

TEST_F(AEHostTest, OtherApplicationsGetTheLayerItselfUntilRelease) {
    Use(AfterEffects());
    FillInput(4, 2);
    RenderInfo info{};
    FrameParams frame{};
    frame.flipped = 1;
    void* record = aeHost->GetFrame(&info, &frame);
    ASSERT_NE(record, nullptr);
    // No copy is made here: the frame points straight into the application's layer, with its row
    // size of 4 * 4 = 16 bytes.
    EXPECT_EQ(frame.pixels, sim->InputPixels().data());
    EXPECT_EQ(frame.stride, 16);
    EXPECT_EQ(frame.format, PF_ARGB8);
    EXPECT_EQ(frame.bytesPerPixel, 4);
    EXPECT_EQ(frame.flipped, 1) << "left as the caller set it";
    // The layer has to stay checked out for as long as the caller uses its pixels. ReleaseFrame()
    // checks it in, so each GetFrame() that succeeds needs its release.
    EXPECT_EQ(sim->CheckedOutLayers(), 1);
    EXPECT_TRUE(aeHost->ReleaseFrame(record, &frame));
    EXPECT_EQ(sim->CheckedOutLayers(), 0);
    EXPECT_EQ(sim->LiveHandles(), 0u);
}

// The simulated application reports the misuse a real one would punish.
TEST_F(AEHostTest, SimulatedApplicationReportsHandleAndSuiteMisuse) {
    PF_Handle handle = sim->NewHandle(8);
    ASSERT_NE(sim->LockHandle(handle), nullptr);
    EXPECT_EQ(sim->LockCount(handle), 1);
    sim->UnlockHandle(handle);
    // The first unlock balanced the lock; this one has nothing to undo and is the first fault
    // reported.
    sim->UnlockHandle(handle);
    sim->DisposeHandle(handle);
    sim->DisposeHandle(handle);
    // Has the shape of a handle, a pointer to a pointer, but did not come from NewHandle().
    void* stranger[1] = {nullptr};
    sim->DisposeHandle(stranger);
    const std::vector<std::string> expected = {"unlock of a handle that is not locked", "dispose of a freed handle",
                                               "dispose of a foreign handle"};
    // Compares the whole list, so the correct calls above must have added nothing and the faults
    // must come in this order.
    EXPECT_EQ(sim->Faults(), expected);
    // This suite was not acquired in the test, so releasing it returns an error and adds the
    // fourth fault.
    EXPECT_NE(sim->ReleaseSuite(kPFHandleSuite, 2), 0);
    EXPECT_EQ(sim->Faults().size(), 4u);
    // Lets one more allocation through and makes the next one fail.
    sim->FailAllocationsAfter(1);
    PF_Handle first = sim->NewHandle(4);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(sim->NewHandle(4), nullptr);
    sim->DisposeHandle(first);
}

// A bottom-up layer of float pixels: the size of its rows, not their sign,
// tells the pixel size.
TEST_F(AEHostTest, BottomUpFloatLayerIsDescribedAsFloat) {
    Use(AfterEffects());
    // The row layout is chosen before the layer is set, so that the layer is laid out bottom-up.
    sim->SetRowLayout(0, true);
    sim->SetInputLayer(8, 2);  // rows of 32 bytes: 2 float pixels
    // Narrows the layer without touching its row size: 32 bytes over 2 pixels gives 16 bytes per
    // pixel, which means float. Dividing the signed row size of -32 would give -16 and match no
    // format.
    sim->InputLayer().u.ld.width = 2;
    RenderInfo info{};
    FrameParams frame{};
    void* record = aeHost->GetFrame(&info, &frame);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(frame.stride, -32);
    EXPECT_EQ(frame.bytesPerPixel, 16);
    EXPECT_EQ(frame.format, PF_ARGB32F);
    EXPECT_TRUE(aeHost->ReleaseFrame(record, &frame));
    EXPECT_TRUE(sim->Faults().empty());
}

TEST_F(AEHostTest, FrameTimesOutsideTheRangeAreHeldAtItsEnds) {
    struct Case {
        uint32_t flags;
        int32_t frameIndex;
        double time;
        const char* checkout;
    };
    // The results are limited to the signed 32-bit range: the extreme indices and times stop at
    // its ends, and a time that is not a number becomes 0. The lowest index is written as
    // -0x7FFFFFFF - 1 because 2147483648 does not fit a 32-bit int before it is negated.
    const Case cases[] = {
        {RI_FrameIndex, 0x7FFFFFFF, 0, "checkout_param 0 2147483647"},
        {RI_FrameIndex, -0x7FFFFFFF - 1, 0, "checkout_param 0 -2147483648"},
        {RI_Time, 0, 1e300, "checkout_param 0 2147483647"},
        {RI_Time, 0, -1e300, "checkout_param 0 -2147483648"},
        {RI_Time, 0, std::nan(""), "checkout_param 0 0"},
    };
    // A step above 1 pushes the extreme frame indices past 32 bits once they are scaled, so a
    // result that wrapped round would show.
    sim->InData().time_step = 3;
    FillInput(2, 2);
    for (const Case& c : cases) {
        RenderInfo info{};
        info.flags = c.flags;
        info.frameIndex = c.frameIndex;
        info.time = c.time;
        FrameParams frame{};
        // Several rows expect the same call text, so a call left from an earlier row would let a
        // later one pass.
        sim->ClearCalls();
        void* record = aeHost->GetFrame(&info, &frame);
        EXPECT_TRUE(sim->Called(c.checkout)) << c.checkout;
        EXPECT_TRUE(aeHost->ReleaseFrame(record, &frame));
    }
    EXPECT_EQ(sim->LiveHandles(), 0u);
}

TEST_F(AEHostTest, AnEmptyLayerGivesNoFrameAndLeavesNothingBehind) {
    // Covers both ways of delivering a frame: the copy made for Premiere Pro and the direct layer
    // of the other applications.
    for (const AppProfile& profile : {PremiereProCC(), AfterEffects()}) {
        Use(profile);
        // The width is zero and the height is not, so one empty dimension is enough to refuse the
        // frame. The checks below show that the layer went back and no memory was kept.
        sim->SetInputLayer(0, 4);
        RenderInfo info{};
        FrameParams frame{};
        EXPECT_EQ(aeHost->GetFrame(&info, &frame), nullptr) << profile.label;
        EXPECT_EQ(sim->CheckedOutLayers(), 0) << profile.label;
        EXPECT_EQ(sim->LiveHandles(), 0u) << profile.label;
    }
    FrameParams frame{};
    EXPECT_EQ(aeHost->GetFrame(nullptr, &frame), nullptr);
    EXPECT_FALSE(aeHost->ReleaseFrame(nullptr, &frame));
}

// ---------------------------------------------------------------------------
// Application and version queries.

TEST_F(AEHostTest, VersionTestsFollowTheInterfaceVersion) {
    struct Case {
        A_long applId;
        A_short major, minor;
        bool cs4, cs6, cc;
    };
    // For Premiere Pro the answers change at interface versions 12.5, 13.2 and 13.4, and the rows
    // sit on those limits or just below. Major version 14 answers no to all three tests, and so do
    // the other applications, even at 13.4.
    const Case cases[] = {
        {PF_ApplId_PremierePro, 12, 4, false, false, false}, {PF_ApplId_PremierePro, 12, 5, true, false, false},
        {PF_ApplId_PremierePro, 13, 0, true, false, false},  {PF_ApplId_PremierePro, 13, 2, true, true, false},
        {PF_ApplId_PremierePro, 13, 4, true, true, true},    {PF_ApplId_PremierePro, 14, 0, false, false, false},
        {PF_ApplId_AfterEffects, 13, 4, false, false, false}, {PF_ApplId_PremiereElements, 13, 4, false, false, false},
    };
    for (const Case& c : cases) {
        sim->InData().appl_id = c.applId;
        sim->InData().version = {c.major, c.minor};
        // The version tests are static and work from what SetAppInfo() stored, so it has to run
        // again after each change of the command data.
        aeHost->SetAppInfo();
        EXPECT_EQ(CAEHost::IsPremiereCS4andAbove(), c.cs4) << c.major << "." << c.minor;
        EXPECT_EQ(CAEHost::IsPremiereCS6andAbove(), c.cs6) << c.major << "." << c.minor;
        EXPECT_EQ(CAEHost::IsPremiereCCandAbove(), c.cc) << c.major << "." << c.minor;
    }
}

TEST_F(AEHostTest, HostNameAndCommandLockFollowTheApplication) {
    struct Case {
        AppProfile profile;
        const char* name;
        bool locked;
    };
    // An unknown application id gets the Premiere Pro name but not its lock, so the name alone
    // does not tell whether commands are serialised.
    const Case cases[] = {{PremiereProCS6(), "Adobe Premiere Pro", true},
                          {AfterEffects(), "Adobe After Effects", false},
                          {PremiereElements(), "Adobe Premiere Elements", false},
                          {{"Other", 0x12345678, 13, 4, 1, 0}, "Adobe Premiere Pro", false}};
    for (const Case& c : cases) {
        Use(c.profile);
        const HostInfo info = aeHost->GetHostInfo();
        EXPECT_STREQ(info.name, c.name);
        EXPECT_EQ(info.flags, 3);
        EXPECT_EQ(info.sequenceId, 0);
        EXPECT_EQ(aeHost->GetGlobCritSect() != nullptr, c.locked) << c.name;
    }
}

TEST_F(AEHostTest, ButtonRectanglesAndStrictHitTests) {
    // For Premiere Pro the button starts 36 right of and 1 below the given point and measures 60 x
    // 17: 10 + 36 = 46, 46 + 60 = 106, 21 + 17 = 38.
    const tagRECT info = CAEHost::GetButtonRect({10, 20}, 0);
    EXPECT_EQ(info.left, 46);
    EXPECT_EQ(info.top, 21);
    EXPECT_EQ(info.right, 106);
    EXPECT_EQ(info.bottom, 38);
    const tagRECT help = CAEHost::GetButtonRect({10, 20}, 1);
    // The second button begins 70 after the first: 46 + 70 = 116, which leaves a gap of 10.
    EXPECT_EQ(help.left, 116);
    Use(AfterEffects());
    // After Effects does not get the offset of 36: 10 + 70 = 80. The result depends on the current
    // application although the method is static.
    EXPECT_EQ(CAEHost::GetButtonRect({10, 20}, 1).left, 80);

    const tagRECT r = {0, 0, 10, 10};
    const PF_LRect lr = {0, 0, 10, 10};
    // One point on each of the four edges. A point on an edge counts as outside, for both
    // rectangle types.
    for (const tagPOINT p : {tagPOINT{0, 5}, tagPOINT{10, 5}, tagPOINT{5, 0}, tagPOINT{5, 10}}) {
        EXPECT_FALSE(CAEHost::PointInRect(p, r)) << p.x << "," << p.y;
        EXPECT_FALSE(CAEHost::PointInRect(p, lr)) << p.x << "," << p.y;
    }
    EXPECT_TRUE(CAEHost::PointInRect(tagPOINT{1, 9}, r));
    EXPECT_TRUE(CAEHost::PointInRect(tagPOINT{9, 1}, lr));
}

TEST_F(AEHostTest, AppColoursScaleToUnitRange) {
    const DRAWBOT_ColorRGBA c = CAEHost::AppColorToDRAWBOTColor({65535, 0, 32768});
    EXPECT_FLOAT_EQ(c.red, 1.0f);
    EXPECT_FLOAT_EQ(c.green, 0.0f);
    // 32768 / 65535 is slightly more than one half, hence the tolerance. The source colour has no
    // alpha, so the result is made opaque.
    EXPECT_NEAR(c.blue, 0.5f, 1e-4);
    EXPECT_FLOAT_EQ(c.alpha, 1.0f);
}

TEST_F(AEHostTest, BackgroundColourComesFromTheAppSuite) {
    PF_App_Color colour = {1, 2, 3};
    EXPECT_EQ(aeHost->AcquireBackgroundColor(&colour), PF_Err_NONE);
    EXPECT_EQ(colour.red, 0x1D1D);
    sim->SetSuiteMode(kPFAppSuite, SuiteMode::Failing);
    // The suite can be acquired but its call fails, and that error code reaches the caller
    // unchanged.
    EXPECT_EQ(aeHost->AcquireBackgroundColor(&colour), kSuiteFailure);
    sim->SetSuiteMode(kPFAppSuite, SuiteMode::Missing);
    EXPECT_NE(aeHost->AcquireBackgroundColor(&colour), PF_Err_NONE);
    // Suites have to be released on the failing path too, not just after a success.
    EXPECT_EQ(sim->OpenSuites(), 0);
}

TEST_F(AEHostTest, BundleVersionIsEmptyWithoutTheKey) { EXPECT_TRUE(CAEHost::getAdobeBundleVersion().IsEmpty()); }

// ---------------------------------------------------------------------------
// The GPU log.

std::string Log(VideoHostGL& host, unsigned kind) {
    char buffer[2048];
    // A non-zero fill, so the returned string ends where GetGPULog() itself wrote a terminator and
    // not at a zero that happened to be there.
    std::memset(buffer, 0x7F, sizeof(buffer));
    host.GetGPULog(kind, buffer, sizeof(buffer));
    return buffer;
}

TEST_F(AEHostTest, ShaderErrorLogStates) {
    // Logging is on from the start. ABSENT means that it is on with no error recorded, while the
    // other text means that it has been stopped. The comparison is exact, so the spelling in the
    // expected text must match the host's.
    EXPECT_EQ(Log(*aeHost, 4), "GL Shader errors: ABSENT\n");
    aeHost->StopGPULogs();
    EXPECT_EQ(Log(*aeHost, 4), "GL Shader errors: NOT AVALIABLE\n");
    aeHost->StartGPULogs();
    EXPECT_EQ(Log(*aeHost, 2), "OpenGL extensions:\n") << "no manager: the heading only";
    EXPECT_EQ(Log(*aeHost, 1), "") << "no log name";
}

TEST_F(AEHostTest, ShortBufferGetsTheTextWithoutTerminator) {
    char buffer[8];
    std::memset(buffer, 'x', sizeof(buffer));
    aeHost->GetGPULog(4, buffer, 5);
    // Five characters were copied and the sixth byte is still the fill. The length is passed
    // explicitly because the buffer holds no terminator.
    EXPECT_EQ(std::string(buffer, 6), "GL Shx");
    // The full text is built regardless of the caller's buffer, so its size tells how much room is
    // needed.
    EXPECT_EQ(aeHost->BuildGPULog(4).size(), std::strlen("GL Shader errors: ABSENT\n"));
}

// A resource manager that records what reaches it; its programs never build.
class RecordingManager : public IResourceManagerGL {
public:
    // Refuses every interface, so the host finds no extension of the basic manager here.
    int32_t QueryInterface(const _GUID&, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The count is constant because the object lives on the test's stack and must not delete
    // itself.
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    IGLContext* GetContext(CGLContextObj) override {
        calls.push_back("GetContext");
        return nullptr;
    }
    void ReleaseContext(IGLContext*) override { calls.push_back("ReleaseContext"); }
    bool SetRenderTarget(IGLContext*, const TextureParams* target, unsigned long, bool, bool) override {
        calls.push_back(target ? "SetRenderTarget texture" : "SetRenderTarget default");
        return false;
    }
    bool DumpMultisampledRT(IGLContext*, const TextureParams*) override {
        calls.push_back("DumpMultisampledRT");
        return true;
    }
    bool Download(IGLContext*, const TextureParams*, int, int, int stride, void*) override {
        calls.push_back("Download " + std::to_string(stride));
        return true;
    }
    void* Reserved10() override { return nullptr; }
    TextureParams CreateTexture(IGLContext*, const char*, int w, int h, PixelFormat format, void*, int, bool flipped,
                                bool*) override {
        calls.push_back("CreateTexture " + std::to_string(w) + "x" + std::to_string(h) + " flipped " +
                        std::to_string(flipped));
        // Returns the format and width but no texture object, so the host has to tell a filled
        // record from a created texture.
        TextureParams t{};
        t.format = format;
        t.width = w;
        return t;  // no texture object: creation failed
    }
    IGLBuffer* CreateBuffer(IGLContext*, const char*, int, unsigned, void*, bool*) override {
        calls.push_back("CreateBuffer");
        return nullptr;
    }
    IGLQueryObject* CreateQueryObject(IGLContext*, const char*, bool*) override {
        calls.push_back("CreateQueryObject");
        return nullptr;
    }
    IGLShader* CreateShader(IGLContext*, const char*, const char*, const char*, int, int, int, int, int, int, int64_t,
                            int64_t, int64_t, char* errorText, int errorSize) override {
        // Keeps the size for the tests instead of adding an entry to calls. The message is written
        // only if the host supplied a buffer.
        lastErrorSize = errorSize;
        if (errorText) std::strcpy(errorText, "syntax error");
        return nullptr;
    }
    void FreeBuffer(IGLBuffer*) override { calls.push_back("FreeBuffer"); }
    void FreeTexture(TextureParams&) override { calls.push_back("FreeTexture"); }
    void FreeQueryObject(IGLQueryObject*) override { calls.push_back("FreeQueryObject"); }
    void FreeShader(IGLShader*) override { calls.push_back("FreeShader"); }
    void CleanUp() override { calls.push_back("CleanUp"); }
    void* Reserved20() override { return nullptr; }

    std::vector<std::string> calls;
    int lastErrorSize = 0;
};

TEST_F(AEHostTest, GLRequestsGoToTheResourceManager) {
    TextureParams texture{};
    IGLBuffer* buffer = nullptr;
    IGLQueryObject* query = nullptr;
    GPUCaps caps{};
    // Without a manager every request fails.
    EXPECT_FALSE(aeHost->CreateTexture(nullptr, &texture, "t", 4, 2, PF_BGRA8, nullptr, 16, nullptr));
    EXPECT_FALSE(aeHost->CreateBuffer(nullptr, buffer, "b", 16, 0, nullptr, nullptr));
    EXPECT_FALSE(aeHost->DumpTexture(nullptr, texture, 4, 2, 16, nullptr));
    EXPECT_EQ(aeHost->BeginOpenGL(nullptr, false), nullptr);
    EXPECT_FALSE(aeHost->GetEffectCaps(nullptr, caps));

    RecordingManager manager;
    aeHost->SetRManagerGL(&manager);
    // A missing output record is refused before the manager is reached; the expected list below
    // holds a single CreateTexture.
    EXPECT_FALSE(aeHost->CreateTexture(nullptr, nullptr, "t", 4, 2, PF_BGRA8, nullptr, 16, nullptr));
    EXPECT_FALSE(aeHost->CreateTexture(nullptr, &texture, "t", 4, 2, PF_ARGB8, nullptr, 16, nullptr));
    EXPECT_EQ(texture.format, PF_ARGB8) << "the record is filled";
    EXPECT_FALSE(aeHost->CreateBuffer(nullptr, buffer, "b", 16, 0, nullptr, nullptr));
    EXPECT_FALSE(aeHost->CreateQueryObject(nullptr, query, "q", nullptr));
    aeHost->FreeBuffer(nullptr);
    aeHost->FreeTexture(texture);
    aeHost->FreeQueryObject(nullptr);
    aeHost->FreeShader(nullptr);
    EXPECT_FALSE(aeHost->SetRenderTarget(nullptr, nullptr, 0, false, false));
    // A null texture stops in the host, unlike the null target of SetRenderTarget() above, which
    // is passed on as the default target.
    EXPECT_FALSE(aeHost->DumpMultisampledRT(nullptr, nullptr));
    EXPECT_TRUE(aeHost->DumpMultisampledRT(nullptr, &texture));
    EXPECT_TRUE(aeHost->DumpTexture(nullptr, texture, 4, 2, 16, nullptr));
    EXPECT_FALSE(aeHost->DumpTextureToPlanes(nullptr, texture, 4, 2, 16, nullptr, nullptr, nullptr, nullptr))
        << "the manager offers no plane read-back";
    EXPECT_EQ(aeHost->BeginOpenGL(nullptr, false), nullptr) << "the manager gave no context";
    IGLContext* none = nullptr;
    // With no context there is nothing to give back, so no ReleaseContext appears in the list.
    aeHost->EndOpenGL(none, nullptr, false);
    EXPECT_EQ(aeHost->GetGlobalLogger(), nullptr);
    // The complete record in order. Calls missing from it were answered by the host itself.
    const std::vector<std::string> expected = {
        "CreateTexture 4x2 flipped 0", "CreateBuffer",           "CreateQueryObject",      "FreeBuffer",
        "FreeTexture",                 "FreeQueryObject",        "FreeShader",             "SetRenderTarget default",
        "DumpMultisampledRT",          "Download 16",            "GetContext"};
    EXPECT_EQ(manager.calls, expected);
    // The manager is a local variable and is gone before TearDown() releases the host, so it must
    // be detached here.
    aeHost->SetRManagerGL(nullptr);
}

// Without a manager, or with one that lacks the external-context interface,
// the application's context cannot be used.
TEST_F(AEHostTest, ExternalContextNeedsTheManagersInterface) {
    // An invented handle value; it is only passed along and must not be dereferenced.
    GLContext context = {reinterpret_cast<CGLContextObj>(0x1234)};
    RecordingManager manager;
    for (IResourceManagerGL* m : {static_cast<IResourceManagerGL*>(nullptr), static_cast<IResourceManagerGL*>(&manager)}) {
        aeHost->SetRManagerGL(m);
        EXPECT_FALSE(aeHost->StartUsingExternalContext(context));
        EXPECT_FALSE(aeHost->FinishUsingExternalContext(context));
        EXPECT_EQ(aeHost->BeginOpenGLWithExternalContext(context), nullptr);
        // Any non-null value will do: it shows that the pointer is cleared even though there is
        // nothing to end.
        IGLContext* gl = reinterpret_cast<IGLContext*>(0x99);
        aeHost->EndOpenGLWithExternalContext(gl);
        EXPECT_EQ(gl, nullptr) << "the caller's pointer is cleared";
        aeHost->ContextLock(context);
        aeHost->ContextUnlock(context);
        EXPECT_EQ(aeHost->GetResourceManagerGLExternalContext(), nullptr);
    }
    // The manager may be asked for its interface, which is not recorded, but no context or other
    // GL request may reach it.
    EXPECT_TRUE(manager.calls.empty());
    aeHost->SetRManagerGL(nullptr);
}

TEST_F(AEHostTest, FailedProgramsAreLoggedUnderTheirTexts) {
    RecordingManager manager;
    aeHost->SetRManagerGL(&manager);
    // A non-null start value, so the null below shows that a failed build clears the caller's
    // pointer.
    IGLShader* shader = reinterpret_cast<IGLShader*>(1);
    // Binary data without a terminator, so its length of 4 is passed along; the fragment text is
    // passed with its 13 characters.
    const char vertex[] = {1, 2, 3, 4};
    const char fragment[] = "void main(){}";
    EXPECT_FALSE(aeHost->CreateShader(nullptr, shader, vertex, fragment, nullptr, 4, 13, 0, 0, 0, 0, 0, 0, 0));
    EXPECT_EQ(shader, nullptr);
    EXPECT_EQ(manager.lastErrorSize, 1023);
    // Again with the same texts: one entry, replaced.
    aeHost->CreateShader(nullptr, shader, vertex, fragment, nullptr, 4, 13, 0, 0, 0, 0, 0, 0, 0);
    const std::string log = Log(*aeHost, 4);
    // rfind() with position 0 matches at the very start only, which makes this a prefix test. The
    // count of 1 after two failures shows that the entry is keyed by the program texts.
    EXPECT_EQ(log.rfind("GL Shader errors: 1\nError #1:\nIn shader \"[", 0), 0u) << log;
    EXPECT_NE(log.find("syntax error\n"), std::string::npos);
    EXPECT_EQ(log.find("Error #2"), std::string::npos);

    // Removes the entry from above, so the last check can show that the failure during the stopped
    // state was not recorded.
    aeHost->ClearGPULog(4);
    aeHost->StopGPULogs();
    aeHost->CreateShader(nullptr, shader, vertex, fragment, nullptr, 4, 13, 0, 0, 0, 0, 0, 0, 0);
    // While logging is stopped the manager receives -1 as the size in place of 1023.
    EXPECT_EQ(manager.lastErrorSize, -1);
    aeHost->StartGPULogs();
    EXPECT_EQ(Log(*aeHost, 4), "GL Shader errors: ABSENT\n");
    aeHost->SetRManagerGL(nullptr);
}

}  // namespace
