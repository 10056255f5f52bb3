/*
 * Checks a browser's next close step against the one it is in. moveTo() stores a step only after
 * allowed() accepts it, so state() on another thread reads accepted states only.
 */
#include "cef/engine/browser/CloseState.h"

#include <string>

#include "cef/engine/runtime/EngineLog.h"

namespace cef_engine {
namespace {

bool allowed(CloseState::State from, CloseState::State to) {
    typedef CloseState S;
    switch (to) {
    case S::Open: return from == S::AwaitingUnload;
    case S::AwaitingUnload: return from == S::Open || from == S::Deferred;
    // Deferred may follow itself, since DoClose can put off the close again; a repeat of any other
    // state is refused.
    case S::Deferred:
    case S::AwaitingDestroyed: return from == S::Open || from == S::AwaitingUnload || from == S::Deferred;
    case S::Closed: return from != S::Closed;
    }
    return false;
}

}  // namespace

bool CloseState::moveTo(State next, int browserId) {
    // The load, the check and the store are three steps, not one atomic exchange: they hold
    // together only while one thread makes the moves.
    State from = state();
    if (!allowed(from, next)) {
        log(LOGSEVERITY_ERROR, "browser " + std::to_string(browserId) + " cannot move from " + name(from) + " to " +
                                   name(next) + " in its close sequence");
        return false;
    }
    state_.store(next);
    return true;
}

bool CloseState::closing() const {
    // Read once, so the three comparisons judge the same state. Deferred is left out: there the
    // close waits for the client, and closing() answers false.
    State s = state();
    return s == AwaitingUnload || s == AwaitingDestroyed || s == Closed;
}

const char* CloseState::name(State state) {
    switch (state) {
    case Open: return "Open";
    case AwaitingUnload: return "AwaitingUnload";
    case Deferred: return "Deferred";
    case AwaitingDestroyed: return "AwaitingDestroyed";
    case Closed: return "Closed";
    }
    return "unknown";
}

}  // namespace cef_engine
