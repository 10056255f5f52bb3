// Browser-process callbacks. OnContextInitialized comes once on TID_UI as the first task of
// CefRunMessageLoop; the two child-launch callbacks come on TID_IO for every renderer started.
#pragma once

#include "cef/cef_base.h"
#include "cef/cef_command_line.h"
#include "cef/cef_values.h"

// Printing is not supported; only named so clients can return null.
class CefPrintHandler : public virtual CefBase {};

class CefBrowserProcessHandler : public virtual CefBase {
public:
    virtual void OnContextInitialized() {}
    // Switches and arguments added here reach the renderer's command line.
    virtual void OnBeforeChildProcessLaunch(CefRefPtr<CefCommandLine> command_line) { (void)command_line; }
    // What is written into `extra_info` reaches the renderer's OnRenderThreadCreated unchanged.
    virtual void OnRenderProcessThreadCreated(CefRefPtr<CefListValue> extra_info) { (void)extra_info; }
    virtual CefRefPtr<CefPrintHandler> GetPrintHandler() { return nullptr; }
};
