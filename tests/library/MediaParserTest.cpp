// The parse entry and tag reading over the files the build made in every format (TagFixtures.cpp):
// what lands in the media metadata map, with which variant types, and what is logged.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <taglib/apetag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tpropertymap.h>
#include <taglib/xiphcomment.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "LibraryTestSupport.h"
#include "TagFixtures.h"
#include "library/CurrentAlbum.h"
#include "library/MediaParserRegistry.h"

using namespace Vorlyn;
using LibraryTest::fixture;

namespace {

// Texts the fixtures carry in their tags. Tests that write a competing tag use other texts, so the
// value found tells which tag it came from.
const QString kTitle = QStringLiteral("Harbour of Wires");
const QString kArtist = QStringLiteral("Orla Quenby");
const QString kAlbum = QStringLiteral("Saltglass Rooms");
const QString kGenre = QStringLiteral("Ambient");
const QString kAlbumArtist = QStringLiteral("The Quenby Assembly");

// All that one parse leaves behind: its return value, the deferral flag and the map.
struct Parsed {
    bool result = false;
    bool deferred = false;
    QVariantMap map;
};

// Parses as a scanner would, with an optional album and keys already in the map. The parser is
// chosen by the suffix alone, without the path, so an ".aac" file goes to the ADTS parser here
// whatever its bytes are. A suffix without a parser fails the test and returns a default result.
Parsed parse(const QString& path, CurrentAlbum* album = nullptr, QVariantMap map = {}) {
    Parsed parsed;
    parsed.map = map;
    const boost::shared_ptr<MediaParser> parser = createMediaParser(QFileInfo(path).suffix().toStdWString());
    if (!parser) {
        ADD_FAILURE() << "no parser for " << path.toStdString();
        return parsed;
    }
    parsed.deferred = true;  // Parse must decide it
    parsed.result = parser->parseMediaFile(path, album, parsed.map, &parsed.deferred);
    return parsed;
}

// What a fixture's map holds after a parse; an invalid QVariant for a key that must be absent.
struct FormatCase {
    const char* file;
    const char* objectType;
    // An empty QString stands for a key written as empty text, not for a missing one.
    QVariant albumArtist;
    QVariant diskNumber;
    QByteArray albumArt;
    // Null means the file has no picture and neither picture key may exist. An empty text means a
    // picture is there but its type was not recognised, as with the BMP in video.mp4.
    const char* albumArtType;
    QVariant kind;
    QVariant dmid;
};

TEST(TagReading, EveryFormatFillsTheMapWithItsKeysAndTypes) {
    // QVariantMap::value() returns an invalid QVariant for a missing key, so comparing with this
    // one checks that the key is absent.
    const QVariant none;
    const QVariant disc1 = QVariant::fromValue(1u), disc2 = QVariant::fromValue(2u), disc3 = QVariant::fromValue(3u),
                   disc4 = QVariant::fromValue(4u);
    // An audio file without a disc field gets the int 1, a video file nothing.
    const QVariant noDisc = QVariant::fromValue(1);
    const QVariant alac = QStringLiteral("Apple Lossless audio file");
    const FormatCase cases[] = {
        {"v23.mp3", "AUDIO", kAlbumArtist, disc2, TagFixtures::jpeg(2), "jpeg", none, QStringLiteral("234567890")},
        {"v24.mp3", "AUDIO", kAlbumArtist, disc1, TagFixtures::jpeg(5), "jpeg", none, none},
        {"aac.m4a", "AUDIO", kAlbumArtist, disc2, TagFixtures::jpeg(6), "jpeg", none, none},
        {"alac.m4a", "AUDIO", QString(), noDisc, TagFixtures::png(7), "png", alac, none},
        // The codec test runs for .m4a files only.
        {"alac.m4b", "AUDIO", QString(), noDisc, TagFixtures::png(7), "png", none, none},
        {"video.mp4", "VIDEO", kAlbumArtist, none, TagFixtures::bmp(1), "", none, none},
        {"tone.flac", "AUDIO", QStringLiteral("ID3 Assembly"), disc3, TagFixtures::png(8), "png", none, none},
        {"xiph.flac", "AUDIO", QStringLiteral("Spaced Assembly"), disc2, QByteArray(), nullptr, none, none},
        {"albumartist.ogg", "AUDIO", QStringLiteral("Joined Assembly"), disc1, QByteArray(), nullptr, none, none},
        {"album-artist.ogg", "AUDIO", QStringLiteral("Spaced Assembly"), disc4, QByteArray(), nullptr, none, none},
        {"tone.wma", "AUDIO", kAlbumArtist, disc3, TagFixtures::png(11), "png", none, none},
        {"tone.wmv", "VIDEO", kAlbumArtist, none, TagFixtures::jpeg(12), "jpeg", none, none},
        {"tone.wav", "AUDIO", kAlbumArtist, disc1, TagFixtures::jpeg(13), "jpeg", none, none},
        {"tone.aiff", "AUDIO", kAlbumArtist, disc2, TagFixtures::png(14), "png", none, none},
        // ADTS read through its ID3v2 tag and its own frames; a disc of -1 is no disc.
        {"tone.aac", "AUDIO", kAlbumArtist, noDisc, TagFixtures::jpeg(18), "jpeg", none, none},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.file);
        const Parsed parsed = parse(fixture(c.file));
        const QVariantMap& map = parsed.map;
        EXPECT_TRUE(parsed.result);
        EXPECT_FALSE(parsed.deferred);
        EXPECT_EQ(map.value("path"), QVariant(fixture(c.file)));
        EXPECT_EQ(map.value("fileName"), QVariant(QString::fromLatin1(c.file)));
        EXPECT_EQ(map.value("extension"), QVariant(QFileInfo(c.file).suffix()));
        EXPECT_EQ(map.value("usedCurrentAlbumDeduction"), QVariant(false));
        EXPECT_EQ(map.value("objectType"), QVariant(QString::fromLatin1(c.objectType)));
        // Milliseconds: the fixtures in this table last one second.
        EXPECT_EQ(map.value("duration"), QVariant(1000));
        EXPECT_EQ(map.value("title"), QVariant(kTitle));
        EXPECT_EQ(map.value("artist"), QVariant(kArtist));
        EXPECT_EQ(map.value("album"), QVariant(kAlbum));
        EXPECT_EQ(map.value("genre"), QVariant(kGenre));
        EXPECT_EQ(map.value("trackNumber"), QVariant::fromValue(3u));
        EXPECT_EQ(map.value("albumArtist"), c.albumArtist);
        EXPECT_EQ(map.value("diskNumber"), c.diskNumber);
        // QVariant compares numbers by value, so the int 1 equals the unsigned 1. Without the type
        // check, the default of a file that has no disc field would pass for a disc read from its
        // tag.
        EXPECT_EQ(map.value("diskNumber").userType(), c.diskNumber.userType());
        EXPECT_EQ(map.value("kind"), c.kind);
        EXPECT_EQ(map.value("dmid"), c.dmid);
        if (c.albumArtType) {
            EXPECT_EQ(map.value("albumArt").toByteArray(), c.albumArt);
            // toByteArray() would convert a string as well, so the stored type is checked
            // separately.
            EXPECT_EQ(map.value("albumArt").userType(), QMetaType::QByteArray);
            EXPECT_EQ(map.value("albumArtType"), QVariant(QString::fromLatin1(c.albumArtType)));
        } else {
            EXPECT_FALSE(map.contains("albumArt"));
            EXPECT_FALSE(map.contains("albumArtType"));
        }
        // The sort keys are made from the names, here by raising the case: "Harbour of Wires"
        // becomes "HARBOUR OF WIRES".
        EXPECT_EQ(map.value("sortTitle").toString(), QStringLiteral("HARBOUR OF WIRES"));
        EXPECT_EQ(map.value("sortAlbumName").toString(), QStringLiteral("SALTGLASS ROOMS"));
    }
}

