#pragma once
// The base of the browse lists ("Nuvex_BrowseData"): one long list of catalogue items of one kind
// that the page's see-all view fills page by page as the user scrolls. It keeps the paging: the
// results still wanted (48 at first), the offset of the next result (the number delivered), the
// total the list can reach (-1 while its end is open) and the count of the last request, asking the
// service 24 at a time until the wanted results came, the total is reached or a page comes back
// short, which ends the list (the total becomes the offset). The page's RequestMoreData wants more
// (a negative count counts as 0): at once when idle (at least 24), else added to what is wanted
// (at most 24). A Refresh clears the page's results and starts again at offset 0.
// The first page comes from the response cache when the section that opened the list stored one
// (its "cacheKey"), then the service goes on from there; a cached text that is not a JSON array is
// logged ("cachedPageUnusable") and the list starts from the service.
// Only the answer to the pending request counts: one that a Refresh or a category change replaced
// is logged ("supersededResponse") and dropped. A failed request shows "queryFailed" and keeps
// what is wanted, so that fetching resumes on the next Refresh.
// The broker holds one at a time. Destroy lets the client go, leaves the router and has the broker
// drop the list; detach() is the same end for a list the broker replaces without a Destroy (the
// page was made anew). Subclasses are made through their create(), which runs start().
// Thread: the browser's UI thread (TID_UI): answers are brought there.

#include <cstdint>
#include <string>

#include <rapidjson/document.h>

#include "catalogue/browser/BaseObject.h"
#include "catalogue/browser/CatalogTypes.h"
#include "catalogue/browser/CatalogWriters.h"
#include "catalogue/ObjectMessageInterfaces.h"
#include "catalogue/browser/UiThreadResponseClient.h"
#include "net/TamrelResponseClient.h"

namespace Vorlyn {
namespace Nuvex {

class BrowseData : public BaseObject, public BrowseDataMessageInterface, public TamrelResponseClient {
public:
    static const char kObjectId[];
    static constexpr int32_t kPageSize = 24;
    static constexpr uint32_t kFirstWanted = 48;

    ~BrowseData() override;

    // Ends the list for a broker that lets it go without a Destroy; no message is sent.
    void detach();
    // One request for the next page: up to 24 of the results wanted, from `m_offset`.
    void requestData();
    // {"browseType", "title", "state", <the subclass's members>}.
    void sendObjectUpdate();

    void onDestroyObject() override;
    void onRefreshObject() override;
    void onRequestMoreData(int32_t numItems) override;
    void OnTamrelError(const std::wstring& requestId, rapidjson::Document& document, cef_errorcode_t errorCode,
                       HTTPStatus::Code httpStatus) override;

    LoadState loadState() const { return m_state; }
    const StringImpl& listTitle() const { return m_title; }
    uint32_t wanted() const { return m_wantedCount; }
    int32_t nextOffset() const { return m_offset; }
    const std::wstring& pendingRequest() const { return m_pendingRequestId; }
    int32_t listTotal() const { return m_total; }

protected:
    BrowseData(const StringImpl& title, const StringImpl& cacheKey, int32_t total, Catalog* catalog);

    // The browse type the page opened the list with, and the log component.
    virtual const char* browseType() const = 0;
    virtual const char* component() const = 0;
    // Sends the request for `m_requestedCount` results from `m_offset`; its id, empty when nothing
    // was sent (no client, or the client refused).
    virtual std::wstring sendRequest() = 0;
    virtual void makeClient() = 0;
    // Ends the calls in flight and lets the client go.
    virtual void closeClient() = 0;

    // Makes the client, joins the router and starts the first page: from the cache with
    // `fromCache`, else the service.
    void start(bool fromCache);
    // Counts a page of `received` results delivered and asks for the next while more are wanted.
    void advance(uint32_t received);
    // True for the pending request's answer, which is then no longer pending; false, logged, else.
    bool takeAnswer(const std::wstring& requestId);
    // As takeAnswer, and false too for another status than 200: then "queryFailed", logged and sent.
    bool takeAnswerOf200(const std::wstring& requestId, const rapidjson::Value& document,
                         HTTPStatus::Code httpStatus);
    // The list ends at the current offset (a later RequestMoreData asks from there again).
    void endHere();
    // The results at the current offset.
    void sendResults(const std::string& json);
    // An "OnTamrelResponseError" record of an answer the list cannot use.
    void logRefusedAnswer(const std::wstring& requestId, const rapidjson::Value& document,
                          HTTPStatus::Code httpStatus);
    virtual void writeMembers(JsonWriter& writer) = 0;
    void writeOffset(JsonWriter& writer);
    // "categories" and "currentCategory" of a list that follows a category.
    void writeCategory(JsonWriter& writer, HierarchyType type, const StringImpl& categoryId,
                       const StringImpl& categoryName);
    // Sets the category and starts over when the genre data names `categoryId`; logged else.
    bool changeCategory(const std::string& categoryId, StringImpl& heldId, StringImpl& heldName);

    StringImpl m_title;
    const StringImpl m_cacheKey;
    LoadState m_state = LOADING;
    int32_t m_requestedCount = 0;
    uint32_t m_wantedCount = kFirstWanted;
    int32_t m_offset = 0;
    // The total the list was made with, and the one it can reach now.
    const int32_t m_givenTotal;
    int32_t m_total;
    std::wstring m_pendingRequestId;

private:
    void loadFromCache();
    void close();

    bool m_closed = false;
};

// A browse list that asks the service through a client of the class `Client` (a Tamrel), whose
// answers are brought to the UI thread.
template <class Client>
class BrowseListOf : public BrowseData {
protected:
    using BrowseData::BrowseData;

    void makeClient() override { m_client = new Client(new UiThreadResponseClient(this)); }
    void closeClient() override {
        if (m_client)
            m_client->cancelPendingCalls();
        m_client = nullptr;
    }

    CefRefPtr<Client> m_client;
};

// The list `key` of `document` when it is an array, else null.
const rapidjson::Value* arrayMember(const rapidjson::Value& document, const char* key);

}  // namespace Nuvex
}  // namespace Vorlyn
