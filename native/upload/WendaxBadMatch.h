#pragma once
// Repairs one track that the fingerprint match put into the cloud library wrongly: it uploads the
// user's own file exactly as the uploader does (checks, slot, transfer, retries) and, in place of
// registering a new track, points the existing one (by its object id) at the upload with
// updateStorageKey. The observer hears what an upload's observer hears; "objectIdEmpty" ends a
// repair without an object id at once. Events of its own carry the component "WendaxBadMatch".
// Ownership and threads: as the uploader's (made on the UI thread, run on the IO thread).

#include "upload/WendaxUploader.h"

namespace Vorlyn {
namespace Wendax {

class WendaxBadMatch : public WendaxUploader {
public:
    explicit WendaxBadMatch(CefRefPtr<Observer> observer, TaskPoster poster = postEngineTask,
                            Clock clock = std::chrono::steady_clock::now);

    void fixBadMatch(const boost::filesystem::path& path, const Foundation::WString& objectId,
                     const TrackMetadata& metadata);

    // After the transfer: updateStorageKey in place of createTrack.
    void OnUploadSuccess(const std::vector<unsigned char>& responseData) override;
    void onServiceResponse(const Foundation::WString& requestId, const rapidjson::Document& reply) override;

private:
    bool handleUpdateStorageKeyResponse(const Foundation::WString& requestId, const rapidjson::Document& reply);

    Foundation::WString m_updateStorageKeyRequestId;
    int m_updateStorageKeyRetries = 0;
    Foundation::WString m_objectId;
};

}  // namespace Wendax
}  // namespace Vorlyn
