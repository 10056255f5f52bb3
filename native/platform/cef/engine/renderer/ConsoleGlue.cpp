#include "cef/engine/renderer/ConsoleGlue.h"

#include <webkit2/webkit-web-extension.h>

#include <string>
#include <vector>

#include "cef/engine/network/ServedLoads.h"
#include "cef/engine/renderer/RendererProcess.h"
#include "cef/engine/runtime/EngineLog.h"
#include "cef/engine/script/ContextScope.h"
#include "cef/engine/script/JsContext.h"
#include "cef/engine/script/JsText.h"
#include "cef/engine/script/V8ValueImpl.h"

namespace cef_engine {
namespace {

// A line the page chose: what goes to the browser is cut here, so that a page logging a huge
// string costs the channel no more than this.
constexpr size_t kMaxConsoleUnits = 64 * 1024;

// Gives the context's console (before the page runs) methods that show every value of a call:
// each is the engine's native `forward` bound to the line maker and WebKit's own method, so that
// only native code runs between the page's call and WebKit's method, which then still places the
// line at the page's call. The line holds the call's values, separated by spaces, strings as they
// are and every other value in a readable form, as a browser's console shows them. The page chose
// the values, so the work and the line are bounded: at most `limit` units are made; objects show
// their own enumerable properties, accessors named but never called, at most three levels deep and
// a hundred entries each, and a value met again inside itself as [Circular]. Every intrinsic is
// taken before the page runs. It never throws: a value that cannot be read shows as [object].
const char kConsoleLine[] = R"JS((function (limit, forward) {
'use strict';
var R = Reflect, apply = R.apply, ownKeys = R.ownKeys, gopd = R.getOwnPropertyDescriptor, isArray = Array.isArray;
var S = String, is = Object.is, stringify = JSON.stringify, hasOwn = Object.prototype.hasOwnProperty;
var tagOf = Object.prototype.toString, slice = String.prototype.slice, charCode = String.prototype.charCodeAt;
var errorText = Error.prototype.toString, dateText = Date.prototype.toISOString, regexpText = RegExp.prototype.toString;
var bind = Function.prototype.bind, methods = ['log', 'info', 'warn', 'error', 'debug'];
var maxDepth = 3, maxEntries = 100;
function own(o, k) { return apply(hasOwn, o, [k]); }
function plainKey(k) {
    for (var i = 0; i < k.length; ++i) {
        var c = apply(charCode, k, [i]);
        if (!((c >= 65 && c <= 90) || (c >= 97 && c <= 122) || c === 36 || c === 95 || (i > 0 && c >= 48 && c <= 57)))
            return false;
    }
    return k.length > 0;
}
function line() {
    var out = '', cut = false;
    function full() { return cut || out.length >= limit; }
    // A cut never parts a surrogate pair, and nothing follows it.
    function put(s) {
        if (cut) return;
        var room = limit - out.length;
        if (s.length <= room) {
            out += s;
            return;
        }
        var c = room > 0 ? apply(charCode, s, [room - 1]) : 0;
        out += apply(slice, s, [0, c >= 0xD800 && c <= 0xDBFF ? room - 1 : room]);
        cut = true;
    }
    function quoted(s) { return stringify(s.length > limit ? apply(slice, s, [0, limit]) : s); }
    function property(d, depth, seen) {
        if (d === undefined) put('empty');
        else if (own(d, 'get') || own(d, 'set')) put(d.get ? (d.set ? '[getter/setter]' : '[getter]') : '[setter]');
        else value(d.value, depth, seen);
    }
    function value(v, depth, seen) {
        var t = typeof v;
        if (t === 'string') return put(quoted(v));
        if (t === 'number') return put(is(v, -0) ? '-0' : S(v));
        if (t === 'bigint') return put(S(v) + 'n');
        if (t === 'function') {
            var name = gopd(v, 'name');
            return put('function ' + (name && own(name, 'value') && typeof name.value === 'string' ? name.value : '') + '()');
        }
        if (t !== 'object' || v === null) return put(S(v));
        for (var up = seen; up; up = up.up)
            if (up.v === v) return put('[Circular]');
        var tag = apply(slice, apply(tagOf, v, []), [8, -1]);
        if (tag === 'Error') return put(apply(errorText, v, []));
        if (tag === 'RegExp') return put(apply(regexpText, v, []));
        if (tag === 'Date') {
            try { return put(apply(dateText, v, [])); } catch (e) { return put('Invalid Date'); }
        }
        var array = isArray(v);
        if (depth >= maxDepth) return put(array ? '[\u2026]' : '{\u2026}');
        var inner = { __proto__: null, v: v, up: seen };
        if (array) {
            var length = gopd(v, 'length'), n = length && own(length, 'value') ? length.value : 0;
            put('[');
            for (var i = 0; i < n && i < maxEntries && !full(); ++i) {
                if (i) put(', ');
                property(gopd(v, S(i)), depth + 1, inner);
            }
            if (n > maxEntries) put(', \u2026 ' + (n - maxEntries) + ' more');
            return put(']');
        }
        put(tag === 'Object' ? '{' : tag + ' {');
        var keys = ownKeys(v), shown = 0;
        for (var j = 0; j < keys.length && !full(); ++j) {
            var k = keys[j], d = typeof k === 'string' ? gopd(v, k) : undefined;
            if (!d || !d.enumerable) continue;
            if (shown === maxEntries) {
                put(', \u2026');
                break;
            }
            if (shown++) put(', ');
            put(plainKey(k) ? k : quoted(k));
            put(': ');
            property(d, depth + 1, inner);
        }
        return put('}');
    }
    for (var i = 0; i < arguments.length && !full(); ++i) {
        if (i) put(' ');
        try {
            var a = arguments[i];
            if (typeof a === 'string') put(a);
            else value(a, 0, null);
        } catch (e) {
            put('[object]');
        }
    }
    return out;
}
var c = console;
for (var m = 0; m < methods.length; ++m) {
    var original = c[methods[m]];
    if (typeof original !== 'function') continue;
    var method = apply(bind, forward, [null, line, original]);
    R.defineProperty(method, 'name', { __proto__: null, value: methods[m] });
    c[methods[m]] = method;
}
}))JS";

