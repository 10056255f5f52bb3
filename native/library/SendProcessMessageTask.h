#pragma once
// An engine task that sends one process message from the thread it runs on, so that a worker
// (a scan thread) can have a message leave from the engine thread that owns sending: it posts the
// task there and goes on without waiting.
// Thread: made on any thread; runs on the engine thread it was posted to.

#include "platform/cef/cef_process_message.h"
#include "platform/cef/cef_task.h"
#include "platform/cef/cef_types.h"

namespace Vorlyn {

class SendProcessMessageTask : public CefTask {
public:
    SendProcessMessageTask(CefRefPtr<CefProcessMessage> message, CefProcessId processId);

    // Sends the message to the process (the browser or a renderer: the only ids a CefProcessId
    // holds) through this process's router; a message the router could not send is logged. No
    // message sends nothing.
    void Execute() override;

private:
    CefProcessId m_processId;
    CefRefPtr<CefProcessMessage> m_message;

    IMPLEMENT_REFCOUNTING(SendProcessMessageTask);
};

}  // namespace Vorlyn
