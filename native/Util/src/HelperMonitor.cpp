#include "Util/src/HelperMonitor.h"

#include <QFile>
#include <QFileInfo>

#include <cstdlib>

#include "Util/src/LogStream.h"
#include "Util/src/QtLocalPeer.h"
#include "Util/src/WindowsRegistry.h"
#include "platform/win32/shell/Shell.h"

namespace Vorlyn {

namespace {

const QString kEnabledValue = QStringLiteral("BackgroundHelperEnabled");

}  // namespace

bool isBackgroundHelperEnabled() {
    if (!WindowsRegistry::hasRegistryValue(kRegistryRoot, kEnabledValue)) {
        setBackgroundHelperEnabled(true);
        return true;
    }
    // Read as C reads decimal text: leading digits count, the rest (a terminator, a letter) ends it.
    const QByteArray text = WindowsRegistry::readRegistryValue(kRegistryRoot, kEnabledValue);
    return std::strtol(text.constData(), nullptr, 10) != 0;
}

void setBackgroundHelperEnabled(bool enabled) {
    WindowsRegistry::writeRegistryValue(kRegistryRoot, kEnabledValue, enabled ? "1" : "0");
}

void enableBackgroundHelper() { setBackgroundHelperEnabled(true); }

void disableBackgroundHelper() { setBackgroundHelperEnabled(false); }

bool isHelperRunning() {
    QtLocalPeer peer(nullptr, getHelperProductName());
    return peer.isClient();
}

QString getHelperProductName() { return QStringLiteral("Tarsek Music Helper"); }

QString getHelperExecutablePath() {
    const QString program = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    return QFileInfo(program).absolutePath() + QLatin1Char('/') + getHelperProductName();
}

void HelperMonitor::Execute() {
    if (!isHelperRunning()) {
        VORLYN_LOG(Logging::Warning, "HelperMonitor").setEventName(QStringLiteral("helperNotRunning"));
        if (Win32::startDetachedProgram(getHelperExecutablePath().toStdWString(), {}))
            VORLYN_LOG(Logging::Info, "HelperMonitor").setEventName(QStringLiteral("helperStartSuccess"));
        else
            VORLYN_LOG(Logging::Error, "HelperMonitor").setEventName(QStringLiteral("helperStartFailed"));
    }
    CefPostDelayedTask(TID_UI, this, kIntervalMs);
}

void postHelperMonitorTask() { CefPostTask(TID_UI, new HelperMonitor); }

}  // namespace Vorlyn
