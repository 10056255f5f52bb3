#include "app/QtLoopManager.h"

#include <QCoreApplication>

namespace Vorlyn {

QtLoopManager::QtLoopManager() = default;

bool QtLoopManager::startBrowserLoop() { return startLoop(m_browserLoopStarted, TID_UI); }

bool QtLoopManager::startRendererLoop() { return startLoop(m_rendererLoopStarted, TID_RENDERER); }

bool QtLoopManager::startLoop(bool& started, CefThreadId threadId) {
    AutoLock lock(this);
    if (started)
        return false;
    postLoopTask(threadId);
    started = true;
    return true;
}

void QtLoopManager::postLoopTask(CefThreadId threadId) {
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

}  // namespace Vorlyn
