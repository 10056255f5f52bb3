#pragma once
// Fetches, once, the recommendations that follow an album added to the library
// (getAddToLibraryRecommendations, 2 to 24 items a widget) and hands the first widget of the
// answer to the album's detail. Whatever the end (a 200 answer with or without widgets, another
// status, an engine error, or nothing sent because no customer is signed in) it then lets the
// detail and its service client go; failures are logged.
// Made through create(), which sends the request once a reference holds the client.
// Thread: the browser's UI thread (TID_UI): answers are brought there.

#include <string>
#include <vector>

#include "catalogue/browser/BrowseRecEntry.h"
#include "catalogue/browser/MusicRecsTamrel.h"
#include "net/TamrelResponseClient.h"

namespace Vorlyn {
namespace Nuvex {

class CatalogDetail;

class AddToLibraryClient : public TamrelResponseClient {
public:
    static CefRefPtr<AddToLibraryClient> create(CefRefPtr<CatalogDetail> detail);
    ~AddToLibraryClient() override;

    void OnTamrelResponse(const std::wstring& requestId, rapidjson::Document& document, HTTPStatus::Code httpStatus,
                          int ttl) override;
    void OnTamrelError(const std::wstring& requestId, rapidjson::Document& document, cef_errorcode_t errorCode,
                       HTTPStatus::Code httpStatus) override;

    // Ends the call in flight, if any, and lets the detail go.
    void close();
    bool done() const { return !m_detail; }
    const std::vector<BrowseRecEntry>& getWidgets() const { return m_widgets; }

private:
    explicit AddToLibraryClient(CefRefPtr<CatalogDetail> detail) : m_detail(detail) {}
    void finish();

    CefRefPtr<CatalogDetail> m_detail;
    CefRefPtr<MusicRecsTamrel> m_musicRecsClient;
    std::wstring m_pendingRequest;
    std::vector<BrowseRecEntry> m_widgets;

    IMPLEMENT_REFCOUNTING(AddToLibraryClient);
};

}  // namespace Nuvex
}  // namespace Vorlyn
