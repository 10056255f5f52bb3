#include "cef/engine/renderer/RequestAsk.h"

#include <webkit2/webkit-web-extension.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "cef/engine/network/ResourceAsks.h"
#include "cef/engine/network/ServedLoads.h"
#include "cef/engine/network/SoupHeaders.h"
#include "cef/engine/network/UrlUtil.h"
#include "cef/engine/renderer/RendererProcess.h"
#include "cef/engine/runtime/CustomSchemes.h"
#include "cef/engine/runtime/EngineLog.h"
#include "cef/engine/renderer/PageGlue.h"

namespace cef_engine {
namespace {

// How much of a URL the page chose goes into a log line.
constexpr size_t kLoggedUrlBytes = 200;
// Blocks for want of an answer are logged one by one up to here, then once per this many: a page
// whose browser has gone may go on making requests by the million.
constexpr unsigned kUnansweredLogged = 100;

std::string excerpt(const std::string& url) {
    if (url.size() <= kLoggedUrlBytes) return url;
    return url.substr(0, kLoggedUrlBytes) + "... (" + std::to_string(url.size()) + " bytes)";
}

// Loads whose content is the page's own, or the engine's answer to an earlier question.
bool unasked(const std::string& scheme) {
    return scheme == "data" || scheme == "about" || scheme == "blob" || scheme == ServedLoads::kScheme;
}

bool mayCarryBody(const std::string& method) { return method != "GET" && method != "HEAD"; }

// The URLs the browser served this process's pages from its own answers, as far as WebKit may still
// hold them in its memory cache: the latest kServedUrlsKept, each no longer than kServedUrlBytes.
constexpr size_t kServedUrlsKept = 4096;
constexpr size_t kServedUrlBytes = 4096;

class ServedUrls {
public:
    void add(const std::string& url) {
        if (url.size() > kServedUrlBytes || !urls_.insert(url).second) return;
        order_.push_back(url);
        if (order_.size() > kServedUrlsKept) {
            urls_.erase(order_.front());
            order_.pop_front();
        }
    }
    bool has(const std::string& url) const { return urls_.count(url) > 0; }

private:
    std::unordered_set<std::string> urls_;
    std::deque<std::string> order_;
};

// TID_RENDERER only.
ServedUrls& servedUrls() {
    static ServedUrls* urls = new ServedUrls;
    return *urls;
}

// WebKit tells of a load it answers from its memory cache (a picture a page loaded again shows once
// more) as a request of the URL alone: a GET without a single header, where every request WebKit
// sends itself carries its user agent at least. Nothing leaves for it, and WebKit shows what it
// holds whatever the answer. Asked about a URL the browser serves (album art), the browser would
// prepare an answer that is never loaded. GStreamer's media loads come the same way, and leave: a
// media load of a URL the browser served is asked as it is loaded, which the cache's report never
// is; any other is asked here, since a media load from the browser's scheme fails.
bool cacheReportOfServed(WebKitURIRequest* request, const std::string& url, const std::string& scheme,
                         const std::string& method, WebKitURIResponse* redirected) {
    if (redirected || method != "GET" || (scheme != "http" && scheme != "https") || !servedUrls().has(url))
        return false;
    SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
    return headers && headerLines(headers).empty();
}

// A header libsoup would refuse (with a warning) or that would split the request's head.
bool unsendable(const std::string& name, const std::string& value) {
    return name.empty() || name.find_first_of(":\r\n", 0) != std::string::npos ||
           name.find('\0') != std::string::npos || value.find_first_of("\r\n", 0) != std::string::npos ||
           value.find('\0') != std::string::npos;
}

wire::RequestData requestOf(WebKitURIRequest* request, const std::string& url, const std::string& method) {
    wire::RequestData data;
    data.url = url;
    data.method = method;
    data.headers = headerLines(webkit_uri_request_get_http_headers(request));
    return data;
}

void logUnanswered(const std::string& url) {
    static unsigned count = 0;
    ++count;
    if (count <= kUnansweredLogged)
        log(LOGSEVERITY_ERROR, "page's request to " + excerpt(url) + " blocked: the browser gave no verdict");
    else if (count % 10000 == 0)
        log(LOGSEVERITY_ERROR, std::to_string(count) + " page's requests blocked so far: the browser gave no verdict");
}

// The question about `request` of `browser`'s page, without its ask id. WebKit names no frame for
// a request: it is asked for the main frame.
wire::ResourceAsk questionOf(CefRefPtr<RendererBrowser> browser, wire::RequestData request) {
    wire::ResourceAsk question;
    question.browserId = browser->GetIdentifier();
    question.frameId = browser->frame()->GetIdentifier();
    question.request = std::move(request);
    return question;
}

// Asks and waits for the browser's verdict; none (logged) when it gave none in time.
std::optional<wire::ResourceVerdict> verdictOn(RendererProcess* process, wire::ResourceAsk& question) {
    question.askId = process->newAskId();
    std::optional<wire::Frame> answer = process->ask(question, RendererProcess::kAskDeadline);
    wire::ResourceVerdict verdict;
    if (!answer || !wire::decodeMessage(*answer, verdict)) {
        logUnanswered(question.request.url.ToString());
        return std::nullopt;
    }
    return verdict;
}

bool declaredScheme(const std::string& scheme) {
    const std::vector<std::string> declared = customSchemes();
    return std::find(declared.begin(), declared.end(), scheme) != declared.end();
}

// Sends the request to the browser's scheme, which asks about it, with its body, when WebKit loads
// it. TRUE blocks it.
gboolean askWhenLoaded(RendererProcess* process, WebKitURIRequest* request, const std::string& url,
                       const std::string& scheme, const std::string& method) {
    if (scheme != "http" && scheme != "https") {
        log(LOGSEVERITY_ERROR, "page's " + excerpt(method) + " request to a URL of scheme \"" + excerpt(scheme) +
                                   "\" blocked: only the browser sends a body, and not to that scheme");
        return TRUE;
    }
    webkit_uri_request_set_uri(request, ServedLoads::standIn(std::to_string(process->newAskId()), url).c_str());
    return FALSE;
}

// Gives the request the verdict's URL and exactly its headers.
void proceed(WebKitURIRequest* request, const std::string& url, const wire::RequestData& verdict) {
    if (SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request)) {
        soup_message_headers_clear(headers);
        for (const wire::Header& h : verdict.headers) {
            const std::string name = h.name.ToString();
            const std::string value = h.value.ToString();
            if (unsendable(name, value)) {
                log(LOGSEVERITY_ERROR, "header \"" + excerpt(name) + "\" of the verdict on " + excerpt(url) +
                                           " left out: it cannot be sent");
                continue;
            }
            soup_message_headers_append(headers, name.c_str(), value.c_str());
        }
    }
    const std::string target = verdict.url.ToString();
    if (!target.empty() && target != url) webkit_uri_request_set_uri(request, target.c_str());
}

// Blocks the request: TRUE drops it. Dropped, the page's own document would be replaced by
// about:blank, and its load told as ended; it fails instead, as the stand-in `failure` names.
gboolean block(WebKitWebPage* page, WebKitURIRequest* request, const std::string& url, const char* failure) {
    const char* pageUri = webkit_web_page_get_uri(page);
    if (pageUri && url == pageUri) {
        webkit_uri_request_set_uri(request, ServedLoads::standIn(failure, url).c_str());
        return FALSE;
    }
    return TRUE;
}

gboolean sendRequest(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse* redirected, gpointer) {
    const char* uri = webkit_uri_request_get_uri(request);
    const std::string url = uri ? uri : "";
    const std::string scheme = schemeOf(url);
    if (unasked(scheme)) return FALSE;
    // WebKit shows neither the method nor the body of a request to a scheme the program declared;
    // the browser's scheme callback, which gets both, has it asked there.
    if (declaredScheme(scheme)) return FALSE;
    const char* httpMethod = webkit_uri_request_get_http_method(request);
    const std::string method = httpMethod && *httpMethod ? httpMethod : "GET";

    RendererProcess* process = RendererProcess::current();
    CefRefPtr<RendererBrowser> browser = process ? PageGlue::browserOf(page) : nullptr;
    if (!browser) {
        log(LOGSEVERITY_ERROR, "page's request to " + excerpt(url) + " blocked: the page has no browser");
        return TRUE;
    }
    wire::ResourceAsk question = questionOf(browser, requestOf(request, url, method));
    std::string why;
    if (pageRequestTooLarge(question.request, &why)) {
        log(LOGSEVERITY_ERROR, "page's request to " + excerpt(url) + " blocked: " + why);
        return TRUE;
    }
    if (mayCarryBody(method) || cacheReportOfServed(request, url, scheme, method, redirected))
        return askWhenLoaded(process, request, url, scheme, method);
    if (redirected) {
        const char* from = webkit_uri_response_get_uri(redirected);
        question.redirectFrom =
            wire::RedirectFrom{from ? from : "", static_cast<int>(webkit_uri_response_get_status_code(redirected))};
    }
    std::optional<wire::ResourceVerdict> answered = verdictOn(process, question);
    if (!answered) return block(page, request, url, ServedLoads::kTimedOut);
    const wire::ResourceVerdict& verdict = *answered;
    switch (verdict.action) {
        case wire::VerdictAction::Proceed:
            proceed(request, url, verdict.request);
            return FALSE;
        case wire::VerdictAction::Serve:
            if (schemeOf(verdict.serveUrl.ToString()) != ServedLoads::kScheme) {
                log(LOGSEVERITY_ERROR, "page's request to " + excerpt(url) + " blocked: served from a URL the engine does not serve");
                return TRUE;
            }
            webkit_uri_request_set_uri(request, verdict.serveUrl.ToString().c_str());
            servedUrls().add(url);
            return FALSE;
        case wire::VerdictAction::Cancel:
            break;
    }
    return block(page, request, url, ServedLoads::kBlocked);
}

}  // namespace

void RequestAsk::connect(WebKitWebPage* page) {
    g_signal_connect(page, "send-request", G_CALLBACK(sendRequest), nullptr);
}

void RequestAsk::askRefused(CefRefPtr<RendererBrowser> browser, const std::string& url) {
    RendererProcess* process = RendererProcess::current();
    if (!process || !browser) return;
    wire::RequestData request;
    request.url = url;
    request.method = "GET";
    wire::ResourceAsk question = questionOf(browser, std::move(request));
    std::string why;
    if (pageRequestTooLarge(question.request, &why)) {
        log(LOGSEVERITY_ERROR, "page's request to " + excerpt(url) + " refused unasked: " + why);
        return;
    }
    verdictOn(process, question);
}

}  // namespace cef_engine
