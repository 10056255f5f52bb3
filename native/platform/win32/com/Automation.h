#pragma once
// Automation strings and variants, the value types of WMI properties.
// A BSTR is a wide string whose length in bytes sits in the 4 bytes before its first character;
// it is always zero-terminated and may hold zeros.
// Thread: any; a value belongs to one thread at a time.

#include "win32/base/Types.h"

using OLECHAR = wchar_t;
using BSTR = OLECHAR*;
using VARTYPE = uint16_t;
using VARIANT_BOOL = int16_t;

constexpr VARTYPE VT_EMPTY = 0;
constexpr VARTYPE VT_NULL = 1;
constexpr VARTYPE VT_I4 = 3;
constexpr VARTYPE VT_BSTR = 8;

struct VARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        int32_t lVal;
        BSTR bstrVal;
    };
};

// Null for a null `text` or when memory runs out.
BSTR SysAllocString(const OLECHAR* text);
// `length` characters of `text` (or of zeros when `text` is null) and a terminator.
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
void SysFreeString(BSTR text);
// Characters, without the terminator; 0 for null.
UINT SysStringLen(BSTR text);

void VariantInit(VARIANT* value);
// Frees what the variant owns and leaves it VT_EMPTY; E_INVALIDARG for null.
HRESULT VariantClear(VARIANT* value);
