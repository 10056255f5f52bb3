#include "cef/engine/runtime/GLibQueueSource.h"

#include <glib.h>

#include <climits>

namespace cef_engine {
namespace {

struct QueueGSource {
    GSource base;
    GLibQueueSource* owner;
};

gboolean queuePrepare(GSource* source, gint* timeout) {
    const int64_t ms = reinterpret_cast<QueueGSource*>(source)->owner->readyInMs();
    *timeout = ms > INT_MAX ? INT_MAX : static_cast<gint>(ms);
    return ms == 0;
}

gboolean queueCheck(GSource* source) { return reinterpret_cast<QueueGSource*>(source)->owner->readyInMs() == 0; }

gboolean queueDispatch(GSource* source, GSourceFunc, gpointer) {
    reinterpret_cast<QueueGSource*>(source)->owner->dispatch();
    return G_SOURCE_CONTINUE;
}

GSourceFuncs g_queueSourceFuncs = {queuePrepare, queueCheck, queueDispatch, nullptr, nullptr, nullptr};

}  // namespace

GLibQueueSource::GLibQueueSource(std::shared_ptr<TaskQueue> queue) : queue_(std::move(queue)) {
    source_ = g_source_new(&g_queueSourceFuncs, sizeof(QueueGSource));
    reinterpret_cast<QueueGSource*>(source_)->owner = this;
    g_source_set_name(source_, "engine task queue");
    g_source_attach(source_, g_main_context_default());
    // The default context lives as long as the process, so waking it is safe from any thread at
    // any time, also while this object is being destroyed.
    queue_->driveFrom([] { g_main_context_wakeup(g_main_context_default()); });
}

GLibQueueSource::~GLibQueueSource() {
    g_source_destroy(source_);
    g_source_unref(source_);
}

int64_t GLibQueueSource::readyInMs() const {
    // A quit is ready only while a run() can take it; before that it waits for run().
    if (loop_ && queue_->quitRequested()) return 0;
    return queue_->readyInMs();
}

void GLibQueueSource::dispatch() {
    queue_->runDue();
    if (loop_ && queue_->takeQuit()) g_main_loop_quit(loop_);
}

void GLibQueueSource::run() {
    if (queue_->takeQuit()) return;
    GMainLoop* outer = loop_;
    loop_ = g_main_loop_new(g_main_context_default(), FALSE);
    g_main_loop_run(loop_);
    g_main_loop_unref(loop_);
    loop_ = outer;
}

}  // namespace cef_engine
