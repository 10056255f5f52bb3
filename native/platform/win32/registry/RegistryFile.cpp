/*
 * Writes a registry tree as lines of text and reads it back. Escaping keeps line breaks out of
 * paths and names, which lets parse cut the text into lines before decoding anything. Reading is
 * strict: a single malformed line, or a record count that disagrees with the closing line, rejects
 * the whole text, so a caller never gets a partial tree.
 */
#include "win32/registry/RegistryFile.h"

#include <vector>

#include "win32/base/WideText.h"

namespace Win32::RegistryFile {

namespace {

// Compared as a whole line, so changing it makes existing files unreadable.
constexpr std::string_view header = "TarsekRegistry 1";
constexpr char hexDigits[] = "0123456789abcdef";

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The parameter must be unsigned: as negative chars, UTF-8 bytes from 0x80 up would pass for
// control characters. Spaces stay as they are, because paths and names come last on their lines.
bool needsEscape(unsigned char c) { return c < 0x20 || c == 0x7F || c == '%'; }

std::optional<std::string> escape(std::wstring_view text) {
    const auto utf8 = toUtf8(text);
    if (!utf8) return std::nullopt;
    std::string out;
    for (unsigned char c : *utf8) {
        // A line feed becomes "%0a" and a percent sign "%25".
        if (needsEscape(c)) {
            out += '%';
            out += hexDigits[c >> 4];
            out += hexDigits[c & 0xF];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::optional<std::wstring> unescape(std::string_view text) {
    std::string utf8;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '%') {
            // Both digits must be present: "%4" is refused, "%41" gives 'A'.
            if (i + 2 >= text.size()) return std::nullopt;
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            utf8 += static_cast<char>(high << 4 | low);
            i += 2;
        } else if (needsEscape(c)) {
            // The writer escapes these characters, so a bare one means the text did not come from
            // serialise.
            return std::nullopt;
        } else {
            utf8 += static_cast<char>(c);
        }
    }
    return fromUtf8(utf8);
}

std::optional<std::vector<BYTE>> fromHex(std::string_view text) {
    if (text.size() % 2) return std::nullopt;
    std::vector<BYTE> bytes;
    bytes.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = hexValue(text[i]);
        const int low = hexValue(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes.push_back(static_cast<BYTE>(high << 4 | low));
    }
    return bytes;
}

std::optional<uint64_t> fromDecimal(std::string_view text) {
    // Nineteen digits always fit in 64 bits; twenty might overflow the sum below.
    if (text.empty() || text.size() > 19) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    return value;
}

// Splits off the text before the next space; false when there is no space.
bool takeField(std::string_view& rest, std::string_view& field) {
    // A field may be empty. A REG_BINARY value x without data is written with two spaces, "value 3
    // x", and yields "3", "" and "x".
    const size_t space = rest.find(' ');
    if (space == std::string_view::npos) return false;
    field = rest.substr(0, space);
    rest.remove_prefix(space + 1);
    return true;
}

}  // namespace

std::optional<std::string> serialise(const RegistryTree& tree) {
    std::string out(header);
    out += '\n';
    size_t records = 0;
    // Every key gets its own line, even one without values, so empty keys survive a round trip.
    for (const auto& [folded, key] : tree.keys()) {
        const auto path = escape(key.path);
        if (!path) return std::nullopt;
        out += "key ";
        out += *path;
        out += '\n';
        ++records;
        for (const auto& [foldedName, value] : key.values) {
            const auto name = escape(value.name);
            if (!name) return std::nullopt;
            out += "value ";
            out += std::to_string(value.type);
            out += ' ';
            for (BYTE b : value.data) {
                out += hexDigits[b >> 4];
                out += hexDigits[b & 0xF];
            }
            out += ' ';
            out += *name;
            out += '\n';
            ++records;
        }
    }
    // A key with two values closes with "end 3". The reader sees five lines, takes off the header
    // and this one, and compares 3 with 3.
    out += "end ";
    out += std::to_string(records);
    out += '\n';
    return out;
}

std::optional<RegistryTree> parse(std::string_view text) {
    // The final line feed also guarantees that the search below finds an end for every line.
    if (text.empty() || text.back() != '\n') return std::nullopt;
    std::vector<std::string_view> lines;
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    // At least a header and a closing line, which keeps lines.size() - 2 from wrapping below zero.
    if (lines.size() < 2 || lines.front() != header) return std::nullopt;

    RegistryTree tree;
    RegistryKey* current = nullptr;
    for (size_t i = 1; i + 1 < lines.size(); ++i) {
        std::string_view rest = lines[i];
        std::string_view kind;
        if (!takeField(rest, kind)) return std::nullopt;
        if (kind == "key") {
            const auto path = unescape(rest);
            // A stored path is already in its joined form: no empty component, no trailing backslash.
            if (!path || joinKeyPath(L"", *path) != path) return std::nullopt;
            current = &tree.create(*path);
            // The key may already exist, made as the parent of an earlier line, so its own line's
            // spelling is put in place here.
            current->path = *path;
        } else if (kind == "value") {
            std::string_view typeText;
            std::string_view dataText;
            // A value line before the first key line has no owner and is refused.
            if (!current || !takeField(rest, typeText) || !takeField(rest, dataText)) return std::nullopt;
            const auto type = fromDecimal(typeText);
            auto data = fromHex(dataText);
            auto name = unescape(rest);
            // The type must fit a DWORD: 4294967295 passes, 4294967296 does not.
            if (!type || *type > 0xFFFFFFFFULL || !data || !name) return std::nullopt;
            // Folded before the name is moved from. Of two lines whose names fold alike, the later
            // one wins, though both count as records.
            const std::wstring folded = foldCase(*name);
            current->values[folded] = RegistryValue{std::move(*name), static_cast<DWORD>(*type), std::move(*data)};
        } else {
            return std::nullopt;
        }
    }
    std::string_view last = lines.back();
    std::string_view kind;
    if (!takeField(last, kind) || kind != "end") return std::nullopt;
    const auto records = fromDecimal(last);
    if (!records || *records != lines.size() - 2) return std::nullopt;
    return tree;
}

}  // namespace Win32::RegistryFile
