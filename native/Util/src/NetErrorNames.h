#pragma once
// The names of the browser engine's network error codes, for the log events and error reports
// of failed web requests.
// Thread: any; no state.

#include <QString>

namespace Vorlyn {

// The enumerator's name ("ERR_CONNECTION_RESET" for -101); "ERR_UNKNOWN" for any other code.
QString cefErrorCodeToString(int code);

}  // namespace Vorlyn
