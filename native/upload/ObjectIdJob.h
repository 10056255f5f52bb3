#pragma once
// The last job of a chain that put a track into the cloud library: it polls the service
// (getTracks, newest first) until a track with the file's local path shows up and ends the chain
// with TrackSuccessful and that object id, or with an empty id once the polls of the delay table
// are used up (10, 10, 10, 15, 15 s by default). An error reply ("ErrorRequest") ends it with
// UploadErrorState. It holds no slot of the coordinator's limit. The local path is compared by
// queue key (queueKey), so the answer's spelling of the path must be the file system's.
// An answer entry is read only where "metadata" is an object and its "localFilePath" and
// "objectId" are text.
// Thread: the browser's UI thread; its polls are posted there and the service answers there.

#include <boost/signals2/connection.hpp>

#include <rapidjson/document.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cloud/TrackMetadata.h"
#include "cloud/WendaxOperations.h"
#include "cloud/WendaxService.h"
#include "upload/Job.h"

namespace Vorlyn {
namespace Upload {

class ObjectIdJob : public Job {
public:
    // `importKind`: non-zero after an upload, zero after an instant import by match.
    ObjectIdJob(const boost::filesystem::path& path, int32_t importKind, const Wendax::TrackMetadata& metadata);
    ~ObjectIdJob() override;

    void start() override;
    CefRefPtr<Job> makeNextJob() override { return nullptr; }
    bool leavesRunningSet() const override { return true; }
    void killJob() override;

    void requestObjectId();
    void handleWendaxResponse(const Foundation::WString& requestId, const rapidjson::Document& document);

    // The filters of one poll, in the order they are sent.
    std::vector<Wendax::Filter> objectIdFilterList() const;
    // The object id of the first entry whose local path is the track's (empty: none).
    static std::string parseObjectId(const rapidjson::Value& document, const boost::filesystem::path& path);

protected:
    // Sends one poll through the job's service (tests answer it themselves).
    virtual void sendObjectIdRequest();

private:
    void handleObjectIdFound(const std::string& objectId);
    void handleObjectIdNotFound();

    CefRefPtr<Wendax::Service> m_service;
    boost::signals2::scoped_connection m_connection;
    const int32_t m_importKind;
    uint32_t m_attempt = 0;
    const Wendax::TrackMetadata m_metadata;

    IMPLEMENT_REFCOUNTING(ObjectIdJob);
};

}  // namespace Upload
}  // namespace Vorlyn
