/*
 * Parses, normalizes and builds URLs, and maps file extensions to MIME types and back. parse
 * splits the text into a Parsed, specOf writes that back as canonical text, and fill copies it
 * into the public parts. CefCreateURL joins its parts into text and sends it through the same
 * parse, so built and parsed URLs obey the same rules. The C functions at the end wrap the C++
 * ones and convert the strings field by field.
 */
#include "cef/cef_url.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "text/Ascii.h"

namespace {

struct StandardScheme {
    const char* name;
    // A port equal to this is dropped during parsing; -1 matches no port.
    int defaultPort;
};
const StandardScheme kStandard[] = {{"http", 80}, {"https", 443}, {"ws", 80}, {"wss", 443}, {"ftp", 21}, {"file", -1}};

// Expects a lower-case name. Null means the scheme is not split into host, path and query.
const StandardScheme* standardScheme(const std::string& scheme) {
    for (const auto& s : kStandard)
        if (scheme == s.name) return &s;
    return nullptr;
}

// Percent-encodes what may not stand in a URL as it is; existing escapes are kept.
std::string escape(const std::string& s, const char* alsoEscape) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        // A percent sign is in none of the lists passed here, so "%20" stays as it is while a
        // blank becomes "%20". Bytes from 0x7F up are escaped one by one, so a UTF-8 character
        // yields several escapes.
        if (c <= 0x20 || c >= 0x7F || std::strchr(alsoEscape, c)) {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

// Resolves "." and ".." segments, also in their "%2e" spelling: "/a/./b/../c" becomes "/a/c". The
// path must begin with a slash, since reading starts at index 1.
std::string removeDotSegments(const std::string& path) {
    std::vector<std::string> segments;
    size_t start = 1;
    bool trailingSlash = false;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string seg = path.substr(start, end - start);
        bool last = end == path.size();
        if (seg == ".." || Text::asciiLower(seg) == "%2e%2e") {
            // A ".." at the root has nothing to remove and is dropped, so the path cannot climb
            // above "/".
            if (!segments.empty()) segments.pop_back();
            // A dot segment at the end names a directory, so "/a/b/.." becomes "/a/" with its
            // slash.
            trailingSlash = last;
        } else if (seg == "." || Text::asciiLower(seg) == "%2e") {
            trailingSlash = last;
        } else {
            // Empty segments are kept too, which preserves double slashes and the final slash of
            // "/a/".
            segments.push_back(seg);
            trailingSlash = false;
        }
        start = end + 1;
    }
    std::string out;
    for (const auto& s : segments) out += "/" + s;
    if (trailingSlash || out.empty()) out += "/";
    return out;
}

bool validScheme(const std::string& s) {
    if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
    for (char c : s)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.')) return false;
    return true;
}

bool validHost(const std::string& host) {
    if (host.empty()) return false;
    // Brackets hold an IPv6 address, whose colons the check below would refuse.
    if (host.front() == '[') return host.back() == ']';
    for (unsigned char c : host)
        if (c <= 0x20 || std::strchr("#%/:<>?@[\\]^|", c)) return false;
    return true;
}

struct Parsed {
    std::string scheme, username, password, host, port, path, query, fragment;
    bool standard = false;
    bool hasQuery = false, hasFragment = false;
};

// Fills p with normalized pieces, or returns false and may leave p half filled, so callers must
// use it only after success.
bool parse(const std::string& input, Parsed& p) {
    // Surrounding blanks and control characters are not part of a URL.
    size_t b = 0, e = input.size();
    while (b < e && static_cast<unsigned char>(input[b]) <= 0x20) ++b;
    while (e > b && static_cast<unsigned char>(input[e - 1]) <= 0x20) --e;
    std::string url = input.substr(b, e - b);
    size_t colon = url.find(':');
    if (colon == std::string::npos) return false;
    p.scheme = Text::asciiLower(url.substr(0, colon));
    if (!validScheme(p.scheme)) return false;
    std::string rest = url.substr(colon + 1);
    const StandardScheme* standard = standardScheme(p.scheme);
    // For other schemes everything after the colon goes unchanged into path, including any "?" or
    // "#": "data:text/plain,a?b" has the path "text/plain,a?b".
    if (!standard) {
        p.path = rest;
        return true;
    }
    p.standard = true;
    size_t i = 0;
    while (i < rest.size() && (rest[i] == '/' || rest[i] == '\\')) ++i;
    // "http:example.com" is refused, but one slash or more than two are accepted and specOf writes
    // exactly two. A file URL may have none.
    if (p.scheme != "file" && i == 0) return false;
    rest = rest.substr(i);
    // The fragment is cut off before the query is looked for, so in "a#b?c" the question mark
    // belongs to the fragment.
    size_t hash = rest.find('#');
    if (hash != std::string::npos) {
        p.hasFragment = true;
        p.fragment = rest.substr(hash + 1);
        rest.resize(hash);
    }
    size_t q = rest.find('?');
    if (q != std::string::npos) {
        p.hasQuery = true;
        p.query = rest.substr(q + 1);
        rest.resize(q);
    }
    size_t slash = rest.find_first_of("/\\");
    std::string authority = slash == std::string::npos ? rest : rest.substr(0, slash);
    std::string path = slash == std::string::npos ? std::string() : rest.substr(slash);
    std::replace(path.begin(), path.end(), '\\', '/');
    if (p.scheme == "file") {
        // file:///path: no host. Every slash after "file:" is read as the one before the path, so
        // the path keeps just one at its start ("file:///.//x" is "file:///x"), or its text would
        // read back as another URL.
        p.path = removeDotSegments(escape(authority.empty() ? (path.empty() ? "/" : path) : "/" + authority + path, "\"<>`{}"));
        // Erases all but one leading slash: "//x" loses one character. If the path is nothing but
        // slashes the search finds no position and min picks the length, which leaves "/". The
        // path is never empty here, so the subtraction cannot wrap.
        p.path.erase(0, std::min(p.path.find_first_not_of('/'), p.path.size()) - 1);
        return true;
    }
    // The last "@" ends the user info, so an earlier one stays part of the name or password.
    size_t at = authority.rfind('@');
    if (at != std::string::npos) {
        std::string userinfo = authority.substr(0, at);
        authority = authority.substr(at + 1);
        size_t pc = userinfo.find(':');
        // Without a colon pc is npos and the whole user info is the name.
        p.username = escape(userinfo.substr(0, pc), "\"<>`{}");
        if (pc != std::string::npos) p.password = escape(userinfo.substr(pc + 1), "\"<>`{}");
    }
    size_t portColon = authority.rfind(':');
    // A colon with "]" after it lies inside an IPv6 address: "[::1]" has no port, while
    // "[::1]:8080" has one.
    if (portColon != std::string::npos && authority.find(']', portColon) == std::string::npos) {
        std::string port = authority.substr(portColon + 1);
        authority.resize(portColon);
        if (!port.empty()) {
            // The limit of five digits also keeps stoi from overflowing.
            if (port.size() > 5 || !std::all_of(port.begin(), port.end(), ::isdigit)) return false;
            int n = std::stoi(port);
            if (n > 65535) return false;
            if (n != standard->defaultPort) p.port = std::to_string(n);
        }
    }
    p.host = Text::asciiLower(authority);
    if (!validHost(p.host)) return false;
    p.path = removeDotSegments(escape(path.empty() ? "/" : path, "\"<>`{}"));
    p.query = escape(p.query, "\"<>`");
    return true;
}

std::string specOf(const Parsed& p) {
    if (!p.standard) return p.scheme + ":" + p.path;
    std::string s = p.scheme + "://";
    if (!p.username.empty() || !p.password.empty()) {
        s += p.username;
        if (!p.password.empty()) s += ":" + p.password;
        s += "@";
    }
    s += p.host;
    if (!p.port.empty()) s += ":" + p.port;
    s += p.path;
    if (p.hasQuery) s += "?" + p.query;
    if (p.hasFragment) s += "#" + p.fragment;
    return s;
}

void fill(const Parsed& p, CefURLParts& parts) {
    // The fragment has no field of its own here and reaches the caller only as part of spec.
    parts.spec = specOf(p);
    parts.scheme = p.scheme;
    parts.username = p.username;
    parts.password = p.password;
    parts.host = p.host;
    parts.port = p.port;
    parts.path = p.path;
    parts.query = p.query;
}

struct MimeEntry {
    const char* type;
    // Unused places are null, and loops over this array must skip them.
    const char* extensions[3];
};
const MimeEntry kMime[] = {
    {"image/jpeg", {"jpeg", "jpg", nullptr}}, {"image/png", {"png", nullptr, nullptr}},
    {"image/gif", {"gif", nullptr, nullptr}}, {"image/webp", {"webp", nullptr, nullptr}},
    {"image/bmp", {"bmp", nullptr, nullptr}}, {"text/html", {"html", "htm", nullptr}},
    {"text/css", {"css", nullptr, nullptr}},  {"application/javascript", {"js", nullptr, nullptr}},
    {"application/json", {"json", nullptr, nullptr}}, {"text/plain", {"txt", nullptr, nullptr}},
    {"audio/mpeg", {"mp3", nullptr, nullptr}}, {"audio/mp4", {"m4a", nullptr, nullptr}},
};

}  // namespace

