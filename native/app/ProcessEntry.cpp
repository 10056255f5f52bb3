#include "app/ProcessEntry.h"

#include <QStringList>

#include <cstdio>

#include "Util/src/LogStream.h"
#include "Util/src/Storage.h"
#include "storage/StorageImplHolder.h"
#include "app/Gpu.h"
#include "app/RendererEntry.h"
#include "ipc/Internationalization.h"
#include "ipc/ProcessType.h"

namespace Vorlyn {

namespace {

QStringList argumentsOf(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

}  // namespace

void enterRole(int argc, char* argv[]) {
    const QStringList arguments = argumentsOf(argc, argv);
    parseProcessTypeSwitch(arguments);
    waitForDebuggerIfRequested(arguments);
}

bool makeFolders() {
    Logging::instance().setProcessName(QString::fromStdWString(getProcessTypeName()));
    QString failedFolder;
    if (Storage::InitStorageLocations(&failedFolder))
        return true;
    std::fprintf(stderr, "tarsek-music: cannot create the folder \"%s\"\n", failedFolder.toLocal8Bit().constData());
    return false;
}

// The storage objects wait for the store; a browser process whose store cannot be opened goes on
// as on a first run (nothing it saves is kept) instead of waiting for ever.
void installLocalStorage() {
    Internationalization& internationalization = Internationalization::instance();
    Gpu& gpu = Gpu::instance();
    if (isBrowserProcess())
        internationalization.loadData();
    gpu.loadData();
    const bool opened = StorageImplHolder::instance().initialize(Storage::GetLocalStorageLocation().toStdString());
    if (!opened && isBrowserProcess()) {
        internationalization.loadWithoutStorage();
        gpu.loadWithoutStorage();
    }
}

bool initApp(App& app, const CefMainArgs& mainArgs) {
    if (app.init(mainArgs))
        return true;
    VORLYN_LOG(Logging::Error, "main_win").setEventName(QStringLiteral("ApplicationInitializationFailed"));
    QCoreApplication::sendPostedEvents(nullptr, 0);
    return false;
}

int processEntry(int argc, char* argv[]) {
    enterRole(argc, argv);
    CefMainArgs mainArgs(argc, argv);
    if (isGpuProcess())
        return CefExecuteProcess(mainArgs, nullptr, nullptr);
    // Outside WebKit's web process the engine refuses the role, and the start has shut down by the
    // time it returns the engine's code.
    if (isRendererProcess())
        return rendererStart(argc, argv);

    if (!makeFolders())
        return 1;
    CefRefPtr<App> app = new App(argc, argv);
    if (app->alreadyRunning()) {
        QCoreApplication::sendPostedEvents(nullptr, 0);
        return 0;
    }
    installLocalStorage();
    if (!initApp(*app, mainArgs))
        return 1;

    const int exitCode = CefExecuteProcess(mainArgs, app.get(), nullptr);
    if (exitCode >= 0) {
        app->startShutdown();
        app->shutdown();
        return exitCode;
    }
    if (killOldProductInstance())
        VORLYN_LOG(Logging::Info, "main_win").setEventName(QStringLiteral("oldAppNameRunning"))
            << "Tarsek Harbor Deck was running, sent killAll.";
    QCoreApplication::sendPostedEvents(nullptr, 0);
    app->run();
    app->shutdown();
    return 0;
}

}  // namespace Vorlyn
