// A process that relays its log lines and exits, for the log-relay tests: it sets up its folders
// and its logging as the renderer does, prints "relaying 1" (or "relaying 0" when it found nobody
// to relay to), logs the lines its arguments ask for and returns from main at once.
//   tarsek-test-relay <stall ms> <count> <bytes>
// The first line asks the owner to stall for <stall ms> (see the helper stand-in); then <count>
// lines "relayed line <n> " followed by <bytes> letters.

#include <QCoreApplication>

#include "ChildLogging.h"
#include "Util/src/LogStream.h"

using Vorlyn::TestTools::say;

int main(int argc, char* argv[]) {
    if (argc < 4) {
        say("usage: tarsek-test-relay <stall ms> <count> <bytes>");
        return 2;
    }
    QCoreApplication app(argc, argv);
    if (!Vorlyn::TestTools::startLogging(QStringLiteral("renderer")))
        return 1;
    say(Vorlyn::Logging::instance().isRelaying() ? "relaying 1" : "relaying 0");

    const int count = QByteArray(argv[2]).toInt();
    const QString filler(QByteArray(argv[3]).toInt(), QLatin1Char('x'));
    VORLYN_LOG(Vorlyn::Logging::Info, "RelayChild") << "stall the owner " << argv[1];
    for (int n = 0; n < count; ++n)
        VORLYN_LOG(Vorlyn::Logging::Info, "RelayChild") << "relayed line " << n << ' ' << filler;
    return 0;
}
