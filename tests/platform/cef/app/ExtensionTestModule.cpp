// The web-process half of the extension test: prints "R:" lines to the error stream it shares with
// the browser half: when the engine starts it (on which thread, with what extra info and command
// line), when a task posted to its thread runs, and when the engine ends it.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "cef/cef_integration.h"
#include "cef/cef_runnable.h"
#include "cef/cef_task.h"
#include "cef/engine/webprocess/ExtensionEntry.h"

namespace {

int start(int argc, char** argv) {
    std::string args;
    for (int i = 1; i < argc; ++i) args += std::string(" ") + argv[i];
    CefRefPtr<CefListValue> extra = cef_engine::ExtensionEntry::current()->extraInfo();
    fprintf(stderr, "R: start pid=%d on-renderer=%d extra=%s argc=%d%s\n", int(getpid()), CefCurrentlyOn(TID_RENDERER),
            extra->GetString(0).ToString().c_str(), argc, args.c_str());
    CefPostTask(TID_RENDERER, NewCefRunnableFunction(+[] { fprintf(stderr, "R: task ran\n"); }));
    return 0;
}

void end() {
    fprintf(stderr, "R: end pid=%d on-renderer=%d\n", int(getpid()), CefCurrentlyOn(TID_RENDERER));
}

}  // namespace

CEF_WEB_EXTENSION_MAIN(start, end)
