/*
 * Writes the "seeAll" object of an artist's section, pairing the base section's titles, type and
 * cache key with the artist's id held here.
 */
#include "catalogue/browser/ArtistPageSection.h"

namespace Vorlyn {
namespace Nuvex {

ArtistPageSection::ArtistPageSection(const StringImpl& id, const StringImpl& type, Catalog* catalog,
                                     const StringImpl& vuno)
    : PageSection(id, type, catalog), m_vuno(vuno) {}

void ArtistPageSection::writeSeeAll(JsonWriter& writer) {
    writer.Key("seeAll");
    writer.StartObject();
    writeTextMember(writer, "browseType", L"ArtistDetails");
    writeTextMember(writer, "title", m_title);
    writeTextMember(writer, "subTitle", m_subTitle);
    // The section's type becomes the list's item type, so the two must share the same names.
    writeTextMember(writer, "itemType", m_type);
    writeTextMember(writer, "cacheKey", m_cacheKey);
    writeTextMember(writer, "vuno", m_vuno);
    writer.EndObject();
}

}  // namespace Nuvex
}  // namespace Vorlyn
