#pragma once
// The application object of every browser and renderer process: the toolkit's core application
// (with the single-instance peer of "Tarsek Music") and the browser engine's application, which
// hands the engine the handler of the process's role. It sets up logging and the engine, keeps one
// browser process per user (a second start hands its arguments to the first and exits; with
// "--killAll" the first quits), shuts down in order, and gives other parts the services of the
// process: window and menu managers, desktop services, the shutdown flag, the version, the
// process's age, and the client-action metric relay.
//
// The cross-instance message is the argument list (without a first argument naming this
// executable), written as a toolkit data stream string list (32-bit count, then each string's
// byte length and UTF-16 code units, big-endian) and Base64-encoded.
//
// Thread: the main thread (the engine's UI thread in the browser, its renderer thread in a
// renderer), except reportClientActionMetric, which may be called from any thread, and the
// start-up arguments, which never change and may be read from any thread.

#include <QString>
#include <QStringList>

#include <memory>

#include "Util/src/CrashReportingClient.h"
#include "Util/src/QtSingleCoreApplication.h"
#include "desktop/DesktopHost.h"
#include "platform/cef/cef_app.h"
#include "platform/cef/cef_values.h"

namespace Vorlyn {

class BrowserProcess;
class CustomSchemeHandlerFactory;
class ExternalDesktopServices;
class MenuManager;
class RenderProcess;
class WindowManager;

class App : public QtSingleCoreApplication, public CefApp, public DesktopHost {
    Q_OBJECT
public:
    // The program's name: the single-instance id, the toolkit's application name, the name in
    // messages.
    static const QString kApplicationName;
    // The executable's file name; a first argument ending with it is left out of the message.
    static const QString kExecutableName;

    // `argc` must outlive the object (the toolkit keeps a reference).
    App(int& argc, char** argv);
    ~App() override;

    // The process's application object, or null where there is none.
    static App* instance();

    // --- start-up ---
    // True in a browser process that found a running instance: the arguments were handed over (and
    // with "--killAll" the first instance given up to about two seconds to quit); this process
    // must exit, with exitCode(). A running instance that says it is still starting reads them from
    // its socket once it has: true as well. One that takes them not (it is ending, or hangs) is
    // asked again until it takes them, or until it has gone:
    // then false, and this process is the one that runs. Meanwhile a window says that the program
    // waits for its last window to close (StartSign); a person who closes it ends this start at
    // once (true, exitCode() 0). After a minute of neither, true, once the person was told why
    // (tellWhyTheProgramStops, naming the running process and whether it is stopped), with
    // exitCode() 1.
    bool alreadyRunning();
    // Logging, then in the browser process the engine (settings, user agent, whitelist) and the
    // scheme handlers. False when the engine does not start.
    bool init(const CefMainArgs& args);
    // Browser: the engine's message loop, until the main browser has closed.
    void run();

    // --- shutdown ---
    // Once per process: (browser) later starts no longer taken, about-to-quit, up to two seconds
    // for the thread pool, the lyrics cache's
    // hook and (renderer) the local storage's, then (browser) the close of the main browser. A
    // second call logs "shutdownInProgress".
    void startShutdown() override;
    // A quit asked from outside ("--killAll" from another instance, or the system's control event
    // of a session's end, an interrupt or a hang-up): no update installer runs, the live log file
    // stays, and shutdown starts.
    void quitOnRequest();
    // The program cannot go on (the caller logged why): the person is told (`line` on standard
    // error, `message` in a desktop message over the main window, which stays until they close it;
    // the process does nothing else meanwhile), then shutdown starts, and the process ends with
    // exitCode 1; true. A later start while the message is open, which the message may ask for,
    // closes it and calls the stop off ("stopCalledOff"): the person did what they were told and
    // the client they started is this one, which carries on (the later start loads the web
    // application again, messageReceivedFromOtherInstance); false then.
    bool stopAfterFailure(const QString& line, const QString& message);
    // After the loop (browser) or the engine's entry (renderer): (browser) the local storage
    // closed, handlers released, logging stopped, and in the browser the engine shut down and the
    // log file rolled.
    void shutdown();
    // A browser's start that ends before its engine (the person called it off): the local storage
    // closed, and what was logged so far written where the log goes.
    void endBeforeTheEngine();
    // What the process ends with once shut down: 0, or 1 after stopAfterFailure.
    int exitCode() const { return m_exitCode; }
    bool isShuttingDown() const override { return m_shuttingDown; }
    // How long startShutdown waits for the toolkit's thread pool (2000 ms).
    void setThreadPoolWaitMs(int milliseconds) { m_threadPoolWaitMs = milliseconds; }

