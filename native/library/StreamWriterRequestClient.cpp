#include "library/StreamWriterRequestClient.h"

#include "Util/src/LogStream.h"

namespace Vorlyn {

StreamWriterRequestClient::StreamWriterRequestClient(StreamWriter* writer, StreamWriterRequestClientObserver* observer)
    : mWriter(writer), mObserver(observer) {}

void StreamWriterRequestClient::detach() {
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    mWriter = nullptr;
    mObserver = nullptr;
}

void StreamWriterRequestClient::OnRequestComplete(CefRefPtr<CefURLRequest> request) {
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    if (!mObserver) {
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
        if (status >= 400)
            mObserver->requestFailure(request, ERR_FAILED);
        else
            mObserver->requestSuccessful(request, error, response, HTTPStatus::fromInt(status));
        break;
    }
    case UR_CANCELED:
        mObserver->requestCanceled(request, error);
        break;
    default:
        mObserver->requestFailure(request, error);
        break;
    }
}

void StreamWriterRequestClient::OnUploadProgress(CefRefPtr<CefURLRequest> request, int64 current, int64 total) {
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    if (mObserver)
        mObserver->requestUploadProgress(request, current, total);
}

void StreamWriterRequestClient::OnDownloadProgress(CefRefPtr<CefURLRequest> request, int64 current, int64 total) {
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    if (mObserver)
        mObserver->requestUpdated(request, current, total);
}

void StreamWriterRequestClient::OnDownloadData(CefRefPtr<CefURLRequest>, const void* data, size_t data_length) {
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    if (!mWriter)
        return;
    unsigned written = 0;
    const int result = mWriter->write(static_cast<const char*>(data), static_cast<unsigned>(data_length), &written);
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
