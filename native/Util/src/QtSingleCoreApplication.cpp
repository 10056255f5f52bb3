/*
 * Forwards the application's single-instance calls to one local peer, which carries the
 * application id and does the locking and messaging. Messages come back as signals: what the peer
 * emits is emitted again here unchanged.
 */
#include "Util/src/QtSingleCoreApplication.h"

#include "Util/src/QtLocalPeer.h"

QtSingleCoreApplication::QtSingleCoreApplication(const QString& appId, int& argc, char** argv)
    : QCoreApplication(argc, argv), m_peer(new QtLocalPeer(this, appId)) {
    connect(m_peer, &QtLocalPeer::messageReceived, this, &QtSingleCoreApplication::messageReceived);
}

QtSingleCoreApplication::~QtSingleCoreApplication() {
    // Left to its parent, the peer would go only in ~QObject, after ~QCoreApplication has run.
    delete m_peer;
}

bool QtSingleCoreApplication::isRunning() {
    return m_peer->isClient();
}

qint64 QtSingleCoreApplication::runningProcessId() const { return m_peer->ownerProcessId(); }

void QtSingleCoreApplication::stopTakingMessages() { m_peer->stopListening(); }

bool QtSingleCoreApplication::sendMessage(const QString& message, int timeout) {
    // The true asks for an acknowledgement, so a message merely written does not count as sent.
    return m_peer->sendMessage(message, timeout, true);
}

bool QtSingleCoreApplication::runningInstanceHoldsMessages() { return m_peer->ownerHoldsMessages(); }

void QtSingleCoreApplication::holdMessages(bool held) { m_peer->holdMessages(held); }

bool QtSingleCoreApplication::hasHeldMessages() const { return m_peer->hasHeldMessages(); }

QString QtSingleCoreApplication::id() const {
    return m_peer->applicationId();
}
