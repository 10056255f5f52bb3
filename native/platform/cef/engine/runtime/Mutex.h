// The engine's lock, and clang's thread-safety annotations: a clang build (-Wthread-safety)
// checks that a field marked GUARDED_BY(m) is only touched with m held and that a function marked
// REQUIRES(m) is only called so. Other compilers read the annotations as nothing.
// Thread: any.
#pragma once

#include <mutex>

#if defined(__clang__)
#define CEF_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define CEF_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) CEF_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY CEF_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) CEF_THREAD_ANNOTATION(guarded_by(x))
#define REQUIRES(...) CEF_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) CEF_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) CEF_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define EXCLUDES(...) CEF_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))

namespace cef_engine {

// A plain mutex the annotations know.
class CAPABILITY("mutex") Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock() ACQUIRE();
    void unlock() RELEASE();

private:
    std::mutex mutex_;
};

// Holds a Mutex for a scope.
class SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(Mutex& mutex) ACQUIRE(mutex);
    ~MutexLock() RELEASE();
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

private:
    Mutex& mutex_;
};

}  // namespace cef_engine
