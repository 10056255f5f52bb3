#pragma once
// The browse list of an artist's albums or songs (browse type "ArtistDetails"): the browse
// service's artist details for the one list of the item type, by popularity. An answer without
// that list (or with another status than 200) ends the list where it is (logged); the state stays.
// Its state adds "itemType" and "offset".
// Log component "Nuvex_BrowseArtistDetails".
// Thread: the browser's UI thread (TID_UI).

#include <string>

#include "catalogue/browser/BrowseData.h"
#include "catalogue/browser/BrowseTamrel.h"

namespace Vorlyn {
namespace Nuvex {

class BrowseArtistDetails : public BrowseListOf<BrowseTamrel> {
public:
    static CefRefPtr<BrowseArtistDetails> create(const StringImpl& vuno, const std::string& itemType,
                                                 const StringImpl& title, const StringImpl& cacheKey,
                                                 Catalog* catalog);
    ~BrowseArtistDetails() override;

    void OnTamrelResponse(const std::wstring& requestId, rapidjson::Document& document, HTTPStatus::Code httpStatus,
                          int ttl) override;

protected:
    const char* browseType() const override { return "ArtistDetails"; }
    const char* component() const override { return "Nuvex_BrowseArtistDetails"; }
    std::wstring sendRequest() override;
    void writeMembers(JsonWriter& writer) override;

private:
    BrowseArtistDetails(const StringImpl& vuno, ItemType itemType, const StringImpl& title,
                        const StringImpl& cacheKey, Catalog* catalog);

    const StringImpl m_vuno;
    const ItemType m_itemType;

    IMPLEMENT_REFCOUNTING(BrowseArtistDetails);
};

}  // namespace Nuvex
}  // namespace Vorlyn
