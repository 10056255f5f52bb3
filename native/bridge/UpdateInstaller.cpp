/*
 * Empties the updater folder and keeps the armed and restart flags, which a run only reports in
 * the log. Arming, running and cleaning up are independent: none of them calls another or resets a
 * flag.
 */
#include "bridge/UpdateInstaller.h"

#include <QDir>
#include <QFile>

#include "Util/src/LogStream.h"
#include "Util/src/Storage.h"

namespace Vorlyn {

void UpdateInstaller::cleanup() {
    VORLYN_LOG(Logging::Info, "UpdateInstaller").setEventName(QStringLiteral("UpdateInstallerCleanup"));
    const QString folder = Storage::GetUpdaterLocation();
    // An empty path must stop here: QDir would take it as the current directory, and the loop
    // would delete the files there.
    if (folder.isEmpty())
        return;
    // Links are removed as links, never followed.
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    // The listing covers hidden and system files but no subfolders, which stay with their
    // contents.
    for (const QFileInfo& file : files) {
        if (!QFile::remove(file.absoluteFilePath()))
            VORLYN_LOG(Logging::Warning, "UpdateInstaller")
                .setEventName(QStringLiteral("UpdateInstallerCleanupFailed"))
                .addMetadata(QStringLiteral("path"), file.absoluteFilePath());
    }
}

void UpdateInstaller::armInstallerToRun(bool armed) {
    VORLYN_LOG(Logging::Info, "UpdateInstaller")
        .setEventName(QStringLiteral("UpdateInstallerArmInstaller"))
        .addMetadata(QStringLiteral("isArmed"), armed);
    m_armed = armed;
}

void UpdateInstaller::run() {
    VORLYN_LOG(Logging::Info, "UpdateInstaller")
        .setEventName(QStringLiteral("updateInstallerRun"))
        .addMetadata(QStringLiteral("isArmed"), m_armed)
        .addMetadata(QStringLiteral("restart"), m_restart);
}

}  // namespace Vorlyn
