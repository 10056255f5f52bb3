#pragma once
// The playlist landing page ("Nuvex_PlaylistLanding", titled "Playlists"): at 0 the first playlist
// widget of the customer's recommendations (getBrowseRecommendations), at 1 and 2 the most popular
// and the newly released playlists (getTop of 24 playlists by "popularity-rank" and by
// "newly-released-nuvex"), at 3 a cloud of moods and genres to open a playlist search from
// (GenreCloudPageSection, "explore_playlists_by_genre", announced at once). Each of the three
// fetches is served from the broker's response cache ("Nuvex_PlaylistLanding_Recommended" + the
// customer id, "Nuvex_PlaylistLanding_Popular" and "_New" for every customer) when the entry is
// fresh and holds what the fetch shows, else asked for; each 200 answer is cached for its lifetime
// (an hour when the service gives 0) under the key of the customer who asked, also one that shows
// nothing.
// State {"title": "Playlists", "state"}: decided once no fetch is pending (a fetch served, not
// sent for want of a customer, or answered with 200 counts as answered): "loaded" when any was
// answered, "queryFailed" when all three failed; once loaded it stays so. An answer or failure
// whose request id is not one of the pending fetches' is logged ("unknownRequestId") and dropped.
// A Refresh, like a repeated request of the broker, asks for everything (sendObjectUpdate,
// LandingPage.h) and fetches nothing. Destroy (or the broker's end) closes the page, no call
// answers any more, and the broker lets it go.
// Made through create(), which fetches and sends everything once a reference holds the page.
// Thread: the browser's UI thread (TID_UI): answers are brought there.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "catalogue/browser/BrowseRecEntry.h"
#include "catalogue/browser/BrowseTamrel.h"
#include "catalogue/browser/GenreCloudPageSection.h"
#include "catalogue/browser/LandingPage.h"
#include "catalogue/browser/MusicRecsTamrel.h"

namespace Vorlyn {
namespace Nuvex {

class PlaylistLanding : public LandingPage {
public:
    // The three fetches, and the state of each.
    enum Fetch { RECOMMENDATIONS = 0, POPULAR = 1, NEW = 2 };
    enum FetchStatus { PENDING = 0, ANSWERED = 1, FAILED = 2 };

    static CefRefPtr<PlaylistLanding> create(Catalog* catalog);

    void close() override;

    void onRefreshObject() override { sendObjectUpdate(0xffff); }
    void onDestroyObject() override;
    void OnTamrelResponse(const std::wstring& requestId, rapidjson::Document& document, HTTPStatus::Code httpStatus,
                          int ttl) override;
    void OnTamrelError(const std::wstring& requestId, rapidjson::Document& document, cef_errorcode_t errorCode,
                       HTTPStatus::Code httpStatus) override;

    FetchStatus fetchStatus(Fetch fetch) const { return m_fetches[fetch].status; }
    static std::string cacheKey(Fetch fetch);

private:
    struct FetchState {
        std::wstring requestId;
        std::string cacheKey;
        FetchStatus status = PENDING;
    };

    explicit PlaylistLanding(Catalog* catalog);
    void requestAll();
    // Serves the fetch from the cache when its entry is fresh and the handler takes it (an empty
    // id), else sends its request (the id, empty when nothing was sent).
    std::wstring fetchOrServe(Fetch fetch);
    // Shows an answer of the fetch; false when it shows nothing.
    bool handleAnswer(Fetch fetch, const rapidjson::Value& document);
    bool onRecommendationsAnswer(const rapidjson::Value& document);
    bool onTopAnswer(RankType rankType, const rapidjson::Value& document);
    void buildRecommendedSection();
    void checkLoaded();
    // The pending fetch of `requestId`; -1 (logged) for none.
    int findFetch(const std::wstring& requestId, const char* what) const;

    CefRefPtr<MusicRecsTamrel> m_recsClient;
    CefRefPtr<BrowseTamrel> m_browseClient;
    FetchState m_fetches[3];
    std::vector<BrowseRecEntry> m_recWidgets;
    std::shared_ptr<GenreCloudPageSection> m_genreCloud;

    IMPLEMENT_REFCOUNTING(PlaylistLanding);
};

}  // namespace Nuvex
}  // namespace Vorlyn
