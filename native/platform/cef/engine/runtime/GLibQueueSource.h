// Runs an engine thread's task queue on GLib's default main context, so that GTK, WebKit and a
// toolkit whose dispatcher iterates that context (Qt's) share the thread with the engine's tasks.
// The queue is a GSource there: it is ready when a task is due on the engine clock, and its
// timeout is the time to the next one; a post, a wake or a moving clock wakes the context.
// run() is CefRunMessageLoop: a GMainLoop on that context, which the queue's quit() ends.
// Thread: made, run and destroyed on the queue's owning thread (the one GLib's default context
// belongs to).
#pragma once

#include <memory>

#include "cef/engine/runtime/TaskQueue.h"

typedef struct _GSource GSource;
typedef struct _GMainLoop GMainLoop;

namespace cef_engine {

class GLibQueueSource {
public:
    explicit GLibQueueSource(std::shared_ptr<TaskQueue> queue);
    // Leaves the context; the queue's tasks no longer run.
    ~GLibQueueSource();
    GLibQueueSource(const GLibQueueSource&) = delete;
    GLibQueueSource& operator=(const GLibQueueSource&) = delete;

    // Iterates the context until the queue's quit(). A quit asked for before run() ends the next
    // run() at once.
    void run();

    // What GLib asks of the source.
    int64_t readyInMs() const;
    void dispatch();

private:
    const std::shared_ptr<TaskQueue> queue_;
    GSource* source_ = nullptr;
    // The loop run() iterates; null outside run(). Owning thread only.
    GMainLoop* loop_ = nullptr;
};

}  // namespace cef_engine
