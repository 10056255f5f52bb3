#include "TagFixtures.h"

#include <QBuffer>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QtEndian>

#include <taglib/aifffile.h>
#include <taglib/apetag.h>
#include <taglib/asffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <cstdio>
#include <functional>
#include <vector>

#include "ToneFile.h"

// What each file holds (names are the tests' own):
//
//   v23.mp3            ID3v2.3: the common names, track 3, TPE2, TPOS "2/3", a comment holding
//                      the digits 1234567890, pictures: back cover png(1), front cover jpeg(2),
//                      front cover png(3)
//   v24.mp3            ID3v2.4: the common names, TPOS "1", a comment without a store id,
//                      pictures: back cover png(4), leaflet jpeg(5)
//   short.mp3          half a second, ID3v2.4 with the common names
//   untagged.mp3       no tag at all
//   notaudio.mp3       plain text (which TagLib reads as an MPEG stream without frames)
//   tone.aac           AAC in ADTS frames after an ID3v2.4 tag: the common names, TPE2, TPOS "-1",
//                      front cover jpeg(18)
//   aac.m4a            AAC, the common names, aART, disk 2/3, cover jpeg(6)
//   alac.m4a, .m4b     Apple Lossless with its index first, the common names, cover png(7)
//   video.mp4          the common names, aART, disk 4/5, cover bmp(1)
//   tone.flac          Xiph comment: the common names, ALBUMARTIST, DISCNUMBER "5"; an ID3v2 tag:
//                      TPE2, TPOS "3/4", front cover png(8); a picture block jpeg(9)
//   xiph.flac          Xiph comment: the common names, "ALBUM ARTIST", "DISC NUMBER" "2/2"; a
//                      picture block png(10)
//   albumartist.ogg    the common names, ALBUMARTIST, DISCNUMBER "1/2"
//   album-artist.ogg   the common names, "ALBUM ARTIST", "DISC NUMBER" "4"
//   tone.wma           the common names, WM/AlbumArtist, WM/PartOfSet "3/4", picture png(11)
//   tone.wmv           the common names, WM/AlbumArtist, WM/PartOfSet "2", picture jpeg(12)
//                      typed image/jpg
//   tone.wav           an ID3v2 chunk: the common names, TPE2, TPOS "1/1", front cover jpeg(13)
//   tone.aiff          an ID3v2 chunk: the common names, TPE2, TPOS "2", back cover png(14)
//   booklet.pdf        a one-page document
//   id3v1.mp3          an ID3v1 tag alone (FFmpeg's own tag stripped): the common names, track 5
//   lavf-id3v1.mp3     FFmpeg's own ID3v2 tag (TSSE alone) and an ID3v1 tag: the common names,
//                      track 5
//   lavf-ape.mp3       FFmpeg's own ID3v2 tag and an APE tag: the common names, TRACK "9", DISC "2"
//   ape.mp3            an APE tag alone, its keys as taggers write them: the common names,
//                      "Album Artist", "Disc" "2/3"
//   lavf-id3v2.flac    FFmpeg's own Xiph comment (its encoder alone) and an ID3v2 tag: the common
//                      names, track 6, TPOS "2/2"
//   tracknum.ogg       the common names with the track under TRACKNUM "4" (no TRACKNUMBER)
//   apic-plain.mp3     ID3v2.3 written byte by byte: TIT2, a front cover png(15) of plain size
//   apic-syncsafe.mp3  ID3v2.4 written byte by byte: TIT2, a front cover png(16), sync-safe size
//   apic-compressed.mp3  ID3v2.4: TIT2, front cover png(17) compressed with a data length
//   apic-encrypted.mp3   ID3v2.3: TIT2, a picture frame marked encrypted

