#include "RouterTestApp.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QStringList>

#include <memory>
#include <string>
#include <vector>

#include "Util/src/LogStream.h"
#include "ipc/ProcessType.h"

namespace Vorlyn::TestApp {

void say(const std::string& text) {
    const std::string line = (isRendererProcess() ? "R:" : "B:") + text + "\n";
    ssize_t ignored = write(1, line.data(), line.size());
    (void)ignored;
}

namespace {
// The role's command line, kept for the toolkit's application: the start's own does not outlive it.
std::vector<std::string> g_words;
std::vector<char*> g_argv;
int g_argc = 0;
// The toolkit's application of the renderer role, as the program's renderer has one: toolkit events
// posted to the renderer's objects (queued signals from worker threads) go through its dispatcher on
// the web process's main loop.
std::unique_ptr<QCoreApplication> g_toolkit;
// The web process's application, from the renderer role's start until its end.
CefRefPtr<CefApp> g_rendererApp;
}  // namespace

int rendererStart(int argc, char* argv[]) {
    g_words.assign(argv, argv + argc);
    for (std::string& word : g_words)
        g_argv.push_back(word.data());
    g_argv.push_back(nullptr);
    g_argc = argc;
    g_toolkit = std::make_unique<QCoreApplication>(g_argc, g_argv.data());
    startProcess(argc, argv);
    g_rendererApp = makeRendererApp(argc, argv);
    const int code = CefExecuteProcess(CefMainArgs(argc, argv), g_rendererApp.get(), nullptr);
    if (code != 0)
        say("exit-code=" + std::to_string(code));
    return code;
}

void rendererEnd() {
    g_rendererApp = nullptr;
    g_toolkit.reset();
}

ProcessMessageRouter& router() { return ProcessMessageRouter::instance(); }

void startProcess(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    parseProcessTypeSwitch(arguments);
    QObject::connect(&Logging::instance(), &Logging::log, [](const QString& line) { say("log " + line.toStdString()); });
}

bool runBrowserProcess(const CefMainArgs& args, CefRefPtr<CefApp> app) {
    CefSettings settings;
    settings.no_sandbox = true;
    if (!CefInitialize(args, settings, app.get(), nullptr))
        return false;
    CefRunMessageLoop();
    CefShutdown();
    return true;
}

void RouterClient::OnAfterCreated(CefRefPtr<CefBrowser> browser) {
    m_driver.browser = browser;
    router().setBrowser(browser);
}

void RouterClient::OnBeforeClose(CefRefPtr<CefBrowser> browser) {
    router().clearBrowser(browser);
    m_driver.browser = nullptr;
    CefQuitMessageLoop();
}

bool RouterClient::OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId source,
                                            CefRefPtr<CefProcessMessage> message) {
    return router().OnProcessMessageReceived(browser, source, message);
}

void RouterApp::OnContextInitialized() {
    router().RegisterMessageHandler(&m_driver);
    CefWindowInfo info;
    CefBrowserSettings settings;
    CefBrowserHost::CreateBrowser(info, new RouterClient(m_driver), "data:text/html,start", settings);
}

}  // namespace Vorlyn::TestApp
