/*
 * Converts, folds and copies wide text for the rest of the layer, without keeping state or setting
 * the last error.
 */
#include "win32/base/WideText.h"

#include <algorithm>
#include <cwchar>

#include "text/Utf.h"

namespace Win32 {

namespace {

wchar_t foldAscii(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

}  // namespace

std::optional<std::string> toUtf8(std::wstring_view text) { return Text::utf32ToUtf8(text, Text::IllFormed::Refuse); }

std::optional<std::wstring> fromUtf8(std::string_view text) { return Text::utf8ToUtf32(text, Text::IllFormed::Refuse); }

std::wstring foldCase(std::wstring_view text) {
    std::wstring out(text);
    std::transform(out.begin(), out.end(), out.begin(), foldAscii);
    return out;
}

bool equalsIgnoringCase(std::wstring_view a, std::wstring_view b) {
    // The sizes are compared first because std::equal reads as many characters from b as a holds.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) { return foldAscii(x) == foldAscii(y); });
}

std::wstring_view viewOf(LPCWSTR text) { return text ? std::wstring_view(text, std::wcslen(text)) : std::wstring_view(); }

bool copyTerminated(std::wstring_view text, LPWSTR buffer, size_t capacity) {
    // The capacity must include the terminator: three characters need a buffer of four. The check
    // precedes the copy, so a refusal leaves the buffer as it was.
    if (!buffer || capacity < text.size() + 1) return false;
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = L'\0';
    return true;
}

}  // namespace Win32
