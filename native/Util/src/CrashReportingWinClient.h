#pragma once
// The Windows form of the crash-report client: installs the crash handler for every kind of
// crash, with the "Crash Dumps" folder, the normal dump kind, this account's crash-server pipe
// and the one entry "process_name" = the process's role. A dump goes to the crash server when one
// listens on the pipe, else into the folder; none is uploaded.
// Thread: the main thread.

#include <QString>

#include <string>

#include "Util/src/CrashReportingClient.h"

namespace Vorlyn {

class CrashReportingWinClient : public CrashReportingClient {
public:
    // `processName`: "browser" or "renderer"; cut to 63 UTF-16 units.
    explicit CrashReportingWinClient(const QString& processName);
};

// "\\.\pipe\Tarsek Music\CrashServer" followed by the account name of the process's owner, so each
// user of a shared machine has a pipe of their own; nothing is appended when the name cannot be
// read.
std::wstring getCrashServerPipeName();

}  // namespace Vorlyn