    // --- engine application ---
    void OnBeforeCommandLineProcessing(const CefString& processType, CefRefPtr<CefCommandLine> commandLine) override;
    void OnRegisterCustomSchemes(CefRefPtr<CefSchemeRegistrar> registrar) override;
    CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() override;
    CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override;

    // --- services of the process (empty where the role has none) ---
    CefRefPtr<ExternalDesktopServices> getExternalDesktopServices();
    MenuManager* getMenuManager() override;
    CefRefPtr<WindowManager> getWindowManager();
    // The window manager's browser and window; null without them.
    CefRefPtr<CefBrowser> mainBrowser() override;
    CefWindowHandle mainWindowHandle() override;
    QString version() const { return m_version; }
    // The process's command line as the toolkit split it, program path first.
    const QStringList& startArguments() const { return m_arguments; }
    // Milliseconds since the process started.
    static qint64 msecsSinceStart();
    // Browser: to the metrics reporter. Renderer: as a message to the browser's reporter. Either
    // way on the process's message thread, posted there first when called elsewhere.
    void reportClientActionMetric(const CefString& actionName, int32_t timestamp,
                                  CefRefPtr<CefDictionaryValue> additionalInfo);

    // "Mozilla/5.0 (Windows <name> AppleWebKit/537.4 (KHTML, like Gecko) Vorlyn/<version>
    // Safari/537.4" for the Windows version the system reports; built once per process.
    static CefString getUserAgent();
    // The same for a Windows version code: XP, Server 2003, Vista and 7 are named, any other is
    // "Unknown)".
    static CefString userAgentFor(int windowsVersion);

    // --- single instance ---
    static QString argumentsToMessage(const QStringList& arguments);
    // Never trusts the message: a count the bytes cannot hold, or a broken stream, gives the
    // strings read so far and the ERROR event "malformedCrossInstanceMessage".
    static QStringList messageToArguments(const QString& message);
    bool sendArgsToRunningInstance();
    bool hasKillAllArgument() const;
    void waitForOtherInstanceToDie();
    bool handleCrossInstanceKill(const QStringList& arguments);
    bool sendArgsToRenderMessageQueue(const QStringList& arguments);

public slots:
    void messageReceivedFromOtherInstance(const QString& message);

private:
    void tellWhyTheRunningInstanceKeepsTheStart();
    void initializeLogging();
    bool initializeBrowserEngine(const CefMainArgs& args);
    void addCrossOriginWhitelistEntries();
    static void deliverPendingEvents();

    CefRefPtr<BrowserProcess> m_browserProcess;
    CefRefPtr<RenderProcess> m_renderProcess;
    const QStringList m_arguments;
    const QString m_version;
    bool m_shuttingDown = false;
    int m_exitCode = 0;
    // While stopAfterFailure's message is open; and whether a later start came meanwhile.
    bool m_stopMessageOpen = false;
    bool m_startedAgain = false;
    CefRefPtr<CustomSchemeHandlerFactory> m_schemeHandlerFactory;
    // From construction to destruction every crash of the process leaves a dump tagged with its role.
    std::unique_ptr<CrashReportingClient> m_crashReportingClient;
    int m_threadPoolWaitMs = 2000;
    // The browser takes the system's control events from a started engine on.
    bool m_takesControlEvents = false;

    IMPLEMENT_REFCOUNTING(App);
};

// Asks the maker's earlier player, when one runs, to quit ("--killAll" over its own peer, waiting
// up to two seconds for its acknowledgement). True when one was running.
bool killOldProductInstance();

}  // namespace Vorlyn
