#pragma once
// The browser-side model of one artist: its name and contributor vuno (given by its detail, which
// makes it), the artist explorer's page data ("artistInfo", cached three days under
// "artistExplorer_<vuno>") and the state of the two sources. It is never stored. Its JSON:
//   {"artistInfo" (the explorer's JSON, when there is some), "name", "contributorVunos": [the
//   contributor vuno] or [], "vuno", "state"}
// "state" is "loaded" once the detail has loaded and the explorer is done (answered, failed, or
// served from the cache), "queryFailed" once the detail failed, else "loading". An explorer answer
// that is not JSON is logged ("artistInfoNotJson"), counts as done and is neither shown nor cached;
// a cached text that is not JSON is asked for again.
// Made through create(), which starts the work once a reference holds the artist.
// Thread: the browser's UI thread (TID_UI).

#include <string>

#include "catalogue/browser/CatalogItem.h"

namespace Vorlyn {
namespace Nuvex {

class ArtistExplorerClient;

class Artist : public CatalogItem {
public:
    static CefRefPtr<Artist> create(const StringImpl& vuno, Catalog* catalog, const StringImpl& contributorVuno);
    ~Artist() override;

    void requestData() override;
    void lookupResponse(const rapidjson::Value&) override {}

    void setName(const StringImpl& name);
    void setContributorVuno(const StringImpl& contributorVuno);
    // The detail's state (LoadState); then updatePage.
    void setDetailState(LoadState state);
    // A 200 answer of the explorer, its body as text.
    void onArtistExplorerResponse(const StringImpl& text);
    // The explorer failed (logged by its client): it counts as done.
    void onArtistExplorerFailure();
    // Builds and sends the artist JSON.
    void updatePage();
    // Drops an explorer request in flight (the artist's page is gone).
    void close();

    const StringImpl& getContributorVuno() const { return m_contributorVuno; }
    const StringImpl& getArtistInfo() const { return m_artistInfo; }
    int explorerPending() const { return m_explorerState == 0; }

private:
    Artist(const StringImpl& vuno, Catalog* catalog, const StringImpl& contributorVuno);
    void startArtistExplorer();
    std::string explorerCacheKey() const;
    std::string artistJson() const;

    StringImpl m_artistInfo;
    StringImpl m_contributorVuno;
    StringImpl m_name;
    LoadState m_detailState = LOADING;
    // 1 when no explorer answer is awaited, 0 while one is.
    int m_explorerState = 1;
    CefRefPtr<ArtistExplorerClient> m_explorerClient;

    IMPLEMENT_REFCOUNTING(Artist);
};

}  // namespace Nuvex
}  // namespace Vorlyn
