#pragma once
// What the two-process test applications share: the engine application and browser client that
// route every process message through the ProcessMessageRouter in both processes, the line
// printer the tests read ("B:" browser, "R:" renderer), and the start and run of the processes.
// Each application keeps its own scenario in a TestDriver (browser) and its own renderer handlers.
// An application is an engine program of two halves: its executable's main (RouterTestMain.cpp)
// runs the browser process, and the module WebKit loads into each web process
// (RouterTestModule.cpp) starts and ends the renderer role there.
// All of it runs on the engine's UI thread (browser) or render thread (renderer), as the engine
// calls it; nothing here fails other than by what it prints.

#include <string>

#include "ipc/ProcessMessageRouter.h"
#include "platform/cef/cef_app.h"
#include "platform/cef/cef_client.h"

namespace Vorlyn::TestApp {

// Each application defines its browser process (the executable's main) and the application its
// renderer role runs with, made with the role's command line (the browser's switches for it
// included). What the renderer keeps lives in that application (or is reached from it) and goes
// with it when the role ends.
int browserMain(int argc, char* argv[]);
CefRefPtr<CefApp> makeRendererApp(int argc, char* argv[]);
// The start and the end of the renderer role in a web process: the start makes the toolkit's
// application (as the program's renderer has one), reads the process type, prints the log
// (startProcess) and keeps makeRendererApp()'s application; the end releases both.
int rendererStart(int argc, char* argv[]);
void rendererEnd();

// Writes one line to stdout at once, marked with the process it comes from.
void say(const std::string& text);

ProcessMessageRouter& router();

// Reads the process type from the command line and prints every log line of this process.
void startProcess(int argc, char* argv[]);

// Runs the browser process to its end: the engine's message loop until the test browser closes.
// False when the engine did not start (it says why in the log).
bool runBrowserProcess(const CefMainArgs& args, CefRefPtr<CefApp> app);

// The browser side of a scenario: its message callbacks drive the renderer; it knows the browser
// while it is open so that it can close it when the scenario is over.
class TestDriver : public ProcessMessageHandler {
public:
    CefRefPtr<CefBrowser> browser;

protected:
    void closeBrowser() { browser->GetHost()->CloseBrowser(true); }
};

// The test browser's client: hands the browser to the router and the driver, routes the
// renderer's messages, and ends the message loop when the browser closes.
class RouterClient : public CefClient, public CefLifeSpanHandler {
public:
    explicit RouterClient(TestDriver& driver) : m_driver(driver) {}

    CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
    void OnAfterCreated(CefRefPtr<CefBrowser> browser) override;
    void OnBeforeClose(CefRefPtr<CefBrowser> browser) override;
    bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId source,
                                  CefRefPtr<CefProcessMessage> message) override;

private:
    TestDriver& m_driver;
    IMPLEMENT_REFCOUNTING(RouterClient);
};

// The application of both processes. In the browser it registers the driver and opens the test
// browser; in the renderer it gives the router the browser and routes the browser's messages.
// A test application derives from it (and adds IMPLEMENT_REFCOUNTING) to add its own steps.
class RouterApp : public CefApp, public CefBrowserProcessHandler, public CefRenderProcessHandler {
public:
    explicit RouterApp(TestDriver& driver) : m_driver(driver) {}

    CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() override { return this; }
    CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override { return this; }

    // Browser process
    void OnContextInitialized() override;

    // Renderer process
    void OnBrowserCreated(CefRefPtr<CefBrowser> browser) override { router().setBrowser(browser); }
    void OnBrowserDestroyed(CefRefPtr<CefBrowser> browser) override { router().clearBrowser(browser); }
    bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId source,
                                  CefRefPtr<CefProcessMessage> message) override {
        return router().OnProcessMessageReceived(browser, source, message);
    }

private:
    TestDriver& m_driver;
};

}  // namespace Vorlyn::TestApp
