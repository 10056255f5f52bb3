/*
 * Runs the readers of AudioMetadataUtil over tags that TagLib builds in memory and over small MP3
 * fixtures. Each reader fills output parameters and answers whether it found something, so the
 * tests give the outputs a telltale value first and check both the answer and what became of that
 * value. Text and integer readers leave their output alone when they find nothing, while picture
 * readers clear the type. Most tests walk a table of cases and add the case's name or input to the
 * failure message. The tests with MP3 files cover what a tag built in memory cannot show: how
 * frame sizes are read from real bytes.
 */
#include <gtest/gtest.h>

#include <taglib/asftag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/xiphcomment.h>

#include <QTemporaryDir>

#include <functional>
#include <utility>

#include "LibraryTestSupport.h"
#include "TagFixtures.h"
#include "library/AudioMetadataUtil.h"

using namespace Vorlyn;
using TagLib::ID3v2::AttachedPictureFrame;

namespace {

// The length is passed explicitly because picture bytes may hold zeros, at which a plain C string
// conversion would stop.
TagLib::ByteVector bytesOf(const QByteArray& bytes) {
    return TagLib::ByteVector(bytes.constData(), static_cast<unsigned>(bytes.size()));
}

// Appends a frame and never replaces one, so two calls with the same id give a tag with two values
// in call order. The tag owns the frame once it is added, which is why nothing here deletes it.
void addText(TagLib::ID3v2::Tag& tag, const char* id, const char* text) {
    auto* frame = new TagLib::ID3v2::TextIdentificationFrame(id, TagLib::String::UTF8);
    frame->setText(TagLib::String(text, TagLib::String::UTF8));
    tag.addFrame(frame);
}

// Pictures stay in the order of the calls, and the choice between several covers depends on that
// order. The MIME type is stored as given and is not checked against the bytes, so a test can make
// the two disagree. As with text frames, the tag takes ownership.
void addPicture(TagLib::ID3v2::Tag& tag, AttachedPictureFrame::Type type, const char* mime, const QByteArray& bytes) {
    auto* frame = new AttachedPictureFrame;
    frame->setType(type);
    frame->setMimeType(mime);
    frame->setPicture(bytesOf(bytes));
    tag.addFrame(frame);
}

TEST(TagReaders, TextReadersAnswerTheFirstValueAndLeaveTheOutputAloneWithoutOne) {
    TagLib::ID3v2::Tag id3;
    addText(id3, "TPE2", "The Quenby Assembly");
    addText(id3, "TPE2", "A Second Assembly");
    TagLib::Ogg::XiphComment xiph;
    xiph.addField("ALBUMARTIST", "Joined Assembly");
    // addField replaces earlier values by default. The false keeps the first one, so the field
    // really holds two values and the reader has to choose.
    xiph.addField("ALBUMARTIST", "Other Assembly", false);
    TagLib::MP4::Tag mp4;
    // The two escaped bytes are one UTF-8 letter. The encoding must be named, since TagLib reads a
    // plain char string as Latin-1 and would make two letters of them.
    mp4.setItem("aART", TagLib::StringList(TagLib::String("M\xC3\xA4rta Quenby", TagLib::String::UTF8)));
    mp4.setItem("disk", TagLib::MP4::Item(2, 3));
    TagLib::ASF::Tag asf;
    asf.setAttribute("WM/AlbumArtist", TagLib::String("Field Assembly"));

    // text is null where found is false. The comparison below looks at found first, so the null is
    // never converted.
    struct Case {
        const char* what;
        std::function<bool(QString&)> read;
        bool found;
        const char* text;
    };
    // The lambdas hold the tags by reference, so the table must not outlive the tags declared
    // above it. A null tag, a null id and an id the tag lacks must all end the same way: false,
    // with the output unchanged.
    const Case cases[] = {
        {"id3 frame", [&](QString& t) { return ReadTextFromID3v2Tag("TPE2", &id3, t); }, true, "The Quenby Assembly"},
        {"id3 missing frame", [&](QString& t) { return ReadTextFromID3v2Tag("TPOS", &id3, t); }, false, nullptr},
        {"id3 no tag", [&](QString& t) { return ReadTextFromID3v2Tag("TPE2", nullptr, t); }, false, nullptr},
        {"id3 no id", [&](QString& t) { return ReadTextFromID3v2Tag(nullptr, &id3, t); }, false, nullptr},
        {"xiph field", [&](QString& t) { return ReadFieldFromXiphComment("ALBUMARTIST", &xiph, t); }, true,
         "Joined Assembly"},
        {"xiph missing", [&](QString& t) { return ReadFieldFromXiphComment("ALBUM ARTIST", &xiph, t); }, false, nullptr},
        {"mp4 item", [&](QString& t) { return ReadTextFromMP4Tag("aART", &mp4, t); }, true, "M\xC3\xA4rta Quenby"},
        // An integer item has no texts.
        {"mp4 number item", [&](QString& t) { return ReadTextFromMP4Tag("disk", &mp4, t); }, false, nullptr},
        {"mp4 missing", [&](QString& t) { return ReadTextFromMP4Tag("covr", &mp4, t); }, false, nullptr},
        {"asf attribute", [&](QString& t) { return ReadTextFromASFTag("WM/AlbumArtist", &asf, t); }, true,
         "Field Assembly"},
        {"asf missing", [&](QString& t) { return ReadTextFromASFTag("WM/PartOfSet", &asf, t); }, false, nullptr},
        {"asf no tag", [&](QString& t) { return ReadTextFromASFTag("WM/AlbumArtist", nullptr, t); }, false, nullptr},
    };
    for (const Case& c : cases) {
        // A preset text rather than an empty one, because a reader that cleared its output on
        // failure would otherwise go unnoticed.
        QString text = QStringLiteral("untouched");
        EXPECT_EQ(c.read(text), c.found) << c.what;
        EXPECT_EQ(text, c.found ? QString::fromUtf8(c.text) : QStringLiteral("untouched")) << c.what;
    }
}

// An ID3v2.3 frame carries a plain size, which its text frame would read as sync-safe if it were
// read again from its bytes: 304 bytes (01 30) would read as 176.
TEST(TagReaders, ALongTextOfAnId3v23TagIsReadWhole) {
    QTemporaryDir dir;
    const QString path = LibraryTest::copyFixture("v23.mp3", dir.path(), "long.mp3");
    // 300 letters and END are 303 bytes in Latin-1, and the frame's encoding byte makes 304, or 01
    // 30 in hex. Sync-safe reading counts seven bits to a byte: 1 * 128 + 48 = 176. A text cut
    // there would lose its END.
    const QString name = QString(300, QLatin1Char('L')) + QStringLiteral("END");
    {
        // This file object lives in its own block so that it is closed before the path is opened
        // again. The second one then reads the saved bytes and not the frame still in memory.
        TagLib::MPEG::File file(path.toUtf8().constData());
        auto* frame = new TagLib::ID3v2::TextIdentificationFrame("TPE2", TagLib::String::Latin1);
        frame->setText(name.toStdString());
        // The reader answers the first frame of an id, so a TPE2 already in the fixture would hide
        // the long one.
        file.ID3v2Tag()->removeFrames("TPE2");
        file.ID3v2Tag()->addFrame(frame);
        // The version must be named: TagLib saves ID3v2.4 by default, whose frame sizes are
        // sync-safe, and the plain size this test is about would not be written.
        ASSERT_TRUE(file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v3));
    }
    TagLib::MPEG::File file(path.toUtf8().constData());
    QString text;
    EXPECT_TRUE(ReadTextFromID3v2Tag("TPE2", file.ID3v2Tag(), text));
    EXPECT_EQ(text, name);
}

