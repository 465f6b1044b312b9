// The host allocator's two policies: the tests' (poisoned blocks, freed at
// once) and a user's host (no fill, freed blocks kept within a bound).
#include <CountingAllocator.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace {

using TestHost::CountingAllocator;

// Larger than any block malloc serves from its heap, so a fresh one is
// fresh pages and never an earlier block's leftovers.
constexpr size_t kLarge = size_t(40) << 20;

struct Allocator {
    CountingAllocator* a = new CountingAllocator;
    ~Allocator() { a->Release(); }
    CountingAllocator* operator->() const { return a; }
};

size_t CountOf(const void* p, size_t n, uint8_t value) {
    const auto* b = static_cast<const uint8_t*>(p);
    return static_cast<size_t>(std::count(b, b + n, value));
}

TEST(CountingAllocator, TestsHostPoisonsEveryBlockAndKeepsNone) {
    Allocator allocator;
    void* block = nullptr;
    ASSERT_TRUE(allocator->Allocate(&block, 1000));
    EXPECT_EQ(CountOf(block, 1000, 0xCD), 1000u);
    std::memset(block, 0x5A, 1000);
    allocator->Free(block);
    EXPECT_EQ(allocator->KeptBytes(), 0u);
    ASSERT_TRUE(allocator->Allocate(&block, 1000));
    EXPECT_EQ(CountOf(block, 1000, 0xCD), 1000u);  // filled again, wherever it comes from
    allocator->Free(block);
}

TEST(CountingAllocator, UserHostNeitherPoisonsNorFillsAgain) {
    Allocator allocator;
    allocator->SetPolicy(CountingAllocator::UserHost());
    void* block = nullptr;
    ASSERT_TRUE(allocator->Allocate(&block, kLarge));
    EXPECT_EQ(CountOf(block, 1 << 16, 0xCD), 0u);
    EXPECT_EQ(CountOf(static_cast<uint8_t*>(block) + kLarge - (1 << 16), 1 << 16, 0xCD), 0u);
    std::memset(block, 0x5A, kLarge);
    allocator->Free(block);
    void* again = nullptr;
    ASSERT_TRUE(allocator->Allocate(&again, kLarge));
    EXPECT_EQ(again, block);
    EXPECT_EQ(CountOf(again, kLarge, 0x5A), kLarge);  // the same pages, as they were left
    allocator->Free(again);
}

TEST(CountingAllocator, UserHostReusesABlockOfTheSameSizeAndStillCounts) {
    Allocator allocator;
    allocator->SetPolicy(CountingAllocator::UserHost());
    void *block = nullptr, *other = nullptr;
    uint8_t* picture = nullptr;
    int stride = 0;
    ASSERT_TRUE(allocator->Allocate(&block, 4096));
    ASSERT_TRUE(allocator->Allocate(&other, 8192));
    ASSERT_TRUE(allocator->AllocatePicture(&picture, 64, 32, 16, &stride));
    EXPECT_EQ(allocator->LiveBlocks(), 2u);
    EXPECT_EQ(allocator->LivePictures(), 1u);

    allocator->Free(block);
    allocator->FreePicture(picture);
    EXPECT_EQ(allocator->KeptBytes(), 4096u + size_t(stride) * 32);
    allocator->Free(block);            // given back twice
    allocator->FreePicture(picture);   // given back twice
    allocator->FreePicture(static_cast<uint8_t*>(other));  // wrong kind
    EXPECT_EQ(allocator->BadFrees(), 3u);
    EXPECT_EQ(allocator->LiveBlocks(), 1u);
    EXPECT_EQ(allocator->LivePictures(), 0u);

    uint8_t* picture2 = nullptr;
    int stride2 = 0;
    ASSERT_TRUE(allocator->AllocatePicture(&picture2, 64, 32, 16, &stride2));
    EXPECT_EQ(picture2, picture);
    EXPECT_EQ(stride2, stride);
    void* block2 = nullptr;
    ASSERT_TRUE(allocator->Allocate(&block2, 4096));
    EXPECT_EQ(block2, block);
    EXPECT_EQ(allocator->KeptBytes(), 0u);
    EXPECT_EQ(allocator->LiveBlocks(), 2u);
    EXPECT_EQ(allocator->LivePictures(), 1u);
    EXPECT_EQ(allocator->Allocations(), 5u);

    allocator->Free(block2);
    allocator->Free(other);
    allocator->FreePicture(picture2);
    EXPECT_EQ(allocator->LiveBlocks() + allocator->LivePictures(), 0u);
    EXPECT_EQ(allocator->BadFrees(), 3u);
    allocator->SetFailAll(true);  // a kept block is not handed out either
    EXPECT_FALSE(allocator->Allocate(&block, 4096));
}

