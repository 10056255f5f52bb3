/*
 * Wraps a callback as a CEF task. createSignalTask connects the slot before anything is posted, so
 * postSignalTask's first run finds it in place. Execute then fires the signal and, for a non-zero
 * delay, posts the same object again.
 */
#include "Util/src/SignalTask.h"

#include <boost/lexical_cast.hpp>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include "Util/src/LogStream.h"

namespace Vorlyn {

SignalTask::SignalTask(CefThreadId threadId, const std::string& name, int64_t delayMs)
    : m_threadId(threadId), m_name(name.empty() ? std::string("Anonymous") : name), m_delayMs(delayMs) {}

void SignalTask::connect(const boost::function<void()>& slot, boost::signals2::connection& into) {
    // Overwriting the handle alone would leave its old slot connected with nothing left to
    // disconnect it by.
    into.disconnect();
    into = m_signal.connect(slot);
}

void SignalTask::Execute() {
    VORLYN_LOG(Logging::Info, "SignalTask").setEventName(QStringLiteral("Execute")) << "Task = " << m_name;
    // Slots finish before the next post, so a 1000 ms delay with a 200 ms slot gives runs about
    // 1200 ms apart.
    m_signal();
    if (m_delayMs != 0)
        CefPostDelayedTask(m_threadId, this, m_delayMs);
}

CefRefPtr<SignalTask> createSignalTask(const std::string& name, CefThreadId threadId,
                                       const boost::function<void()>& slot, int64_t delayMs,
                                       boost::signals2::connection& into) {
    CefRefPtr<SignalTask> task = new SignalTask(threadId, name, delayMs);
    task->connect(slot, into);
    return task;
}

CefRefPtr<SignalTask> postSignalTask(CefThreadId threadId, const boost::function<void()>& slot, int64_t delayMs,
                                     const std::string& name, boost::signals2::connection& into) {
    CefRefPtr<SignalTask> task = createSignalTask(name, threadId, slot, delayMs, into);
    if (!CefPostDelayedTask(threadId, task.get(), delayMs))
        return nullptr;
    return task;
}

}  // namespace Vorlyn

Foundation::WString generateUuidString() {
    // Built for each call, so threads share no generator state.
    boost::uuids::random_generator generator;
    return Foundation::WString(boost::lexical_cast<std::string>(generator()));
}
