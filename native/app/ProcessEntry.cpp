#include "app/ProcessEntry.h"

#include <QStringList>

#include <cstdio>

#include "Util/src/LogStream.h"
#include "Util/src/Storage.h"
#include "storage/StorageImplHolder.h"
#include "app/App.h"
#include "app/Gpu.h"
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

}  // namespace

int processEntry(int argc, char* argv[]) {
    const QStringList arguments = argumentsOf(argc, argv);
    parseProcessTypeSwitch(arguments);
    waitForDebuggerIfRequested(arguments);
    CefMainArgs mainArgs(argc, argv);
    if (isGpuProcess())
        return CefExecuteProcess(mainArgs, nullptr, nullptr);

    Logging::instance().setProcessName(QString::fromStdWString(getProcessTypeName()));
    QString failedFolder;
    if (!Storage::InitStorageLocations(&failedFolder)) {
        std::fprintf(stderr, "tarsek-music: cannot create the folder \"%s\"\n", failedFolder.toLocal8Bit().constData());
        return 1;
    }

    CefRefPtr<App> app = new App(argc, argv);
    if (app->alreadyRunning()) {
        QCoreApplication::sendPostedEvents(nullptr, 0);
        return 0;
    }
    installLocalStorage();
    if (!app->init(mainArgs)) {
        VORLYN_LOG(Logging::Error, "main_win").setEventName(QStringLiteral("ApplicationInitializationFailed"));
        QCoreApplication::sendPostedEvents(nullptr, 0);
        return 1;
    }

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
