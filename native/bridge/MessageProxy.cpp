/*
 * Gives the page access to the renderer's message queue. The queue is looked up afresh for each
 * operation, so the object keeps no pointer to it.
 */
#include "bridge/MessageProxy.h"

#include "Util/src/LogStream.h"
#include "app/RenderProcess.h"

namespace Vorlyn {

namespace {

// The renderer's queue, or null after logging that there is no renderer-process handler.
NativeMessageQueue* rendererQueue() {
    RenderProcess* renderer = RenderProcess::instance();
    if (!renderer) {
        VORLYN_LOG(Logging::Error, "MessageProxy").setEventName(QStringLiteral("renderProcessNotInstantiated"));
        return nullptr;
    }
    return &renderer->getNativeMessageQueue();
}

}  // namespace

MessageProxy::MessageProxy(QObject* parent) : QObject(parent) {
    setObjectName(QStringLiteral("MessageQueue"));
    // The signal is connected only here. If there is no renderer at this moment it stays
    // unconnected, even though the two methods look for the queue again later.
    if (NativeMessageQueue* queue = rendererQueue())
        connect(queue, &NativeMessageQueue::signalMessageAdded, this, &MessageProxy::signalMessageInQueue,
                Qt::QueuedConnection);
}

bool MessageProxy::messagesAvailable() {
    NativeMessageQueue* queue = rendererQueue();
    if (!queue)
        return false;
    const bool empty = queue->isEmpty();
    VORLYN_LOG(Logging::Info, "MessageProxy")
        .setEventName(QStringLiteral("nativeMessagesAvailable"))
        .addMetadata(QStringLiteral("isEmpty"), empty);
    return !empty;
}

QString MessageProxy::takeMessage() {
    NativeMessageQueue* queue = rendererQueue();
    if (!queue)
        return QString();
    VORLYN_LOG(Logging::Info, "MessageProxy").setEventName(QStringLiteral("retrieveNativeMessage"));
    // An empty string is also the answer without a renderer, so messagesAvailable is the way to
    // ask whether a text is waiting.
    return queue->takeNextMessage();
}

}  // namespace Vorlyn
