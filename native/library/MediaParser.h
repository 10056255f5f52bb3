#pragma once
// The root of the media parsers, which fill a file's media metadata map: a QVariantMap with the
// lowerCamelCase keys "path", "extension", "fileName", "usedCurrentAlbumDeduction", "objectType",
// "duration", "kind", "title", "artist", "album", "genre", "albumArtist", "trackNumber",
// "diskNumber", "dmid", "albumArt", "albumArtType", "size" and the four sort keys. A parser adds
// or overwrites those keys and leaves every other key of the map as the caller set it.
// A parser has no state: the registry (MediaParserRegistry.h) makes one per file, held by a
// boost::shared_ptr, and it is dropped when the file is done.
// Thread: a parser and the map it fills belong to one thread while a file is parsed. Nothing here
// throws on bad input; an exception of the toolkit or of TagLib passes to the caller.

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <string>

namespace Vorlyn {

class CurrentAlbum;

class MediaParser {
public:
    MediaParser() = default;
    MediaParser(const MediaParser&) = delete;
    MediaParser& operator=(const MediaParser&) = delete;
    virtual ~MediaParser();

    // Re-reads the named fields of a map a scanner built from its own library; nothing here.
    virtual void ProcessMediaFields(QVariantMap& map, const QString& path, const QStringList& fields);
    // Completes the missing names of the map from the album being scanned. Without an album: the
    // deferred flag false and false. A file outside the album's folder: the flag true and false.
    // Otherwise every missing or empty "title" (the file name up to its first dot), "albumArtist",
    // "artist", "album" and "genre" is filled, "usedCurrentAlbumDeduction" becomes true, the sort
    // keys are made again, and the answer is true (the flag is left as it was).
    virtual bool GetDataFromCurrentAlbum(const QString& path, CurrentAlbum* album, QVariantMap& map, bool* deferred);
    // Reads the file into the map; false when it could not be completed (then the deferred flag
    // tells whether a later album may complete it).
    virtual bool Parse(const QString& path, CurrentAlbum* album, QVariantMap& map, bool* deferred) = 0;
    // The keys a map needs whatever its tags said; false (nothing written) here.
    virtual bool fillFileInfoDefaults(QVariantMap& map);

    // The entry of every caller: writes "path", "extension" (the suffix after the last dot, lower
    // case), "fileName" and "usedCurrentAlbumDeduction" = false, runs Parse, then makes the sort
    // keys whatever Parse answered. Answers Parse's result.
    bool parseMediaFile(const QString& path, CurrentAlbum* album, QVariantMap& map, bool* deferred);
    // parseMediaFile without an album, for callers that keep no album and need no deferral.
    bool parseFile(const std::wstring& path, QVariantMap& map);
    // fillFileInfoDefaults, then the sort keys; for a file whose tags cannot be used.
    bool applyFileDefaults(QVariantMap& map);
};

}  // namespace Vorlyn