namespace TagFixtures {

namespace {

using TagLib::ByteVector;
using TagLib::String;

const char* const kTitle = "Harbour of Wires";
const char* const kArtist = "Orla Quenby";
const char* const kAlbum = "Saltglass Rooms";
const char* const kGenre = "Ambient";
const char* const kAlbumArtist = "The Quenby Assembly";
constexpr unsigned kTrack = 3;

ByteVector bytesOf(const QByteArray& bytes) { return ByteVector(bytes.constData(), static_cast<unsigned>(bytes.size())); }

// A small picture that decodes as `format` and differs with `number`; its text chunk (a comment
// in a JPEG) makes it longer than 127 bytes, where plain and sync-safe frame sizes differ.
QByteArray picture(const char* format, int number) {
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(QColor::fromRgb((number * 37) % 256, (number * 11) % 256, 200));
    QString text = QStringLiteral("Tarsek Music test picture, %1 #%2 ").arg(QLatin1String(format)).arg(number);
    text += QString(300 - text.size(), QLatin1Char('.'));
    image.setText(QStringLiteral("Description"), text);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

void setNames(TagLib::Tag* tag, const char* title = kTitle) {
    tag->setTitle(String(title, String::UTF8));
    tag->setArtist(kArtist);
    tag->setAlbum(kAlbum);
    tag->setGenre(kGenre);
    tag->setTrack(kTrack);
}

void addText(TagLib::ID3v2::Tag* tag, const char* id, const char* text) {
    auto* frame = new TagLib::ID3v2::TextIdentificationFrame(id, String::UTF8);
    frame->setText(String(text, String::UTF8));
    tag->addFrame(frame);
}

void addPicture(TagLib::ID3v2::Tag* tag, TagLib::ID3v2::AttachedPictureFrame::Type type, const char* mime,
                const QByteArray& bytes) {
    auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
    frame->setType(type);
    frame->setMimeType(mime);
    frame->setPicture(bytesOf(bytes));
    tag->addFrame(frame);
}

std::string tone(const std::string& path, const char* muxer, const char* encoder, double seconds,
                 const char* options = nullptr) {
    ToneFile::Spec spec{muxer, encoder, 44100, 2, seconds, 0};
    spec.muxerOptions = options;
    const std::string error = ToneFile::write(path, spec);
    return error.empty() ? error : path + ": " + error;
}

std::string readAll(const std::string& path) {
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

bool writeAll(const std::string& path, const std::string& bytes) {
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes.data(), static_cast<qint64>(bytes.size())) == static_cast<qint64>(bytes.size());
}

// --- tags written by TagLib ---

std::string mp3(const std::string& dir) {
    for (const char* name : {"v23.mp3", "v24.mp3", "untagged.mp3"})
        if (std::string e = tone(dir + name, "mp3", "libmp3lame", 1.0); !e.empty()) return e;
    if (std::string e = tone(dir + "short.mp3", "mp3", "libmp3lame", 0.5); !e.empty()) return e;
    {
        TagLib::MPEG::File file((dir + "v23.mp3").c_str());
        TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
        setNames(tag);
        tag->setComment("Shop reference 1234567890, bought new");
        addText(tag, "TPE2", kAlbumArtist);
        addText(tag, "TPOS", "2/3");
        addPicture(tag, TagLib::ID3v2::AttachedPictureFrame::BackCover, "image/png", png(1));
        addPicture(tag, TagLib::ID3v2::AttachedPictureFrame::FrontCover, "image/jpeg", jpeg(2));
        addPicture(tag, TagLib::ID3v2::AttachedPictureFrame::FrontCover, "image/png", png(3));
        if (!file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v3)) return "v23.mp3: save";
    }
    {
        TagLib::MPEG::File file((dir + "v24.mp3").c_str());
        TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
        setNames(tag);
        tag->setComment("No reference here");
        addText(tag, "TPE2", kAlbumArtist);
        addText(tag, "TPOS", "1");
        addPicture(tag, TagLib::ID3v2::AttachedPictureFrame::BackCover, "image/png", png(4));
        addPicture(tag, TagLib::ID3v2::AttachedPictureFrame::LeafletPage, "image/jpeg", jpeg(5));
        if (!file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v4)) return "v24.mp3: save";
    }
    {
        TagLib::MPEG::File file((dir + "short.mp3").c_str());
        setNames(file.ID3v2Tag(true));
        if (!file.save()) return "short.mp3: save";
    }
    {
        // The muxer names itself in a tag of its own.
        TagLib::MPEG::File file((dir + "untagged.mp3").c_str());
        if (!file.strip()) return "untagged.mp3: strip";
    }
    if (std::string e = tone(dir + "tone.aac", "adts", "aac", 1.0); !e.empty()) return e;
    {
        // An ID3v2 tag before the ADTS frames, as taggers write one.
        TagLib::MPEG::File file((dir + "tone.aac").c_str(), false);
        TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
        setNames(tag);
        addText(tag, "TPE2", kAlbumArtist);
        addText(tag, "TPOS", "-1");
        addPicture(tag, TagLib::ID3v2::AttachedPictureFrame::FrontCover, "image/jpeg", jpeg(18));
        if (!file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v4)) return "tone.aac: save";
    }
    return writeAll(dir + "notaudio.mp3", std::string("Tarsek Music test file: plain text, not audio.\n") + std::string(4096, 'x'))
               ? std::string()
               : "notaudio.mp3: write";
}

