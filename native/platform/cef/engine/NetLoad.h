// One load in the browser process, on TID_IO: the page's request handler (page loads only), then
// the scheme handler factories, then the network (http, https) or a local answer (data:); a page's
// XMLHttpRequest whose answer it may not read (see OriginPolicy) fails with ERR_ACCESS_DENIED
// before the page sees any of it; redirects
// are followed here, hop by hop, so page loads see each one through OnResourceRedirect. What
// happens is reported to a LoadSink; after cancel() or completion the sink hears nothing more.
// Thread: TID_IO for everything here.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/cef/cef_browser.h"
#include "platform/cef/cef_request.h"
#include "platform/cef/engine/NetRequest.h"

namespace cef_engine {

class LoadSink {
public:
    virtual ~LoadSink() {}
    virtual void onUploadProgress(int64 current, int64 total) = 0;
    // `contentLength` -1 when unknown.
    virtual void onResponse(const ResponseData& response, int64 contentLength) = 0;
    virtual void onData(const char* data, size_t size) = 0;
    // Once, last: 0 or a cef_errorcode_t.
    virtual void onComplete(int error) = 0;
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
    bool cookies = false;
};

// A way of answering one hop of a load.
class Job {
public:
    virtual ~Job() {}
    virtual void start() = 0;
    // Stops the job; it reports nothing afterwards.
    virtual void cancel() = 0;
};

class Load : public std::enable_shared_from_this<Load> {
public:
    static std::shared_ptr<Load> start(LoadParams params, std::shared_ptr<LoadSink> sink);
    void cancel();

    // From the current job.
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

// Test configuration: answers loads instead of the network (true with status, mime type and body)
// or declines (false); while one is set, nothing goes out over the network. Null removes it.
// Called on TID_IO, after the request handler and the scheme handler factories.
typedef std::function<bool(const std::string& url, int& status, std::string& mimeType, std::string& body)>
    DocumentSource;
void setDocumentSource(DocumentSource source);

// Cancels every load still running (network shutdown). Sinks hear nothing.
void cancelAllLoads();
// The URL `location` resolved against `base`; "" when it cannot be.
std::string resolveUrl(const std::string& base, const std::string& location);
std::string schemeOf(const std::string& url);
std::string hostOf(const std::string& url);
// scheme://host[:port] of a standard URL, "" otherwise.
std::string originOf(const std::string& url);

}  // namespace cef_engine
