#pragma once
// Small tagged files in every format the media parsers read, made from a tone written by FFmpeg's
// encoders (ToneFile.h) and tagged by TagLib, plus the files TagLib will not write (ID3v2 picture
// frames with plain, sync-safe, compressed and encrypted sizes, written byte by byte), a booklet,
// a file shorter than a second and a file that is no audio. The names, texts and pictures are the
// tests' own; TagFixtures.cpp lists what each file holds.

#include <QByteArray>

#include <string>

namespace TagFixtures {

// The test pictures: a few hundred bytes that begin like a PNG or a JPEG file and end with a
// counter, so that two pictures of one kind differ.
QByteArray png(int number);
QByteArray jpeg(int number);
QByteArray bmp(int number);

// Writes every fixture into `folder` (which exists). Empty on success, else what failed.
std::string makeAll(const std::string& folder);

// Writes `count` tagged tracks of `format` ("mp3", "m4a", "flac", "ogg", "wma") into `folder`, a
// second of tone each, titled and numbered in order, for the parsing benchmark.
std::string makeLibrary(const std::string& folder, const std::string& format, int count);

}  // namespace TagFixtures
