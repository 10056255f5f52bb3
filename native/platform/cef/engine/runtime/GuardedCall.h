// Runs client code on the engine's behalf: an exception escaping a handler must not unwind through
// the engine's threads, so it is logged and the call counts as not having done anything. A judge
// (a handler whose answer lets a load or a navigation go on) that fails refuses: what it would
// have said is unknown, and a load it did not admit must not leave.
// Thread: any.
#pragma once

#include <functional>

namespace cef_engine {

// Runs `f`; an exception escaping it is logged at ERROR with its text and `what`. True when `f`
// returned normally.
bool guardedCall(const char* what, const std::function<void()>& f);
// Runs `refuses`, a judge's question: its answer, or true (refused) when an exception escaped it.
bool guardedJudge(const char* what, const std::function<bool()>& refuses);

}  // namespace cef_engine
