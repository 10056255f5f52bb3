#pragma once
// The scanners' one entry to the media parsers: each call picks the parser of the file by its
// extension (and, for an extension two formats share, by its first bytes), runs one parse
// operation on the file's media metadata map, catches whatever the parser throws, and after a
// parse hands the tags' picture to the album-art staging and takes it out of the map, so that no
// image travels to the page with the scan records.
// One manager serves one scan; destroying it announces the art staged during the scan.
// Every record is an ERROR of the component "MediaParserManager" with the file's suffix ("ext").
// Thread: the scan thread, one call at a time; no locks.

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <boost/shared_ptr.hpp>

#include "library/AlbumArtProcessor.h"

class QFileInfo;

namespace Vorlyn {

class CurrentAlbum;
class MediaParser;

class MediaParserManager {
public:
    MediaParserManager() = default;
    MediaParserManager(const MediaParserManager&) = delete;
    MediaParserManager& operator=(const MediaParserManager&) = delete;

    // Reads `path` into `map`; true when the map is complete and may be sent. False with `deferred`
    // false when there is no parser or the parser threw; else `deferred` tells whether the file
    // waits for its album.
    bool Parse(const QString& path, CurrentAlbum* album, QVariantMap& map, bool* deferred);
    // Completes the map's missing names from the album being scanned (the file is the map's "path").
    bool GetDataFromCurrentAlbum(const QString& path, CurrentAlbum* album, QVariantMap& map, bool* deferred);
    // The keys a map needs whatever its tags said ("title" from the file name, "size", "duration").
    bool ParseWithUknownMetaData(QVariantMap& map);
    // Re-reads the named `fields` ("diskNumber", "albumArt") of a map a library scanner built; the
    // map keeps what was written before a failure.
    void ProcessMediaFields(QVariantMap& map, const QString& path, const QStringList& fields);

private:
    // Null, logged, when the file's extension has no parser.
    static boost::shared_ptr<MediaParser> createParser(const QFileInfo& file);
    void stageAlbumArt(QVariantMap& map);

    Media::AlbumArtProcessor m_albumArt;
};

}  // namespace Vorlyn
