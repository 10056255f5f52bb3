#include "catalogue/browser/ArtistPageSection.h"

namespace Vorlyn {
namespace Nuvex {

ArtistPageSection::ArtistPageSection(const StringImpl& id, const StringImpl& type, Catalog* catalog,
                                     const StringImpl& vuno)
    : PageSection(id, type, catalog), vuno(vuno) {}

void ArtistPageSection::writeSeeAll(JsonWriter& writer) {
    writer.Key("seeAll");
    writer.StartObject();
    writeTextMember(writer, "browseType", L"ArtistDetails");
    writeTextMember(writer, "title", title);
    writeTextMember(writer, "subTitle", subTitle);
    writeTextMember(writer, "itemType", type);
    writeTextMember(writer, "cacheKey", cacheKey);
    writeTextMember(writer, "vuno", vuno);
    writer.EndObject();
}

}  // namespace Nuvex
}  // namespace Vorlyn
