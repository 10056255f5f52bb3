/*
 * Keeps a map from transfer handle to running timer; starting, petting and expiry all work through
 * that map.
 */
#include "net/NetworkRequestWatchDog.h"

#include <limits>

#include "net/NetworkWatchDogTimer.h"

namespace Vorlyn {

NetworkRequestWatchDog::NetworkRequestWatchDog(int secondMs) : m_secondMs(secondMs) {}

NetworkRequestWatchDog::~NetworkRequestWatchDog() {
    for (auto& entry : m_timers) {
        entry.second->stop();
        delete entry.second;
    }
    m_timers.clear();
}

void NetworkRequestWatchDog::startWatchDog(uint handle, uint timeout) {
    // Overwriting the map entry alone would leave the old timer running, and it would later report
    // this handle as timed out.
    removeWatchDog(handle);
    auto* timer = new NetworkWatchDogTimer(handle, this);
    timer->setSingleShot(true);
    // Multiplied in 64 bits and capped, as the interval is an int: 3000000 seconds make 3000000000
    // ms, which becomes 2147483647.
    timer->setInterval(int(qMin<qint64>(qint64(timeout) * m_secondMs, std::numeric_limits<int>::max())));
    connect(timer, &NetworkWatchDogTimer::watchDogTimeOut, this, &NetworkRequestWatchDog::watchDogTimerTimedOut);
    m_timers[handle] = timer;
    timer->start();
}

void NetworkRequestWatchDog::petWatchDog(uint handle) {
    const auto found = m_timers.find(handle);
    if (found != m_timers.end())
        found->second->start();
}

void NetworkRequestWatchDog::removeWatchDog(uint handle) {
    const auto found = m_timers.find(handle);
    if (found == m_timers.end())
        return;
    NetworkWatchDogTimer* timer = found->second;
    m_timers.erase(found);
    timer->stop();
    // Later, not here: a timer that ran out is still inside its own signal.
    timer->disconnect();
    timer->deleteLater();
}

void NetworkRequestWatchDog::watchDogTimerTimedOut(uint handle) {
    // Removed before the signal, so a receiver that starts a new watchdog for this handle keeps
    // it.
    removeWatchDog(handle);
    emit watchDogTimeOut(handle);
}

}  // namespace Vorlyn
