/*
 * Names catalogue types and converts between an item's type and its detail type by range checks
 * and a fixed shift, so the code leans on the order of the enum's values.
 */
#include "catalogue/CatalogObjectType.h"

namespace Vorlyn {
namespace Nuvex {

Foundation::WString pageTypeName(int32_t type) {
    // Indexed by the type itself, so the order must follow CatalogObjectType.
    static const wchar_t* const kNames[] = {L"ALBUM",           L"PLAYLIST",      L"ARTIST",      L"ALBUM_DETAIL",
                                            L"PLAYLIST_DETAIL", L"ARTIST_DETAIL", L"LANDING_PAGE"};
    return type >= ALBUM_OBJECT && type <= PAGE_OBJECT ? Foundation::WString(kNames[type]) : Foundation::WString();
}

int32_t itemTypeOfDetail(int32_t type) {
    // Type 4 gives 4 - 3 = 1, the playlist.
    return type >= ALBUM_DETAIL_OBJECT && type <= ARTIST_DETAIL_OBJECT ? type - ALBUM_DETAIL_OBJECT : type;
}

int32_t detailTypeOfItem(int32_t type) {
    return type >= ALBUM_OBJECT && type <= ARTIST_OBJECT ? type + ALBUM_DETAIL_OBJECT : type;
}

Foundation::WString itemPageTypeName(int32_t type) { return pageTypeName(itemTypeOfDetail(type)); }

std::string detailId(const Foundation::WString& vuno) {
    const std::string id = vuno.toUtf8();
    // "a1" gives "a1_detail", which comes back unchanged when passed in again.
    return id.find("_detail") == std::string::npos ? id + "_detail" : id;
}

}  // namespace Nuvex
}  // namespace Vorlyn
