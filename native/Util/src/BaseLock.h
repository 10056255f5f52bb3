#pragma once
// The lock wrapper of the program's own classes: a mutex that also knows which thread holds it, so
// a class can check its "REQUIRES: lock held" rules. BaseLock<std::mutex> is the plain form and
// BaseLock<std::recursive_mutex> the recursive one; both satisfy the standard Lockable
// requirements, so std::lock_guard and std::condition_variable_any work with them.
// Thread: any; the owner and hold count change only while the mutex is held.

#include <atomic>
#include <thread>

#include "Util/src/Mutex.h"

namespace Foundation {
namespace details {

class ILock {
public:
    virtual ~ILock() = default;
    virtual void lock() = 0;
    virtual void unlock() = 0;
    // True when the mutex was taken (owner and count are then set).
    virtual bool try_lock() = 0;
    virtual bool isLockedByCurrentThread() const = 0;
};

template <class Mutex>
class CAPABILITY("mutex") BaseLock : public ILock {
public:
    BaseLock() = default;
    BaseLock(const BaseLock&) = delete;
    BaseLock& operator=(const BaseLock&) = delete;

    void lock() ACQUIRE() override {
        m_mutex.lock();
        taken();
    }
    void unlock() RELEASE() override {
        if (--m_count == 0)
            m_owner.store(std::thread::id());
        m_mutex.unlock();
    }
    bool try_lock() TRY_ACQUIRE(true) override {
        if (!m_mutex.try_lock())
            return false;
        taken();
        return true;
    }
    bool isLockedByCurrentThread() const override { return m_owner.load() == std::this_thread::get_id(); }

private:
    void taken() {
        m_owner.store(std::this_thread::get_id());
        ++m_count;
    }

    Mutex m_mutex;
    // Read by isLockedByCurrentThread without the mutex, hence atomic.
    std::atomic<std::thread::id> m_owner{std::thread::id()};
    // Holds of the owning thread (more than one only for a recursive mutex).
    int m_count = 0;
};

}  // namespace details
}  // namespace Foundation
