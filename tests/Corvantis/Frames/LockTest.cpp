#include <gtest/gtest.h>

#include <thread>

#include "Lock.h"

namespace {

TEST(CCritSect, ReentrantAndExclusive) {
    CCritSect lock;
    lock.Enter();
    lock.Enter();  // the owner may enter again
    int counter = 0;
    std::thread other([&] {
        CCritSectLock hold(lock);
        ++counter;
    });
    lock.Leave();
    EXPECT_EQ(counter, 0);  // still held once
    lock.Leave();
    other.join();
    EXPECT_EQ(counter, 1);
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
