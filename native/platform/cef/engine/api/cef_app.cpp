/*
 * Starts, runs and stops the engine's processes. CefExecuteProcess picks the role from the command
 * line, while the other calls forward to the browser process.
 */
#include "cef/cef_app.h"

#include "cef/engine/browser/BrowserProcess.h"
#include "cef/engine/renderer/RendererProcess.h"
#include "cef/engine/runtime/CommandLine.h"
#include "cef/engine/runtime/EngineLog.h"

// Returns -1 when no "--type=" value is given, which tells the caller to carry on as the browser
// process; any other result is an exit code.
int CefExecuteProcess(const CefMainArgs& args, CefRefPtr<CefApp> application, void*) {
    std::string type;
    for (int i = 1; i < args.argc && args.argv; ++i) {
        std::string a = args.argv[i] ? args.argv[i] : "";
        if (a.rfind("--type=", 0) == 0) {
            // 7 is the length of "--type=", so "--type=renderer" yields "renderer".
            type = a.substr(7);
            break;
        }
    }
    if (type.empty()) return -1;
    cef_engine::setGlobalCommandLine(args.argc, args.argv);
    if (type == "gpu") return 0;
    if (type == "renderer") return cef_engine::RendererProcess::start(application);
    cef_engine::log(LOGSEVERITY_ERROR, "unknown process type \"" + type + "\"");
    return 1;
}

bool CefInitialize(const CefMainArgs& args, const CefSettings& settings, CefRefPtr<CefApp> application, void*) {
    return cef_engine::startBrowserProcess(args, settings, application);
}

void CefRunMessageLoop() { cef_engine::runUiLoop(); }

void CefQuitMessageLoop() { cef_engine::quitUiLoop(); }

void CefShutdown() { cef_engine::shutdownBrowserProcess(); }
