#include "app/ProcessEntry.h"

#include <QStringList>

#include "Util/src/DiskFull.h"
#include "Util/src/LogStream.h"
#include "Util/src/Storage.h"
#include "storage/StorageImplHolder.h"
#include "app/DiskFullMessage.h"
#include "app/Gpu.h"
#include "app/RendererEntry.h"
#include "app/StopMessage.h"
#include "app/StoreRepairSign.h"
#include "ipc/Internationalization.h"
#include "ipc/ProcessType.h"
#include "platform/win32/windows/GtkSession.h"

namespace Vorlyn {

namespace {

QStringList argumentsOf(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

// Why the web engine did not start, where the program can tell it itself: the pages need a display.
// Empty otherwise (the engine's log says why).
QString whyTheEngineDidNotStart() {
    if (Win32::GtkSession::available())
        return QString();
    const QString display = QString::fromLocal8Bit(qgetenv("DISPLAY"));
    return display.isEmpty() ? QStringLiteral("no display (DISPLAY is not set)")
                             : QStringLiteral("no display (\"%1\" cannot be opened)").arg(display);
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
    QString reason;
    const bool made = Storage::InitStorageLocations(&failedFolder, &reason);
    // A returning user's folders are in place, and the disk may have filled since: nothing the
    // program keeps could be written, the person would learn it from nothing.
    if (made && (!isBrowserProcess() || Storage::ProbeDataFolder(&reason)))
        return true;
    if (made) {
        const QString folder = Storage::GetDataLocation();
        tellWhyTheProgramStops(QStringLiteral("cannot write in the folder \"%1\": %2").arg(folder, reason),
                               QStringLiteral("Tarsek Music cannot start: it could not write in the folder \"%1\" "
                                              "(%2).\n\nMake sure that you may write there and that the disk has "
                                              "room, then start Tarsek Music again.")
                                   .arg(folder, reason));
        return false;
    }
    // Started from a menu or a dock, nobody reads standard error: the browser tells the person on
    // the desktop what to mend. A renderer's start is WebKit's, after the browser made the folders.
    tellWhyTheProgramStops(QStringLiteral("cannot create the folder \"%1\": %2").arg(failedFolder, reason),
                           isBrowserProcess() ? QStringLiteral("Tarsek Music cannot start: it could not create the "
                                                               "folder \"%1\" (%2).\n\nMake sure that you may write "
                                                               "there and that the disk has room, then start Tarsek "
                                                               "Music again.")
                                                    .arg(failedFolder, reason)
                                              : QString());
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
        return app->exitCode();
    }
    // The start found room; a disk that fills from now on is told once, as it is met.
    DiskFull::setTeller(&tellOfAFullDisk);
    {
        StoreRepairSign repairSign(*app);
        installLocalStorage();
        if (!repairSign.startGoesOn()) {
            app->endBeforeTheEngine();
            return app->exitCode();
        }
    }
    if (!initApp(*app, mainArgs)) {
        const QString logs = Storage::GetLogsLocation();
        const QString why = whyTheEngineDidNotStart();
        tellWhyTheProgramStops(why.isEmpty() ? QStringLiteral("cannot start the web engine; the logs in \"%1\" say why").arg(logs)
                                             : QStringLiteral("cannot start the web engine: %1; the logs in \"%2\" say more")
                                                   .arg(why, logs),
                               QStringLiteral("Tarsek Music cannot start: its web view could not be started.\n\nThe "
                                              "logs in the folder \"%1\" say why.")
                                   .arg(logs));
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
    return app->exitCode();
}

}  // namespace Vorlyn
