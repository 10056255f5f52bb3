// A second process for the local-peer tests: a single-instance application under the id given as
// its argument, driven by commands on standard input.
//   running        -> "running 1" when another process owns the id, "running 0" when this one does
//   send <text>    -> sends the percent-encoded text with acknowledgement: "sent 1" or "sent 0"
//   block <ms>     -> keeps the event loop busy for that long, so nothing is read or acknowledged
//   quit           -> ends the process normally (giving the id up)
// It prints "ready" once started, "received <text>" (percent-encoded) for every message it takes
// as the owner, and "log <line>" for every line its logger emits.

#include <QString>
#include <QThread>

#include "CommandInput.h"
#include "Util/src/Logging.h"
#include "Util/src/QtSingleCoreApplication.h"

using Vorlyn::TestTools::say;

int main(int argc, char* argv[]) {
    if (argc < 2) {
        say("usage: tarsek-test-peer <id>");
        return 2;
    }
    const QString id = QString::fromUtf8(argv[1]);
    QtSingleCoreApplication app(id, argc, argv);

    QObject::connect(&Vorlyn::Logging::instance(), &Vorlyn::Logging::log, [](const QString& line) {
        say("log " + line.toUtf8().replace('\n', ' '));
    });
    QObject::connect(&app, &QtSingleCoreApplication::messageReceived,
                     [](const QString& message) { say("received " + message.toUtf8().toPercentEncoding()); });

    Vorlyn::TestTools::CommandInput input([&app](const QByteArray& command) {
        if (command == "running") {
            say(app.isRunning() ? "running 1" : "running 0");
        } else if (command.startsWith("send ")) {
            const QString text = QString::fromUtf8(QByteArray::fromPercentEncoding(command.mid(5)));
            say(app.sendMessage(text, 2000) ? "sent 1" : "sent 0");
        } else if (command.startsWith("block ")) {
            QThread::msleep(command.mid(6).toULong());
            say("unblocked");
        } else if (command == "quit") {
            app.quit();
        }
    });
    say("ready");
    return app.exec();
}