bool CefParseURL(const CefString& url, CefURLParts& parts) {
    Parsed p;
    // On failure parts is left as it was.
    if (!parse(url.ToString(), p)) return false;
    fill(p, parts);
    return true;
}

// A non-empty spec wins and the other parts are ignored; otherwise a scheme is required. url is
// written only on success.
bool CefCreateURL(const CefURLParts& parts, CefString& url) {
    std::string text;
    if (!parts.spec.empty()) {
        text = parts.spec.ToString();
    } else {
        std::string scheme = Text::asciiLower(parts.scheme.ToString());
        if (scheme.empty()) return false;
        std::string host = parts.host.ToString();
        std::string path = parts.path.ToString();
        std::string query = parts.query.ToString();
        // The query may be given with or without its question mark; "?a=1" and "a=1" give the same
        // URL.
        if (!query.empty() && query[0] == '?') query.erase(0, 1);
        // Without a host, an unknown scheme takes the short form, such as "about:blank". Standard
        // schemes always get the slashes, which parse demands of all but file.
        if (!standardScheme(scheme) && host.empty()) {
            text = scheme + ":" + path;
        } else {
            text = scheme + "://";
            std::string user = parts.username.ToString(), pass = parts.password.ToString();
            if (!user.empty() || !pass.empty()) text += user + (pass.empty() ? "" : ":" + pass) + "@";
            text += host;
            if (!parts.port.empty()) text += ":" + parts.port.ToString();
            // Without this slash a path "a" would run into the host or port before it.
            if (!path.empty() && path[0] != '/') text += "/";
            text += path;
        }
        if (!query.empty()) text += "?" + query;
    }
    Parsed p;
    if (!parse(text, p)) return false;
    url = specOf(p);
    return true;
}

