// The page's JSON of catalogue entries and recommendation widgets, byte for byte: member order,
// which members are left out, and whether a flag is a JSON boolean or a string.
#include <gtest/gtest.h>

#include <rapidjson/stringbuffer.h>

#include <functional>
#include <string>

#include "catalogue/browser/BrowseRecEntry.h"
#include "catalogue/browser/CatalogWriters.h"

using namespace Vorlyn::Nuvex;

namespace {

// What `write` writes, as text.
std::string written(const std::function<void(JsonWriter&)>& write) {
    rapidjson::StringBuffer buffer;
    // The writer keeps a reference to the buffer, so the buffer is declared first and is destroyed
    // last.
    JsonWriter writer(buffer);
    write(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

// What a writer of one member writes inside an object of its own.
std::string member(const std::function<void(JsonWriter&)>& write) {
    // RapidJSON accepts a key only inside an object, so a writer of a single member can't run on a
    // bare writer. The braces also make silence visible: a writer that leaves its member out
    // yields "{}".
    return written([&](JsonWriter& writer) {
        writer.StartObject();
        write(writer);
        writer.EndObject();
    });
}

// The flags are spelled differently on purpose of comparison with kFullTrack: "True" and "TRUE"
// become the boolean true, "no" becomes false, and the library flag "true" stays a string. The
// delivery restriction is set here but has no counterpart in the expected text.
TrackEntry fullTrack() {
    TrackEntry t;
    t.duration = L"245";
    t.title = L"Song";
    t.trackNum = L"3";
    t.discNum = L"1";
    t.genreName = L"Rock";
    t.vuno = L"T1";
    t.isTavikItem = L"True";
    t.isInLibrary = L"true";
    t.hasLyrics = L"no";
    t.originalReleaseDate = L"2001-02-03";
    t.popularity = L"0.5";
    t.album.title = L"Album";
    t.album.vuno = L"AL1";
    // Image addresses lose their size part when written: "cover._SX300_.jpg" comes out as
    // "cover.jpg". The album, playlist, artist and widget tests rely on the same rule with other
    // sizes and with .png.
    t.album.image = L"https://images.tarsekimg.com/images/I/cover._SX300_.jpg";
    t.artist.name = L"Band \u00e9";
    t.artist.vuno = L"AR1";
    t.artist.contributorVunos = {L"c1", L"c2"};
    t.purchase.price = L"0.99";
    t.purchase.currency = L"EUR";
    t.purchase.owned = L"TRUE";
    t.purchase.deliveryRestrictions = {L"x"};
    return t;
}

// The album and playlist tests embed this same text, so a nested track has to be written exactly
// like one on its own. The artist's line is an ordinary literal because a raw one would keep
// \xC3\xA9 as eight characters instead of the two UTF-8 bytes of the accented letter.
const char kFullTrack[] =
    R"({"type":"track","vuno":"T1","title":"Song","duration":"245","trackNum":"3","discNum":"1","genreName":"Rock",)"
    R"("isTavikItem":true,"isInLibrary":"true","hasLyrics":false,"originalReleaseDate":"2001-02-03",)"
    R"("popularity":"0.5","album":{"title":"Album","vuno":"AL1","image":"https://images.tarsekimg.com/images/I/cover.jpg"},)"
    "\"artist\":{\"name\":\"Band \xC3\xA9\",\"vuno\":\"AR1\",\"contributorVunos\":[\"c1\",\"c2\"]},"
    R"("purchase":{"price":"0.99","currency":"EUR","owned":true}})";

TEST(CatalogWriters, ATrackWritesItsMembersInOrderAndItsLibraryFlagAsText) {
    EXPECT_EQ(written([](JsonWriter& w) { writeTrackEntry(fullTrack(), w); }), kFullTrack);

    // A track's library flag is copied as it was received, "TRUE" and "yes" included, and is left
    // out when it is empty or reads "false" in either spelling tried. It never turns into a JSON
    // boolean, unlike the same flag of an album or a playlist.
    const struct {
        const wchar_t* isInLibrary;
        const char* member;  // what the track then holds, "" for nothing
    } flags[] = {
        {L"true", R"("isInLibrary":"true",)"}, {L"TRUE", R"("isInLibrary":"TRUE",)"},
        {L"yes", R"("isInLibrary":"yes",)"},   {L"false", ""},
        {L"False", ""},                        {L"", ""},
    };
    for (const auto& c : flags) {
        // A track with nothing but the flag still writes its album and artist objects, the latter
        // with an empty contributor array, while the purchase disappears altogether.
        TrackEntry t;
        t.isInLibrary = c.isInLibrary;
        EXPECT_EQ(written([&](JsonWriter& w) { writeTrackEntry(t, w); }),
                  std::string(R"({"type":"track",)") + c.member + R"("album":{},"artist":{"contributorVunos":[]}})");
    }
}

TEST(CatalogWriters, AnAlbumWritesItsFlagsAsBooleansAndLeavesOutWhatIsEmpty) {
    AlbumEntry a;
    a.vuno = L"AL1";
    a.duration = L"600";
    a.image = L"https://images.tarsekimg.com/a._AA200_.png";
    // The same text that a track writes as "true" in quotes becomes a bare true in an album.
    a.isInLibrary = L"true";
    a.isTavikItem = L"TRUE";
    a.title = L"Album";
    a.trackCount = L"1";
    a.originalReleaseDate = L"1999";
    a.streetDate = L"2000";
    a.merchantReleaseDate = L"2001";
    a.artist.name = L"Band";
    a.reviews.average = L"4.5";
    a.reviews.total = L"12";
    // Star counts are not part of the written reviews, which hold the average and the total alone.
    a.reviews.fiveStar = L"10";
    a.productDetails.label = L"Label";
    a.productDetails.sellerOfRecordId = L"S";
    // The text "false" is a value, not an absence: it is enough to make the purchase object
    // appear, with owned false in it.
    a.purchase.owned = L"false";
    a.tracks = {fullTrack()};
    EXPECT_EQ(written([&](JsonWriter& w) { writeAlbumEntry(a, w); }),
              R"({"type":"album","vuno":"AL1","title":"Album","duration":"600","isTavikItem":true,"isInLibrary":true,)"
              R"("trackCount":"1","image":"https://images.tarsekimg.com/a.png","originalReleaseDate":"1999",)"
              R"("streetDate":"2000","merchantReleaseDate":"2001","reviews":{"average":"4.5","total":"12"},)"
              R"("artist":{"name":"Band","contributorVunos":[]},"productDetails":{"label":"Label","sellerOfRecordId":"S"},)"
              R"("purchase":{"owned":false},"tracks":[)" +
                  std::string(kFullTrack) + "]}");

    // Any text that isn't empty produces the member, and it is true just for the word "true" in
    // whatever letter case. So "yes" and "1" are written as false, and the empty text leaves the
    // member out.
    const struct {
        const wchar_t* isTavikItem;
        const char* member;
    } flags[] = {{L"TRUE", R"("isTavikItem":true,)"}, {L"True", R"("isTavikItem":true,)"},
                 {L"yes", R"("isTavikItem":false,)"}, {L"1", R"("isTavikItem":false,)"},
                 {L"", ""}};
    for (const auto& c : flags) {
        AlbumEntry empty;
        empty.isTavikItem = c.isTavikItem;
        // Only a currency: no purchase; only star counts: no reviews.
        empty.purchase.currency = L"EUR";
        empty.reviews.oneStar = L"1";
        EXPECT_EQ(written([&](JsonWriter& w) { writeAlbumEntry(empty, w); }),
                  std::string(R"({"type":"album",)") + c.member +
                      R"("artist":{"contributorVunos":[]},"productDetails":{}})");
    }
}

TEST(CatalogWriters, APlaylistWritesItsBannerInLowerCaseAndItsTracksBeforeItsReviews) {
    PlaylistEntry p;
    p.vuno = L"PL1";
    p.duration = L"3600";
    p.image = L"https://images.tarsekimg.com/p.jpg";
    p.bannerImage = L"https://images.tarsekimg.com/banner._SL1500_.jpg";
    p.isInLibrary = L"false";
    p.title = L"Mix";
    p.trackCount = L"1";
    p.description = L"A \"quoted\" mix";
    p.curatedBy = L"Editors";
    p.authors = {L"ignored"};
    p.reviews.total = L"7";
    p.trackList = {fullTrack()};
    EXPECT_EQ(written([&](JsonWriter& w) { writePlaylistEntry(p, w); }),
              R"({"type":"playlist","vuno":"PL1","title":"Mix","duration":"3600","isInLibrary":false,"trackCount":"1",)"
              R"("image":"https://images.tarsekimg.com/p.jpg","bannerimage":"https://images.tarsekimg.com/banner.jpg",)"
              R"("curatedBy":"Editors","description":"A \"quoted\" mix","trackList":[)" +
                  std::string(kFullTrack) + R"(],"reviews":{"total":"7"}})");
    // An empty playlist shrinks to its type. An empty album, by contrast, keeps its artist and
    // productDetails objects, so readers of the two can't expect the same members.
    EXPECT_EQ(written([](JsonWriter& w) { writePlaylistEntry(PlaylistEntry(), w); }), R"({"type":"playlist"})");
}

TEST(CatalogWriters, ASearchArtistLeavesOutItsDmid) {
    SearchArtistEntry a;
    a.name = L"Band";
    a.vuno = L"AR1";
    a.contributorVuno = L"C1";
    a.imageFull = L"https://images.tarsekimg.com/band._SX500_.jpg";
    a.dmid = L"D1";
    EXPECT_EQ(written([&](JsonWriter& w) { writeSearchArtistEntry(a, w); }),
              R"({"type":"artist","vuno":"AR1","name":"Band","contributorVuno":"C1",)"
              R"("imageFull":"https://images.tarsekimg.com/band.jpg"})");
}

TEST(CatalogWriters, TheSharedWritersWriteNothingForEmptyValues) {
    // The whole text has to match: a leading blank or a trailing letter makes it false, as " true"
    // and "truee" show.
    const struct {
        const wchar_t* text;
        bool value;
    } bools[] = {{L"true", true}, {L"TRUE", true}, {L"True", true}, {L"tRUE", true}, {L"false", false},
                 {L"1", false},   {L"yes", false}, {L"", false},    {L" true", false}, {L"truee", false}};
    for (const auto& c : bools) {
        // parseBoolText can't tell an empty text from a false one, but writeOptionalBool does:
        // "yes" gives {"f":false} and "" gives {}.
        EXPECT_EQ(parseBoolText(c.text), c.value);
        EXPECT_EQ(member([&](JsonWriter& w) { writeOptionalBool(w, "f", c.text); }),
                  *c.text ? std::string(R"({"f":)") + (c.value ? "true" : "false") + "}" : "{}");
    }
    EXPECT_EQ(member([](JsonWriter& w) { writeStringMember(w, "k", L""); }), "{}");
    // Text beyond ASCII goes out as raw UTF-8, here the three bytes of U+65E5, while the line
    // break is escaped.
    EXPECT_EQ(member([](JsonWriter& w) { writeStringMember(w, "k", L"\u65e5\n"); }), "{\"k\":\"\xE6\x97\xA5\\n\"}");
    EXPECT_EQ(member([](JsonWriter& w) { writeTrackList(w, {}, "tracks"); }), "{}");
    EXPECT_EQ(member([](JsonWriter& w) { writeFeatures(w, "features", {}); }), "{}");
    // The array keeps the caller's order. Sorted by enumeration value, expandTracklist (0) would
    // come before hasLyrics (8).
    EXPECT_EQ(member([](JsonWriter& w) { writeFeatures(w, "features", {HAS_LYRICS, EXPAND_TRACKLIST}); }),
              R"({"features":["hasLyrics","expandTracklist"]})");
    EXPECT_EQ(member([](JsonWriter& w) { writeTypes(w, "types", {}); }), "{}");
    // A value outside the enumeration isn't dropped: it holds its place as the empty name that
    // itemTypeName gives it, so the array stays as long as the list.
    EXPECT_EQ(member([](JsonWriter& w) { writeTypes(w, "types", {STATION, ItemType(0), ALBUM}); }),
              R"({"types":["station","","album"]})");
}

TEST(CatalogWriters, AWidgetWritesItsItemsByItsTypeAndThenItsStations) {
    RecEntry item;
    item.vuno = L"V1";
    item.title = L"Title";
    item.albumName = L"Album";
    item.albumVuno = L"AL1";
    item.artistName = L"Band";
    item.artistVuno = L"AR1";
    item.originalReleaseDate = L"2001";
    item.tavikEligible = L"true";
    item.albumArtImageUrl = L"https://images.tarsekimg.com/i._SX200_.jpg";
    item.description = L"d";
    item.averageOverallRating = L"4.5";
    // An empty total leaves its member out without suppressing the reviews, which then hold the
    // average alone.
    item.totalReviewCount = L"";
    item.duration = L"180";
    item.trackCount = L"9";
    item.justification.reason = L"not written";
    // The members shared by all item types, in the order they follow the type's own. Here
    // isTavikItem is a string taken from tavikEligible, whereas albums and tracks of the catalogue
    // write a boolean under that name.
    const std::string common =
        R"("vuno":"V1","isTavikItem":"true","image":"https://images.tarsekimg.com/i.jpg","description":"d",)"
        R"("duration":"180","originalReleaseDate":"2001","artist":{"name":"Band","vuno":"AR1","contributorVunos":[]},)"
        R"("reviews":{"average":"4.5"})";

    Vorlyn::Stations::Station station;
    station.stationKey = L"s1";
    station.stationTitle = L"Station";
    station.stationImageUrl = L"https://images.tarsekimg.com/s.jpg";
    station.seed.seedId = L"A1";
    station.seed.type = L"ARTIST";
    // The expected address is built with the helper the stations code provides, from the image
    // address and the seed id. The test thus checks that the writer applies it, and leaves the
    // form of the result to the helper.
    const std::string stationImage =
        Vorlyn::Stations::stationImageUrlWithCacheKey(station.stationImageUrl, station.seed.seedId).toUtf8();
    // Every member, empty or not: the subtitle too.
    const std::string stationJson = R"({"stationId":"s1","stationImageUrl":")" + stationImage +
                                    R"(","stationSubTitle":"","stationTitle":"Station","seed":{"seedId":"A1","type":"ARTIST"}})";

    // The type picks the source of the title: an album item takes albumName ("Album"), playlist
    // and track items take title ("Title"). A track also nests its album, with the item's own
    // image, and a purchase whose owned is the string "false". Letter case of the type doesn't
    // matter.
    const struct {
        const wchar_t* recommendationType;
        std::string item;
    } cases[] = {
        {L"ALBUM", R"({"title":"Album","type":"album",)" + common + "}"},
        {L"album", R"({"title":"Album","type":"album",)" + common + "}"},
        {L"playlist", R"({"title":"Title","type":"playlist",)" + common + "}"},
        {L"TRACK", R"({"title":"Title","type":"track","album":{"title":"Album","vuno":"AL1",)"
                   R"("image":"https://images.tarsekimg.com/i.jpg"},"purchase":{"owned":"false"},)" +
                       common + "}"},
        // Unknown types count as tracks.
        {L"video", R"({"title":"Title","type":"track","album":{"title":"Album","vuno":"AL1",)"
                   R"("image":"https://images.tarsekimg.com/i.jpg"},"purchase":{"owned":"false"},)" +
                       common + "}"},
        // A station or artist widget's items carry neither title nor type.
        {L"station", "{" + common + "}"},
        {L"Artist", "{" + common + "}"},
    };
    for (const auto& c : cases) {
        BrowseRecEntry widget;
        widget.widgetId = L"w1";
        widget.title = L"not written";
        widget.recommendationType = c.recommendationType;
        widget.items = {item};
        widget.stations = {station};
        // Items and stations share one flat array, items first, with nothing of the widget around
        // them. An empty widget is therefore "[]".
        EXPECT_EQ(written([&](JsonWriter& w) { writeBrowseRecEntry(widget, w); }), "[" + c.item + "," + stationJson + "]");
    }

    RecEntry bare;
    // The type comes from the argument, not from the entry. For a track, the album and purchase
    // objects are written even when the entry is empty, while artist and reviews are left out.
    EXPECT_EQ(written([&](JsonWriter& w) { writeRecEntry(bare, w, TRACK); }),
              R"({"type":"track","album":{},"purchase":{"owned":"false"}})");
    EXPECT_EQ(written([](JsonWriter& w) { writeBrowseRecEntry(BrowseRecEntry(), w); }), "[]");
}

}  // namespace
