#pragma once
// The layer's own log: one line per refused input or failed outside library, so a user's report
// says why a file would not open or a download ended. Lines go to standard error unless the control
// header routes them elsewhere. Debug lines (what the sound system says of itself) go only where the
// control header routes them; by default nowhere.
// Thread: any; a sink is called without the layer's lock held.

#include <functional>
#include <string>

namespace bass {

void logLine(const std::string& text);
void logDebug(const std::string& text);

// Replaces where lines go; an empty function restores standard error.
void setLogSink(std::function<void(const std::string&)> sink);
// Where debug lines go; an empty function drops them.
void setDebugLogSink(std::function<void(const std::string&)> sink);

}  // namespace bass
