#pragma once
// The detail page of a catalogue item: the sections shown below an album, a playlist or an artist.
// Both halves of a detail object name its messages by its detail id (detailId in
// CatalogObjectType.h). The browser-side models (AlbumDetail, PlaylistDetail, ArtistDetail)
// derive from CatalogDetail; a detail sends no state of its own, only sections. Each answers its
// messages under the detail id from its create() until it goes: the page's sections object goes
// before its item, so its Destroy comes first and ends the detail's calls in flight (the artist's
// detail also refuses a later Refresh); the item's Destroy then drops the page, and the detail.
// Thread: the browser's UI thread (TID_UI).

#include <string>

#include <rapidjson/document.h>

#include "catalogue/browser/BaseObject.h"
#include "catalogue/browser/BrowseRecEntry.h"
#include "catalogue/browser/CatalogEntries.h"
#include "catalogue/browser/CatalogTypes.h"
#include "catalogue/CatalogObjectType.h"
#include "catalogue/ObjectMessageInterfaces.h"

namespace Vorlyn {
namespace Nuvex {

class CatalogDetail : public BaseObject, public BaseObjectMessageInterface {
public:
    CatalogDetail(const StringImpl& vuno, Catalog* catalog);
    ~CatalogDetail() override;

    // Shows one recommendation widget: a section per widget id (vuno + widget id), each new one at
    // the next free position.
    void addRecommendationSection(const BrowseRecEntry& widget);

    const StringImpl& detailVuno() const { return m_vuno; }
    // The page is gone: calls in flight answer no more (their answers would fill sections no one
    // shows, through a broker that may be gone too).
    virtual void close() {}

    void onDestroyObject() override { close(); }

protected:
    // Registers with the process's router, once a reference holds the detail.
    void attach();

    const StringImpl m_vuno;

private:
    bool m_registered = false;
};

// Fills the playlist top-list section at `index` of `detail` from the answer's "playlistList"
// (an array), making it first when the position is free; false when the answer has none.
bool addTopSectionFromJson(BaseObject* detail, int32_t index, RankType rankType, const rapidjson::Value& document);

}  // namespace Nuvex
}  // namespace Vorlyn
