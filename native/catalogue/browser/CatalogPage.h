#pragma once
// The broker's holder of what the browser process keeps about one vuno: the item model (album,
// playlist or artist) and its detail model. An album or playlist page makes its item at once and
// its detail when the page first asks for it; an artist page makes the artist's detail at once,
// whose artist is the page's item. Dropping the page ends the calls its detail has in flight, then
// drops the item, then the detail.
// Thread: the browser's UI thread (TID_UI).

#include "catalogue/browser/CatalogDetail.h"
#include "catalogue/browser/CatalogItem.h"

namespace Vorlyn {
namespace Nuvex {

class Catalog;

class CatalogPage : public virtual CefBase {
public:
    CatalogPage(const StringImpl& vuno, Catalog* catalog) : m_vuno(vuno), m_catalog(catalog) {}
    ~CatalogPage() override;
    CatalogPage(const CatalogPage&) = delete;
    CatalogPage& operator=(const CatalogPage&) = delete;

    virtual void createDetail() = 0;

    CefRefPtr<CatalogDetail> detail;
    CefRefPtr<CatalogItem> item;

protected:
    virtual void createItem() = 0;

    StringImpl m_vuno;
    Catalog* const m_catalog;
};

class AlbumPage : public CatalogPage {
public:
    AlbumPage(const StringImpl& vuno, Catalog* catalog);
    void createDetail() override;

private:
    void createItem() override;
    IMPLEMENT_REFCOUNTING(AlbumPage);
};

class PlaylistPage : public CatalogPage {
public:
    PlaylistPage(const StringImpl& vuno, Catalog* catalog);
    void createDetail() override;

private:
    void createItem() override;
    IMPLEMENT_REFCOUNTING(PlaylistPage);
};

class ArtistPage : public CatalogPage {
public:
    ArtistPage(const StringImpl& vuno, Catalog* catalog, const StringImpl& contributorVuno);
    ~ArtistPage() override;
    // The detail exists from the page's making.
    void createDetail() override {}

private:
    void createItem() override;

    StringImpl m_contributorVuno;
    IMPLEMENT_REFCOUNTING(ArtistPage);
};

}  // namespace Nuvex
}  // namespace Vorlyn
