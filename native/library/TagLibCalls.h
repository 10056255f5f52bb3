#pragma once
// The TagLib calls that changed form between TagLib releases, each made here once: the audio
// length, the MP4 item map, an ID3v2 frame read with ID3v2.3 sizes, and the opening of a file.
// TagLib 1.13 marks the older forms (length(), itemListMap(), createFrame(data, bool)) deprecated;
// a move to another TagLib changes this file only.
// Thread: any; no state.

#include <QByteArray>
#include <QString>

#include <memory>

#include <taglib/audioproperties.h>
#include <taglib/id3v2frame.h>
#include <taglib/mp4tag.h>
#include <taglib/tbytevector.h>
#include <taglib/tfile.h>

namespace Vorlyn::TagLibCalls {

// The length in whole seconds.
int lengthInSeconds(const TagLib::AudioProperties& properties);

const TagLib::MP4::ItemMap& items(const TagLib::MP4::Tag& tag);

// The frame TagLib's shared frame factory reads from `data` (a frame's header and fields) taking
// its size as a plain 32-bit big-endian number, as ID3v2.3 writes it; null when the bytes hold no
// frame read that way. The factory may answer any frame class, an unknown frame included.
std::unique_ptr<TagLib::ID3v2::Frame> createFrameWithPlainSize(const TagLib::ByteVector& data);

// The 8-bit name TagLib opens `path` by on this system: the path as the file system spells it.
QByteArray fileName(const QString& path);

// A TagLib file of the format for `path`, opened with audio properties read at average accuracy.
// TagLib reports a file it cannot open or read through isValid() and isOpen().
template <typename FormatFile>
std::unique_ptr<TagLib::File> openFile(const QString& path) {
    return std::make_unique<FormatFile>(fileName(path).constData(), true, TagLib::AudioProperties::Average);
}

}  // namespace Vorlyn::TagLibCalls
