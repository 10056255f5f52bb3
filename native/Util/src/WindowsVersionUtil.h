#pragma once
// Which Windows release the program runs on, as a small code that users compare numerically (the
// server codes count as newer than 7), and the code's name. Learnt by asking the system whether it
// is at least a given version, one value at a time. No state; callable from any thread.

#include <QString>

namespace Vorlyn {
namespace WindowsVersionUtil {

enum WindowsVersion {
    VersionProbeFailed = 0,
    UnlistedVersion = 1,
    Windows2000 = 2,
    WindowsXP = 3,
    WindowsVista = 4,
    Windows7 = 5,
    Windows8 = 6,
    Windows81 = 7,
    WindowsHomeServer = 8,
    WindowsServer2003 = 9,
    WindowsServer2008 = 10,
    WindowsServer2012 = 11,
};

// Probes the system on every call. 0 when the major version cannot be learnt, 1 for an unlisted one.
int getCurrentWindowsVersion();
// "7", "8.1", "Server2008" ...; codes without a name give "Unknown_<major>_<minor>", probed anew.
QString versionName(int code);

}  // namespace WindowsVersionUtil
}  // namespace Vorlyn
