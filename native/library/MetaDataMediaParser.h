#pragma once
// The parser of every audio and video format the library takes: it opens the file with TagLib,
// reads the audio length and the common tag fields into the media metadata map, asks its format
// class for the fields each format keys its own way (album artist, disc number, picture, store
// track id, codec kind), and lets the album being scanned complete names the tags lack.
// Records: component "MetaDataMediaParser"; WARNING events carry "ext", the map's extension.
// Thread: see MediaParser.h; the TagLib file lives within one call.

#include <QByteArray>
#include <QString>

#include <array>
#include <memory>

#include "library/MediaParser.h"

namespace TagLib {
class File;
class Tag;
}

namespace Vorlyn {

// A file's tags, null in the places left over.
using FileTags = std::array<TagLib::Tag*, 3>;

class MetaDataMediaParser : public MediaParser {
public:
    // "diskNumber" reads the disc number again, "albumArt" the picture into "albumArt" and
    // "albumArtType"; other names are ignored. An empty list opens nothing; a file TagLib cannot
    // open is logged and leaves the map as it was.
    void ProcessMediaFields(QVariantMap& map, const QString& path, const QStringList& fields) override;
    // "objectType", "duration" (ms, whole seconds), "kind" where the format has one, the names,
    // "trackNumber", "albumArtist", "diskNumber", "dmid" and the picture. Names the tags lack are
    // asked of the album; a file TagLib cannot open answers what the album answers. False when
    // the album deferred the file, and for a file whose frames are not the format's audio, which
    // is no track (WARNING "mediaFileNotAudio").
    bool Parse(const QString& path, CurrentAlbum* album, QVariantMap& map, bool* deferred) override;
    // "title" (the file name up to its first dot) when missing or empty, "size" and "duration" (0)
    // when missing; true.
    bool fillFileInfoDefaults(QVariantMap& map) override;

protected:
    // The format's TagLib file for the path, with audio properties read; null when it cannot be
    // made. The caller owns it.
    virtual std::unique_ptr<TagLib::File> createTagLibFile(const QString& path) = 0;
    // "AUDIO" or "VIDEO".
    virtual QString getObjectType() = 0;
    // The file's tags in the order its tag() reads them: the names and the track number come from
    // the first tag that holds each. Here the file's tag() alone; a format whose tag() is a union
    // of its tags names them, as the union reads a field twice from the tag that holds it.
    virtual FileTags tagsOf(TagLib::File* file);
    // Each reader receives the file createTagLibFile made and answers whether it found its field.
    virtual bool readAlbumArtist(TagLib::File* file, QString& albumArtist);
    virtual bool readDiscNumber(TagLib::File* file, int& discNumber);
    virtual bool readStoreTrackId(TagLib::File* file, QString& storeTrackId);
    virtual bool readKind(const QString& path, QString& kind);
    virtual bool readAlbumArt(TagLib::File* file, QByteArray& bytes, QString& type);
    // Whether the file's first frames decode as the format's audio. TagLib refuses files of the
    // other formats that do not begin as they must; it opens any bytes as MPEG, so the MPEG-framed
    // formats look for themselves.
    virtual bool holdsAudio(TagLib::File* file);
    // The audio's length in whole seconds; false when it cannot be read (TagLib's audio properties
    // unless the format counts its own frames).
    virtual bool readLength(TagLib::File* file, int& seconds);

private:
    void parseAlbumArtist(TagLib::File* file, QVariantMap& map);
    void parseDiscNumber(TagLib::File* file, QVariantMap& map);
    void parseAlbumArt(TagLib::File* file, QVariantMap& map);
    void parseStoreTrackId(TagLib::File* file, QVariantMap& map);
    void parseKind(const QString& path, QVariantMap& map);
    void parseLength(TagLib::File* file, QVariantMap& map);
    // The format's file when TagLib opened it as valid; else null, logged "tagLibOpenFileFailed".
    std::unique_ptr<TagLib::File> openFile(const QString& path, const QVariantMap& map);
};

// The audio formats: "objectType" AUDIO, and "diskNumber" 1 (an int) when no disc is read.
class AudioMediaParser : public MetaDataMediaParser {
protected:
    QString getObjectType() override;
};

// The video formats: "objectType" VIDEO, and no "diskNumber" when no disc is read.
class VideoMediaParser : public MetaDataMediaParser {
protected:
    QString getObjectType() override;
};

}  // namespace Vorlyn
