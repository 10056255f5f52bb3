// Where a browser is in its close sequence. The allowed moves, and what makes each:
//
//   Open -> AwaitingUnload       CloseBrowser(false) with a page: the page's beforeunload and
//                                unload run first.
//   AwaitingUnload -> Open       the page chose to stay.
//   {Open, AwaitingUnload, Deferred} -> Deferred
//                                DoClose answered true to a close that was not forced (from
//                                AwaitingUnload: the page agreed, or its web process ended): the client
//                                closes its window and finishes with CloseBrowser(true).
//   Deferred -> AwaitingUnload   CloseBrowser(false) again: the page is asked again.
//   {Open, AwaitingUnload, Deferred} -> AwaitingDestroyed
//                                the window is gone and the renderer was told to drop the browser.
//   {Open, AwaitingUnload, Deferred, AwaitingDestroyed} -> Closed
//                                OnBeforeClose was called (the renderer answered, went away, or
//                                there was none), or CefShutdown closed the browser.
//
// Closed is final. A move the table does not allow is refused and logged: it would mean an event
// arrived that the sequence does not expect (an answer to a question nobody asked).
// Thread: moves on TID_UI; state() and the questions from any thread.
#pragma once

#include <atomic>

namespace cef_engine {

class CloseState {
public:
    enum State { Open, AwaitingUnload, Deferred, AwaitingDestroyed, Closed };

    State state() const { return state_.load(); }
    // False (logged with `browserId`) when the table does not allow the move.
    bool moveTo(State next, int browserId);

    // The window is gone: the browser takes no process messages, frames or renderer.
    bool closed() const { return state() >= AwaitingDestroyed; }
    // A close is under way that a navigation must not cut across.
    bool closing() const;

    static const char* name(State state);

private:
    std::atomic<State> state_{Open};
};

}  // namespace cef_engine
