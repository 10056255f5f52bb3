/*
 * Turns an exception from a callback into a log line and a plain result the caller can go on with.
 */
#include "cef/engine/runtime/GuardedCall.h"

#include <exception>
#include <string>

#include "cef/engine/runtime/EngineLog.h"

namespace cef_engine {

bool guardedCall(const char* what, const std::function<void()>& f) {
    try {
        f();
        return true;
    } catch (const std::exception& e) {
        log(LOGSEVERITY_ERROR, std::string("exception escaped a ") + what + ": " + e.what());
    } catch (...) {
        log(LOGSEVERITY_ERROR, std::string("exception escaped a ") + what + ": unknown exception");
    }
    return false;
}

bool guardedJudge(const char* what, const std::function<bool()>& refuses) {
    // When `refuses` throws, the assignment below never happens and this initial value is the
    // answer.
    bool refused = true;
    if (!guardedCall(what, [&] { refused = refuses(); })) log(LOGSEVERITY_ERROR, std::string(what) + " failed: refused");
    return refused;
}

}  // namespace cef_engine
