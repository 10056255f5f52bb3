#include "Util/src/RuntimeFolder.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Util/src/LogStream.h"

namespace Vorlyn {

namespace {

// Tried one after another under the temporary folder when a name is taken by another account.
constexpr int kFallbackNames = 8;

bool privateToUser(const struct stat& info) {
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The runtime folder the session gives, when it is this user's alone.
QString sessionRuntimeFolder() {
    const QByteArray folder = qgetenv("XDG_RUNTIME_DIR");
    struct stat info {};
    if (folder.isEmpty() || folder.at(0) != '/' || ::stat(folder.constData(), &info) != 0 || !privateToUser(info))
        return QString();
    return QDir::cleanPath(QFile::decodeName(folder));
}

// Makes `path` owner-only, or accepts it when this user already made it so. A name another
// account holds (a folder, a file or a link it made first) is refused.
bool claimPrivateFolder(const QByteArray& path, QString& refusal) {
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        refusal = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    struct stat info {};
    // Not followed: a link planted under the shared folder must not lead the user elsewhere.
    if (::lstat(path.constData(), &info) != 0) {
        refusal = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) {
        refusal = QStringLiteral("not a folder of this user");
        return false;
    }
    if ((info.st_mode & 077) != 0 && ::chmod(path.constData(), 0700) != 0) {
        refusal = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    return true;
}

}  // namespace

QString userRuntimeFolder() {
    const QString session = sessionRuntimeFolder();
    if (!session.isEmpty())
        return session;

    const QString stem = QDir(QDir::tempPath()).absolutePath() +
                         QStringLiteral("/tarsek-music-%1").arg(quint32(::getuid()), 0, 16);
    QString refusal;
    for (int attempt = 0; attempt < kFallbackNames; ++attempt) {
        const QString candidate = attempt == 0 ? stem : stem + QStringLiteral("-%1").arg(attempt);
        if (claimPrivateFolder(QFile::encodeName(candidate), refusal))
            return candidate;
        VORLYN_LOG(Logging::Warning, "RuntimeFolder")
            .setEventName(QStringLiteral("runtimeFolderRefused"))
            .addMetadata(QStringLiteral("path"), candidate)
            .addMetadata(QStringLiteral("reason"), refusal);
    }
    VORLYN_LOG(Logging::Error, "RuntimeFolder")
        .setEventName(QStringLiteral("runtimeFolderUnavailable"))
        .addMetadata(QStringLiteral("folder"), QDir::tempPath());
    return QString();
}

}  // namespace Vorlyn
