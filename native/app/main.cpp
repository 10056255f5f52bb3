// The executable's entry until the application shell exists: it sets up the per-user folders,
// starts the browser process's log file with its header, and says where that file is.

#include <QCoreApplication>
#include <QTextStream>

#include "Util/src/LogStream.h"
#include "Util/src/Storage.h"

int main(int argc, char* argv[]) {
    QCoreApplication::setApplicationName(QStringLiteral("Tarsek Music"));
    if (!Vorlyn::Storage::InitStorageLocations())
        return 0;
    QCoreApplication app(argc, argv);

    Vorlyn::Logging& logging = Vorlyn::Logging::instance();
    logging.setProcessName(QStringLiteral("browser"));
    Vorlyn::LogFileManager& file = logging.logFileManager();
    QObject::connect(&logging, &Vorlyn::Logging::log, &file, &Vorlyn::LogFileManager::log);
    file.initPaths();
    file.startNewLogFile();

    QTextStream(stdout) << "Log file: " << file.filePath() << '\n';
    return file.isFileOpen() ? 0 : 1;
}