// Files whose encoder wrote a tag naming itself, which a tagger left as it was, putting the names
// into another tag of the file; and the older Xiph key of the track number.
std::string laterTags(const std::string& dir) {
    for (const char* name : {"id3v1.mp3", "lavf-id3v1.mp3", "lavf-ape.mp3", "ape.mp3"})
        if (std::string e = tone(dir + name, "mp3", "libmp3lame", 1.0); !e.empty()) return e;
    const struct {
        const char* name;
        TagLib::MPEG::File::TagTypes type;
        TagLib::File::StripTags strip;
        unsigned track;
    } mpegFiles[] = {
        {"id3v1.mp3", TagLib::MPEG::File::ID3v1, TagLib::File::StripOthers, 5},
        {"lavf-id3v1.mp3", TagLib::MPEG::File::ID3v1, TagLib::File::StripNone, 5},
        {"lavf-ape.mp3", TagLib::MPEG::File::APE, TagLib::File::StripNone, 9},
    };
    for (const auto& f : mpegFiles) {
        TagLib::MPEG::File file((dir + f.name).c_str());
        TagLib::Tag* tag = f.type == TagLib::MPEG::File::APE ? static_cast<TagLib::Tag*>(file.APETag(true))
                                                             : file.ID3v1Tag(true);
        setNames(tag);
        tag->setTrack(f.track);
        if (f.type == TagLib::MPEG::File::APE)
            file.APETag()->addValue("DISC", "2");
        if (!file.save(f.type, f.strip, TagLib::ID3v2::v4, TagLib::File::DoNotDuplicate))
            return std::string(f.name) + ": save";
    }
    {
        TagLib::MPEG::File file((dir + "ape.mp3").c_str());
        TagLib::APE::Tag* tag = file.APETag(true);
        setNames(tag);
        tag->addValue("Album Artist", kAlbumArtist);
        tag->addValue("Disc", "2/3");
        if (!file.save(TagLib::MPEG::File::APE, TagLib::File::StripOthers)) return "ape.mp3: save";
    }
    if (std::string e = tone(dir + "lavf-id3v2.flac", "flac", "flac", 1.0); !e.empty()) return e;
    {
        TagLib::FLAC::File file((dir + "lavf-id3v2.flac").c_str());
        TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
        setNames(tag);
        tag->setTrack(6);
        addText(tag, "TPOS", "2/2");
        if (!file.save()) return "lavf-id3v2.flac: save";
    }
    if (std::string e = tone(dir + "tracknum.ogg", "ogg", "libvorbis", 1.0); !e.empty()) return e;
    {
        TagLib::Ogg::Vorbis::File file((dir + "tracknum.ogg").c_str());
        setNames(file.tag());
        file.tag()->removeFields("TRACKNUMBER");
        file.tag()->addField("TRACKNUM", "4");
        if (!file.save()) return "tracknum.ogg: save";
    }
    return std::string();
}

