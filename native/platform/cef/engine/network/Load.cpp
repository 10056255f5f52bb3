/*
 * Carries one request through its hops until its sink hears a single completion. start() registers
 * the load and route() picks a job for the current URL; the job reports back through the job*
 * methods, which pass progress, headers and data on to the sink. A redirect drops that job,
 * rewrites the shared request in place and goes through route() again. finish() and cancel() are
 * the two ends: both set done_, which turns later job reports into no-ops, and both take the load
 * out of the running set. Everything but the URL-request handler, which has a mutex, relies on
 * staying on one thread.
 */
#include "cef/engine/network/Load.h"

#include <set>

#include "cef/cef_client.h"
#include "cef/engine/network/BuiltInDocuments.h"
#include "cef/engine/network/CrossOriginWhitelist.h"
#include "cef/engine/network/FixedJob.h"
#include "cef/engine/network/HandlerJob.h"
#include "cef/engine/network/HttpJob.h"
#include "cef/engine/network/OriginPolicy.h"
#include "cef/engine/network/RequestImpl.h"
#include "cef/engine/network/SchemeFactories.h"
#include "cef/engine/network/UrlUtil.h"
#include "cef/engine/runtime/EngineLog.h"
#include "cef/engine/runtime/GuardedCall.h"
#include "cef/engine/runtime/Mutex.h"
#include "cef/engine/runtime/Tasks.h"
#include "text/Ascii.h"

namespace cef_engine {
namespace {

// Twenty redirects are followed; the twenty-first raises the counter to 21 and ends the load with
// ERR_TOO_MANY_REDIRECTS.
constexpr int kMaxRedirects = 20;

// The loads that have not finished (TID_IO only).
std::set<std::shared_ptr<Load>>& running() {
    // The set owns its loads, so a load lives on when the caller drops the pointer start() gave
    // it. It is allocated and not deleted, so no destructor runs on it at process exit.
    static std::set<std::shared_ptr<Load>>* s = new std::set<std::shared_ptr<Load>>;
    return *s;
}

// Keeps an object alive until the current IO task has returned: a job may end its load from
// inside its own callbacks.
template <class T>
void releaseLater(std::shared_ptr<T> p) {
    // The empty task holds a copy of the pointer, and the reference goes when the task is
    // destroyed. A null pointer posts nothing, so callers need not test for a missing job.
    if (p) postFunction(TID_IO, [p] {});
}

// A missing browser, host or client gives null, which callers take as nobody to ask.
CefRefPtr<CefRequestHandler> requestHandlerOf(CefRefPtr<CefBrowser> browser) {
    CefRefPtr<CefBrowserHost> host = browser ? browser->GetHost() : nullptr;
    CefRefPtr<CefClient> client = host ? host->GetClient() : nullptr;
    return client ? client->GetRequestHandler() : nullptr;
}

Mutex g_urlRequestHandlerMutex;
CefRefPtr<CefRequestHandler> g_urlRequestHandler GUARDED_BY(g_urlRequestHandlerMutex);

// Returns a counted reference taken under the lock, so the handler stays alive for the caller even
// if another thread replaces it meanwhile.
CefRefPtr<CefRequestHandler> urlRequestHandler() {
    MutexLock lock(g_urlRequestHandlerMutex);
    return g_urlRequestHandler;
}

}  // namespace

LoadSink::~LoadSink() {}

Job::~Job() {}

Load::Load(LoadParams params, std::shared_ptr<LoadSink> sink) : params_(std::move(params)), sink_(std::move(sink)) {}

std::shared_ptr<Load> Load::start(LoadParams params, std::shared_ptr<LoadSink> sink) {
    std::shared_ptr<Load> load(new Load(std::move(params), std::move(sink)));
    // Registered before any job runs, because finish() may be reached before start() returns and
    // has to find the load there to erase it. The caller can therefore receive a load that is
    // already finished.
    running().insert(load);
    // The preset handler is looked at here and not in route(), so it answers the first hop alone;
    // after a redirect the next hop chooses its job afresh.
    if (CefRefPtr<CefResourceHandler> handler = load->params_.handler) {
        CefRefPtr<CefRequest> request = load->params_.request;
        load->runJob(std::make_shared<HandlerJob>(load.get(), handler, copyRequest(request, true, request->GetResourceType())));
    } else {
        load->route(load->params_.page);
    }
    return load;
}

// Picks who answers the current hop; the first to offer a handler wins: request handler (if
// asked), scheme factory, then the built-in data or HTTP job. Each path either runs one job or
// finishes the load.
void Load::route(bool askRequestHandler) {
    CefRefPtr<CefRequest> request = params_.request;
    if (askRequestHandler) {
        CefRefPtr<CefRequestHandler> rh = requestHandler();
        if (rh) {
            const bool cancel = guardedJudge(
                "OnBeforeResourceLoad", [&] { return rh->OnBeforeResourceLoad(params_.browser, params_.frame, request); });
            if (cancel) {
                log(LOGSEVERITY_INFO, "load of " + request->GetURL().ToString() + " cancelled by the request handler");
                finish(ERR_ABORTED);
                return;
            }
            CefRefPtr<CefResourceHandler> handler;
            guardedCall("GetResourceHandler",
                        [&] { handler = rh->GetResourceHandler(params_.browser, params_.frame, request); });
            if (handler) {
                runJob(std::make_shared<HandlerJob>(this, handler, copyRequest(request, true, request->GetResourceType())));
                return;
            }
        }
    }
    // Read after the callbacks: they were given this same request object, so a URL they set is the
    // one that gets routed.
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
            // A load that is not a page's passes null for browser and frame.
            handler = factory->Create(params_.page ? params_.browser : nullptr, params_.page ? params_.frame : nullptr,
                                      scheme, copy);
        });
        // A factory may decline by leaving the handler null; the load then falls through to the
        // built-in schemes.
        if (handler) {
            runJob(std::make_shared<HandlerJob>(this, handler, copy));
            return;
        }
    }
    if (scheme == "data") {
        DocumentResult fixed;
        loadBuiltInDocument(url, fixed);
        runJob(std::make_shared<FixedJob>(this, std::move(fixed)));
    } else if (scheme == "http" || scheme == "https") {
        runJob(std::make_shared<HttpJob>(this, request));
    } else {
        log(LOGSEVERITY_WARNING, "no handler for the scheme of " + url);
        finish(ERR_UNKNOWN_URL_SCHEME);
    }
}

