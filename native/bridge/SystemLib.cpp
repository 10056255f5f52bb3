/*
 * Gathers machine facts and the program version into Qt values for the page, and writes text to
 * the Windows clipboard. Each fact is read through a helper when asked for, and standard strings
 * are converted to QString on the way out. Clipboard failures end in the log, so the page's call
 * returns its text either way.
 */
#include "bridge/SystemLib.h"

#include <cstring>
#include <string>

#include "Util/src/LogStream.h"
#include "Util/src/SystemInfo.h"
#include "Util/src/Version.h"
#include "platform/win32/Windows.h"

namespace Vorlyn {
namespace Api {

namespace {

int32_t logicalProcessors() {
    // The native variant reports the real machine even to a 32-bit process running on 64-bit
    // Windows.
    SYSTEM_INFO info;
    GetNativeSystemInfo(&info);
    return static_cast<int32_t>(info.dwNumberOfProcessors);
}

// Replaces the clipboard's content with `text`; a refusal is logged.
void setClipboardText(const QString& text) {
    if (!OpenClipboard(nullptr)) {
        VORLYN_LOG(Logging::Error, "SystemLib")
            .setEventName(QStringLiteral("openClipboardFailed"))
            .addMetadata(QStringLiteral("error"), static_cast<uint>(GetLastError()));
        return;
    }
    EmptyClipboard();
    const std::wstring wide = text.toStdWString();
    // The terminating null is part of the clipboard format, so it is counted: "abc" takes (3 + 1)
    // * 2 = 8 bytes, and an empty text still takes 2.
    const SIZE_T bytes = (wide.size() + 1) * sizeof(WCHAR);
    HGLOBAL block = GlobalAlloc(GMEM_FIXED, bytes);
    bool set = false;
    if (block) {
        std::memcpy(block, wide.c_str(), bytes);
        set = SetClipboardData(CF_UNICODETEXT, block) != nullptr;
        // Once SetClipboardData succeeds the system owns the block and it must not be freed here;
        // after a refusal it is still ours.
        if (!set)
            GlobalFree(block);
    }
    if (!set)
        VORLYN_LOG(Logging::Error, "SystemLib")
            .setEventName(QStringLiteral("setClipboardDataFailed"))
            .addMetadata(QStringLiteral("error"), static_cast<uint>(GetLastError()));
    // Reached whether or not the text was set, because an open clipboard stays closed to other
    // programs.
    CloseClipboard();
}

}  // namespace

SystemLib* SystemLib::create() { return new SystemLib; }

SystemLib::SystemLib() : NativeQtApiObject(QStringLiteral("SystemLib")) {}

QVariantMap SystemLib::systemInfo() {
    using namespace Tarsek::SystemInfo;
    return QVariantMap{
        {QStringLiteral("osType"), QString::fromStdString(getOsType())},
        {QStringLiteral("osVersion"), QString::fromStdString(getOsVersion())},
        {QStringLiteral("cpuType"), QString::fromStdString(getCPUType())},
        {QStringLiteral("cpuSpeed"), getCPUSpeedMHz()},
        {QStringLiteral("cpuCores"), logicalProcessors()},
        {QStringLiteral("systemRamMB"), getMBytesRAM()},
        {QStringLiteral("diskSizeMB"), getPrimaryDiskSizeMB()},
    };
}

QString SystemLib::deviceId() { return QString::fromStdString(Tarsek::SystemInfo::generateDeviceId()); }

// The application object's version and short version are both the program's version text.
QString SystemLib::vorlynVersion() { return QString::fromLatin1(kProgramVersion); }

QString SystemLib::vorlynShortVersion() { return QString::fromLatin1(kProgramVersion); }

QString SystemLib::copyToClipboard(QString data) {
    // The helper returns no status, so the text handed back does not show that the copy worked.
    setClipboardText(data);
    return data;
}

QVariantMap SystemLib::appFeatureOverrides() { return QVariantMap(); }

}  // namespace Api
}  // namespace Vorlyn
