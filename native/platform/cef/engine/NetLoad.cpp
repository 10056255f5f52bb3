/*
 * Carries a request from its first routing to its one final report. Load::start registers the load
 * and route() picks a Job for the hop; the job reports through the job* methods, which pass events
 * to the sink or, on a redirect, rewrite the request in place and route it again. Every load ends
 * in finish() or cancel(), whichever comes first, as done_ turns later calls away. Both let go of
 * the job and the load through releaseLater, because they may be running inside the job's own
 * callback. The set of running loads has no lock and relies on TID_IO; the document source has a
 * mutex.
 */
#include "platform/cef/engine/NetLoad.h"

#include <algorithm>
#include <mutex>
#include <set>

#include "platform/cef/cef_client.h"
#include "platform/cef/cef_url.h"
#include "platform/cef/engine/DocumentLoader.h"
#include "platform/cef/engine/Engine.h"
#include "platform/cef/engine/EngineLog.h"
#include "platform/cef/engine/HandlerJob.h"
#include "platform/cef/engine/HttpJob.h"
#include "platform/cef/engine/NetErrors.h"
#include "platform/cef/engine/OriginPolicy.h"
#include "platform/cef/engine/SchemeFactories.h"
#include "platform/cef/engine/TaskQueue.h"

namespace cef_engine {
namespace {

// This many hops are followed: the 20th redirect still loads, the 21st ends in
// ERR_TOO_MANY_REDIRECTS.
constexpr int kMaxRedirects = 20;

// The loads that have not finished (TID_IO only).
std::set<std::shared_ptr<Load>>& running() {
    // Allocated once and never freed, so no destructor runs over unfinished loads at process exit.
    // The set holds the strong reference that keeps a load alive when its starter drops the
    // returned pointer.
    static std::set<std::shared_ptr<Load>>* s = new std::set<std::shared_ptr<Load>>;
    return *s;
}

// Keeps an object alive until the current IO task has returned: a job may end its load from
// inside its own callbacks.
template <class T>
void releaseLater(std::shared_ptr<T> p) {
    // The empty task does nothing but own p; the reference goes when the task is destroyed, after
    // the current callback stack has unwound.
    if (p) postFunction(TID_IO, [p] {});
}

std::string lower(std::string s) {
    // The unsigned char parameter matters: passing a negative char to tolower is undefined
    // behaviour.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// A null at any step, starting with a load that has no browser, gives null, and callers then skip
// the callback.
CefRefPtr<CefRequestHandler> requestHandlerOf(CefRefPtr<CefBrowser> browser) {
    CefRefPtr<CefBrowserHost> host = browser ? browser->GetHost() : nullptr;
    CefRefPtr<CefClient> client = host ? host->GetClient() : nullptr;
    return client ? client->GetRequestHandler() : nullptr;
}

// Answers at once with a document made here: a data: URL, or the test document source's answer.
class FixedJob : public Job {
public:
    FixedJob(Load* owner, DocumentResult result) : owner_(owner), result_(std::move(result)) {}
    // Reports the whole answer before returning, so Load::start may hand back a load that is
    // already finished. The sink may cancel the load between two of these calls; the owner then
    // drops the rest, and releaseLater keeps this job and its result valid until the task ends.
    void start() override {
        const DocumentResult& r = result_;
        if (r.error) {
            owner_->jobComplete(r.error);
            return;
        }
        ResponseData response;
        response.status = r.status;
        response.statusText = r.status == 200 ? "OK" : std::string();
        response.mimeType = r.mimeType;
        // The charset has no field of its own in ResponseData, so it travels as a Content-Type
        // header, where DocumentSink looks for it.
        if (!r.charset.empty()) response.headers.emplace_back("Content-Type", r.contentType());
        owner_->jobResponse(response, static_cast<int64>(r.body.size()));
        if (!r.body.empty()) owner_->jobData(r.body.data(), r.body.size());
        owner_->jobComplete(ERR_NONE);
    }
    // Nothing to stop: start() has no work outstanding once it returns, and the owner ignores
    // reports after a cancel.
    void cancel() override {}

private:
    Load* owner_;
    DocumentResult result_;
};

std::mutex g_sourceMutex;
DocumentSource g_source;

}  // namespace

// Everything before the first colon, in lower case. A character that cannot stand in a scheme
// gives "", so "/a?t=1:2" is not taken for an absolute URL.
std::string schemeOf(const std::string& url) {
    size_t colon = url.find(':');
    if (colon == std::string::npos) return std::string();
    std::string s = lower(url.substr(0, colon));
    for (char c : s)
        if (!(isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.')) return std::string();
    return s;
}

std::string hostOf(const std::string& url) {
    CefURLParts parts;
    if (CefParseURL(url, parts) && !parts.host.empty()) return parts.host.ToString();
    // A non-standard URL written as scheme://host/...: its host as written.
    size_t start = url.find("://");
    if (start == std::string::npos) return std::string();
    start += 3;
    size_t end = url.find_first_of("/?#:", start);
    return url.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string originOf(const std::string& url) {
    CefURLParts parts;
    if (!CefParseURL(url, parts) || parts.host.empty()) return std::string();
    std::string o = parts.scheme.ToString() + "://" + parts.host.ToString();
    if (!parts.port.empty()) o += ":" + parts.port.ToString();
    return o;
}

// The cases run from most to least complete: absolute URL, "//host/path", "/path", empty,
// "?query", then relative path. Each test relies on the earlier ones having failed; "//" in
// particular must be tried before "/".
std::string resolveUrl(const std::string& base, const std::string& location) {
    if (!schemeOf(location).empty() && location.find(':') < location.find_first_of("/?#")) return location;
    CefURLParts parts;
    if (!CefParseURL(base, parts) || parts.host.empty()) return std::string();
    std::string origin = originOf(base);
    if (location.rfind("//", 0) == 0) return parts.scheme.ToString() + ":" + location;
    if (!location.empty() && location[0] == '/') return origin + location;
    std::string path = parts.path.ToString();
    if (location.empty()) return origin + path + (parts.query.empty() ? "" : "?" + parts.query.ToString());
    if (location[0] == '?') return origin + path + location;
    return origin + path.substr(0, path.rfind('/') + 1) + location;
}

Load::Load(LoadParams params, std::shared_ptr<LoadSink> sink) : params_(std::move(params)), sink_(std::move(sink)) {}

std::shared_ptr<Load> Load::start(LoadParams params, std::shared_ptr<LoadSink> sink) {
    std::shared_ptr<Load> load(new Load(std::move(params), std::move(sink)));
    // Registered before routing, because route() can finish the load at once and finish() must
    // find it in the set to remove it.
    running().insert(load);
    load->route(load->params_.page);
    return load;
}

// Chooses who answers the current hop, in falling priority: request handler, scheme factory,
// document source, data: URL, network. It either starts one job or finishes the load with an
// error. Redirects pass false, so a later hop skips the request handler but still goes through the
// factories.
void Load::route(bool askRequestHandler) {
    CefRefPtr<CefRequest> request = params_.request;
    if (askRequestHandler) {
        CefRefPtr<CefRequestHandler> rh = requestHandlerOf(params_.browser);
        if (rh) {
            bool cancel = false;
            guardedCall("OnBeforeResourceLoad",
                        [&] { cancel = rh->OnBeforeResourceLoad(params_.browser, params_.frame, request); });
            if (cancel) {
                log(LOGSEVERITY_INFO, "load of " + request->GetURL().ToString() + " cancelled by the request handler");
                finish(ERR_ABORTED);
                return;
            }
            CefRefPtr<CefResourceHandler> handler;
            guardedCall("GetResourceHandler",
                        [&] { handler = rh->GetResourceHandler(params_.browser, params_.frame, request); });
            if (handler) {
                // The handler gets a read-only copy, so the rewriting of params_.request on a
                // redirect does not show through to it.
                runJob(std::make_shared<HandlerJob>(this, handler, copyRequest(request, true, request->GetResourceType())));
                return;
            }
        }
    }
    // Read only after the callbacks, which were given the writable request and may have changed
    // its URL.
    std::string url = request->GetURL().ToString();
    std::string scheme = schemeOf(url);
    if (scheme.empty()) {
        finish(ERR_INVALID_URL);
        return;
    }
    CefRefPtr<CefSchemeHandlerFactory> factory = findSchemeFactory(scheme, hostOf(url));
    if (factory) {
        CefRefPtr<CefResourceHandler> handler;
        CefRefPtr<CefRequest> copy = copyRequest(request, true, request->GetResourceType());
        guardedCall("CefSchemeHandlerFactory::Create", [&] {
            // Loads that are not a page's pass no browser or frame. A factory that returns no
            // handler declines, and the search goes on below.
            handler = factory->Create(params_.page ? params_.browser : nullptr, params_.page ? params_.frame : nullptr,
                                      scheme, copy);
        });
        if (handler) {
            runJob(std::make_shared<HandlerJob>(this, handler, copy));
            return;
        }
    }
    DocumentSource source;
    {
        // Only the copy is made under the lock. The source is called outside it, so it may itself
        // call setDocumentSource without deadlocking.
        std::lock_guard<std::mutex> lock(g_sourceMutex);
        source = g_source;
    }
    DocumentResult fixed;
    if (source && source(url, fixed.status, fixed.mimeType, fixed.body)) {
        runJob(std::make_shared<FixedJob>(this, std::move(fixed)));
    } else if (scheme == "data") {
        loadBuiltInDocument(url, fixed);
        runJob(std::make_shared<FixedJob>(this, std::move(fixed)));
    } else if ((scheme == "http" || scheme == "https") && !source) {
        runJob(std::make_shared<HttpJob>(this, request));
    } else {
        log(LOGSEVERITY_WARNING, "no handler for the scheme of " + url);
        finish(ERR_UNKNOWN_URL_SCHEME);
    }
}

void Load::runJob(std::shared_ptr<Job> job) {
    // Stored before start(), since the job may complete or redirect from inside it and those paths
    // release job_. The by-value parameter keeps the job alive during the call.
    job_ = job;
    job->start();
}

void Load::cancel() {
    if (done_) return;
    // Set before the job is told to stop, so whatever it still reports on the way out is dropped.
    done_ = true;
    // The sink gets no onComplete here; its destructor is the only sign of a cancelled load that
    // it can act on.
    sink_.reset();
    std::shared_ptr<Job> job = std::move(job_);
    if (job) job->cancel();
    releaseLater(job);
    std::shared_ptr<Load> self = shared_from_this();
    running().erase(self);
    releaseLater(self);
}

void Load::finish(int error) {
    if (done_) return;
    done_ = true;
    std::shared_ptr<LoadSink> sink = std::move(sink_);
    releaseLater(std::move(job_));
    std::shared_ptr<Load> self = shared_from_this();
    running().erase(self);
    releaseLater(self);
    // Called last, with the load already marked done and unregistered, so a sink that calls
    // cancel() from here meets the early return. The local references keep load and sink alive
    // through the call.
    if (sink) sink->onComplete(error);
}

void Load::jobUploadProgress(int64 current, int64 total) {
    if (!done_ && !withheld_) sink_->onUploadProgress(current, total);
}

void Load::jobResponse(const ResponseData& response, int64 contentLength) {
    if (done_ || withheld_) return;
    // Only a page's XMLHttpRequest is checked. The URL compared is that of the hop that answered,
    // because redirects rewrite the request.
    if (params_.page && params_.request->GetResourceType() == RT_XHR) {
        std::string target = params_.request->GetURL().ToString();
        if (!mayReadResponse(params_.documentUrl, target, response)) {
            log(LOGSEVERITY_WARNING, "response of " + target + " withheld from the page of " + params_.documentUrl +
                                         ": another origin, not whitelisted, no Access-Control-Allow-Origin");
            // Stopped from a task of its own: this runs inside the job's callback, where the
            // transfer cannot be removed.
            withheld_ = true;
            std::shared_ptr<Load> self = shared_from_this();
            postFunction(TID_IO, [self] {
                // The job may have completed before this task ran; jobComplete has then already
                // reported ERR_ACCESS_DENIED.
                if (self->done_) return;
                std::shared_ptr<Job> job = std::move(self->job_);
                if (job) job->cancel();
                releaseLater(job);
                self->finish(ERR_ACCESS_DENIED);
            });
            return;
        }
    }
    sink_->onResponse(response, contentLength);
}

void Load::jobData(const char* data, size_t size) {
    if (!done_ && !withheld_) sink_->onData(data, size);
}

// A job that ends normally while its answer is withheld must still look like a refusal to the
// sink, not like an empty success.
void Load::jobComplete(int error) { finish(withheld_ ? ERR_ACCESS_DENIED : error); }

void Load::jobRedirect(int status, const std::string& location, bool fromNetwork) {
    if (done_) return;
    // Called from inside the old job, which therefore has to outlive this call even though route()
    // puts a new one in job_.
    releaseLater(std::move(job_));
    CefRefPtr<CefRequest> request = params_.request;
    std::string oldUrl = request->GetURL().ToString();
    std::string newUrl = resolveUrl(oldUrl, location);
    if (++redirects_ > kMaxRedirects) {
        finish(ERR_TOO_MANY_REDIRECTS);
        return;
    }
    std::string scheme = schemeOf(newUrl);
    // A server may only send a load on to http or https, so a network answer cannot steer it to a
    // local scheme. Answers that did not come from the network are free of this limit.
    if (newUrl.empty() || (fromNetwork && scheme != "http" && scheme != "https")) {
        log(LOGSEVERITY_ERROR, "redirect from " + oldUrl + " to \"" + location + "\" refused");
        finish(ERR_UNSAFE_REDIRECT);
        return;
    }
    if (params_.page) {
        CefRefPtr<CefRequestHandler> rh = requestHandlerOf(params_.browser);
        // Passed by reference: the handler may replace the target, and the value it leaves is the
        // URL of the next hop.
        CefString target = newUrl;
        if (rh) guardedCall("OnResourceRedirect", [&] { rh->OnResourceRedirect(params_.browser, params_.frame, oldUrl, target); });
        newUrl = target.ToString();
    }
    std::string method = request->GetMethod().ToString();
    // A POST answered with 302 goes on as GET, while a PUT answered with 302 stays a PUT. 303
    // turns everything except GET and HEAD into GET; 307 and 308 keep method and body through the
    // else branch.
    if ((status == 303 && method != "GET" && method != "HEAD") ||
        ((status == 301 || status == 302) && method == "POST")) {
        // The body does not go along, nor what described it.
        CefRequest::HeaderMap headers, kept;
        request->GetHeaderMap(headers);
        for (const auto& h : headers) {
            std::string name = lower(h.first.ToString());
            if (name != "content-length" && name != "content-type") kept.insert(h);
        }
        request->Set(newUrl, "GET", nullptr, kept);
    } else {
        request->SetURL(newUrl);
    }
    route(false);
}

void setDocumentSource(DocumentSource source) {
    std::lock_guard<std::mutex> lock(g_sourceMutex);
    g_source = std::move(source);
}

void cancelAllLoads() {
    // A copy, because cancel() erases the load from the running set and would invalidate an
    // iterator over it.
    std::set<std::shared_ptr<Load>> loads = running();
    for (const auto& l : loads) l->cancel();
}

}  // namespace cef_engine