TEST(TagReaders, AXiphCommentWithoutFieldsHasNone) {
    TagLib::Ogg::XiphComment empty;
    for (const char* name : {"ALBUMARTIST", "ALBUM ARTIST", "DISCNUMBER", "DISC NUMBER", ""}) {
        QString text;
        EXPECT_FALSE(ReadFieldFromXiphComment(name, &empty, text)) << name;
    }
}

// The item holds the pair 2 and 3, and the reader answers 2. A missing item and a null tag both
// answer false and leave the number as it was.
TEST(TagReaders, AnMp4IntegerPairAnswersItsFirstNumber) {
    TagLib::MP4::Tag mp4;
    mp4.setItem("disk", TagLib::MP4::Item(2, 3));
    int disc = -1;
    EXPECT_TRUE(ReadIntFromMP4Tag("disk", &mp4, disc));
    EXPECT_EQ(disc, 2);
    // Set back to -1 so that the 2 from the successful read cannot pass for a value written by the
    // failing ones.
    disc = -1;
    EXPECT_FALSE(ReadIntFromMP4Tag("trkn", &mp4, disc));
    EXPECT_FALSE(ReadIntFromMP4Tag("disk", nullptr, disc));
    EXPECT_EQ(disc, -1);
}

// The number is what stands before the first slash: "2/3/4" gives 2 and "12/" gives 12, while "/2"
// has nothing there and fails. Whatever follows the slash does not matter.
TEST(TagReaders, DiscNumberTexts) {
    const struct {
        const char* text;
        int number;
        bool ok;
    } cases[] = {
        {"1/2", 1, true}, {"3", 3, true}, {"x/2", 0, false}, {"/2", 0, false}, {"12/", 12, true},
        {"2/3/4", 2, true}, {"0", 0, true},
        // What is no disc number leaves the disc unknown, never a number of four billion.
        {"abc", 0, false}, {"", 0, false}, {"-1", 0, false}, {"-1/2", 0, false},
    };
    for (const auto& c : cases) {
        // Starts at -1 because a failed parse must write 0, unlike the tag readers, which leave
        // their output alone. A 0 therefore means two things, and only the return value tells the
        // text "0" from a text without a number.
        int number = -1;
        EXPECT_EQ(DiscNumberFromText(QString::fromUtf8(c.text), number), c.ok) << c.text;
        EXPECT_EQ(number, c.number) << c.text;
    }
}

