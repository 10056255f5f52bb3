// Reads arbitrary bytes as an MP3 file's tags, the way the media parsers read a user's file: the
// album artist, the disc number and the pictures of its ID3v2 tag, each picture frame read again
// from its bytes. Whatever the bytes, the readers must answer, never crash.
#include <QByteArray>
#include <QString>

#include <taglib/id3v2framefactory.h>
#include <taglib/mpegfile.h>
#include <taglib/tbytevectorstream.h>

#include <cstdint>

#include "library/AudioMetadataUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TagLib::ByteVectorStream stream(TagLib::ByteVector(reinterpret_cast<const char*>(data), static_cast<unsigned>(size)));
    TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), true);
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag();
    QString text;
    int disc = 0;
    if (Vorlyn::ReadTextFromID3v2Tag("TPOS", tag, text))
        Vorlyn::DiscNumberFromText(text, disc);
    Vorlyn::ReadTextFromID3v2Tag("TPE2", tag, text);
    QByteArray picture;
    QString type;
    Vorlyn::ReadAlbumArtFromID3v2Tag("APIC", tag, picture, type);
    return 0;
}
