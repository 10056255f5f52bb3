#pragma once
// The common part of the two landing pages whose sections are top lists of one category of the
// genre tree (Popular, NewToNuvex): the chosen category, stored across runs and shared by every
// customer ("*.NuvexCatalog.<component>.<object id>": a boost binary archive of PersistedData at
// class version 0, name then id); the page's state; the getTop calls and their answers.
//
// State sent with Update, by flag bits: "title" always; 1 "currentCategory" {"name", "id"}; 2
// "categories" (the top-level genres); 4 "state"; 8 announces every held section again first.
// A page starts on the stored category (on "All_Genres"/"0" when none is stored), sends everything
// and fetches its lists: from the broker's response cache while an answer of the category is fresh
// there, else from the browse service, 24 albums, songs and playlists per request. A category
// change is stored at once, withdraws the sections and fetches again; a load of the genre tree
// sends the category lists again. Nothing is fetched otherwise (a Refresh only sends again).
//
// Answers: only the answer to a request the page has pending is taken; any other (one a category
// change replaced, or one meant for no request) is logged ("answerForAnotherRequest") and dropped,
// so one category's lists are never shown or cached under another's. A taken answer of status 200
// that is a JSON object fills the sections and is cached for its lifetime (300 s when it gives
// none); any other answer, and a failed call, is logged and makes the state "queryFailed". A
// cached text that no longer reads as an object is logged ("cachedTopListUnusable") and fetched
// anew.
//
// Made through the subclass's create(), which starts the work once a reference holds the page. The
// page's Destroy ends its calls and has the broker let it go; close() ends them without that.
// Thread: the browser's UI thread (TID_UI): answers are brought there.

#include <cstdint>
#include <string>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "catalogue/browser/BrowseTamrel.h"
#include "catalogue/browser/CategoryPage.h"
#include "net/TamrelResponseClient.h"
#include "storage/StorageObject.h"

namespace Vorlyn {
namespace Nuvex {

class TopListPage : public CategoryPage, public TamrelResponseClient, public StorageObject {
public:
    // The stored category.
    struct PersistedData {
        StringImpl name;
        StringImpl id;

        template <class Archive>
        void serialize(Archive& archive, const unsigned int /*version*/) {
            archive& name& id;
        }
    };

    ~TopListPage() override;

    void sendObjectUpdate(uint32_t flags) override;
    void setPageCategory(const StringImpl& categoryId, const StringImpl& categoryName) override;
    void onDestroyObject() override;
    // Stops the page: no call in flight answers any more, no new one is sent.
    void close();

    void OnTamrelResponse(const std::wstring& requestId, rapidjson::Document& document, HTTPStatus::Code httpStatus,
                          int ttl) override;
    void OnTamrelError(const std::wstring& requestId, rapidjson::Document& document, cef_errorcode_t errorCode,
                       HTTPStatus::Code httpStatus) override;

    const PersistedData& currentCategory() const { return m_persisted; }
    LoadState pageLoadState() const { return m_loadState; }

protected:
    // `component`: the storage component of the stored category.
    TopListPage(const std::string& id, const std::string& component, Catalog* catalog);
    // Registers with the router, follows the genre tree and loads the stored category.
    void start();

    // Fetches (or serves from the cache) the lists of the current category.
    virtual void requestData() = 0;
    // The rank type of the pending request `requestId`; false when none is pending under that id.
    virtual bool pendingRank(const std::wstring& requestId, RankType& rankType) const = 0;
    // A taken answer of the rank type, a JSON object.
    virtual void acceptAnswer(const rapidjson::Value& document, RankType rankType) = 0;
    // The response cache key of the current category's answer of the rank type.
    virtual std::string cacheKey(RankType rankType) const = 0;
    // Has the broker let the page go (the last thing the page's Destroy does).
    virtual void release() = 0;

    // The cached answer under `key` when it is fresh and an object; false otherwise.
    bool readCachedAnswer(const std::string& key, rapidjson::Document& document);
    // Asks the browse service for the current category's lists of the rank type; the request id,
    // empty when nothing was sent (no customer signed in, or the page is closed).
    StringImpl requestTopLists(RankType rankType);
    // Moves to "loaded" (and sends the state) unless the page is there.
    void setLoaded();

    PersistedData m_persisted;

private:
    // Whether the answer to `requestId` is taken: the page is open and has it pending (its rank type
    // in `rankType`); any other is logged.
    bool isPending(const std::wstring& requestId, RankType& rankType);
    void failed();

    void deserialize(const StorageItem& item) override;
    void serialize(StorageItem& item) override;
    void onDataLoaded() override;
    void onDataNotFound() override;

    CefRefPtr<BrowseTamrel> m_browseClient;
    boost::signals2::scoped_connection m_hierarchyConnection;
    // From start() until the page's Destroy gives its names up.
    bool m_registered = false;
};

}  // namespace Nuvex
}  // namespace Vorlyn
