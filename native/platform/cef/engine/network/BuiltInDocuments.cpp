/*
 * Answers three kinds of URL on the spot, with no network request: about:blank, data: and file:.
 * loadBuiltInDocument() tries the prefixes in turn and fills the result afresh; a data: URL goes
 * through percentDecode() and then, if marked so, base64Decode(). A true return means the scheme
 * was handled here, not that it went well: a failure is told in result.error.
 */
#include "cef/engine/network/BuiltInDocuments.h"

#include <fstream>
#include <sstream>

#include "cef/cef_types.h"
#include "cef/engine/network/ContentType.h"

namespace cef_engine {
namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A '%' without two hex digits behind it is kept as it stands: "%41" gives "A", "100%" stays
// "100%".
std::string percentDecode(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2])));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

// Takes the standard and the URL alphabet alike, and skips padding and blanks wherever they stand.
// Another character ends it with false, the bytes decoded so far left in `out`.
bool base64Decode(const std::string& in, std::string& out) {
    uint32_t buf = 0;
    int bits = 0;
    for (char c : in) {
        int v;
        if (c >= 'A' && c <= 'Z') v = c - 'A';
        else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
        else if (c >= '0' && c <= '9') v = c - '0' + 52;
        else if (c == '+' || c == '-') v = 62;
        else if (c == '/' || c == '_') v = 63;
        else if (c == '=' || c == ' ' || c == '\n' || c == '\r') continue;
        else return false;
        // Six bits come in per character and a byte leaves once eight are held: "TQ==" gives 19
        // and 16, so 1232 with 12 bits, and 1232 >> 4 is 77, 'M'. The 4 bits left over are
        // dropped.
        buf = ((buf << 6) | static_cast<uint32_t>(v)) & 0xFFFFFF;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((buf >> bits) & 0xFF));
        }
    }
    return true;
}

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

bool loadBuiltInDocument(const std::string& url, DocumentResult& result) {
    if (url == "about:blank") {
        result = DocumentResult();
        result.mimeType = "text/html";
        return true;
    }
    if (startsWith(url, "data:")) {
        result = DocumentResult();
        size_t comma = url.find(',');
        if (comma == std::string::npos) {
            result.error = ERR_INVALID_URL;
            return true;
        }
        std::string meta = url.substr(5, comma - 5);
        std::string data = percentDecode(url.substr(comma + 1));
        // The marker counts only at the very end of the part before the comma.
        bool base64 = meta.size() >= 7 && meta.compare(meta.size() - 7, 7, ";base64") == 0;
        if (base64) meta.resize(meta.size() - 7);
        splitContentType(meta, result.mimeType, result.charset);
        if (result.mimeType.empty()) result.mimeType = "text/plain";
        if (base64) {
            if (!base64Decode(data, result.body)) result.error = ERR_INVALID_URL;
        } else {
            result.body = data;
        }
        return true;
    }
    if (startsWith(url, "file://")) {
        result = DocumentResult();
        std::string path = percentDecode(url.substr(7));
        size_t q = path.find_first_of("?#");
        if (q != std::string::npos) path.resize(q);
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            result.error = ERR_FILE_NOT_FOUND;
            return true;
        }
        std::ostringstream ss;
        ss << in.rdbuf();
        result.body = ss.str();
        result.mimeType = "text/html";
        return true;
    }
    return false;
}

}  // namespace cef_engine
