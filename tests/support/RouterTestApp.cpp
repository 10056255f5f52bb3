#include "RouterTestApp.h"

#include <unistd.h>

#include <QStringList>

#include "Util/src/LogStream.h"
#include "ipc/ProcessType.h"

namespace Vorlyn::TestApp {

void say(const std::string& text) {
    const std::string line = (isRendererProcess() ? "R:" : "B:") + text + "\n";
    ssize_t ignored = write(1, line.data(), line.size());
    (void)ignored;
}

ProcessMessageRouter& router() { return ProcessMessageRouter::instance(); }

void startProcess(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    parseProcessTypeSwitch(arguments);
    QObject::connect(&Logging::instance(), &Logging::log, [](const QString& line) { say("log " + line.toStdString()); });
}

void runBrowserProcess(const CefMainArgs& args, CefRefPtr<CefApp> app) {
    CefSettings settings;
    settings.no_sandbox = true;
    CefInitialize(args, settings, app.get(), nullptr);
    CefRunMessageLoop();
    CefShutdown();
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
