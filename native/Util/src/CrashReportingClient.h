#pragma once
// The crash-report client of a browser or renderer process: it owns the installed crash handler
// and the custom-information entry that tags each of the process's dumps with its role. The
// Windows form (CrashReportingWinClient) installs the handler; destroying the client uninstalls it.
// Thread: the main thread, made and destroyed with the application object.

#include <memory>

namespace breakpad {
class ExceptionHandler;
struct CustomInfoEntry;
}  // namespace breakpad

namespace Vorlyn {

class CrashReportingClient {
public:
    virtual ~CrashReportingClient();
    CrashReportingClient(const CrashReportingClient&) = delete;
    CrashReportingClient& operator=(const CrashReportingClient&) = delete;

    // The installed handler; null when none.
    const breakpad::ExceptionHandler* crashHandler() const { return m_crashHandler.get(); }

protected:
    CrashReportingClient();

    std::unique_ptr<breakpad::ExceptionHandler> m_crashHandler;
    int m_customInfoCount = 1;
    std::unique_ptr<breakpad::CustomInfoEntry[]> m_customInfoEntries;
};

}  // namespace Vorlyn
