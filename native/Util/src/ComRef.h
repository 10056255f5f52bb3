#pragma once
// Owns one reference to a COM interface and releases it when it goes out of scope or is reset, so
// every exit of a function (an early return, an exception) gives back what it obtained. Where COM
// is left (CoUninitialize) after the work, reset the owners first: a release belongs before it.
// Thread: the owner's, within the interface's apartment.

namespace Vorlyn {

template <class Interface>
class ComRef {
public:
    ComRef() = default;
    // Takes over a reference the caller owns (null for none).
    explicit ComRef(Interface* adopted) : m_pointer(adopted) {}
    ~ComRef() { reset(); }
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;

    // Where a call that hands out a reference stores it; the reference held before is released.
    Interface** out() {
        reset();
        return &m_pointer;
    }
    // The same, for calls that hand out any interface through a void** (creation, queries).
    void** outVoid() { return reinterpret_cast<void**>(out()); }

    Interface* get() const { return m_pointer; }
    Interface* operator->() const { return m_pointer; }
    explicit operator bool() const { return m_pointer != nullptr; }

    // Releases the reference held, if any; the owner is empty afterwards.
    void reset() {
        if (m_pointer)
            m_pointer->Release();
        m_pointer = nullptr;
    }

private:
    Interface* m_pointer = nullptr;
};

}  // namespace Vorlyn
