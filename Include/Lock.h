// CCritSect: the re-entrant lock of the effects library and the transition
// plug-ins. Enter waits without time-out; the owning thread may enter again.
#pragma once

#include <mutex>

class CCritSect {
public:
    CCritSect() = default;
    virtual ~CCritSect() = default;
    CCritSect(const CCritSect&) = delete;
    CCritSect& operator=(const CCritSect&) = delete;

    void Enter() { m_mutex.lock(); }
    void Leave() { m_mutex.unlock(); }

private:
    std::recursive_mutex m_mutex;
};

// Holds a CCritSect for the life of the scope, so every path leaves it.
class CCritSectLock {
public:
    explicit CCritSectLock(CCritSect& lock) : m_lock(lock) { m_lock.Enter(); }
    ~CCritSectLock() { m_lock.Leave(); }
    CCritSectLock(const CCritSectLock&) = delete;
    CCritSectLock& operator=(const CCritSectLock&) = delete;

private:
    CCritSect& m_lock;
};
