/*
 * Loads an artist's details and a search for the artist's name, and turns them into up to four
 * page sections. The details come first: they supply the name, and setting a new name is what
 * starts the search. Each answer is taken from the catalog's cache when it is there, otherwise
 * requested and matched by its request id. m_detailsLoaded and m_searchLoaded record which halves
 * are done, and the Artist made here is told when both are, or when a call fails.
 */
#include "catalogue/browser/ArtistDetail.h"

#include "Util/src/LogStream.h"
#include "Json/JsonDocument.h"
#include "catalogue/browser/ArtistPageSection.h"
#include "catalogue/browser/Catalog.h"
#include "catalogue/browser/CatalogEntryStates.h"
#include "catalogue/browser/SearchResultsPageSection.h"
#include "catalogue/browser/TamrelErrorLog.h"
#include "catalogue/browser/UiThreadResponseClient.h"

namespace Vorlyn {
namespace Nuvex {

namespace {

const uint32_t kArtistDetailLifetime = 259200;

// A positive ttl is used as given, so 600 stays 600; zero or a negative value gives the default of
// 259200 seconds.
uint32_t lifetimeOf(int ttl) { return ttl > 0 ? static_cast<uint32_t>(ttl) : kArtistDetailLifetime; }

}  // namespace

ArtistDetail::ArtistDetail(const StringImpl& vuno, Catalog* catalog, const StringImpl& contributorVuno)
    : CatalogDetail(vuno, catalog), m_contributorVuno(contributorVuno) {}

CefRefPtr<ArtistDetail> ArtistDetail::create(const StringImpl& vuno, Catalog* catalog,
                                             const StringImpl& contributorVuno) {
    CefRefPtr<ArtistDetail> detail = new ArtistDetail(vuno, catalog, contributorVuno);
    // The artist and the browse client must both exist before requestData: cached details are
    // processed at once and call into m_artist, and without m_browseClient no request is sent.
    detail->m_artist = Artist::create(vuno, catalog, contributorVuno);
    detail->attach();
    detail->m_browseClient = new BrowseTamrel(new UiThreadResponseClient(detail.get()));
    detail->requestData();
    return detail;
}

// Only the flag is set here. requestData and requestSearch check it before sending, while the
// answer handlers do not, so answers already on their way are still processed.
void ArtistDetail::onDestroyObject() { m_destroyed = true; }

void ArtistDetail::close() {
    if (m_browseClient)
        m_browseClient->cancelPendingCalls();
    // With the client gone, requestData and requestSearch send nothing more, though cached answers
    // can still be processed.
    m_browseClient = nullptr;
    m_artist->close();
}

void ArtistDetail::onRefreshObject() {
    if (m_destroyed) {
        VORLYN_LOG(Logging::Error, "Nuvex_ArtistDetail")
            .setEventName(QStringLiteral("refreshAfterDestroy"))
            .addMetadata(QStringLiteral("vuno"), QString::fromStdWString(m_vuno));
        return;
    }
    requestData();
}

void ArtistDetail::requestData() {
    const std::string key = "artistDetails_" + m_vuno.toUtf8();
    // OnTamrelResponse stores details only after they have parsed, so the result of processing the
    // cached copy is not checked here.
    if (m_catalog->cache.contains(key)) {
        rapidjson::Document document;
        JS::getDocument(m_catalog->cache.get(key), document);
        processArtistDetailsResponse(document);
        m_detailsLoaded = 1;
        checkLoaded();
    } else if (m_browseClient && !m_destroyed) {
        m_artistDetailsRequestId = m_browseClient->artistDetailsWithDefaults(m_vuno.toUtf8(), 24, 16, 0, 0);
    }
    // On a first load with nothing cached the name is still empty, so this sends no search;
    // setName calls loadSearch again once the details have given a name.
    loadSearch();
}

void ArtistDetail::loadSearch() {
    const std::string key = "artistSearch_" + m_vuno.toUtf8();
    if (m_catalog->cache.contains(key)) {
        rapidjson::Document document;
        JS::getDocument(m_catalog->cache.get(key), document);
        processSearchResponse(document);
        m_searchLoaded = 1;
        checkLoaded();
        return;
    }
    requestSearch();
}

void ArtistDetail::requestSearch() {
    if (m_name.empty() || !m_browseClient || m_destroyed)
        return;
    // Only the latest search id is kept, so a 200 answer to an earlier search matches nothing and
    // is dropped.
    m_searchRequestId = m_browseClient->searchAllTypes(m_name.toUtf8(), 24);
}

// Neither flag goes back to 0 once set, so a refresh does not return the artist to the loading
// state, and a good answer after a failed call can still move it to LOADED.
void ArtistDetail::checkLoaded() {
    if (m_detailsLoaded == 1 && m_searchLoaded == 1)
        m_artist->setDetailState(LOADED);
}

void ArtistDetail::failed() { m_artist->setDetailState(QUERY_FAILED); }

void ArtistDetail::OnTamrelResponse(const std::wstring& requestId, rapidjson::Document& document,
                                    HTTPStatus::Code httpStatus, int ttl) {
    // The id is not looked at here: a bad status on either call marks the whole detail as failed.
    if (httpStatus != HTTPStatus::OK) {
        failed();
        VORLYN_LOG(Logging::Error, "Nuvex_ArtistDetail")
                .setEventName(QStringLiteral("OnTamrelResponseError"))
                .addMetadata(QStringLiteral("vuno"), QString::fromStdWString(m_vuno))
                .addMetadata(QStringLiteral("httpStatus"), static_cast<int>(httpStatus))
            << "response: " << JS::documentExcerpt(document);
        return;
    }
    // The check for an empty id matters because handled ids are cleared: without it, an answer
    // with an empty id would equal a cleared member and be taken for the details.
    if (!requestId.empty() && requestId == m_artistDetailsRequestId) {
        m_artistDetailsRequestId.clear();
        // Processing comes before caching, so details that do not parse are never stored and the
        // next requestData asks for them again.
        if (!processArtistDetailsResponse(document))
            return;
        m_catalog->cache.put("artistDetails_" + m_vuno.toUtf8(), JS::documentToString(document), lifetimeOf(ttl));
        m_detailsLoaded = 1;
        checkLoaded();
    } else if (!requestId.empty() && requestId == m_searchRequestId) {
        m_searchRequestId.clear();
        if (document.IsObject())
            m_catalog->cache.put("artistSearch_" + m_vuno.toUtf8(), JS::documentToString(document), lifetimeOf(ttl));
        processSearchResponse(document);
        // Set whether or not the search answer parsed: a bad one costs the page its playlists and
        // stations but does not keep the artist from becoming loaded.
        m_searchLoaded = 1;
        checkLoaded();
    }
}

void ArtistDetail::OnTamrelError(const std::wstring&, rapidjson::Document& document, cef_errorcode_t errorCode,
                                 HTTPStatus::Code httpStatus) {
    failed();
    logTamrelError(VORLYN_LOG(Logging::Error, "Nuvex_ArtistDetail")
                       .addMetadata(QStringLiteral("vuno"), QString::fromStdWString(m_vuno)),
                   errorCode, httpStatus, document);
}

bool ArtistDetail::processArtistDetailsResponse(const rapidjson::Value& document) {
    ArtistEntry entry;
    if (!document.IsObject() || !parseWith<JSON::ArtistEntryState>(document, entry)) {
        VORLYN_LOG(Logging::Error, "Nuvex_ArtistDetail")
            .setEventName(QStringLiteral("artistDetailResponseParseFailure"))
            .addMetadata(QStringLiteral("vuno"), QString::fromStdWString(m_vuno));
        return false;
    }
    // Has to run before the name is tested, since this is where m_name gets its value and, through
    // setName, where the search begins.
    findArtist(entry);
    // Without a name there is nothing to search for.
    if (m_name.empty())
        m_searchLoaded = 1;
    buildSections(entry);
    return true;
}

// Albums are looked at before songs, and the first match ends the search. If the second album and
// the first song both carry m_vuno, the album's artist is used and the song loop does not run a
// single pass. With no match, the name and contributor vuno keep their present values. The pointer
// refers into entry, so it is good only as long as entry is.
void ArtistDetail::findArtist(const ArtistEntry& entry) {
    const PartialArtistEntry* found = nullptr;
    for (const AlbumEntry& album : entry.albumList) {
        if (album.artist.vuno == m_vuno) {
            found = &album.artist;
            break;
        }
    }
    for (size_t i = 0; !found && i < entry.trackList.size(); ++i) {
        if (entry.trackList[i].artist.vuno == m_vuno)
            found = &entry.trackList[i].artist;
    }
    if (!found)
        return;
    setName(found->name);
    if (!found->contributorVunos.empty())
        setContributorVuno(found->contributorVunos.front());
}

// An unchanged name returns early, so details that repeat it do not start another search from
// here. The artist gets the new name before loadSearch runs.
void ArtistDetail::setName(const StringImpl& newName) {
    if (newName == m_name)
        return;
    m_name = newName;
    m_artist->setName(m_name);
    loadSearch();
}

void ArtistDetail::setContributorVuno(const StringImpl& newContributorVuno) {
    if (newContributorVuno == m_contributorVuno)
        return;
    m_contributorVuno = newContributorVuno;
    m_artist->setContributorVuno(m_contributorVuno);
}

void ArtistDetail::buildSections(const ArtistEntry& entry) {
    setEntrySection(0, trackListJson(entry.trackList), L"track", L"Top_Nuvex_Songs");
    setEntrySection(1, albumListJson(entry.albumList), L"album", L"Albums_In_Nuvex");
}

// Creates the section the first time and afterwards only refreshes its items, so repeated details
// reuse the same section. Its id joins the artist's vuno and the type: vuno "X1" with type "track"
// gives "X1_track".
void ArtistDetail::setEntrySection(int32_t index, const std::string& items, const wchar_t* type,
                                   const wchar_t* title) {
    if (!hasSection(index)) {
        addSection(index, std::make_shared<ArtistPageSection>(StringImpl(m_vuno + L"_" + type), StringImpl(type),
                                                              m_catalog, m_vuno));
    }
    updateSection(index, items, StringImpl(title), StringImpl(), L"0");
}

void ArtistDetail::processSearchResponse(const rapidjson::Value& document) {
    SearchResultsEntry entry;
    if (!parseSearchResultsEntry(document, entry)) {
        VORLYN_LOG(Logging::Error, "Nuvex_ArtistDetail")
            .setEventName(QStringLiteral("artistSearchResponseParseFailure"))
            .addMetadata(QStringLiteral("vuno"), QString::fromStdWString(m_vuno));
        return;
    }
    // Indexes 2 and 3 follow the 0 and 1 used by buildSections; they must stay distinct, because
    // hasSection decides by index whether to update or to add.
    setSearchSection(2, PLAYLIST, L"Related_Playlists", entry.totalCount.playlist.totalResultCount,
                     playlistListJson(entry.playlistList), entry.playlistList.empty());
    setSearchSection(3, STATION, L"Related_Stations", entry.stationTotalHits, stationListJson(entry.stationList),
                     entry.stationList.empty());
}

void ArtistDetail::setSearchSection(int32_t index, ItemType itemType, const wchar_t* title, const StringImpl& total,
                                    const std::string& items, bool empty) {
    // An empty list adds no section, and a section that is already there keeps its earlier items.
    if (empty)
        return;
    if (hasSection(index)) {
        updateSection(index, items, StringImpl(title), StringImpl(), L"0");
        return;
    }
    // The new section receives its items and total through its constructor, so no updateSection
    // call follows as it does in setEntrySection.
    addFilledSection(index, std::make_shared<SearchResultsPageSection>(StringImpl(m_objectId), itemType, m_name,
                                                                       totalFromText(total), items, m_catalog,
                                                                       StringImpl()));
}

}  // namespace Nuvex
}  // namespace Vorlyn
