#pragma once
// One transfer's watchdog timer: a timer that names its handle when it runs out.
// Thread: the watchdog's thread.

#include <QTimer>

namespace Vorlyn {

class NetworkWatchDogTimer : public QTimer {
    Q_OBJECT
public:
    NetworkWatchDogTimer(uint handle, QObject* parent);

signals:
    void watchDogTimeOut(uint handle);

private slots:
    void timedOut();

private:
    const uint m_handle;
};

}  // namespace Vorlyn
