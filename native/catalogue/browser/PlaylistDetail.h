#pragma once
// A playlist's detail: one section, the most popular playlists (a top list of playlists by
// popularity, 24 items). The answer is shared by every playlist detail through the broker
// (lastTopPlaylists): a detail made after one arrived shows it without asking again. After its
// one answer, good or not, the detail lets its browse client go.
// Made through create(), which sends the request once a reference holds the detail.
// Thread: the browser's UI thread (TID_UI): answers are brought there.

#include "catalogue/browser/BrowseTamrel.h"
#include "catalogue/browser/CatalogDetail.h"
#include "net/TamrelResponseClient.h"

namespace Vorlyn {
namespace Nuvex {

class PlaylistDetail : public CatalogDetail, public TamrelResponseClient {
public:
    static CefRefPtr<PlaylistDetail> create(const StringImpl& vuno, Catalog* catalog);
    void close() override;

    void OnTamrelResponse(const std::wstring& requestId, rapidjson::Document& document, HTTPStatus::Code httpStatus,
                          int ttl) override;
    void OnTamrelError(const std::wstring& requestId, rapidjson::Document& document, cef_errorcode_t errorCode,
                       HTTPStatus::Code httpStatus) override;

private:
    PlaylistDetail(const StringImpl& vuno, Catalog* catalog) : CatalogDetail(vuno, catalog) {}
    void start();

    CefRefPtr<BrowseTamrel> m_browseClient;

    IMPLEMENT_REFCOUNTING(PlaylistDetail);
};

}  // namespace Nuvex
}  // namespace Vorlyn