// In the first tag the front cover jpeg(2) must win over the back cover before it and over the
// second front cover after it. Without a front cover the last picture is taken, so png(5) wins
// over jpeg(4).
TEST(PictureReaders, TheFirstFrontCoverWinsElseTheLastPicture) {
    LibraryTest::RecordCatcher records;
    TagLib::ID3v2::Tag backThenFront;
    addPicture(backThenFront, AttachedPictureFrame::BackCover, "image/png", TagFixtures::png(1));
    addPicture(backThenFront, AttachedPictureFrame::FrontCover, "image/jpeg", TagFixtures::jpeg(2));
    addPicture(backThenFront, AttachedPictureFrame::FrontCover, "image/png", TagFixtures::png(3));
    TagLib::ID3v2::Tag noFront;
    addPicture(noFront, AttachedPictureFrame::BackCover, "image/jpeg", TagFixtures::jpeg(4));
    addPicture(noFront, AttachedPictureFrame::Artist, "image/png", TagFixtures::png(5));
    TagLib::ID3v2::Tag gifOnly;
    // The bytes come from the PNG fixture but the frame says image/gif, and the expected type is
    // "jpeg". The type follows the declared MIME type, and everything that is not PNG counts as
    // JPEG.
    addPicture(gifOnly, AttachedPictureFrame::FrontCover, "image/gif", TagFixtures::png(6));

    const struct {
        const char* what;
        TagLib::ID3v2::Tag* tag;
        QByteArray bytes;
        const char* type;
        // The picture type as ID3v2 numbers it, 3 for a front cover and 8 for an artist, which the
        // reader logs for the picture it chose.
        int pictureType;
    } cases[] = {
        {"front cover after a back cover", &backThenFront, TagFixtures::jpeg(2), "jpeg", 3},
        {"no front cover", &noFront, TagFixtures::png(5), "png", 8},
        {"a type other than PNG", &gifOnly, TagFixtures::png(6), "jpeg", 3},
    };
    for (const auto& c : cases) {
        QByteArray bytes;
        QString type;
        EXPECT_TRUE(ReadAlbumArtFromID3v2Tag("APIC", c.tag, bytes, type)) << c.what;
        EXPECT_EQ(bytes, c.bytes) << c.what;
        EXPECT_EQ(type, QLatin1String(c.type)) << c.what;
        EXPECT_TRUE(records.texts("AudioMetadataUtil").contains(QStringLiteral("id3AlbumArtType: type=%1").arg(c.pictureType)))
            << c.what;
    }
}

