// The web-process half of the bare peer (BareUi.cpp): connects to the socket path it is given and
// binds, in each main frame's script context, Bare.echo(text), which sends the text to the UI
// process and returns its answer (the calling page waits), and Bare.report(text), which prints the
// text as a line of this process's output.
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cstdint>

#include "Frames.h"

namespace {

int g_channel = -1;

// The answer, or null (an undefined value in the page) when the UI process did not answer.
char* echo(const char* text, gpointer) {
    uint32_t size = uint32_t(strlen(text));
    if (g_channel < 0 || !transfer(g_channel, reinterpret_cast<char*>(&size), sizeof size, true) ||
        !transfer(g_channel, const_cast<char*>(text), size, true) ||
        !transfer(g_channel, reinterpret_cast<char*>(&size), sizeof size, false))
        return nullptr;
    char* answer = static_cast<char*>(g_malloc(size + 1));
    if (!transfer(g_channel, answer, size, false)) {
        g_free(answer);
        return nullptr;
    }
    answer[size] = '\0';
    return answer;
}

void report(const char* text, gpointer) {
    printf("%s\n", text);
    fflush(stdout);
}

void bind(JSCContext* context, JSCValue* object, const char* name, GCallback callback, GType result) {
    JSCValue* function = jsc_value_new_function(context, name, callback, nullptr, nullptr, result, 1, G_TYPE_STRING);
    jsc_value_object_define_property_data(object, name, JSC_VALUE_PROPERTY_ENUMERABLE, function);
    g_object_unref(function);
}

void onWindowObjectCleared(WebKitScriptWorld* world, WebKitWebPage*, WebKitFrame* frame, gpointer) {
    if (!webkit_frame_is_main_frame(frame)) return;
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
    JSCValue* bare = jsc_value_new_object(context, nullptr, nullptr);
    bind(context, bare, "echo", G_CALLBACK(echo), G_TYPE_STRING);
    bind(context, bare, "report", G_CALLBACK(report), G_TYPE_NONE);
    JSCValue* global = jsc_context_get_global_object(context);
    jsc_value_object_define_property_data(global, "Bare", JSC_VALUE_PROPERTY_ENUMERABLE, bare);
    g_object_unref(global);
    g_object_unref(bare);
    g_object_unref(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension*,
                                                                              const GVariant* data) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    strncpy(address.sun_path, g_variant_get_string(const_cast<GVariant*>(data), nullptr), sizeof address.sun_path - 1);
    g_channel = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(g_channel, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        perror("bare-webview extension: connect");
        close(g_channel);
        g_channel = -1;
    }
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(onWindowObjectCleared),
                     nullptr);
}
