#pragma once
// The catalogue's entries as the browse service describes them: albums, tracks, playlists, the
// artists of a search and an artist's details, and a whole search answer. Each text member bears
// the name of the JSON member that fills it and holds whatever scalar the service sent, as text
// (numbers as their decimal text, booleans "true" or "false"); only the page writers give a text
// a meaning (CatalogWriters.h). Default construction leaves every text and list empty.
// Thread: plain values.

#include <vector>

#include "Util/src/StringImpl.h"
#include "stations/StationsData.h"

namespace Vorlyn {
namespace Nuvex {

typedef Foundation::WString StringImpl;

// The album of a track.
struct PartialAlbumEntry {
    StringImpl title;
    StringImpl vuno;
    StringImpl image;
};

// The artist of an album or a track.
struct PartialArtistEntry {
    StringImpl name;
    StringImpl vuno;
    std::vector<StringImpl> contributorVunos;
};

struct PurchaseEntry {
    StringImpl price;
    StringImpl currency;
    StringImpl owned;
    std::vector<StringImpl> deliveryRestrictions;
};

struct ReviewEntry {
    StringImpl average;
    StringImpl total;
    StringImpl fiveStar;
    StringImpl fourStar;
    StringImpl threeStar;
    StringImpl twoStar;
    StringImpl oneStar;
};

struct ProductDetailsEntry {
    StringImpl label;
    StringImpl merchantId;
    StringImpl merchantName;
    StringImpl primaryGenreName;
    StringImpl primaryGenre;
    StringImpl sellerOfRecordId;
};

struct TrackEntry {
    StringImpl duration;
    StringImpl title;
    StringImpl trackNum;
    StringImpl discNum;
    StringImpl genreName;
    StringImpl vuno;
    StringImpl isTavikItem;
    StringImpl isInLibrary;
    StringImpl hasLyrics;
    StringImpl originalReleaseDate;
    StringImpl popularity;
    PartialAlbumEntry album;
    PartialArtistEntry artist;
    PurchaseEntry purchase;
};

struct AlbumEntry {
    StringImpl vuno;
    StringImpl duration;
    StringImpl image;
    StringImpl isInLibrary;
    StringImpl isTavikItem;
    StringImpl title;
    StringImpl trackCount;
    StringImpl originalReleaseDate;
    StringImpl streetDate;
    StringImpl merchantReleaseDate;
    PartialArtistEntry artist;
    ReviewEntry reviews;
    ProductDetailsEntry productDetails;
    PurchaseEntry purchase;
    std::vector<TrackEntry> tracks;  // from the album object's array member, whatever its name
};

struct PlaylistEntry {
    StringImpl vuno;
    StringImpl duration;
    StringImpl image;
    StringImpl bannerImage;
    StringImpl isInLibrary;
    StringImpl title;
    StringImpl trackCount;
    StringImpl description;
    StringImpl curatedBy;
    std::vector<StringImpl> authors;
    ReviewEntry reviews;
    std::vector<TrackEntry> trackList;
};

// An artist's details: its tracks and albums.
struct ArtistEntry {
    std::vector<TrackEntry> trackList;
    std::vector<AlbumEntry> albumList;
};

// An artist as a search answer lists it.
struct SearchArtistEntry {
    StringImpl name;
    StringImpl vuno;
    StringImpl contributorVuno;
    StringImpl imageFull;
    StringImpl dmid;
};

struct SearchResultsEntry {
    // The number of hits of one kind of item, over every page of the search.
    struct TotalCountEntry {
        struct TotalResultCountEntry {
            StringImpl totalResultCount;
        };
        TotalResultCountEntry track;
        TotalResultCountEntry album;
        TotalResultCountEntry playlist;
        TotalResultCountEntry station;
    };

    std::vector<SearchArtistEntry> artistList;
    std::vector<TrackEntry> trackList;
    std::vector<AlbumEntry> albumList;
    std::vector<PlaylistEntry> playlistList;
    std::vector<Stations::Station> stationList;
    StringImpl customerId;
    StringImpl queryID;
    StringImpl stationTotalHits;
    TotalCountEntry totalCount;
};

}  // namespace Nuvex
}  // namespace Vorlyn
