#pragma once
// The chain that feeds the album-art cache with art the media library staged from the user's
// files: a periodic task queues its paths on the cache and hands the oldest staged file to a
// to-cache task on the toolkit's thread pool, then runs again 2 seconds later on the UI thread, until the
// queue is empty; the to-cache task adds the file under its local key ("<name up to the first
// dot>-local", MIME type from its suffix) unless the key is held, and deletes it either way.
// A path is read or deleted only when it lies, canonically, inside the cache's staging folder.
// Records: components "AddLocalAlbumArtPeriodicTask" and "AddLocalAlbumArtToCacheTask".
// Thread: the periodic task's first run on whichever engine thread it was posted to, later runs on
// the UI thread; the to-cache task on the toolkit's thread pool (it reads and decodes a file).

#include <QString>
#include <QStringList>

#include "platform/cef/cef_task.h"

namespace Vorlyn {
namespace Image {

class Cache;

class AddLocalAlbumArtPeriodicTask : public CefTask {
public:
    // The time between two staged files of one chain.
    static constexpr int64 kPeriodMs = 2000;

    AddLocalAlbumArtPeriodicTask(CefRefPtr<Cache> cache, const QStringList& paths);
    void Execute() override;

private:
    CefRefPtr<Cache> m_cache;
    QStringList m_paths;

    IMPLEMENT_REFCOUNTING(AddLocalAlbumArtPeriodicTask);
};

class AddLocalAlbumArtToCacheTask : public CefTask {
public:
    AddLocalAlbumArtToCacheTask(CefRefPtr<Cache> cache, const QString& path);
    void Execute() override;

private:
    CefRefPtr<Cache> m_cache;
    QString m_path;

    IMPLEMENT_REFCOUNTING(AddLocalAlbumArtToCacheTask);
};

}  // namespace Image
}  // namespace Vorlyn
