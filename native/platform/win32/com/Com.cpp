/*
 * Runs the COM entry points inside the process, with no system service behind them. A thread first
 * enters an apartment; CoCreateInstance then picks a factory by class id and hands out the
 * interface asked for. Apartment depth and mode are kept per thread, while the security flag and
 * the count of live objects belong to the whole process.
 */
#include "win32/com/Com.h"

#include <atomic>
#include <cstring>

#include "win32/com/AudioEndpoint.h"
#include "win32/com/ComObject.h"
#include "win32/com/MediaPlayer.h"
#include "win32/com/Taskbar.h"
#include "win32/com/Wmi.h"
#include "win32/system/FactSources.h"

const IID IID_IUnknown = {0x7a5e0000, 0x0000, 0x4000, {0x80, 0x00, 0x54, 0x61, 0x72, 0x73, 0x65, 0x6b}};

bool operator==(const GUID& a, const GUID& b) {
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 && std::memcmp(a.Data4, b.Data4, sizeof a.Data4) == 0;
}

namespace {

// The mode has meaning only while depth is above 0; the next first entry overwrites it.
struct Apartment {
    int depth = 0;
    DWORD mode = COINIT_MULTITHREADED;
};

thread_local Apartment apartment;
std::atomic<bool> securityInitialised{false};

}  // namespace

HRESULT CoInitializeEx(void* reserved, DWORD coInit) {
    if (const auto fault = Win32::injectedComFault(Win32::ComStep::CoInitializeEx)) return *fault;
    if (reserved) return E_INVALIDARG;
    // Only the apartment bit decides the mode. COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE
    // is 0x6 and reduces to 0x2, so it matches a plain COINIT_APARTMENTTHREADED.
    const DWORD mode = coInit & COINIT_APARTMENTTHREADED;
    if (apartment.depth > 0 && apartment.mode != mode) return RPC_E_CHANGED_MODE;
    apartment.mode = mode;
    // S_FALSE raises the depth too, so it needs its own CoUninitialize just as S_OK does.
    return apartment.depth++ == 0 ? S_OK : S_FALSE;
}

HRESULT CoInitialize(void* reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

void CoUninitialize() {
    if (apartment.depth > 0) --apartment.depth;
}

HRESULT CoInitializeSecurity(void* /*securityDescriptor*/, LONG /*authServiceCount*/, void* /*authServices*/,
                             void* /*reserved1*/, DWORD /*authnLevel*/, DWORD /*impLevel*/, void* /*authList*/,
                             DWORD /*capabilities*/, void* /*reserved3*/) {
    if (const auto fault = Win32::injectedComFault(Win32::ComStep::CoInitializeSecurity)) return *fault;
    if (apartment.depth == 0) return CO_E_NOTINITIALIZED;
    // The exchange tests and sets in one step, so of two threads racing here exactly one gets
    // S_OK.
    return securityInitialised.exchange(true) ? RPC_E_TOO_LATE : S_OK;
}

HRESULT CoCreateInstance(REFCLSID classId, IUnknown* outer, DWORD classContext, REFIID iid, void** object) {
    if (const auto fault = Win32::injectedComFault(Win32::ComStep::CoCreateInstance)) return *fault;
    if (!object) return E_POINTER;
    *object = nullptr;
    if (apartment.depth == 0) return CO_E_NOTINITIALIZED;
    if (outer) return CLASS_E_NOAGGREGATION;
    // A combined context passes as long as it includes the in-process bit: CLSCTX_ALL is 23, or
    // 0x17, which contains 0x1.
    if (!(classContext & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;
    IUnknown* created = nullptr;
    if (classId == CLSID_WbemLocator)
        created = Win32::createWbemLocator();
    else if (classId == CLSID_MMDeviceEnumerator)
        created = Win32::createDeviceEnumerator();
    else if (classId == CLSID_TaskbarList)
        created = Win32::createTaskbarList();
    else
        created = Win32::createMediaPlayer(classId);
    if (!created) return REGDB_E_CLASSNOTREG;
    // The new object starts with one reference and a successful query adds the caller's. The
    // Release below drops the first, leaving the caller with one; after a failed query it destroys
    // the object.
    const HRESULT result = created->QueryInterface(iid, object);
    created->Release();
    return result;
}

HRESULT CoSetProxyBlanket(IUnknown* proxy, DWORD /*authnService*/, DWORD /*authzService*/,
                          wchar_t* /*serverPrincipalName*/, DWORD /*authnLevel*/, DWORD /*impLevel*/,
                          void* /*authInfo*/, DWORD /*capabilities*/) {
    if (const auto fault = Win32::injectedComFault(Win32::ComStep::CoSetProxyBlanket)) return *fault;
    return proxy ? S_OK : E_INVALIDARG;
}

namespace Win32 {

std::atomic<size_t>& liveComObjects() {
    // Being local to the function, the counter is ready at first use, even for an object created
    // while other globals are still being set up.
    static std::atomic<size_t> count{0};
    return count;
}

int comApartmentDepth() { return apartment.depth; }

size_t liveComObjectCount() { return liveComObjects(); }

void resetComSecurity() { securityInitialised = false; }

}  // namespace Win32
