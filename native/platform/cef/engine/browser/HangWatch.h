// What ends a page's web process whose main thread has stopped answering: a script that never
// returns, or a parser, a layout or a body too large for it that keeps the thread for minutes. Such
// a page can be neither used nor judged (WebKit measures its memory on that thread), nor does it
// let go of anything the client asks of it. A working page answers within moments; one that has not
// answered for kHangMs, longer than any working page keeps its thread, is ended as a hang (`hung`),
// and one busy for a few seconds is left alone.
// WebKit says when a page's process does not answer (the view's is-web-process-responsive), but it
// asks only when it sends the page something that needs an answer: input, a load, a stop. A frozen
// page nobody touches is never said to be so. So the watch asks too: every kHangCheckMs the page's
// web process is asked a question its main thread answers (`ask`), at once when WebKit says it does
// not answer, and the hang counts from the question. While a script dialog holds that thread on the
// person (`holding`), nothing counts: the page answers once the person has.
// Times are the engine clock's, which tests move by hand.
// Thread: TID_UI; the hooks are called there, never after destruction.
#pragma once

#include <functional>
#include <memory>

#include "cef/cef_types.h"
#include "cef/engine/runtime/EngineClock.h"
#include "cef/engine/runtime/TaskQueue.h"

typedef struct _WebKitWebView WebKitWebView;

namespace cef_engine {

// How long after its last answer the page's web process is asked again, and how long it may take
// to answer before it is ended.
constexpr int64 kHangCheckMs = 5000;
constexpr int64 kHangMs = 20000;

class HangWatch {
public:
    struct Hooks {
        // Asks the page's web process question `round`, which comes back through answered(); false
        // while the page has no web process to ask.
        std::function<bool(int round)> ask;
        // Whether a script dialog holds the page's thread until the person answers it.
        std::function<bool()> holding;
        // The page's web process has not answered for kHangMs: it is to be ended.
        std::function<void()> hung;
    };

    HangWatch(WebKitWebView* view, Hooks hooks);
    ~HangWatch();
    HangWatch(const HangWatch&) = delete;
    HangWatch& operator=(const HangWatch&) = delete;

    // The page's web process answered question `round`.
    void answered(int round);
    // The page's web process ended: the next one is asked once it is there.
    void processEnded();
    // What WebKit's signal calls.
    void onResponsiveChanged(bool responsive);

private:
    void askLater(int64 ms);
    void ask();
    void checkLater(int round, int64 ms);
    void withdrawCheck();
    void check(int round);

    WebKitWebView* const view_;
    const Hooks hooks_;
    // What the watch's posted tasks reach it through; gone with it.
    std::shared_ptr<HangWatch*> self_;
    int rounds_ = 0;
    // The question the page has not answered yet, 0 for none, and since when it counts.
    int asked_ = 0;
    EngineClock::TimePoint since_;
    // Only the latest ask posted is made.
    int askPosts_ = 0;
    // The deadline of the question under way, withdrawn once it is answered: an idle page's
    // answered questions would otherwise each wake the browser kHangMs later for nothing.
    TaskQueue::Key check_;
    bool checkQueued_ = false;
};

}  // namespace cef_engine
