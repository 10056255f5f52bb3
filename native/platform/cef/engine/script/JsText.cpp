/*
 * Moves strings between the engine and script by two routes. Going in, well-formed text travels as
 * counted UTF-8 bytes, and anything wellFormed() rejects is written as a JSON literal for the
 * script engine to parse. Coming out, a string is serialised to JSON and decoded by readLiteral(),
 * the one parser behind both readJsonString() overloads. The functions share no state, so each
 * result depends on its arguments alone.
 */
#include "cef/engine/script/JsText.h"

#include <jsc/jsc.h>

#include "text/Utf.h"

namespace cef_engine {
namespace {

bool isHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// A high surrogate must be followed at once by a low one, and the pair is stepped over together.
// So D83D DE00 passes, while DE00 D83D fails at its first unit.
bool wellFormed(std::u16string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (isHigh(text[i]) && i + 1 < text.size() && isLow(text[i + 1])) {
            ++i;
        } else if (isHigh(text[i]) || isLow(text[i])) {
            return false;
        }
    }
    return true;
}

int hexValue(char16_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

JSCValue* newScriptString(JSCContext* context, std::u16string_view text) {
    if (wellFormed(text)) {
        std::string utf8 = Text::utf16ToUtf8(text);
        // The byte count goes along with the data, so a NUL inside the text does not end the
        // string.
        GBytes* bytes = g_bytes_new(utf8.data(), utf8.size());
        JSCValue* value = jsc_value_new_string_from_bytes(context, bytes);
        g_bytes_unref(bytes);
        return value;
    }
    // JSON.parse keeps an escaped lone surrogate as the unit it names.
    std::u16string json;
    appendJsonString(json, text);
    // c_str() is enough here, because a NUL in the text has already become an escape.
    return jsc_value_new_from_json(context, Text::utf16ToUtf8(json).c_str());
}

void appendJsonString(std::u16string& out, std::u16string_view text) {
    out += u'"';
    size_t plain = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t u = text[i];
        if (u >= 0x20 && u != u'"' && u != u'\\' && !isHigh(u) && !isLow(u)) continue;
        out.append(text.data() + plain, i - plain);
        char16_t escape[6];
        out.append(escape, writeJsonEscape(escape, u));
        plain = i + 1;
    }
    out.append(text.data() + plain, text.size() - plain);
    out += u'"';
}

std::u16string scriptStringText(JSCValue* string) {
    if (!jsc_value_is_string(string)) return std::u16string();
    char* json = jsc_value_to_json(string, 0);
    std::u16string text;
    // Decoding may fail after part of the text was written, so the partial result is cleared.
    if (!json || !readJsonString(json, text)) text.clear();
    g_free(json);
    return text;
}

bool plainUtf8(std::u16string_view text, std::string& utf8) {
    // On failure `utf8` is left as the caller had it.
    if (!wellFormed(text) || text.find(u'\0') != std::u16string_view::npos) return false;
    utf8 = Text::utf16ToUtf8(text);
    return true;
}

namespace {

void appendPlain(std::u16string& text, std::string_view utf8) { text += Text::utf8ToUtf16(utf8); }
void appendPlain(std::u16string& text, std::u16string_view utf16) { text += utf16; }

template <typename Char>
bool readLiteral(std::basic_string_view<Char> json, std::u16string& text) {
    if (json.size() < 2 || json.front() != '"' || json.back() != '"') return false;
    std::basic_string_view<Char> body = json.substr(1, json.size() - 2);
    text.clear();
    // An upper bound: an escape shrinks, and UTF-8 never has fewer bytes than UTF-16 has units.
    text.reserve(body.size());
    size_t plainStart = 0;
    auto flush = [&](size_t end) {
        if (end > plainStart) appendPlain(text, body.substr(plainStart, end - plainStart));
    };
    for (size_t i = 0; i < body.size(); ++i) {
        if (body[i] != '\\') continue;
        // The run before the backslash is converted whole. A backslash byte never occurs inside a
        // multi-byte UTF-8 character, so no character is split here.
        flush(i);
        if (i + 1 >= body.size()) return false;
        Char c = body[++i];
        switch (c) {
        case '"': text += u'"'; break;
        case '\\': text += u'\\'; break;
        case '/': text += u'/'; break;
        case 'b': text += u'\b'; break;
        case 'f': text += u'\f'; break;
        case 'n': text += u'\n'; break;
        case 'r': text += u'\r'; break;
        case 't': text += u'\t'; break;
        case 'u': {
            if (i + 4 >= body.size()) return false;
            int unit = 0;
            for (int k = 1; k <= 4; ++k) {
                int h = hexValue(body[i + static_cast<size_t>(k)]);
                if (h < 0) return false;
                unit = unit * 16 + h;
            }
            // Each escape adds one unit, so two escapes in a row form a pair again and a lone
            // surrogate stays as it is.
            text += static_cast<char16_t>(unit);
            i += 4;
            break;
        }
        default: return false;
        }
        plainStart = i + 1;
    }
    flush(body.size());
    return true;
}

}  // namespace

char16_t* writeJsonEscape(char16_t* out, char16_t unit) {
    static const char16_t hex[] = u"0123456789abcdef";
    *out++ = u'\\';
    *out++ = u'u';
    *out++ = hex[unit >> 12];
    *out++ = hex[(unit >> 8) & 0xF];
    *out++ = hex[(unit >> 4) & 0xF];
    *out++ = hex[unit & 0xF];
    return out;
}

bool readJsonString(std::string_view json, std::u16string& text) { return readLiteral(json, text); }

bool readJsonString(std::u16string_view json, std::u16string& text) { return readLiteral(json, text); }

std::u16string cutText(std::u16string text, size_t maxUnits) {
    if (text.size() <= maxUnits) return text;
    // For the units 0061 D83D DE00 and a limit of 2, the cut would fall after D83D, so only 0061
    // is kept.
    size_t end = maxUnits;
    // A high surrogate last would lose its low half.
    if (end > 0 && text[end - 1] >= 0xD800 && text[end - 1] <= 0xDBFF) --end;
    text.resize(end);
    return text;
}

}  // namespace cef_engine
