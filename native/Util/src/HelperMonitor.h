#pragma once
// The background helper, "Tarsek Music Helper", a separate program that lies beside this one:
// the per-user flag "BackgroundHelperEnabled" (decimal text under the program's registry key; a
// missing value is written as "1" and reads as on, text that is no number reads as off), whether
// the helper runs (it owns the local-peer name "Tarsek Music Helper"), where it lies, and the
// monitor that checks every ten minutes on the browser's UI thread and starts it when it is not
// running. The monitor does not consult the flag, and every post starts a chain of its own that
// lasts until the engine drops its pending tasks at shutdown.
// Thread: the flag and the checks on any thread with a toolkit event loop (the peer check briefly
// claims the name); the monitor runs on TID_UI.

#include <QString>

#include "platform/cef/cef_task.h"

namespace Vorlyn {

bool isBackgroundHelperEnabled();
void setBackgroundHelperEnabled(bool enabled);
void enableBackgroundHelper();
void disableBackgroundHelper();

// True when another process owns the helper's peer name. While nobody does, the check owns the
// name for its moment.
bool isHelperRunning();
QString getHelperProductName();
// The executable's folder + "/Tarsek Music Helper".
QString getHelperExecutablePath();

class HelperMonitor : public CefTask {
public:
    static constexpr int64 kIntervalMs = 600000;

    // Starts the helper, without arguments, when it is not running ("helperNotRunning", then
    // "helperStartSuccess" or "helperStartFailed"), and posts itself again after kIntervalMs.
    void Execute() override;

private:
    IMPLEMENT_REFCOUNTING(HelperMonitor);
};

// Posts a new monitor to TID_UI without delay.
void postHelperMonitorTask();

}  // namespace Vorlyn
