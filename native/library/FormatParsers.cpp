#include "library/FormatParsers.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <taglib/aifffile.h>
#include <taglib/asffile.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>

#include "library/AudioMetadataUtil.h"
#include "library/TagLibCalls.h"

namespace Vorlyn {

namespace {

// The keys each kind of tag holds the three shared fields under.

bool albumArtistOf(TagLib::ID3v2::Tag* tag, QString& albumArtist) {
    return ReadTextFromID3v2Tag("TPE2", tag, albumArtist);
}

// Whether the frame exists in `found`; the answer is the reading of its text.
bool discNumberOf(TagLib::ID3v2::Tag* tag, int& discNumber, bool& found) {
    QString text;
    found = ReadTextFromID3v2Tag("TPOS", tag, text);
    return found && DiscNumberFromText(text, discNumber);
}

bool discNumberOf(TagLib::ID3v2::Tag* tag, int& discNumber) {
    bool found = false;
    return discNumberOf(tag, discNumber, found);
}

bool pictureOf(TagLib::ID3v2::Tag* tag, QByteArray& bytes, QString& type) {
    return ReadAlbumArtFromID3v2Tag("APIC", tag, bytes, type);
}

bool albumArtistOf(TagLib::Ogg::XiphComment* comment, QString& albumArtist) {
    return ReadFieldFromXiphComment("ALBUMARTIST", comment, albumArtist) ||
           ReadFieldFromXiphComment("ALBUM ARTIST", comment, albumArtist);
}

bool discNumberOf(TagLib::Ogg::XiphComment* comment, int& discNumber) {
    QString text;
    if (!ReadFieldFromXiphComment("DISCNUMBER", comment, text) &&
        !ReadFieldFromXiphComment("DISC NUMBER", comment, text))
        return false;
    return DiscNumberFromText(text, discNumber);
}

bool albumArtistOf(TagLib::MP4::Tag* tag, QString& albumArtist) { return ReadTextFromMP4Tag("aART", tag, albumArtist); }

bool pictureOf(TagLib::MP4::Tag* tag, QByteArray& bytes, QString& type) {
    return ReadCoverArtFromMP4Tag("covr", tag, bytes, type);
}

bool albumArtistOf(TagLib::ASF::Tag* tag, QString& albumArtist) {
    return ReadTextFromASFTag("WM/AlbumArtist", tag, albumArtist);
}

bool pictureOf(TagLib::ASF::Tag* tag, QByteArray& bytes, QString& type) {
    return ReadPictureFromASFTag("WM/Picture", tag, bytes, type);
}

// The tag of each file class; a parser receives the file its createTagLibFile made.

TagLib::ID3v2::Tag* aiffTag(TagLib::File* file) { return static_cast<TagLib::RIFF::AIFF::File*>(file)->tag(); }
TagLib::ID3v2::Tag* wavTag(TagLib::File* file) { return static_cast<TagLib::RIFF::WAV::File*>(file)->tag(); }
TagLib::ID3v2::Tag* flacId3v2Tag(TagLib::File* file) { return static_cast<TagLib::FLAC::File*>(file)->ID3v2Tag(false); }
TagLib::ID3v2::Tag* mpegId3v2Tag(TagLib::File* file) { return static_cast<TagLib::MPEG::File*>(file)->ID3v2Tag(false); }
TagLib::Ogg::XiphComment* flacXiphComment(TagLib::File* file) {
    return static_cast<TagLib::FLAC::File*>(file)->xiphComment(false);
}
TagLib::Ogg::XiphComment* vorbisComment(TagLib::File* file) { return static_cast<TagLib::Ogg::Vorbis::File*>(file)->tag(); }
TagLib::MP4::Tag* mp4Tag(TagLib::File* file) { return static_cast<TagLib::MP4::File*>(file)->tag(); }
TagLib::ASF::Tag* asfTag(TagLib::File* file) { return static_cast<TagLib::ASF::File*>(file)->tag(); }

const QRegularExpression& storeTrackIdExpression() {
    static const QRegularExpression expression(QStringLiteral("(2\\d{8})"));
    return expression;
}

constexpr qint64 kKindOffset = 350;
constexpr qint64 kKindLength = 150;

}  // namespace

std::unique_ptr<TagLib::File> AIFFParser::createTagLibFile(const QString& path) {
    return TagLibCalls::openFile<TagLib::RIFF::AIFF::File>(path);
}
bool AIFFParser::readAlbumArtist(TagLib::File* file, QString& albumArtist) {
    return albumArtistOf(aiffTag(file), albumArtist);
}
bool AIFFParser::readDiscNumber(TagLib::File* file, int& discNumber) {
    return discNumberOf(aiffTag(file), discNumber);
}
bool AIFFParser::readAlbumArt(TagLib::File* file, QByteArray& bytes, QString& type) {
    return pictureOf(aiffTag(file), bytes, type);
}

std::unique_ptr<TagLib::File> WAVParser::createTagLibFile(const QString& path) {
    return TagLibCalls::openFile<TagLib::RIFF::WAV::File>(path);
}
bool WAVParser::readAlbumArtist(TagLib::File* file, QString& albumArtist) {
    return albumArtistOf(wavTag(file), albumArtist);
}
bool WAVParser::readDiscNumber(TagLib::File* file, int& discNumber) {
    return discNumberOf(wavTag(file), discNumber);
}
bool WAVParser::readAlbumArt(TagLib::File* file, QByteArray& bytes, QString& type) {
    return pictureOf(wavTag(file), bytes, type);
}

std::unique_ptr<TagLib::File> FLACParser::createTagLibFile(const QString& path) {
    return TagLibCalls::openFile<TagLib::FLAC::File>(path);
}
bool FLACParser::readAlbumArtist(TagLib::File* file, QString& albumArtist) {
    return albumArtistOf(flacId3v2Tag(file), albumArtist) ||
           albumArtistOf(flacXiphComment(file), albumArtist);
}
bool FLACParser::readDiscNumber(TagLib::File* file, int& discNumber) {
    bool found = false;
    const bool read = discNumberOf(flacId3v2Tag(file), discNumber, found);
    return found ? read : discNumberOf(flacXiphComment(file), discNumber);
}
bool FLACParser::readAlbumArt(TagLib::File* file, QByteArray& bytes, QString& type) {
    return pictureOf(flacId3v2Tag(file), bytes, type);
}

std::unique_ptr<TagLib::File> MP3Parser::createTagLibFile(const QString& path) {
    return TagLibCalls::openFile<TagLib::MPEG::File>(path);
}
bool MP3Parser::readAlbumArtist(TagLib::File* file, QString& albumArtist) {
    return albumArtistOf(mpegId3v2Tag(file), albumArtist);
}
bool MP3Parser::readDiscNumber(TagLib::File* file, int& discNumber) {
    return discNumberOf(mpegId3v2Tag(file), discNumber);
}
bool MP3Parser::readStoreTrackId(TagLib::File* file, QString& storeTrackId) {
    const TagLib::Tag* tag = file->tag();
    if (!tag || tag->comment().isEmpty())
        return false;
    const QString comment = QString::fromLatin1(tag->comment().to8Bit(false).c_str());
    const QRegularExpressionMatch match = storeTrackIdExpression().match(comment);
    if (!match.hasMatch())
        return false;
    storeTrackId = match.captured(0);
    return true;
}
bool MP3Parser::readAlbumArt(TagLib::File* file, QByteArray& bytes, QString& type) {
    return pictureOf(mpegId3v2Tag(file), bytes, type);
}

std::unique_ptr<TagLib::File> M4AParser::createTagLibFile(const QString& path) {
    return TagLibCalls::openFile<TagLib::MP4::File>(path);
}
bool M4AParser::readAlbumArtist(TagLib::File* file, QString& albumArtist) {
    return albumArtistOf(mp4Tag(file), albumArtist);
}
bool M4AParser::readDiscNumber(TagLib::File* file, int& discNumber) {
    return ReadIntFromMP4Tag("disk", mp4Tag(file), discNumber);
}
bool M4AParser::readKind(const QString& path, QString& kind) {
    if (QFileInfo(path).suffix().toLower() != QLatin1String("m4a"))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(kKindOffset))
        return false;
    const QByteArray head = file.read(kKindLength);
    if (head.size() != kKindLength || !head.contains("alac"))
        return false;
    kind = QStringLiteral("Apple Lossless audio file");
    return true;
}
bool M4AParser::readAlbumArt(TagLib::File* file, QByteArray& bytes, QString& type) {
    return pictureOf(mp4Tag(file), bytes, type);
}

