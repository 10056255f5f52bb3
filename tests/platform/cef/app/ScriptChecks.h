// Conformance tables of the script values, run inside the renderer of the script test application
// in a live context. Each failing case prints "R:check-fail <group> <case>: <what>", each group
// "R:check <group> done".
// Thread: TID_RENDERER, inside an entered context.
#pragma once

#include <functional>
#include <string>

#include "cef/cef_v8.h"

void runScriptChecks(CefRefPtr<CefV8Context> context, const std::function<void(const std::string&)>& emit);
