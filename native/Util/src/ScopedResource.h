#pragma once
// Holds a handle with the function that releases it, and releases a non-null handle at scope end.

#include <boost/function.hpp>

namespace Vorlyn {

template <typename T>
class ScopedResource {
public:
    ScopedResource(T handle, boost::function<void(T)> release) : m_handle(handle), m_release(std::move(release)) {}
    ~ScopedResource() {
        if (m_handle)
            m_release(m_handle);
    }
    ScopedResource(const ScopedResource&) = delete;
    ScopedResource& operator=(const ScopedResource&) = delete;

    T get() const { return m_handle; }

private:
    T m_handle;
    boost::function<void(T)> m_release;
};

}  // namespace Vorlyn
