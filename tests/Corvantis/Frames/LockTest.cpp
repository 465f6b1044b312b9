#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "Lock.h"

namespace {

TEST(CCritSect, ReentrantAndExclusive) {
    CCritSect lock;
    lock.Enter();
    lock.Enter();  // the owner may enter again
    std::atomic<bool> started{false}, entered{false};
    std::thread other([&] {
        started = true;
        CCritSectLock hold(lock);
        entered = true;
    });
    // The other thread has run up to the lock, and is kept out while the
    // owner holds it (once or twice).
    while (!started) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(entered);
    lock.Leave();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(entered) << "still held once";
    lock.Leave();
    other.join();
    EXPECT_TRUE(entered);
}

TEST(CCritSect, ScopedLockLeavesOnEveryPath) {
    CCritSect lock;
    auto early = [&](bool leaveEarly) {
        CCritSectLock hold(lock);
        if (leaveEarly) return 1;
        return 2;
    };
    early(true);
    early(false);
    bool entered = false;
    std::thread t([&] {
        lock.Enter();
        entered = true;
        lock.Leave();
    });
    t.join();
    EXPECT_TRUE(entered);
}

}  // namespace
