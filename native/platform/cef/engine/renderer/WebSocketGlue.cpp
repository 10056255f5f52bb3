#include "cef/engine/renderer/WebSocketGlue.h"

#include <jsc/jsc.h>

#include <string>

#include "cef/engine/network/UrlUtil.h"
#include "cef/engine/renderer/RendererProcess.h"
#include "cef/engine/runtime/EngineLog.h"
#include "cef/engine/script/JsText.h"
#include "cef/engine/renderer/RequestAsk.h"

namespace cef_engine {
namespace {

// The frame whose window a constructor belongs to.
struct FrameKey {
    int browserId;
    int64 frameId;
};

// The WebSocket URL `given` names in a document of `base`: resolved, its http or https made ws or
// wss; "" when it names none.
std::string socketUrl(const std::string& base, const std::string& given) {
    std::string url = resolveUrl(base, given);
    const std::string scheme = schemeOf(url);
    if (scheme == "http" || scheme == "https") url = (scheme == "http" ? "ws" : "wss") + url.substr(scheme.size());
    const std::string socketScheme = schemeOf(url);
    return socketScheme == "ws" || socketScheme == "wss" ? url : std::string();
}

// The constructor's native half: takes the URL as text, asks, and throws.
JSCValue* refuse(GPtrArray* args, gpointer data) {
    JSCContext* jsc = jsc_context_get_current();
    const FrameKey* key = static_cast<const FrameKey*>(data);
    const std::string given =
        args->len > 0 ? CefString(scriptStringText(static_cast<JSCValue*>(args->pdata[0]))).ToString() : std::string();
    RendererProcess* process = RendererProcess::current();
    CefRefPtr<RendererBrowser> browser = process ? process->findBrowser(key->browserId) : nullptr;
    CefRefPtr<CefFrame> frame = browser ? browser->GetFrame(key->frameId) : nullptr;
    const std::string url = socketUrl(frame ? frame->GetURL().ToString() : std::string(), given);
    if (url.empty()) {
        jsc_context_throw_with_name(jsc, "SyntaxError", "The URL names no WebSocket");
        return jsc_value_new_undefined(jsc);
    }
    if (browser) RequestAsk::askRefused(browser, url);
    jsc_context_throw_with_name(jsc, "SecurityError", "WebSockets are refused");
    return jsc_value_new_undefined(jsc);
}

// Makes the constructor from the native half and the document's own String, taken before any of
// the document's script could replace it.
const char kMaker[] = "(function (refuse, text) { return function WebSocket(url) { return refuse(text(url)); }; })";

}  // namespace

void WebSocketGlue::install(JSCContext* context, int browserId, int64 frameId) {
    JSCValue* maker = jsc_context_evaluate(context, kMaker, -1);
    JSCValue* text = jsc_context_get_value(context, "String");
    JSCValue* native = jsc_value_new_function_variadic(
        context, nullptr, G_CALLBACK(refuse), new FrameKey{browserId, frameId},
        [](gpointer key) { delete static_cast<FrameKey*>(key); }, JSC_TYPE_VALUE);
    JSCValue* constructor = maker && jsc_value_is_function(maker)
                                ? jsc_value_function_call(maker, JSC_TYPE_VALUE, native, JSC_TYPE_VALUE, text, G_TYPE_NONE)
                                : nullptr;
    const bool made = constructor && jsc_value_is_function(constructor);
    if (made) {
        JSCValue* global = jsc_context_get_global_object(context);
        jsc_value_object_define_property_data(
            global, "WebSocket",
            static_cast<JSCValuePropertyFlags>(JSC_VALUE_PROPERTY_CONFIGURABLE | JSC_VALUE_PROPERTY_WRITABLE), constructor);
        g_object_unref(global);
    }
    std::string why = "no constructor";
    if (JSCException* thrown = jsc_context_get_exception(context)) {
        why = jsc_exception_get_message(thrown);
        jsc_context_clear_exception(context);
    }
    if (!made) log(LOGSEVERITY_ERROR, "a frame's WebSockets will be refused unasked: " + why);
    g_clear_object(&constructor);
    g_object_unref(native);
    g_clear_object(&text);
    g_clear_object(&maker);
}

}  // namespace cef_engine
