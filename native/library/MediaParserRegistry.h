#pragma once
// Which parser reads a file, by its extension: three tables (audio, video, documents) from a
// lower-case extension without its dot to a parser class, built once on first use and never
// changed. Audio: mp3, m4a, m4b, aac, wma, flac, ogg, aiff, aif, wav; video: wmv, mp4; documents:
// pdf. ".aac" names two formats, AAC in ADTS frames and in an MP4 file: given the file, its first
// bytes choose between them.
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
// The same for the file at `path`, whose extension is `extension`: an ".aac" file that begins with
// an MP4 "ftyp" box gets the MP4 audio parser, any other the ADTS parser (which takes only ADTS
// frames as audio). A file that cannot be read counts as ADTS.
boost::shared_ptr<MediaParser> createMediaParser(const std::wstring& extension, const QString& path);

bool isAudioExtension(const std::wstring& extension);
bool isVideoExtension(const std::wstring& extension);
bool isDocumentExtension(const std::wstring& extension);
bool isSupportedMediaExtension(const std::wstring& extension);

}  // namespace Vorlyn
