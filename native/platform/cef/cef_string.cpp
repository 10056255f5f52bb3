/*
 * Converts text between UTF-8, UTF-16 and UTF-32, and implements the C string and string list
 * functions. Each conversion goes through single code points: a decoder reads one, replacing
 * ill-formed input with U+FFFD, and an append helper encodes it. The C functions pass ownership by
 * pointer, so what an alloc function returns must go back to its matching free function.
 */
#include "platform/cef/cef_string.h"

#include <vector>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Surrogate values and anything above U+10FFFF become U+FFFD. Others from U+10000 up are split
// into a pair: U+1F600 leaves 0xF600, whose top bits 0x3D give D83D and low ten bits 0x200 give
// DE00.
void appendUtf16(std::u16string& out, char32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

// Does not check its input, so callers must pass a valid code point, as nextUtf16 returns. U+20AC
// takes the three-byte branch and becomes E2 82 AC.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Reads one code point of UTF-16 at data[i]; a lone surrogate reads as U+FFFD.
char32_t nextUtf16(const char16_t* data, size_t size, size_t& i) {
    char16_t u = data[i++];
    if (u >= 0xD800 && u <= 0xDBFF) {
        if (i < size && data[i] >= 0xDC00 && data[i] <= 0xDFFF) {
            char32_t cp = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(data[i]) - 0xDC00);
            ++i;
            return cp;
        }
        // The index stays on the unit that failed to pair, so it is read next: D83D 0041 yields
        // U+FFFD and then "A".
        return kReplacement;
    }
    if (u >= 0xDC00 && u <= 0xDFFF) return kReplacement;
    return u;
}

}  // namespace

namespace cef_string_conv {

std::u16string utf8ToUtf16(const char* data, size_t size) {
    std::u16string out;
    // Enough for any input, as no sequence yields more units than it has bytes; four bytes give
    // two units.
    out.reserve(size);
    const unsigned char* s = reinterpret_cast<const unsigned char*>(data);
    size_t i = 0;
    while (i < size) {
        unsigned char b = s[i];
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        int extra;
        char32_t cp;
        char32_t min;
        // C0 and C1 are left out because they could only encode values below 0x80, which must be a
        // single byte.
        if (b >= 0xC2 && b <= 0xDF) {
            extra = 1, cp = b & 0x1F, min = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            extra = 2, cp = b & 0x0F, min = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            extra = 3, cp = b & 0x07, min = 0x10000;
        } else {
            out.push_back(char16_t(kReplacement));
            ++i;
            continue;
        }
        size_t j = i + 1;
        bool ok = true;
        for (int k = 0; k < extra; ++k, ++j) {
            if (j >= size || (s[j] & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (s[j] & 0x3F);
        }
        // The minimum rejects overlong forms: E0 80 80 decodes to 0, below 0x800. The upper bound
        // is still needed, since F4 90 80 80 decodes to 0x110000.
        if (!ok || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            // One replacement for the maximal ill-formed prefix; resynchronise on the next lead.
            out.push_back(char16_t(kReplacement));
            // A complete but invalid sequence is skipped whole. A broken one stops at the
            // offending byte, so E2 82 41 gives one U+FFFD and then "A". At least one byte is
            // consumed either way, so the loop ends.
            i = ok ? j : (j > i + 1 ? j : i + 1);
            continue;
        }
        appendUtf16(out, cp);
        i = j;
    }
    return out;
}

std::string utf16ToUtf8(const char16_t* data, size_t size) {
    std::string out;
    // Only a starting size, since one unit can need three bytes.
    out.reserve(size);
    size_t i = 0;
    while (i < size) appendUtf8(out, nextUtf16(data, size, i));
    return out;
}

std::u16string utf32ToUtf16(const wchar_t* data, size_t size) {
    std::u16string out;
    out.reserve(size);
    // A negative wchar_t turns into a huge value here and so becomes U+FFFD.
    for (size_t i = 0; i < size; ++i) appendUtf16(out, static_cast<char32_t>(data[i]));
    return out;
}

std::wstring utf16ToUtf32(const char16_t* data, size_t size) {
    std::wstring out;
    out.reserve(size);
    size_t i = 0;
    while (i < size) out.push_back(static_cast<wchar_t>(nextUtf16(data, size, i)));
    return out;
}

}  // namespace cef_string_conv

void cef_string_clear(cef_string_t* s) {
    if (!s) return;
    // Without a dtor the units are not freed, only forgotten. Resetting the fields makes a second
    // clear do nothing.
    if (s->str && s->dtor) s->dtor(s->str);
    s->str = nullptr;
    s->length = 0;
    s->dtor = nullptr;
}

cef_string_userfree_t cef_string_userfree_alloc() { return new cef_string_t{nullptr, 0, nullptr}; }

void cef_string_userfree_free(cef_string_userfree_t s) {
    cef_string_clear(s);
    delete s;
}

struct cef_string_list {
    std::vector<CefString> items;
};

cef_string_list_t cef_string_list_alloc() { return new cef_string_list; }

size_t cef_string_list_size(cef_string_list_t list) { return list ? list->items.size() : 0; }

int cef_string_list_value(cef_string_list_t list, size_t index, cef_string_t* value) {
    if (!list || !value || index >= list->items.size()) return 0;
    // ToCString clears the target before filling it, so `value` must be initialised, either zeroed
    // or holding an earlier result.
    list->items[index].ToCString(value);
    return 1;
}

void cef_string_list_append(cef_string_list_t list, const cef_string_t* value) {
    // A null value is appended as an empty string, so the list still grows by one.
    if (list) list->items.push_back(CefString(value));
}

void cef_string_list_free(cef_string_list_t list) { delete list; }
