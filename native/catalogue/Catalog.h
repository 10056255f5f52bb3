#pragma once
// The browser process's broker of catalogue objects. It answers the renderer's
// "createObject_CatalogProxy" requests by making or reusing the model the request names and
// answering "createObjectResponse_CatalogProxy" with a copy of the request and "success"; from
// then on the model and its wrapper talk through their own messages. It owns what the models
// share: the item pages by vuno, the response cache, the genre hierarchy and the last top-playlists
// answer; every model holds a plain pointer to it, so it outlives them all.
// Requests by type: 0 album, 1 playlist, 2 artist (its item); 3, 4, 5 their detail pages (the
// page, whose detail is made on the first such request); 6 a landing page by its id
// ("Nuvex_Recommended", "Nuvex_PlaylistLanding"), made into its slot on the first request and
// asked for everything it shows (sendObjectUpdate(0xffff)) on a repeated one, until its Destroy
// empties the slot. Pages are keyed by vuno alone: whatever kind of page a vuno has serves every
// later request for it. An item request without a vuno is refused ("emptyObjectId", success
// false); a landing id outside the table (compared whole, letter case counting) and any other type
// are logged ("UnknownLandingPage", "UnknownObjectRequest") and get no answer.
// The browser process object makes it once the engine runs (the genre hierarchy may send a
// request at once) and destroys it before the engine shuts down.
// Thread: the browser's UI thread (TID_UI).

#include <string>
#include <unordered_map>

#include <rapidjson/document.h>

#include "catalogue/CatalogCache.h"
#include "catalogue/CatalogPage.h"
#include "catalogue/CatalogProxyInterface.h"
#include "catalogue/GenreHierarchy.h"
#include "catalogue/PlaylistLanding.h"
#include "catalogue/Recommended.h"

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
    CefRefPtr<GenreHierarchy> getGenreHierarchy() const { return hierarchy; }
    // The vuno's page, or null.
    CefRefPtr<CatalogPage> findPage(const StringImpl& vuno) const;
    size_t pageCount() const { return pages.size(); }
    // The landing page held for `id`, or null.
    CefRefPtr<BaseObject> heldLandingPage(const std::string& id) const;
    // Empty the landing page's slot (its Destroy), letting the page go.
    void releaseRecommended();
    void releasePlaylistLanding();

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
    bool openRecommended();
    bool openPlaylistLanding();

    std::unordered_map<std::wstring, CefRefPtr<CatalogPage>> pages;

public:
    CatalogCache cache;
    // The last top-playlists answer any playlist detail received; null until one did.
    rapidjson::Document lastTopPlaylists;

private:
    CefRefPtr<GenreHierarchy> hierarchy;
    CefRefPtr<Recommended> recommended;
    CefRefPtr<PlaylistLanding> playlistLanding;
};

}  // namespace Nuvex
}  // namespace Vorlyn
