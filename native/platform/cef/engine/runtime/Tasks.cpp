/*
 * Wraps plain functions for two destinations: an engine thread's queue, by way of a CefTask, or
 * GLib's default main context, by way of a one-shot source.
 */
#include "cef/engine/runtime/Tasks.h"

#include <glib.h>

namespace cef_engine {
namespace {

class FunctionTask : public CefTask {
public:
    explicit FunctionTask(std::function<void()> f) : f_(std::move(f)) {}
    void Execute() override { f_(); }

private:
    std::function<void()> f_;
    IMPLEMENT_REFCOUNTING(FunctionTask);
};

}  // namespace

CefRefPtr<CefTask> functionTask(std::function<void()> f) { return new FunctionTask(std::move(f)); }

bool postFunction(CefThreadId id, std::function<void()> f, int64 delayMs) {
    return CefPostDelayedTask(id, functionTask(std::move(f)), delayMs);
}

void runOn(CefThreadId id, std::function<void()> f) {
    // On the right thread `f` runs before this returns, ahead of tasks already queued there.
    if (CefCurrentlyOn(id))
        f();
    else
        postFunction(id, std::move(f));
}

void postToMainLoop(std::function<void()> f) {
    GSource* source = g_idle_source_new();
    // Idle sources start at a lower priority, where busier sources could hold the function back.
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        [](gpointer p) {
            (*static_cast<std::function<void()>*>(p))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(f)), [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
}

}  // namespace cef_engine
