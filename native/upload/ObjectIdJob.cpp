/*
 * Finds the object id the library gave a track by asking again and again after set waits. Each
 * round runs from start, which posts the delayed poll, through requestObjectId to
 * handleWendaxResponse; a miss leads back to start until the delay table is used up. m_attempt,
 * the number of polls sent so far, ties the rounds together: it picks the next wait and decides
 * when to give up. A kill cuts the answers off and drops the service, which a poll still waiting
 * notices when it runs.
 */
#include "upload/ObjectIdJob.h"

#include <QString>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "Util/src/LogExcerpt.h"
#include "Util/src/LogStream.h"
#include "Json/JsonMembers.h"
#include "Util/src/PathText.h"
#include "net/CefUpdateTask.h"
#include "upload/UploadDelays.h"

namespace Vorlyn {
namespace Upload {

namespace {

std::string jsonText(const rapidjson::Value& value) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    value.Accept(writer);
    return buffer.GetString();
}

}  // namespace

ObjectIdJob::ObjectIdJob(const boost::filesystem::path& path, int32_t importKind, const Wendax::TrackMetadata& metadata)
    : Job(path), m_service(new Wendax::Service), m_importKind(importKind), m_metadata(metadata) {
    // The handler holds a plain `this`: a counted reference kept in the job's own service would
    // keep the job alive through itself. The connection must therefore be cut before the job goes,
    // which the destructor does.
    m_connection = m_service->connect([this](const Foundation::WString& id, const rapidjson::Document& document) {
        handleWendaxResponse(id, document);
    });
}

ObjectIdJob::~ObjectIdJob() { m_connection.disconnect(); }

void ObjectIdJob::start() {
    const std::vector<int64_t> delays = uploadDelays().objectIdPollsMs;
    // m_attempt is the index of the coming wait. With 10, 10, 10, 15, 15 s the first poll goes out
    // after 10 s and the fifth 15 s after the fourth came back empty. An empty table gives 0: one
    // poll at once, and no second.
    const int64_t delay = m_attempt < delays.size() ? delays[m_attempt] : 0;
    // The counted reference keeps the job alive through the wait, even if the coordinator lets go
    // of it meanwhile.
    CefRefPtr<ObjectIdJob> self = this;
    post(TID_UI, new CefUpdateTask([self] { self->requestObjectId(); }), delay);
}

std::vector<Wendax::Filter> ObjectIdJob::objectIdFilterList() const {
    // An importKind of 0 asks for "instantImport", any other value for "uploaded". The path is not
    // among the filters; parseObjectId compares it in the answer.
    std::vector<Wendax::Filter> filters{{m_importKind ? "uploaded" : "instantImport", Wendax::EQUALS, L"true"}};
    for (const char* key : {"sortAlbumArtistName", "sortTitle", "sortAlbumName"}) {
        const auto found = m_metadata.getMetadata().find(key);
        // A field the tags did not give is left out, since asking for an empty value would narrow
        // the search wrongly; without all three the kind alone filters.
        if (found != m_metadata.getMetadata().end() && !found->second.empty())
            filters.push_back({key, Wendax::EQUALS, found->second});
    }
    return filters;
}

void ObjectIdJob::requestObjectId() {
    // killJob has dropped the service while this poll was waiting. Nothing is sent, but the job's
    // end is reported here.
    if (!m_service) {
        complete();
        return;
    }
    // Counted before sending, because the answer's handler compares the count with the table to
    // decide on another round.
    ++m_attempt;
    sendObjectIdRequest();
}

void ObjectIdJob::sendObjectIdRequest() {
    m_service->getTracks(objectIdFilterList(), {"objectId", "localFilePath"}, 50,
                         Wendax::Sort{"lastUpdatedDate", Wendax::DESC});
}

void ObjectIdJob::handleWendaxResponse(const Foundation::WString& requestId, const rapidjson::Document& document) {
    // A refusal ends the job at once. Other errors, further down, are only logged and count as a
    // miss, so they are polled again while the table lasts.
    if (endOnRefusal(requestId, document))
        return;
    const std::string objectId = parseObjectId(document, path());
    if (!objectId.empty()) {
        handleObjectIdFound(objectId);
        return;
    }
    const Foundation::WString error = Wendax::Service::getErrorString(document, L"getTracksObjectId");
    if (!error.empty()) {
        VORLYN_LOG(Logging::Error, "ObjectIdJob")
            .setEventName(QStringLiteral("ObjectIdWendaxException"))
            .addMetadata(QStringLiteral("wendaxException"), logExcerpt(QString::fromStdWString(error)));
    }
    // An answer with content is logged with an excerpt, to show why no entry fitted; an empty
    // object or array, or a bare value such as null, has nothing worth quoting. Both count as a
    // miss.
    if ((document.IsObject() && document.MemberCount() > 0) || (document.IsArray() && !document.Empty())) {
        VORLYN_LOG(Logging::Warning, "ObjectIdJob")
            .setEventName(QStringLiteral("objectIdCheckFailed"))
            .addMetadata(QStringLiteral("wendaxResponse"), logExcerpt(QString::fromStdString(jsonText(document))))
            .addMetadata(QStringLiteral("path"), Wendax::pathText(path()));
    } else {
        VORLYN_LOG(Logging::Error, "ObjectIdJob")
            .setEventName(QStringLiteral("objectIdCheckEmptyResponse"))
            .addMetadata(QStringLiteral("path"), Wendax::pathText(path()));
    }
    handleObjectIdNotFound();
}

std::string ObjectIdJob::parseObjectId(const rapidjson::Value& document, const boost::filesystem::path& path) {
    const boost::filesystem::path key = queueKey(path);
    // An entry with the right path but no text "objectId" does not match, and the search goes on.
    // That test also guarantees the member read from `found` below.
    const rapidjson::Value* found = findResultMetadata(document, [&](const rapidjson::Value& m) {
        const rapidjson::Value* localPath = JS::textMember(m, "localFilePath");
        return localPath && JS::textMember(m, "objectId") && queueKey(boost::filesystem::path(Job::stringText(*localPath))) == key;
    });
    return found ? Job::stringText((*found)["objectId"]) : std::string();
}

void ObjectIdJob::handleObjectIdFound(const std::string& objectId) {
    VORLYN_LOG(Logging::Info, "ObjectIdJob")
        .setEventName(QStringLiteral("objectIdFound"))
        .addMetadata(QStringLiteral("trackPath"), Wendax::pathText(path()))
        .addMetadata(QStringLiteral("objectId"), QString::fromStdString(objectId));
    sendState(boost::make_shared<TrackSuccessful>(path(), objectId));
    complete();
}

void ObjectIdJob::handleObjectIdNotFound() {
    // With five waits, misses after polls 1 to 4 start another round; after the fifth, 5 < 5 fails
    // and the job ends with an empty id.
    if (m_attempt < uploadDelays().objectIdPollsMs.size() && !isPaused() && !isCanceled()) {
        start();
        return;
    }
    sendState(boost::make_shared<TrackSuccessful>(path(), std::string()));
    const auto tag = [this](const char* key) {
        const auto found = m_metadata.getMetadata().find(key);
        return QString::fromStdString(found == m_metadata.getMetadata().end() ? std::string() : found->second.toUtf8());
    };
    VORLYN_LOG(Logging::Error, "ObjectIdJob")
        .setEventName(QStringLiteral("objectIdNotFoundMetadata"))
        .addMetadata(QStringLiteral("sortAlbum"), tag("sortAlbumName"))
        .addMetadata(QStringLiteral("sortTitle"), tag("sortTitle"))
        .addMetadata(QStringLiteral("sortAlbumArtist"), tag("sortAlbumArtistName"));
    complete();
}

void ObjectIdJob::killJob() {
    VORLYN_LOG(Logging::Info, "ObjectIdJob")
        .setEventName(QStringLiteral("canceledObjectIdJob"))
        .addMetadata(QStringLiteral("filePath"), Wendax::pathText(path()));
    // Cut before the service is released, so an answer still under way no longer reaches this job.
    // The null service then tells a poll already posted to end the job instead of sending.
    m_connection.disconnect();
    m_service = nullptr;
}

}  // namespace Upload
}  // namespace Vorlyn
