/*
 * Keeps the mark and the renderer role's application that the helpers share: readRole turns the
 * mark from "B" to "R" on a --type= switch, and emit puts it before every line.
 */
#include "AppSupport.h"

#include <unistd.h>

#include <cstring>

#include "cef/cef_runnable.h"

namespace EngineTestApp {

namespace {
std::string g_role = "B";
// The web process's application, from the role's start until its end.
CefRefPtr<CefApp> g_rendererApp;
}

int rendererStart(int argc, char* argv[]) {
    readRole(argc, argv);
    g_rendererApp = makeApp();
    const int code = CefExecuteProcess(CefMainArgs(argc, argv), g_rendererApp.get(), nullptr);
    if (code != 0) emit("exit-code=" + std::to_string(code));
    return code;
}

void rendererEnd() {
    g_rendererApp = nullptr;
    emit("role-ended");
}

void readRole(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--type=", 7) == 0) g_role = "R";
}

bool inChildProcess() { return g_role == "R"; }

void emit(const std::string& text) {
    // The whole line goes out in a single write past any stdio buffer, so lines printed earlier
    // survive a process that ends abruptly.
    std::string line = g_role + ":" + text + "\n";
    ssize_t ignored = write(1, line.data(), line.size());
    (void)ignored;
}

std::string str(const CefString& s) { return s.ToString(); }

void post(CefThreadId id, std::function<void()> f, int64 delay) {
    CefPostDelayedTask(id, NewCefRunnableFunction([](std::function<void()> g) { g(); }, std::move(f)), delay);
}

}  // namespace EngineTestApp
