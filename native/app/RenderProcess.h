#pragma once
// The renderer process's one engine handler. It starts the toolkit pump on the renderer thread,
// owns the page's binding manager, the native message queue that carries start-up arguments and
// those of later starts to the page, and the renderer's desktop services, and connects the
// renderer to the process-message router while its browser lives.
// Thread: the renderer thread (TID_RENDERER, the process's main thread); construction and
// destruction happen there too, before the engine's loop starts and after it ended.

#include <QVariantMap>

#include "app/NativeMessageQueue.h"
#include "bridge/NativeBindingManager.h"
#include "desktop/RendererExternalDesktopServices.h"
#include "platform/cef/cef_render_process_handler.h"

namespace Vorlyn {

class RenderProcess : public CefRenderProcessHandler {
public:
    RenderProcess();
    ~RenderProcess() override;

    // The current handler of this process; null outside a renderer and before one exists.
    static RenderProcess* instance();

    // Starts the pump, reads the former downloader's settings and queues the start-up arguments.
    void OnRenderThreadCreated(CefRefPtr<CefListValue> extraInfo) override;
    void OnWebKitInitialized() override;
    // The queue joins the router, the router takes the browser, local storage becomes ready.
    void OnBrowserCreated(CefRefPtr<CefBrowser> browser) override;
    // The native API's modules are shut down and let go; logging stops; the router lets go of the
    // browser and the queue.
    void OnBrowserDestroyed(CefRefPtr<CefBrowser> browser) override;
    // Logs "navigate" with the navigation's "type"; every navigation proceeds (false).
    bool OnBeforeNavigation(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefRequest> request,
                            NavigationType navigationType, bool isRedirect) override;
    void OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                          CefRefPtr<CefV8Context> context) override;
    void OnContextReleased(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                           CefRefPtr<CefV8Context> context) override;
    // One ERROR "JSException" record of the script's file, at the exception's line, whose text
    // gives the message, source line, file, line, column and every frame of the stack; the page
    // goes on.
    void OnUncaughtException(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context> context,
                             CefRefPtr<CefV8Exception> exception, CefRefPtr<CefV8StackTrace> stackTrace) override;
    void OnFocusedNodeChanged(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                              CefRefPtr<CefDOMNode> node) override;
    bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId sourceProcess,
                                  CefRefPtr<CefProcessMessage> message) override;

    CefRefPtr<ExternalDesktopServices> getExternalDesktopServices() { return m_desktopServices.get(); }
    NativeMessageQueue& getNativeMessageQueue() { return m_messageQueue; }
    QVariantMap getQLRSettings() const { return m_qlrSettings; }

private:
    Api::NativeBindingManager m_bindingManager;
    QVariantMap m_qlrSettings;
    NativeMessageQueue m_messageQueue;
    CefRefPtr<RendererExternalDesktopServices> m_desktopServices;

    IMPLEMENT_REFCOUNTING(RenderProcess);
};

}  // namespace Vorlyn
