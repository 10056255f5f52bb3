/*
 * Gets the runtime folder from the platform layer, logs what went wrong on the way and hands the
 * path on as a QString.
 */
#include "Util/src/RuntimeFolder.h"

#include <QFile>

#include "Util/src/LogStream.h"
#include "platform/win32/system/RuntimeFolder.h"

namespace Vorlyn {

QString userRuntimeFolder() {
    std::vector<Win32::RuntimeFolderRefusal> refusals;
    const std::string folder = Win32::userRuntimeFolder(&refusals);
    // Refusals are logged even when a folder was found, so the log shows why a candidate was
    // passed over.
    for (const Win32::RuntimeFolderRefusal& refused : refusals)
        VORLYN_LOG(Logging::Warning, "RuntimeFolder")
            .setEventName(QStringLiteral("runtimeFolderRefused"))
            .addMetadata(QStringLiteral("path"), QFile::decodeName(refused.path.c_str()))
            .addMetadata(QStringLiteral("reason"), QString::fromLocal8Bit(refused.reason.c_str()));
    if (folder.empty())
        VORLYN_LOG(Logging::Error, "RuntimeFolder")
            .setEventName(QStringLiteral("runtimeFolderUnavailable"))
            .addMetadata(QStringLiteral("folder"), QFile::decodeName(Win32::fallbackRuntimeFolder().c_str()));
    // An empty folder stays empty here, which is how callers see the failure.
    return QFile::decodeName(folder.c_str());
}

}  // namespace Vorlyn
