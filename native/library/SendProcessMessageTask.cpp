/*
 * Sends one stored process message through the router when the engine runs the task, and logs a
 * warning if the router reports failure.
 */
#include "library/SendProcessMessageTask.h"

#include "Util/src/LogStream.h"
#include "ipc/ProcessMessageRouter.h"
#include "ipc/TextConversion.h"

namespace Vorlyn {

SendProcessMessageTask::SendProcessMessageTask(CefRefPtr<CefProcessMessage> message, CefProcessId processId)
    : m_processId(processId), m_message(message) {}

void SendProcessMessageTask::Execute() {
    if (!m_message)
        return;
    // The poster has long moved on and gets no result, so the log is the one trace of a failed
    // send.
    if (!ProcessMessageRouter::instance().SendProcessMessage(m_processId, m_message))
        VORLYN_LOG(Logging::Warning, "SendProcessMessageTask")
            .setEventName(QStringLiteral("processMessageNotSent"))
            .addMetadata(QStringLiteral("messageName"), toQString(m_message->GetName()));
}

}  // namespace Vorlyn
