// Reference counting of engine objects: the CefBase interface, the CefRefPtr smart pointer and the
// helpers that implement the count inside a client class.
// Thread: any. The count is atomic; the last Release deletes the object on the thread that calls it.
// CefRefPtr assignment itself is not atomic: one CefRefPtr variable is used by one thread at a time.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <utility>

// Every reference-counted engine object implements these. Client classes that implement several
// engine interfaces share one count by deriving from CefBase virtually.
class CefBase {
public:
    virtual void AddRef() const = 0;
    // True when this call released the last reference (the object is gone).
    virtual bool Release() const = 0;
    virtual bool HasOneRef() const = 0;

protected:
    virtual ~CefBase() {}
};

// The atomic count behind IMPLEMENT_REFCOUNTING.
class CefRefCount {
public:
    CefRefCount() : count_(0) {}
    void AddRef() const { count_.fetch_add(1, std::memory_order_relaxed); }
    // True when the count reached zero.
    bool Release() const { return count_.fetch_sub(1, std::memory_order_acq_rel) == 1; }
    bool HasOneRef() const { return count_.load(std::memory_order_acquire) == 1; }

private:
    CefRefCount(const CefRefCount&) = delete;
    CefRefCount& operator=(const CefRefCount&) = delete;
    mutable std::atomic<int> count_;
};

// Implements the CefBase slots in the most derived class of a lattice that has CefBase as a
// virtual base.
#define IMPLEMENT_REFCOUNTING(ClassName)                                   \
public:                                                                    \
    void AddRef() const override { ref_count_.AddRef(); }                  \
    bool Release() const override {                                        \
        if (ref_count_.Release()) {                                        \
            delete static_cast<const ClassName*>(this);                    \
            return true;                                                   \
        }                                                                  \
        return false;                                                      \
    }                                                                      \
    bool HasOneRef() const override { return ref_count_.HasOneRef(); }     \
                                                                           \
private:                                                                   \
    CefRefCount ref_count_

// The engine's standard lock of a reference-counted object: Lock()/Unlock() and a lock_ member
// that AutoLock takes.
#define IMPLEMENT_LOCKING(ClassName)                                       \
public:                                                                    \
    void Lock() const { lock_.lock(); }                                    \
    void Unlock() const { lock_.unlock(); }                                \
                                                                           \
private:                                                                   \
    mutable std::recursive_mutex lock_

// Holds an object's lock for a scope: AutoLock lock_scope(this).
class AutoLockBase {
public:
    template <class T>
    explicit AutoLockBase(const T* object) : unlock_(&Unlocker<T>::run), object_(object) {
        object->Lock();
    }
    ~AutoLockBase() { unlock_(object_); }

private:
    template <class T>
    struct Unlocker {
        static void run(const void* o) { static_cast<const T*>(o)->Unlock(); }
    };
    AutoLockBase(const AutoLockBase&) = delete;
    AutoLockBase& operator=(const AutoLockBase&) = delete;
    void (*unlock_)(const void*);
    const void* object_;
};
typedef AutoLockBase AutoLock;

// A counted reference to an engine object.
template <class T>
class CefRefPtr {
public:
    typedef T element_type;

    CefRefPtr() : ptr_(nullptr) {}
    CefRefPtr(std::nullptr_t) : ptr_(nullptr) {}
    CefRefPtr(T* p) : ptr_(p) {
        if (ptr_) ptr_->AddRef();
    }
    CefRefPtr(const CefRefPtr& r) : CefRefPtr(r.ptr_) {}
    template <class U>
    CefRefPtr(const CefRefPtr<U>& r) : CefRefPtr(r.get()) {}
    CefRefPtr(CefRefPtr&& r) noexcept : ptr_(r.ptr_) { r.ptr_ = nullptr; }
    template <class U>
    CefRefPtr(CefRefPtr<U>&& r) noexcept : ptr_(r.release_raw()) {}
    ~CefRefPtr() {
        if (ptr_) ptr_->Release();
    }

    T* get() const { return ptr_; }
    operator T*() const { return ptr_; }
    T* operator->() const { return ptr_; }
    T& operator*() const { return *ptr_; }

    CefRefPtr& operator=(T* p) {
        // AddRef first, so assigning an object to itself keeps it alive.
        if (p) p->AddRef();
        T* old = ptr_;
        ptr_ = p;
        if (old) old->Release();
        return *this;
    }
    CefRefPtr& operator=(const CefRefPtr& r) { return *this = r.ptr_; }
    template <class U>
    CefRefPtr& operator=(const CefRefPtr<U>& r) { return *this = r.get(); }
    CefRefPtr& operator=(CefRefPtr&& r) noexcept {
        if (this != &r) {
            T* old = ptr_;
            ptr_ = r.ptr_;
            r.ptr_ = nullptr;
            if (old) old->Release();
        }
        return *this;
    }
    CefRefPtr& operator=(std::nullptr_t) { return *this = static_cast<T*>(nullptr); }

    void swap(CefRefPtr& r) { std::swap(ptr_, r.ptr_); }
    void swap(T** pp) { std::swap(ptr_, *pp); }

    // Gives up the reference without releasing it; the caller owns it.
    T* release_raw() {
        T* p = ptr_;
        ptr_ = nullptr;
        return p;
    }

private:
    T* ptr_;
};

template <class T, class U>
bool operator==(const CefRefPtr<T>& a, const CefRefPtr<U>& b) { return a.get() == b.get(); }
template <class T, class U>
bool operator!=(const CefRefPtr<T>& a, const CefRefPtr<U>& b) { return a.get() != b.get(); }
template <class T>
bool operator==(const CefRefPtr<T>& a, std::nullptr_t) { return a.get() == nullptr; }
template <class T>
bool operator!=(const CefRefPtr<T>& a, std::nullptr_t) { return a.get() != nullptr; }
template <class T>
bool operator<(const CefRefPtr<T>& a, const CefRefPtr<T>& b) { return a.get() < b.get(); }
