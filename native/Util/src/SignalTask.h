#pragma once
// An engine task that fires a signal on the thread it was posted to. Posted with a delay it posts
// itself again with the same delay after every run, which makes it a periodic timer on that
// thread; it is stopped only by disconnecting the slot (the task goes on re-posting itself).
// Thread: created, connected and posted from any thread; runs and fires on its engine thread.

#include <boost/function.hpp>
#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <string>

#include "Util/src/StringImpl.h"
#include "platform/cef/cef_task.h"

namespace Vorlyn {

class SignalTask : public CefTask {
public:
    SignalTask(CefThreadId threadId, const std::string& name, int64_t delayMs);

    // Connects `slot` and stores the connection in `into`, after disconnecting what `into` held.
    void connect(const boost::function<void()>& slot, boost::signals2::connection& into);

    void Execute() override;

private:
    CefThreadId m_threadId;
    boost::signals2::signal<void()> m_signal;
    std::string m_name;
    int64_t m_delayMs;

    IMPLEMENT_REFCOUNTING(SignalTask);
};

// Makes a task with the slot connected; nothing is posted.
CefRefPtr<SignalTask> createSignalTask(const std::string& name, CefThreadId threadId,
                                       const boost::function<void()>& slot, int64_t delayMs,
                                       boost::signals2::connection& into);
// Makes and posts a task; null when the thread did not accept it (the slot stays connected).
CefRefPtr<SignalTask> postSignalTask(CefThreadId threadId, const boost::function<void()>& slot, int64_t delayMs,
                                     const std::string& name, boost::signals2::connection& into);

}  // namespace Vorlyn

// A random version-4 identifier as 36 lower-case characters ("xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx"):
// the system's one source of request ids and other random names, a global function.
Foundation::WString generateUuidString();
