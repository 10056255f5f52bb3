#pragma once
// The Component Object Model as far as the client uses it: result codes, interface identifiers,
// IUnknown, per-thread apartments, process security, object creation (the WMI locator, and the
// media player's classes while its fake is set up: MediaPlayer.h) and proxy security. Objects are small reference-counted C++ objects.
// Thread: any. Apartments are per thread: CoInitializeEx answers S_OK the first time on a thread,
// S_FALSE again in the same mode, RPC_E_CHANGED_MODE in the other; CoUninitialize undoes one
// successful call. Each step can be made to fail through FactSources::comFault.

#include <cstddef>

#include "win32/base/Types.h"

inline bool SUCCEEDED(HRESULT result) { return result >= 0; }
inline bool FAILED(HRESULT result) { return result < 0; }

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);
constexpr HRESULT RPC_E_CHANGED_MODE = static_cast<HRESULT>(0x80010106);
constexpr HRESULT RPC_E_TOO_LATE = static_cast<HRESULT>(0x80010119);
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154);
constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0);

constexpr DWORD COINIT_MULTITHREADED = 0x0;
constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
constexpr DWORD COINIT_DISABLE_OLE1DDE = 0x4;

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;

constexpr DWORD RPC_C_AUTHN_NONE = 0;
constexpr DWORD RPC_C_AUTHN_WINNT = 10;
constexpr DWORD RPC_C_AUTHZ_NONE = 0;
constexpr DWORD RPC_C_AUTHN_LEVEL_DEFAULT = 0;
constexpr DWORD RPC_C_AUTHN_LEVEL_CALL = 3;
constexpr DWORD RPC_C_IMP_LEVEL_DEFAULT = 0;
constexpr DWORD RPC_C_IMP_LEVEL_IMPERSONATE = 3;
constexpr DWORD EOAC_NONE = 0;

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

bool operator==(const GUID& a, const GUID& b);
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }

extern const IID IID_IUnknown;

// The base of every interface. Release destroys the object when the last reference goes.
struct IUnknown {
    virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    virtual ~IUnknown() = default;
};

// `reserved` must be null (else E_INVALIDARG).
HRESULT CoInitializeEx(void* reserved, DWORD coInit);
// A single-threaded apartment for the calling thread, as CoInitializeEx with COINIT_APARTMENTTHREADED.
HRESULT CoInitialize(void* reserved);
void CoUninitialize();
// S_OK for the first call in the process (on a thread with an apartment), RPC_E_TOO_LATE after.
// A thread without an apartment gets CO_E_NOTINITIALIZED.
HRESULT CoInitializeSecurity(void* securityDescriptor, LONG authServiceCount, void* authServices, void* reserved1,
                             DWORD authnLevel, DWORD impLevel, void* authList, DWORD capabilities, void* reserved3);
// Creates the WMI locator (CLSID_WbemLocator), the audio device enumerator
// (CLSID_MMDeviceEnumerator), the taskbar list (CLSID_TaskbarList) or a media player, all
// in-process, on a thread with an apartment.
// Failures: CO_E_NOTINITIALIZED, CLASS_E_NOAGGREGATION for an outer object,
// REGDB_E_CLASSNOTREG for another class or context, E_NOINTERFACE, E_POINTER.
HRESULT CoCreateInstance(REFCLSID classId, IUnknown* outer, DWORD classContext, REFIID iid, void** object);
// Accepted for any object of this layer (all are in-process); E_INVALIDARG for a null proxy.
HRESULT CoSetProxyBlanket(IUnknown* proxy, DWORD authnService, DWORD authzService, wchar_t* serverPrincipalName,
                          DWORD authnLevel, DWORD impLevel, void* authInfo, DWORD capabilities);

namespace Win32 {

// Successful CoInitializeEx calls on this thread not yet undone by CoUninitialize.
int comApartmentDepth();
// Objects created by this layer and not yet released to zero.
size_t liveComObjectCount();
// Forgets that process security was set up, so the next CoInitializeSecurity succeeds again.
void resetComSecurity();

}  // namespace Win32
