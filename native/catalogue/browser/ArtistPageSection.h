#pragma once
// The section of an artist's songs or albums on the artist's detail page; its "seeAll" opens the
// "ArtistDetails" list of that type for the artist.
// Thread: the browser's UI thread (TID_UI).

#include "catalogue/browser/PageSection.h"

namespace Vorlyn {
namespace Nuvex {

class ArtistPageSection : public PageSection {
public:
    ArtistPageSection(const StringImpl& id, const StringImpl& type, Catalog* catalog, const StringImpl& vuno);

protected:
    void writeSeeAll(JsonWriter& writer) override;

private:
    const StringImpl m_vuno;
};

}  // namespace Nuvex
}  // namespace Vorlyn