TEST(TagReading, TheKindTestFindsTheCodecWhereTheIndexPutsIt) {
    QFile file(fixture("alac.m4a"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The window covers bytes 350 to 499 of the file. This guards the fixture itself: if a new
    // build moved the codec name out of the window, the failure would show up here and not just as
    // a missing kind.
    EXPECT_TRUE(file.readAll().mid(350, 150).contains("alac"));
}

// The suffix is what follows the last dot, so "live.2001.flac" is a FLAC file. The extension is
// stored in lower case, while the file name keeps its own: "Song.MP3" gives "mp3" and "Song.MP3".
TEST(ParseEntry, SuffixCaseAndDotsAreTakenFromTheFileName) {
    QTemporaryDir dir;
    const struct {
        const char* fixture;
        const char* name;
        const char* extension;
    } cases[] = {
        {"v23.mp3", "Song.MP3", "mp3"},
        {"tone.flac", "live.2001.flac", "flac"},
    };
    for (const auto& c : cases) {
        const QString path = LibraryTest::copyFixture(c.fixture, dir.path(), c.name);
        const Parsed parsed = parse(path);
        EXPECT_TRUE(parsed.result) << c.name;
        EXPECT_EQ(parsed.map.value("extension"), QVariant(QString::fromLatin1(c.extension))) << c.name;
        EXPECT_EQ(parsed.map.value("fileName"), QVariant(QString::fromLatin1(c.name))) << c.name;
        EXPECT_EQ(parsed.map.value("title"), QVariant(kTitle)) << c.name;
    }
}

TEST(ParseEntry, EarlierDeductionIsResetAndTheScannersKeysStay) {
    // The map goes in with a deduction flag left from before. With no album given nothing can be
    // deduced, so a flag still true afterwards could only be the stale one.
    const Parsed parsed = parse(fixture("v24.mp3"), nullptr,
                                {{"usedCurrentAlbumDeduction", true}, {"md5", "abc123"}, {"source", "fs"}});
    EXPECT_EQ(parsed.map.value("usedCurrentAlbumDeduction"), QVariant(false));
    EXPECT_EQ(parsed.map.value("md5"), QVariant("abc123"));
    EXPECT_EQ(parsed.map.value("source"), QVariant("fs"));
}

TEST(ParseEntry, AFileTagLibCannotOpenLeavesTheKeysOfTheEntryAndIsLogged) {
    QTemporaryDir dir;
    const struct {
        QString path;
        const char* extension;
    } cases[] = {
        {dir.filePath("missing.mp3"), "mp3"},
        // TagLib reads any bytes as MPEG, but a FLAC file must begin like one.
        {LibraryTest::copyFixture("notaudio.mp3", dir.path(), "notaudio.flac"), "flac"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extension);
        LibraryTest::RecordCatcher records;
        const Parsed parsed = parse(c.path);
        EXPECT_FALSE(parsed.result);
        EXPECT_FALSE(parsed.deferred);
        const QVariantMap& map = parsed.map;
        EXPECT_EQ(map.value("objectType"), QVariant("AUDIO"));
        EXPECT_EQ(map.value("duration"), QVariant(0));
        EXPECT_EQ(map.value("extension"), QVariant(c.extension));
        EXPECT_EQ(map.value("fileName"), QVariant(QFileInfo(c.path).fileName()));
        // The names are present as empty text, so readers of the map find the keys. The track and
        // disc numbers are left out altogether, without even the default disc that an opened audio
        // file gets.
        for (const char* key : {"title", "artist", "album", "albumArtist", "sortTitle", "sortAlbumName", "sortArtistName",
                                "sortAlbumArtistName"})
            EXPECT_EQ(map.value(key), QVariant(QString())) << key;
        EXPECT_FALSE(map.contains("trackNumber"));
        EXPECT_FALSE(map.contains("diskNumber"));
        const auto warnings = records.events("tagLibOpenFileFailed");
        // One failed open must give one warning, not one for each field that could not be read.
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_EQ(warnings[0].level(), Logging::Warning);
        EXPECT_EQ(warnings[0].component(), QStringLiteral("MetaDataMediaParser"));
        EXPECT_EQ(warnings[0].metadata().value("ext"), QVariant(c.extension));
    }
}

// TagLib opens any bytes as MPEG, ADTS included: only files whose first frames are the format's
// audio are tracks, whatever an album being scanned could lend them.
TEST(ParseEntry, BytesThatAreNoAudioAreNoTrack) {
    QTemporaryDir dir;
    QFile tone(fixture("tone.aac"));
    ASSERT_TRUE(tone.open(QIODevice::ReadOnly));
    const QByteArray adts = tone.readAll();
    // The bytes FF F1 begin an ADTS header without a checksum, which is 7 bytes long, so cutting
    // at their position plus 7 keeps that header and none of the frame's data.
    QFile cutAfterTag(dir.filePath("tag-only.aac"));
    ASSERT_TRUE(cutAfterTag.open(QIODevice::WriteOnly));
    // The tag and the first frame's header: one header alone is not audio.
    cutAfterTag.write(adts.left(adts.indexOf("\xFF\xF1") + 7));
    // Closing writes out the buffered bytes; the parser opens the file by its path and would
    // otherwise see it empty or short.
    cutAfterTag.close();
    const struct {
        QString path;
        const char* extension;
    } cases[] = {
        {fixture("notaudio.mp3"), "mp3"},
        {LibraryTest::copyFixture("notaudio.mp3", dir.path(), "notaudio.aac"), "aac"},
        // MPEG audio frames are no ADTS frames, nor the other way round.
        {LibraryTest::copyFixture("untagged.mp3", dir.path(), "mpeg.aac"), "aac"},
        {LibraryTest::copyFixture("tone.aac", dir.path(), "adts.mp3"), "mp3"},
        {cutAfterTag.fileName(), "aac"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        LibraryTest::RecordCatcher records;
        CurrentAlbum album;
        // The album is given the file's own path, so folder and album agree as closely as they
        // can. Even so the file must not be accepted or marked as completed from the album.
        album.update({{"objectType", "AUDIO"}, {"path", c.path}, {"albumArtist", ""}, {"artist", ""}, {"album", ""},
                      {"genre", ""}});
        const Parsed parsed = parse(c.path, &album);
        EXPECT_FALSE(parsed.result);
        EXPECT_FALSE(parsed.deferred);
        EXPECT_EQ(parsed.map.value("usedCurrentAlbumDeduction"), QVariant(false));
        // The files do open, so the refusal has its own event and is not reported as a failed
        // open.
        const auto warnings = records.events("mediaFileNotAudio");
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_EQ(warnings[0].metadata().value("ext"), QVariant(c.extension));
    }
}

TEST(ParseEntry, AnAppleLosslessFileTagLibCannotOpenStillHasItsKind) {
    QTemporaryDir dir;
    QFile source(fixture("alac.m4a"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    QFile cut(dir.filePath("cut.m4a"));
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    // The index's start, cut off inside the sample table.
    cut.write(source.read(520));
    cut.close();
    const Parsed parsed = parse(cut.fileName());
    EXPECT_FALSE(parsed.result);
    EXPECT_EQ(parsed.map.value("kind"), QVariant("Apple Lossless audio file"));
    EXPECT_EQ(parsed.map.value("duration"), QVariant(0));
}

// The records one fixture should cause. Both lists are compared whole, so an extra, missing or
// reordered record fails the case.
struct RecordCase {
    const char* file;
    QStringList traces;   // texts of the parser's TRACE records, in order
    QStringList warnings; // event names of its WARNING records
};

TEST(TagReading, MissingFieldsAreTracedAndUnreadableTagsWarned) {
    const RecordCase cases[] = {
        {"v23.mp3", {}, {}},
        {"alac.m4a", {"tagLibParseAlbumArtistFail", "tagLibParseDiscNumFail"}, {}},
        {"video.mp4", {"tagLibParseDiscNumFail"}, {}},
        {"xiph.flac", {"tagLibGetAlbumArtFail"}, {}},
        {"short.mp3", {"tagLibGetTrackLengthFail", "tagLibParseAlbumArtistFail", "tagLibParseDiscNumFail",
                       "tagLibGetAlbumArtFail"}, {}},
        {"untagged.mp3", {"tagLibParseAlbumArtistFail", "tagLibParseDiscNumFail", "tagLibGetAlbumArtFail"},
         {"tagLibCreateTagFail"}},
    };
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.file);
        LibraryTest::RecordCatcher records;
        // The result is not used: this test looks at the log alone.
        parse(fixture(c.file));
        QStringList traces, warnings;
        for (const auto& record : records.of("MetaDataMediaParser")) {
            // The two levels are identified differently: a trace by its comment text, a warning by
            // its event name.
            if (record.level() == Logging::Trace)
                traces << record.comment();
            else if (record.level() == Logging::Warning)
                warnings << record.eventName();
        }
        EXPECT_EQ(traces, c.traces);
        EXPECT_EQ(warnings, c.warnings);
        // A second pass checks what the warnings carry. The one case that expects a warning is an
        // MP3 file, so "mp3" can be fixed here.
        for (const auto& record : records.of("MetaDataMediaParser")) {
            if (record.level() == Logging::Warning) {
                EXPECT_EQ(record.metadata().value("ext"), QVariant("mp3"));
            }
        }
    }
}

TEST(TagReading, AShortFileHasNoLengthAndAnEmptyTagNoTrackNumber) {
    const Parsed shortFile = parse(fixture("short.mp3"));
    // Having no measurable length does not make the file a failure: the tag is still read and the
    // duration is 0.
    EXPECT_TRUE(shortFile.result);
    EXPECT_EQ(shortFile.map.value("duration"), QVariant(0));
    EXPECT_EQ(shortFile.map.value("title"), QVariant(kTitle));

    const Parsed untagged = parse(fixture("untagged.mp3"));
    EXPECT_TRUE(untagged.result);
    EXPECT_EQ(untagged.map.value("duration"), QVariant(1000));
    // A file without a usable tag has no track number key at all. A tag that is there but whose
    // number cannot be read gives an unsigned 0 instead, as the test of negative numbers below
    // expects. The disc falls back to 1 in both situations.
    EXPECT_FALSE(untagged.map.contains("trackNumber"));
    EXPECT_EQ(untagged.map.value("diskNumber"), QVariant(1));
}

// A tag far longer than what is read of a file at once (a large cover) is read whole, and the audio
// behind it still counts as audio with its length.
TEST(TagReading, ATagLongerThanTheFirstReadIsReadWhole) {
    QTemporaryDir dir;
    const QString path = LibraryTest::copyFixture("v24.mp3", dir.path(), "large-cover.mp3");
    QByteArray cover = TagFixtures::jpeg(5);
    // Adds 300 * 1024 = 307200 bytes behind the small JPEG, so the tag grows far beyond the audio
    // that follows it.
    cover.append(QByteArray(300 * 1024, '\x5A'));
    {
        // The inner block ends before the parse, so TagLib's file is closed by the time the parser
        // opens the same path.
        TagLib::MPEG::File file(QFile::encodeName(path).constData());
        ASSERT_TRUE(file.isValid());
        // The copy already has a cover. Left in place, it could be found first and the large one
        // would not be tested.
        file.ID3v2Tag()->removeFrames("APIC");
        // The tag takes ownership of a frame passed to addFrame() and deletes it, so there is no
        // delete here.
        auto* picture = new TagLib::ID3v2::AttachedPictureFrame;
        picture->setMimeType("image/jpeg");
        picture->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
        picture->setPicture(TagLib::ByteVector(cover.constData(), static_cast<unsigned int>(cover.size())));
        file.ID3v2Tag()->addFrame(picture);
        ASSERT_TRUE(file.save());
    }
    const Parsed parsed = parse(path);
    EXPECT_TRUE(parsed.result);
    EXPECT_EQ(parsed.map.value("duration"), QVariant(1000));
    EXPECT_EQ(parsed.map.value("title"), QVariant(kTitle));
    EXPECT_EQ(parsed.map.value("albumArtist"), QVariant(kAlbumArtist));
    // Comparing every byte shows that the cover was not cut off where the first read ended.
    EXPECT_EQ(parsed.map.value("albumArt").toByteArray(), cover);
}

// A track number is read from its text as a disc number is: in every format's own field, a
// negative one or one that is no number is none, never an unsigned number of four billion.
TEST(TagReading, ANegativeOrNonNumericTrackNumberIsNone) {
    QTemporaryDir dir;
    const struct {
        const char* text;
        // 0 stands for no usable number. In "7/12" the total is dropped and 7 remains; in "-1/12"
        // the part before the slash is negative, so the whole field counts as none.
        unsigned int track;
    } texts[] = {{"-3", 0}, {"-1/12", 0}, {"abc", 0}, {"7/12", 7}};
    // TRCK; TRACKNUMBER (Xiph); WM/TrackNumber as text; trkn is written below.
    const char* const fixtures[] = {"v23.mp3", "tone.aac", "tone.wav", "tone.aiff",
                                    "xiph.flac", "albumartist.ogg", "tone.wma", "aac.m4a"};
    for (const char* fixtureName : fixtures) {
        for (const auto& t : texts) {
            SCOPED_TRACE(std::string(fixtureName) + " \"" + t.text + "\"");
            const QString path = LibraryTest::copyFixture(fixtureName, dir.path(), fixtureName);
            {
                // TagLib's file type of an ".aac" name is not the ADTS parser's.
                const QByteArray name = path.toUtf8();
                // Passing false skips the audio properties, as this file is opened just to change
                // its tag.
                std::unique_ptr<TagLib::MPEG::File> adts;
                TagLib::FileRef ref;
                if (path.endsWith(".aac"))
                    adts = std::make_unique<TagLib::MPEG::File>(name.constData(), false);
                else
                    ref = TagLib::FileRef(name.constData());
                // FileRef owns the file it opened and adts owns the other, so this pointer is
                // valid while both are in scope, which includes the save.
                TagLib::File* file = adts ? adts.get() : ref.file();
                ASSERT_TRUE(file && file->isValid());
                if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(file)) {
                    // MP4 stores the track as a pair of integers, so the text is split first:
                    // "-1/12" gives (-1, 12) and "-3" gives (-3, 0), since value(1) of a one-part
                    // list is an empty string and reads as 0. "abc" becomes (0, 0).
                    const QStringList numbers = QString::fromLatin1(t.text).split('/');
                    mp4->tag()->setItem("trkn", TagLib::MP4::Item(numbers[0].toInt(), numbers.value(1).toInt()));
                } else {
                    // setProperties() replaces the whole set, so the change starts from the
                    // properties already there. Writing a map with nothing but the track number
                    // would lose the title checked below.
                    TagLib::PropertyMap properties = file->properties();
                    properties.replace("TRACKNUMBER", TagLib::StringList(TagLib::String(t.text)));
                    file->setProperties(properties);
                }
                ASSERT_TRUE(file->save());
            }
            const Parsed parsed = parse(path);
            EXPECT_TRUE(parsed.result);
            EXPECT_EQ(parsed.map.value("trackNumber"), QVariant::fromValue(t.track));
            EXPECT_EQ(parsed.map.value("title"), QVariant(kTitle));
            // The same name is copied again for the next text, and a copy onto an existing file
            // fails.
            QFile::remove(path);
        }
    }
}

// An encoder's tag that names only the encoder (FFmpeg's TSSE frame or Xiph comment) stands before
// the tag a tagger filled: the names, the track number and the disc come from whichever of the
// file's tags holds them, the first in TagLib's order where two do.
TEST(TagReading, NamesAndTrackNumberComeFromTheTagThatHoldsThem) {
    QTemporaryDir dir;
    const QString ownTitle = QStringLiteral("Heron Lights");
    const struct {
        const char* file;
        bool titleInFirstTag;  // a title of its own written into the encoder's tag
        unsigned int track;
        // The unsigned values are read from a tag; the plain int 1 is the default where no tag of
        // the file has a disc.
        QVariant diskNumber;
    } cases[] = {
        {"id3v1.mp3", false, 5, QVariant(1)},
        {"lavf-id3v1.mp3", false, 5, QVariant(1)},
        {"lavf-id3v1.mp3", true, 5, QVariant(1)},
        {"lavf-ape.mp3", false, 9, QVariant::fromValue(2u)},
        {"lavf-ape.mp3", true, 9, QVariant::fromValue(2u)},
        {"ape.mp3", false, 3, QVariant::fromValue(2u)},
        {"ape.mp3", true, 3, QVariant::fromValue(2u)},
        {"lavf-id3v2.flac", false, 6, QVariant::fromValue(2u)},
        {"lavf-id3v2.flac", true, 6, QVariant::fromValue(2u)},
        {"tracknum.ogg", false, 4, QVariant(1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.titleInFirstTag ? " with a title in the first tag" : ""));
        const QString path = LibraryTest::copyFixture(c.file, dir.path(), c.file);
        // Only the title goes into the first tag. The artist, album, genre and numbers still have
        // to come from the other one, which shows that the choice is made field by field and not
        // once for the whole file.
        if (c.titleInFirstTag) {
            const QByteArray name = QFile::encodeName(path);
            if (path.endsWith(".mp3")) {
                TagLib::MPEG::File file(name.constData());
                // Passing true creates the tag when the file has none, as a copy that starts
                // without an ID3v2 tag needs.
                file.ID3v2Tag(true)->setTitle(TagLib::String(ownTitle.toStdString(), TagLib::String::UTF8));
                // Writes the ID3v2 tag alone, keeps the other tags in place and turns off TagLib's
                // copying between ID3v1 and ID3v2. If the values were copied across, the first tag
                // would hold them all and the test would prove nothing.
                ASSERT_TRUE(file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, TagLib::ID3v2::v4,
                                      TagLib::File::DoNotDuplicate));
            } else {
                TagLib::FLAC::File file(name.constData());
                file.xiphComment(true)->setTitle(TagLib::String(ownTitle.toStdString(), TagLib::String::UTF8));
                ASSERT_TRUE(file.save());
            }
        }
        const Parsed parsed = parse(path);
        EXPECT_TRUE(parsed.result);
        EXPECT_EQ(parsed.map.value("title"), QVariant(c.titleInFirstTag ? ownTitle : kTitle));
        EXPECT_EQ(parsed.map.value("artist"), QVariant(kArtist));
        EXPECT_EQ(parsed.map.value("album"), QVariant(kAlbum));
        EXPECT_EQ(parsed.map.value("genre"), QVariant(kGenre));
        EXPECT_EQ(parsed.map.value("trackNumber"), QVariant::fromValue(c.track));
        EXPECT_EQ(parsed.map.value("diskNumber"), c.diskNumber);
        EXPECT_EQ(parsed.map.value("diskNumber").userType(), c.diskNumber.userType());
        // Several files appear in the table twice, without and with the added title, and each case
        // needs a fresh copy.
        QFile::remove(path);
    }
}

// An MP3 file's album artist and disc come from its ID3v2 tag, else from its APE tag, as its names
// do; a disc field that is there but reads as no number is not looked for further, as in FLAC files.
TEST(TagReading, AnMp3sAlbumArtistAndDiscComeFromItsId3v2TagElseItsApeTag) {
    QTemporaryDir dir;
    const struct {
        const char* what;
        const char* fixture;
        std::vector<std::pair<const char*, const char*>> id3v2;  // frames added to a new ID3v2 tag
        std::vector<std::pair<const char*, const char*>> ape;    // items set in the APE tag
        QVariant albumArtist;
        QVariant diskNumber;
    } cases[] = {
        {"APE alone", "ape.mp3", {}, {}, kAlbumArtist, QVariant::fromValue(2u)},
        {"an encoder's ID3v2 tag", "ape.mp3", {{"TSSE", "Lavf59.27.100"}}, {}, kAlbumArtist, QVariant::fromValue(2u)},
        {"ID3v2 first", "ape.mp3", {{"TPE2", "ID3 Assembly"}, {"TPOS", "1/2"}}, {},
         QStringLiteral("ID3 Assembly"), QVariant::fromValue(1u)},
        {"an unreadable TPOS", "ape.mp3", {{"TPOS", "x/2"}}, {}, kAlbumArtist, QVariant(1)},
        {"the joined key, an unreadable disc", "ape.mp3", {},
         {{"Album Artist", ""}, {"ALBUMARTIST", "Joined Assembly"}, {"Disc", "side A"}},
         QStringLiteral("Joined Assembly"), QVariant(1)},
        // The sort keys' step writes an album artist found nowhere as an empty text.
        {"ID3v1, which has neither", "id3v1.mp3", {}, {}, QString(), QVariant(1)},
    };
    // Numbers the copies c0.mp3, c1.mp3 and so on, because most cases start from the same fixture
    // and QFile::copy does not overwrite.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = LibraryTest::copyFixture(c.fixture, dir.path(), QStringLiteral("c%1.mp3").arg(n++));
        // Cases that add nothing parse the fixture's bytes as built, without a TagLib save in
        // between.
        if (!c.id3v2.empty() || !c.ape.empty()) {
            TagLib::MPEG::File file(QFile::encodeName(path).constData());
            for (const auto& frame : c.id3v2) {
                auto* text = new TagLib::ID3v2::TextIdentificationFrame(frame.first, TagLib::String::UTF8);
                text->setText(TagLib::String(frame.second, TagLib::String::UTF8));
                file.ID3v2Tag(true)->addFrame(text);
            }
            // addValue() replaces an existing item, and with an empty text it just removes it.
            // Setting "Album Artist" to "" therefore takes the spaced key away and leaves
            // ALBUMARTIST as the one to be found.
            for (const auto& item : c.ape)
                file.APETag(true)->addValue(item.first, TagLib::String(item.second, TagLib::String::UTF8));
            // Both tags may have changed, so all are saved, again without copying values from one
            // kind of tag to another.
            ASSERT_TRUE(file.save(TagLib::MPEG::File::AllTags, TagLib::File::StripNone, TagLib::ID3v2::v4,
                                  TagLib::File::DoNotDuplicate));
        }
        const Parsed parsed = parse(path);
        EXPECT_TRUE(parsed.result);
        EXPECT_EQ(parsed.map.value("title"), QVariant(kTitle));
        EXPECT_EQ(parsed.map.value("albumArtist"), c.albumArtist);
        EXPECT_EQ(parsed.map.value("diskNumber"), c.diskNumber);
        // Two cases expect a disc of 1 and differ by type alone: "1/2" is read as an unsigned 1,
        // while "x/2" ends in the int default and must not take the 2 from the APE tag.
        EXPECT_EQ(parsed.map.value("diskNumber").userType(), c.diskNumber.userType());
    }
}

