#pragma once
// The second job of a track's chain: asks the cloud library (getTracks) whether it holds the track
// already, first by the file's local path, then by its four sort fields (with "nuvexStatus" not
// "NUVEX"), and checks the answers itself by track and disc number. A copy found ends the chain
// with DuplicateFound and its object id; otherwise the match job follows. An answer is read only
// where its JSON types are what the service sends: an entry without a "metadata" object, or whose
// "objectId", "trackNum" or "discNum" is there but not text, does not match.
// A resumed track's earlier chain (OwnCopy::IsTheTrack) got past this check, finding no copy, and
// may have brought the track into the library unheard: the program ended, or the queue stopped,
// before the service's answer came. A copy found by the track's path is then the track itself,
// and the chain ends as that earlier one would have: MatchSuccess or UploadSuccess, as the
// library says the copy came in ("instantImport", "uploaded", which its path list asks for too),
// then TrackSuccessful with the copy's object id. A copy found by the sort fields stays a
// duplicate: it is another file.
// Thread: the browser's UI thread; the service answers there.

#include <boost/signals2/connection.hpp>

#include <rapidjson/document.h>

#include <string>
#include <vector>

#include "cloud/TrackMetadata.h"
#include "cloud/WendaxOperations.h"
#include "cloud/WendaxService.h"
#include "upload/Job.h"

namespace Vorlyn {
namespace Upload {

class DuplicateCheckJob : public Job {
public:
    enum class OwnCopy { IsADuplicate, IsTheTrack };

    DuplicateCheckJob(const boost::filesystem::path& path, const Wendax::TrackMetadata& metadata,
                      OwnCopy ownCopy = OwnCopy::IsADuplicate);
    ~DuplicateCheckJob() override;

    void start() override;
    CefRefPtr<Job> makeNextJob() override;
    void killJob() override;

    void handleWendaxResponse(const Foundation::WString& requestId, const rapidjson::Document& document);

    const std::vector<std::vector<Wendax::Filter>>& filterLists() const { return m_filterLists; }
    // The "metadata" of the first entry of `document` that is this track, which holds its object
    // id as text; null for none.
    static const rapidjson::Value* findMatch(const rapidjson::Value& document,
                                             const Wendax::TrackMetadata::TagMap& tags);

protected:
    // Sends one list through the job's service (tests answer it themselves).
    virtual void sendDuplicatesRequest(const std::vector<Wendax::Filter>& filters);

private:
    void addPathFilterList();
    void addMetadataFilterList();
    // Whether list `index` (from 0) asks by the track's path.
    bool isPathList(size_t index) const;
    // Ends the chain with the states of the way `copy` came into the library, and its object id.
    void takeOwnCopy(const rapidjson::Value& copy);

    CefRefPtr<Wendax::Service> m_service;
    boost::signals2::scoped_connection m_connection;
    const Wendax::TrackMetadata m_metadata;
    const OwnCopy m_ownCopy;
    std::vector<std::vector<Wendax::Filter>> m_filterLists;
    unsigned int m_attempt = 0;
    std::string m_objectId;
    bool m_killed = false;

    IMPLEMENT_REFCOUNTING(DuplicateCheckJob);
};

}  // namespace Upload
}  // namespace Vorlyn
