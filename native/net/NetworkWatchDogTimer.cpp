/*
 * Turns QTimer's bare timeout into a signal carrying the handle, so one slot can serve many
 * timers.
 */
#include "net/NetworkWatchDogTimer.h"

namespace Vorlyn {

NetworkWatchDogTimer::NetworkWatchDogTimer(uint handle, QObject* parent) : QTimer(parent), m_handle(handle) {
    connect(this, &QTimer::timeout, this, &NetworkWatchDogTimer::timedOut);
}

void NetworkWatchDogTimer::timedOut() { emit watchDogTimeOut(m_handle); }

}  // namespace Vorlyn