TEST(TagReading, AStoreIdIsNineDigitsFromATwoAnywhereInTheComment) {
    QTemporaryDir dir;
    // In "1234567890" the match starts at the second character and takes nine digits, 234567890.
    // "23456789" starts with a 2 but has eight digits, and "3333333333" has no 2 to start from.
    const struct {
        const char* comment;
        QVariant dmid;
    } cases[] = {
        {"1234567890", QStringLiteral("234567890")},
        {"id:200000001;", QStringLiteral("200000001")},
        {"23456789", QVariant()},
        {"3333333333", QVariant()},
        {"", QVariant()},
    };
    int n = 0;
    for (const auto& c : cases) {
        const QString path = LibraryTest::copyFixture("v24.mp3", dir.path(), QStringLiteral("c%1.mp3").arg(n++));
        {
            TagLib::MPEG::File file(path.toUtf8().constData());
            // Replaces the comment of the ID3v2 tag, so the text in the table is what the store id
            // is searched in.
            file.ID3v2Tag()->setComment(c.comment);
            ASSERT_TRUE(file.save());
        }
        EXPECT_EQ(parse(path).map.value("dmid"), c.dmid) << c.comment;
    }
}

TEST(CurrentAlbumDeduction, AWellTaggedFileOutsideTheAlbumWithoutGenreIsDeferred) {
    QTemporaryDir dir;
    // The two folders above the file are named after the artist and the album in its tag.
    const QString path = LibraryTest::copyFixture("v24.mp3", dir.path() + "/Orla Quenby/Saltglass Rooms", "01.mp3");
    {
        TagLib::MPEG::File file(path.toUtf8().constData());
        // An empty genre leaves the one gap in an otherwise complete tag, and it is this gap that
        // the deferral turns on.
        file.ID3v2Tag()->setGenre("");
        ASSERT_TRUE(file.save());
    }
    CurrentAlbum album;
    // This album differs in names and in folder, so its genre "Jazz" must not be lent to the file.
    ASSERT_TRUE(album.update({{"genre", "Jazz"}, {"album", "Other"}, {"artist", "Other"}, {"albumArtist", "Other"},
                              {"path", dir.path() + "/Other/Other/01.mp3"}, {"objectType", "AUDIO"}}));
    const Parsed parsed = parse(path, &album);
    EXPECT_FALSE(parsed.result);
    // Deferred goes with a false result, but the map already holds what the tag gave, picture
    // included.
    EXPECT_TRUE(parsed.deferred);
    EXPECT_EQ(parsed.map.value("title"), QVariant(kTitle));
    EXPECT_EQ(parsed.map.value("albumArt").toByteArray(), TagFixtures::jpeg(5));

    // In its own album's folder the file is completed from the album instead.
    CurrentAlbum own;
    // The album's path is 02.mp3 in the same folder as the file, and its names match. The missing
    // genre can now be filled in, and the flag records that it came from the album.
    ASSERT_TRUE(own.update({{"genre", "Ambient"}, {"album", kAlbum}, {"artist", kArtist}, {"albumArtist", kArtist},
                            {"path", dir.path() + "/Orla Quenby/Saltglass Rooms/02.mp3"}, {"objectType", "AUDIO"}}));
    const Parsed completed = parse(path, &own);
    EXPECT_TRUE(completed.result);
    EXPECT_EQ(completed.map.value("genre"), QVariant("Ambient"));
    EXPECT_EQ(completed.map.value("usedCurrentAlbumDeduction"), QVariant(true));
}

