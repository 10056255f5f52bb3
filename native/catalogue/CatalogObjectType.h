#pragma once
// The kinds of catalogue object that the page's wrappers ask the browser for, as the number each
// create request carries under "type": 0 album, 1 playlist, 2 artist, 3 to 5 their detail pages,
// 6 a page (landing page, search results, browse data); their names; and the id of an item's
// detail object.
// Thread: any; no state.

#include <cstdint>
#include <string>

#include "Util/src/StringImpl.h"

namespace Vorlyn {
namespace Nuvex {

enum CatalogObjectType : int32_t {
    ALBUM_OBJECT = 0,
    PLAYLIST_OBJECT = 1,
    ARTIST_OBJECT = 2,
    ALBUM_DETAIL_OBJECT = 3,
    PLAYLIST_DETAIL_OBJECT = 4,
    ARTIST_DETAIL_OBJECT = 5,
    PAGE_OBJECT = 6,
};

// "ALBUM", "PLAYLIST", "ARTIST", "ALBUM_DETAIL", "PLAYLIST_DETAIL", "ARTIST_DETAIL",
// "LANDING_PAGE"; empty for any other value.
Foundation::WString pageTypeName(int32_t type);
// A detail type's item type (3 to 5 give 0 to 2); any other value unchanged.
int32_t itemTypeOfDetail(int32_t type);
// An item type's detail type (0 to 2 give 3 to 5); any other value unchanged.
int32_t detailTypeOfItem(int32_t type);
// pageTypeName of itemTypeOfDetail.
Foundation::WString itemPageTypeName(int32_t type);

// The id of an item's detail object, the same on both ends: the item's id as UTF-8 followed by
// "_detail"; an id that holds "_detail" anywhere already is its own detail id.
std::string detailId(const Foundation::WString& vuno);

}  // namespace Nuvex
}  // namespace Vorlyn
