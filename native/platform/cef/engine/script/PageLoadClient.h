// Collects one of the page's loads (a script, an image, a child document, an XMLHttpRequest) made
// through the browser's page pipeline; the hooks run on TID_RENDERER as the load goes: `headers`
// once when the response arrived, `progress` per block, `done` once with the whole result.
// Thread: TID_RENDERER.
#pragma once

#include <functional>
#include <string>

#include "cef/cef_urlrequest.h"
#include "cef/engine/network/BuiltInDocuments.h"

namespace cef_engine {

class PageLoadClient : public CefURLRequestClient {
public:
    std::function<void(CefRefPtr<CefResponse>, const std::string& url)> headers;
    std::function<void(int64 loaded, int64 total)> progress;
    std::function<void(const DocumentResult&)> done;

    void OnRequestComplete(CefRefPtr<CefURLRequest> request) override;
    void OnUploadProgress(CefRefPtr<CefURLRequest>, int64, int64) override {}
    void OnDownloadProgress(CefRefPtr<CefURLRequest> request, int64 current, int64 total) override;
    void OnDownloadData(CefRefPtr<CefURLRequest> request, const void* data, size_t length) override;
    // Page loads answer no challenge: the response is delivered as it is.
    bool GetAuthCredentials(bool, const CefString&, int, const CefString&, const CefString&,
                            CefRefPtr<CefAuthCallback>) override {
        return false;
    }

private:
    void announce(CefRefPtr<CefResponse> response, const std::string& url);

    std::string body_;
    bool announced_ = false;
    IMPLEMENT_REFCOUNTING(PageLoadClient);
};

}  // namespace cef_engine
