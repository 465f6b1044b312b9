// The CPU test host: parameters from an effect, host frames, the counting
// allocator and its interface answers.
#include <TestFrame.h>
#include <VideoHostImpl.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

using TestHost::RGBA8;
using TestHost::TestFrame;
using TestHost::VideoHost;

// An effect with three parameters (slider 0.25, check on, colour) and two
// presets; only what the host reads is real.
class TableEffect : public IVideoEffect {
public:
    // Clears the output as well as refusing, so the caller is not left with a stale pointer.
    int32_t QueryInterface(const _GUID&, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The counts are fixed because the effect lives on the test's stack: no Release may delete it.
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    const char* GetName() override { return "Table"; }
    uint32_t GetCaps() override { return 0; }
    bool EnumParam(unsigned index, EffectParamSetup* out) override {
        // The first index past the end returns false, which is how a caller that counts upwards
        // learns there are three parameters.
        if (index >= 3) return false;
        const ParamType types[3] = {PT_Slider, PT_Check, PT_Color};
        out->def.type = types[index];
        // Only the value member that belongs to the parameter's type is written.
        if (index == 0) out->def.value.f = 0.25f;
        if (index == 1) out->def.value.raw = 1;
        if (index == 2) out->def.value.color = 0xFF0000FFu;
        return true;
    }
    bool Render(IVideoHost*, FrameParams*, FrameParams*, FrameParams*, RenderInfo*) override { return false; }
    const char* EnumPreset(unsigned index) override { return index < 2 ? "Preset" : nullptr; }
    bool EnumPresetData(unsigned preset, unsigned param, EffectParam* out) override {
        if (preset >= 2 || param >= 3 || !out) return false;
        // The presets differ in the slider, so the value read back tells which one was loaded:
        // 0.75 can only come from preset 1.
        if (param == 0) out->value.f = preset == 0 ? 0.5f : 0.75f;
        if (param == 1) out->value.raw = 0;
        // False here means one parameter without preset data, not a missing preset: LoadPreset
        // must still succeed and keep the default.
        if (param == 2) return false;  // this preset leaves the colour alone
        return true;
    }
};

TEST(VideoHost, ParametersFromDefaultsAndPresets) {
    VideoHost host;
    TableEffect effect;
    ASSERT_EQ(host.LoadDefaults(&effect), 3u);
    EffectParam p{};
    ASSERT_TRUE(host.GetParam(0, &p, PT_Slider));
    EXPECT_FLOAT_EQ(p.value.f, 0.25f);
    EXPECT_EQ(p.type, PT_Slider);
    ASSERT_TRUE(host.GetParam(1, &p, PT_Check));
    EXPECT_EQ(uint64_t{p.value.raw}, 1u);
    // Index 3 is one past the three loaded parameters. This request and the one without an output
    // must both be refused.
    EXPECT_FALSE(host.GetParam(3, &p, PT_Slider));
    EXPECT_FALSE(host.GetParam(0, nullptr, PT_Slider));

    ASSERT_TRUE(host.LoadPreset(&effect, 1));
    EXPECT_FLOAT_EQ(host.Value(0).value.f, 0.75f);
    EXPECT_EQ(uint64_t{host.Value(1).value.raw}, 0u);
    EXPECT_EQ(host.Value(2).value.color, 0xFF0000FFu);  // default kept
    EXPECT_EQ(host.Value(2).type, PT_Color);
    // There are presets 0 and 1 only, so loading number 2 has to fail.
    EXPECT_FALSE(host.LoadPreset(&effect, 2));

    host.SetSlider(0, 0.125f);
    host.SetPoint(5, 0.25f, 0.75f);  // grows the store
    EXPECT_FLOAT_EQ(host.Value(0).value.f, 0.125f);
    // Setting index 5 in a store of three makes it six long, so indices 3 and 4 now exist too
    // although nobody set them.
    EXPECT_EQ(host.ParamCount(), 6u);
    ASSERT_TRUE(host.GetParam(5, &p, PT_Point));
    EXPECT_FLOAT_EQ(p.value.pt[1], 0.75f);

    EffectParam v{};
    v.value.i = 4;
    v.type = PT_List;
    // Parameter 1 was a check. Storing a list value over it is accepted, so the store does not
    // hold a parameter to its earlier type.
    EXPECT_TRUE(host.SetParam(1, &v, false));
    EXPECT_EQ(host.Value(1).value.i, 4);
    EXPECT_FALSE(host.SetParam(1, nullptr, false));
}

TEST(VideoHost, FramesByIndexOrTime) {
    VideoHost host;
    // Each frame is filled with its own index, so the first byte of a served frame identifies it.
    // f0 needs no fill because new frames start at zero.
    TestFrame f0(2, 2, PF_BGRA8), f1(2, 2, PF_BGRA8), f2(2, 2, PF_BGRA8);
    f1.Fill8(RGBA8{1, 1, 1, 1});
    f2.Fill8(RGBA8{2, 2, 2, 2});
    host.SetClip({f0.Params(), f1.Params(), f2.Params()}, 25.0);

    struct Case {
        uint32_t flags;
        int frameIndex;
        double time;
        int expected;  // -1: no frame
    };
    // At 25 frames a second, 0.04 s is frame 1. With both flags set the index wins: 0.08 s would
    // be frame 2, but index 0 is served. Without flags there is no frame, even though index 1
    // exists. Indices 3 and -1 lie just outside the clip.
    const Case cases[] = {{RI_FrameIndex, 2, 0, 2}, {RI_Time, 0, 0.04, 1}, {RI_Time | RI_FrameIndex, 0, 0.08, 0},
                          {0, 1, 0.04, -1},         {RI_FrameIndex, 3, 0, -1}, {RI_FrameIndex, -1, 0, -1}};
    for (const Case& c : cases) {
        RenderInfo when{};
        when.size = sizeof(when);
        when.flags = c.flags;
        when.frameIndex = c.frameIndex;
        when.time = c.time;
        FrameParams out{};
        void* handle = host.GetFrame(&when, &out);
        if (c.expected < 0) {
            EXPECT_EQ(handle, nullptr);
            continue;
        }
        ASSERT_NE(handle, nullptr);
        EXPECT_EQ(out.pixels[0], c.expected);
        EXPECT_EQ(host.OutstandingFrames(), 1u);
        EXPECT_TRUE(host.ReleaseFrame(handle, &out));
        // Releasing clears the pixel pointer in the caller's params, so they cannot be used to
        // reach the frame afterwards.
        EXPECT_EQ(out.pixels, nullptr);
        EXPECT_FALSE(host.ReleaseFrame(handle, &out));  // given back twice
    }
    EXPECT_EQ(host.OutstandingFrames(), 0u);
    // One for each of the three served cases, from the second release at the end of the loop. The
    // refused cases skip it.
    EXPECT_EQ(host.BadFrameReleases(), 3u);
    // The log keeps what was asked for, served or not: the request without flags is logged as -1,
    // the one past the end as 3.
    EXPECT_EQ(host.FetchLog(), (std::vector<int>{2, 1, 0, -1, 3, -1}));
    EXPECT_EQ(host.GetFrame(nullptr, nullptr), nullptr);
}

// A clip read on demand: each frame served is taken from the source and
// given back to it once when the effect releases it; a frame the source
// does not have, or a time too far for any frame, gets no handle.
TEST(VideoHost, FramesFromAClipSource) {
    struct Source : TestHost::ClipSource {
        TestFrame frames[3] = {TestFrame(2, 2, PF_BGRA8), TestFrame(2, 2, PF_BGRA8), TestFrame(2, 2, PF_BGRA8)};
        std::vector<long> taken;
        std::vector<void*> given;
        void* Take(long index, FrameParams& frame) override {
            // Recorded before the range check, so a request for a frame the source lacks is still
            // seen in taken.
            taken.push_back(index);
            if (index >= 3) return nullptr;
            // BGRA8 keeps red in byte 2, which is why the test reads pixels[2]: 12 for frame 2, 11
            // for frame 1.
            frames[index].Fill8(RGBA8{uint8_t(10 + index), 0, 0, 255});
            frame = frames[index].Params();
            // The frame's address serves as the token, so given shows exactly which frame came
            // back.
            return &frames[index];
        }
        void Give(void* token) override { given.push_back(token); }
    } source;
    VideoHost host;
    // At 10 frames a second, 0.1 s is frame 1.
    host.SetClipSource(&source, 10.0);
    const auto when = [](uint32_t flags, int index, double time) {
        RenderInfo r{};
        r.size = sizeof(r);
        r.flags = flags;
        r.frameIndex = index;
        r.time = time;
        return r;
    };
    RenderInfo byIndex = when(RI_FrameIndex, 2, 0), byTime = when(RI_Time, 0, 0.1), missing = when(RI_FrameIndex, 3, 0),
               far = when(RI_Time, 0, 1e300);
    FrameParams a{}, b{}, c{};
    void* ha = host.GetFrame(&byIndex, &a);
    void* hb = host.GetFrame(&byTime, &b);
    ASSERT_NE(ha, nullptr);
    ASSERT_NE(hb, nullptr);
    EXPECT_EQ(a.pixels[2], 12);
    EXPECT_EQ(b.pixels[2], 11);
    EXPECT_EQ(host.GetFrame(&missing, &c), nullptr);
    EXPECT_EQ(host.GetFrame(&far, &c), nullptr);
    // The time of 1e300 is not in the list: it has to be refused before the source is asked,
    // because converting so large a value to an integer is undefined in C++.
    EXPECT_EQ(source.taken, (std::vector<long>{2, 1, 3}));
    EXPECT_EQ(host.OutstandingFrames(), 2u);
    // Released in the opposite order to the requests, to show that each handle leads to its own
    // token. The repeated release of ha must not give frame 2 back again, so given stays at two
    // entries.
    EXPECT_TRUE(host.ReleaseFrame(hb, &b));
    EXPECT_TRUE(host.ReleaseFrame(ha, &a));
    EXPECT_FALSE(host.ReleaseFrame(ha, &a));
    EXPECT_EQ(source.given, (std::vector<void*>{&source.frames[1], &source.frames[2]}));
    EXPECT_EQ(host.OutstandingFrames(), 0u);
}

TEST(VideoHost, AllocatorCountsBlocksAndPictures) {
    VideoHost host;
    void* out = nullptr;
    ASSERT_EQ(host.QueryInterface(IID_MemoryAllocator, &out), S_OK);
    // The pointer went through void, so this cast is right only if the host stored it as
    // IMemoryAllocator. The query also added a reference, which the Release at the end returns.
    auto* allocator = static_cast<IMemoryAllocator*>(out);

    void* block = nullptr;
    ASSERT_TRUE(allocator->Allocate(&block, 100));
    uint8_t* picture = nullptr;
    int stride = 0;
    ASSERT_TRUE(allocator->AllocatePicture(&picture, 5, 3, 16, &stride));
    // A row of 5 pixels of 16 bytes takes 80. The stride must be larger and a multiple of 32, so
    // 96 at the least.
    EXPECT_GT(stride, 5 * 16);
    EXPECT_EQ(stride % 32, 0);
    EXPECT_EQ(host.Allocator().LiveBlocks(), 1u);
    EXPECT_EQ(host.Allocator().LivePictures(), 1u);

    // A refused free leaves the block live, so it still has to be freed properly on the next
    // lines.
    allocator->FreePicture(static_cast<uint8_t*>(block));  // wrong kind: refused
    EXPECT_EQ(host.Allocator().BadFrees(), 1u);
    allocator->Free(block);
    allocator->FreePicture(picture);
    // Freeing null does nothing and does not count as a bad free: the count stays at 1 below.
    allocator->Free(nullptr);
    EXPECT_EQ(host.Allocator().LiveBlocks(), 0u);
    EXPECT_EQ(host.Allocator().LivePictures(), 0u);
    EXPECT_EQ(host.Allocator().BadFrees(), 1u);

    EXPECT_FALSE(allocator->AllocatePicture(&picture, 0, 3, 4, &stride));
    // picture still held the address freed above, so null here proves that a failed request clears
    // its output.
    EXPECT_EQ(picture, nullptr);
    host.Allocator().SetFailAll(true);
    EXPECT_FALSE(allocator->Allocate(&block, 8));
    EXPECT_EQ(block, nullptr);
    allocator->Release();
}

TEST(VideoHost, AnswersItsIdentifiers) {
    // Created with new because the last Release deletes it.
    VideoHost* host = new VideoHost();
    void* out = nullptr;
    EXPECT_EQ(host->QueryInterface(IID_VideoHost, &out), S_OK);
    // Compared as IVideoHost, since a base class pointer may differ from the address of the whole
    // object.
    EXPECT_EQ(out, static_cast<IVideoHost*>(host));
    EXPECT_EQ(host->QueryInterface(IID_IUnknown, &out), S_OK);
    // One reference from creation and one from each of the two successful queries. The refused
    // queries below must add none, so it is still 3 afterwards.
    EXPECT_EQ(host->RefCount(), 3u);
    EXPECT_EQ(host->QueryInterface(IID_VideoHostGL, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    host->OfferAllocator(false);
    EXPECT_EQ(host->QueryInterface(IID_MemoryAllocator, &out), E_NOINTERFACE);
    EXPECT_EQ(host->RefCount(), 3u);

    host->SetHostInfo("Render Tool", 0, 42);
    const HostInfo info = host->GetHostInfo();
    EXPECT_STREQ(info.name, "Render Tool");
    EXPECT_EQ(info.flags, 0);
    EXPECT_EQ(info.sequenceId, 42);

    // These three releases match the three references. The host must not be touched after the last
    // one.
    EXPECT_EQ(host->Release(), 2u);
    EXPECT_EQ(host->Release(), 1u);
    EXPECT_EQ(host->Release(), 0u);  // deleted; a leak shows under the sanitizers
}

}  // namespace
