/*
 * Takes a page from its stored category to its lists and reports each step to the renderer.
 * start() loads the category, the storage callbacks then send the whole state and call the
 * subclass's requestData(), which has readCachedAnswer() and requestTopLists() to work with.
 * Answers come back through OnTamrelResponse() or OnTamrelError(), where isPending() filters them
 * before they touch the state. The steps share m_persisted and m_loadState, so both must be set
 * before an update is sent or a request made. A null m_browseClient marks a page that is closed or
 * not yet started.
 */
#include "catalogue/browser/TopListPage.h"

#include <rapidjson/stringbuffer.h>

#include "Util/src/LogStream.h"
#include "Json/JsonDocument.h"
#include "catalogue/browser/Catalog.h"
#include "catalogue/browser/GenreHierarchy.h"
#include "catalogue/browser/TamrelErrorLog.h"
#include "catalogue/browser/UiThreadResponseClient.h"
#include "ipc/ProcessMessageRouter.h"

// A record of the page's own component, its object id.
#define PAGE_LOG(level) \
    ::Vorlyn::Logging::LogStream( \
        VORLYN_LOG_EVENT(level, "Nuvex_TopListPage").setComponent(QString::fromStdString(m_objectId)))

namespace Vorlyn {
namespace Nuvex {

namespace {

const int32_t kListSize = 24;
// An answer that gives no lifetime (or 0) is kept this long.
const int kTopListLifetime = 300;

// Single bits, so that callers can combine them: a category change sends 1 | 4 = 5.
const uint32_t kCurrentCategory = 1;
const uint32_t kCategories = 2;
const uint32_t kState = 4;
const uint32_t kSections = 8;

const std::vector<ItemType>& requestedTypes() {
    static const std::vector<ItemType> types{ALBUM, TRACK, PLAYLIST};
    return types;
}

}  // namespace

TopListPage::TopListPage(const std::string& id, const std::string& component, Catalog* catalog)
    : CategoryPage(id, catalog), StorageObject("NuvexCatalog", component, id) {
    // Stands until stored data overwrites it; when nothing is stored, this is the category the
    // page shows and requests.
    m_persisted.name = allGenresEntry().name;
    m_persisted.id = allGenresEntry().nodeId;
}

TopListPage::~TopListPage() {
    // A Destroy gave the names up already: asking the router again would log each as unknown, or
    // as another's once a page made anew holds them.
    if (m_registered)
        ProcessMessageRouter::instance().UnregisterMessageHandler(this);
}

void TopListPage::start() {
    // The wrapper takes a counted reference to this page, so another reference must already hold
    // the page, or releasing the wrapper could delete it.
    m_browseClient = new BrowseTamrel(new UiThreadResponseClient(this));
    ProcessMessageRouter::instance().RegisterMessageHandler(this);
    m_registered = true;
    // Called on TID_UI, where the genre tree loads; the connection ends with the page.
    m_hierarchyConnection = m_catalog->getGenreHierarchy()->connect([this] { sendObjectUpdate(kCategories); });
    // The load ends in onDataLoaded() or onDataNotFound(), which send and request, so the client
    // and the registration must be in place first.
    loadData();
}

// Stops the tree's updates, then cancels the calls while the client is still there to do it. The
// null client afterwards makes requestTopLists() send nothing and isPending() refuse late answers;
// a second close() finds nothing left to cancel.
void TopListPage::close() {
    m_hierarchyConnection.disconnect();
    if (m_browseClient)
        m_browseClient->cancelPendingCalls();
    m_browseClient = nullptr;
}

void TopListPage::onDestroyObject() {
    // A page made anew for the id takes the names (its own and its sections') at once, even while
    // an answer in flight still holds this one.
    if (m_registered)
        ProcessMessageRouter::instance().UnregisterMessageHandler(this);
    m_registered = false;
    m_sections.clear();
    close();
    // Comes last because the broker may give up the final reference here; no member may be used
    // after it.
    release();
}

// Builds one object from the title and the members whose bits are set: flags 5 give title,
// currentCategory and state. kSections adds no member, it only has the sections sent before the
// page's own update.
void TopListPage::sendObjectUpdate(uint32_t flags) {
    if (flags & kSections)
        resendSections();
    rapidjson::StringBuffer buffer;
    JsonWriter writer(buffer);
    writer.StartObject();
    writeTextMember(writer, "title", StringImpl(m_objectId));
    if (flags & kCurrentCategory) {
        writer.Key("currentCategory");
        writer.StartObject();
        writeTextMember(writer, "name", m_persisted.name);
        writeTextMember(writer, "id", m_persisted.id);
        writer.EndObject();
    }
    if (flags & kCategories)
        writeCategories(writer, m_catalog->getGenreHierarchy()->getGenreData(), GENRES);
    if (flags & kState)
        writeTextMember(writer, "state", StringImpl(loadStateName(m_loadState)));
    writer.EndObject();
    sendUpdate(buffer.GetString());
}

// The new category is set first because saveData(), the update and the request all read it. The
// old sections go before requestData(), which may fill new ones straight from the cache.
void TopListPage::setPageCategory(const StringImpl& categoryId, const StringImpl& categoryName) {
    PAGE_LOG(Logging::Info)
        .setEventName(QStringLiteral("ChangePageCategory"))
        .addMetadata(QStringLiteral("categoryId"), QString::fromStdWString(categoryId));
    m_persisted.id = categoryId;
    m_persisted.name = categoryName;
    m_loadState = LOADING;
    saveData();
    sendObjectUpdate(kCurrentCategory | kState);
    removeAllSections();
    requestData();
}

// A miss is silent and an unusable text is logged, but both return false, so the caller has one
// path to a new request. After false, `document` may hold a value that is not an object.
bool TopListPage::readCachedAnswer(const std::string& key, rapidjson::Document& document) {
    if (!m_catalog->cache.contains(key))
        return false;
    JS::getDocument(m_catalog->cache.get(key), document);
    if (document.IsObject())
        return true;
    PAGE_LOG(Logging::Error)
        .setEventName(QStringLiteral("cachedTopListUnusable"))
        .addMetadata(QStringLiteral("key"), QString::fromStdString(key));
    return false;
}

StringImpl TopListPage::requestTopLists(RankType rankType) {
    if (!m_browseClient)
        return StringImpl();
    return m_browseClient->getTopWithDefaultFeatures(kListSize, requestedTypes(), rankType, 0, m_persisted.id.toUtf8());
}

void TopListPage::setLoaded() {
    if (m_loadState == LOADED)
        return;
    m_loadState = LOADED;
    sendObjectUpdate(kState);
}

// Sends the state on each failure, without the check setLoaded() makes. The state is not final:
// setLoaded() can still move the page on to LOADED.
void TopListPage::failed() {
    m_loadState = QUERY_FAILED;
    sendObjectUpdate(kState);
}

bool TopListPage::isPending(const std::wstring& requestId, RankType& rankType) {
    // A closed page still hears the answers its client had handed on before it closed.
    if (!m_browseClient)
        return false;
    if (pendingRank(requestId, rankType))
        return true;
    PAGE_LOG(Logging::Warning)
        .setEventName(QStringLiteral("answerForAnotherRequest"))
        .addMetadata(QStringLiteral("id"), QString::fromStdWString(requestId));
    return false;
}

void TopListPage::OnTamrelResponse(const std::wstring& requestId, rapidjson::Document& document,
                                   HTTPStatus::Code httpStatus, int ttl) {
    // Only a starting value; it is read after isPending() has returned true, when pendingRank()
    // has supplied the request's own rank.
    RankType rankType = POPULARITY_RANK;
    if (!isPending(requestId, rankType))
        return;
    // Only 200 passes: a 204, though a success in HTTP, ends as a failure here too.
    if (httpStatus != HTTPStatus::OK) {
        failed();
        PAGE_LOG(Logging::Error)
                .setEventName(QStringLiteral("OnTamrelResponseError"))
                .addMetadata(QStringLiteral("httpStatus"), static_cast<int>(httpStatus))
                .addMetadata(QStringLiteral("id"), QString::fromStdWString(requestId))
            << "response: " << JS::documentExcerpt(document);
        return;
    }
    if (!document.IsObject()) {
        failed();
        PAGE_LOG(Logging::Error)
            .setEventName(QStringLiteral("topListResponseParseFailure"))
            .addMetadata(QStringLiteral("id"), QString::fromStdWString(requestId));
        return;
    }
    acceptAnswer(document, rankType);
    // The key is built from the current category, which is right only because isPending() has
    // turned away answers for an earlier one. A ttl of 60 is kept as 60; 0 or a negative one
    // becomes 300.
    m_catalog->cache.put(cacheKey(rankType), JS::documentToString(document), ttl > 0 ? ttl : kTopListLifetime);
}

void TopListPage::OnTamrelError(const std::wstring& requestId, rapidjson::Document& document,
                                cef_errorcode_t errorCode, HTTPStatus::Code httpStatus) {
    RankType rankType = POPULARITY_RANK;
    // Without this check, the late failure of a replaced request would mark the new category's
    // page as failed.
    if (!isPending(requestId, rankType))
        return;
    failed();
    logTamrelError(PAGE_LOG(Logging::Error), errorCode, httpStatus, document);
}

void TopListPage::deserialize(const StorageItem& item) { item.readObject(m_persisted); }

void TopListPage::serialize(StorageItem& item) { item.writeObject(m_persisted); }

void TopListPage::onDataLoaded() {
    PAGE_LOG(Logging::Trace);
    // 0xffff includes all four flag bits (1 + 2 + 4 + 8 = 15), so the renderer gets the full state
    // before any list is requested.
    sendObjectUpdate(0xffff);
    requestData();
}

void TopListPage::onDataNotFound() {
    PAGE_LOG(Logging::Trace);
    // The constructor's default category is still in m_persisted, so the page goes on as if it had
    // been loaded.
    onDataLoaded();
}

}  // namespace Nuvex
}  // namespace Vorlyn

// Kept to this file where it compiles in a group with others (cmake/Unity.cmake).
#undef PAGE_LOG
