/*
 * Builds a lock and a condition on Win32 slim locks and condition variables, kept in raw bytes
 * inside the objects. The constructors create the system objects there, and later calls reach them
 * through two helpers. A waiter enters holding the lock, sleeps without it and holds it again on
 * return.
 */
#include <windows.h>

#include <new>

#include "platform/thread_sync.h"

namespace {

SRWLOCK* SystemLock(unsigned char* storage)
{
    return std::launder(reinterpret_cast<SRWLOCK*>(storage));
}

CONDITION_VARIABLE* SystemCondition(unsigned char* storage)
{
    return std::launder(reinterpret_cast<CONDITION_VARIABLE*>(storage));
}

} // namespace

static_assert(sizeof(SRWLOCK) <= 64 && alignof(SRWLOCK) <= 16, "the lock fits its place");
static_assert(sizeof(CONDITION_VARIABLE) <= 64 && alignof(CONDITION_VARIABLE) <= 16,
              "the condition fits its place");

ThreadLock::ThreadLock()
{
    InitializeSRWLock(new (system_) SRWLOCK);
}

// A slim lock holds no system resource: nothing to release.
ThreadLock::~ThreadLock() = default;

// Not recursive: a second Lock by the thread that holds it deadlocks.
void ThreadLock::Lock()
{
    AcquireSRWLockExclusive(SystemLock(system_));
}

void ThreadLock::Unlock()
{
    ReleaseSRWLockExclusive(SystemLock(system_));
}

ThreadCondition::ThreadCondition()
{
    InitializeConditionVariable(new (system_) CONDITION_VARIABLE);
}

ThreadCondition::~ThreadCondition() = default;

// Wakes can be spurious, so callers test their condition in a loop around this call.
void ThreadCondition::Wait(ThreadLock& lock)
{
    SleepConditionVariableSRW(SystemCondition(system_), SystemLock(lock.system_), INFINITE, 0);
}

void ThreadCondition::WakeOne()
{
    WakeConditionVariable(SystemCondition(system_));
}

void ThreadCondition::WakeAll()
{
    WakeAllConditionVariable(SystemCondition(system_));
}
