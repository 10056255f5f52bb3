#pragma once
// Which parser reads a file, by its extension: three tables (audio, video, documents) from a
// lower-case extension without its dot to a parser class, built once on first use and never
// changed. Audio: mp3, m4a, m4b, aac, wma, flac, ogg, aiff, aif, wav; video: wmv, mp4; documents:
// pdf.
// Thread: any; the tables are read-only.

#include <boost/shared_ptr.hpp>

#include <string>

#include "library/MediaParser.h"

namespace Vorlyn {

// Without one leading "." (only one), every character lower-cased by the C library.
std::wstring normalizeExtension(const std::wstring& extension);

// A new parser for the extension (with or without its leading dot), from the audio table, else
// the video table, else the document table; null for any other extension.
boost::shared_ptr<MediaParser> createMediaParser(const std::wstring& extension);

bool isAudioExtension(const std::wstring& extension);
bool isVideoExtension(const std::wstring& extension);
bool isDocumentExtension(const std::wstring& extension);
bool isSupportedMediaExtension(const std::wstring& extension);

}  // namespace Vorlyn
