// A lock and a condition for the threads of one process, the cheapest each
// system has.  On Windows they are the system's slim reader/writer lock and
// condition variable: Wine keeps those in user space, on the Linux kernel's
// futexes, where the C++ library's over mingw-w64's pthreads are kernel
// objects that take a round trip to Wine's server for every wait and wake
// (about 120 us a hand-over against 16 us).  Elsewhere they are the C++
// library's own.
//
// Nothing here allocates or fails; neither may be copied or moved.
#pragma once

#include <stddef.h>

class ThreadLock {
public:
    ThreadLock();
    ~ThreadLock();
    ThreadLock(const ThreadLock&) = delete;
    ThreadLock& operator=(const ThreadLock&) = delete;

    void Lock();
    void Unlock();

private:
    friend class ThreadCondition;
    // The system's lock, built in place by the platform's source.
    alignas(16) unsigned char system_[64];
};

// Holds the lock for the span of a scope.
class ThreadLockHeld {
public:
    explicit ThreadLockHeld(ThreadLock& lock) : lock_(lock) { lock_.Lock(); }
    ~ThreadLockHeld() { lock_.Unlock(); }
    ThreadLockHeld(const ThreadLockHeld&) = delete;
    ThreadLockHeld& operator=(const ThreadLockHeld&) = delete;

private:
    ThreadLock& lock_;
};

class ThreadCondition {
public:
    ThreadCondition();
    ~ThreadCondition();
    ThreadCondition(const ThreadCondition&) = delete;
    ThreadCondition& operator=(const ThreadCondition&) = delete;

    // With `lock` held: lets it go, sleeps until woken, and takes it again.
    // It may also return without a wake, so the caller tests what it waits
    // for in a loop.
    void Wait(ThreadLock& lock);
    void WakeOne();
    void WakeAll();

private:
    alignas(16) unsigned char system_[64];
};
