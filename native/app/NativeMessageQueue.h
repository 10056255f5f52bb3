#pragma once
// The renderer's first-in first-out queue of command texts for the page: the program's start-up
// arguments, those of every later start forwarded by the first instance, and the media actions of
// the taskbar and media keys. They arrive as "Command_NativeMessageQueue" messages whose arguments
// are one string each; every text added is announced with signalMessageAdded.
// Thread: the renderer's render thread only (messages, start-up data and the page all run there).

#include <QObject>
#include <QStringList>

#include "ipc/ProcessMessageHandler.h"
#include "platform/cef/cef_values.h"

namespace Vorlyn {

class NativeMessageQueue : public QObject, public ProcessMessageHandler {
    Q_OBJECT
public:
    NativeMessageQueue();

    // Queues every argument of the message; true whatever the list held.
    bool onCommand(CefRefPtr<CefBrowser> browser, CefProcessId sourceProcess, CefRefPtr<CefProcessMessage> message);
    // Queues the strings of the list in order; other elements are logged and skipped.
    void addMessagesFromValueList(CefRefPtr<CefListValue> values);
    void addMessage(const QString& text);
    // The oldest text, removed; an empty string when the queue is empty.
    QString takeNextMessage();
    bool isEmpty() const;
    // The texts waiting, oldest first, left for the page to take.
    const QStringList& messages() const { return m_queue; }

signals:
    void signalMessageAdded();

protected:
    void declareMessageCallbacks() override;

private:
    QStringList m_queue;
};

}  // namespace Vorlyn