std::string mp4(const std::string& dir) {
    if (std::string e = tone(dir + "aac.m4a", "ipod", "aac", 1.0); !e.empty()) return e;
    if (std::string e = tone(dir + "alac.m4a", "ipod", "alac", 1.0, "movflags=+faststart"); !e.empty()) return e;
    if (std::string e = tone(dir + "alac.m4b", "ipod", "alac", 1.0, "movflags=+faststart"); !e.empty()) return e;
    if (std::string e = tone(dir + "video.mp4", "mp4", "aac", 1.0); !e.empty()) return e;
    struct Cover {
        const char* name;
        const char* albumArtist;
        int discFirst, discSecond;
        TagLib::MP4::CoverArt::Format format;
        QByteArray bytes;
    };
    const Cover covers[] = {
        {"aac.m4a", kAlbumArtist, 2, 3, TagLib::MP4::CoverArt::JPEG, jpeg(6)},
        {"alac.m4a", nullptr, 0, 0, TagLib::MP4::CoverArt::PNG, png(7)},
        {"alac.m4b", nullptr, 0, 0, TagLib::MP4::CoverArt::PNG, png(7)},
        {"video.mp4", kAlbumArtist, 4, 5, TagLib::MP4::CoverArt::BMP, bmp(1)},
    };
    for (const Cover& cover : covers) {
        TagLib::MP4::File file((dir + cover.name).c_str());
        TagLib::MP4::Tag* tag = file.tag();
        setNames(tag);
        if (cover.albumArtist)
            tag->setItem("aART", TagLib::StringList(cover.albumArtist));
        if (cover.discFirst)
            tag->setItem("disk", TagLib::MP4::Item(cover.discFirst, cover.discSecond));
        TagLib::MP4::CoverArtList list;
        list.append(TagLib::MP4::CoverArt(cover.format, bytesOf(cover.bytes)));
        tag->setItem("covr", list);
        if (!file.save()) return std::string(cover.name) + ": save";
    }
    return std::string();
}

std::string flac(const std::string& dir) {
    for (const char* name : {"tone.flac", "xiph.flac"})
        if (std::string e = tone(dir + name, "flac", "flac", 1.0); !e.empty()) return e;
    auto pictureBlock = [](const char* mime, const QByteArray& bytes) {
        auto* block = new TagLib::FLAC::Picture;
        block->setType(TagLib::FLAC::Picture::FrontCover);
        block->setMimeType(mime);
        block->setData(bytesOf(bytes));
        return block;
    };
    {
        TagLib::FLAC::File file((dir + "tone.flac").c_str());
        TagLib::Ogg::XiphComment* comment = file.xiphComment(true);
        setNames(comment);
        comment->addField("ALBUMARTIST", "Xiph Assembly");
        comment->addField("DISCNUMBER", "5");
        TagLib::ID3v2::Tag* id3 = file.ID3v2Tag(true);
        addText(id3, "TPE2", "ID3 Assembly");
        addText(id3, "TPOS", "3/4");
        addPicture(id3, TagLib::ID3v2::AttachedPictureFrame::FrontCover, "image/png", png(8));
        file.addPicture(pictureBlock("image/jpeg", jpeg(9)));
        if (!file.save()) return "tone.flac: save";
    }
    {
        TagLib::FLAC::File file((dir + "xiph.flac").c_str());
        TagLib::Ogg::XiphComment* comment = file.xiphComment(true);
        setNames(comment);
        comment->addField("ALBUM ARTIST", "Spaced Assembly");
        comment->addField("DISC NUMBER", "2/2");
        file.addPicture(pictureBlock("image/png", png(10)));
        if (!file.save()) return "xiph.flac: save";
    }
    return std::string();
}