TEST(CountingAllocator, UserHostKeepsTheNewestWithinItsBound) {
    Allocator allocator;
    const size_t size = 1000;
    allocator->SetPolicy(CountingAllocator::Policy{false, size * 5 / 2});
    void* blocks[4] = {};
    for (void*& b : blocks) ASSERT_TRUE(allocator->Allocate(&b, size));
    void* huge = nullptr;
    ASSERT_TRUE(allocator->Allocate(&huge, size * 3));
    allocator->Free(huge);  // larger than the bound: not kept
    EXPECT_EQ(allocator->KeptBytes(), 0u);
    for (void* b : blocks) {
        allocator->Free(b);
        EXPECT_LE(allocator->KeptBytes(), size * 5 / 2);
    }
    EXPECT_EQ(allocator->KeptBytes(), 2 * size);
    void *a = nullptr, *b = nullptr;
    ASSERT_TRUE(allocator->Allocate(&a, size));
    ASSERT_TRUE(allocator->Allocate(&b, size));
    EXPECT_EQ(a, blocks[3]);
    EXPECT_EQ(b, blocks[2]);
    allocator->Free(a);
    allocator->Free(b);

    allocator->SetPolicy(CountingAllocator::Policy{false, size});
    EXPECT_EQ(allocator->KeptBytes(), size);
    allocator->SetPolicy(CountingAllocator::Policy{});
    EXPECT_EQ(allocator->KeptBytes(), 0u);
}

TEST(CountingAllocator, FailsAfterTheBlocksItWasToldToGive) {
    Allocator allocator;
    allocator->FailAfter(2);
    void *a = nullptr, *b = nullptr, *c = nullptr;
    uint8_t* picture = nullptr;
    int stride = 0;
    EXPECT_TRUE(allocator->Allocate(&a, 100));
    EXPECT_TRUE(allocator->AllocatePicture(&picture, 4, 4, 4, &stride));
    EXPECT_FALSE(allocator->Allocate(&b, 100));
    allocator->Free(a);
    EXPECT_FALSE(allocator->Allocate(&b, 100)) << "given back, still refused";
    allocator->SetFailAll(false);
    EXPECT_TRUE(allocator->Allocate(&c, 100));
    allocator->Free(c);
    allocator->FreePicture(picture);
}

// A request takes a kept block of its own size only, never a larger one.
TEST(CountingAllocator, UserHostReusesOnlyABlockOfTheSizeAskedFor) {
    Allocator allocator;
    allocator->SetPolicy(CountingAllocator::UserHost());
    void *small = nullptr, *large = nullptr;
    ASSERT_TRUE(allocator->Allocate(&small, 4096));
    ASSERT_TRUE(allocator->Allocate(&large, 8192));
    allocator->Free(small);
    allocator->Free(large);  // the newest
    void* again = nullptr;
    ASSERT_TRUE(allocator->Allocate(&again, 4096));
    EXPECT_EQ(again, small);
    EXPECT_EQ(allocator->KeptBytes(), 8192u);
    allocator->Free(again);
}

// When a block does not fit, the blocks of the size asked for least
// recently go first, even before older blocks of a size still in use.
TEST(CountingAllocator, UserHostDropsTheSizesNotAskedForFirst) {
    Allocator allocator;
    allocator->SetPolicy(CountingAllocator::Policy{false, 3300});
    void *a1 = nullptr, *a2 = nullptr, *b = nullptr, *c = nullptr;
    ASSERT_TRUE(allocator->Allocate(&a1, 1000));
    ASSERT_TRUE(allocator->Allocate(&a2, 1000));
    ASSERT_TRUE(allocator->Allocate(&b, 1100));
    ASSERT_TRUE(allocator->Allocate(&c, 1200));
    allocator->Free(a1);
    allocator->Free(a2);
    allocator->Free(b);
    void* a = nullptr;
    ASSERT_TRUE(allocator->Allocate(&a, 1000));  // 1000 is in use, 1100 not
    allocator->Free(a);
    allocator->Free(c);  // 1000 more bytes than fit
    EXPECT_EQ(allocator->KeptBytes(), 3200u);
    void *x = nullptr, *y = nullptr, *z = nullptr;
    ASSERT_TRUE(allocator->Allocate(&x, 1000));
    ASSERT_TRUE(allocator->Allocate(&y, 1000));
    ASSERT_TRUE(allocator->Allocate(&z, 1200));
    EXPECT_EQ(std::set<void*>({x, y}), std::set<void*>({a1, a2}));
    EXPECT_EQ(z, c);
    EXPECT_EQ(allocator->KeptBytes(), 0u);
    for (void* p : {x, y, z}) allocator->Free(p);
}

// The hosts of a user's render, given one policy, keep their blocks in one
// pool: what one gives back serves another.
TEST(CountingAllocator, HostsGivenOneUserHostPolicyShareTheirBlocks) {
    Allocator first, second;
    const CountingAllocator::Policy policy = CountingAllocator::UserHost();
    first->SetPolicy(policy);
    second->SetPolicy(policy);
    void* block = nullptr;
    ASSERT_TRUE(first->Allocate(&block, 5000));
    first->Free(block);
    EXPECT_EQ(second->KeptBytes(), 5000u);
    void* again = nullptr;
    ASSERT_TRUE(second->Allocate(&again, 5000));
    EXPECT_EQ(again, block);
    EXPECT_EQ(first->KeptBytes(), 0u);
    EXPECT_EQ(first->LiveBlocks(), 0u);
    EXPECT_EQ(second->LiveBlocks(), 1u);
    second->Free(again);
    first->SetPolicy(CountingAllocator::Policy{});  // leaves the pool to the other
    EXPECT_EQ(second->KeptBytes(), 5000u);
}

