#pragma once
// The base of every client of the compartment web service
// ("https://<service domain>/tamrel/compartments/<compartment>/handlers/<operation>"): a subclass
// builds one signed JSON POST per operation (createUrl, createCefRequest, setPostData) and sends
// it with makeRequest, which retries statuses of 500 or more and engine errors up to three times
// and remembers the call under its request id. Each answer reaches the response client with its
// parsed JSON body and, on success, how long it may be cached; every success is reported as a
// "pageLoaded" metric named by the operation. An answer is read up to the bound the subclass
// gives, far above any real answer of its kind: a longer one is refused as it arrives (see
// URLRequest) and reaches the response client as an engine error, ERR_FILE_TOO_BIG, with an empty
// document.
// Reference counting is the subclass's. A pending call holds its client, so a counted client
// lives as long as its calls. A subclass whose references do not keep it alive (one owned as a
// member, say) calls cancelPendingCalls from its own destructor: once that has returned no answer
// reaches it, and the cancels still find its reference counting in place.
// Thread: make calls on the thread their answers come on: the calling thread for the first
// attempt, the retry thread (the IO thread in the browser, the renderer thread in the renderer)
// after a retry. The table of pending calls is locked all the same, and never while the response
// client is called.

#include <map>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "Util/src/Mutex.h"
#include "net/TamrelResponseClient.h"
#include "net/URLRequest.h"

class Metric;

namespace Vorlyn {

class Tamrel : public URLRequestClient {
public:
    // The bound of an answer, unless the subclass chooses another.
    static constexpr size_t kMaxAnswerBytes = size_t(4) << 20;

    explicit Tamrel(CefRefPtr<TamrelResponseClient> responseClient, size_t maxAnswerBytes = kMaxAnswerBytes);
    ~Tamrel() override;
    Tamrel(const Tamrel&) = delete;
    Tamrel& operator=(const Tamrel&) = delete;

    void OnRequestComplete(CefRefPtr<URLRequest> request, const std::vector<char>& responseData) override;
    void OnRequestError(CefRefPtr<URLRequest> request, cef_errorcode_t errorCode, HTTPStatus::Code httpStatus,
                        const std::vector<char>& responseData) override;

    // Seconds the answer may be cached: the number of "max-age = <n>" in its "Cache-Control"
    // header, else 300 (logged as "cannotGetTTL" when the header is there but unreadable).
    static int getTTL(CefRefPtr<CefResponse> response);

protected:
    // "https://" + the current service domain + `pathPrefix` + `operation`; the prefix of a
    // compartment is "/tamrel/compartments/<compartment>/handlers/".
    static CefString createUrl(const CefString& pathPrefix, const CefString& operation);
    // The body as the request's one post data element (none for an empty body) and its
    // "Content-Length"; the signing headers follow when the request is sent.
    static void setPostData(CefRefPtr<CefRequest> request, const std::string& body);
    // Sends the request signed and returns its request id, which the answer names.
    std::wstring makeRequest(CefRefPtr<CefRequest> request, const std::wstring& operation);
    // A POST of `body` to `pathPrefix` + `operation`, made and sent as above; its request id.
    std::wstring postBody(const CefString& pathPrefix, const std::string& operation, const std::string& body);
    // Parses a non-empty body into `document`; a body that does not parse is logged and reported
    // as a "rapidJsonError_<code>" metric, and `document` carries the error.
    void makeJsonDocument(const std::vector<char>& body, rapidjson::Document& document);
    // Cancels every pending call; none of them answers afterwards. The destructor does it too.
    void cancelPendingCalls();
    // Sends a metric to the service; subclasses in tests look at it instead.
    virtual void reportMetric(const Metric& metric);

private:
    struct PendingCall {
        CefRefPtr<URLRequest> request;
        std::wstring operation;
    };

    // The operation of a pending call; false when `requestId` is not pending.
    bool findPending(const std::wstring& requestId, std::wstring& operation);
    void removePending(const std::wstring& requestId);

    Mutex m_mutex;
    std::map<std::wstring, PendingCall> m_pendingCalls GUARDED_BY(m_mutex);
    CefRefPtr<TamrelResponseClient> m_responseClient;
    const size_t m_maxAnswerBytes;
};

}  // namespace Vorlyn
