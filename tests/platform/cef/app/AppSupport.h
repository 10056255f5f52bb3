// What the engine's test applications (cef_test_app, cef_script_app, cef_net_test_app) share: the
// line printer the tests read ("B:" browser, "R:" any child process), the process role read from
// the command line, a task poster for lambdas, and the outline of an application of both processes.
// Any thread may print or post; readRole runs first in main, before the engine starts. Nothing here
// fails other than by what it prints.
#pragma once

#include <functional>
#include <string>

#include "cef/cef_app.h"
#include "cef/cef_task.h"

namespace EngineTestApp {

// Each test application defines its browser process (its main, EngineMain.cpp) and the application
// its renderer role runs with in a web process.
int browserMain(int argc, char* argv[]);
CefRefPtr<CefApp> makeApp();
// The start and the end of the renderer role (the module's entry, EngineModule.cpp): the start
// keeps makeApp()'s application until the end, which prints "role-ended".
int rendererStart(int argc, char* argv[]);
void rendererEnd();

// Marks this process a child ("R:") when the engine started it with a --type= switch.
void readRole(int argc, char* argv[]);
bool inChildProcess();

// Writes one line to stdout at once, marked with the process it comes from.
void emit(const std::string& text);

std::string str(const CefString& s);

// Runs `f` on the engine thread `id`, after `delay` milliseconds.
void post(CefThreadId id, std::function<void()> f, int64 delay = 0);

// The application of both processes: it is its own browser and render process handler. A test
// application derives from it, overrides what its scenarios need and adds IMPLEMENT_REFCOUNTING.
class EngineApp : public CefApp, public CefBrowserProcessHandler, public CefRenderProcessHandler {
public:
    CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() override { return this; }
    CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override { return this; }
};

}  // namespace EngineTestApp
