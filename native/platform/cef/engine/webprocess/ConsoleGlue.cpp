#include "cef/engine/webprocess/ConsoleGlue.h"

#include <webkit2/webkit-web-extension.h>

#include <string>

#include "cef/engine/network/ServedLoads.h"
#include "cef/engine/renderer/RendererProcess.h"
#include "cef/engine/runtime/EngineLog.h"
#include "cef/engine/script/JsText.h"

namespace cef_engine {
namespace {

// A line the page chose: what goes to the browser is cut here, so that a page logging a huge
// string costs the channel no more than this.
constexpr size_t kMaxConsoleUnits = 64 * 1024;

CefString cut(const char* utf8) {
    return CefString(cutText(CefString(utf8).ToString16(), kMaxConsoleUnits));
}

// A served request that was cancelled is no failure to report, as it is none for a request WebKit
// cancels itself; WebKit tells it as one because nothing can tell it a served request was cancelled.
bool reportsCancelledLoad(WebKitConsoleMessage* message) {
    static const std::string cancelled = std::string("Failed to load resource: ") + ServedLoads::kCancelledText;
    const char* text = webkit_console_message_get_text(message);
    return webkit_console_message_get_source(message) == WEBKIT_CONSOLE_MESSAGE_SOURCE_NETWORK && text &&
           cancelled == text;
}

void consoleMessageSent(WebKitWebPage* page, WebKitConsoleMessage* message, gpointer) {
    RendererProcess* process = RendererProcess::current();
    if (!process) return;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (reportsCancelledLoad(message)) return;
    G_GNUC_END_IGNORE_DEPRECATIONS
    const int64 pageId = static_cast<int64>(webkit_web_page_get_id(page));
    CefRefPtr<RendererBrowser> browser = process->browserOfPage(pageId, false);
    if (!browser) {
        log(LOGSEVERITY_WARNING, "console line of page " + std::to_string(pageId) + " without a browser dropped");
        return;
    }
    // The replacement (a web process message from a user script) would need script in every page.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    process->send(wire::Console{browser->GetIdentifier(), cut(webkit_console_message_get_text(message)),
                                cut(webkit_console_message_get_source_id(message)),
                                static_cast<int>(webkit_console_message_get_line(message))});
    G_GNUC_END_IGNORE_DEPRECATIONS
}

}  // namespace

void ConsoleGlue::connect(WebKitWebPage* page) {
    g_signal_connect(page, "console-message-sent", G_CALLBACK(consoleMessageSent), nullptr);
}

}  // namespace cef_engine
