/*
 * Lets the embedding program fit the engine into its own event loop, windows and web extension.
 * Calls that need a task queue or the browser context look it up each time and do nothing when it
 * is absent; the others pass their callbacks straight on.
 */
#include "cef/cef_integration.h"

#include "cef/engine/browser/BrowserContext.h"
#include "cef/engine/browser/Integration.h"
#include "cef/engine/runtime/ThreadRegistry.h"
#include "cef/engine/renderer/ExtensionEntry.h"

bool CefSetThreadWaiter(CefThreadId thread, std::function<void(int64)> wait, std::function<void()> wakeup) {
    // The network's thread sleeps in its own waiter.
    if (thread != TID_UI && thread != TID_RENDERER) return false;
    // The queue exists only once its thread is registered, so a waiter set too early is refused
    // with false.
    std::shared_ptr<cef_engine::TaskQueue> queue = cef_engine::findQueue(thread);
    if (!queue) return false;
    // A queue on GLib's loop shares the thread with the toolkit already.
    return queue->setWaiter(std::move(wait), std::move(wakeup));
}

void CefSetUIMessagePump(std::function<void()> drain) {
    // This call gets a copy because drain is moved into the turn hook below; swapping the two
    // would pass on an emptied function. The hook is set only if a context exists, the pump in
    // either case.
    cef_engine::setUiMessagePump(drain);
    std::shared_ptr<cef_engine::BrowserContext> ctx = cef_engine::browserContext();
    if (ctx) ctx->ui->setTurnHook(std::move(drain));
}

void CefWakeUIMessageLoop() {
    std::shared_ptr<cef_engine::BrowserContext> ctx = cef_engine::browserContext();
    if (ctx) ctx->ui->wake();
}

void CefSetWindowFactory(std::function<cef_window_handle_t(const CefWindowInfo&)> create,
                         std::function<void(cef_window_handle_t)> destroy) {
    cef_engine::setWindowFactory(std::move(create), std::move(destroy));
}

void CefSetWindowHost(std::function<GtkWidget*(cef_window_handle_t)> host) {
    cef_engine::setWindowHost(std::move(host));
}

void CefSetWindowCloseHook(std::function<bool(cef_window_handle_t)> closed) {
    cef_engine::setWindowCloseHook(std::move(closed));
}

void CefRunWebExtension(void* extension, const void* userData, CefWebExtensionStart start, CefWebExtensionEnd end) {
    cef_engine::ExtensionEntry::run(extension, userData, start, end);
}
