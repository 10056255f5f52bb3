/*
 * Reuses the base uploader's way from file checks to transfer and replaces its last step.
 * fixBadMatch keeps the object id and calls uploadTrack; the slot's answer goes to the inherited
 * handler, and the finished transfer calls the OnUploadSuccess override, which sends
 * updateStorageKey with the slot's storage key. That answer is recognised by its request id and
 * ends in the track-created report, a retry or an error.
 */
#include "upload/WendaxBadMatch.h"

#include "Util/src/LogStream.h"
#include "Util/src/PathText.h"
#include "net/CefUpdateTask.h"

namespace Vorlyn {
namespace Wendax {

WendaxBadMatch::WendaxBadMatch(CefRefPtr<Observer> observer, TaskPoster poster, Clock clock)
    : WendaxUploader(observer, std::move(poster), std::move(clock)) {}

void WendaxBadMatch::fixBadMatch(const boost::filesystem::path& path, const Foundation::WString& objectId,
                                 const TrackMetadata& metadata) {
    CefRefPtr<WendaxBadMatch> self(this);
    // Checked before anything is sent, since the id is first used after the whole transfer.
    if (objectId.empty()) {
        VORLYN_LOG(Logging::Error, "WendaxBadMatch")
            .setEventName(QStringLiteral("objectIdEmpty"))
            .addMetadata(QStringLiteral("filepath"), QString::fromStdString(path.string()));
        reportError(L"objectIdEmpty", 0, Foundation::WString(), widePath(path));
        return;
    }
    m_objectId = objectId;
    uploadTrack(path, metadata);
}

void WendaxBadMatch::OnUploadSuccess(const std::vector<unsigned char>&) {
    CefRefPtr<WendaxBadMatch> self(this);
    // The service is null after cancel, so a transfer or posted retry that ends later sends
    // nothing.
    if (!m_service)
        return;
    m_updateStorageKeyRequestId = m_service->updateStorageKey(m_storageKey, m_objectId);
}

void WendaxBadMatch::onServiceResponse(const Foundation::WString& requestId, const rapidjson::Document& reply) {
    CefRefPtr<WendaxBadMatch> self(this);
    if (handleRefusal(requestId, reply))
        return;
    if (!handleGetUploadUrlResponse(requestId, reply) && !handleUpdateStorageKeyResponse(requestId, reply))
        VORLYN_LOG(Logging::Error, "WendaxBadMatch")
            .setEventName(QStringLiteral("unhandledWendaxEvent"))
            .addMetadata(QStringLiteral("id"), QString::fromStdWString(requestId));
}

bool WendaxBadMatch::handleUpdateStorageKeyResponse(const Foundation::WString& requestId,
                                                    const rapidjson::Document& reply) {
    if (requestId != m_updateStorageKeyRequestId)
        return false;
    if (isSuccessResponse(reply)) {
        reportTrackCreated();
        return true;
    }
    VORLYN_LOG(Logging::Error, "WendaxBadMatch").setEventName(QStringLiteral("updateStorageKeyFailed"));
    CefRefPtr<WendaxBadMatch> self(this);
    // Repeats the storage-key step alone: OnUploadSuccess ignores its response data, so an empty
    // vector will do and the file is not sent again.
    handleWendaxError(reply, L"updateStorageKey", m_updateStorageKeyRetries,
                      new CefUpdateTask([self] { self->OnUploadSuccess(std::vector<unsigned char>()); }));
    return true;
}

}  // namespace Wendax
}  // namespace Vorlyn
