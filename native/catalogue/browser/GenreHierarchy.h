#pragma once
// The catalogue's two category trees (genres, playlist categories), fetched with one
// genreHierarchy call of the browse service and kept in the broker's response cache under
// "Nuvex_GenreHierarchy_<marketplace>". Only a complete answer (both trees) replaces the held
// trees; the genre tree then starts with allGenresEntry, and the change signal fires. Each load,
// good or not, schedules the next fetch after the answer's lifetime (a day when the service gives
// 0; the remaining lifetime for a cached answer), each failed call one after five minutes; a change
// of marketplace fetches at once. Nothing is fetched while the catalogue feature is off or while a
// call is pending; no customer signed in means no call (the next getGenreData on empty trees tries
// again).
// The broker makes one and calls close() before letting it go: the browse client holds this
// object as its answers' target. A scheduled fetch holds only a weak handle and does nothing once
// the object is gone.
// Thread: the browser's UI thread (TID_UI): answers and scheduled fetches are brought there.

#include <cstdint>
#include <memory>
#include <string>

#include <boost/signals2/connection.hpp>

#include "Util/src/Observable.h"
#include "catalogue/browser/BrowseTamrel.h"
#include "catalogue/browser/GenreData.h"
#include "net/TamrelResponseClient.h"

namespace Vorlyn {
namespace Nuvex {

class Catalog;

class GenreHierarchy : public TamrelResponseClient, public Observable<boost::signals2::signal<void()>> {
public:
    explicit GenreHierarchy(Catalog* catalog);
    ~GenreHierarchy() override;

    // The held trees; fetches first (from the cache at once when it can) when both are empty.
    const GenreData& getGenreData();
    void requestHierarchy();
    // "Nuvex_GenreHierarchy_" + the customer's current marketplace id.
    static std::string cacheKey();
    // Stops fetching: no call in flight answers any more, and the browse client is let go.
    void close();

    void OnTamrelResponse(const std::wstring& requestId, rapidjson::Document& document, HTTPStatus::Code httpStatus,
                          int ttl) override;
    void OnTamrelError(const std::wstring& requestId, rapidjson::Document& document, cef_errorcode_t errorCode,
                       HTTPStatus::Code httpStatus) override;

private:
    void loadHierarchy(const rapidjson::Value& document, int64_t lifetime);
    void onCustomerInfoChanged();
    // Posts requestHierarchy to TID_UI after `delayMs`, unless one is scheduled already.
    void scheduleRefresh(int64_t delayMs);

    Catalog* const m_catalog;
    CefRefPtr<BrowseTamrel> m_browseClient;
    std::wstring m_pendingRequestId;
    std::string m_marketplaceId;
    std::string m_responseJson;
    GenreData m_genreData;
    boost::signals2::scoped_connection m_customerConnection;
    bool m_refreshScheduled = false;
    std::shared_ptr<char> m_alive;

    IMPLEMENT_REFCOUNTING(GenreHierarchy);
};

}  // namespace Nuvex
}  // namespace Vorlyn
