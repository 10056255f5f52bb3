/*
 * Takes one file through fingerprinting, matching and insertion towards a closing status.
 * matchTrack checks the file, fingerprints it and sends the request; the answer returns through
 * onServiceResponse, which finds the handler by request id. A match leads to the insert, an
 * ambiguous answer to another matchTrack pass, and a failed reply through handleWendaxError to a
 * later retry. The helpers at the top treat a malformed reply as one without a result, which puts
 * it on the same retry path. The match request id, the pending request ids and the counters carry
 * the state from one step to the next.
 */
#include "cloud/WendaxMatcher.h"

#include <boost/filesystem/operations.hpp>

#include <map>

#include "Util/src/LogStream.h"
#include "cloud/CloudMetric.h"
#include "Util/src/PathText.h"
#include "net/CefUpdateTask.h"

namespace Vorlyn {
namespace Wendax {

namespace {

const char kCantametrix[] = "Cantametrix-Q";
const char kMicro[] = "MicroFAPI-Q";
const char kNano[] = "NanoFAPI-Q";
// These two markers are returned in place of a missing id or type, and the handlers compare
// against them to notice the gap.
const wchar_t kNoRequestId[] = L"noRequestId";
const wchar_t kNoRequestFingerprint[] = L"noRequestFingerprint";
// AMBIGUOUS answers followed at most: one pass per fingerprint type.
const int kMaxAmbiguousPasses = 3;

const char kMatchResults[] = "matchResults";
const char kMatchRequestId[] = "matchRequestId";
const char kStatus[] = "status";
const char kStatusDetails[] = "statusDetails";
const char kRequestFingerprintType[] = "requestFingerprintType";
const char kErrorCode[] = "errorCode";
const char kErrorMessage[] = "errorMessage";

// Absence passes because these members are optional; a member that is present with another type,
// such as a number or null, does not.
bool isStringOrAbsent(const rapidjson::Value& object, const char* name) {
    const auto member = object.FindMember(name);
    return member == object.MemberEnd() || member->value.IsString();
}

// The one result of a match answer: the reply is an object whose "matchResults" is an array of
// exactly one object, and every member read of it has its JSON type. Null otherwise, which makes
// the reply a failed one.
const rapidjson::Value* matchResult(const rapidjson::Value& reply) {
    // Each JSON kind is tested before it is used as such, since rapidjson asserts on a wrong one.
    // The pointer returned points into the reply and is valid only as long as it.
    if (!reply.IsObject())
        return nullptr;
    const auto results = reply.FindMember(kMatchResults);
    if (results == reply.MemberEnd() || !results->value.IsArray() || results->value.Size() != 1)
        return nullptr;
    const rapidjson::Value& result = results->value[0];
    if (!result.IsObject() || !isStringOrAbsent(result, kStatus) || !isStringOrAbsent(result, kMatchRequestId))
        return nullptr;
    // Once this check has passed, statusDetails and member can read names and texts without
    // testing their kinds again.
    const auto details = result.FindMember(kStatusDetails);
    if (details != result.MemberEnd()) {
        const rapidjson::Value& value = details->value;
        if (!value.IsObject() || !isStringOrAbsent(value, kRequestFingerprintType) ||
            !isStringOrAbsent(value, kErrorCode) || !isStringOrAbsent(value, kErrorMessage))
            return nullptr;
    }
    return &result;
}

// The explicit length keeps text that contains a NUL character whole.
std::string text(const rapidjson::Value& value) { return std::string(value.GetString(), value.GetStringLength()); }

// A string member of `object`, known to be a string when present; empty when absent.
std::string member(const rapidjson::Value& object, const char* name) {
    const auto found = object.FindMember(name);
    return found == object.MemberEnd() ? std::string() : text(found->value);
}

const rapidjson::Value* statusDetails(const rapidjson::Value& result) {
    const auto details = result.FindMember(kStatusDetails);
    return details == result.MemberEnd() ? nullptr : &details->value;
}

// False for a malformed reply whatever status is asked for, so such a reply passes by each status
// branch and ends as a failure.
bool hasStatus(const rapidjson::Value& reply, const char* status) {
    const rapidjson::Value* result = matchResult(reply);
    return result && result->HasMember(kStatus) && member(*result, kStatus) == status;
}

// Null, a bare string or number, {} and [] all count as empty.
bool isEmptyResponse(const rapidjson::Value& reply) {
    return !((reply.IsObject() && reply.MemberCount() > 0) || (reply.IsArray() && !reply.Empty()));
}

bool isAmbiguousResponse(const rapidjson::Value& reply) { return hasStatus(reply, "AMBIGUOUS"); }

Foundation::WString getMatchRequestId(const rapidjson::Value& reply) {
    const rapidjson::Value* result = matchResult(reply);
    if (!result || !result->HasMember(kMatchRequestId))
        return kNoRequestId;
    return Foundation::WString(member(*result, kMatchRequestId));
}

// Only an AMBIGUOUS answer can name a type. For any other status the marker comes back, which is
// what the MATCH branch of the match handler tests for.
Foundation::WString getRequestFingerprintType(const rapidjson::Value& reply) {
    if (isAmbiguousResponse(reply)) {
        const rapidjson::Value* details = statusDetails(*matchResult(reply));
        if (details && details->HasMember(kRequestFingerprintType))
            return Foundation::WString(member(*details, kRequestFingerprintType));
    }
    VORLYN_LOG(Logging::Error, "WendaxMatcher").setEventName(QStringLiteral("cannotFindRequestFingerprintType"));
    return kNoRequestFingerprint;
}

void reportMatchStatus(const Foundation::WString& value) { reportCloudMetric(L"MatchStatus", value); }

void reportMatchError(const Foundation::WString& errorCode) { reportCloudMetric(L"MatchError", errorCode); }

// True only for an ERROR result that has both a code and a message. False does not make the reply
// a good one: an ERROR result lacking either still fits no status branch and is handled as failed.
bool checkForMatchError(const rapidjson::Value& reply) {
    if (!hasStatus(reply, "ERROR"))
        return false;
    const rapidjson::Value* details = statusDetails(*matchResult(reply));
    if (!details || !details->HasMember(kErrorCode) || !details->HasMember(kErrorMessage))
        return false;
    const std::string errorCode = member(*details, kErrorCode);
    VORLYN_LOG(Logging::Error, "WendaxMatcher")
        .setEventName(QStringLiteral("WendaxMatchError"))
        .addMetadata(QStringLiteral("errorCode"), QString::fromStdString(errorCode))
        .addMetadata(QStringLiteral("errorMessage"), QString::fromStdString(member(*details, kErrorMessage)));
    reportMatchError(Foundation::WString(errorCode));
    return true;
}

}  // namespace

WendaxMatcher::WendaxMatcher(const boost::filesystem::path& path, const TrackMetadata& metadata,
                             CefRefPtr<Observer> observer, TaskPoster poster)
    : m_path(path),
      m_metadata(metadata),
      m_service(new Service),
      m_fingerprinter(createFingerprinter()),
      m_decoder(createDecoder()),
      m_observer(observer),
      m_post(std::move(poster)) {
    // The slot captures a plain pointer. A counted one would form a cycle, matcher to service to
    // slot to matcher, and keep them alive.
    m_serviceConnection = m_service->connect(
        [this](const Foundation::WString& requestId, const rapidjson::Document& reply) { onServiceResponse(requestId, reply); });
}

WendaxMatcher::~WendaxMatcher() {
    // Cut before the service is let go, so that a service still referenced elsewhere cannot call
    // into a destroyed matcher.
    m_serviceConnection.disconnect();
    m_service = nullptr;
}

QString WendaxMatcher::pathText() const { return QString::fromStdString(m_path.string()); }

void WendaxMatcher::report(Status status) {
    // The observer may let go of this matcher inside the call.
    CefRefPtr<Observer> observer = m_observer;
    // onMatchComplete receives the path by reference, so it must not refer to a member that could
    // vanish during the call.
    const boost::filesystem::path path = m_path;
    if (observer)
        observer->onMatchComplete(path, status);
}

void WendaxMatcher::matchTrackWithDefaultType() { matchTrack({kCantametrix}); }

void WendaxMatcher::matchTrack(const std::set<std::string>& algorithms) {
    CefRefPtr<WendaxMatcher> self(this);
    // cancel empties both pointers, so a pass or retry already posted stops here without reporting
    // a second status.
    if (!m_fingerprinter || !m_decoder) {
        VORLYN_LOG(Logging::Error, "WendaxMatcher").setEventName(QStringLiteral("fingerprinterAndDecoderInitFailed"));
        return;
    }
    boost::system::error_code error;
    // With an error_code argument Boost does not throw; a path that cannot be examined counts as
    // missing.
    if (!boost::filesystem::exists(m_path, error)) {
        VORLYN_LOG(Logging::Error, "WendaxMatcher")
            .setEventName(QStringLiteral("matchFilePathDoesNotExists"))
            .addMetadata(QStringLiteral("filepath"), pathText());
        report(NotMatched);
        return;
    }
    // The size can still fail after exists succeeded, for a directory or a file removed in
    // between. Boost then sets the error and returns -1 as an unsigned value.
    const uintmax_t size = boost::filesystem::file_size(m_path, error);
    if (error || size == 0 || size == static_cast<uintmax_t>(-1)) {
        VORLYN_LOG(Logging::Error, "WendaxMatcher")
            .setEventName(QStringLiteral("matchFileTooSmall"))
            .addMetadata(QStringLiteral("filepath"), pathText());
        report(NotMatched);
        return;
    }
    std::map<std::string, std::string> fingerprints;
    std::string fingerprinterError;
    if (!m_fingerprinter->Fingerprint(m_decoder, widePath(m_path), algorithms, fingerprints, fingerprinterError)) {
        VORLYN_LOG(Logging::Error, "WendaxMatcher")
            .setEventName(QStringLiteral("FingerprinterFailed"))
            .addMetadata(QStringLiteral("fingerprinterError"), QString::fromStdString(fingerprinterError));
        report(NotMatched);
        return;
    }
    // The first pass sends an empty match request id; a later one sends the id taken from the last
    // answer. Storing the new request id also means that an answer to an earlier match request is
    // no longer recognised.
    m_matchByFingerprintRequestId = m_service->matchByFingerprint(m_matchRequestId, fingerprints, m_metadata);
}

void WendaxMatcher::onServiceResponse(const Foundation::WString& requestId, const rapidjson::Document& reply) {
    CefRefPtr<WendaxMatcher> self(this);
    // A refusal to send comes under a fixed id with a string as its reply. It is tested before the
    // handlers and is final, with no retry.
    if (requestId == Service::kErrorRequestId && reply.IsString()) {
        report(Failed);
        return;
    }
    // A handler returns true when the id is its own, whatever the outcome, so true here does not
    // mean success.
    if (handleMatchByFingerprintResponse(requestId, reply) || handleInsertTrackResponse(requestId, reply))
        return;
    VORLYN_LOG(Logging::Error, "WendaxMatcher")
        .setEventName(QStringLiteral("unhandledWendaxEvent"))
        .addMetadata(QStringLiteral("id"), QString::fromStdWString(requestId));
}

bool WendaxMatcher::handleMatchByFingerprintResponse(const Foundation::WString& requestId,
                                                     const rapidjson::Document& reply) {
    if (requestId != m_matchByFingerprintRequestId)
        return false;
    // Stored before any branch is taken, because the insert and the ambiguous pass read the
    // member, not the reply. A reply without an id replaces the former id with the marker.
    m_matchRequestId = getMatchRequestId(reply);
    bool matched = false;
    if (isEmptyResponse(reply)) {
        VORLYN_LOG(Logging::Error, "WendaxMatcher")
            .setEventName(QStringLiteral("matchByFingerprintEmptyResponse"))
            .addMetadata(QStringLiteral("path"), pathText());
    } else if (!Service::checkForWendaxError(reply) && !checkForMatchError(reply) &&
               getRequestFingerprintType(reply) == kNoRequestFingerprint && hasStatus(reply, "MATCH")) {
        VORLYN_LOG(Logging::Info, "WendaxMatcher")
            .setEventName(QStringLiteral("MatchFound"))
            .addMetadata(QStringLiteral("path"), pathText());
        reportMatchStatus(L"MATCH");
        matched = true;
    }
    if (matched) {
        insertMatchedTrack();
        return true;
    }
    // An empty reply gets here too. It has no status, so it falls through the branches below to
    // the retry at the end.
    const bool errorDocument = Service::checkForWendaxError(reply);
    if (!errorDocument && isAmbiguousResponse(reply)) {
        handleAmbiguousResponse(requestId, reply);
        return true;
    }
    if (!errorDocument && hasStatus(reply, "NO_MATCH")) {
        VORLYN_LOG(Logging::Info, "WendaxMatcher")
            .setEventName(QStringLiteral("noMatchFound"))
            .addMetadata(QStringLiteral("path"), pathText());
        reportMatchStatus(L"NO_MATCH");
        report(NotMatched);
        return true;
    }
    if (!errorDocument && hasStatus(reply, "MATCH_INELIGIBLE")) {
        VORLYN_LOG(Logging::Info, "WendaxMatcher")
            .setEventName(QStringLiteral("matchFoundButIneligble"))
            .addMetadata(QStringLiteral("path"), pathText());
        reportMatchStatus(L"MATCH_INELIGIBLE");
        report(NotMatched);
        return true;
    }
    // What remains is an empty or malformed reply, an ERROR result, an error document or an
    // unknown status. The retry starts again with the default algorithm, even when the failed pass
    // followed an ambiguous answer.
    VORLYN_LOG(Logging::Error, "WendaxMatcher").setEventName(QStringLiteral("matchByFingerprintFailed"));
    CefRefPtr<WendaxMatcher> self(this);
    handleWendaxError(reply, L"matchByFingerprint", m_matchRetries,
                      new CefUpdateTask([self] { self->matchTrackWithDefaultType(); }));
    return true;
}

void WendaxMatcher::handleAmbiguousResponse(const Foundation::WString&, const rapidjson::Document& reply) {
    const Foundation::WString type = getRequestFingerprintType(reply);
    CefRefPtr<WendaxMatcher> self(this);
    // Without a type there is no algorithm to choose, so the answer is treated as a failed reply
    // and draws on the match retries.
    if (type == kNoRequestFingerprint) {
        VORLYN_LOG(Logging::Error, "WendaxMatcher").setEventName(QStringLiteral("matchByFingerprintFailed"));
        handleWendaxError(reply, L"matchByFingerprint", m_matchRetries,
                          new CefUpdateTask([self] { self->matchTrackWithDefaultType(); }));
        return;
    }
    if (m_matchRequestId == kNoRequestId) {
        VORLYN_LOG(Logging::Error, "WendaxMatcher").setEventName(QStringLiteral("noMatchRequestId"));
        report(NotMatched);
        return;
    }
    // Reported ahead of the limit check, so the answer that ends the match is counted as well.
    reportMatchStatus(Foundation::WString(L"AMBIGUOUS_" + type));
    // A service that keeps answering AMBIGUOUS would have the file fingerprinted for ever.
    if (m_ambiguousPasses >= kMaxAmbiguousPasses) {
        VORLYN_LOG(Logging::Error, "WendaxMatcher")
            .setEventName(QStringLiteral("ambiguousLimitReached"))
            .addMetadata(QStringLiteral("filepath"), pathText());
        report(NotMatched);
        return;
    }
    // The first three ambiguous answers find 0, 1 and 2 and each start a pass; a fourth finds 3
    // and ends as NotMatched. Failed replies in between do not reset the count.
    ++m_ambiguousPasses;
    const std::string typeName = type.toUtf8();
    std::set<std::string> algorithms = {fingerprintTypeToAlgorithm(typeName)};
    // For this type both algorithms run in one pass, and their fingerprints go out in the same
    // request.
    if (typeName == algorithmToFingerprintType(kMicro))
        algorithms.insert(kNano);
    // Posted, not called, so that decoding the file runs as a task of its own and not nested
    // inside the service's answer.
    m_post(m_taskThread, new CefUpdateTask([self, algorithms] { self->matchTrack(algorithms); }), 0);
}

void WendaxMatcher::insertMatchedTrack() {
    CefRefPtr<WendaxMatcher> self(this);
    // Null after cancel, which turns an insert retry that was still waiting into a no-op.
    if (!m_service)
        return;
    m_insertTracksRequestId = m_service->insertTracksByMatchId(m_matchRequestId);
}

bool WendaxMatcher::handleInsertTrackResponse(const Foundation::WString& requestId, const rapidjson::Document& reply) {
    if (requestId != m_insertTracksRequestId)
        return false;
    // A failed transfer brings no error document, and the track may not be in the library.
    if (!m_service->replyFailed() && !Service::checkForWendaxError(reply)) {
        report(Matched);
        return true;
    }
    VORLYN_LOG(Logging::Error, "WendaxMatcher").setEventName(QStringLiteral("insertTrackFailed"));
    CefRefPtr<WendaxMatcher> self(this);
    // Only the insert is repeated: m_matchRequestId is still held, so the file need not be
    // fingerprinted again.
    handleWendaxError(reply, L"insertTracksByMatchId", m_insertRetries,
                      new CefUpdateTask([self] { self->insertMatchedTrack(); }));
    return true;
}

void WendaxMatcher::handleWendaxError(const rapidjson::Document& reply, const wchar_t* operationName, int& retries,
                                      CefRefPtr<CefTask> retryTask) {
    checkForMatchError(reply);
    // The count goes in before it is raised, so the first failure asks with 0 and the second with
    // 1. A negative delay means give up; 0 or more is the wait in milliseconds. The reference is
    // to the caller's own counter, which keeps match and insert failures apart.
    const int64_t delay = m_service->getRetryDelay(reply, retries);
    if (delay >= 0) {
        ++retries;
        m_post(m_taskThread, retryTask, delay);
        return;
    }
    const Foundation::WString errorText = Service::getErrorString(reply, operationName);
    VORLYN_LOG(Logging::Error, "WendaxMatcher")
        .setEventName(QStringLiteral("WendaxException"))
        .addMetadata(QStringLiteral("exception"), QString::fromStdWString(errorText))
        .addMetadata(QStringLiteral("filepath"), pathText());
    report(NotMatched);
}

void WendaxMatcher::cancel() {
    CefRefPtr<WendaxMatcher> self(this);
    // Answers are cut off first, then everything a waiting task checks when it wakes is cleared.
    // The report comes last, when no further step can start, and self keeps the matcher alive
    // through it.
    m_serviceConnection.disconnect();
    m_service = nullptr;
    m_fingerprinter.reset();
    m_decoder.reset();
    report(Canceled);
}

}  // namespace Wendax
}  // namespace Vorlyn
