#include "app/RenderProcess.h"

#include "Util/src/LogStream.h"
#include "Util/src/StorageImplHolder.h"
#include "app/ProcessMessageRouter.h"
#include "app/QtLoopManager.h"
#include "library/QLRSettingsParser.h"

namespace Vorlyn {

namespace {

RenderProcess* g_instance = nullptr;

}  // namespace

RenderProcess::RenderProcess() {
    if (g_instance)
        VORLYN_LOG(Logging::Error, "RenderProcess").setEventName(QStringLiteral("singletonNotUnique"));
    g_instance = this;
    m_desktopServices = new RendererExternalDesktopServices;
}

RenderProcess::~RenderProcess() {
    if (g_instance == this)
        g_instance = nullptr;
}

RenderProcess* RenderProcess::instance() { return g_instance; }

void RenderProcess::OnRenderThreadCreated(CefRefPtr<CefListValue> extraInfo) {
    VORLYN_LOG(Logging::Info, "RenderProcess");
    CefRefPtr<QtLoopManager> pump = new QtLoopManager;
    pump->startRendererLoop();
    m_qlrSettings = QLRSettingsParser().getSettings();
    m_messageQueue.addMessagesFromValueList(extraInfo);
}

void RenderProcess::OnWebKitInitialized() { m_bindingManager.OnWebKitInitialized(); }

void RenderProcess::OnBrowserCreated(CefRefPtr<CefBrowser> browser) {
    VORLYN_LOG(Logging::Info, "RenderProcess");
    ProcessMessageRouter& router = ProcessMessageRouter::instance();
    router.RegisterMessageHandler(&m_messageQueue);
    router.setBrowser(browser);
    StorageImplHolder::instance().signalReady();
}

void RenderProcess::OnBrowserDestroyed(CefRefPtr<CefBrowser> browser) {
    // The engine has released every context by now; the modules' shutdown may still log.
    m_bindingManager.UnregisterModules();
    Logging::instance().shutdown();
    VORLYN_LOG(Logging::Info, "RenderProcess");
    ProcessMessageRouter& router = ProcessMessageRouter::instance();
    router.clearBrowser(browser);
    router.UnregisterMessageHandler(&m_messageQueue);
}

void RenderProcess::OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                     CefRefPtr<CefV8Context> context) {
    m_bindingManager.OnContextCreated(browser, frame, context);
}

void RenderProcess::OnContextReleased(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                      CefRefPtr<CefV8Context> context) {
    m_bindingManager.OnContextReleased(browser, frame, context);
}

bool RenderProcess::OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId sourceProcess,
                                             CefRefPtr<CefProcessMessage> message) {
    return ProcessMessageRouter::instance().OnProcessMessageReceived(browser, sourceProcess, message);
}

}  // namespace Vorlyn
