/*
 * Takes command texts out of process messages and queues them in order for the page. A message
 * passes from onCommand() through addMessagesFromValueList() to addMessage(), which announces each
 * text.
 */
#include "app/NativeMessageQueue.h"

#include "Util/src/LogStream.h"
#include "ipc/TextConversion.h"

namespace Vorlyn {

NativeMessageQueue::NativeMessageQueue() : QObject(nullptr) {}

void NativeMessageQueue::declareMessageCallbacks() {
    registerMessageCallback(CefString("Command_NativeMessageQueue"), this, &NativeMessageQueue::onCommand);
}

bool NativeMessageQueue::onCommand(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage> message) {
    if (message)
        addMessagesFromValueList(message->GetArgumentList());
    return true;
}

void NativeMessageQueue::addMessagesFromValueList(CefRefPtr<CefListValue> values) {
    if (!values)
        return;
    const int count = static_cast<int>(values->GetSize());
    for (int i = 0; i < count; ++i) {
        // An element of another type costs only itself; the strings after it are still queued.
        if (values->GetType(i) == VTYPE_STRING)
            addMessage(toQString(values->GetString(i)));
        else
            VORLYN_LOG(Logging::Warning, "NativeMessageQueue").setEventName(QStringLiteral("unexpectedValueType"));
    }
}

void NativeMessageQueue::addMessage(const QString& text) {
    // Appended before the signal, so a directly connected slot can already take the text.
    m_queue.append(text);
    emit signalMessageAdded();
}

// A queued empty text looks the same as an empty queue here; isEmpty() tells them apart
// beforehand.
QString NativeMessageQueue::takeNextMessage() { return m_queue.isEmpty() ? QString() : m_queue.takeFirst(); }

bool NativeMessageQueue::isEmpty() const { return m_queue.isEmpty(); }

}  // namespace Vorlyn
