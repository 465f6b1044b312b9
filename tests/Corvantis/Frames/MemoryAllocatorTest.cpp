/*
 * Checks that memory comes from the host's allocator when there is one and from the process
 * otherwise. The fake host hands its fake allocator out through QueryInterface, and the wrapper
 * holds that reference for as long as it lives. The fake counts calls and tracks live blocks,
 * which shows where a request went and whether it was returned. Frames keep a pointer to the
 * wrapper that served them, so the wrapper must outlive them.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "CFrame.h"
#include "MemoryAllocator.h"

namespace {

// A host allocator that counts its calls and refuses when asked to.
class FakeAllocator : public IMemoryAllocator {
public:
    int32_t QueryInterface(const _GUID&, void**) override { return int32_t(0x80004002); }
    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override { return --refs; }
    // Reports success even when no block was made, so a caller that trusts the return value
    // instead of the pointer is caught.
    bool Allocate(void** out, size_t size) override {
        ++allocs;
        *out = fail ? nullptr : std::malloc(size);
        if (*out) live.insert(*out);
        return true;  // the result is not what decides
    }
    void Free(void* block) override {
        live.erase(block);
        std::free(block);
    }
    // Four spare bytes per row make the host's stride differ from the packed one: 3 x 4 + 4 = 16.
    // A frame that computed its own stride would be noticed.
    bool AllocatePicture(uint8_t** out, int w, int h, int bytesPerPixel, int* stride) override {
        ++pictures;
        *stride = w * bytesPerPixel + 4;
        *out = fail ? nullptr : static_cast<uint8_t*>(std::malloc(size_t(*stride) * h));
        if (*out) live.insert(*out);
        return true;
    }
    void FreePicture(uint8_t* p) override {
        live.erase(p);
        std::free(p);
    }
    // Starts at 1 for the creator. Release never deletes, so the object can live on the stack.
    uint32_t refs = 1;
    int allocs = 0, pictures = 0;
    bool fail = false;
    // Blocks handed out and not yet freed; empty means nothing leaked.
    std::set<void*> live;
};

// A host that hands out the allocator (or none).
class FakeHost : public IVideoHost {
public:
    explicit FakeHost(FakeAllocator* a) : alloc(a) {}
    int32_t QueryInterface(const _GUID& iid, void** out) override {
        if (alloc && iid == IID_MemoryAllocator) {
            // The caller receives its own reference, as COM requires, and must release it.
            alloc->AddRef();
            *out = static_cast<IMemoryAllocator*>(alloc);
            return 0;
        }
        *out = nullptr;
        return int32_t(0x80004002);
    }
    // Fixed counts are enough, as the host lives on the test's stack.
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    bool GetParam(unsigned, EffectParam*, ParamType) override { return false; }
    bool SetParam(unsigned, EffectParam*, bool) override { return false; }
    void* GetFrame(RenderInfo*, FrameParams*) override { return nullptr; }
    bool ReleaseFrame(void*, FrameParams*) override { return false; }
    void OnCustomUIEvent(UICallbackParams*) override {}
    HostInfo GetHostInfo() override { return HostInfo{}; }
    FakeAllocator* alloc;
};

TEST(MemoryAllocator, UsesHostAllocatorAndReleasesIt) {
    FakeAllocator host;
    FakeHost videoHost(&host);
    {
        MemoryAllocator m(&videoHost);
        // One reference for the creator and one for the wrapper.
        EXPECT_EQ(host.refs, 2u);
        void* block = nullptr;
        ASSERT_TRUE(m.Allocate(&block, 32));
        EXPECT_EQ(host.allocs, 1);
        m.Free(block);
        CFrame f;
        ASSERT_TRUE(f.Init(3, 2, 4, &m, PF_BGRA8, true, false));
        EXPECT_EQ(host.pictures, 1);
        EXPECT_EQ(f.stride, 16);
        EXPECT_EQ(f.allocator, &m);
        f.Clear();
        EXPECT_TRUE(host.live.empty());  // returned to the allocator that gave it
        // From here the fake returns true with a null pointer; the wrapper and the frame must both
        // report failure.
        host.fail = true;
        EXPECT_FALSE(m.Allocate(&block, 8));
        EXPECT_EQ(block, nullptr);
        EXPECT_FALSE(f.Init(3, 2, 4, &m, PF_BGRA8, true, false));
        EXPECT_EQ(f.data, nullptr);
    }
    // The wrapper's destructor gave its reference back.
    EXPECT_EQ(host.refs, 1u);
}

TEST(MemoryAllocator, WithoutHostUsesProcess) {
    FakeHost none(nullptr);
    MemoryAllocator m(&none);
    EXPECT_EQ(m.m_pHostAllocator, nullptr);
    void* block = nullptr;
    ASSERT_TRUE(m.Allocate(&block, 10));
    m.Free(block);
    // Freeing null must be harmless, also without a host.
    m.Free(nullptr);
    m.FreePicture(nullptr);
    uint8_t* pic = nullptr;
    int stride = 0;
    // 8 is left out because it is not an accepted pixel size.
    for (int bpp : {1, 2, 3, 4, 16}) {
        ASSERT_TRUE(m.AllocatePicture(&pic, 7, 3, bpp, &stride)) << bpp;
        EXPECT_GE(stride, 7 * bpp);
        m.FreePicture(pic);
    }
}

TEST(MemoryAllocator, RefusesBadArguments) {
    MemoryAllocator m(nullptr);
    void* block = reinterpret_cast<void*>(1);
    EXPECT_FALSE(m.Allocate(nullptr, 4));
    EXPECT_FALSE(m.Allocate(&block, 0));
    uint8_t* pic = nullptr;
    int stride = 0;
    // Unsupported pixel sizes, empty or negative dimensions and missing output pointers are
    // refused, and pic stays null.
    EXPECT_FALSE(m.AllocatePicture(&pic, 4, 4, 8, &stride));
    EXPECT_EQ(pic, nullptr);
    EXPECT_FALSE(m.AllocatePicture(&pic, 4, 4, 0, &stride));
    EXPECT_FALSE(m.AllocatePicture(&pic, 0, 4, 4, &stride));
    EXPECT_FALSE(m.AllocatePicture(&pic, 4, -4, 4, &stride));
    EXPECT_FALSE(m.AllocatePicture(&pic, 4, 4, 4, nullptr));
    EXPECT_FALSE(m.AllocatePicture(nullptr, 4, 4, 4, &stride));
}

TEST(MemoryAllocatorHelper, ForwardsOrFallsBack) {
    FakeAllocator host;
    FakeHost videoHost(&host);
    MemoryAllocator m(&videoHost);
    MemoryAllocatorHelper bound(&m), unbound;
    void* block = nullptr;
    ASSERT_TRUE(bound.Allocate(&block, 4));
    bound.Free(block);
    ASSERT_TRUE(unbound.Allocate(&block, 4));
    unbound.Free(block);
    // The host saw the bound helper's request alone, so the unbound one was served by the process.
    EXPECT_EQ(host.allocs, 1);
    uint8_t* pic = nullptr;
    int stride = 0;
    ASSERT_TRUE(unbound.AllocatePicture(&pic, 2, 2, 16, &stride));
    unbound.FreePicture(pic);
    EXPECT_EQ(host.pictures, 0);
}

}  // namespace
