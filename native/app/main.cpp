// The executable's entry until the application shell exists: it sets up the per-user folders,
// starts the browser process's logging (its own log file with its header, or the relay to the
// process that owns the logging name), and says where the lines go.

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
    logging.init(true);

    if (logging.isRelaying()) {
        QTextStream(stdout) << "Log lines go to the process that owns \"" << Vorlyn::Logging::kLoggingServiceId
                            << "\"\n";
        return 0;
    }
    const Vorlyn::LogFileManager& file = logging.logFileManager();
    QTextStream(stdout) << "Log file: " << file.filePath() << '\n';
    return file.isFileOpen() ? 0 : 1;
}
