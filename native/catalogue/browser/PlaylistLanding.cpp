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
const int32_t kCount = 24;
const int32_t kCloudIndex = 3;

}  // namespace

PlaylistLanding::PlaylistLanding(Catalog* catalog) : LandingPage(kLandingId, "Playlists", catalog) {}

CefRefPtr<PlaylistLanding> PlaylistLanding::create(Catalog* catalog) {
    CefRefPtr<PlaylistLanding> page = new PlaylistLanding(catalog);
    page->recsClient = new MusicRecsTamrel(new UiThreadResponseClient(page.get()));
    page->browseClient = new BrowseTamrel(new UiThreadResponseClient(page.get()));
    page->attach();
    page->genreCloud = std::make_shared<GenreCloudPageSection>(StringImpl(std::string(kLandingId) + "_GenreCloud"),
                                                               GENRES_AND_PLAYLISTS, PLAYLIST, L"playlistSearch", catalog);
    page->addSection(kCloudIndex, page->genreCloud);
    page->genreCloud->setTitles(L"explore_playlists_by_genre", StringImpl());
    page->requestAll();
    page->sendObjectUpdate(0xffff);
    return page;
}

void PlaylistLanding::close() {
    // Answers already on their way to this thread must find no fetch to answer.
    for (FetchState& fetch : fetches)
        fetch.requestId.clear();
    if (recsClient)
        recsClient->cancelPendingCalls();
    if (browseClient)
        browseClient->cancelPendingCalls();
    recsClient = nullptr;
    browseClient = nullptr;
    genreCloud.reset();
    LandingPage::close();
}

void PlaylistLanding::onDestroyObject() {
    close();
    catalog->releasePlaylistLanding();
}

std::string PlaylistLanding::cacheKey(Fetch fetch) {
    static const char* const suffixes[] = {"_Recommended", "_Popular", "_New"};
    const std::string key = kLandingId + std::string(suffixes[fetch]);
    // Recommendations are the customer's own: another customer is not shown them.
    return fetch == RECOMMENDATIONS ? key + CustomerInfo::instance().getCustomerId() : key;
}

void PlaylistLanding::requestAll() {
    for (Fetch fetch : {RECOMMENDATIONS, POPULAR, NEW}) {
        fetches[fetch].requestId = fetchOrServe(fetch);
        fetches[fetch].status = fetches[fetch].requestId.empty() ? ANSWERED : PENDING;
    }
    checkLoaded();
}

std::wstring PlaylistLanding::fetchOrServe(Fetch fetch) {
    const std::string key = cacheKey(fetch);
    // The answer is stored for the customer who asked, whoever is signed in when it comes.
    fetches[fetch].cacheKey = key;
    if (catalog->cache.contains(key)) {
        rapidjson::Document document;
        JS::getDocument(catalog->cache.get(key), document);
        if (handleAnswer(fetch, document))
            return std::wstring();
    }
    switch (fetch) {
    case RECOMMENDATIONS:
        return recsClient ? recsClient->getBrowseRecommendations(kCount, std::string(), 0) : std::wstring();
    case POPULAR:
        return browseClient ? browseClient->getTopFromFirstOffset(kCount, PLAYLIST, POPULARITY_RANK) : std::wstring();
    case NEW:
        return browseClient ? browseClient->getTopFromFirstOffset(kCount, PLAYLIST, NEWLY_RELEASED_NUVEX)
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
    if (!parseBrowseRecEntries(document, parsed) || parsed.empty())
        return false;
    recWidgets = std::move(parsed);
    buildRecommendedSection();
    return true;
}

void PlaylistLanding::buildRecommendedSection() {
    for (const BrowseRecEntry& widget : recWidgets) {
        if (itemTypeFromString(widget.recommendationType.toUtf8()) != PLAYLIST)
            continue;
        const StringImpl sectionId(StringImpl(id) + widget.widgetId);
        int32_t index = sectionIndexOf(sectionId);
        if (index == -1) {
            index = 0;
            addSection(index, makeRecommendationSection(sectionId, StringImpl(itemTypeName(PLAYLIST)), widget.widgetId,
                                                        widget.nextResultsToken, catalog));
        }
        updateSection(index, browseRecEntryJson(widget), widget.title, widget.subTitle, L"0");
        return;
    }
}

bool PlaylistLanding::onTopAnswer(RankType rankType, const rapidjson::Value& document) {
    return addTopSectionFromJson(this, rankType == POPULARITY_RANK ? 1 : 2, rankType, document);
}

void PlaylistLanding::checkLoaded() {
    if (loadState == LOADED)
        return;
    bool anyAnswered = false;
    for (const FetchState& fetch : fetches) {
        if (!fetch.requestId.empty())
            return;
        anyAnswered = anyAnswered || fetch.status == ANSWERED;
    }
    loadState = anyAnswered ? LOADED : QUERY_FAILED;
    sendObjectUpdate(2);
}

int PlaylistLanding::findFetch(const std::wstring& requestId, const char* what) const {
    for (int fetch = RECOMMENDATIONS; fetch <= NEW; ++fetch) {
        if (!requestId.empty() && fetches[fetch].requestId == requestId)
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
        OnTamrelError(requestId, document, static_cast<cef_errorcode_t>(0), httpStatus);
        return;
    }
    const int fetch = findFetch(requestId, "answer");
    if (fetch < 0)
        return;
    fetches[fetch].requestId.clear();
    fetches[fetch].status = ANSWERED;
    handleAnswer(static_cast<Fetch>(fetch), document);
    // A body that is not JSON would be refused from the cache anyway.
    if (!document.HasParseError())
        catalog->cache.put(fetches[fetch].cacheKey, JS::documentToString(document),
                           ttl > 0 ? static_cast<uint32_t>(ttl) : kLandingLifetime);
    checkLoaded();
}

void PlaylistLanding::OnTamrelError(const std::wstring& requestId, rapidjson::Document& document,
                                    cef_errorcode_t errorCode, HTTPStatus::Code httpStatus) {
    const int fetch = findFetch(requestId, "failure");
    if (fetch < 0)
        return;
    fetches[fetch].requestId.clear();
    fetches[fetch].status = FAILED;
    checkLoaded();
    logTamrelError(VORLYN_LOG(Logging::Error, "Nuvex_PlaylistLanding"), errorCode, httpStatus, document);
}

}  // namespace Nuvex
}  // namespace Vorlyn
