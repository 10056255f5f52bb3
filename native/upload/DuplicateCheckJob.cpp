/*
 * Asks the cloud library whether it already holds a track, then either ends the chain or lets it
 * go on to matching. The constructor prepares up to two filter lists, by local path and by tags.
 * start() sends the next list, and handleWendaxResponse calls it again after an answer without a
 * match, until the lists run out and the job completes. A match fills m_objectId, which
 * makeNextJob later reads to decide whether a MatchTrackJob follows.
 */
#include "upload/DuplicateCheckJob.h"

#include <QString>

#include "Util/src/LogStream.h"
#include "Json/JsonMembers.h"
#include "Util/src/PathText.h"
#include "upload/MatchTrackJob.h"

namespace Vorlyn {
namespace Upload {

namespace {

const char* const kSortFields[] = {"sortAlbumArtistName", "sortAlbumName", "sortArtistName", "sortTitle"};

QString utf8(const std::string& text) { return QString::fromStdString(text); }

// The tag's value when the map holds it non-empty.
const Foundation::WString* presentTag(const Wendax::TrackMetadata::TagMap& tags, const std::string& key) {
    // An empty tag counts as a missing one. The pointer looks into the caller's map and is valid
    // only as long as that entry.
    const auto found = tags.find(key);
    return found == tags.end() || found->second.empty() ? nullptr : &found->second;
}

// A track with the value must find it as that exact text; a track without it must find no member.
bool fieldMatches(const Wendax::TrackMetadata::TagMap& tags, const char* key, const rapidjson::Value& metadata) {
    // For a track with trackNum "3", the text "3" matches, but "03", the JSON number 3 and a
    // missing member do not. For a track without trackNum, even a null member is a mismatch.
    const auto member = metadata.FindMember(key);
    if (const Foundation::WString* value = presentTag(tags, key))
        return member != metadata.MemberEnd() && member->value.IsString() && Job::stringText(member->value) == value->toUtf8();
    return member == metadata.MemberEnd();
}

bool isNonEmptyDocument(const rapidjson::Value& document) {
    return (document.IsObject() && document.MemberCount() > 0) || (document.IsArray() && !document.Empty());
}

}  // namespace

DuplicateCheckJob::DuplicateCheckJob(const boost::filesystem::path& path, const Wendax::TrackMetadata& metadata,
                                     OwnCopy ownCopy)
    : Job(path), m_service(new Wendax::Service), m_metadata(metadata), m_ownCopy(ownCopy) {
    // The path list goes in first, so it is asked first. Either list may be left out; with
    // neither, the first start() completes at once.
    addPathFilterList();
    addMetadataFilterList();
    // The callback captures this, so the connection has to be cut before the job goes; the
    // destructor and killJob both do so.
    m_connection = m_service->connect([this](const Foundation::WString& id, const rapidjson::Document& document) {
        handleWendaxResponse(id, document);
    });
}

DuplicateCheckJob::~DuplicateCheckJob() { m_connection.disconnect(); }

void DuplicateCheckJob::addPathFilterList() {
    const auto found = m_metadata.getMetadata().find("localFilePath");
    if (found != m_metadata.getMetadata().end())
        m_filterLists.push_back({Wendax::Filter{"localFilePath", Wendax::EQUALS, found->second}});
}

// All or nothing: if only sortTitle is missing, no tag list is added, because the other three
// fields alone would also fit other tracks of the same album.
void DuplicateCheckJob::addMetadataFilterList() {
    std::vector<Wendax::Filter> filters;
    for (const char* key : kSortFields) {
        const Foundation::WString* value = presentTag(m_metadata.getMetadata(), key);
        if (!value) {
            VORLYN_LOG(Logging::Info, "DuplicateCheckJob")
                .setEventName(QStringLiteral("noMetadataDeDupeForUpload"))
                .addMetadata(QStringLiteral("missingField"), QString::fromLatin1(key))
                .addMetadata(QStringLiteral("file"), QString::fromStdWString(Wendax::widePath(path())));
            return;
        }
        filters.push_back(Wendax::Filter{key, Wendax::EQUALS, *value});
    }
    filters.push_back(Wendax::Filter{"nuvexStatus", Wendax::NOT_EQUALS, L"NUVEX"});
    m_filterLists.push_back(filters);
}

// m_attempt rises before the request goes out, so an answer always belongs to list m_attempt - 1.
// With two lists, the first call sends list 0, the second sends list 1, and the third finds 2 < 2
// false and completes.
void DuplicateCheckJob::start() {
    if (m_attempt < m_filterLists.size()) {
        ++m_attempt;
        sendDuplicatesRequest(m_filterLists[m_attempt - 1]);
        return;
    }
    complete();
}

// Goes by the filter, not by index 0, because the tag list takes index 0 when the track has no
// localFilePath. front() is valid since each list is added with at least one filter.
bool DuplicateCheckJob::isPathList(size_t index) const {
    return index < m_filterLists.size() && m_filterLists[index].front().attributeName == "localFilePath";
}

void DuplicateCheckJob::sendDuplicatesRequest(const std::vector<Wendax::Filter>& filters) {
    // killJob clears the service, so a killed job sends no request.
    if (!m_service)
        return;
    // The filters do not cover disc and track number; they are requested so that findMatch can
    // compare them.
    std::vector<std::string> attributes = {"objectId", "discNum", "trackNum"};
    // The same condition as in handleWendaxResponse before takeOwnCopy, which reads these two
    // attributes; keep both in step.
    if (m_ownCopy == OwnCopy::IsTheTrack && isPathList(m_attempt - 1))
        attributes.insert(attributes.end(), {"uploaded", "instantImport"});
    m_service->getTracks(filters, attributes, 50, Wendax::Sort{});
}

void DuplicateCheckJob::handleWendaxResponse(const Foundation::WString& requestId, const rapidjson::Document& document) {
    if (endOnRefusal(requestId, document))
        return;
    if (!isNonEmptyDocument(document)) {
        VORLYN_LOG(Logging::Error, "DuplicateCheckJob")
            .setEventName(QStringLiteral("duplicateCheckEmptyResponse"))
            .addMetadata(QStringLiteral("path"), QString::fromStdWString(Wendax::widePath(path())));
        start();
        return;
    }
    const rapidjson::Value* found = findMatch(document, m_metadata.getMetadata());
    const std::string objectId = found ? Job::stringText((*found)["objectId"]) : std::string();
    // A match with an empty object id is treated as no match. An error answer is logged, but it
    // too only moves on to the next list.
    if (objectId.empty()) {
        const Foundation::WString error = Wendax::Service::getErrorString(document, L"getTracksDuplicates");
        if (!error.empty()) {
            VORLYN_LOG(Logging::Error, "DuplicateCheckJob")
                .setEventName(QStringLiteral("DuplicateCheckWendaxException"))
                .addMetadata(QStringLiteral("wendaxException"), QString::fromStdWString(error));
        }
        start();
        return;
    }
    // Must be set before complete(), as it is what keeps makeNextJob from going on to matching.
    m_objectId = objectId;
    // The guard keeps the unsigned subtraction from wrapping at 0. An m_attempt of 2 means list 1
    // was answered.
    const unsigned int answered = m_attempt > 0 ? m_attempt - 1 : 0;
    VORLYN_LOG(Logging::Info, "DuplicateCheckJob")
        .setEventName(QStringLiteral("duplicateCheckSuccess"))
        .addMetadata(QStringLiteral("attempt"), answered)
        .addMetadata(QStringLiteral("objectId"), utf8(objectId))
        .addMetadata(QStringLiteral("path"), QString::fromStdWString(Wendax::widePath(path())));
    if (answered < m_filterLists.size()) {
        for (const Wendax::Filter& filter : m_filterLists[answered]) {
            VORLYN_LOG(Logging::Info, "DuplicateCheckJob")
                .setEventName(QStringLiteral("duplicateCheckSuccessFilter"))
                .addMetadata(QStringLiteral("key"), utf8(filter.attributeName))
                .addMetadata(QStringLiteral("comparison"),
                             QString::fromStdWString(Wendax::comparisonTypeName(filter.comparisonType)))
                .addMetadata(QStringLiteral("value"), utf8(filter.attributeValue.toUtf8()));
        }
    }
    // Only a copy found by path can be the track itself. One found by tags is reported as a
    // duplicate even in a resumed chain.
    if (m_ownCopy == OwnCopy::IsTheTrack && isPathList(answered))
        takeOwnCopy(*found);
    else
        sendState(boost::make_shared<DuplicateFound>(path(), objectId));
    complete();
}

void DuplicateCheckJob::takeOwnCopy(const rapidjson::Value& copy) {
    VORLYN_LOG(Logging::Info, "DuplicateCheckJob")
        .setEventName(QStringLiteral("ownCopyFound"))
        .addMetadata(QStringLiteral("objectId"), utf8(m_objectId))
        .addMetadata(QStringLiteral("path"), QString::fromStdWString(Wendax::widePath(path())));
    // The flags are compared as text: a missing member, or anything but exactly "true", counts as
    // no.
    const auto said = [&copy](const char* key) {
        const rapidjson::Value* value = JS::textMember(copy, key);
        return value && Job::stringText(*value) == "true";
    };
    // instantImport wins when both flags are set. With neither, TrackSuccessful is the only state
    // sent.
    if (said("instantImport"))
        sendState(boost::make_shared<MatchSuccess>(path()));
    else if (said("uploaded"))
        sendState(boost::make_shared<UploadSuccess>(path()));
    sendState(boost::make_shared<TrackSuccessful>(path(), m_objectId));
}

// Applies to path answers too: a copy under the same path but with another track or disc number is
// not taken.
const rapidjson::Value* DuplicateCheckJob::findMatch(const rapidjson::Value& document,
                                                     const Wendax::TrackMetadata::TagMap& tags) {
    return findResultMetadata(document, [&](const rapidjson::Value& m) {
        return JS::textMember(m, "objectId") && fieldMatches(tags, "trackNum", m) && fieldMatches(tags, "discNum", m);
    });
}

CefRefPtr<Job> DuplicateCheckJob::makeNextJob() {
    if (m_killed || !m_objectId.empty())
        return nullptr;
    return new MatchTrackJob(path(), m_metadata);
}

// Disconnecting keeps a late answer from reaching the job, and m_killed keeps the chain from going
// on. No state is sent and complete() is not called here.
void DuplicateCheckJob::killJob() {
    VORLYN_LOG(Logging::Info, "DuplicateCheckJob")
        .setEventName(QStringLiteral("killedDupJob"))
        .addMetadata(QStringLiteral("filePath"), QString::fromStdWString(Wendax::widePath(path())));
    m_connection.disconnect();
    m_service = nullptr;
    m_killed = true;
}

}  // namespace Upload
}  // namespace Vorlyn
