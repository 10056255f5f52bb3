#pragma once
// Windows Management Instrumentation, as far as reading the BIOS serial number needs it: the
// locator connects to "ROOT\CIMV2" (any case), whose services answer the WQL query
// "SELECT <properties or *> FROM Win32_BIOS" with one object whose "SerialNumber" is the BIOS
// serial (a string). When the serial cannot be read the query itself fails (WBEM_E_NOT_FOUND).
// BSTR arguments may be plain zero-terminated wide strings. Each call can be made to fail through
// FactSources::comFault.
// Thread: any; an object is used by one thread at a time.

#include "win32/com/Automation.h"
#include "win32/com/Com.h"

constexpr HRESULT WBEM_S_NO_ERROR = 0;
constexpr HRESULT WBEM_S_FALSE = 1;
constexpr HRESULT WBEM_E_FAILED = static_cast<HRESULT>(0x80041001);
constexpr HRESULT WBEM_E_NOT_FOUND = static_cast<HRESULT>(0x80041002);
constexpr HRESULT WBEM_E_INVALID_PARAMETER = static_cast<HRESULT>(0x80041008);
constexpr HRESULT WBEM_E_NOT_SUPPORTED = static_cast<HRESULT>(0x8004100C);
constexpr HRESULT WBEM_E_INVALID_NAMESPACE = static_cast<HRESULT>(0x8004100E);
constexpr HRESULT WBEM_E_INVALID_CLASS = static_cast<HRESULT>(0x80041010);
constexpr HRESULT WBEM_E_INVALID_QUERY = static_cast<HRESULT>(0x80041017);
constexpr HRESULT WBEM_E_INVALID_QUERY_TYPE = static_cast<HRESULT>(0x80041018);

constexpr int32_t WBEM_FLAG_RETURN_IMMEDIATELY = 0x10;
constexpr int32_t WBEM_FLAG_FORWARD_ONLY = 0x20;
constexpr int32_t WBEM_INFINITE = -1;

constexpr int32_t CIM_STRING = 8;
constexpr int32_t WBEM_FLAVOR_ORIGIN_LOCAL = 0;

using CIMTYPE = int32_t;

extern const CLSID CLSID_WbemLocator;
extern const IID IID_IWbemLocator;
extern const IID IID_IWbemServices;
extern const IID IID_IEnumWbemClassObject;
extern const IID IID_IWbemClassObject;

// Call contexts are not modelled; callers pass null.
struct IWbemContext;

struct IWbemClassObject : IUnknown {
    // Copies the property into `value` (which the caller clears); WBEM_E_NOT_FOUND for a
    // property the object lacks. `type` and `flavor` may be null.
    virtual HRESULT Get(LPCWSTR name, int32_t flags, VARIANT* value, CIMTYPE* type, int32_t* flavor) = 0;
};

struct IEnumWbemClassObject : IUnknown {
    // Hands out up to `count` objects (each with a reference for the caller): WBEM_S_NO_ERROR when
    // `count` were returned, WBEM_S_FALSE when fewer (0 at the end). The objects are all ready,
    // so `timeout` (milliseconds or WBEM_INFINITE) never expires.
    virtual HRESULT Next(int32_t timeout, ULONG count, IWbemClassObject** objects, ULONG* returned) = 0;
};

struct IWbemServices : IUnknown {
    // Language "WQL" only (else WBEM_E_INVALID_QUERY_TYPE); an unknown class gives
    // WBEM_E_INVALID_CLASS, an unknown property or malformed text WBEM_E_INVALID_QUERY, a WHERE
    // clause WBEM_E_NOT_SUPPORTED.
    virtual HRESULT ExecQuery(const BSTR language, const BSTR query, int32_t flags, IWbemContext* context,
                              IEnumWbemClassObject** enumerator) = 0;
};

struct IWbemLocator : IUnknown {
    // The local machine's "ROOT\CIMV2" only (else WBEM_E_INVALID_NAMESPACE); credentials,
    // locale and authority are ignored.
    virtual HRESULT ConnectServer(const BSTR networkResource, const BSTR user, const BSTR password, const BSTR locale,
                                  int32_t securityFlags, const BSTR authority, IWbemContext* context,
                                  IWbemServices** services) = 0;
};

namespace Win32 {

// A new locator with one reference (what CoCreateInstance hands out).
IWbemLocator* createWbemLocator();

}  // namespace Win32
