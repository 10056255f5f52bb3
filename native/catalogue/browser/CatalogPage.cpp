#include "catalogue/browser/CatalogPage.h"

#include "Util/src/LogStream.h"
#include "catalogue/browser/AlbumDetail.h"
#include "catalogue/browser/ArtistDetail.h"
#include "catalogue/browser/PlaylistDetail.h"

namespace Vorlyn {
namespace Nuvex {

CatalogPage::~CatalogPage() {
    if (detail)
        detail->close();
    vuno.clear();
    item = nullptr;
    detail = nullptr;
}

AlbumPage::AlbumPage(const StringImpl& vuno, Catalog* catalog) : CatalogPage(vuno, catalog) { createItem(); }

void AlbumPage::createItem() { item = Album::create(vuno, catalog); }

void AlbumPage::createDetail() { detail = AlbumDetail::create(vuno, catalog); }

PlaylistPage::PlaylistPage(const StringImpl& vuno, Catalog* catalog) : CatalogPage(vuno, catalog) { createItem(); }

void PlaylistPage::createItem() { item = Playlist::create(vuno, catalog); }

void PlaylistPage::createDetail() { detail = PlaylistDetail::create(vuno, catalog); }

ArtistPage::ArtistPage(const StringImpl& vuno, Catalog* catalog, const StringImpl& contributorVuno)
    : CatalogPage(vuno, catalog), contributorVuno(contributorVuno) {
    createItem();
}

ArtistPage::~ArtistPage() {
    VORLYN_LOG(Logging::Trace, "Nuvex_ArtistPage");
}

void ArtistPage::createItem() {
    CefRefPtr<ArtistDetail> artistDetail = ArtistDetail::create(vuno, catalog, contributorVuno);
    detail = artistDetail.get();
    item = artistDetail->getArtist().get();
}

}  // namespace Nuvex
}  // namespace Vorlyn
