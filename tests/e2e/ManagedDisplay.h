#pragma once
// A virtual X server of the test's own with a window manager on it (openbox), made the display of
// the test process and of the programs it starts for as long as the object lives. Under a window
// manager a window's configure requests are the manager's to answer, late and in its own order,
// as on a person's desktop; the shared display of the tests has none.
// Thread: the test's main thread.

#include <QByteArray>
#include <QProcess>
#include <QSize>
#include <QString>

namespace E2e {

class ManagedDisplay {
public:
    // A screen of `size` pixels.
    explicit ManagedDisplay(const QSize& size = QSize(1280, 1024));
    ~ManagedDisplay();
    ManagedDisplay(const ManagedDisplay&) = delete;
    ManagedDisplay& operator=(const ManagedDisplay&) = delete;

    // Empty once the server runs and the window manager has taken the screen; else why not.
    const QString& problem() const { return m_problem; }

private:
    QProcess m_server;
    QProcess m_manager;
    QByteArray m_display;  // the display the test had, to give back
    QByteArray m_authority;
    QString m_problem;
};

}  // namespace E2e
