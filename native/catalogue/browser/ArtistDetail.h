#pragma once
// An artist's detail: its top songs (section 0, "Top_Nuvex_Songs") and albums (1,
// "Albums_In_Nuvex") from the browse service's artistDetails (24 albums, 16 songs, by
// popularity), and the playlists (2) and stations (3) that a search for the artist's name finds.
// Both answers are cached three days (or their own lifetime) under "artistDetails_<vuno>" and
// "artistSearch_<vuno>". It makes the artist's item (Artist) and feeds it the name and
// contributor vuno found in the details (the first album, else the first song, by that artist),
// and the detail's state: loaded once both answers were handled, failed on any failed call. Details
// that name no artist leave nothing to search for: the search counts as done. An answer that is
// not what the service sends (not an object, a list of the wrong type) is logged and not used.
// It answers its own messages: after Destroy it sends nothing more (answers in flight still
// arrive) and a Refresh only logs; the end of its page ends the calls in flight.
// Made through create(), which starts the work once a reference holds the detail.
// Thread: the browser's UI thread (TID_UI): answers are brought there.

#include <string>

#include "catalogue/browser/Artist.h"
#include "catalogue/browser/BrowseTamrel.h"
#include "catalogue/browser/CatalogDetail.h"
#include "net/TamrelResponseClient.h"

namespace Vorlyn {
namespace Nuvex {

class ArtistDetail : public CatalogDetail, public TamrelResponseClient {
public:
    static CefRefPtr<ArtistDetail> create(const StringImpl& vuno, Catalog* catalog, const StringImpl& contributorVuno);

    CefRefPtr<Artist> getArtist() const { return m_artist; }
    void requestData();

    void close() override;
    void onDestroyObject() override;
    void onRefreshObject() override;
    void OnTamrelResponse(const std::wstring& requestId, rapidjson::Document& document, HTTPStatus::Code httpStatus,
                          int ttl) override;
    void OnTamrelError(const std::wstring& requestId, rapidjson::Document& document, cef_errorcode_t errorCode,
                       HTTPStatus::Code httpStatus) override;

private:
    ArtistDetail(const StringImpl& vuno, Catalog* catalog, const StringImpl& contributorVuno);
    void loadSearch();
    void requestSearch();
    void checkLoaded();
    void failed();
    bool processArtistDetailsResponse(const rapidjson::Value& document);
    void processSearchResponse(const rapidjson::Value& document);
    // The first album (else song) whose artist is this one gives the name and contributor vuno.
    void findArtist(const ArtistEntry& entry);
    void setName(const StringImpl& name);
    void setContributorVuno(const StringImpl& contributorVuno);
    void buildSections(const ArtistEntry& entry);
    void setEntrySection(int32_t index, const std::string& items, const wchar_t* type, const wchar_t* title);
    void setSearchSection(int32_t index, ItemType itemType, const wchar_t* title, const StringImpl& total,
                          const std::string& items, bool empty);

    StringImpl m_contributorVuno;
    StringImpl m_name;
    CefRefPtr<BrowseTamrel> m_browseClient;
    std::wstring m_artistDetailsRequestId;
    std::wstring m_searchRequestId;
    int m_detailsLoaded = 0;
    int m_searchLoaded = 0;
    bool m_destroyed = false;
    CefRefPtr<Artist> m_artist;

    IMPLEMENT_REFCOUNTING(ArtistDetail);
};

}  // namespace Nuvex
}  // namespace Vorlyn