CefRefPtr<CefRequestHandler> Load::requestHandler() const {
    return params_.requestHandler ? params_.requestHandler : requestHandlerOf(params_.browser);
}

void Load::runJob(std::shared_ptr<Job> job) {
    // Stored before start(), since a job may complete or redirect inside it. Storing it afterwards
    // would put a finished job back, or overwrite the next hop's.
    job_ = job;
    job->start();
}

void Load::cancel() {
    if (done_) return;
    // Set before the job is stopped, so anything it still reports while stopping is dropped; the
    // sink is already gone by then.
    done_ = true;
    sink_.reset();
    std::shared_ptr<Job> job = std::move(job_);
    if (job) job->cancel();
    releaseLater(job);
    std::shared_ptr<Load> self = shared_from_this();
    running().erase(self);
    releaseLater(self);
}

void Load::resume() {
    if (!done_ && job_) job_->resume();
}

// Safe to reach twice, as only the first call counts. The sink is called last, when the load is
// already out of the running set, so a sink that calls cancel() from onComplete returns at once.
void Load::finish(int error) {
    if (done_) return;
    done_ = true;
    std::shared_ptr<LoadSink> sink = std::move(sink_);
    releaseLater(std::move(job_));
    std::shared_ptr<Load> self = shared_from_this();
    running().erase(self);
    releaseLater(self);
    if (sink) sink->onComplete(error);
}

void Load::jobUploadProgress(int64 current, int64 total) {
    if (!done_ && !withheld_) sink_->onUploadProgress(current, total);
}

void Load::jobResponse(const ResponseData& response, int64 contentLength) {
    if (done_ || withheld_) return;
    // Only a page's XMLHttpRequest is judged; other resource types and native requests go straight
    // to the sink.
    if (params_.page && params_.request->GetResourceType() == RT_XHR) {
        std::string target = params_.request->GetURL().ToString();
        std::vector<WhitelistEntry> whitelist =
            params_.whitelist ? params_.whitelist->entries() : std::vector<WhitelistEntry>();
        if (!mayReadResponse(params_.documentUrl, target, response, whitelist)) {
            log(LOGSEVERITY_WARNING, "response of " + target + " withheld from the page of " + params_.documentUrl +
                                         ": another origin, not whitelisted, no Access-Control-Allow-Origin");
            // Stopped from a task of its own: this runs inside the job's callback, where the
            // transfer cannot be removed.
            withheld_ = true;
            std::shared_ptr<Load> self = shared_from_this();
            postFunction(TID_IO, [self] {
                // The job may have completed, or the load been cancelled, between the posting and
                // this task.
                if (self->done_) return;
                std::shared_ptr<Job> job = std::move(self->job_);
                if (job) job->cancel();
                releaseLater(job);
                self->finish(ERR_ACCESS_DENIED);
            });
            return;
        }
    }
    // The requester learns where the load ended; redirects have moved the request's URL there.
    ResponseData answered = response;
    answered.url = params_.request->GetURL().ToString();
    sink_->onResponse(answered, contentLength);
}

