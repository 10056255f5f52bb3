// One load in the browser process, on TID_IO: the page's request handler (page loads only), then
// the scheme handler factories, then the network (http, https) or a local answer (data:). Page
// loads here are the requests WebKit hands to the engine (ServedLoads): a page's XMLHttpRequest
// whose answer it may not read (see OriginPolicy) fails with ERR_ACCESS_DENIED before the page sees
// any of it. Redirects are followed here, hop by hop: page loads see each one through their request
// handler's OnResourceRedirect, and the other loads (URL requests made by native code, in either
// process) through the URL-request handler's OnResourceRedirect and OnBeforeResourceLoad, whose
// refusal fails the load with ERR_UNSAFE_REDIRECT. What happens is reported to a LoadSink; after
// cancel() or completion the sink hears nothing more.
// Thread: TID_IO for everything here, but setUrlRequestHandler.
#pragma once

#include <memory>
#include <string>

#include "cef/cef_browser.h"
#include "cef/cef_request_handler.h"
#include "cef/cef_resource_handler.h"
#include "cef/cef_request.h"
#include "cef/engine/network/ResponseImpl.h"

namespace cef_engine {

class CrossOriginWhitelist;

class LoadSink {
public:
    virtual ~LoadSink();
    virtual void onUploadProgress(int64 current, int64 total) = 0;
    // `contentLength` -1 when unknown.
    virtual void onResponse(const ResponseData& response, int64 contentLength) = 0;
    virtual void onData(const char* data, size_t size) = 0;
    // Once, last: 0 or a cef_errorcode_t.
    virtual void onComplete(int error) = 0;
    // False while the sink still holds what it was given and wants no more for now: a job that can
    // wait (a resource handler's) reads nothing until the sink calls Load::resume().
    virtual bool ready() { return true; }
};

struct LoadParams {
    // The engine's own copy, writable for the request handler's callbacks.
    CefRefPtr<CefRequest> request;
    // Page loads go through the browser's request handler first and carry its cookies.
    bool page = false;
    CefRefPtr<CefBrowser> browser;
    CefRefPtr<CefFrame> frame;
    // Page loads: the document's URL (Referer, and Origin for cross-origin and POST loads).
    std::string documentUrl;
    // Page loads: what the document's origin may read of other origins besides what their answers
    // allow; it outlives the load. Null allows nothing more.
    const CrossOriginWhitelist* whitelist = nullptr;
    bool cookies = false;
    // Page loads: the request handler asked; null asks the browser's client's.
    CefRefPtr<CefRequestHandler> requestHandler;
    // A resource handler already chosen for the first hop (a served page load): it answers at once,
    // without asking the request handler or the factories again.
    CefRefPtr<CefResourceHandler> handler;
};

// A way of answering one hop of a load.
class Job {
public:
    virtual ~Job();
    virtual void start() = 0;
    // Stops the job; it reports nothing afterwards.
    virtual void cancel() = 0;
    // The sink is ready again after the job found it not ready.
    virtual void resume() {}
};

class Load : public std::enable_shared_from_this<Load> {
public:
    static std::shared_ptr<Load> start(LoadParams params, std::shared_ptr<LoadSink> sink);
    // Cancels every load still running (network shutdown). Sinks hear nothing.
    static void cancelAll();
    // The judge of the redirects of loads that are not a page's; null follows them unasked.
    // Thread: any.
    static void setUrlRequestHandler(CefRefPtr<CefRequestHandler> handler);
    void cancel();
    // The sink has room again: a job waiting for it goes on.
    void resume();

    // From the current job.
    bool sinkReady() const { return !sink_ || sink_->ready(); }
    void jobUploadProgress(int64 current, int64 total);
    void jobResponse(const ResponseData& response, int64 contentLength);
    void jobData(const char* data, size_t size);
    // The hop ended with a redirect to `location` (relative to the hop's URL).
    void jobRedirect(int status, const std::string& location, bool fromNetwork);
    void jobComplete(int error);

    const LoadParams& params() const { return params_; }
    bool finished() const { return done_; }
    int redirects() const { return redirects_; }

private:
    Load(LoadParams params, std::shared_ptr<LoadSink> sink);
    void route(bool askRequestHandler);
    CefRefPtr<CefRequestHandler> requestHandler() const;
    // Fails the load at a redirect its handler refused: a page's load as cancelled, a URL
    // request's as unsafe, logged.
    void refuseRedirect(const std::string& oldUrl, const std::string& newUrl, bool urlRequest);
    void runJob(std::shared_ptr<Job> job);
    void finish(int error);

    LoadParams params_;
    std::shared_ptr<LoadSink> sink_;
    std::shared_ptr<Job> job_;
    int redirects_ = 0;
    bool done_ = false;
    // The page may not read the answer: nothing more reaches the sink but the failure.
    bool withheld_ = false;
};

}  // namespace cef_engine
