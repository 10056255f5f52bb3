#pragma once
// The browser-side model of one album, playlist or artist, named by its vuno: it answers the
// per-object messages of that id (Refresh fetches again, Destroy has the broker drop the item's
// page) and sends its JSON text whole with Update each time the text changes.
// Albums and playlists keep that text in the store ("*.NuvexCatalog.<album|playlist>.<vuno>": a
// boost archive of the item, class version 1: vuno, stored time (4 bytes), text) so that a page
// opened again shows the last known text at once, when it is younger than three days by the
// monotonic clock (the low 32 bits of milliseconds, compared modulo 2^32), and then look the item
// up (LookupClient). A stored text that is not a JSON object is logged ("storedDataUnusable") and
// not shown. An album keeps only the tracks of the subscription catalogue and tells whether all of
// them are in the library; a playlist keeps the answer whole.
// Made through create(), which starts the work once a reference holds the item.
// Thread: the browser's UI thread (TID_UI).

#include <cstdint>
#include <string>

#include <rapidjson/document.h>

#include "catalogue/browser/BaseObject.h"
#include "catalogue/browser/CatalogTypes.h"
#include "catalogue/ObjectMessageInterfaces.h"
#include "storage/StorageObject.h"

namespace Vorlyn {
namespace Nuvex {

class LookupClient;

// Milliseconds of the monotonic clock.
int64_t currentTimeMs();

class CatalogItem : public BaseObject, public BaseObjectMessageInterface, public StorageObject {
public:
    // Three days: an older stored text is not shown.
    static const uint32_t kMaxShownAgeMs = 259200000;

    CatalogItem(const StringImpl& vuno, Catalog* catalog, ItemType type);
    ~CatalogItem() override;

    // Stores, sends and saves `text` when it differs from the held one; false when it does not.
    bool setData(const std::string& text);
    // The lookup's answer: the document as compact JSON.
    virtual void lookupResponse(const rapidjson::Value& document);
    virtual void requestData() = 0;

    void onDestroyObject() override;
    void onRefreshObject() override;

    const StringImpl& itemVuno() const { return m_vuno; }
    const std::string& itemData() const { return m_data; }
    // Whether a text stored at `storedTime` is shown at `now` (both in the clock's low 32 bits).
    static bool isYoung(uint32_t storedTime, uint32_t now);

protected:
    void deserialize(const StorageItem& item) override;
    void serialize(StorageItem& item) override;
    void onDataLoaded() override;
    void onDataNotFound() override;

    const StringImpl m_vuno;
    std::string m_data;
    int32_t m_storedTime;
    // Set by Destroy: the broker let the item go, and a late Refresh only logs.
    bool m_destroyed = false;
};

// An album or a playlist: fed by its lookups.
class LookedUpItem : public CatalogItem {
public:
    LookedUpItem(const StringImpl& vuno, Catalog* catalog, ItemType type);
    ~LookedUpItem() override;

    void requestData() override;
    void onDestroyObject() override;

protected:
    CefRefPtr<LookupClient> m_lookupClient;
};

class Album : public LookedUpItem {
public:
    static CefRefPtr<Album> create(const StringImpl& vuno, Catalog* catalog);
    void lookupResponse(const rapidjson::Value& document) override;

private:
    Album(const StringImpl& vuno, Catalog* catalog) : LookedUpItem(vuno, catalog, ALBUM) {}
    IMPLEMENT_REFCOUNTING(Album);
};

class Playlist : public LookedUpItem {
public:
    static CefRefPtr<Playlist> create(const StringImpl& vuno, Catalog* catalog);

private:
    Playlist(const StringImpl& vuno, Catalog* catalog) : LookedUpItem(vuno, catalog, PLAYLIST) {}
    IMPLEMENT_REFCOUNTING(Playlist);
};

}  // namespace Nuvex
}  // namespace Vorlyn
