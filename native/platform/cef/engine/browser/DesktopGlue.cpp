/*
 * Connects to the view's signals for printing, permissions, authentication and fullscreen and
 * settles each on the spot. Every handler returns TRUE, which ends the signal's emission before
 * WebKit's default handler runs. The handlers use no state of the object: it is passed as their
 * data so that the destructor can find and disconnect them.
 */
#include "cef/engine/browser/DesktopGlue.h"

#include <webkit2/webkit2.h>

#include <string>

#include "cef/engine/runtime/EngineLog.h"

namespace cef_engine {
namespace {

gboolean onPrintSignal(WebKitWebView*, WebKitPrintOperation*, gpointer) {
    logRepeated(LOGSEVERITY_WARNING, "print refused", "the page's printing refused: the engine prints nothing");
    return TRUE;
}

gboolean onPermissionSignal(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    // The request's GObject type name serves as the log key, so each kind of permission is counted
    // as a repeat of its own.
    const std::string kind = G_OBJECT_TYPE_NAME(request);
    webkit_permission_request_deny(request);
    logRepeated(LOGSEVERITY_WARNING, kind + " refused", "the page's " + kind + " refused: the engine grants nothing");
    return TRUE;
}

gboolean onAuthenticateSignal(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer) {
    const gchar* host = webkit_authentication_request_get_host(request);
    // A null credential tells WebKit to continue without one. Returning TRUE without this call
    // would leave the request waiting for an answer.
    webkit_authentication_request_authenticate(request, nullptr);
    logRepeated(LOGSEVERITY_WARNING, "authentication without credentials",
                std::string("authentication asked by ") + (host ? host : "") +
                    " goes on without credentials: the engine supplies none");
    return TRUE;
}

gboolean onFullscreenSignal(WebKitWebView*, gpointer) {
    // Serves both entering and leaving: TRUE keeps WebKit from resizing the window in either
    // direction.
    logRepeated(LOGSEVERITY_INFO, "fullscreen kept in the view", "the page's fullscreen stays within its view");
    return TRUE;
}

}  // namespace

DesktopGlue::DesktopGlue(WebKitWebView* view) : view_(view) {
    g_signal_connect(view_, "print", G_CALLBACK(onPrintSignal), this);
    g_signal_connect(view_, "permission-request", G_CALLBACK(onPermissionSignal), this);
    g_signal_connect(view_, "authenticate", G_CALLBACK(onAuthenticateSignal), this);
    g_signal_connect(view_, "enter-fullscreen", G_CALLBACK(onFullscreenSignal), this);
    g_signal_connect(view_, "leave-fullscreen", G_CALLBACK(onFullscreenSignal), this);
}

DesktopGlue::~DesktopGlue() { g_signal_handlers_disconnect_by_data(view_, this); }

}  // namespace cef_engine
