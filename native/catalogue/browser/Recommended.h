#pragma once
// The recommendations landing page ("Nuvex_Recommended"): the signed-in customer's recommendation
// widgets (getBrowseRecommendations, 24 items a widget), one section per widget ("Nuvex_Recommended"
// + widget id) at the next free position in the answer's order. A widget that a later answer
// repeats updates its section in place; one it leaves out keeps its section. Each answer is cached
// under the asking customer ("Nuvex_Recommended" + customer id) for its lifetime (an hour when the service gives
// 0), also one without a widget (but not a body that is not JSON); a cached answer with a widget is
// shown without asking. The art of every recommended item is handed to the art cache's prefetch.
// State {"title": "Nuvex_Recommended", "state"}: "loading" until an answer with a widget,
// "loaded" from then, "queryFailed" after a failed call. Only the last request sent counts: the
// answer or failure of one that a Refresh replaced is logged ("supersededResponse") and dropped.
// A Refresh fetches (cache first) and sends the state; a repeated request of the broker asks for
// everything (sendObjectUpdate, LandingPage.h). Destroy (or the broker's end) closes the page, no
// call answers any more, and the broker lets it go.
// Made through create(), which fetches and sends the state once a reference holds the page.
// Thread: the browser's UI thread (TID_UI): answers are brought there.

#include <cstdint>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "catalogue/browser/BrowseRecEntry.h"
#include "catalogue/browser/LandingPage.h"
#include "catalogue/browser/MusicRecsTamrel.h"

namespace Vorlyn {
namespace Nuvex {

class Recommended : public LandingPage {
public:
    static CefRefPtr<Recommended> create(Catalog* catalog);

    void close() override;

    void onRefreshObject() override;
    void onDestroyObject() override;
    void OnTamrelResponse(const std::wstring& requestId, rapidjson::Document& document, HTTPStatus::Code httpStatus,
                          int ttl) override;
    void OnTamrelError(const std::wstring& requestId, rapidjson::Document& document, cef_errorcode_t errorCode,
                       HTTPStatus::Code httpStatus) override;

private:
    explicit Recommended(Catalog* catalog);
    void requestData();
    // Shows the widgets of an answer; false when it holds none (nothing changes then).
    bool processResponse(const rapidjson::Value& document);
    void addWidgetSection(const BrowseRecEntry& widget);
    // "Nuvex_Recommended" + the current customer's id.
    static std::string cacheKey();
    // False (logged) for a request other than the one pending.
    bool isPending(const std::wstring& requestId, const char* what);
    void failed();

    CefRefPtr<MusicRecsTamrel> m_recsClient;
    std::wstring m_pendingRequestId;
    // The cache key of the customer who asked.
    std::string m_pendingCacheKey;
    std::vector<BrowseRecEntry> m_widgets;

    IMPLEMENT_REFCOUNTING(Recommended);
};

}  // namespace Nuvex
}  // namespace Vorlyn