std::string ogg(const std::string& dir) {
    const struct {
        const char* name;
        const char* albumArtistKey;
        const char* albumArtist;
        const char* discKey;
        const char* disc;
    } files[] = {
        {"albumartist.ogg", "ALBUMARTIST", "Joined Assembly", "DISCNUMBER", "1/2"},
        {"album-artist.ogg", "ALBUM ARTIST", "Spaced Assembly", "DISC NUMBER", "4"},
    };
    for (const auto& f : files) {
        if (std::string e = tone(dir + f.name, "ogg", "libvorbis", 1.0); !e.empty()) return e;
        TagLib::Ogg::Vorbis::File file((dir + f.name).c_str());
        setNames(file.tag());
        file.tag()->addField(f.albumArtistKey, f.albumArtist);
        file.tag()->addField(f.discKey, f.disc);
        if (!file.save()) return std::string(f.name) + ": save";
    }
    return std::string();
}

std::string asf(const std::string& dir) {
    const struct {
        const char* name;
        const char* disc;
        const char* mime;
        QByteArray bytes;
    } files[] = {
        {"tone.wma", "3/4", "image/png", png(11)},
        {"tone.wmv", "2", "image/jpg", jpeg(12)},
    };
    for (const auto& f : files) {
        if (std::string e = tone(dir + f.name, "asf", "wmav2", 1.0); !e.empty()) return e;
        TagLib::ASF::File file((dir + f.name).c_str());
        TagLib::ASF::Tag* tag = file.tag();
        setNames(tag);
        tag->setAttribute("WM/AlbumArtist", String(kAlbumArtist));
        tag->setAttribute("WM/PartOfSet", String(f.disc));
        TagLib::ASF::Picture picture;
        picture.setType(TagLib::ASF::Picture::FrontCover);
        picture.setMimeType(f.mime);
        picture.setPicture(bytesOf(f.bytes));
        tag->setAttribute("WM/Picture", TagLib::ASF::Attribute(picture));
        if (!file.save()) return std::string(f.name) + ": save";
    }
    return std::string();
}

std::string riff(const std::string& dir) {
    if (std::string e = tone(dir + "tone.wav", "wav", "pcm_s16le", 1.0); !e.empty()) return e;
    if (std::string e = tone(dir + "tone.aiff", "aiff", "pcm_s16be", 1.0); !e.empty()) return e;
    {
        TagLib::RIFF::WAV::File file((dir + "tone.wav").c_str());
        TagLib::ID3v2::Tag* tag = file.ID3v2Tag();
        setNames(tag);
        addText(tag, "TPE2", kAlbumArtist);
        addText(tag, "TPOS", "1/1");
        addPicture(tag, TagLib::ID3v2::AttachedPictureFrame::FrontCover, "image/jpeg", jpeg(13));
        if (!file.save()) return "tone.wav: save";
    }
    {
        TagLib::RIFF::AIFF::File file((dir + "tone.aiff").c_str());
        TagLib::ID3v2::Tag* tag = file.tag();
        setNames(tag);
        addText(tag, "TPE2", kAlbumArtist);
        addText(tag, "TPOS", "2");
        addPicture(tag, TagLib::ID3v2::AttachedPictureFrame::BackCover, "image/png", png(14));
        if (!file.save()) return "tone.aiff: save";
    }
    return std::string();
}

// --- tags written byte by byte ---

QByteArray plainSize(quint32 size) {
    QByteArray bytes(4, '\0');
    qToBigEndian(size, bytes.data());
    return bytes;
}

QByteArray syncSafeSize(quint32 size) {
    QByteArray bytes(4, '\0');
    for (int i = 3; i >= 0; --i, size >>= 7)
        bytes[i] = static_cast<char>(size & 0x7F);
    return bytes;
}

// An ID3v2 tag of the major version around frames already written.
QByteArray id3Tag(int version, const QByteArray& frames) {
    return QByteArray("ID3") + static_cast<char>(version) + '\0' + '\0' + syncSafeSize(static_cast<quint32>(frames.size())) +
           frames;
}

QByteArray frame(int version, const char* id, const QByteArray& flags, const QByteArray& body) {
    const quint32 size = static_cast<quint32>(body.size());
    return QByteArray(id) + (version == 3 ? plainSize(size) : syncSafeSize(size)) + flags + body;
}

