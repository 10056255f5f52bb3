/*
 * Builds the item and detail models of a page and takes them down again. Each concrete constructor
 * calls its own createItem(); album and playlist details wait for createDetail(), while an artist
 * page gets both models in one step.
 */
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
    m_vuno.clear();
    item = nullptr;
    detail = nullptr;
}

// createItem() is called here and not in the CatalogPage constructor, where the call would reach
// the pure virtual of the base.
AlbumPage::AlbumPage(const StringImpl& vuno, Catalog* catalog) : CatalogPage(vuno, catalog) { createItem(); }

void AlbumPage::createItem() { item = Album::create(m_vuno, m_catalog); }

void AlbumPage::createDetail() { detail = AlbumDetail::create(m_vuno, m_catalog); }

PlaylistPage::PlaylistPage(const StringImpl& vuno, Catalog* catalog) : CatalogPage(vuno, catalog) { createItem(); }

void PlaylistPage::createItem() { item = Playlist::create(m_vuno, m_catalog); }

void PlaylistPage::createDetail() { detail = PlaylistDetail::create(m_vuno, m_catalog); }

ArtistPage::ArtistPage(const StringImpl& vuno, Catalog* catalog, const StringImpl& contributorVuno)
    : CatalogPage(vuno, catalog), m_contributorVuno(contributorVuno) {
    createItem();
}

ArtistPage::~ArtistPage() {
    VORLYN_LOG(Logging::Trace, "Nuvex_ArtistPage");
}

// The detail comes first because it owns the way to the artist; both members then refer to models
// from the same ArtistDetail.
void ArtistPage::createItem() {
    CefRefPtr<ArtistDetail> artistDetail = ArtistDetail::create(m_vuno, m_catalog, m_contributorVuno);
    detail = artistDetail.get();
    item = artistDetail->getArtist().get();
}

}  // namespace Nuvex
}  // namespace Vorlyn
