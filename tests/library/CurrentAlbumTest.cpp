/*
 * Checks how a CurrentAlbum takes on an album from a track's map, decides whether a file belongs
 * to it, and lends its names to files that lack their own. The tests feed update() with maps from
 * track() and read the result through value() and containsFile(). The last two hand the album to a
 * media parser, whose GetDataFromCurrentAlbum writes the names into the file's map. An update()
 * has to succeed first: an album that has taken nothing contains no file and completes none.
 */
#include <gtest/gtest.h>

#include "LibraryTestSupport.h"
#include "library/CurrentAlbum.h"
#include "library/MediaParserRegistry.h"

using namespace Vorlyn;

namespace {

// The path names both the artist and the album, which containsFile() looks for.
const QString kFolder = QStringLiteral("/music/Orla Quenby/Saltglass Rooms");

QVariantMap track(const QString& path, const char* genre = "Ambient") {
    return {{"genre", genre},   {"album", "Saltglass Rooms"}, {"artist", "Orla Quenby"}, {"albumArtist", "Orla Quenby"},
            {"path", path},     {"objectType", "AUDIO"}};
}

TEST(CurrentAlbum, OnlyACompleteAudioMapFromAnotherFolderBecomesTheAlbum) {
    CurrentAlbum album;
    QVariantMap noGenre = track(kFolder + "/01.mp3");
    noGenre.remove("genre");
    QVariantMap video = track(kFolder + "/01.mp4");
    video["objectType"] = "VIDEO";
    QVariantMap booklet = track(kFolder + "/booklet.pdf");
    booklet["objectType"] = "BOOKLET";
    // All three are refused while the album is still empty, so the refusal cannot come from a
    // repeated folder.
    EXPECT_FALSE(album.update(noGenre));
    EXPECT_FALSE(album.update(video));
    EXPECT_FALSE(album.update(booklet));
    EXPECT_EQ(album.value("path"), QString());

    // Presence counts, not content: an empty genre is a genre.
    EXPECT_TRUE(album.update(track(kFolder + "/02.mp3", "")));
    EXPECT_EQ(album.value("path"), kFolder);
    EXPECT_EQ(album.value("album"), QStringLiteral("Saltglass Rooms"));
    // The same folder again changes nothing, whatever its names.
    QVariantMap renamed = track(kFolder + "/03.mp3");
    renamed["album"] = "Another Name";
    // A refused update leaves the old names whole; nothing is merged from the second map.
    EXPECT_FALSE(album.update(renamed));
    EXPECT_EQ(album.value("album"), QStringLiteral("Saltglass Rooms"));
    // The folder is compared with its case.
    EXPECT_TRUE(album.update(track("/music/orla quenby/saltglass rooms/04.mp3")));
    EXPECT_EQ(album.value("path"), QStringLiteral("/music/orla quenby/saltglass rooms"));
    EXPECT_EQ(album.value("nothing"), QString());
}

TEST(CurrentAlbum, AFileBelongsWhenItsFolderNamesTheAlbumAndItsArtist) {
    CurrentAlbum album;
    EXPECT_FALSE(album.containsFile(kFolder + "/01.mp3"));
    ASSERT_TRUE(album.update(track(kFolder + "/01.mp3")));

    // Neither name occurs in "/music/Various", so even the track that set this album is not
    // counted as part of it.
    CurrentAlbum various;
    ASSERT_TRUE(various.update(track("/music/Various/05.mp3")));
    CurrentAlbum unnamed;
    QVariantMap noNames = track("/music/Various/05.mp3");
    noNames["album"] = "";
    noNames["albumArtist"] = "";
    ASSERT_TRUE(unnamed.update(noNames));

    // Here the folder and the names match without regard to case, unlike the folder comparison in
    // update().
    const struct {
        const CurrentAlbum* album;
        QString file;
        bool contained;
    } cases[] = {
        {&album, kFolder + "/07 Intro.flac", true},
        {&album, "/MUSIC/ORLA QUENBY/SALTGLASS ROOMS/x.mp3", true},
        // A sub-folder is another folder.
        {&album, kFolder + "/Disc 2/01.mp3", false},
        {&album, "/music/Orla Quenby/01.mp3", false},
        // The folder's path must name the album and artist, whatever the file is called.
        {&various, "/music/Various/Orla Quenby - Saltglass Rooms.mp3", false},
        // Empty names count as contained: the folder alone decides.
        {&unnamed, "/music/Various/any.mp3", true},
        {&unnamed, "/music/Other/any.mp3", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.album->containsFile(c.file), c.contained) << c.file.toStdString();

    CurrentAlbum artistOnly;
    QVariantMap noAlbumArtist = track("/music/Kestrel Avenue/Kestrel Avenue/01.mp3");
    noAlbumArtist["album"] = "";
    noAlbumArtist["albumArtist"] = "Missing";
    // The album artist "Missing" is not in the path, so the match has to come from the track's
    // artist, again without regard to case.
    noAlbumArtist["artist"] = "kestrel avenue";
    ASSERT_TRUE(artistOnly.update(noAlbumArtist));
    EXPECT_TRUE(artistOnly.containsFile("/music/Kestrel Avenue/Kestrel Avenue/02.mp3"));
}

TEST(CurrentAlbum, MissingNamesAreFilledFromTheAlbumAndPresentOnesKept) {
    LibraryTest::RecordCatcher records;
    CurrentAlbum album;
    ASSERT_TRUE(album.update(track(kFolder + "/01.mp3")));
    // The present album must survive, while the empty artist counts as missing and is filled. The
    // title is the file name up to its first dot, so "01. Intro.flac" gives "01".
    QVariantMap map{{"fileName", "01. Intro.flac"}, {"album", "Kept Album"}, {"artist", ""}};
    bool deferred = true;
    const boost::shared_ptr<MediaParser> parser = createMediaParser(L"flac");
    EXPECT_TRUE(parser->GetDataFromCurrentAlbum(kFolder + "/01. Intro.flac", &album, map, &deferred));
    EXPECT_TRUE(deferred) << "the flag is the caller's to clear";
    EXPECT_EQ(map.value("title"), QVariant("01"));
    EXPECT_EQ(map.value("album"), QVariant("Kept Album"));
    EXPECT_EQ(map.value("artist"), QVariant("Orla Quenby"));
    EXPECT_EQ(map.value("albumArtist"), QVariant("Orla Quenby"));
    EXPECT_EQ(map.value("genre"), QVariant("Ambient"));
    EXPECT_EQ(map.value("usedCurrentAlbumDeduction"), QVariant(true));
    // Built from the file's own album, not from the current one.
    EXPECT_EQ(map.value("sortAlbumName"), QVariant("KEPT ALBUM"));
    EXPECT_EQ(records.texts("MediaParser"),
              QStringList{"Processing file with current album information. File: " + kFolder + "/01. Intro.flac"});
}

TEST(CurrentAlbum, WithoutAnAlbumNothingIsDeferredAndOutsideItEverythingIs) {
    const QVariantMap before{{"fileName", "01.mp3"}};
    const boost::shared_ptr<MediaParser> parser = createMediaParser(L"mp3");

    QVariantMap map = before;
    // The flag starts at the opposite of the expected value in both halves, so each check proves
    // that the call wrote it.
    bool deferred = true;
    EXPECT_FALSE(parser->GetDataFromCurrentAlbum(kFolder + "/01.mp3", nullptr, map, &deferred));
    EXPECT_FALSE(deferred);
    EXPECT_EQ(map, before);

    CurrentAlbum empty;
    deferred = false;
    EXPECT_FALSE(parser->GetDataFromCurrentAlbum(kFolder + "/01.mp3", &empty, map, &deferred));
    EXPECT_TRUE(deferred);
    // A refused call adds nothing to the map, not even a title.
    EXPECT_EQ(map, before);
}

}  // namespace
