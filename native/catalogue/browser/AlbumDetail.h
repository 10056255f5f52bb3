#pragma once
// An album's detail: the recommendations that follow adding the album to the library, one
// section (AddToLibraryClient, asked once when the detail is made).
// Made through create(), which starts the request once a reference holds the detail.
// Thread: the browser's UI thread (TID_UI).

#include "catalogue/browser/AddToLibraryClient.h"
#include "catalogue/browser/CatalogDetail.h"

namespace Vorlyn {
namespace Nuvex {

class AlbumDetail : public CatalogDetail {
public:
    static CefRefPtr<AlbumDetail> create(const StringImpl& vuno, Catalog* catalog);
    ~AlbumDetail() override;
    void close() override;

    CefRefPtr<AddToLibraryClient> getAddToLibraryClient() const { return m_addToLibraryClient; }

private:
    AlbumDetail(const StringImpl& vuno, Catalog* catalog) : CatalogDetail(vuno, catalog) {}

    CefRefPtr<AddToLibraryClient> m_addToLibraryClient;

    IMPLEMENT_REFCOUNTING(AlbumDetail);
};

}  // namespace Nuvex
}  // namespace Vorlyn
