// The web-process entry of a bench that is an engine program: its renderer role keeps the bench's
// application from its start to its end.
#include "EngineBench.h"
#include "cef/cef_integration.h"

namespace {

CefRefPtr<CefApp> g_app;

int start(int argc, char** argv) {
    g_app = makeBenchProgram(argc, argv, false).app;
    return CefExecuteProcess(CefMainArgs(argc, argv), g_app, nullptr);
}

void end() { g_app = nullptr; }

}  // namespace

CEF_WEB_EXTENSION_MAIN(start, end)
