/*
 * Checks the numeric code and the name given to each Windows version that the layer reports, and
 * the event logged on the way. A guard object sets the reported version for one scope and restores
 * it afterwards. The last test relies on that, as it reads the version without setting one.
 */
#include <gtest/gtest.h>

#include "TempHomeAndLogLines.h"
#include "Util/src/WindowsVersionUtil.h"
#include "platform/win32/Windows.h"

using namespace Vorlyn;
using namespace Vorlyn::WindowsVersionUtil;

namespace {

// Restores the layer's reported version after each case.
class ReportedVersion {
public:
    // The member initialiser saves the old version before the body replaces it; reading it in the
    // body after the call would save the new one.
    ReportedVersion(DWORD major, DWORD minor, BYTE productType) : m_saved(Win32::reportedWindowsVersion()) {
        Win32::setReportedWindowsVersion(major, minor, productType);
    }
    ~ReportedVersion() { Win32::setReportedWindowsVersion(m_saved.major, m_saved.minor, m_saved.productType); }

private:
    Win32::WindowsVersion m_saved;
};

// The product type matters as much as the numbers: 6.1 is code 5 on a workstation but 10 on a
// domain controller, the same code as a 6.0 server. A version outside the known ones gives code 1,
// and 0.0 stands for a failed query and gives 0.
TEST(WindowsVersion, CodesAndNamesFollowTheReportedVersion) {
    const struct {
        DWORD major, minor;
        BYTE productType;
        int code;
        const char* name;
        const char* event;
    } cases[] = {
        {5, 0, VER_NT_SERVER, 2, "2000", "majorVersion = 5 , minorVersion = 0"},
        {5, 1, VER_NT_WORKSTATION, 3, "XP", "windowsVersionFound"},
        {5, 2, VER_NT_WORKSTATION, 9, "Server2003", "windowsVersionFound"},
        {6, 0, VER_NT_WORKSTATION, 4, "Vista", "windowsVersionFound"},
        {6, 0, VER_NT_SERVER, 10, "Server2008", "windowsVersionFound"},
        {6, 1, VER_NT_WORKSTATION, 5, "7", "majorVersion = 6 , minorVersion = 1"},
        {6, 1, VER_NT_DOMAIN_CONTROLLER, 10, "Server2008", "windowsVersionFound"},
        {6, 2, VER_NT_WORKSTATION, 6, "8", "windowsVersionFound"},
        {6, 2, VER_NT_SERVER, 11, "Server2012", "windowsVersionFound"},
        {6, 3, VER_NT_WORKSTATION, 7, "8.1", "windowsVersionFound"},
        {6, 3, VER_NT_DOMAIN_CONTROLLER, 11, "Server2012", "windowsVersionFound"},
        {6, 4, VER_NT_WORKSTATION, 1, "Unknown_6_4", "invalidWindowsVersionFound : dwMajorVersion = 6 , "},
        {10, 0, VER_NT_WORKSTATION, 1, "Unknown_10_0", " : E WindowsVersion : invalidWindowsVersionFound : dwMajorVersion = 10 , "
                                                         "function = Vorlyn>WindowsVersionUtil>getCurrentWindowsVersion , minor = 0 : "},
        {4, 0, VER_NT_WORKSTATION, 1, "Unknown_4_0", "invalidWindowsVersionFound"},
        {0, 0, VER_NT_WORKSTATION, 0, "Unknown_0_0", " : E WindowsVersion : windowsVersionError : error = "},
    };
    for (const auto& c : cases) {
        ReportedVersion version(c.major, c.minor, c.productType);
        Fixture::LineCatcher catcher;
        const int code = getCurrentWindowsVersion();
        EXPECT_EQ(code, c.code) << c.major << "." << c.minor << "/" << int(c.productType);
        // Called while the version is still set, because unknown names are built from the reported
        // numbers and not from the code: code 1 under 6.4 becomes "Unknown_6_4".
        EXPECT_EQ(versionName(code), c.name);
        EXPECT_TRUE(catcher.any(c.event)) << c.event << "\n" << catcher.lines.join('\n').toStdString();
    }
}

TEST(WindowsVersion, CodesWithoutADetectionStillHaveNames) {
    ReportedVersion version(6, 1, VER_NT_WORKSTATION);
    // No row of the table above yields code 8, so its name is checked directly. Codes 12 and -1
    // lie outside the known names and fall back to the reported 6.1.
    EXPECT_EQ(versionName(8), "HomeServer");
    EXPECT_EQ(versionName(12), "Unknown_6_1");
    EXPECT_EQ(versionName(-1), "Unknown_6_1");
    // Users compare codes as numbers: servers count as 7 and later, failures as earlier.
    EXPECT_GT(WindowsServer2003, Windows7);
    // In the table Server 2003 is 9, version 7 is 5 and an unlisted version is 1. Renumbering the
    // codes would break such comparisons.
    EXPECT_LT(UnlistedVersion, Windows7);
}

TEST(WindowsVersion, TheDefaultIsWindows7) {
    EXPECT_EQ(getCurrentWindowsVersion(), Windows7);
}

}  // namespace
