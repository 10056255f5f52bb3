// Internal helpers shared by the engine's pieces (not client API).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/cef/cef_process_message.h"
#include "platform/cef/cef_request.h"
#include "platform/cef/cef_scheme_registrar.h"
#include "platform/cef/cef_task.h"

namespace cef_engine {

// The global command line (read at start-up; writable only during command-line processing).
void setGlobalCommandLine(int argc, const char* const* argv);
void setGlobalCommandLineReadOnly(bool readOnly);

CefRefPtr<CefProcessMessage> receivedProcessMessage(const CefString& name, CefRefPtr<CefListValue> args);
CefRefPtr<CefRequest> makeRequest(const CefString& url, bool readOnly);

CefRefPtr<CefTask> makeTask(std::function<void()> f);
// Posts `f` as a task; false (f dropped) when the thread does not take tasks.
bool postFunction(CefThreadId id, std::function<void()> f, int64 delayMs = 0);

// Runs the application's OnRegisterCustomSchemes with a registrar valid only during the call.
void registerCustomSchemes(const std::function<void(CefRefPtr<CefSchemeRegistrar>)>& call);
// The custom schemes declared in this process.
std::vector<std::string> customSchemes();
void clearCustomSchemes();

// True when the origin has the form scheme://host[:port].
bool isValidOrigin(const std::string& origin);

}  // namespace cef_engine