TEST(ProcessMediaFields, ReReadsTheNamedFieldsAndLeavesTheScannersKeys) {
    const QVariantMap scanned{{"title", "From the Library"}, {"diskNumber", 9}, {"path", fixture("tone.wma")}};
    QVariantMap map = scanned;
    // All three fields are named, yet the title already in the map stays. The disc number 9 is
    // replaced by the 3 of the file.
    createMediaParser(L"wma")->ProcessMediaFields(map, fixture("tone.wma"), {"albumArt", "diskNumber", "title"});
    EXPECT_EQ(map.value("title"), QVariant("From the Library"));
    EXPECT_EQ(map.value("diskNumber"), QVariant::fromValue(3u));
    EXPECT_EQ(map.value("albumArt").toByteArray(), TagFixtures::png(11));
    EXPECT_EQ(map.value("albumArtType"), QVariant("png"));
    // Three keys went in and two were added, albumArt and albumArtType. A larger map would mean
    // that fields nobody asked for were written.
    EXPECT_EQ(map.size(), scanned.size() + 2);
}

TEST(ProcessMediaFields, NothingIsOpenedForNoFieldsAndAnUnreadableFileChangesNothing) {
    LibraryTest::RecordCatcher records;
    const QVariantMap scanned{{"title", "From the Library"}, {"extension", "mp3"}};
    QVariantMap map = scanned;
    const boost::shared_ptr<MediaParser> parser = createMediaParser(L"mp3");
    // The file does not exist, so any attempt to open it would log a warning; an empty list of
    // fields must log none.
    parser->ProcessMediaFields(map, fixture("missing.mp3"), {});
    EXPECT_TRUE(records.events("tagLibOpenFileFailed").empty());
    parser->ProcessMediaFields(map, fixture("missing.mp3"), {"albumArt", "diskNumber"});
    // The failed open must not even add default or empty values, unlike the parse entry, which
    // writes its keys before it opens the file.
    EXPECT_EQ(map, scanned);
    ASSERT_EQ(records.events("tagLibOpenFileFailed").size(), 1u);
    // Only the parse entry knows a PDF parser; its fields are never re-read.
    QVariantMap booklet = scanned;
    createMediaParser(L"pdf")->ProcessMediaFields(booklet, fixture("booklet.pdf"), {"albumArt"});
    EXPECT_EQ(booklet, scanned);
}

