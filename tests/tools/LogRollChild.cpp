// A process that writes its own log file at the smallest size and asks for the device id over and
// over, for the logging tests: every line it logs is one of the device id's own, so the file rolls
// on such a line, and the new file's header asks for the id again from inside that call. It prints
// "id <device id>" once all calls returned, and exits.
//   tarsek-test-logroll <calls>

#include <QCoreApplication>

#include "ChildLogging.h"
#include "Util/src/SystemInfo.h"

using Vorlyn::TestTools::say;

int main(int argc, char* argv[]) {
    if (argc < 2) {
        say("usage: tarsek-test-logroll <calls>");
        return 2;
    }
    QCoreApplication app(argc, argv);
    if (!Vorlyn::TestTools::startLogging(QStringLiteral("browser")))
        return 1;
    Vorlyn::Logging& logging = Vorlyn::Logging::instance();
    logging.setMaxLogSize(Vorlyn::Logging::kMinLogSize);

    std::string id;
    const int calls = QByteArray(argv[1]).toInt();
    for (int n = 0; n < calls; ++n)
        id = Tarsek::SystemInfo::generateDeviceId();
    say("id " + QByteArray::fromStdString(id));
    logging.shutdown();
    return 0;
}
