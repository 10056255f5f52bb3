/*
 * Gathers the blocks of one load into a body and hands it over with status, type and charset as a
 * single result when the request completes. Whichever comes first, data or completion, announces
 * the response, so the headers hook runs before done and at most once.
 */
#include "cef/engine/script/PageLoadClient.h"

#include "cef/engine/network/ContentType.h"
#include "text/Ascii.h"

namespace cef_engine {

void PageLoadClient::OnRequestComplete(CefRefPtr<CefURLRequest> request) {
    CefRefPtr<CefResponse> response = request->GetResponse();
    DocumentResult result;
    result.url = request->GetRequest()->GetURL().ToString();
    if (request->GetRequestStatus() != UR_SUCCESS) result.error = request->GetRequestError();
    // A request that succeeded without a response still has to count as failed.
    if (!result.error && !response) result.error = ERR_EMPTY_RESPONSE;
    if (response) {
        // A response without a body never reaches OnDownloadData(), so it is announced here.
        if (!result.error) announce(response, result.url);
        result.status = response->GetStatus();
        result.mimeType = response->GetMimeType().ToString();
        CefResponse::HeaderMap map;
        response->GetHeaderMap(map);
        for (const auto& h : map) {
            if (!Text::equalsIgnoringAsciiCase(h.first.ToString(), "content-type")) continue;
            std::string mimeType;
            splitContentType(h.second.ToString(), mimeType, result.charset);
            break;
        }
    }
    result.body = std::move(body_);
    std::function<void(const DocumentResult&)> finished = std::move(done);
    // The hooks are dropped before the result is delivered, which frees what they captured.
    headers = nullptr;
    progress = nullptr;
    if (finished) finished(result);
}

void PageLoadClient::OnDownloadProgress(CefRefPtr<CefURLRequest>, int64 current, int64 total) {
    if (progress) progress(current, total);
}

void PageLoadClient::OnDownloadData(CefRefPtr<CefURLRequest> request, const void* data, size_t length) {
    announce(request->GetResponse(), request->GetRequest()->GetURL().ToString());
    body_.append(static_cast<const char*>(data), length);
}

void PageLoadClient::announce(CefRefPtr<CefResponse> response, const std::string& url) {
    // A missing response leaves the flag unset, so a later call can still announce it.
    if (announced_ || !response) return;
    announced_ = true;
    if (headers) headers(response, url);
}

}  // namespace cef_engine
