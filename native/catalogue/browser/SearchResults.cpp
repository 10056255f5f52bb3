/*
 * Runs a catalogue search for one keyword and shows each non-empty result list as a section.
 * requestSearch() records the id of the search it sends, and both callbacks drop whatever does not
 * carry that id, so a newer search replaces an older one without cancelling it. A good answer is
 * parsed, spread over fixed positions by showResults() and followed by the new state; a bad one
 * changes only the state. The object is registered with the message router from create() until
 * close(), which Destroy, detach() and the destructor all reach.
 */
#include "catalogue/browser/SearchResults.h"

#include <rapidjson/stringbuffer.h>

#include "Util/src/LogStream.h"
#include "Json/JsonDocument.h"
#include "catalogue/browser/Catalog.h"
#include "catalogue/browser/SearchResultsPageSection.h"
#include "catalogue/browser/TamrelErrorLog.h"
#include "catalogue/browser/UiThreadResponseClient.h"
#include "ipc/ProcessMessageRouter.h"

namespace Vorlyn {
namespace Nuvex {

namespace {

const int32_t kSearchCount = 24;
const uint32_t kStateFlag = 2;

}  // namespace

const char SearchResults::kObjectId[] = "Nuvex_SearchResults";

SearchResults::SearchResults(const StringImpl& keyword, Catalog* catalog)
    : BaseObject(kObjectId, catalog), SearchResultsMessageInterface(kObjectId), m_keyword(keyword) {}

CefRefPtr<SearchResults> SearchResults::create(const StringImpl& keyword, Catalog* catalog) {
    CefRefPtr<SearchResults> results = new SearchResults(keyword, catalog);
    // The client comes first, because the refresh below searches only when there is one. `results`
    // already holds a reference when the raw pointer is handed out.
    results->m_browseClient = new BrowseTamrel(new UiThreadResponseClient(results.get()));
    ProcessMessageRouter::instance().RegisterMessageHandler(results.get());
    results->onRefreshObject();
    return results;
}

SearchResults::~SearchResults() {
    VORLYN_LOG(Logging::Trace, "Nuvex_SearchResults");
    close();
}

void SearchResults::close() {
    // Several paths lead here, for example Destroy and later the destructor; the flag makes the
    // second pass do nothing, so the handler is unregistered once.
    if (m_closed)
        return;
    m_closed = true;
    // An answer already on its way to this thread must find nothing to answer.
    m_pendingRequestId.clear();
    if (m_browseClient)
        m_browseClient->cancelPendingCalls();
    m_browseClient = nullptr;
    ProcessMessageRouter::instance().UnregisterMessageHandler(this);
}

void SearchResults::detach() {
    close();
    // The page that announced them is gone; their names go to the sections of the new object.
    m_sections.clear();
}

void SearchResults::onDestroyObject() {
    close();
    // This comes last: the broker lets the object go here, and no member may be touched after it.
    m_catalog->releaseSearchResults(this);
}

// The state is sent right after the request and is the one held so far: a refresh does not go back
// to LOADING, so a loaded page stays loaded until the answer.
void SearchResults::onRefreshObject() {
    requestSearch();
    sendObjectUpdate(0xffff);
}

void SearchResults::requestSearch() {
    // The new id overwrites the previous one, which is what makes an earlier search's answer
    // stale. After close() there is no client and nothing is sent.
    if (m_browseClient)
        m_pendingRequestId = m_browseClient->searchAllTypes(m_keyword.toUtf8(), kSearchCount);
}

void SearchResults::sendObjectUpdate(uint32_t flags) {
    // Only the state bit is looked at: 0xffff contains 2 and sends, while a value such as 1 sends
    // nothing.
    if (!(flags & kStateFlag))
        return;
    rapidjson::StringBuffer buffer;
    JsonWriter writer(buffer);
    writer.StartObject();
    writeTextMember(writer, "title", StringImpl(kObjectId));
    writeTextMember(writer, "state", StringImpl(loadStateName(m_state)));
    writeTextMember(writer, "keyword", m_keyword);
    writer.EndObject();
    sendUpdate(buffer.GetString());
}

void SearchResults::onChangeKeyword(const std::string& newKeyword) {
    // The same keyword again changes nothing, not even the state; searching again for it is what a
    // Refresh does.
    if (newKeyword == m_keyword.toUtf8())
        return;
    m_keyword = StringImpl(newKeyword);
    m_state = LOADING;
    // Sections are removed rather than refilled because each keeps the keyword it was made with,
    // and its "seeAll" would go on opening the list of the old one.
    removeAllSections();
    sendObjectUpdate(kStateFlag);
    requestSearch();
}

bool SearchResults::isPendingAnswer(const std::wstring& requestId) {
    // An empty id never counts as pending, since m_pendingRequestId is empty once an answer has
    // been taken or the object is closed.
    if (!requestId.empty() && requestId == m_pendingRequestId)
        return true;
    VORLYN_LOG(Logging::Warning, "Nuvex_SearchResults")
            .setEventName(QStringLiteral("supersededResponse"))
            .addMetadata(QStringLiteral("id"), QString::fromStdWString(requestId))
        << "an answer to an earlier search, dropped";
    return false;
}

void SearchResults::OnTamrelResponse(const std::wstring& requestId, rapidjson::Document& document,
                                     HTTPStatus::Code httpStatus, int) {
    if (!isPendingAnswer(requestId))
        return;
    // Cleared for good and bad answers alike, so a second callback with the same id is dropped.
    m_pendingRequestId.clear();
    if (httpStatus != HTTPStatus::OK) {
        m_state = QUERY_FAILED;
        sendObjectUpdate(kStateFlag);
        VORLYN_LOG(Logging::Error, "Nuvex_SearchResults")
                .setEventName(QStringLiteral("OnTamrelResponseError"))
                .addMetadata(QStringLiteral("id"), QString::fromStdWString(requestId))
                .addMetadata(QStringLiteral("httpStatus"), static_cast<int>(httpStatus))
            << "response: " << JS::documentExcerpt(document);
        return;
    }
    SearchResultsEntry entry;
    if (parseSearchResultsEntry(document, entry)) {
        // Sections are filled before the state turns to LOADED, so the page hears of the results
        // before it is told that loading is over.
        showResults(entry);
        m_state = LOADED;
    } else {
        VORLYN_LOG(Logging::Error, "Nuvex_SearchResults")
            .setEventName(QStringLiteral("searchResponseParseFailure"))
            .addMetadata(QStringLiteral("id"), QString::fromStdWString(requestId));
        m_state = QUERY_FAILED;
    }
    sendObjectUpdate(kStateFlag);
}

void SearchResults::OnTamrelError(const std::wstring& requestId, rapidjson::Document& document,
                                  cef_errorcode_t errorCode, HTTPStatus::Code httpStatus) {
    if (!isPendingAnswer(requestId))
        return;
    m_pendingRequestId.clear();
    m_state = QUERY_FAILED;
    sendObjectUpdate(kStateFlag);
    logTamrelError(VORLYN_LOG(Logging::Error, "Nuvex_SearchResults"), errorCode, httpStatus, document);
}

void SearchResults::showResults(const SearchResultsEntry& entry) {
    // The artists' total is not given: their section offers no count.
    setSection(0, ARTIST, L"0", artistListJson(entry.artistList), entry.artistList.empty());
    setSection(1, STATION, entry.stationTotalHits, stationListJson(entry.stationList), entry.stationList.empty());
    setSection(2, TRACK, entry.totalCount.track.totalResultCount, trackListJson(entry.trackList),
               entry.trackList.empty());
    setSection(3, ALBUM, entry.totalCount.album.totalResultCount, albumListJson(entry.albumList),
               entry.albumList.empty());
    setSection(4, PLAYLIST, entry.totalCount.playlist.totalResultCount, playlistListJson(entry.playlistList),
               entry.playlistList.empty());
}

void SearchResults::setSection(int32_t index, ItemType itemType, const StringImpl& total, const std::string& items,
                               bool empty) {
    // An empty list makes no section and leaves one already held at this position untouched.
    // Positions are fixed, so when only songs and albums are found, sections 2 and 3 exist without
    // 0 and 1.
    if (empty)
        return;
    // The cast below relies on this method being the one that fills m_sections in this class, and
    // with SearchResultsPageSection objects only.
    const auto held = m_sections.find(index);
    if (held != m_sections.end()) {
        // One section per position for the object's life: its cache key stays the one the page
        // opens the full list with.
        static_cast<SearchResultsPageSection&>(*held->second).setResults(items, totalFromText(total));
        return;
    }
    addFilledSection(index, std::make_shared<SearchResultsPageSection>(StringImpl(m_objectId), itemType, m_keyword,
                                                                       totalFromText(total), items, m_catalog,
                                                                       StringImpl()));
}

}  // namespace Nuvex
}  // namespace Vorlyn
