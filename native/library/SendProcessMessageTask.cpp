#include "library/SendProcessMessageTask.h"

#include "Util/src/LogStream.h"
#include "ipc/ProcessMessageRouter.h"
#include "ipc/TextConversion.h"

namespace Vorlyn {

SendProcessMessageTask::SendProcessMessageTask(CefRefPtr<CefProcessMessage> message, CefProcessId processId)
    : mProcessId(processId), mMessage(message) {}

void SendProcessMessageTask::Execute() {
    if (!mMessage)
        return;
    if (!ProcessMessageRouter::instance().SendProcessMessage(mProcessId, mMessage))
        VORLYN_LOG(Logging::Warning, "SendProcessMessageTask")
            .setEventName(QStringLiteral("processMessageNotSent"))
            .addMetadata(QStringLiteral("messageName"), toQString(mMessage->GetName()));
}

}  // namespace Vorlyn