// Latin-1 encoding, then the text.
QByteArray titleFrame(int version) { return frame(version, "TIT2", QByteArray(2, '\0'), QByteArray(1, '\0') + kTitle); }

// Latin-1 encoding, MIME type, picture type, an empty description, the picture.
QByteArray pictureFields(const char* mime, char type, const QByteArray& bytes) {
    return QByteArray(1, '\0') + mime + '\0' + type + '\0' + bytes;
}

std::string crafted(const std::string& dir) {
    const std::string audio = readAll(dir + "untagged.mp3");
    const QByteArray front = pictureFields("image/png", 3, png(15));
    const QByteArray syncSafeFront = pictureFields("image/png", 3, png(16));
    const QByteArray compressible = pictureFields("image/png", 3, png(17));
    // zlib's stream without the toolkit's 4-byte length before it.
    const QByteArray compressed = qCompress(compressible).mid(4);
    const struct {
        const char* name;
        QByteArray tag;
    } files[] = {
        {"apic-plain.mp3", id3Tag(3, titleFrame(3) + frame(3, "APIC", QByteArray(2, '\0'), front))},
        {"apic-syncsafe.mp3", id3Tag(4, titleFrame(4) + frame(4, "APIC", QByteArray(2, '\0'), syncSafeFront))},
        // Compressed (0x08) with its data length indicator (0x01), as ID3v2.4 asks.
        {"apic-compressed.mp3",
         id3Tag(4, titleFrame(4) + frame(4, "APIC", QByteArray("\0\x09", 2),
                                         syncSafeSize(static_cast<quint32>(compressible.size())) + compressed))},
        // Encrypted (0x40) with method 0x80; the bytes after the method are not a picture's fields.
        {"apic-encrypted.mp3",
         id3Tag(3, titleFrame(3) + frame(3, "APIC", QByteArray("\0\x40", 2), QByteArray(1, '\x80') + png(18)))},
    };
    for (const auto& f : files)
        if (!writeAll(dir + f.name, f.tag.toStdString() + audio)) return std::string(f.name) + ": write";
    const std::string pdf =
        "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[]/Count 0>>endobj\n"
        "trailer<</Root 1 0 R>>\n%%EOF\n";
    return writeAll(dir + "booklet.pdf", pdf) ? std::string() : "booklet.pdf: write";
}

}  // namespace

QByteArray png(int number) { return picture("png", number); }
QByteArray jpeg(int number) { return picture("jpeg", number); }
QByteArray bmp(int number) { return picture("bmp", number); }

std::string makeAll(const std::string& folder) {
    const std::string dir = folder + "/";
    const std::function<std::string(const std::string&)> steps[] = {mp3, laterTags, mp4, flac, ogg, asf, riff, crafted};
    for (const auto& step : steps)
        if (std::string e = step(dir); !e.empty()) return e;
    return std::string();
}

std::string makeLibrary(const std::string& folder, const std::string& format, int count) {
    const struct {
        const char* format;
        const char* muxer;
        const char* encoder;
    } kinds[] = {
        {"mp3", "mp3", "libmp3lame"}, {"m4a", "ipod", "aac"}, {"flac", "flac", "flac"},
        {"ogg", "ogg", "libvorbis"},  {"wma", "asf", "wmav2"},
    };
    for (const auto& kind : kinds) {
        if (format != kind.format)
            continue;
        const std::string first = folder + "/track-000." + format;
        if (std::string e = tone(first, kind.muxer, kind.encoder, 1.0); !e.empty()) return e;
        const std::string audio = readAll(first);
        for (int i = 0; i < count; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "/track-%03d.", i);
            const std::string path = folder + name + format;
            if (i > 0 && !writeAll(path, audio)) return path + ": write";
            TagLib::FileRef file(path.c_str());
            if (file.isNull()) return path + ": open";
            setNames(file.tag(), ("Track " + std::to_string(i + 1)).c_str());
            file.tag()->setTrack(static_cast<unsigned>(i + 1));
            if (!file.save()) return path + ": save";
        }
        return std::string();
    }
    return "unknown format " + format;
}

}  // namespace TagFixtures
