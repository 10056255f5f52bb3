#pragma once
// The page HTTP client's inactivity watchdog: one single-shot timer per transfer handle, started
// with the transfer, restarted by each of its progress reports, stopped when it ends; one that runs
// out is removed and its handle reported through `watchDogTimeOut`.
// Thread: its own thread; the client reaches it only through queued signals.

#include <QObject>

#include <map>

namespace Vorlyn {

class NetworkWatchDogTimer;

class NetworkRequestWatchDog : public QObject {
    Q_OBJECT
public:
    // `secondMs`: the length of one second of time-out, 1000 but in tests.
    explicit NetworkRequestWatchDog(int secondMs = 1000);
    ~NetworkRequestWatchDog() override;

signals:
    void watchDogTimeOut(uint handle);

public slots:
    void petWatchDog(uint handle);
    void removeWatchDog(uint handle);
    // A handle that still has a timer gets a new one; the old one is stopped and deleted.
    void startWatchDog(uint handle, uint timeout);

private slots:
    void watchDogTimerTimedOut(uint handle);

private:
    const int m_secondMs;
    std::map<uint, NetworkWatchDogTimer*> m_timers;
};

}  // namespace Vorlyn
