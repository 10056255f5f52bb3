/*
 * Allocates length-prefixed strings and manages the variants that can own them. A caller holds a
 * pointer to the first character, 4 bytes into the heap block, so freeing and measuring both step
 * back over the prefix.
 */
#include "win32/com/Automation.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "win32/com/Com.h"

namespace {

constexpr size_t prefixSize = sizeof(uint32_t);

}  // namespace

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
    const size_t bytes = size_t{length} * sizeof(OLECHAR);
    // The byte count must fit the 32-bit prefix with room for the terminator. With 4-byte
    // characters the longest string accepted is 0x3FFFFFFE characters, or 0xFFFFFFF8 bytes.
    if (bytes > 0xFFFFFFFFu - sizeof(OLECHAR)) return nullptr;
    auto* block = static_cast<unsigned char*>(std::malloc(prefixSize + bytes + sizeof(OLECHAR)));
    if (!block) return nullptr;
    const auto prefix = static_cast<uint32_t>(bytes);
    std::memcpy(block, &prefix, prefixSize);
    auto* string = reinterpret_cast<BSTR>(block + prefixSize);
    if (text) {
        std::memcpy(string, text, bytes);
    } else {
        std::memset(string, 0, bytes);
    }
    string[length] = L'\0';
    return string;
}

BSTR SysAllocString(const OLECHAR* text) {
    if (!text) return nullptr;
    return SysAllocStringLen(text, static_cast<UINT>(std::wcslen(text)));
}

void SysFreeString(BSTR text) {
    if (text) std::free(reinterpret_cast<unsigned char*>(text) - prefixSize);
}

UINT SysStringLen(BSTR text) {
    if (!text) return 0;
    uint32_t bytes;
    std::memcpy(&bytes, reinterpret_cast<unsigned char*>(text) - prefixSize, prefixSize);
    return bytes / sizeof(OLECHAR);
}

void VariantInit(VARIANT* value) {
    if (!value) return;
    std::memset(value, 0, sizeof *value);
    value->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANT* value) {
    if (!value) return E_INVALIDARG;
    // Of the types defined here only a string owns memory. The reset that follows drops the
    // pointer, so clearing twice frees once.
    if (value->vt == VT_BSTR) SysFreeString(value->bstrVal);
    VariantInit(value);
    return S_OK;
}
