#pragma once
// An application object that knows whether another process of the same application id already runs,
// and passes text messages (a second start's arguments) to it over the application's local peer.
// Thread: the main thread. Failures are reported by return values.

#include <QCoreApplication>
#include <QString>

class QtLocalPeer;

class QtSingleCoreApplication : public QCoreApplication {
    Q_OBJECT
public:
    QtSingleCoreApplication(const QString& appId, int& argc, char** argv);
    // Gives the id up while the application object still exists.
    ~QtSingleCoreApplication() override;

    // True when another process owns the id; false when this one does (claiming it if free).
    bool isRunning();
    // The process of the running instance; 0 when it cannot be told.
    qint64 runningProcessId() const;
    // The process is ending: it keeps the id until the application object goes, and later starts
    // find nobody to send to meanwhile.
    void stopTakingMessages();
    // Sends to the running instance and waits up to `timeout` ms for its acknowledgement.
    bool sendMessage(const QString& message, int timeout = 5000);
    // After a message that was not acknowledged: whether the running instance said it holds it
    // until it has started (holdMessages), and so reads it then; false for one that said nothing.
    bool runningInstanceHoldsMessages();
    // While held, messages of later processes wait unread and unanswered (QtLocalPeer::holdMessages).
    void holdMessages(bool held);
    bool hasHeldMessages() const;
    QString id() const;

signals:
    void messageReceived(const QString& message);

private:
    QtLocalPeer* m_peer;
};