std::unique_ptr<TagLib::File> MP4Parser::createTagLibFile(const QString& path) {
    return TagLibCalls::openFile<TagLib::MP4::File>(path);
}
bool MP4Parser::readAlbumArtist(TagLib::File* file, QString& albumArtist) {
    return albumArtistOf(mp4Tag(file), albumArtist);
}
bool MP4Parser::readAlbumArt(TagLib::File* file, QByteArray& bytes, QString& type) {
    return pictureOf(mp4Tag(file), bytes, type);
}

std::unique_ptr<TagLib::File> OGGParser::createTagLibFile(const QString& path) {
    return TagLibCalls::openFile<TagLib::Ogg::Vorbis::File>(path);
}
bool OGGParser::readAlbumArtist(TagLib::File* file, QString& albumArtist) {
    return albumArtistOf(vorbisComment(file), albumArtist);
}
bool OGGParser::readDiscNumber(TagLib::File* file, int& discNumber) {
    return discNumberOf(vorbisComment(file), discNumber);
}

std::unique_ptr<TagLib::File> WMAParser::createTagLibFile(const QString& path) {
    return TagLibCalls::openFile<TagLib::ASF::File>(path);
}
bool WMAParser::readAlbumArtist(TagLib::File* file, QString& albumArtist) {
    return albumArtistOf(asfTag(file), albumArtist);
}
bool WMAParser::readDiscNumber(TagLib::File* file, int& discNumber) {
    QString text;
    return ReadTextFromASFTag("WM/PartOfSet", asfTag(file), text) && DiscNumberFromText(text, discNumber);
}
bool WMAParser::readAlbumArt(TagLib::File* file, QByteArray& bytes, QString& type) {
    return pictureOf(asfTag(file), bytes, type);
}

std::unique_ptr<TagLib::File> WMVParser::createTagLibFile(const QString& path) {
    return TagLibCalls::openFile<TagLib::ASF::File>(path);
}
bool WMVParser::readAlbumArtist(TagLib::File* file, QString& albumArtist) {
    return albumArtistOf(asfTag(file), albumArtist);
}
bool WMVParser::readAlbumArt(TagLib::File* file, QByteArray& bytes, QString& type) {
    return pictureOf(asfTag(file), bytes, type);
}

}  // namespace Vorlyn
