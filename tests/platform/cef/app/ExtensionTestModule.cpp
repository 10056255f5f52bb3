// The web-process half of the extension test: prints "R:" lines to the error stream it shares with
// the browser half: when the engine starts it (on which thread, with what extra info and command
// line), when a task posted to its thread runs (with the command line it kept from the start), and
// when the engine ends it.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "cef/cef_integration.h"
#include "cef/cef_runnable.h"
#include "cef/cef_task.h"
#include "cef/engine/renderer/ExtensionEntry.h"

namespace {

// The command line as start was handed it, which a program may keep (Qt's application object does).
int g_argc = 0;
char** g_argv = nullptr;

std::string argumentsAfterTheProgram() {
    std::string args;
    for (int i = 1; i < g_argc; ++i) args += std::string(" ") + g_argv[i];
    return args;
}

int start(int argc, char** argv) {
    g_argc = argc;
    g_argv = argv;
    CefRefPtr<CefListValue> extra = cef_engine::ExtensionEntry::current()->extraInfo();
    fprintf(stderr, "R: start pid=%d on-renderer=%d extra=%s argc=%d%s\n", int(getpid()), CefCurrentlyOn(TID_RENDERER),
            extra->GetString(0).ToString().c_str(), argc, argumentsAfterTheProgram().c_str());
    CefPostTask(TID_RENDERER, NewCefRunnableFunction(
                                  +[] { fprintf(stderr, "R: task ran, argv still%s\n", argumentsAfterTheProgram().c_str()); }));
    return 0;
}

void end() {
    fprintf(stderr, "R: end pid=%d on-renderer=%d\n", int(getpid()), CefCurrentlyOn(TID_RENDERER));
}

}  // namespace

CEF_WEB_EXTENSION_MAIN(start, end)
