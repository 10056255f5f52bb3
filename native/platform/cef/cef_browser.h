// Browsers and frames, in both processes. A CefBrowser has the same identifier in the browser
// process and in its renderer (kept across a renderer respawn); CefBrowserHost exists only in the
// browser process. Browser-side frames become invalid when their renderer dies; a new navigation
// makes new ones. Thread: the getters and SendProcessMessage from any thread; navigation,
// CreateBrowser, CloseBrowser and RunFileDialog on TID_UI (browser) or TID_RENDERER (renderer).
#pragma once

#include <vector>

#include "cef/cef_base.h"
#include "cef/cef_process_message.h"
#include "cef/cef_string.h"
#include "cef/cef_types.h"

class CefBrowserHost;
class CefClient;
class CefFrame;

class CefBrowser : public virtual CefBase {
public:
    // Null in a renderer.
    virtual CefRefPtr<CefBrowserHost> GetHost() = 0;
    virtual int GetIdentifier() = 0;
    virtual bool IsSame(CefRefPtr<CefBrowser> that) = 0;
    virtual bool IsPopup() = 0;
    virtual bool HasDocument() = 0;
    virtual bool IsLoading() = 0;
    virtual CefRefPtr<CefFrame> GetMainFrame() = 0;
    virtual CefRefPtr<CefFrame> GetFocusedFrame() = 0;
    // Null when no frame of the browser has that identifier.
    virtual CefRefPtr<CefFrame> GetFrame(int64 identifier) = 0;
    virtual CefRefPtr<CefFrame> GetFrame(const CefString& name) = 0;
    virtual size_t GetFrameCount() = 0;
    virtual void GetFrameIdentifiers(std::vector<int64>& identifiers) = 0;
    // Browser process: target PID_RENDERER; renderer: PID_BROWSER. False for any other target,
    // when the browser is closed, (browser side) when no renderer runs or is starting, and (logged)
    // when the message's arguments hold containers nested more than 63 deep: a list or dictionary
    // in the argument list is one level, one inside it two.
    virtual bool SendProcessMessage(CefProcessId target_process, CefRefPtr<CefProcessMessage> message) = 0;
};

class CefFrame : public virtual CefBase {
public:
    virtual bool IsValid() = 0;
    virtual bool IsMain() = 0;
    virtual bool IsFocused() = 0;
    virtual int64 GetIdentifier() = 0;
    // Null for the main frame.
    virtual CefRefPtr<CefFrame> GetParent() = 0;
    virtual CefString GetName() = 0;
    // The committed URL; while a navigation is on its way it is still the previous one.
    virtual CefString GetURL() = 0;
    virtual CefRefPtr<CefBrowser> GetBrowser() = 0;
    virtual void LoadURL(const CefString& url) = 0;
    // Shows `string_val` as the document of `url` (not filtered, ends with status 200).
    virtual void LoadString(const CefString& string_val, const CefString& url) = 0;
    virtual void ExecuteJavaScript(const CefString& code, const CefString& script_url, int start_line) = 0;
};

class CefRunFileDialogCallback : public virtual CefBase {
public:
    // Empty paths mean the dialog was cancelled. Called on TID_UI.
    virtual void OnFileDialogDismissed(CefRefPtr<CefBrowserHost> browser_host,
                                       const std::vector<CefString>& file_paths) = 0;
};

// Engine-wide request state; only the default context exists.
class CefRequestContext : public virtual CefBase {};

class CefBrowserHost : public virtual CefBase {
public:
    // Makes a browser asynchronously: OnAfterCreated follows on TID_UI as a later task, then the
    // navigation to `url` starts a renderer. False when the engine is not running.
    static bool CreateBrowser(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client, const CefString& url,
                              const CefBrowserSettings& settings,
                              CefRefPtr<CefRequestContext> request_context = nullptr);

    virtual CefRefPtr<CefBrowser> GetBrowser() = 0;
    // force false: the page's beforeunload and unload run first, then DoClose.
    virtual void CloseBrowser(bool force_close) = 0;
    virtual CefWindowHandle GetWindowHandle() = 0;
    virtual CefRefPtr<CefClient> GetClient() = 0;
    virtual void RunFileDialog(FileDialogMode mode, const CefString& title, const CefString& default_file_name,
                               const std::vector<CefString>& accept_types,
                               CefRefPtr<CefRunFileDialogCallback> callback) = 0;
};
