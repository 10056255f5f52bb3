// What the browser halves of the web-process test programs share: a WebKit view whose web
// processes load the program's own module and connect to the engine's listener, the end of a web
// process told by its pidfd, and a deadline for the whole run. Prints nothing itself.
// Thread: the main thread (GTK's), after gtk_init.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

typedef struct _GMainLoop GMainLoop;
typedef struct _WebKitWebView WebKitWebView;

namespace cef_engine {
class GLibQueueSource;
class RendererListener;
class TaskQueue;
}

namespace WebKitTestHalf {

// TID_UI's task queue, run by GLib's default context as in the engine's browser process, from its
// making until its end, which drops the tasks still in it.
class UiQueue {
public:
    UiQueue();
    ~UiQueue();
    UiQueue(const UiQueue&) = delete;
    UiQueue& operator=(const UiQueue&) = delete;

private:
    std::shared_ptr<cef_engine::TaskQueue> queue_;
    std::unique_ptr<cef_engine::GLibQueueSource> source_;
};

// The executable of process `pid`, or "".
std::string exeOf(int pid);
// Runs `ended` on the main loop once process `pid` has ended; false when it cannot be watched.
bool watchEnd(int pid, std::function<void()> ended);
// A view shown in a window of its own. Its web processes load this program's module and connect to
// `listener`, with `argv` as their command line and the extra info list ["from the browser"].
WebKitWebView* openView(cef_engine::RendererListener& listener, const std::vector<std::string>& argv);
// Runs `loop` until it is quit, or until `seconds` have passed (then `late` runs first).
void runWithDeadline(GMainLoop* loop, int seconds, std::function<void()> late);

}  // namespace WebKitTestHalf