// The console methods' native part: (line maker, WebKit's method, the page's values...).
JSCValue* forwardLine(GPtrArray* args, gpointer data) {
    JSCContext* jsc = jsc_context_get_current();
    JsContext* found = JsContext::ofCallback(data, nullptr);
    // A released document's console says nothing more.
    if (!found || args->len < 2) return jsc_value_new_undefined(jsc);
    CefRefPtr<JsContext> context = found;
    JSCValue** values = reinterpret_cast<JSCValue**>(args->pdata);
    JSCException* thrown = nullptr;
    JSCValue* line = context->call(values[0], std::vector<JSCValue*>(values + 2, values + args->len), &thrown);
    if (line) {
        JSCValue* done = context->call(values[1], {line}, &thrown);
        g_clear_object(&done);
        g_object_unref(line);
    }
    if (thrown) {
        log(LOGSEVERITY_WARNING, "a console line was not made: the engine's console threw");
        g_object_unref(thrown);
    }
    return jsc_value_new_undefined(jsc);
}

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

void ConsoleGlue::bind(JsContext& context) {
    ContextScope scope(&context);
    JSCValue* forward = jsc_value_new_function_variadic(context.jsc(), nullptr, G_CALLBACK(forwardLine),
                                                        context.callbackData(0), nullptr, JSC_TYPE_VALUE);
    CefRefPtr<CefV8Value> install = context.ownScript(kConsoleLine);
    CefRefPtr<CefV8Value> done;
    if (install && install->IsFunction())
        done = install->ExecuteFunction(nullptr, {CefV8Value::CreateInt(static_cast<int>(kMaxConsoleUnits)),
                                                  context.wrap(forward)});
    g_object_unref(forward);
    if (!done) log(LOGSEVERITY_ERROR, "a document's console lines show only their first value: its console was not bound");
}

}  // namespace cef_engine
