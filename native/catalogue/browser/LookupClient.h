#pragma once
// Looks one album or playlist up in the catalogue (the browse service's lookup) for its item: one
// lookup at a time (a request while one is pending is skipped, logged "skippingRequestData"). A
// 200 answer goes to the item's lookupResponse; any other end (another status, an engine error, or
// no request sent because no customer is signed in) is logged and lets the item and the browse
// client go, so the next Refresh looks up again and a failed lookup keeps nothing alive. The item
// cancels its lookup when it is released: no answer reaches it afterwards, and nothing holds it.
// Thread: the browser's UI thread (TID_UI): answers are brought there.

#include <string>

#include "catalogue/browser/BrowseTamrel.h"
#include "net/TamrelResponseClient.h"

namespace Vorlyn {
namespace Nuvex {

class CatalogItem;

class LookupClient : public TamrelResponseClient {
public:
    explicit LookupClient(const StringImpl& vuno);
    ~LookupClient() override;

    void requestData(CefRefPtr<CatalogItem> item);
    // Cancels the lookup in flight, if any, and lets the item and the browse client go.
    void cancel();
    bool pending() const { return !m_pendingRequest.empty(); }

    void OnTamrelResponse(const std::wstring& requestId, rapidjson::Document& document, HTTPStatus::Code httpStatus,
                          int ttl) override;
    void OnTamrelError(const std::wstring& requestId, rapidjson::Document& document, cef_errorcode_t errorCode,
                       HTTPStatus::Code httpStatus) override;

private:
    void finish();

    const StringImpl m_vuno;
    CefRefPtr<CatalogItem> m_item;
    CefRefPtr<BrowseTamrel> m_browseClient;
    std::wstring m_pendingRequest;

    IMPLEMENT_REFCOUNTING(LookupClient);
};

}  // namespace Nuvex
}  // namespace Vorlyn
