#pragma once
// Fetches the artist explorer's page data for one artist: one GET, without signing, cookies or
// retries, of "https://<current store domain>/gp/tonvik/explorer-artist/<contributor vuno>", the
// vuno percent-encoded as one path segment (dots too), so that no vuno can name another path on
// the store host. A 200 answer's body goes to the artist; any other end is logged
// ("OnArtistExplorerError") and told to the artist as a failure. The client and its artist hold
// each other until the artist lets it go.
// Made through create(), which sends the request once a reference holds the client.
// Thread: the browser's UI thread (TID_UI): answers are brought there.

#include <vector>

#include "catalogue/browser/CatalogEntries.h"
#include "net/URLRequest.h"
#include "net/URLRequestClient.h"

namespace Vorlyn {
namespace Nuvex {

class Artist;

class ArtistExplorerClient : public URLRequestClient {
public:
    // The bound of an answer (see URLRequest), far above any artist's page data.
    static constexpr size_t kMaxAnswerBytes = size_t(4) << 20;

    static CefRefPtr<ArtistExplorerClient> create(CefRefPtr<Artist> artist);
    ~ArtistExplorerClient() override;

    // The explorer's URL for `contributorVuno` on the current store domain.
    static CefString explorerUrl(const StringImpl& contributorVuno);
    // Drops the request in flight: its answer no longer comes, and the client lets go of it.
    void cancel();

    void OnRequestComplete(CefRefPtr<URLRequest> request, const std::vector<char>& responseData) override;
    void OnRequestError(CefRefPtr<URLRequest> request, cef_errorcode_t errorCode, HTTPStatus::Code httpStatus,
                        const std::vector<char>& responseData) override;

private:
    explicit ArtistExplorerClient(CefRefPtr<Artist> artist) : m_artist(artist) {}
    void handleComplete(HTTPStatus::Code status, const std::string& body);
    void handleError(cef_errorcode_t errorCode, HTTPStatus::Code status, const std::string& body);

    CefRefPtr<URLRequest> m_request;
    CefRefPtr<Artist> m_artist;

    IMPLEMENT_REFCOUNTING(ArtistExplorerClient);
};

}  // namespace Nuvex
}  // namespace Vorlyn
