/*
 * Builds and sends the JSON requests of the cloud library service and hands out their answers. An
 * operation opens its body through beginOperation, adds its own members and passes the writer to
 * finishOperation, which closes the body and sends it. A sent request waits in m_pendingRequests
 * under its id until the URL request layer reports; handleRequest then parses the body, emits it
 * to the observers and drops the entry. An operation refused before sending goes through
 * signalAPIError, which emits an error text instead. The retry helpers only compute a delay;
 * sending again is left to the subscriber.
 */
#include "cloud/WendaxService.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "Util/src/LogExcerpt.h"
#include "Util/src/LogStream.h"
#include "Json/JsonMembers.h"
#include "ipc/CustomerInfo.h"
#include "ipc/Internationalization.h"
#include "cloud/CloudMetric.h"
#include "cloud/FingerprintAlgorithms.h"
#include "net/DeviceType.h"
#include "net/NoRetryPolicy.h"
#include "net/SignedURLRequest.h"
#include "net/URLRequestUtil.h"

namespace Vorlyn {
namespace Wendax {

namespace {

const wchar_t kPathPrefix[] = L"/wendax/v3/";
const wchar_t kTargetPrefix[] = L"com.tarsek.wendax.libraryservice.v3.WendaxLibraryServiceExternalV3.";
const char kTargetHeader[] = "X-Qel-Target";
const wchar_t kUnknownApi[] = L"UnknownWendaxAPI";
const wchar_t kBadStandardData[] = L"BadStandardData";
const wchar_t kApiErrorPrefix[] = L"WendaxException_";
const wchar_t kJsonErrorMetric[] = L"WendaxJsonError";

// Retry waits are whole multiples of this step. The cap is exactly 20 steps, so capping a wait
// cannot leave a fraction of one.
const int64_t kRetryStepMs = 30000;
const int64_t kMaxRetryDelayMs = 600000;

// The length is passed along, so a zero byte inside the text does not cut it short. Inside an
// object the writer takes strings alternately as name and value, which is why this also serves for
// member names.
void writeText(rapidjson::Writer<rapidjson::StringBuffer>& writer, const std::string& utf8) {
    writer.String(utf8.data(), static_cast<rapidjson::SizeType>(utf8.size()));
}

void writeText(rapidjson::Writer<rapidjson::StringBuffer>& writer, const std::wstring& text) {
    writeText(writer, Foundation::utf8FromWide(text));
}

// Writes one tag as a member unless its name or value is empty, which is logged as `event`.
void writeTag(rapidjson::Writer<rapidjson::StringBuffer>& writer, const std::string& name,
              const Foundation::WString& value, const char* event, Logging::Level level) {
    const std::string utf8 = value.toUtf8();
    // Name and value are written together or not at all: one alone would shift the pairs of the
    // enclosing object.
    if (name.empty() || utf8.empty()) {
        VORLYN_LOG(level, "WendaxService")
            .setEventName(QLatin1String(event))
            .addMetadata(QStringLiteral("first"), QString::fromStdString(name))
            .addMetadata(QStringLiteral("second"), QString::fromStdString(utf8));
        return;
    }
    writeText(writer, name);
    writeText(writer, utf8);
}

// The random fraction r of nextRetryDelay: 15 bits over 32768, from a generator of this thread.
double retryFraction() {
    // One generator per thread, seeded on first use. nextRetryDelay is static and instances live
    // on different threads, so a shared generator would need a lock.
    thread_local std::mt19937 generator{std::random_device{}()};
    // The result runs from 0 to 32767/32768 and stays below 1, which keeps nextRetryDelay below
    // its ceiling.
    return std::uniform_int_distribution<int>(0, 32767)(generator) / 32768.0;
}

}  // namespace

const wchar_t Service::kErrorRequestId[] = L"ErrorRequest";

// getRetryDelay looks for these names as substrings, so an entry also covers a type qualified by a
// namespace. A shorter, more general entry would end the retries of every type containing it.
Service::Service()
    : m_fatalErrorTypes{L"InvalidParameterException",   L"ResourceNotFoundException",   L"DeviceNotAuthorizedException",
                        L"StorageLimitException",       L"AuthenticationException",     L"AccountNotVerifiedException",
                        L"AccountLockedException",      L"AccountNotFoundException",    L"InvalidBenefitsException",
                        L"InvalidTermsOfUseException"} {}

Service::~Service() = default;

// --- the envelope ---

CefRefPtr<CefRequest> Service::createRequest(Operation operation) {
    CefRefPtr<CefRequest> request = CefRequest::Create();
    setJsonPostHeaders(CefString(kTargetPrefix + operationName(operation)), request);
    // SetHeaderMap replaces the whole map, so the headers already set are read back first and the
    // new ones added to them.
    CefRequest::HeaderMap headers;
    request->GetHeaderMap(headers);
    headers.emplace("X-Requested-With", "XMLHttpRequest");
    headers.emplace("Origin", Internationalization::instance().state().currentDomain.str());
    request->SetHeaderMap(headers);
    request->SetMethod("POST");
    request->SetURL(createUrl(operation));
    return request;
}

CefString Service::createUrl(Operation operation) {
    return CefString(L"https://" + Internationalization::instance().state().currentDomain.str() + kPathPrefix +
                     operationName(operation));
}

// The body object is opened even when the result is false; the buffer then holds an unfinished
// object that must not be sent. On success the object stays open for the operation's own members.
bool Service::initStandardWriter(Writer& writer, Operation operation) {
    writer.StartObject();
    // One copy of the state serves both the checks and the fields, so the ids written are the ones
    // that were checked.
    const CustomerInfo::State customer = CustomerInfo::instance().state();
    bool written = false;
    if (customer.customerId == CustomerInfo::kNotSignedIn) {
        VORLYN_LOG(Logging::Error, "WendaxService").setEventName(QStringLiteral("notSignedInCustomer"));
    } else if (customer.deviceId.empty()) {
        VORLYN_LOG(Logging::Error, "WendaxService").setEventName(QStringLiteral("noDeviceIdFromCustInfo"));
    } else {
        const std::pair<const char*, std::string> fields[] = {
            {"customerId", customer.customerId},
            {"deviceId", customer.deviceId},
            {"deviceType", kDeviceTypeId},
            {"marketplaceId", customer.marketplaceId},
            {"Operation", Foundation::utf8FromWide(operationName(operation))},
        };
        for (const auto& field : fields) {
            writer.Key(field.first);
            writeText(writer, field.second);
        }
        written = true;
    }
    if (!written)
        VORLYN_LOG(Logging::Error, "WendaxService").setEventName(QStringLiteral("noStandardData"));
    return written;
}

void Service::setPostData(const rapidjson::StringBuffer& buffer, CefRefPtr<CefRequest> request) {
    setBytesPostData(request, std::string(buffer.GetString(), buffer.GetSize()));
}

// When this returns null, the error reply has already been emitted, so callers just return
// kErrorRequestId and must not signal again.
CefRefPtr<CefRequest> Service::beginOperation(Operation operation, Writer& writer) {
    if (!initStandardWriter(writer, operation)) {
        signalAPIError(operation, kBadStandardData);
        return nullptr;
    }
    return createRequest(operation);
}

// Closes only the outer object. The operation must have ended each array and object it opened
// itself, or the body is not valid JSON.
Foundation::WString Service::finishOperation(CefRefPtr<CefRequest> request, rapidjson::StringBuffer& buffer,
                                             Writer& writer) {
    writer.EndObject();
    return createAndSendRequest(request, buffer);
}

Foundation::WString Service::createAndSendRequest(CefRefPtr<CefRequest> request, const rapidjson::StringBuffer& buffer) {
    setPostData(buffer, request);
    const std::wstring apiName = getApiName(request);
    // createSignedURLRequest can report a failure before it returns, when the id is not yet in
    // m_pendingRequests. m_starting lets isPending accept that report, and handleRequest notes it
    // in m_finishedWhileStarting, which is cleared here so that an earlier start does not count
    // for this one.
    m_starting = true;
    m_finishedWhileStarting = false;
    CefRefPtr<URLRequest> urlRequest = createSignedURLRequest(request, this, new NoRetryPolicy);
    m_starting = false;
    const std::wstring requestId = urlRequest->getRequestId();
    // A request that finished during the start gets no entry, because handleRequest has already
    // run for it and nothing would erase the entry later. Its answer has then reached the
    // observers before the caller receives the id.
    if (!m_finishedWhileStarting)
        m_pendingRequests[requestId] = urlRequest;
    VORLYN_LOG(Logging::Info, "WendaxService")
        .setEventName(QString::fromStdWString(apiName))
        .addMetadata(QStringLiteral("requestId"), QString::fromStdWString(requestId));
    return Foundation::WString(requestId);
}

// Gives the whole header value, prefix included, not the bare operation name. A null request or a
// missing header yields kUnknownApi, so logs and metrics still get a name.
std::wstring Service::getApiName(CefRefPtr<CefRequest> request) {
    if (!request)
        return kUnknownApi;
    CefRequest::HeaderMap headers;
    request->GetHeaderMap(headers);
    const auto target = headers.find(kTargetHeader);
    return target == headers.end() ? std::wstring(kUnknownApi) : target->second.ToWString();
}

// --- the operations ---

Foundation::WString Service::createTrack(const Foundation::WString& storageKey, const TrackMetadata& metadata) {
    // Checked before a body is opened, so a refusal emits a single reply. An empty tag map is
    // reported under the same type as an empty key.
    if (storageKey.empty() || metadata.getMetadata().empty()) {
        VORLYN_LOG(Logging::Error, "WendaxService")
            .setEventName(QStringLiteral("createTrackInvalidParameters"))
            .addMetadata(QStringLiteral("storageKey"), QString::fromStdWString(storageKey));
        return signalAPIError(CREATE_TRACK, L"noStorageKey");
    }
    rapidjson::StringBuffer buffer;
    Writer writer(buffer);
    CefRefPtr<CefRequest> request = beginOperation(CREATE_TRACK, writer);
    if (!request)
        return kErrorRequestId;
    writer.Key("storageKey");
    writeText(writer, storageKey);
    writer.Key("metadata");
    writer.StartObject();
    // The service keeps its own sort keys, and a track shorter than a second has no duration.
    static const std::set<std::string> kNotSent = {"sortAlbumArtistName", "sortAlbumName", "sortArtistName",
                                                   "sortTitle"};
    for (const auto& tag : metadata.getMetadata()) {
        // The duration is compared as text: exactly "0" is left out, while "0.5" would be sent.
        if (kNotSent.count(tag.first) || (tag.first == "duration" && tag.second == L"0"))
            continue;
        // An empty tag is skipped and the track is still created with the others. If none remains,
        // "metadata" goes out as an empty object.
        writeTag(writer, tag.first, tag.second, "createTrackMissingMetadata", Logging::Error);
    }
    writer.EndObject();
    return finishOperation(request, buffer, writer);
}

Foundation::WString Service::getUploadUrl(const HTTPMethod& httpMethod, const uint32_t& fileSize) {
    rapidjson::StringBuffer buffer;
    Writer writer(buffer);
    CefRefPtr<CefRequest> request = beginOperation(GET_UPLOAD_URL, writer);
    if (!request)
        return kErrorRequestId;
    writer.Key("httpMethod");
    writeText(writer, toString(httpMethod));
    writer.Key("fileSize");
    writer.Uint(fileSize);
    writer.Key("contentType");
    writer.String("audio/mpeg");
    return finishOperation(request, buffer, writer);
}

// Names go out in the caller's order, duplicates included, and an empty list sends an empty
// "counts" array. A value outside TrackType has no name and adds an empty string.
Foundation::WString Service::getLibraryCounts(const std::vector<TrackType>& types) {
    rapidjson::StringBuffer buffer;
    Writer writer(buffer);
    CefRefPtr<CefRequest> request = beginOperation(GET_LIBRARY_COUNTS, writer);
    if (!request)
        return kErrorRequestId;
    writer.Key("counts");
    writer.StartArray();
    for (TrackType type : types)
        writeText(writer, trackTypeName(type));
    writer.EndArray();
    return finishOperation(request, buffer, writer);
}

// "filterList" and "maxResults" are part of each request, even with no filters; "attributeList"
// and "sortOrder" are added only when the caller gives them.
Foundation::WString Service::getTracks(const std::vector<Filter>& filters, const std::vector<std::string>& attributes,
                                       int maxResults, const Sort& sort) {
    rapidjson::StringBuffer buffer;
    Writer writer(buffer);
    CefRefPtr<CefRequest> request = beginOperation(GET_TRACKS, writer);
    if (!request)
        return kErrorRequestId;
    writer.Key("filterList");
    writer.StartArray();
    for (const Filter& filter : filters) {
        const std::wstring comparison = comparisonTypeName(filter.comparisonType);
        // A comparison outside ComparisonType has empty text and drops its filter just as a
        // missing name or value does. The request still goes out with the remaining filters.
        if (filter.attributeName.empty() || comparison.empty() || filter.attributeValue.empty()) {
            VORLYN_LOG(Logging::Error, "WendaxService")
                .setEventName(QStringLiteral("getTracksMissingFilter"))
                .addMetadata(QStringLiteral("first"), QString::fromStdString(filter.attributeName))
                .addMetadata(QStringLiteral("comparison"), QString::fromStdWString(comparison))
                .addMetadata(QStringLiteral("second"), QString::fromStdWString(filter.attributeValue));
            continue;
        }
        writer.StartObject();
        writer.Key("attributeName");
        writeText(writer, filter.attributeName);
        writer.Key("comparisonType");
        writeText(writer, comparison);
        writer.Key("attributeValue");
        writeText(writer, filter.attributeValue);
        writer.EndObject();
    }
    writer.EndArray();
    if (!attributes.empty()) {
        writer.Key("attributeList");
        writer.StartArray();
        for (const std::string& attribute : attributes)
            writeText(writer, attribute);
        writer.EndArray();
    }
    if (!sort.attribute.empty()) {
        writer.Key("sortOrder");
        writer.StartObject();
        writer.Key("sort");
        writeText(writer, sort.attribute);
        writer.Key("order");
        writeText(writer, sortOrderName(sort.order));
        writer.EndObject();
    }
    writer.Key("maxResults");
    writer.Int(maxResults);
    return finishOperation(request, buffer, writer);
}

Foundation::WString Service::insertTracksByMatchId(const Foundation::WString& matchRequestId) {
    rapidjson::StringBuffer buffer;
    Writer writer(buffer);
    CefRefPtr<CefRequest> request = beginOperation(INSERT_TRACKS_BY_MATCH_ID, writer);
    if (!request)
        return kErrorRequestId;
    // The member is a list, so the single id is wrapped in an array of one.
    writer.Key("matchRequestIds");
    writer.StartArray();
    writeText(writer, matchRequestId);
    writer.EndArray();
    return finishOperation(request, buffer, writer);
}

// Both texts are sent as given. An empty one goes out as an empty string, unlike in createTrack,
// which refuses an empty key.
Foundation::WString Service::updateStorageKey(const Foundation::WString& storageKey, const Foundation::WString& trackId) {
    rapidjson::StringBuffer buffer;
    Writer writer(buffer);
    CefRefPtr<CefRequest> request = beginOperation(UPDATE_STORAGE_KEY, writer);
    if (!request)
        return kErrorRequestId;
    writer.Key("storageKey");
    writeText(writer, storageKey);
    writer.Key("trackId");
    writeText(writer, trackId);
    return finishOperation(request, buffer, writer);
}

// matchRequestId is the caller's own id and travels in the body. The returned id is a different
// one, that of the URL request, and the answer is emitted under it.
Foundation::WString Service::matchByFingerprint(const Foundation::WString& matchRequestId,
                                                const std::map<std::string, std::string>& fingerprints,
                                                const TrackMetadata& metadata) {
    if (metadata.getMetadata().empty()) {
        VORLYN_LOG(Logging::Error, "WendaxService")
            .setEventName(QStringLiteral("matchByFingerprintInvalidParameters"))
            .addMetadata(QStringLiteral("matchRequestId"), QString::fromStdWString(matchRequestId));
        return signalAPIError(MATCH_BY_FINGERPRINT, L"noMetadata");
    }
    rapidjson::StringBuffer buffer;
    Writer writer(buffer);
    CefRefPtr<CefRequest> request = beginOperation(MATCH_BY_FINGERPRINT, writer);
    if (!request)
        return kErrorRequestId;
    writer.Key("version");
    writer.String("1.0.0");
    writer.Key("requests");
    writer.StartArray();
    writer.StartObject();
    writer.Key("matchRequestId");
    writeText(writer, matchRequestId);
    writer.Key("sequenceId");
    writer.String("123");
    writer.Key("fingerprints");
    writer.StartObject();
    // The map is keyed by the SDK's algorithm names, so each key is translated before it becomes a
    // member name. An empty map gives an empty object and the request is still sent.
    for (const auto& fingerprint : fingerprints) {
        writeText(writer, algorithmToFingerprintType(fingerprint.first));
        writeText(writer, fingerprint.second);
    }
    writer.EndObject();
    writer.Key("metadata");
    writer.StartObject();
    // Unlike createTrack, no tag is held back by name here: sort keys and a "0" duration are sent
    // too.
    for (const auto& tag : metadata.getMetadata())
        writeTag(writer, tag.first, tag.second, "matchByFingerprintMissingMetadata", Logging::Warning);
    writer.EndObject();
    writer.EndObject();
    writer.EndArray();
    return finishOperation(request, buffer, writer);
}

// --- answers ---

bool Service::isPending(const std::wstring& requestId) const {
    // During a start the new id is not known yet, so any id is accepted. Otherwise an id counts
    // until handleRequest erases it, which turns a repeated report into a no-op.
    return m_starting || m_pendingRequests.count(requestId) > 0;
}

void Service::OnRequestComplete(CefRefPtr<URLRequest> request, const std::vector<char>& responseData) {
    const std::wstring& requestId = request->getRequestId();
    if (!isPending(requestId))
        return;
    VORLYN_LOG(Logging::Info, "WendaxService")
        .setEventName(QStringLiteral("OnRequestComplete"))
        .addMetadata(QStringLiteral("requestId"), QString::fromStdWString(requestId));
    handleRequest(request, responseData, false);
}

// Failures share the path of completed requests because an HTTP error can carry an error document
// in its body. Only the flag passed to handleRequest tells the two apart.
void Service::OnRequestError(CefRefPtr<URLRequest> request, cef_errorcode_t errorCode, HTTPStatus::Code httpStatus,
                             const std::vector<char>& responseData) {
    const std::wstring& requestId = request->getRequestId();
    if (!isPending(requestId))
        return;
    VORLYN_LOG(Logging::Error, "WendaxService")
        .setEventName(QStringLiteral("OnRequestError"))
        .addMetadata(QStringLiteral("cefErrorCode"), static_cast<int>(errorCode))
        .addMetadata(QStringLiteral("httpStatus"), HTTPStatus::toQString(httpStatus))
        .addMetadata(QStringLiteral("requestId"), QString::fromStdWString(requestId));
    handleRequest(request, responseData, true);
}

void Service::handleRequest(CefRefPtr<URLRequest> request, const std::vector<char>& responseData, bool failed) {
    const std::wstring requestId = request->getRequestId();
    rapidjson::Document document;
    // An empty body leaves the document null, as constructed, and is not counted as a JSON error.
    if (!responseData.empty()) {
        // Iterative: a body nested a million deep must not exhaust this thread's stack.
        document.Parse<rapidjson::kParseIterativeFlag>(responseData.data(), responseData.size());
        // After a parse failure the emission still takes place, with a null document, so the
        // subscriber waiting for this id gets its answer. The failed flag is left alone: a
        // completed request with a broken body has replyFailed false.
        if (document.HasParseError()) {
            const int code = static_cast<int>(document.GetParseError());
            VORLYN_LOG(Logging::Error, "WendaxService").setEventName(QStringLiteral("HandleRequest"))
                << "Unable to parse JSON " << code << " "
                << logExcerpt(responseData.data(), responseData.size());
            reportCloudMetric(kJsonErrorMetric + getApiName(request->getRequest()), std::to_wstring(code));
            document.SetNull();
        }
    }
    if (m_starting)
        m_finishedWhileStarting = true;
    // Observers run inside notifyObservers, so the flag is set just before it and cleared right
    // after.
    m_replyFailed = failed;
    notifyObservers(Foundation::WString(requestId), document);
    m_replyFailed = false;
    // Erased after the emission; an entry left behind would keep the request object alive. For a
    // request that finished while starting there is no entry and this does nothing.
    m_pendingRequests.erase(requestId);
}

// --- errors and retries ---

bool Service::checkForWendaxError(const rapidjson::Value& response) {
    // Both members are required, so neither a null document nor the string from signalAPIError
    // counts as an error here. Subscribers recognise those cases through replyFailed.
    if (!response.IsObject() || !response.HasMember("__type") || !response.HasMember("message"))
        return false;
    VORLYN_LOG(Logging::Error, "WendaxService")
        .setEventName(QStringLiteral("WendaxError"))
        .addMetadata(QStringLiteral("__type"), QString::fromStdWString(JS::stringMember(response, "__type")))
        .addMetadata(QStringLiteral("message"), QString::fromStdWString(JS::stringMember(response, "message")));
    return true;
}

Foundation::WString Service::getErrorString(const rapidjson::Value& response, const Foundation::WString& metricName) {
    if (!checkForWendaxError(response))
        return Foundation::WString();
    // The returned text keeps the type as received while the metric gets the bare one:
    // "a.b#StorageLimitException" stays whole in the text and is reported as
    // "StorageLimitException".
    const Foundation::WString type = JS::stringMember(response, "__type");
    reportErrorMetric(metricName, type);
    return Foundation::WString(L"ErrorType: " + type + L"_ErrorMessage: " + JS::stringMember(response, "message"));
}

void Service::reportErrorMetric(const Foundation::WString& name, const Foundation::WString& errorType) {
    // Types come bare or qualified by a namespace before "#"; the metric names the bare type.
    const size_t hash = errorType.find(L'#');
    reportCloudMetric(name, hash == std::wstring::npos ? errorType : Foundation::WString(errorType.substr(hash + 1)));
}

// For CREATE_TRACK and "noStorageKey" the document is "WendaxException_noStorageKey_createTrack",
// while the metric is "createTrack" with the type alone. Being a JSON string, the document makes
// getErrorString return empty, and getRetryDelay treats it as an answer without a type.
Foundation::WString Service::signalAPIError(Operation operation, const Foundation::WString& errorType) {
    const std::wstring name = operationName(operation);
    const std::wstring errorStr = kApiErrorPrefix + errorType + L"_" + name;
    VORLYN_LOG(Logging::Error, "WendaxService")
        .setEventName(QStringLiteral("WendaxAPIError"))
        .addMetadata(QStringLiteral("errorStr"), QString::fromStdWString(errorStr));
    reportErrorMetric(name, errorType);
    rapidjson::Document document;
    const std::string utf8 = Foundation::utf8FromWide(errorStr);
    // Passing the allocator makes the document copy the text, so it does not point into the local
    // string.
    document.SetString(utf8.data(), static_cast<rapidjson::SizeType>(utf8.size()), document.GetAllocator());
    m_replyFailed = true;
    notifyObservers(Foundation::WString(kErrorRequestId), document);
    m_replyFailed = false;
    return kErrorRequestId;
}

// `attempt` starts at 0 for the first retry. A result of 0 means to retry at once. Fatal types are
// tested first, so they win over the throttling and service rules below.
int64_t Service::getRetryDelay(const rapidjson::Value& response, int attempt) const {
    // Null and string documents land here, as do objects without a type: attempts 0, 1 and 2 retry
    // at once, later ones stop.
    if (!response.IsObject() || !response.HasMember("__type"))
        return attempt < 3 ? 0 : -1;
    const std::wstring type = JS::stringMember(response, "__type");
    const auto contains = [&type](const wchar_t* name) { return type.find(name) != std::wstring::npos; };
    for (const std::wstring& fatal : m_fatalErrorTypes) {
        if (contains(fatal.c_str()))
            return -1;
    }
    // Three retries, 3 seconds apart. From attempt 3 on, this type falls through to the last line
    // and gives -1.
    if (contains(L"DependencyThrottledException") && attempt < 3)
        return 3000;
    // Attempts 0 to 4 are allowed. The search also matches longer names, such as
    // "InternalServiceException".
    if ((contains(L"ServiceException") || contains(L"RequestThrottledException")) && attempt < 5)
        return nextRetryDelay(attempt);
    return attempt < 3 ? 0 : -1;
}

int64_t Service::nextRetryDelay(int attempt) {
    // The ceiling is 0 for attempt 0, 30000 for 1, 90000 for 2 and 450000 for 4; attempt 5 would
    // give 930000 and is capped at 600000.
    const double ceiling = std::clamp((std::pow(2.0, attempt) - 1.0) * kRetryStepMs, 0.0, double(kMaxRetryDelayMs));
    // The cast drops the fraction. For attempt 2 and a fraction of 0.5, 45000 / 30000 = 1.5
    // becomes one step, 30 seconds. Attempt 1 always gives 0, since the fraction is below 1, and
    // at the cap the longest wait is 19 steps, 570 seconds.
    const int64_t steps = static_cast<int64_t>(retryFraction() * std::trunc(ceiling) / kRetryStepMs);
    return std::min(steps * kRetryStepMs, kMaxRetryDelayMs);
}

}  // namespace Wendax
}  // namespace Vorlyn