TEST(FileDefaults, MissingTitleSizeAndDurationAreFilledOthersKept) {
    // Held as qlonglong because the size filled in has that type, and the type is compared below.
    const qlonglong size = QFileInfo(fixture("v24.mp3")).size();
    const struct {
        const char* what;
        QVariantMap map;
        QVariant title, fileSize, duration;
    } cases[] = {
        {"nothing set", {{"path", fixture("v24.mp3")}}, QStringLiteral("v24"), QVariant(size), QVariant(0)},
        {"empty title", {{"path", fixture("v24.mp3")}, {"title", ""}}, QStringLiteral("v24"), QVariant(size), QVariant(0)},
        {"all set", {{"path", fixture("v24.mp3")}, {"title", "Kept"}, {"size", 7}, {"duration", 5000}},
         QStringLiteral("Kept"), QVariant(7), QVariant(5000)},
        {"no such file", {{"path", "/nowhere/01. Intro.mp3"}}, QStringLiteral("01"), QVariant(qlonglong(0)), QVariant(0)},
    };
    for (const auto& c : cases) {
        QVariantMap map = c.map;
        EXPECT_TRUE(createMediaParser(L"mp3")->applyFileDefaults(map)) << c.what;
        EXPECT_EQ(map.value("title"), c.title) << c.what;
        EXPECT_EQ(map.value("size"), c.fileSize) << c.what;
        // A size already present keeps its type too: the int 7 stays an int, while a filled size
        // is a qlonglong, even the 0 of a file that does not exist.
        EXPECT_EQ(map.value("size").userType(), c.fileSize.userType()) << c.what;
        EXPECT_EQ(map.value("duration"), c.duration) << c.what;
        EXPECT_TRUE(map.contains("sortTitle")) << c.what;
    }
    QVariantMap booklet{{"path", fixture("booklet.pdf")}};
    // A booklet gets no size and the call returns false, but the sort keys are still written, so a
    // false result does not mean an untouched map.
    EXPECT_FALSE(createMediaParser(L"pdf")->applyFileDefaults(booklet));
    EXPECT_FALSE(booklet.contains("size"));
    EXPECT_TRUE(booklet.contains("sortTitle"));
}

