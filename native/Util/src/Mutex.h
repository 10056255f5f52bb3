#pragma once
// The program's lock, and clang's thread-safety annotations: built by clang with -Wthread-safety,
// the compiler checks that a member marked GUARDED_BY(m) is only touched with m held and that a
// function marked REQUIRES(m) is only called so. Other compilers read the annotations as nothing.
// Thread: any.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <shared_mutex>

#if defined(__clang__)
#define VORLYN_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define VORLYN_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) VORLYN_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY VORLYN_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) VORLYN_THREAD_ANNOTATION(guarded_by(x))
#define REQUIRES(...) VORLYN_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define REQUIRES_SHARED(...) VORLYN_THREAD_ANNOTATION(requires_shared_capability(__VA_ARGS__))
#define ACQUIRE(...) VORLYN_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define ACQUIRE_SHARED(...) VORLYN_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
#define RELEASE(...) VORLYN_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define RELEASE_SHARED(...) VORLYN_THREAD_ANNOTATION(release_shared_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) VORLYN_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))

namespace Vorlyn {

// A plain mutex the annotations know.
class CAPABILITY("mutex") Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock() ACQUIRE() { m_mutex.lock(); }
    void unlock() RELEASE() { m_mutex.unlock(); }
    // Lets the mutex go until `condition` is notified (or wakes on its own), then takes it back;
    // callers wait in a loop that checks what they wait for.
    void wait(std::condition_variable& condition) REQUIRES(this) {
        std::unique_lock<std::mutex> held(m_mutex, std::adopt_lock);
        condition.wait(held);
        held.release();
    }
    // As wait, waking at `deadline` at the latest.
    template <class Clock, class Duration>
    void waitUntil(std::condition_variable& condition, const std::chrono::time_point<Clock, Duration>& deadline)
        REQUIRES(this) {
        std::unique_lock<std::mutex> held(m_mutex, std::adopt_lock);
        condition.wait_until(held, deadline);
        held.release();
    }

private:
    std::mutex m_mutex;
};

// Holds a lock for a scope: a Mutex, or another lock whose type is a capability.
template <class Lock>
class SCOPED_CAPABILITY Locked {
public:
    explicit Locked(Lock& lock) ACQUIRE(lock) : m_lock(lock) { m_lock.lock(); }
    ~Locked() RELEASE() { m_lock.unlock(); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    Lock& m_lock;
};

using MutexLock = Locked<Mutex>;

// A lock many readers hold at once and a writer alone. Never taken twice by one thread.
class CAPABILITY("mutex") SharedMutex {
public:
    SharedMutex() = default;
    SharedMutex(const SharedMutex&) = delete;
    SharedMutex& operator=(const SharedMutex&) = delete;

    void lock() ACQUIRE() { m_mutex.lock(); }
    void unlock() RELEASE() { m_mutex.unlock(); }
    void lockShared() ACQUIRE_SHARED() { m_mutex.lock_shared(); }
    void unlockShared() RELEASE_SHARED() { m_mutex.unlock_shared(); }

private:
    std::shared_mutex m_mutex;
};

using ExclusiveLock = Locked<SharedMutex>;

// Holds a SharedMutex as one of its readers for a scope.
class SCOPED_CAPABILITY SharedLock {
public:
    explicit SharedLock(SharedMutex& lock) ACQUIRE_SHARED(lock) : m_lock(lock) { m_lock.lockShared(); }
    ~SharedLock() RELEASE() { m_lock.unlockShared(); }
    SharedLock(const SharedLock&) = delete;
    SharedLock& operator=(const SharedLock&) = delete;

private:
    SharedMutex& m_lock;
};

}  // namespace Vorlyn