// Workers, each with its own allocators (CPU and GPU hosts), render frames
// that all differ in size: together they never keep more than the one bound.
TEST(CountingAllocator, ConcurrentWorkersOverFramesOfEverySizeKeepOneBound) {
    const size_t bound = 256 * 1024;
    CountingAllocator::Policy policy{false, 0, std::make_shared<TestHost::BlockPool>(bound)};
    const int workers = 4;
    std::vector<Allocator> allocators(2 * workers);
    for (Allocator& a : allocators) a->SetPolicy(policy);
    std::vector<std::thread> threads;
    for (int t = 0; t < workers; ++t)
        threads.emplace_back([&, t] {
            for (int frame = t; frame < 64; frame += workers) {
                CountingAllocator* host = allocators[2 * t + frame % 2].a;  // the roads take turns
                std::vector<void*> blocks(3);
                for (size_t i = 0; i < blocks.size(); ++i)
                    ASSERT_TRUE(host->Allocate(&blocks[i], 16 * 1024 * (i + 1) + 64 * size_t(frame)));
                for (void* b : blocks) host->Free(b);
                EXPECT_LE(policy.pool->KeptBytes(), bound);
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_LE(policy.pool->KeptBytes(), bound);
    EXPECT_GT(policy.pool->KeptBytes(), bound / 2);
    for (Allocator& a : allocators) EXPECT_EQ(a->LiveBlocks(), 0u);
}

#if defined(__SANITIZE_ADDRESS__)
#define ASAN_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ASAN_BUILD 1
#endif
#endif

#ifdef ASAN_BUILD
// A kept block is still the last user's to touch by mistake: AddressSanitizer
// reports a read of it as it would of a freed block.
TEST(CountingAllocatorDeathTest, UserHostKeptBlockIsOutOfBoundsToItsLastUser) {
    Allocator allocator;
    allocator->SetPolicy(CountingAllocator::UserHost());
    void* block = nullptr;
    ASSERT_TRUE(allocator->Allocate(&block, 4096));
    std::memset(block, 1, 4096);
    allocator->Free(block);
    ASSERT_EQ(allocator->KeptBytes(), 4096u);
    EXPECT_DEATH((void)static_cast<volatile uint8_t*>(block)[100], "use-after-poison");
    void* again = nullptr;
    ASSERT_TRUE(allocator->Allocate(&again, 4096));
    ASSERT_EQ(again, block);
    EXPECT_EQ(CountOf(again, 4096, 1), 4096u);  // handed out again: usable
    allocator->Free(again);
}
#endif

// Kept blocks go back with the allocator (the leak checker of the sanitizer
// build sees any that do not).
TEST(CountingAllocator, UserHostGivesBackWhatItKeptAtTheEnd) {
    auto* allocator = new CountingAllocator;
    allocator->SetPolicy(CountingAllocator::UserHost());
    std::vector<void*> blocks(6);
    for (size_t i = 0; i < blocks.size(); ++i) ASSERT_TRUE(allocator->Allocate(&blocks[i], 1000 * (i + 1)));
    for (size_t i = 1; i < blocks.size(); ++i) allocator->Free(blocks[i]);
    EXPECT_EQ(allocator->KeptBytes(), 20000u);
    EXPECT_EQ(allocator->LiveBlocks(), 1u);
    EXPECT_EQ(allocator->Release(), 0u);  // one live and five kept blocks freed
}

// Effects take and give back blocks from several threads at once.
TEST(CountingAllocator, ConcurrentWorkersShareOnePool) {
    Allocator allocator;
    const size_t bound = 64 * 1024;
    allocator->SetPolicy(CountingAllocator::Policy{false, bound});
    std::vector<std::thread> workers;
    for (int t = 0; t < 6; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < 400; ++i) {
                void* block = nullptr;
                uint8_t* picture = nullptr;
                int stride = 0;
                const size_t size = 1024 * size_t(1 + (i + t) % 7);
                if (!allocator->Allocate(&block, size)) continue;
                if (!allocator->AllocatePicture(&picture, 8 + (i % 3), 8, 4, &stride)) continue;
                std::memset(block, t, size);
                std::memset(picture, t, size_t(stride) * 8);
                EXPECT_EQ(CountOf(block, size, uint8_t(t)), size);  // no other thread has it
                allocator->FreePicture(picture);
                allocator->Free(block);
                EXPECT_LE(allocator->KeptBytes(), bound);
            }
        });
    for (auto& w : workers) w.join();
    EXPECT_EQ(allocator->LiveBlocks(), 0u);
    EXPECT_EQ(allocator->LivePictures(), 0u);
    EXPECT_EQ(allocator->BadFrees(), 0u);
    EXPECT_EQ(allocator->Allocations(), 6u * 400 * 2);
    EXPECT_GT(allocator->KeptBytes(), 0u);
}

}  // namespace
