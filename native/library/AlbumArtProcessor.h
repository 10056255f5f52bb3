#pragma once
// Hands the pictures a scan finds in local files to the artwork cache of the browser process:
// once per album it writes the picture into the cache's staging folder, under a name made of the
// album's sort-normalised artist and title ("KESTREL AVENUE-SALTGLASS ROOMS.jpeg"), and tells the
// browser which files it wrote with the process message "LocalArtStaged_Cache" (the full paths as
// texts at indexes 0 to n-1), every 20 files and at destruction. Announced files belong to the
// cache.
// A file already present in the staging folder is neither rewritten nor announced.
// Records: component "AlbumArtProcessor". Failures are logged and stage nothing; a key that could
// not be written can be staged by a later track of the album.
// Thread: the scan thread of its owner. The message leaves from an engine thread (the renderer
// thread) through a posted task; nothing here waits for it.

#include <QString>
#include <QVariantMap>

#include <set>
#include <vector>

#include "platform/cef/cef_types.h"

namespace Vorlyn::Media {

class AlbumArtProcessor {
public:
    // `sendThread` is the engine thread the messages are sent from.
    explicit AlbumArtProcessor(CefThreadId sendThread = TID_RENDERER);
    // Sends what is still queued.
    ~AlbumArtProcessor();
    AlbumArtProcessor(const AlbumArtProcessor&) = delete;
    AlbumArtProcessor& operator=(const AlbumArtProcessor&) = delete;

    // Stages the map's "albumArt" of type "albumArtType" for the album of its "albumArtist" (else
    // "artist") and "album", unless the album has no key, the picture or type is empty, the album
    // was staged before, or the bytes do not decode as a picture of that type (WARNING
    // "artCacheStagingPictureUndecodable"). Never throws std::exception.
    void addArtToCache(const QVariantMap& map);

private:
    bool shouldStage(const QString& key, const QByteArray& bytes, const QString& type) const;
    void queueStagedPath(const QString& path);
    void sendStagedPaths();

    CefThreadId m_sendThread;
    std::vector<QString> m_stagedPaths;  // written, not yet announced; never more than 20
    std::set<QString> m_stagedKeys;      // album keys whose file this processor wrote
};

}  // namespace Vorlyn::Media
