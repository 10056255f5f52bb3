#include "app/RendererEntry.h"

#include "app/ProcessEntry.h"

namespace Vorlyn {

namespace {

// From the role's start until its end.
CefRefPtr<App>& rendererApp() {
    static CefRefPtr<App> app;
    return app;
}

// The argument count the application object holds a reference to: it must outlive the start.
int& rendererArgc() {
    static int argc = 0;
    return argc;
}

}  // namespace

int rendererStart(int argc, char* argv[]) {
    enterRole(argc, argv);
    if (!makeFolders())
        return 1;
    CefMainArgs mainArgs(argc, argv);
    rendererArgc() = argc;
    rendererApp() = new App(rendererArgc(), argv);
    installLocalStorage();
    if (!initApp(*rendererApp(), mainArgs)) {
        rendererApp() = nullptr;
        return 1;
    }
    const int exitCode = CefExecuteProcess(mainArgs, rendererApp().get(), nullptr);
    // The engine ends a process whose role did not start with this code and never calls the end.
    if (exitCode != 0)
        rendererEnd();
    return exitCode;
}

void rendererEnd() {
    CefRefPtr<App>& app = rendererApp();
    if (!app)
        return;
    app->startShutdown();
    app->shutdown();
    app = nullptr;
}

}  // namespace Vorlyn