// The type must be cleared on every failing path, also when the tag or the id is null and there is
// nothing to search. A caller that reuses its variables thus never pairs an old type with a
// missing picture.
TEST(PictureReaders, WithoutAPictureTheTypeIsResetAndTheAnswerIsFalse) {
    TagLib::ID3v2::Tag id3;
    addText(id3, "TIT2", "Harbour of Wires");
    TagLib::MP4::Tag mp4;
    TagLib::ASF::Tag asf;
    const std::function<bool(QByteArray&, QString&)> readers[] = {
        [&](QByteArray& b, QString& t) { return ReadAlbumArtFromID3v2Tag("APIC", &id3, b, t); },
        [&](QByteArray& b, QString& t) { return ReadAlbumArtFromID3v2Tag("APIC", nullptr, b, t); },
        [&](QByteArray& b, QString& t) { return ReadAlbumArtFromID3v2Tag(nullptr, &id3, b, t); },
        [&](QByteArray& b, QString& t) { return ReadCoverArtFromMP4Tag("covr", &mp4, b, t); },
        [&](QByteArray& b, QString& t) { return ReadCoverArtFromMP4Tag("covr", nullptr, b, t); },
        [&](QByteArray& b, QString& t) { return ReadPictureFromASFTag("WM/Picture", &asf, b, t); },
        [&](QByteArray& b, QString& t) { return ReadPictureFromASFTag(nullptr, &asf, b, t); },
    };
    // The readers are unnamed lambdas, so their position in the array is what identifies one in a
    // failure message.
    int index = 0;
    for (const auto& read : readers) {
        QByteArray bytes;
        QString type = QStringLiteral("stale");
        EXPECT_FALSE(read(bytes, type)) << "reader " << index;
        EXPECT_TRUE(type.isEmpty()) << "reader " << index;
        EXPECT_TRUE(bytes.isEmpty()) << "reader " << index;
        ++index;
    }
}

// A BMP or GIF cover is still a success with its bytes intact, but its type is empty. Callers must
// therefore be ready for a true answer without a type.
TEST(PictureReaders, Mp4CoversAreTypedByTheirFormatAndOtherFormatsKeepTheirBytes) {
    const struct {
        TagLib::MP4::CoverArt::Format format;
        const char* type;
    } cases[] = {
        {TagLib::MP4::CoverArt::JPEG, "jpeg"},
        {TagLib::MP4::CoverArt::PNG, "png"},
        {TagLib::MP4::CoverArt::BMP, ""},
        {TagLib::MP4::CoverArt::GIF, ""},
    };
    for (const auto& c : cases) {
        TagLib::MP4::Tag mp4;
        TagLib::MP4::CoverArtList covers;
        covers.append(TagLib::MP4::CoverArt(c.format, bytesOf(TagFixtures::jpeg(7))));
        // A second cover with other bytes and a format of its own shows that the first one is
        // taken even when its format has no type name.
        covers.append(TagLib::MP4::CoverArt(TagLib::MP4::CoverArt::PNG, bytesOf(TagFixtures::png(8))));
        mp4.setItem("covr", covers);
        QByteArray bytes;
        QString type = QStringLiteral("stale");
        EXPECT_TRUE(ReadCoverArtFromMP4Tag("covr", &mp4, bytes, type)) << c.format;
        EXPECT_EQ(bytes, TagFixtures::jpeg(7)) << c.format;
        EXPECT_EQ(type, QLatin1String(c.type)) << c.format;
    }
}

