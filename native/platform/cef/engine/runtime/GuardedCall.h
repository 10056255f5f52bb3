// Runs client code on the engine's behalf: an exception escaping a handler must not unwind through
// the engine's threads, so it is logged and the call counts as not having done anything.
// Thread: any.
#pragma once

#include <functional>

namespace cef_engine {

// Runs `f`; an exception escaping it is logged at ERROR with its text and `what`. True when `f`
// returned normally.
bool guardedCall(const char* what, const std::function<void()>& f);

}  // namespace cef_engine
