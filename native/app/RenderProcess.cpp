/*
 * Connects the engine's renderer callbacks to the program's own parts: script contexts go to the
 * binding manager, process messages to the router. The start of the thread fills the message queue
 * and applies the command line's switches, and the browser's creation then joins that queue to the
 * router. The browser's end takes the connection down again once the modules are unregistered.
 * Script errors that nothing caught become a single log record.
 */
#include "app/RenderProcess.h"

#include "Util/src/LogStream.h"
#include "storage/StorageImplHolder.h"
#include "ipc/ProcessMessageRouter.h"
#include "ipc/TextConversion.h"
#include "app/QtLoopManager.h"
#include "audio/NetworkSwitches.h"
#include "library/QLRSettingsParser.h"
#include "upload/UploadDelays.h"

namespace Vorlyn {

namespace {

// A plain pointer that holds no reference: it does not keep the handler alive, so the destructor
// has to clear it.
RenderProcess* g_instance = nullptr;

}  // namespace

// The binding manager is declared before m_desktopServices and so is built while that member does
// not exist yet. It therefore gets a function that fetches the services when called, which gives
// null until the last line of this body has run.
RenderProcess::RenderProcess() : m_bindingManager([this] { return getExternalDesktopServices(); }) {
    if (g_instance)
        VORLYN_LOG(Logging::Error, "RenderProcess").setEventName(QStringLiteral("singletonNotUnique"));
    // A second handler is logged as an error but still takes the place of the first.
    g_instance = this;
    m_desktopServices = new RendererExternalDesktopServices;
}

RenderProcess::~RenderProcess() {
    // A handler that was replaced leaves the pointer alone, so its destruction does not hide the
    // newer one.
    if (g_instance == this)
        g_instance = nullptr;
}

RenderProcess* RenderProcess::instance() { return g_instance; }

void RenderProcess::OnRenderThreadCreated(CefRefPtr<CefListValue> extraInfo) {
    VORLYN_LOG(Logging::Info, "RenderProcess");
    CefRefPtr<QtLoopManager> pump = new QtLoopManager;
    // The task posted here calls a static function with only the thread's id, so the manager may
    // be released when this method returns.
    pump->startRendererLoop();
    m_qlrSettings = QLRSettingsParser().getSettings();
    m_messageQueue.addMessagesFromValueList(extraInfo);
    // Before the page can make the player: its URL streams reach hosts where the browser does.
    Audio::applyNetworkSwitches(CefCommandLine::GetGlobalCommandLine());
    // Before the page can hand the upload queue any tracks.
    Upload::applyUploadDelaysSwitch(CefCommandLine::GetGlobalCommandLine());
}

void RenderProcess::OnWebKitInitialized() { m_bindingManager.OnWebKitInitialized(); }

void RenderProcess::OnBrowserCreated(CefRefPtr<CefBrowser> browser) {
    VORLYN_LOG(Logging::Info, "RenderProcess");
    ProcessMessageRouter& router = ProcessMessageRouter::instance();
    // The router gets the address of a member, so the queue must be unregistered before this
    // handler is destroyed.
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

bool RenderProcess::OnBeforeNavigation(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefRequest>,
                                       NavigationType navigationType, bool) {
    VORLYN_LOG(Logging::Info, "RenderProcess")
        .setEventName(QStringLiteral("navigate"))
        .addMetadata(QStringLiteral("type"), uint(navigationType));
    return false;
}

void RenderProcess::OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                     CefRefPtr<CefV8Context> context) {
    m_bindingManager.OnContextCreated(browser, frame, context);
}

void RenderProcess::OnContextReleased(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                      CefRefPtr<CefV8Context> context) {
    m_bindingManager.OnContextReleased(browser, frame, context);
}

void RenderProcess::OnUncaughtException(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefV8Context>,
                                        CefRefPtr<CefV8Exception> exception, CefRefPtr<CefV8StackTrace> stackTrace) {
    const QString file = toQString(exception->GetScriptResourceName());
    QString text = QStringLiteral("Message:\t ") + toQString(exception->GetMessage()) + QLatin1Char('\n');
    text += QStringLiteral("For Line:\t") + toQString(exception->GetSourceLine()) + QLatin1Char('\n');
    text += QStringLiteral("In File:\t ") + file + QLatin1Char('\n');
    text += QStringLiteral("Line Number: \t") + QString::number(exception->GetLineNumber()) + QLatin1Char('\n');
    text += QStringLiteral("At Column: \t") + QString::number(exception->GetStartColumn()) + QLatin1Char('\n');
    text += QStringLiteral("Stack Trace: \n");
    // An exception may come without a stack trace; it then counts as zero frames and the record
    // ends after the heading.
    const int frames = stackTrace ? stackTrace->GetFrameCount() : 0;
    for (int i = 0; i < frames; ++i) {
        CefRefPtr<CefV8StackFrame> frame = stackTrace->GetFrame(i);
        if (!frame)
            continue;
        text += toQString(frame->GetFunctionName()) + QStringLiteral(" at line: ") +
                QString::number(frame->GetLineNumber()) + QStringLiteral(" in file: ") +
                toQString(frame->GetScriptName()) + QLatin1Char('\n');
    }
    // The event is made first and streamed afterwards, so that its file and line can be set to the
    // script's.
    Logging::OpEvent event = VORLYN_LOG_EVENT(Logging::Error, "RenderProcess");
    event.setFile(file).setLine(exception->GetLineNumber()).setEventName(QStringLiteral("JSException"));
    // The event is moved into the stream and must not be used after this.
    Logging::LogStream(std::move(event)) << "Stack trace in logs:\n" << text;
}

void RenderProcess::OnFocusedNodeChanged(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefDOMNode>) {
    VORLYN_LOG(Logging::Info, "RenderProcess");
}

bool RenderProcess::OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId sourceProcess,
                                             CefRefPtr<CefProcessMessage> message) {
    // The router's answer goes back to the engine unchanged and tells it whether the message was
    // handled.
    return ProcessMessageRouter::instance().OnProcessMessageReceived(browser, sourceProcess, message);
}

}  // namespace Vorlyn
