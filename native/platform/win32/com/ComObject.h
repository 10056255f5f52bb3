#pragma once
// The reference counting and interface look-up shared by this layer's COM objects, each of which
// implements one interface. Objects start with one reference, owned by their creator.
// Thread: any; counts are atomic.

#include <atomic>

#include "win32/com/Com.h"

namespace Win32 {

std::atomic<size_t>& liveComObjects();

template <class Interface>
class ComObject : public Interface {
public:
    explicit ComObject(REFIID interfaceId) : m_interfaceId(interfaceId) { ++liveComObjects(); }

    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        if (iid != IID_IUnknown && iid != m_interfaceId) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        *object = static_cast<Interface*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return ++m_references; }
    ULONG Release() override {
        const ULONG left = --m_references;
        if (left == 0) delete this;
        return left;
    }

protected:
    ~ComObject() override { --liveComObjects(); }

private:
    const IID& m_interfaceId;
    std::atomic<ULONG> m_references{1};
};

}  // namespace Win32
