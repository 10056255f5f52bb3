#pragma once
// The page's "MessageQueue": how the page reads the renderer's queue of native command texts (the
// program's start-up arguments and those a later start hands over). signalMessageInQueue tells the
// page that a text is waiting, once per text queued, always later through the renderer's toolkit
// pump and never inside the queue's own call; messagesAvailable and takeMessage let the page take
// the texts one by one, oldest first. The proxy holds no text: texts queued before a page binds
// wait for it.
// Without a renderer-process handler every operation logs the ERROR event
// "renderProcessNotInstantiated" (component "MessageProxy") and answers as an empty queue does,
// and the signal never comes.
// Thread: the renderer thread (TID_RENDERER).

#include <QObject>
#include <QString>

namespace Vorlyn {

class MessageProxy : public QObject {
    Q_OBJECT
public:
    // Named "MessageQueue", so it is bound as that child of its parent.
    explicit MessageProxy(QObject* parent);

    // Whether the queue holds a text.
    Q_INVOKABLE bool messagesAvailable();
    // The oldest text, removed from the queue; empty when there is none.
    Q_INVOKABLE QString takeMessage();

signals:
    void signalMessageInQueue();
};

}  // namespace Vorlyn
