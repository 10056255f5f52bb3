#pragma once
// The catalogue search page ("Nuvex_SearchResults") for one keyword: one search of the browse
// service for 24 artists, stations, songs, albums and playlists, each list that found anything
// shown as a section (SearchResultsPageSection) at its fixed position: 0 artists, 1 stations,
// 2 songs, 3 albums, 4 playlists. Its state: {"title": "Nuvex_SearchResults", "state", "keyword"}.
// A new keyword withdraws every section and searches again; a Refresh searches again and keeps
// what is shown until the answer, which fills the sections held at its positions in place. Only
// the answer to the latest search counts: one that a new keyword or a later Refresh replaced is
// logged ("supersededResponse") and dropped. A failed search, another status than 200 and an
// answer that does not read as a search (an empty "queryID") show "queryFailed".
// The broker holds one at a time. Destroy lets the search go and has the broker drop the object;
// detach() is the same end for an object the broker replaces without a Destroy (the page was made
// anew): it leaves the router, its sections go, no answer reaches it any more.
// Made through create(), which sends the first search once a reference holds the object.
// Thread: the browser's UI thread (TID_UI): answers are brought there.

#include <cstdint>
#include <string>

#include "catalogue/browser/BaseObject.h"
#include "catalogue/browser/BrowseTamrel.h"
#include "catalogue/browser/CatalogTypes.h"
#include "catalogue/ObjectMessageInterfaces.h"
#include "net/TamrelResponseClient.h"

namespace Vorlyn {
namespace Nuvex {

class SearchResults : public BaseObject, public SearchResultsMessageInterface, public TamrelResponseClient {
public:
    static const char kObjectId[];

    static CefRefPtr<SearchResults> create(const StringImpl& keyword, Catalog* catalog);
    ~SearchResults() override;

    // Ends the object for a broker that lets it go without a Destroy; no message is sent.
    void detach();
    // Sends the state when `flags` holds 2 (0xffff: everything).
    void sendObjectUpdate(uint32_t flags);
    void requestSearch();

    void onDestroyObject() override;
    void onRefreshObject() override;
    void onChangeKeyword(const std::string& keyword) override;
    void OnTamrelResponse(const std::wstring& requestId, rapidjson::Document& document, HTTPStatus::Code httpStatus,
                          int ttl) override;
    void OnTamrelError(const std::wstring& requestId, rapidjson::Document& document, cef_errorcode_t errorCode,
                       HTTPStatus::Code httpStatus) override;

    const StringImpl& currentKeyword() const { return m_keyword; }
    LoadState loadState() const { return m_state; }

private:
    SearchResults(const StringImpl& keyword, Catalog* catalog);
    // False, logged, for an answer to a search that is no longer the pending one.
    bool isPendingAnswer(const std::wstring& requestId);
    void showResults(const SearchResultsEntry& entry);
    // The section at `index`: filled in place when held, else made when the list found anything.
    void setSection(int32_t index, ItemType itemType, const StringImpl& total, const std::string& items, bool empty);
    // Lets the search client go and leaves the router; once only.
    void close();

    CefRefPtr<BrowseTamrel> m_browseClient;
    std::wstring m_pendingRequestId;
    StringImpl m_keyword;
    LoadState m_state = LOADING;
    bool m_closed = false;

    IMPLEMENT_REFCOUNTING(SearchResults);
};

}  // namespace Nuvex
}  // namespace Vorlyn
