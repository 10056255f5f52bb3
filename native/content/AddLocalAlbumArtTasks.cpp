#include "content/AddLocalAlbumArtTasks.h"

#include <QFile>
#include <QFileInfo>
#include <QThreadPool>
#include <QUrl>

#include "Util/src/LogStream.h"
#include "content/ArtDecoder.h"
#include "content/ImageCache.h"

namespace Vorlyn {
namespace Image {

namespace {

// Whether `path` resolves to a file inside `folder` (links and ".." followed).
bool liesInside(const QString& path, const QString& folder) {
    const QString file = QFileInfo(path).canonicalFilePath();
    const QString root = QFileInfo(folder).canonicalFilePath();
    return !file.isEmpty() && !root.isEmpty() && file.startsWith(root + QLatin1Char('/'));
}

}  // namespace

AddLocalAlbumArtPeriodicTask::AddLocalAlbumArtPeriodicTask(CefRefPtr<Cache> cache, const QStringList& paths)
    : m_cache(cache), m_paths(paths) {}

void AddLocalAlbumArtPeriodicTask::Execute() {
    if (!m_cache) {
        VORLYN_LOG(Logging::Error, "AddLocalAlbumArtPeriodicTask").setEventName(QStringLiteral("nullCacheInDispatchAddLocalArtTask"));
        return;
    }
    for (const QString& path : m_paths)
        m_cache->addStagedPath(path);
    const QString next = m_cache->takeNextStagedPath();
    if (next.isEmpty())
        return;
    // Reading and decoding the file would hold the IO thread, and every load of the browser with it.
    CefRefPtr<AddLocalAlbumArtToCacheTask> task = new AddLocalAlbumArtToCacheTask(m_cache, next);
    QThreadPool::globalInstance()->start([task] { task->Execute(); });
    CefPostDelayedTask(TID_UI, new AddLocalAlbumArtPeriodicTask(m_cache, QStringList()), kPeriodMs);
}

AddLocalAlbumArtToCacheTask::AddLocalAlbumArtToCacheTask(CefRefPtr<Cache> cache, const QString& path)
    : m_cache(cache), m_path(path) {}

void AddLocalAlbumArtToCacheTask::Execute() {
    if (!m_cache) {
        VORLYN_LOG(Logging::Error, "AddLocalAlbumArtToCacheTask").setEventName(QStringLiteral("nullCacheInAddLocalArtTask"));
        return;
    }
    if (m_path.isEmpty()) {
        VORLYN_LOG(Logging::Error, "AddLocalAlbumArtToCacheTask").setEventName(QStringLiteral("emptyImgPathInAddLocalArtTask"));
        return;
    }
    const QFileInfo info(m_path);
    if (!info.exists()) {
        VORLYN_LOG(Logging::Error, "AddLocalAlbumArtToCacheTask").setEventName(QStringLiteral("imgPathDoesNotExistInAddLocalArtTask"))
            << "Path: " << info.absoluteFilePath();
        return;
    }
    // A message names the path: only the staging folder's own files are read or deleted.
    if (!liesInside(m_path, m_cache->stagingFolder())) {
        VORLYN_LOG(Logging::Error, "AddLocalAlbumArtToCacheTask")
            .setEventName(QStringLiteral("imgPathOutsideStagingFolder"))
            .addMetadata(QStringLiteral("path"), info.absoluteFilePath());
        return;
    }
    const QString key = Cache::makeLocalKey(info.fileName().section(QLatin1Char('.'), 0, 0));
    if (!m_cache->contains(key)) {
        QFile file(m_path);
        // One byte past the bound is enough for the decoder to refuse a file that is too large.
        const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.read(kMaxArtBytes + 1) : QByteArray();
        m_cache->add(bytes, Cache::mimeTypeForExtension(info.suffix()), key, 0, 0, QUrl());
    }
    QFile::remove(info.absoluteFilePath());
}

}  // namespace Image
}  // namespace Vorlyn
