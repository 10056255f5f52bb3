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

const rapidjson::Value* arrayMember(const rapidjson::Value& document, const char* key) {
    const rapidjson::Value* member = key ? JS::findMember(document, key) : nullptr;
    return member && member->IsArray() ? member : nullptr;
}

BrowseData::BrowseData(const StringImpl& title, const StringImpl& cacheKey, int32_t total, Catalog* catalog)
    : BaseObject(kObjectId, catalog),
      BrowseDataMessageInterface(kObjectId),
      title(title),
      cacheKey(cacheKey),
      givenTotal(total),
      total(total) {}

BrowseData::~BrowseData() = default;

void BrowseData::start(bool fromCache) {
    makeClient();
    ProcessMessageRouter::instance().RegisterMessageHandler(this);
    if (fromCache)
        loadFromCache();
    else
        onRefreshObject();
}

void BrowseData::close() {
    if (closed)
        return;
    closed = true;
    // An answer already on its way to this thread must find nothing to answer: the names it would
    // send under may belong to this list's successor by then.
    pendingRequestId.clear();
    closeClient();
    ProcessMessageRouter::instance().UnregisterMessageHandler(this);
}

void BrowseData::detach() {
    close();
    sections.clear();
}

void BrowseData::onDestroyObject() {
    close();
    catalog->releaseBrowseData(this);
}

void BrowseData::loadFromCache() {
    const std::string text = catalog->cache.get(cacheKey.toUtf8());
    if (text.empty()) {
        onRefreshObject();
        return;
    }
    rapidjson::Document document;
    JS::getDocument(text, document);
    if (document.HasParseError() || !document.IsArray()) {
        LIST_LOG(Logging::Warning)
            .setEventName(QStringLiteral("cachedPageUnusable"))
            .addMetadata(QStringLiteral("cacheKey"), QString::fromStdWString(cacheKey));
        onRefreshObject();
        return;
    }
    state = LOADED;
    sendResults(text);
    advance(document.Size());
    sendObjectUpdate();
}

void BrowseData::onRefreshObject() {
    offset = 0;
    // The end an earlier run found says nothing of the list fetched anew.
    total = givenTotal;
    sendClearResults();
    wantedCount = kFirstWanted;
    requestData();
    sendObjectUpdate();
}

void BrowseData::onRequestMoreData(int32_t numItems) {
    // A count from the page: a negative one must not lower or wrap what is wanted.
    const uint32_t count = numItems > 0 ? static_cast<uint32_t>(numItems) : 0;
    if (wantedCount == 0) {
        wantedCount = std::max<uint32_t>(count, kPageSize);
        requestData();
    } else {
        wantedCount += std::min<uint32_t>(count, kPageSize);
    }
}

void BrowseData::requestData() {
    requestedCount = static_cast<int32_t>(std::min<uint32_t>(kPageSize, wantedCount));
    pendingRequestId = sendRequest();
}

void BrowseData::advance(uint32_t received) {
    offset += static_cast<int32_t>(received);
    if (received < static_cast<uint32_t>(requestedCount))
        total = offset;
    wantedCount = received > wantedCount ? 0 : wantedCount - received;
    if (total != -1 && offset <= total)
        wantedCount = std::min<uint32_t>(wantedCount, static_cast<uint32_t>(total - offset));
    if (wantedCount > 0)
        requestData();
}

bool BrowseData::takeAnswer(const std::wstring& requestId) {
    if (!requestId.empty() && requestId == pendingRequestId) {
        pendingRequestId.clear();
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
    state = QUERY_FAILED;
    logRefusedAnswer(requestId, document, httpStatus);
    sendObjectUpdate();
    return false;
}

void BrowseData::endHere() {
    total = offset;
    advance(0);
}

void BrowseData::sendResults(const std::string& json) { sendAddResults(offset, json); }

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
    state = QUERY_FAILED;
    sendObjectUpdate();
    logTamrelError(LIST_LOG(Logging::Error), errorCode, httpStatus, document);
}

void BrowseData::sendObjectUpdate() {
    rapidjson::StringBuffer buffer;
    JsonWriter writer(buffer);
    writer.StartObject();
    writeTextMember(writer, "browseType", StringImpl(browseType()));
    writeTextMember(writer, "title", title);
    writeTextMember(writer, "state", StringImpl(loadStateName(state)));
    writeMembers(writer);
    writer.EndObject();
    sendUpdate(buffer.GetString());
}

void BrowseData::writeOffset(JsonWriter& writer) {
    writer.Key("offset");
    writer.Uint(static_cast<uint32_t>(offset));
}

void BrowseData::writeCategory(JsonWriter& writer, HierarchyType type, const StringImpl& categoryId,
                               const StringImpl& categoryName) {
    CategoryPage::writeCategories(writer, catalog->getGenreHierarchy()->getGenreData(), type);
    writer.Key("currentCategory");
    writer.StartObject();
    writeTextMember(writer, "name", categoryName);
    writeTextMember(writer, "id", categoryId);
    writer.EndObject();
}

bool BrowseData::changeCategory(const std::string& categoryId, StringImpl& heldId, StringImpl& heldName) {
    const StringImpl wideId(categoryId);
    const StringImpl name = catalog->getGenreHierarchy()->getGenreData().findNodeName(wideId);
    if (name.empty()) {
        LIST_LOG(Logging::Error)
            .setEventName(QStringLiteral("InvalidCategoryId"))
            .addMetadata(QStringLiteral("categoryId"), QString::fromStdString(categoryId));
        return false;
    }
    heldId = wideId;
    heldName = name;
    state = LOADING;
    onRefreshObject();
    return true;
}

}  // namespace Nuvex
}  // namespace Vorlyn

// Kept to this file where it compiles in a group with others (cmake/Unity.cmake).
#undef LIST_LOG
