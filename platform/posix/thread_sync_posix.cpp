/*
 * Builds the C++ library's mutex and condition variable inside the byte arrays of ThreadLock and
 * ThreadCondition, and reaches them there through casts. The constructors place the objects and
 * the destructors end them by hand, so both must outlive their use by other threads.
 */
#include <condition_variable>
#include <mutex>
#include <new>

#include "platform/thread_sync.h"

namespace {

std::mutex* SystemLock(unsigned char* storage)
{
    return std::launder(reinterpret_cast<std::mutex*>(storage));
}

std::condition_variable* SystemCondition(unsigned char* storage)
{
    return std::launder(reinterpret_cast<std::condition_variable*>(storage));
}

} // namespace

// Repeats the size and alignment of system_, so a library with larger types stops the build
// instead of overrunning the array.
static_assert(sizeof(std::mutex) <= 64 && alignof(std::mutex) <= 16, "the lock fits its place");
static_assert(sizeof(std::condition_variable) <= 64 && alignof(std::condition_variable) <= 16,
              "the condition fits its place");

ThreadLock::ThreadLock()
{
    new (system_) std::mutex;
}

ThreadLock::~ThreadLock()
{
    SystemLock(system_)->~mutex();
}

void ThreadLock::Lock()
{
    SystemLock(system_)->lock();
}

void ThreadLock::Unlock()
{
    SystemLock(system_)->unlock();
}

ThreadCondition::ThreadCondition()
{
    new (system_) std::condition_variable;
}

ThreadCondition::~ThreadCondition()
{
    SystemCondition(system_)->~condition_variable();
}

void ThreadCondition::Wait(ThreadLock& lock)
{
    // The caller holds the lock: adopted for the wait, kept after it.
    std::unique_lock<std::mutex> held(*SystemLock(lock.system_), std::adopt_lock);
    SystemCondition(system_)->wait(held);
    // Without this, held's destructor would unlock the mutex and the caller's own Unlock would do
    // so again.
    held.release();
}

void ThreadCondition::WakeOne()
{
    SystemCondition(system_)->notify_one();
}

void ThreadCondition::WakeAll()
{
    SystemCondition(system_)->notify_all();
}
