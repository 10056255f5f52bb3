// Feeds arbitrary bytes to the network job's reading of an answer's head, as libcurl hands it
// over: the first line is the URL the request went to, every further line one line of the head
// (status lines, header lines, the blank lines that end a block). At the end of each final block
// the job's work follows: the Set-Cookie lines go to the cookie store, a redirect's Location is
// resolved against the URL, and the response is handed on as the client sees it.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "cef/cef_url.h"
#include "cef/engine/network/CookieStore.h"
#include "cef/engine/network/HttpResponseHead.h"
#include "cef/engine/network/ResponseImpl.h"
#include "cef/engine/network/UrlUtil.h"
#include "text/Ascii.h"

using namespace cef_engine;

namespace {

void blockEnded(const HttpResponseHead& head, const std::string& url) {
    const ResponseData& response = head.response();
    if (response.status != 0 && (response.status < 100 || response.status > 999)) abort();
    if (head.isInterim()) return;
    for (const auto& h : response.headers)
        if (Text::equalsIgnoringAsciiCase(h.first, "set-cookie")) CookieStore::instance().storeFromHeader(url, h.second);
    if (head.isRedirect()) {
        const std::string target = resolveUrl(url, head.location());
        CefURLParts parts;
        if (!target.empty() && CefParseURL(target, parts)) originOf(parts.spec.ToString());
        return;
    }
    CefRefPtr<ResponseImpl> client = ResponseImpl::of(response, true);
    CefResponse::HeaderMap map;
    client->GetHeaderMap(map);
    if (map.size() != response.headers.size()) abort();
    client->GetHeader("Content-Type");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    size_t at = input.find('\n');
    const std::string url = input.substr(0, at);
    CookieStore::instance().clear();
    HttpResponseHead head;
    while (at != std::string::npos) {
        const size_t start = at + 1;
        at = input.find('\n', start);
        const std::string line = input.substr(start, at == std::string::npos ? std::string::npos : at - start + 1);
        if (head.addLine(line)) blockEnded(head, url);
    }
    CookieStore::instance().cookieHeader(url, true);
    return 0;
}