// Ignores case and one leading dot, so ".JPG" gives "image/jpeg". An unknown extension gives an
// empty string.
CefString CefGetMimeType(const CefString& extension) {
    std::string ext = Text::asciiLower(extension.ToString());
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    for (const auto& m : kMime)
        for (const char* e : m.extensions)
            if (e && ext == e) return m.type;
    return CefString();
}

// Appends to the vector without clearing it, and adds nothing for an unknown type. The type must
// match whole, so one with a charset parameter finds nothing.
void CefGetExtensionsForMimeType(const CefString& mime_type, std::vector<CefString>& extensions) {
    std::string type = Text::asciiLower(mime_type.ToString());
    for (const auto& m : kMime)
        if (type == m.type)
            for (const char* e : m.extensions)
                if (e) extensions.push_back(e);
}

namespace {

// The C parts and the C++ parts side by side, field by field.
template <class F>
void eachPart(CefURLParts& cpp, cef_urlparts_t& c, F f) {
    f(cpp.spec, c.spec);
    f(cpp.scheme, c.scheme);
    f(cpp.username, c.username);
    f(cpp.password, c.password);
    f(cpp.host, c.host);
    f(cpp.port, c.port);
    f(cpp.path, c.path);
    f(cpp.query, c.query);
}

}  // namespace

int cef_parse_url(const cef_string_t* url, cef_urlparts_t* parts) {
    if (!url || !parts) return 0;
    CefURLParts out;
    // Parsing goes into a local first, so a failure leaves the caller's parts untouched.
    if (!CefParseURL(CefString(url), out)) return 0;
    eachPart(out, *parts, [](CefString& from, cef_string_t& to) { from.ToCString(&to); });
    return 1;
}

int cef_create_url(const cef_urlparts_t* parts, cef_string_t* url) {
    if (!parts || !url) return 0;
    CefURLParts in;
    // eachPart takes a non-const reference, so the const input needs a copy to bind to.
    cef_urlparts_t copy = *parts;
    eachPart(in, copy, [](CefString& to, cef_string_t& from) { to = CefString(&from); });
    CefString out;
    if (!CefCreateURL(in, out)) return 0;
    out.ToCString(url);
    return 1;
}

// Never returns null, even for an unknown or null extension; the caller releases the result with
// cef_string_userfree_free.
cef_string_userfree_t cef_get_mime_type(const cef_string_t* extension) {
    cef_string_userfree_t out = cef_string_userfree_alloc();
    CefGetMimeType(extension ? CefString(extension) : CefString()).ToCString(out);
    return out;
}

void cef_get_extensions_for_mime_type(const cef_string_t* mime_type, cef_string_list_t extensions) {
    if (!mime_type || !extensions) return;
    std::vector<CefString> found;
    CefGetExtensionsForMimeType(CefString(mime_type), found);
    for (const CefString& e : found) {
        cef_string_t c{nullptr, 0, nullptr};
        e.ToCString(&c);
        cef_string_list_append(extensions, &c);
        // ToCString fills c anew on each pass, so c must be cleared before it goes out of scope.
        cef_string_clear(&c);
    }
}
