/*
 * Runs the paging of a browse list. start makes the client, registers for messages and takes the
 * first page from the cache or the service. requestData sends one request and keeps its id; the
 * subclass's answer handler claims that id, sends the results and calls advance, which moves the
 * offset and requests again while more are wanted. The title and load state travel separately,
 * through sendObjectUpdate.
 */
#include "catalogue/browser/BrowseData.h"

#include <rapidjson/stringbuffer.h>

#include <algorithm>

#include "Util/src/LogStream.h"
#include "Json/JsonDocument.h"
#include "Json/JsonMembers.h"
#include "catalogue/browser/Catalog.h"
#include "catalogue/browser/CategoryPage.h"
#include "catalogue/browser/GenreHierarchy.h"
#include "catalogue/browser/TamrelErrorLog.h"
#include "ipc/ProcessMessageRouter.h"

// A record under the list's own component ("Nuvex_BrowseSearch", ...).
#define LIST_LOG(level) \
    ::Vorlyn::Logging::LogStream(VORLYN_LOG_EVENT(level, "").setComponent(QString::fromLatin1(component())))

namespace Vorlyn {
namespace Nuvex {

const char BrowseData::kObjectId[] = "Nuvex_BrowseData";

// The result points into `document` and is valid only as long as that value is. A null key counts
// as a missing member.
const rapidjson::Value* arrayMember(const rapidjson::Value& document, const char* key) {
    const rapidjson::Value* member = key ? JS::findMember(document, key) : nullptr;
    return member && member->IsArray() ? member : nullptr;
}

BrowseData::BrowseData(const StringImpl& title, const StringImpl& cacheKey, int32_t total, Catalog* catalog)
    : BaseObject(kObjectId, catalog),
      BrowseDataMessageInterface(kObjectId),
      m_title(title),
      m_cacheKey(cacheKey),
      m_givenTotal(total),
      m_total(total) {}

BrowseData::~BrowseData() = default;

void BrowseData::start(bool fromCache) {
    // Comes before the first page, because sendRequest without a client returns an empty id and
    // the list would wait for no answer.
    makeClient();
    ProcessMessageRouter::instance().RegisterMessageHandler(this);
    if (fromCache)
        loadFromCache();
    else
        onRefreshObject();
}

void BrowseData::close() {
    // Both detach and onDestroyObject come through here; the flag keeps a second call from
    // unregistering again.
    if (m_closed)
        return;
    m_closed = true;
    // An answer already on its way to this thread must find nothing to answer: the names it would
    // send under may belong to this list's successor by then.
    m_pendingRequestId.clear();
    closeClient();
    ProcessMessageRouter::instance().UnregisterMessageHandler(this);
}

void BrowseData::detach() {
    close();
    // Cleared directly, since removeAllSections would send a message for each section.
    m_sections.clear();
}

void BrowseData::onDestroyObject() {
    close();
    // Comes last: the broker's reference may be the one that keeps this object alive, so no member
    // may be used after it.
    m_catalog->releaseBrowseData(this);
}

void BrowseData::loadFromCache() {
    const std::string text = m_catalog->cache.get(m_cacheKey.toUtf8());
    if (text.empty()) {
        onRefreshObject();
        return;
    }
    rapidjson::Document document;
    JS::getDocument(text, document);
    if (document.HasParseError() || !document.IsArray()) {
        LIST_LOG(Logging::Warning)
            .setEventName(QStringLiteral("cachedPageUnusable"))
            .addMetadata(QStringLiteral("cacheKey"), QString::fromStdWString(m_cacheKey));
        onRefreshObject();
        return;
    }
    m_state = LOADED;
    sendResults(text);
    // m_requestedCount is still 0 here, so a short cached page does not end the list. With 10
    // cached results the offset becomes 10, 38 stay wanted, and the next request asks for 24 from
    // there.
    advance(document.Size());
    sendObjectUpdate();
}

void BrowseData::onRefreshObject() {
    m_offset = 0;
    // The end an earlier run found says nothing of the list fetched anew.
    m_total = m_givenTotal;
    // Sent ahead of the request, so that it cannot wipe the results that request brings.
    sendClearResults();
    m_wantedCount = kFirstWanted;
    requestData();
    sendObjectUpdate();
}

void BrowseData::onRequestMoreData(int32_t numItems) {
    // A count from the page: a negative one must not lower or wrap what is wanted.
    const uint32_t count = numItems > 0 ? static_cast<uint32_t>(numItems) : 0;
    // Idle, a request for 10 becomes 24 and is sent at once. With 38 already wanted, 10 more make
    // 48 and 100 more make 62, and nothing is sent here: advance picks the sum up after the next
    // answer.
    if (m_wantedCount == 0) {
        m_wantedCount = std::max<uint32_t>(count, kPageSize);
        requestData();
    } else {
        m_wantedCount += std::min<uint32_t>(count, kPageSize);
    }
}

void BrowseData::requestData() {
    // Set before sendRequest, which reads it, and kept for advance to tell a short page from a
    // full one.
    m_requestedCount = static_cast<int32_t>(std::min<uint32_t>(kPageSize, m_wantedCount));
    m_pendingRequestId = sendRequest();
}

// Example: with 48 wanted, a page of 24 leaves offset 24 and 24 wanted, so the next page is
// requested. If that brings 20, the offset and the total become 44, the 4 still wanted are cut to
// 0 and paging stops.
void BrowseData::advance(uint32_t received) {
    m_offset += static_cast<int32_t>(received);
    if (received < static_cast<uint32_t>(m_requestedCount))
        m_total = m_offset;
    // Both counts are unsigned: a page larger than what is wanted must give 0, not wrap around.
    m_wantedCount = received > m_wantedCount ? 0 : m_wantedCount - received;
    // The offset can pass a total found earlier when an ended list is asked again and does return
    // results. The difference would then be negative, so the cap is skipped.
    if (m_total != -1 && m_offset <= m_total)
        m_wantedCount = std::min<uint32_t>(m_wantedCount, static_cast<uint32_t>(m_total - m_offset));
    if (m_wantedCount > 0)
        requestData();
}

bool BrowseData::takeAnswer(const std::wstring& requestId) {
    // The empty test is needed because the pending id is empty too when nothing is awaited, and
    // two empty ids would match.
    if (!requestId.empty() && requestId == m_pendingRequestId) {
        m_pendingRequestId.clear();
        return true;
    }
    LIST_LOG(Logging::Warning)
            .setEventName(QStringLiteral("supersededResponse"))
            .addMetadata(QStringLiteral("id"), QString::fromStdWString(requestId))
        << "an answer to an earlier request, dropped";
    return false;
}

bool BrowseData::takeAnswerOf200(const std::wstring& requestId, const rapidjson::Value& document,
                                 HTTPStatus::Code httpStatus) {
    if (!takeAnswer(requestId))
        return false;
    if (httpStatus == HTTPStatus::OK)
        return true;
    m_state = QUERY_FAILED;
    logRefusedAnswer(requestId, document, httpStatus);
    sendObjectUpdate();
    return false;
}

void BrowseData::endHere() {
    m_total = m_offset;
    // Counts no results; with the total at the offset it brings the wanted count to 0, so no
    // request follows.
    advance(0);
}

// Must run before advance, which moves m_offset past the results sent here.
void BrowseData::sendResults(const std::string& json) { sendAddResults(m_offset, json); }

void BrowseData::logRefusedAnswer(const std::wstring& requestId, const rapidjson::Value& document,
                                  HTTPStatus::Code httpStatus) {
    LIST_LOG(Logging::Error)
            .setEventName(QStringLiteral("OnTamrelResponseError"))
            .addMetadata(QStringLiteral("id"), QString::fromStdWString(requestId))
            .addMetadata(QStringLiteral("httpStatus"), static_cast<int>(httpStatus))
        << "response: " << JS::documentExcerpt(document);
}

void BrowseData::OnTamrelError(const std::wstring& requestId, rapidjson::Document& document,
                               cef_errorcode_t errorCode, HTTPStatus::Code httpStatus) {
    if (!takeAnswer(requestId))
        return;
    m_state = QUERY_FAILED;
    sendObjectUpdate();
    logTamrelError(LIST_LOG(Logging::Error), errorCode, httpStatus, document);
}

void BrowseData::sendObjectUpdate() {
    rapidjson::StringBuffer buffer;
    JsonWriter writer(buffer);
    writer.StartObject();
    writeTextMember(writer, "browseType", StringImpl(browseType()));
    writeTextMember(writer, "title", m_title);
    writeTextMember(writer, "state", StringImpl(loadStateName(m_state)));
    writeMembers(writer);
    writer.EndObject();
    sendUpdate(buffer.GetString());
}

void BrowseData::writeOffset(JsonWriter& writer) {
    writer.Key("offset");
    writer.Uint(static_cast<uint32_t>(m_offset));
}

void BrowseData::writeCategory(JsonWriter& writer, HierarchyType type, const StringImpl& categoryId,
                               const StringImpl& categoryName) {
    CategoryPage::writeCategories(writer, m_catalog->getGenreHierarchy()->getGenreData(), type);
    writer.Key("currentCategory");
    writer.StartObject();
    writeTextMember(writer, "name", categoryName);
    writeTextMember(writer, "id", categoryId);
    writer.EndObject();
}

bool BrowseData::changeCategory(const std::string& categoryId, StringImpl& heldId, StringImpl& heldName) {
    const StringImpl wideId(categoryId);
    // Looked up before anything changes, so an unknown id leaves the list and its pending request
    // as they were.
    const StringImpl name = m_catalog->getGenreHierarchy()->getGenreData().findNodeName(wideId);
    if (name.empty()) {
        LIST_LOG(Logging::Error)
            .setEventName(QStringLiteral("InvalidCategoryId"))
            .addMetadata(QStringLiteral("categoryId"), QString::fromStdString(categoryId));
        return false;
    }
    // These references are the subclass's own members. They are set before the refresh because
    // sendRequest and writeMembers read them during it.
    heldId = wideId;
    heldName = name;
    // onRefreshObject sends the state but does not set it, so it is set first.
    m_state = LOADING;
    onRefreshObject();
    return true;
}

}  // namespace Nuvex
}  // namespace Vorlyn

// Kept to this file where it compiles in a group with others (cmake/Unity.cmake).
#undef LIST_LOG
