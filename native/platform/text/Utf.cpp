#include "text/Utf.h"

#include <type_traits>

namespace Text {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
// What a reader hands out for an ill-formed span.
constexpr char32_t kIllFormed = 0xFFFFFFFF;

bool isScalar(char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

// Reads one code point of UTF-8 at text[i] and moves past it. An ill-formed span is one byte that
// cannot start a sequence, or the longest prefix of a sequence that stops being well formed (it
// ends at the first byte that is no continuation, so that byte is read afresh), or a complete
// sequence of an overlong form, a surrogate or a value beyond Unicode.
char32_t nextUtf8(std::string_view text, size_t& i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    int extra;
    char32_t c;
    char32_t minimum;
    if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1, c = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2, c = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3, c = lead & 0x07, minimum = 0x10000;
    } else {
        ++i;
        return kIllFormed;
    }
    size_t j = i + 1;
    for (int k = 0; k < extra; ++k, ++j) {
        if (j >= text.size() || (static_cast<unsigned char>(text[j]) & 0xC0) != 0x80) {
            i = j;
            return kIllFormed;
        }
        c = (c << 6) | (static_cast<unsigned char>(text[j]) & 0x3F);
    }
    i = j;
    return c >= minimum && isScalar(c) ? c : kIllFormed;
}

// Reads one code point of UTF-16 at text[i]; a lone surrogate is ill-formed.
char32_t nextUtf16(std::u16string_view text, size_t& i) {
    const char16_t u = text[i++];
    if (u >= 0xD800 && u <= 0xDBFF) {
        if (i < text.size() && text[i] >= 0xDC00 && text[i] <= 0xDFFF) {
            const char32_t c = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(text[i]) - 0xDC00);
            ++i;
            return c;
        }
        return kIllFormed;
    }
    return u >= 0xDC00 && u <= 0xDFFF ? kIllFormed : u;
}

char32_t nextUtf32(std::wstring_view text, size_t& i) {
    const auto c = static_cast<char32_t>(text[i++]);
    return isScalar(c) ? c : kIllFormed;
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

void appendUtf16(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out.push_back(static_cast<char16_t>(c));
    } else {
        c -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    }
}

void appendUtf32(std::wstring& out, char32_t c) { out.push_back(static_cast<wchar_t>(c)); }

// The end of the run of ASCII units that starts at text[i] (i itself when there is none).
template <class In>
size_t asciiRunEnd(In text, size_t i) {
    // Unsigned, so that a byte or wide unit of the signed types above 0x7F is no ASCII.
    typedef std::make_unsigned_t<typename In::value_type> Unit;
    while (i < text.size() && static_cast<Unit>(text[i]) < 0x80) ++i;
    return i;
}

// Reads `text` with `next` and writes each code point with `append`, applying the policy. Runs of
// ASCII, most of most texts, are the same in every encoding: they are widened or narrowed in one
// step, not read and written code point by code point.
template <class Out, class In, class Next, class Append>
std::optional<Out> convert(In text, IllFormed policy, Next next, Append append) {
    Out out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const size_t runEnd = asciiRunEnd(text, i);
        if (runEnd > i) {
            const size_t at = out.size();
            out.resize(at + (runEnd - i));
            for (size_t k = i; k < runEnd; ++k) out[at + (k - i)] = static_cast<typename Out::value_type>(text[k]);
            i = runEnd;
            continue;
        }
        char32_t c = next(text, i);
        if (c == kIllFormed) {
            if (policy == IllFormed::Refuse) return std::nullopt;
            if (policy == IllFormed::Skip) continue;
            c = kReplacement;
        }
        append(out, c);
    }
    return out;
}

}  // namespace

std::optional<std::u16string> utf8ToUtf16(std::string_view text, IllFormed policy) {
    return convert<std::u16string>(text, policy, nextUtf8, appendUtf16);
}

std::optional<std::string> utf16ToUtf8(std::u16string_view text, IllFormed policy) {
    return convert<std::string>(text, policy, nextUtf16, appendUtf8);
}

std::optional<std::u16string> utf32ToUtf16(std::wstring_view text, IllFormed policy) {
    return convert<std::u16string>(text, policy, nextUtf32, appendUtf16);
}

std::optional<std::wstring> utf16ToUtf32(std::u16string_view text, IllFormed policy) {
    return convert<std::wstring>(text, policy, nextUtf16, appendUtf32);
}

std::optional<std::wstring> utf8ToUtf32(std::string_view text, IllFormed policy) {
    return convert<std::wstring>(text, policy, nextUtf8, appendUtf32);
}

std::optional<std::string> utf32ToUtf8(std::wstring_view text, IllFormed policy) {
    return convert<std::string>(text, policy, nextUtf32, appendUtf8);
}

std::u16string utf8ToUtf16(std::string_view text) { return *utf8ToUtf16(text, IllFormed::Replace); }

std::string utf16ToUtf8(std::u16string_view text) { return *utf16ToUtf8(text, IllFormed::Replace); }

std::u16string utf32ToUtf16(std::wstring_view text) { return *utf32ToUtf16(text, IllFormed::Replace); }

std::wstring utf16ToUtf32(std::u16string_view text) { return *utf16ToUtf32(text, IllFormed::Replace); }

}  // namespace Text
