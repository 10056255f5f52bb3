/*
 * Passes a URL request's data to a stream writer and its progress and outcome to an observer.
 * Every callback that uses either pointer first takes the client's mutex and tests the pointer,
 * and detach clears both under the same mutex. The outcome is sorted into success, cancellation or
 * failure from the request's status and the HTTP status.
 */
#include "library/StreamWriterRequestClient.h"

#include "Util/src/LogStream.h"

namespace Vorlyn {

StreamWriterRequestClient::StreamWriterRequestClient(StreamWriter* writer, StreamWriterRequestClientObserver* observer)
    : m_writer(writer), m_observer(observer) {}

// On return from another thread, no callback is still using the old pointers, so their owner may
// destroy what they pointed to.
void StreamWriterRequestClient::detach() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_writer = nullptr;
    m_observer = nullptr;
}

void StreamWriterRequestClient::OnRequestComplete(CefRefPtr<CefURLRequest> request) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_observer) {
        VORLYN_LOG(Logging::Error, "StreamWriterRequestClient").setEventName(QStringLiteral("RequestCompleteWithNoObserver"));
        return;
    }
    if (!request) {
        VORLYN_LOG(Logging::Error, "StreamWriterRequestClient")
            .setEventName(QStringLiteral("RequestCompleteWithNoRequestObject"));
        return;
    }
    const cef_errorcode_t error = request->GetRequestError();
    switch (request->GetRequestStatus()) {
    case UR_SUCCESS: {
        CefRefPtr<CefResponse> response = request->GetResponse();
        const int status = response ? response->GetStatus() : 0;
        // UR_SUCCESS means the transfer finished, even when the server answered with an error
        // page. A 404 is therefore reported as ERR_FAILED, because the request's own error would
        // not show it. Without a response the status is 0, which counts as success.
        if (status >= 400)
            m_observer->requestFailure(request, ERR_FAILED);
        else
            m_observer->requestSuccessful(request, error, response, HTTPStatus::fromInt(status));
        break;
    }
    case UR_CANCELED:
        m_observer->requestCanceled(request, error);
        break;
    // Any status other than success or cancellation ends as a failure, so the observer gets an
    // outcome in each case.
    default:
        m_observer->requestFailure(request, error);
        break;
    }
}

void StreamWriterRequestClient::OnUploadProgress(CefRefPtr<CefURLRequest> request, int64 current, int64 total) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_observer)
        m_observer->requestUploadProgress(request, current, total);
}

void StreamWriterRequestClient::OnDownloadProgress(CefRefPtr<CefURLRequest> request, int64 current, int64 total) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_observer)
        m_observer->requestUpdated(request, current, total);
}

void StreamWriterRequestClient::OnDownloadData(CefRefPtr<CefURLRequest>, const void* data, size_t data_length) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_writer)
        return;
    unsigned written = 0;
    const int result = m_writer->write(static_cast<const char*>(data), static_cast<unsigned>(data_length), &written);
    // With a StreamLockBuffer as the writer, this is a block that came after close(): the result
    // is 1 and `written` is 0.
    if (result != 0) {
        VORLYN_LOG(Logging::Error, "StreamWriterRequestClient").setEventName(QStringLiteral("StreamWriterWriteFailed"))
            << "Failed to write to stream writer error: " << result << " wrote: " << written;
    }
}

bool StreamWriterRequestClient::GetAuthCredentials(bool, const CefString&, int, const CefString&, const CefString&,
                                                   CefRefPtr<CefAuthCallback>) {
    return false;
}

}  // namespace Vorlyn
