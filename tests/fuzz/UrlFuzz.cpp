// Feeds arbitrary text to URL parsing, building and resolution: the first line is a URL to parse
// and a base, the second a reference resolved against it, and the lines from the first on are
// the parts a URL is built from (scheme, host, port, path, query, user name, password). A parsed
// URL is canonical: parsing its text again gives the same text.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cef/cef_url.h"
#include "cef/engine/network/UrlUtil.h"

using namespace cef_engine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> lines;
    for (size_t start = 0;;) {
        const size_t end = input.find('\n', start);
        lines.push_back(input.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    lines.resize(std::max<size_t>(lines.size(), 7));

    CefURLParts parts;
    if (CefParseURL(lines[0], parts)) {
        const std::string spec = parts.spec.ToString();
        CefURLParts again;
        if (!CefParseURL(spec, again) || again.spec.ToString() != spec) abort();
    }
    schemeOf(lines[0]);
    hostOf(lines[0]);
    originOf(lines[0]);
    resolveUrl(lines[0], lines[1]);

    CefURLParts built;
    built.scheme = lines[0];
    built.host = lines[1];
    built.port = lines[2];
    built.path = lines[3];
    built.query = lines[4];
    built.username = lines[5];
    built.password = lines[6];
    CefString url;
    if (CefCreateURL(built, url)) {
        CefURLParts back;
        if (!CefParseURL(url, back) || back.spec != url) abort();
    }
    return 0;
}
