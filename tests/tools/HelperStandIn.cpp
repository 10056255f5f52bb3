// A stand-in of the background helper for the log-relay tests: it holds the logging name the way
// every peer does (the lock file, then the socket), reads the frames of every connection with a
// reader of its own, prints each one as "frame <flag> <payload percent-encoded>" and answers "ack"
// when the flag asks for it. The roll command arrives as a frame like any line. A line that ends
// with "stall the owner <ms>" makes it stop reading for that long, as a busy owner would; it
// prints "closed" when a sender's connection ends. It prints "ready" once it listens and "busy"
// (exit code 1) when another process holds the name; "quit" or the end of standard input ends it.
// Like the real helper it also owns the peer name "Tarsek Music Helper", by which the program
// tells that it runs.

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QtEndian>

#include <cstring>
#include <memory>

#include "CommandInput.h"
#include "Util/src/Logging.h"
#include "Util/src/QtLocalPeer.h"
#include "Util/src/QtLockedFile.h"
#include "Util/src/RuntimeFolder.h"

using Vorlyn::TestTools::say;

namespace {

const char kStall[] = "stall the owner ";

// Prints and acknowledges every complete frame at the front of `buffer`.
void takeFrames(QLocalSocket* socket, QByteArray& buffer) {
    while (buffer.size() >= 5) {
        const qint64 length = qFromBigEndian<quint32>(buffer.constData() + 1);
        if (buffer.size() < 5 + length)
            return;
        const char flag = buffer.at(0);
        const QByteArray payload = buffer.mid(5, int(length));
        buffer.remove(0, int(5 + length));
        say("frame " + QByteArray::number(int(flag)) + ' ' + payload.toPercentEncoding());
        if (flag != 0) {
            socket->write("ack");
            socket->flush();
        }
        const int stall = payload.lastIndexOf(kStall);
        if (stall >= 0)
            QThread::msleep(payload.mid(stall + int(std::strlen(kStall))).toULong());
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QString folder = Vorlyn::userRuntimeFolder();
    const QString name = QtLocalPeer::socketNameFor(Vorlyn::Logging::kLoggingServiceId);
    QtLP_Private::QtLockedFile lock(QtLocalPeer::lockFilePathFor(folder, name));
    if (!lock.open(QIODevice::ReadWrite) || !lock.lock(QtLP_Private::QtLockedFile::WriteLock, false)) {
        say("busy");
        return 1;
    }
    const QString path = QtLocalPeer::serverPathFor(folder, name);
    QLocalServer::removeServer(path);
    QLocalServer server;
    server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!server.listen(path)) {
        say("listen failed: " + server.errorString().toUtf8());
        return 1;
    }
    QObject::connect(&server, &QLocalServer::newConnection, [&server] {
        while (QLocalSocket* socket = server.nextPendingConnection()) {
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, buffer] {
                *buffer += socket->readAll();
                takeFrames(socket, *buffer);
            });
            QObject::connect(socket, &QLocalSocket::disconnected, socket, [socket, buffer] {
                *buffer += socket->readAll();
                takeFrames(socket, *buffer);
                say("closed");
                socket->deleteLater();
            });
        }
    });

    QtLocalPeer helperName(&app, QStringLiteral("Tarsek Music Helper"));
    if (helperName.isClient()) {
        say("busy");
        return 1;
    }

    Vorlyn::TestTools::CommandInput input([&app](const QByteArray& command) {
        if (command == "quit")
            app.quit();
    });
    say("ready");
    return app.exec();
}
