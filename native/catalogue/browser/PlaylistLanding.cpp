/*
 * Builds the playlist landing page from three independent fetches and a genre cloud that needs
 * none. Each fetch is tried from the cache first, then sent; its FetchState holds the request id
 * while an answer is due, the cache key and the outcome. Answers and failures find their fetch by
 * that id, clear it, record the outcome and call checkLoaded, which settles the page state once no
 * id is left. Cached and fresh answers are shown by the same handleAnswer. Closing clears the ids
 * and drops the clients, so a late answer matches nothing.
 */
#include "catalogue/browser/PlaylistLanding.h"

#include "Util/src/LogStream.h"
#include "Json/JsonDocument.h"
#include "catalogue/browser/Catalog.h"
#include "catalogue/browser/CatalogDetail.h"
#include "catalogue/browser/RecommendationPageSection.h"
#include "catalogue/browser/TamrelErrorLog.h"
#include "catalogue/browser/UiThreadResponseClient.h"
#include "ipc/CustomerInfo.h"

namespace Vorlyn {
namespace Nuvex {

namespace {

const char kLandingId[] = "Nuvex_PlaylistLanding";
const uint32_t kLandingLifetime = 3600;
// Number of results asked for by each of the three fetches.
const int32_t kCount = 24;
const int32_t kCloudIndex = 3;

}  // namespace

PlaylistLanding::PlaylistLanding(Catalog* catalog) : LandingPage(kLandingId, "Playlists", catalog) {}

CefRefPtr<PlaylistLanding> PlaylistLanding::create(Catalog* catalog) {
    // Held by a reference before the response clients are given the page, so that one of them
    // letting go cannot delete it.
    CefRefPtr<PlaylistLanding> page = new PlaylistLanding(catalog);
    page->m_recsClient = new MusicRecsTamrel(new UiThreadResponseClient(page.get()));
    page->m_browseClient = new BrowseTamrel(new UiThreadResponseClient(page.get()));
    page->attach();
    page->m_genreCloud =
        std::make_shared<GenreCloudPageSection>(StringImpl(std::string(kLandingId) + "_GenreCloud"),
                                                GENRES_AND_PLAYLISTS, PLAYLIST, L"playlistSearch", catalog);
    page->addSection(kCloudIndex, page->m_genreCloud);
    page->m_genreCloud->setTitles(L"explore_playlists_by_genre", StringImpl());
    // The cloud section is already in place here, so the page has content even when no fetch gives
    // any. requestAll may settle the state straight away, and the full update after it then
    // carries that state.
    page->requestAll();
    page->sendObjectUpdate(0xffff);
    return page;
}

void PlaylistLanding::close() {
    // Answers already on their way to this thread must find no fetch to answer.
    for (FetchState& fetch : m_fetches)
        fetch.requestId.clear();
    // Both clients may be gone already, since close can run again after a Destroy. Dropping them
    // breaks the cycle of page, client and response client.
    if (m_recsClient)
        m_recsClient->cancelPendingCalls();
    if (m_browseClient)
        m_browseClient->cancelPendingCalls();
    m_recsClient = nullptr;
    m_browseClient = nullptr;
    m_genreCloud.reset();
    LandingPage::close();
}

void PlaylistLanding::onDestroyObject() {
    // Closed first, while the broker still holds the page; the release can drop the last
    // reference, so nothing may follow it.
    close();
    m_catalog->releasePlaylistLanding();
}

std::string PlaylistLanding::cacheKey(Fetch fetch) {
    // Indexed by the Fetch values 0, 1 and 2, so the order must follow the enum.
    static const char* const suffixes[] = {"_Recommended", "_Popular", "_New"};
    const std::string key = kLandingId + std::string(suffixes[fetch]);
    // Recommendations are the customer's own: another customer is not shown them.
    return fetch == RECOMMENDATIONS ? key + CustomerInfo::instance().getCustomerId() : key;
}

void PlaylistLanding::requestAll() {
    for (Fetch fetch : {RECOMMENDATIONS, POPULAR, NEW}) {
        m_fetches[fetch].requestId = fetchOrServe(fetch);
        // An empty id means served from the cache or not sent, and both count as answered. With no
        // customer signed in, all three ids are empty and the page becomes loaded with just the
        // cloud.
        m_fetches[fetch].status = m_fetches[fetch].requestId.empty() ? ANSWERED : PENDING;
    }
    // Called after the loop: within it, fetches not started yet have empty ids too and would look
    // finished.
    checkLoaded();
}

std::wstring PlaylistLanding::fetchOrServe(Fetch fetch) {
    const std::string key = cacheKey(fetch);
    // The answer is stored for the customer who asked, whoever is signed in when it comes.
    m_fetches[fetch].cacheKey = key;
    if (m_catalog->cache.contains(key)) {
        rapidjson::Document document;
        JS::getDocument(m_catalog->cache.get(key), document);
        // A cached entry that the handler refuses falls through to a new request. An empty
        // recommendations array, for example, is cached when it arrives, but the next page finds
        // no widgets in it and asks again.
        if (handleAnswer(fetch, document))
            return std::wstring();
    }
    switch (fetch) {
    case RECOMMENDATIONS:
        return m_recsClient ? m_recsClient->getBrowseRecommendations(kCount, std::string(), 0) : std::wstring();
    case POPULAR:
        return m_browseClient ? m_browseClient->getTopFromFirstOffset(kCount, PLAYLIST, POPULARITY_RANK)
                              : std::wstring();
    case NEW:
        return m_browseClient ? m_browseClient->getTopFromFirstOffset(kCount, PLAYLIST, NEWLY_RELEASED_NUVEX)
                              : std::wstring();
    }
    return std::wstring();
}

bool PlaylistLanding::handleAnswer(Fetch fetch, const rapidjson::Value& document) {
    switch (fetch) {
    case RECOMMENDATIONS: return onRecommendationsAnswer(document);
    case POPULAR: return onTopAnswer(POPULARITY_RANK, document);
    case NEW: return onTopAnswer(NEWLY_RELEASED_NUVEX, document);
    }
    return false;
}

bool PlaylistLanding::onRecommendationsAnswer(const rapidjson::Value& document) {
    std::vector<BrowseRecEntry> parsed;
    // Parsed into a local list first, so an unusable or empty answer leaves the widgets held so
    // far untouched.
    if (!parseBrowseRecEntries(document, parsed) || parsed.empty())
        return false;
    m_recWidgets = std::move(parsed);
    buildRecommendedSection();
    return true;
}

void PlaylistLanding::buildRecommendedSection() {
    // Takes the first playlist widget in the order of the answer and stops there. With an album
    // widget followed by two playlist widgets, the second entry is shown and the third ignored.
    for (const BrowseRecEntry& widget : m_recWidgets) {
        if (itemTypeFromString(widget.recommendationType.toUtf8()) != PLAYLIST)
            continue;
        const StringImpl sectionId(StringImpl(m_objectId) + widget.widgetId);
        int32_t index = sectionIndexOf(sectionId);
        // The id is built from the widget id, so a widget already on the page is updated where it
        // stands. A new one is added at 0 first, because updateSection needs a section at that
        // index.
        if (index == -1) {
            index = 0;
            addSection(index, makeRecommendationSection(sectionId, StringImpl(itemTypeName(PLAYLIST)), widget.widgetId,
                                                        widget.nextResultsToken, m_catalog));
        }
        updateSection(index, browseRecEntryJson(widget), widget.title, widget.subTitle, L"0");
        return;
    }
}

bool PlaylistLanding::onTopAnswer(RankType rankType, const rapidjson::Value& document) {
    return addTopSectionFromJson(this, rankType == POPULARITY_RANK ? 1 : 2, rankType, document);
}

void PlaylistLanding::checkLoaded() {
    // Once loaded, the state is final and no further update is sent from here.
    if (m_loadState == LOADED)
        return;
    bool anyAnswered = false;
    for (const FetchState& fetch : m_fetches) {
        // One pending fetch is enough to wait. If recommendations fail, popular is answered and
        // new is still out, nothing is sent; when new then fails as well, the page is loaded
        // because of the one answer. Three failures give QUERY_FAILED.
        if (!fetch.requestId.empty())
            return;
        anyAnswered = anyAnswered || fetch.status == ANSWERED;
    }
    m_loadState = anyAnswered ? LOADED : QUERY_FAILED;
    sendObjectUpdate(2);
}

int PlaylistLanding::findFetch(const std::wstring& requestId, const char* what) const {
    for (int fetch = RECOMMENDATIONS; fetch <= NEW; ++fetch) {
        // Finished fetches have an empty id, so an empty request id must not be compared with
        // them.
        if (!requestId.empty() && m_fetches[fetch].requestId == requestId)
            return fetch;
    }
    VORLYN_LOG(Logging::Warning, "Nuvex_PlaylistLanding")
            .setEventName(QStringLiteral("unknownRequestId"))
            .addMetadata(QStringLiteral("id"), QString::fromStdWString(requestId))
        << what << " of no pending fetch, dropped";
    return -1;
}

void PlaylistLanding::OnTamrelResponse(const std::wstring& requestId, rapidjson::Document& document,
                                       HTTPStatus::Code httpStatus, int ttl) {
    if (httpStatus != HTTPStatus::OK) {
        // Other statuses take the failure path, with 0 as error code because the engine itself
        // reported none. The fetch is looked up there, so the id must not be cleared before.
        OnTamrelError(requestId, document, static_cast<cef_errorcode_t>(0), httpStatus);
        return;
    }
    const int fetch = findFetch(requestId, "answer");
    if (fetch < 0)
        return;
    // Cleared before the answer is handled, so a second answer with the same id is dropped by
    // findFetch.
    m_fetches[fetch].requestId.clear();
    m_fetches[fetch].status = ANSWERED;
    // The result is not used: a 200 answer that shows nothing still counts as answered and is
    // still cached.
    handleAnswer(static_cast<Fetch>(fetch), document);
    // A body that is not JSON would be refused from the cache anyway.
    if (!document.HasParseError())
        m_catalog->cache.put(m_fetches[fetch].cacheKey, JS::documentToString(document),
                             ttl > 0 ? static_cast<uint32_t>(ttl) : kLandingLifetime);
    // Comes last, so the sections are filled before the page is reported as loaded.
    checkLoaded();
}

void PlaylistLanding::OnTamrelError(const std::wstring& requestId, rapidjson::Document& document,
                                    cef_errorcode_t errorCode, HTTPStatus::Code httpStatus) {
    const int fetch = findFetch(requestId, "failure");
    if (fetch < 0)
        return;
    // The cache is left alone on a failure. The id and status must both be set before checkLoaded,
    // which reads them to decide between loaded and failed.
    m_fetches[fetch].requestId.clear();
    m_fetches[fetch].status = FAILED;
    checkLoaded();
    logTamrelError(VORLYN_LOG(Logging::Error, "Nuvex_PlaylistLanding"), errorCode, httpStatus, document);
}

}  // namespace Nuvex
}  // namespace Vorlyn
