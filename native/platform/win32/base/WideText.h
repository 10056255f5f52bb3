#pragma once
// Conversions between the layer's wide text (UTF-32 wchar_t) and the UTF-8 of Linux, and the
// case-insensitive keys Windows compares names with. Internal to the layer.
// The conversions refuse ill-formed text (text/Utf.h, IllFormed::Refuse) rather than replace it:
// a registry name or value that could not be stored and read back unchanged is refused with
// ERROR_INVALID_PARAMETER, and damaged text in the store file is reported, never altered.
// Thread: any; no state.

#include <optional>
#include <string>
#include <string_view>

#include "win32/base/Types.h"

namespace Win32 {

// Nullopt when the text holds a value that is not a Unicode scalar (a surrogate, > U+10FFFF).
std::optional<std::string> toUtf8(std::wstring_view text);
// Nullopt for malformed UTF-8 (bad sequences, overlong forms, surrogates).
std::optional<std::wstring> fromUtf8(std::string_view text);
// ASCII-only folding: the names this layer compares (registry paths, value names, account names,
// WMI namespaces and classes) are ASCII in every use the client makes of them.
std::wstring foldCase(std::wstring_view text);
bool equalsIgnoringCase(std::wstring_view a, std::wstring_view b);
// The text up to its terminating zero, or empty for a null pointer.
std::wstring_view viewOf(LPCWSTR text);
// Copies `text` and a terminating zero into `buffer` of `capacity` characters; false (nothing
// written) when it does not fit.
bool copyTerminated(std::wstring_view text, LPWSTR buffer, size_t capacity);

}  // namespace Win32
