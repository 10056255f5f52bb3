/*
 * Converts between wide text and UTF-8, and offers the case folding, comparison and bounded copy
 * that go with it. Each wide character is taken as one whole code point, not as half of a
 * surrogate pair. Both conversions are strict: the first bad unit makes the whole result nullopt,
 * with no replacement character and no partial text.
 */
#include "platform/win32/WideText.h"

#include <algorithm>
#include <cwchar>

namespace Win32 {

namespace {

// Surrogates (0xD800 to 0xDFFF) are not characters by themselves, and UTF-8 may not encode them.
bool isScalar(uint32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

// Only A to Z change; accented and other letters compare by exact value.
wchar_t foldAscii(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

}  // namespace

std::optional<std::string> toUtf8(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t wc : text) {
        const uint32_t c = static_cast<uint32_t>(wc);
        if (!isScalar(c)) return std::nullopt;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            // 0xE9 takes this branch: its top bits give 0xC3 and its low six bits give 0xA9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::optional<std::wstring> fromUtf8(std::string_view text) {
    std::wstring out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        size_t length;
        uint32_t c;
        // The smallest value that needs this length. It rejects overlong forms: 0xC0 0x80 decodes
        // to 0, which is below 0x80.
        uint32_t minimum;
        if (lead < 0x80) {
            length = 1, c = lead, minimum = 0;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2, c = lead & 0x1F, minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, c = lead & 0x0F, minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, c = lead & 0x07, minimum = 0x10000;
        } else {
            return std::nullopt;
        }
        // Checked before the loop below, which would otherwise read past the end of a sequence cut
        // short.
        if (i + length > text.size()) return std::nullopt;
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return std::nullopt;
            c = (c << 6) | (next & 0x3F);
        }
        if (c < minimum || !isScalar(c)) return std::nullopt;
        out += static_cast<wchar_t>(c);
        i += length;
    }
    return out;
}

std::wstring foldCase(std::wstring_view text) {
    std::wstring out(text);
    std::transform(out.begin(), out.end(), out.begin(), foldAscii);
    return out;
}

bool equalsIgnoringCase(std::wstring_view a, std::wstring_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) { return foldAscii(x) == foldAscii(y); });
}

// Null gives an empty view, so callers cannot tell it from an empty string.
std::wstring_view viewOf(LPCWSTR text) { return text ? std::wstring_view(text, std::wcslen(text)) : std::wstring_view(); }

// `capacity` counts characters including the terminator: three characters need 4. On false the
// buffer is untouched.
bool copyTerminated(std::wstring_view text, LPWSTR buffer, size_t capacity) {
    if (!buffer || capacity < text.size() + 1) return false;
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = L'\0';
    return true;
}

}  // namespace Win32