TEST(Booklets, ABookletTakesItsNamesFromTheAlbumOrNothingWithoutOne) {
    // Without an album there is nothing to name the booklet by: it fails with an empty title and
    // is not deferred for a later try.
    const Parsed alone = parse(fixture("booklet.pdf"));
    EXPECT_FALSE(alone.result);
    EXPECT_FALSE(alone.deferred);
    EXPECT_EQ(alone.map.value("objectType"), QVariant("BOOKLET"));
    EXPECT_EQ(alone.map.value("title"), QVariant(QString()));

    QTemporaryDir dir;
    const QString folder = dir.path() + "/Orla Quenby - Saltglass Rooms";
    const QString path = LibraryTest::copyFixture("booklet.pdf", folder, "booklet.pdf");
    CurrentAlbum album;
    // The album's track lies in the booklet's own folder, which ties the two together.
    ASSERT_TRUE(album.update({{"genre", kGenre}, {"album", kAlbum}, {"artist", kArtist}, {"albumArtist", kArtist},
                              {"path", folder + "/01.mp3"}, {"objectType", "AUDIO"}}));
    const Parsed completed = parse(path, &album);
    EXPECT_TRUE(completed.result);
    // The title comes from the file's name, "booklet.pdf" without its extension; the album and
    // genre come from the album.
    EXPECT_EQ(completed.map.value("title"), QVariant("booklet"));
    EXPECT_EQ(completed.map.value("album"), QVariant(kAlbum));
    EXPECT_EQ(completed.map.value("genre"), QVariant(kGenre));
    EXPECT_EQ(completed.map.value("sortAlbumName"), QVariant("SALTGLASS ROOMS"));
}

TEST(ParseEntry, ParseFileTakesAWidePathAndNoAlbum) {
    QVariantMap map;
    // This entry takes no album and no deferral flag, so the caller learns of success through the
    // return value alone.
    EXPECT_TRUE(createMediaParser(L"ogg")->parseFile(fixture("albumartist.ogg").toStdWString(), map));
    EXPECT_EQ(map.value("albumArtist"), QVariant("Joined Assembly"));
}

}  // namespace
