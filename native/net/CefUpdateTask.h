#pragma once
// An engine task that makes one bound call on the thread it is posted to, and remembers that it
// ran. Posted without a delay to hand work to another engine thread, or with one to run it later
// (a retry).
// Thread: made and posted on any thread; Execute runs on the thread the engine runs it on; ran may
// be asked from any thread.

#include <boost/function.hpp>

#include <atomic>

#include "platform/cef/cef_task.h"

namespace Vorlyn {

class CefUpdateTask : public CefTask {
public:
    explicit CefUpdateTask(const boost::function<void()>& function);

    // Marks the task as run, then calls the function once; an empty function throws
    // boost::bad_function_call (after the mark).
    void Execute() override;

    bool ran() const { return m_ran.load(); }

private:
    boost::function<void()> m_function;
    std::atomic<bool> m_ran{false};

    IMPLEMENT_REFCOUNTING(CefUpdateTask);
};

}  // namespace Vorlyn
