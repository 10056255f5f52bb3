#pragma once
// The ten format parsers: each names its TagLib file class and the keys its tag uses for the
// album artist, the disc number and the picture (and, for MP3 and M4A, the store track id and the
// codec kind). WMA and WMV share TagLib's ASF file, M4A and MP4 its MP4 file; the object type
// (audio or video) tells them apart. MP3 and ADTS files share TagLib's MPEG file, which reads
// their tags from any bytes: they are tracks only where their first frames are MPEG audio (MP3)
// or ADTS AAC, whose length is counted from its frames.
//
//   class        TagLib file   album artist              disc number                  picture
//   AIFFParser   RIFF::AIFF    ID3v2 TPE2                ID3v2 TPOS                   ID3v2 APIC
//   WAVParser    RIFF::WAV     ID3v2 TPE2                ID3v2 TPOS                   ID3v2 APIC
//   FLACParser   FLAC          ID3v2 TPE2, else Xiph     ID3v2 TPOS, else Xiph        ID3v2 APIC (never
//                              ALBUMARTIST, ALBUM ARTIST DISCNUMBER, DISC NUMBER      FLAC picture blocks)
//   MP3Parser    MPEG          ID3v2 TPE2, else APE      ID3v2 TPOS, else APE Disc    ID3v2 APIC
//                              Album Artist, ALBUMARTIST
//   ADTSParser   MPEG          as MP3Parser              as MP3Parser                 ID3v2 APIC
//   M4AParser    MP4           aART                      disk (the integer)           covr
//   MP4Parser    MP4           aART                      none                         covr
//   OGGParser    Vorbis        Xiph ALBUMARTIST, else    Xiph DISCNUMBER, else        none
//                              ALBUM ARTIST              DISC NUMBER
//   WMAParser    ASF           WM/AlbumArtist            WM/PartOfSet                 WM/Picture
//   WMVParser    ASF           WM/AlbumArtist            none                         WM/Picture
//
// A disc-number text reads as DiscNumberFromText (AudioMetadataUtil.h) reads it; a key is tried
// only when the one before it is absent. The ID3v2 tag of FLAC and MP3 files is never created,
// nor the APE tag of MP3 files. An ID3v1 tag has neither field. Pictures come from ID3v2 alone,
// as a FLAC file's come from neither its picture blocks nor its Xiph comment.
// MP3 (and ADTS) and FLAC files name the tags their TagLib file's tag() joins, in its order, for
// the names and the track number.
// Thread: see MediaParser.h.

#include "library/MetaDataMediaParser.h"

namespace Vorlyn {

class AIFFParser : public AudioMediaParser {
protected:
    std::unique_ptr<TagLib::File> createTagLibFile(const QString& path) override;
    bool readAlbumArtist(TagLib::File* file, QString& albumArtist) override;
    bool readDiscNumber(TagLib::File* file, int& discNumber) override;
    bool readAlbumArt(TagLib::File* file, QByteArray& bytes, QString& type) override;
};

class WAVParser : public AudioMediaParser {
protected:
    std::unique_ptr<TagLib::File> createTagLibFile(const QString& path) override;
    bool readAlbumArtist(TagLib::File* file, QString& albumArtist) override;
    bool readDiscNumber(TagLib::File* file, int& discNumber) override;
    bool readAlbumArt(TagLib::File* file, QByteArray& bytes, QString& type) override;
};

class FLACParser : public AudioMediaParser {
protected:
    std::unique_ptr<TagLib::File> createTagLibFile(const QString& path) override;
    // Its Xiph comment, ID3v2 and ID3v1 tags.
    FileTags tagsOf(TagLib::File* file) override;
    bool readAlbumArtist(TagLib::File* file, QString& albumArtist) override;
    bool readDiscNumber(TagLib::File* file, int& discNumber) override;
    bool readAlbumArt(TagLib::File* file, QByteArray& bytes, QString& type) override;
};

class MP3Parser : public AudioMediaParser {
protected:
    std::unique_ptr<TagLib::File> createTagLibFile(const QString& path) override;
    // Its ID3v2, APE and ID3v1 tags.
    FileTags tagsOf(TagLib::File* file) override;
    bool readAlbumArtist(TagLib::File* file, QString& albumArtist) override;
    bool readDiscNumber(TagLib::File* file, int& discNumber) override;
    // The first nine digits starting with a 2 in the tag's comment, read as Latin-1.
    bool readStoreTrackId(TagLib::File* file, QString& storeTrackId) override;
    bool readAlbumArt(TagLib::File* file, QByteArray& bytes, QString& type) override;
    // Its first frames chain as MPEG audio frames of one version, layer and sample rate.
    bool holdsAudio(TagLib::File* file) override;
};

// AAC in ADTS frames (".aac"), with the ID3v2 tag such files may begin with.
class ADTSParser : public MP3Parser {
protected:
    // Without TagLib's MPEG audio properties, which would look for MPEG frames through the whole file.
    std::unique_ptr<TagLib::File> createTagLibFile(const QString& path) override;
    bool readStoreTrackId(TagLib::File* file, QString& storeTrackId) override;
    bool holdsAudio(TagLib::File* file) override;
    bool readLength(TagLib::File* file, int& seconds) override;
};

class M4AParser : public AudioMediaParser {
protected:
    std::unique_ptr<TagLib::File> createTagLibFile(const QString& path) override;
    bool readAlbumArtist(TagLib::File* file, QString& albumArtist) override;
    bool readDiscNumber(TagLib::File* file, int& discNumber) override;
    // "Apple Lossless audio file" for an .m4a file whose bytes 350 to 499 hold "alac"; the codec's
    // entry lies there when the file's index comes before its audio.
    bool readKind(const QString& path, QString& kind) override;
    bool readAlbumArt(TagLib::File* file, QByteArray& bytes, QString& type) override;
};

class MP4Parser : public VideoMediaParser {
protected:
    std::unique_ptr<TagLib::File> createTagLibFile(const QString& path) override;
    bool readAlbumArtist(TagLib::File* file, QString& albumArtist) override;
    bool readAlbumArt(TagLib::File* file, QByteArray& bytes, QString& type) override;
};

class OGGParser : public AudioMediaParser {
protected:
    std::unique_ptr<TagLib::File> createTagLibFile(const QString& path) override;
    bool readAlbumArtist(TagLib::File* file, QString& albumArtist) override;
    bool readDiscNumber(TagLib::File* file, int& discNumber) override;
};

class WMAParser : public AudioMediaParser {
protected:
    std::unique_ptr<TagLib::File> createTagLibFile(const QString& path) override;
    bool readAlbumArtist(TagLib::File* file, QString& albumArtist) override;
    bool readDiscNumber(TagLib::File* file, int& discNumber) override;
    bool readAlbumArt(TagLib::File* file, QByteArray& bytes, QString& type) override;
};

class WMVParser : public VideoMediaParser {
protected:
    std::unique_ptr<TagLib::File> createTagLibFile(const QString& path) override;
    bool readAlbumArtist(TagLib::File* file, QString& albumArtist) override;
    bool readAlbumArt(TagLib::File* file, QByteArray& bytes, QString& type) override;
};

}  // namespace Vorlyn
