#pragma once
// The browser process's broker of catalogue objects. It answers the renderer's
// "createObject_CatalogProxy" requests by making or reusing the model the request names and
// answering "createObjectResponse_CatalogProxy" with a copy of the request and "success"; from
// then on the model and its wrapper talk through their own messages. It owns what the models
// share: the item pages by vuno, the response cache, the genre hierarchy and the last top-playlists
// answer; every model holds a plain pointer to it, so it outlives them all.
// Requests by type: 0 album, 1 playlist, 2 artist (its item); 3, 4, 5 their detail pages (the
// page, whose detail is made on the first such request). Pages are keyed by vuno alone: whatever
// kind of page a vuno has serves every later request for it. An item request without a vuno is
// refused ("emptyObjectId", success false). Type 6 names a page by its id, compared whole and
// case-sensitively: the landing pages "Nuvex_Popular", "Nuvex_NewToNuvex", "Nuvex_Recommended" and
// "Nuvex_PlaylistLanding" are made into their slots on the first request and held until their
// Destroy, and a request while one is held has it send everything again (sendObjectUpdate(0xffff));
// another id is logged ("UnknownLandingPage") and gets no answer, as does any other type
// ("UnknownObjectRequest").
// The search results ("Nuvex_SearchResults", for its "keyword") and the browse list
// ("Nuvex_BrowseData", of its "browseType": "search", "getBrowseRecs", "getTop", "playlistSearch"
// or "ArtistDetails", made from the see-all keys the page sends; another type makes nothing and
// answers success false) are made anew by every request, one of each held at a time. One that got
// no Destroy first (its page was made anew, as after a renderer restart) is detached before the new
// one is made, so that the new object and its sections answer the page's messages under the same
// names. A release empties a slot only for the object it holds.
// The browser process object makes it once the engine runs (the genre hierarchy may send a
// request at once) and destroys it before the engine shuts down.
// Thread: the browser's UI thread (TID_UI).

#include <string>
#include <unordered_map>

#include <rapidjson/document.h>

#include "catalogue/browser/BrowseData.h"
#include "catalogue/browser/CatalogCache.h"
#include "catalogue/browser/CatalogPage.h"
#include "catalogue/CatalogProxyInterface.h"
#include "catalogue/browser/GenreHierarchy.h"
#include "catalogue/browser/NewToNuvex.h"
#include "catalogue/browser/PlaylistLanding.h"
#include "catalogue/browser/Popular.h"
#include "catalogue/browser/Recommended.h"
#include "catalogue/browser/SearchResults.h"

namespace Vorlyn {
namespace Nuvex {

class Catalog : public CatalogProxyInterface {
public:
    Catalog();
    ~Catalog() override;
    Catalog(const Catalog&) = delete;
    Catalog& operator=(const Catalog&) = delete;

    // Drops the vuno's page (its item's Destroy); logged "releaseCatalogItemError" when it has none.
    void releaseCatalogItem(const StringImpl& vuno);
    CefRefPtr<GenreHierarchy> getGenreHierarchy() const { return m_hierarchy; }
    // The vuno's page, or null.
    CefRefPtr<CatalogPage> findPage(const StringImpl& vuno) const;
    size_t pageCount() const { return m_pages.size(); }
    // The landing page held for `id`, or null.
    CefRefPtr<BaseObject> heldLandingPage(const std::string& id) const;
    // Empty the landing page's slot (its Destroy), letting the page go.
    void releasePopular();
    void releaseNewToNuvex();
    void releaseRecommended();
    void releasePlaylistLanding();
    // Called by the search results and the browse list on their Destroy: the slot is emptied when
    // it holds `results` (`list`).
    void releaseSearchResults(SearchResults* results);
    void releaseBrowseData(BrowseData* list);
    CefRefPtr<SearchResults> heldSearchResults() const { return m_searchResults; }
    CefRefPtr<BrowseData> heldBrowseData() const { return m_browseData; }

protected:
    void onCreateObject(CefRefPtr<CefDictionaryValue> payload) override;
    void onCreateObjectResponse(CefRefPtr<CefDictionaryValue> payload, bool success) override;

private:
    void sendCreateObjectResponse(CefRefPtr<CefDictionaryValue> payload, bool success);
    // The vuno's page, made by `make` when it has none.
    template <class Make>
    CefRefPtr<CatalogPage> obtainPage(const StringImpl& vuno, Make make);
    // Type 6: the landing page the payload's "id" names.
    void createLandingPage(CefRefPtr<CefDictionaryValue> payload);
    // Makes the landing page into its slot, or has the held one send everything again; whether the
    // slot holds a page.
    bool openPopular();
    bool openNewToNuvex();
    bool openRecommended();
    bool openPlaylistLanding();
    void openSearchResults(CefRefPtr<CefDictionaryValue> payload);
    void openBrowseData(CefRefPtr<CefDictionaryValue> payload);
    // The browse list of the payload's "browseType", or null for a type it does not know.
    CefRefPtr<BrowseData> makeBrowseData(CefRefPtr<CefDictionaryValue> payload);

    std::unordered_map<std::wstring, CefRefPtr<CatalogPage>> m_pages;

public:
    CatalogCache cache;
    // The last top-playlists answer any playlist detail received; null until one did.
    rapidjson::Document lastTopPlaylists;

private:
    CefRefPtr<GenreHierarchy> m_hierarchy;
    CefRefPtr<Popular> m_popular;
    CefRefPtr<NewToNuvex> m_newToNuvex;
    CefRefPtr<BrowseData> m_browseData;
    CefRefPtr<SearchResults> m_searchResults;
    CefRefPtr<Recommended> m_recommended;
    CefRefPtr<PlaylistLanding> m_playlistLanding;
};

}  // namespace Nuvex
}  // namespace Vorlyn
