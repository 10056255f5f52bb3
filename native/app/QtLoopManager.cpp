#include "app/QtLoopManager.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>

#include <limits>
#include <memory>

#include "platform/cef/cef_integration.h"
#include "platform/cef/cef_runnable.h"

namespace Vorlyn {

QtLoopManager::QtLoopManager() = default;

bool QtLoopManager::startBrowserLoop() { return startLoop(m_browserLoopStarted, TID_UI); }

bool QtLoopManager::startRendererLoop() { return startLoop(m_rendererLoopStarted, TID_RENDERER); }

bool QtLoopManager::startLoop(bool& started, CefThreadId threadId) {
    AutoLock lock(this);
    if (started)
        return false;
    CefPostTask(threadId, NewCefRunnableFunction(&QtLoopManager::takeOver, threadId));
    started = true;
    return true;
}

void QtLoopManager::takeOver(CefThreadId threadId) {
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) {
        auto waiter = std::make_shared<QtLoopWaiter>();
        if (CefSetThreadWaiter(
                threadId, [waiter](int64 ms) { waiter->wait(ms); }, [waiter] { waiter->wakeup(); }))
            return;
        // The engine runs this thread on GLib's loop, and the toolkit's dispatcher of the main
        // thread is a source of that same loop: the toolkit's events are delivered as they come.
        // A pump would only wake the browser and every web process fifty times a second while
        // nothing happens.
        const QCoreApplication* app = QCoreApplication::instance();
        if (dispatcher->inherits("QEventDispatcherGlib") && app && QThread::currentThread() == app->thread())
            return;
    }
    CefRefPtr<QtLoopTask> task = new QtLoopTask(threadId);
    task->postSelf(threadId);
}

QtLoopTask::QtLoopTask(CefThreadId threadId) : m_threadId(threadId) {}

void QtLoopTask::Execute() {
    if (m_threadId == TID_UI)
        QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, 0);
    postSelf(m_threadId);
}

void QtLoopTask::postSelf(CefThreadId threadId) { CefPostDelayedTask(threadId, this, kPeriodMs); }

QtLoopWaiter::QtLoopWaiter() : m_thread(QThread::currentThread()) {}

void QtLoopWaiter::wait(int64 ms) {
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(m_thread);
    if (!dispatcher)
        return;
    QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents;
    int deadline = 0;
    if (ms != 0)
        flags |= QEventLoop::WaitForMoreEvents;
    if (ms > 0)
        deadline = dispatcher->registerTimer(int(std::min<int64>(ms, std::numeric_limits<int>::max())),
                                             Qt::PreciseTimer, &m_deadline);
    dispatcher->processEvents(flags);
    if (deadline)
        dispatcher->unregisterTimer(deadline);
    // As the pump task delivers them: events posted while the others were handled go too.
    QCoreApplication::sendPostedEvents(nullptr, 0);
}

void QtLoopWaiter::wakeup() {
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(m_thread))
        dispatcher->wakeUp();
}

}  // namespace Vorlyn