void Load::jobData(const char* data, size_t size) {
    if (!done_ && !withheld_) sink_->onData(data, size);
}

// A withheld load ends with ERR_ACCESS_DENIED whichever comes first, the job's own completion or
// the posted task.
void Load::jobComplete(int error) { finish(withheld_ ? ERR_ACCESS_DENIED : error); }

void Load::jobRedirect(int status, const std::string& location, bool fromNetwork) {
    if (done_) return;
    // The job is still on the call stack here, so its release has to wait for a later task.
    releaseLater(std::move(job_));
    CefRefPtr<CefRequest> request = params_.request;
    std::string oldUrl = request->GetURL().ToString();
    std::string newUrl = resolveUrl(oldUrl, location);
    if (++redirects_ > kMaxRedirects) {
        finish(ERR_TOO_MANY_REDIRECTS);
        return;
    }
    std::string scheme = schemeOf(newUrl);
    // A network answer may lead only to http or https, so one pointing at a data: URL fails here.
    // A redirect with fromNetwork false is refused only when its location does not resolve.
    if (newUrl.empty() || (fromNetwork && scheme != "http" && scheme != "https")) {
        log(LOGSEVERITY_ERROR, "redirect from " + oldUrl + " to \"" + location + "\" refused");
        finish(ERR_UNSAFE_REDIRECT);
        return;
    }
    // A URL request's redirect is judged as a page's is, by the URL-request handler: the next hop
    // leaves only when it admits the target, and only with the headers it leaves the request, as
    // what the first hop carried (a signature, a token) is for the first hop's URL alone.
    CefRefPtr<CefRequestHandler> judge = params_.page ? nullptr : urlRequestHandler();
    CefRefPtr<CefRequestHandler> rh = params_.page ? requestHandler() : judge;
    if (rh) {
        CefString target = newUrl;
        const bool refused = guardedJudge("OnResourceRedirect", [&] {
            // The handler gets the target by reference: it may rewrite it, and emptying it refuses
            // the redirect.
            rh->OnResourceRedirect(params_.browser, params_.frame, oldUrl, target);
            return target.empty();
        });
        if (refused) {
            refuseRedirect(oldUrl, newUrl, judge != nullptr);
            return;
        }
        newUrl = target.ToString();
    }
    std::string method = request->GetMethod().ToString();
    // A POST answered with 301, 302 or 303 goes on as GET, and so does a PUT answered with 303. A
    // PUT answered with 302, or a POST with 307, keeps its method and body; HEAD stays HEAD.
    if ((status == 303 && method != "GET" && method != "HEAD") ||
        ((status == 301 || status == 302) && method == "POST")) {
        // The body does not go along, nor what described it.
        CefRequest::HeaderMap headers, kept;
        request->GetHeaderMap(headers);
        for (const auto& h : headers) {
            std::string name = Text::asciiLower(h.first.ToString());
            if (name != "content-length" && name != "content-type") kept.insert(h);
        }
        request->Set(newUrl, "GET", nullptr, kept);
    } else {
        request->SetURL(newUrl);
    }
    // Asked after the rewrite above, so the judge sees the method, URL and headers that would
    // really leave. Its changes to the request stay in force, because route() uses the same
    // object.
    if (judge &&
        guardedJudge("OnBeforeResourceLoad", [&] { return judge->OnBeforeResourceLoad(nullptr, nullptr, request); })) {
        refuseRedirect(oldUrl, newUrl, true);
        return;
    }
    // A page's redirected load is a load of its own: the request handler sees it as it now stands
    // (new URL, and method), before it leaves.
    route(params_.page);
}

void Load::refuseRedirect(const std::string& oldUrl, const std::string& newUrl, bool urlRequest) {
    if (!urlRequest) {
        log(LOGSEVERITY_INFO, "redirect from " + oldUrl + " cancelled by the request handler");
        finish(ERR_ABORTED);
        return;
    }
    log(LOGSEVERITY_WARNING, "redirect of a URL request from " + oldUrl + " to " + newUrl +
                                 " refused by the URL-request handler");
    finish(ERR_UNSAFE_REDIRECT);
}

void Load::cancelAll() {
    // Iterates over a copy because cancel() erases from the running set, which would invalidate
    // the iterator.
    std::set<std::shared_ptr<Load>> loads = running();
    for (const auto& l : loads) l->cancel();
}

void Load::setUrlRequestHandler(CefRefPtr<CefRequestHandler> handler) {
    // The one replaced is released after the lock: that may delete it.
    CefRefPtr<CefRequestHandler> replaced;
    MutexLock lock(g_urlRequestHandlerMutex);
    replaced = g_urlRequestHandler;
    g_urlRequestHandler = handler;
}

}  // namespace cef_engine
