// The process entry points of the engine and the application interface the client implements.
// One executable plays every role: CefExecuteProcess runs a child role (--type=renderer or gpu)
// and returns its exit code, or -1 in the browser process, which then calls CefInitialize,
// CefRunMessageLoop and CefShutdown on its main thread (TID_UI).
#pragma once

#include "cef/cef_base.h"
#include "cef/cef_browser_process_handler.h"
#include "cef/cef_command_line.h"
#include "cef/cef_render_process_handler.h"
#include "cef/cef_scheme_registrar.h"
#include "cef/cef_types.h"

// Resource bundles are not used; only named so clients can return null.
class CefResourceBundleHandler : public virtual CefBase {};

class CefApp : public virtual CefBase {
public:
    // Browser: inside CefInitialize with an empty type and the global command line, whose changes
    // take effect. Renderer: inside CefExecuteProcess with "renderer".
    virtual void OnBeforeCommandLineProcessing(const CefString& process_type,
                                               CefRefPtr<CefCommandLine> command_line) {
        (void)process_type, (void)command_line;
    }
    // In every process that has an application object, after OnBeforeCommandLineProcessing.
    virtual void OnRegisterCustomSchemes(CefRefPtr<CefSchemeRegistrar> registrar) { (void)registrar; }
    virtual CefRefPtr<CefResourceBundleHandler> GetResourceBundleHandler() { return nullptr; }
    // Asked after OnBeforeCommandLineProcessing; null means none.
    virtual CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() { return nullptr; }
    virtual CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() { return nullptr; }
};

// -1 without --type= (the browser process); a renderer runs until the browser goes away and
// returns its exit code (0 normally); gpu returns 0 at once; other types are logged and give 1.
int CefExecuteProcess(const CefMainArgs& args, CefRefPtr<CefApp> application, void* windows_sandbox_info);

// Starts the engine in the browser process: the global command line, the log, the UI, FILE and IO
// queues, the application callbacks. False when already running, or for the unsupported
// single_process and multi_threaded_message_loop settings.
bool CefInitialize(const CefMainArgs& args, const CefSettings& settings, CefRefPtr<CefApp> application,
                   void* windows_sandbox_info);

// Runs TID_UI tasks on the calling (main) thread until CefQuitMessageLoop.
void CefRunMessageLoop();
// Ends CefRunMessageLoop after the current task. Thread: any.
void CefQuitMessageLoop();
// After the loop, on the main thread: FILE and IO run no queued task from the moment it is called
// (a task running then finishes; the queued ones are released unrun), renderers are told to exit,
// the remaining pending tasks are released unrun, handlers released, the log closed. Afterwards
// posts fail and no callback arrives.
void CefShutdown();
