// The web-process half of an engine bench: the entry WebKit calls in its module, which runs the
// renderer role with the bench's application from the role's start until its end.
#include "EngineBench.h"
#include "platform/cef/cef_integration.h"

namespace {

CefRefPtr<CefApp> g_app;

int start(int argc, char** argv) {
    g_app = benchRendererApp(argc, argv);
    return CefExecuteProcess(CefMainArgs(argc, argv), g_app, nullptr);
}

void end() { g_app = nullptr; }

}  // namespace

CEF_WEB_EXTENSION_MAIN(start, end)
