#pragma once
// The TagLib calls that changed form between TagLib releases, each made here once: the audio
// length, the MP4 item map, an ID3v2 frame read with ID3v2.3 sizes, and the opening of a file.
// TagLib 1.13 marks the older forms (length(), itemListMap(), createFrame(data, bool)) deprecated;
// a move to another TagLib changes this file only.
// Thread: any; no state.

#include <QByteArray>
#include <QString>

#include <memory>
#include <type_traits>

#include <taglib/audioproperties.h>
#include <taglib/id3v2frame.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/mp4tag.h>
#include <taglib/tbytevector.h>
#include <taglib/tfile.h>

#include "library/BufferedFileStream.h"

namespace Vorlyn::TagLibCalls {

// The length in whole seconds.
int lengthInSeconds(const TagLib::AudioProperties& properties);

const TagLib::MP4::ItemMap& items(const TagLib::MP4::Tag& tag);

// The frame TagLib's shared frame factory reads from `data` (a frame's header and fields) taking
// its size as a plain 32-bit big-endian number, as ID3v2.3 writes it; null when the bytes hold no
// frame read that way. The factory may answer any frame class, an unknown frame included.
std::unique_ptr<TagLib::ID3v2::Frame> createFrameWithPlainSize(const TagLib::ByteVector& data);

// The stream a file of openFile reads, made before the format's file and dropped after it.
struct StreamOwner {
    explicit StreamOwner(const QString& path) : stream(path) {}
    BufferedFileStream stream;
};

// A TagLib file of the format over a buffered stream of its own.
template <typename FormatFile>
class BufferedFile : private StreamOwner, public FormatFile {
public:
    // `factory` is the ID3v2 frame factory of the formats whose files may hold an ID3v2 tag, else nothing.
    template <typename... Factory>
    BufferedFile(const QString& path, bool readProperties, Factory... factory)
        : StreamOwner(path), FormatFile(&stream, factory..., readProperties, TagLib::AudioProperties::Average) {}
};

// A TagLib file of the format for `path`, read through a BufferedFileStream, with audio properties
// read at average accuracy unless `readProperties` is false. TagLib reports a file it cannot open
// or read through isValid() and isOpen().
template <typename FormatFile>
std::unique_ptr<TagLib::File> openFile(const QString& path, bool readProperties = true) {
    if constexpr (std::is_constructible_v<FormatFile, TagLib::IOStream*, TagLib::ID3v2::FrameFactory*, bool>)
        return std::make_unique<BufferedFile<FormatFile>>(path, readProperties, TagLib::ID3v2::FrameFactory::instance());
    else
        return std::make_unique<BufferedFile<FormatFile>>(path, readProperties);
}

}  // namespace Vorlyn::TagLibCalls
