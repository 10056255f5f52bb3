/*
 * Finds the Windows version by asking the system yes-or-no questions and counting up until it
 * refuses. getCurrentWindowsVersion probes major version, minor version and product type
 * separately and maps them to a version code; versionName turns a code into text and probes again
 * for codes it does not list. Nothing is cached, so asking for the version again repeats the
 * probes.
 */
#include "Util/src/WindowsVersionUtil.h"

#include "Util/src/LogStream.h"
#include "platform/win32/Windows.h"

namespace Vorlyn {
namespace WindowsVersionUtil {

namespace {

bool verifyVersionAtLeast(OSVERSIONINFOEXW& probe, DWORD typeMask) {
    // Compares only the field named by typeMask, so the rest of the probe can stay zero. False
    // means either a lower version or a failed call.
    const DWORDLONG condition = VerSetConditionMask(0, typeMask, VER_GREATER_EQUAL);
    return VerifyVersionInfoW(&probe, typeMask, condition) != 0;
}

// Counts up from 1 until the system says "not at least"; the last value it accepted is its own.
// `limit` keeps a system that accepts everything from looping forever (a byte field wraps at 256).
template <typename Set>
DWORD countUp(DWORD typeMask, DWORD limit, Set set) {
    // On version 6.1 the minor count accepts 1, refuses 2 and returns 1. If even 1 is refused the
    // result is 0, a real minor version but for the major one the sign of a failed probe.
    DWORD accepted = 0;
    for (DWORD value = 1; value <= limit; ++value) {
        OSVERSIONINFOEXW probe{};
        probe.dwOSVersionInfoSize = sizeof(probe);
        set(probe, value);
        if (!verifyVersionAtLeast(probe, typeMask))
            break;
        accepted = value;
    }
    return accepted;
}

DWORD getMajorVersion() {
    return countUp(VER_MAJORVERSION, 0xFFFF, [](OSVERSIONINFOEXW& p, DWORD v) { p.dwMajorVersion = v; });
}

DWORD getMinorVersion() {
    return countUp(VER_MINORVERSION, 0xFFFF, [](OSVERSIONINFOEXW& p, DWORD v) { p.dwMinorVersion = v; });
}

BYTE getProductType() {
    // Product types are codes, not levels, but counting still works: a workstation is 1 and
    // refuses 2.
    return BYTE(countUp(VER_PRODUCT_TYPE, 0xFF, [](OSVERSIONINFOEXW& p, DWORD v) { p.wProductType = BYTE(v); }));
}

}  // namespace

int getCurrentWindowsVersion() {
    const DWORD major = getMajorVersion();
    const DWORD minor = getMinorVersion();
    const bool workstation = getProductType() == VER_NT_WORKSTATION;

    if (major == 0) {
        VORLYN_LOG(Logging::Error, "WindowsVersion")
            .setEventName(QStringLiteral("windowsVersionError"))
            .addMetadata(QStringLiteral("error"), uint(GetLastError()));
        return VersionProbeFailed;
    }
    VORLYN_LOG(Logging::Info, "WindowsVersion")
        .setEventName(QStringLiteral("windowsVersionFound"))
        .addMetadata(QStringLiteral("majorVersion"), uint(major))
        .addMetadata(QStringLiteral("minorVersion"), uint(minor));

    // The product type separates systems that share a version number: 6.1 is Windows7 on a
    // workstation and WindowsServer2008 otherwise.
    if (major == 6) {
        switch (minor) {
        case 0: return workstation ? WindowsVista : WindowsServer2008;
        case 1: return workstation ? Windows7 : WindowsServer2008;
        case 2: return workstation ? Windows8 : WindowsServer2012;
        case 3: return workstation ? Windows81 : WindowsServer2012;
        default: break;
        }
    } else if (major == 5) {
        switch (minor) {
        case 0: return Windows2000;
        case 1: return WindowsXP;
        case 2: return WindowsServer2003;
        default: break;
        }
    }
    // Reached by versions outside the two tables, such as 10.0 or 6.4.
    VORLYN_LOG(Logging::Error, "WindowsVersion")
        .setEventName(QStringLiteral("invalidWindowsVersionFound"))
        .addMetadata(QStringLiteral("dwMajorVersion"), uint(major))
        .addMetadata(QStringLiteral("minor"), uint(minor));
    return UnlistedVersion;
}

QString versionName(int code) {
    switch (code) {
    case Windows2000: return QStringLiteral("2000");
    case WindowsXP: return QStringLiteral("XP");
    case WindowsVista: return QStringLiteral("Vista");
    case Windows7: return QStringLiteral("7");
    case Windows8: return QStringLiteral("8");
    case Windows81: return QStringLiteral("8.1");
    case WindowsHomeServer: return QStringLiteral("HomeServer");
    case WindowsServer2003: return QStringLiteral("Server2003");
    case WindowsServer2008: return QStringLiteral("Server2008");
    case WindowsServer2012: return QStringLiteral("Server2012");
    // Names the running system, not the code passed in: on 10.0 an unlisted code gives
    // "Unknown_10_0".
    default: return QStringLiteral("Unknown_%1_%2").arg(getMajorVersion()).arg(getMinorVersion());
    }
}

}  // namespace WindowsVersionUtil
}  // namespace Vorlyn