// The MIME type is compared with its case: "IMAGE/PNG" gives "jpeg" just as "image/jpg" does. The
// bytes are the same PNG fixture in all four cases, so only the declared type can make the
// difference.
TEST(PictureReaders, AsfPicturesArePngOnlyForTheExactPngType) {
    for (const auto& [mime, type] : {std::pair{"image/png", "png"}, std::pair{"image/jpg", "jpeg"},
                                     std::pair{"image/jpeg", "jpeg"}, std::pair{"IMAGE/PNG", "jpeg"}}) {
        TagLib::ASF::Tag asf;
        TagLib::ASF::Picture picture;
        picture.setMimeType(mime);
        picture.setPicture(bytesOf(TagFixtures::png(9)));
        asf.setAttribute("WM/Picture", TagLib::ASF::Attribute(picture));
        QByteArray bytes;
        QString found;
        EXPECT_TRUE(ReadPictureFromASFTag("WM/Picture", &asf, bytes, found)) << mime;
        EXPECT_EQ(bytes, TagFixtures::png(9)) << mime;
        EXPECT_EQ(found, QLatin1String(type)) << mime;
    }
}

// Picture frames written byte by byte: read first with plain sizes, then with sync-safe ones.
TEST(PictureReaders, FramesAreReadWithPlainSizesFirstThenSyncSafeOnes) {
    const struct {
        const char* file;
        QByteArray picture;
        const char* record;
    } cases[] = {
        {"apic-plain.mp3", TagFixtures::png(15), "id3AlbumArtUsingSyncSafe"},
        {"apic-syncsafe.mp3", TagFixtures::png(16), "id3AlbumArtIgnoredSyncSafe"},
    };
    for (const auto& c : cases) {
        // A new catcher for each file, because the whole list of records is compared: one record
        // about the sizes, then one about the picture type, and nothing else.
        LibraryTest::RecordCatcher records;
        TagLib::MPEG::File file(LibraryTest::fixture(c.file).toUtf8().constData());
        QByteArray bytes;
        QString type;
        EXPECT_TRUE(ReadAlbumArtFromID3v2Tag("APIC", file.ID3v2Tag(), bytes, type)) << c.file;
        EXPECT_EQ(bytes, c.picture) << c.file;
        EXPECT_EQ(type, QStringLiteral("png")) << c.file;
        EXPECT_EQ(records.texts("AudioMetadataUtil"),
                  (QStringList{QLatin1String(c.record), QStringLiteral("id3AlbumArtType: type=3")}))
            << c.file;
    }
}

// A compressed or encrypted picture frame is one TagLib may hand back as a frame of another class;
// it is read without being taken for a picture frame it is not.
TEST(PictureReaders, CompressedAndEncryptedPictureFramesAreReadSafely) {
    TagLib::MPEG::File compressed(LibraryTest::fixture("apic-compressed.mp3").toUtf8().constData());
    QByteArray bytes;
    QString type;
    EXPECT_TRUE(ReadAlbumArtFromID3v2Tag("APIC", compressed.ID3v2Tag(), bytes, type));
    EXPECT_EQ(bytes, TagFixtures::png(17));
    EXPECT_EQ(type, QStringLiteral("png"));

    TagLib::MPEG::File encrypted(LibraryTest::fixture("apic-encrypted.mp3").toUtf8().constData());
    bytes.clear();
    // The answer is left unchecked, as either one is accepted for an encrypted frame. What must
    // not happen is that the plain picture comes out of it.
    ReadAlbumArtFromID3v2Tag("APIC", encrypted.ID3v2Tag(), bytes, type);
    EXPECT_NE(bytes, TagFixtures::png(18));
}

}  // namespace
