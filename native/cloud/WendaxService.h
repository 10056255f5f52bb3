#pragma once
// The client of the cloud library service: every operation is one signed JSON POST to
// "https://<store domain>/wendax/v3/<operation>" with the target header
// "com.tarsek.wendax.libraryservice.v3.WendaxLibraryServiceExternalV3.<operation>", a body that
// opens with the signed-in customer's standard fields, and no retry of its own. Each operation
// returns the request's id at once; the answer (the parsed body, a null document for an empty or
// unparsable one, also for a failed request) is emitted later with that id on the reply signal.
// An operation that cannot send (no signed-in customer or device id, or its own check fails)
// emits ("ErrorRequest", the JSON string "WendaxException_<type>_<operation>") inside the call and
// returns "ErrorRequest". Subscribers tell error documents apart and decide on retries with the
// helpers below; a reply they take as a success must come from a request that completed
// (replyFailed), since a failed transfer's empty body is no error document.
//
// Ownership: engine reference counted; each owner makes its own, connects one slot and keeps the
// ids its calls returned. A request in flight holds the service, so an owner may let go at any
// time after disconnecting; no answer reaches a disconnected slot.
// Thread: one engine thread per instance, the one its owner sends from (the matcher the FILE
// thread, the uploader the IO thread, the page object the renderer thread); answers come on it and
// subscribers run inside the emission. No lock of its own.

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "Util/src/Observable.h"
#include "Util/src/StringImpl.h"
#include "cloud/TrackMetadata.h"
#include "cloud/WendaxOperations.h"
#include "net/HTTPMethod.h"
#include "net/URLRequest.h"
#include "net/URLRequestClient.h"

namespace Vorlyn {
namespace Wendax {

using ResponseSignal =
    boost::signals2::signal<void(const Foundation::WString& requestId, const rapidjson::Document& response)>;

class Service : public URLRequestClient, public Observable<ResponseSignal> {
public:
    // The id of an operation that was not sent, and of the reply that says so.
    static const wchar_t kErrorRequestId[];

    Service();
    ~Service() override;
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // The operations. Each returns the request id, or "ErrorRequest" when it sent nothing.
    // Empty storage key or tag map: refused as "noStorageKey". Sort keys and a "duration" of "0"
    // are not sent.
    Foundation::WString createTrack(const Foundation::WString& storageKey, const TrackMetadata& metadata);
    // Always with "contentType" "audio/mpeg".
    Foundation::WString getUploadUrl(const HTTPMethod& httpMethod, const uint32_t& fileSize);
    Foundation::WString getLibraryCounts(const std::vector<TrackType>& types);
    // Filters without a name, a named comparison or a value are left out (logged).
    Foundation::WString getTracks(const std::vector<Filter>& filters, const std::vector<std::string>& attributes,
                                  int maxResults, const Sort& sort);
    Foundation::WString insertTracksByMatchId(const Foundation::WString& matchRequestId);
    Foundation::WString updateStorageKey(const Foundation::WString& storageKey, const Foundation::WString& trackId);
    // `fingerprints`: the fingerprint SDK's algorithm name -> fingerprint text. An empty tag map:
    // refused as "noMetadata".
    Foundation::WString matchByFingerprint(const Foundation::WString& matchRequestId,
                                           const std::map<std::string, std::string>& fingerprints,
                                           const TrackMetadata& metadata);

    // The URL request layer's reports; an id that is not pending is ignored.
    void OnRequestComplete(CefRefPtr<URLRequest> request, const std::vector<char>& responseData) override;
    void OnRequestError(CefRefPtr<URLRequest> request, cef_errorcode_t errorCode, HTTPStatus::Code httpStatus,
                        const std::vector<char>& responseData) override;

    // Read by a subscriber inside an emission: true when the request answered did not complete
    // (an engine error or an HTTP status of 400 or more) or was never sent. False outside emissions.
    bool replyFailed() const { return m_replyFailed; }

    // True for an error document (an object with "__type" and "message"), logged as "WendaxError".
    static bool checkForWendaxError(const rapidjson::Value& response);
    // For an error document: reports the error metric under `metricName` and returns
    // "ErrorType: <type>_ErrorMessage: <message>"; otherwise empty, without a metric.
    static Foundation::WString getErrorString(const rapidjson::Value& response, const Foundation::WString& metricName);
    // Milliseconds to wait before trying the operation again after `response`, `attempt` retries
    // having been made already; -1 when it must not be tried again.
    int64_t getRetryDelay(const rapidjson::Value& response, int attempt) const;
    // A random whole number of 30-second steps below (2^attempt - 1) x 30 s, at most 600 s.
    static int64_t nextRetryDelay(int attempt);

private:
    using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

    CefRefPtr<CefRequest> createRequest(Operation operation);
    static CefString createUrl(Operation operation);
    // Opens the body and writes the standard fields; false (logged) when nobody is signed in.
    static bool initStandardWriter(Writer& writer, Operation operation);
    static void setPostData(const rapidjson::StringBuffer& buffer, CefRefPtr<CefRequest> request);
    Foundation::WString createAndSendRequest(CefRefPtr<CefRequest> request, const rapidjson::StringBuffer& buffer);
    // The request and its opened body, or "ErrorRequest" signalled when the standard fields are
    // missing (`request` then null).
    CefRefPtr<CefRequest> beginOperation(Operation operation, Writer& writer);
    // Ends the body and sends it.
    Foundation::WString finishOperation(CefRefPtr<CefRequest> request, rapidjson::StringBuffer& buffer, Writer& writer);
    // Whether a finishing call for `requestId` is to be served.
    bool isPending(const std::wstring& requestId) const;
    void handleRequest(CefRefPtr<URLRequest> request, const std::vector<char>& responseData, bool failed);
    static std::wstring getApiName(CefRefPtr<CefRequest> request);
    Foundation::WString signalAPIError(Operation operation, const Foundation::WString& errorType);
    static void reportErrorMetric(const Foundation::WString& name, const Foundation::WString& errorType);

    std::map<std::wstring, CefRefPtr<URLRequest>> m_pendingRequests;
    const std::set<std::wstring> m_fatalErrorTypes;
    bool m_replyFailed = false;
    // Set while a request is being started: the layer reports a request it cannot start before
    // handing it over, and that report is served all the same.
    bool m_starting = false;
    bool m_finishedWhileStarting = false;

    IMPLEMENT_REFCOUNTING(Service);
};

}  // namespace Wendax
}  // namespace Vorlyn
