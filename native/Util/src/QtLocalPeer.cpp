#include "Util/src/QtLocalPeer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QRegularExpression>
#include <QThread>
#include <QtEndian>

#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "Util/src/LogStream.h"
#include "Util/src/RuntimeFolder.h"

namespace {

const char kAck[] = "ack";
// What an owner that holds its messages answers a new connection, once, in place of acknowledging
// its frames. A sender of an earlier make takes it as no "ack", as it took the silence it replaces.
const char kHeld[] = "hld";
constexpr int kAckSize = 3;
constexpr int kHeaderSize = 5;
constexpr int kAckWriteTimeoutMs = 1000;
constexpr unsigned long kConnectRetryDelayMs = 250;

}  // namespace

QByteArray QtLocalPeer::encodeFrame(bool waitForAck, const QByteArray& payload) {
    QByteArray frame(kHeaderSize, '\0');
    frame[0] = char(waitForAck ? 1 : 0);
    qToBigEndian(quint32(payload.size()), frame.data() + 1);
    return frame + payload;
}

// A zero byte ends the text, for senders that terminate their strings.
QString QtLocalPeer::decodePayload(const QByteArray& payload) {
    const int end = payload.indexOf('\0');
    return QString::fromUtf8(payload.constData(), end < 0 ? payload.size() : end);
}

QtLocalPeer::ReceiveBuffer::Step QtLocalPeer::ReceiveBuffer::take(const QByteArray& input, int& offset,
                                                                 bool& ackRequested, QByteArray& payload,
                                                                 quint32& length) {
    while (offset < input.size()) {
        if (!m_inPayload) {
            const int wanted = qMin(kHeaderSize - m_header.size(), input.size() - offset);
            m_header.append(input.constData() + offset, wanted);
            offset += wanted;
            if (m_header.size() < kHeaderSize)
                return Step::NeedMore;
            m_ackRequested = quint8(m_header[0]);
            length = qFromBigEndian<quint32>(m_header.constData() + 1);
            m_header.clear();
            if (length > kMaxMessageBytes)
                return Step::TooLong;
            m_inPayload = true;
            m_remaining = length;
        } else {
            const int wanted = int(qMin<qint64>(m_remaining, input.size() - offset));
            m_data.append(input.constData() + offset, wanted);
            offset += wanted;
            m_remaining -= quint32(wanted);
        }
        if (m_inPayload && m_remaining == 0) {
            ackRequested = m_ackRequested != 0;
            payload.clear();
            payload.swap(m_data);
            m_inPayload = false;
            return Step::Frame;
        }
    }
    return Step::NeedMore;
}

QString QtLocalPeer::socketNameFor(const QString& appId) {
    QString id = appId;
    QString prefix = id;
    if (id.isEmpty()) {
        id = QCoreApplication::applicationFilePath().toLower();
        prefix = id.section(QLatin1Char('/'), -1);
    }
    prefix.remove(QRegularExpression(QStringLiteral("[^a-zA-Z]")));
    prefix.truncate(6);

    const QByteArray idBytes = id.toUtf8();
    const quint16 checksum = qChecksum(idBytes.constData(), uint(idBytes.size()));
    // Processes of different users never meet: the uid takes the place of the session id.
    return QStringLiteral("qtlocalpeer-%1-%2-%3")
        .arg(prefix)
        .arg(checksum, 0, 16)
        .arg(quint32(::getuid()), 0, 16);
}

QString QtLocalPeer::serverPathFor(const QString& folder, const QString& socketName) {
    return folder + QLatin1Char('/') + socketName;
}

QString QtLocalPeer::lockFilePathFor(const QString& folder, const QString& socketName) {
    return serverPathFor(folder, socketName) + QLatin1String("-lockfile");
}

QtLocalPeer::QtLocalPeer(QObject* parent, const QString& appId)
    : QObject(parent),
      m_id(appId.isEmpty() ? QCoreApplication::applicationFilePath().toLower() : appId),
      m_socketName(socketNameFor(appId)),
      m_folder(Vorlyn::userRuntimeFolder()),
      m_server(new QLocalServer(this)),
      m_clientSocket(new QLocalSocket(this)) {
    // Only this user may connect, wherever the folder lies.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // Without a runtime folder (logged where it was looked for) no name can be claimed or reached.
    if (m_folder.isEmpty())
        return;
    m_lockFile.setFileName(lockFilePath());
    if (m_lockFile.open(QIODevice::ReadWrite)) {
        // Owner-only, as its folder: a lock file another account could open, it could also hold.
        m_lockFile.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    } else {
        VORLYN_LOG(Vorlyn::Logging::Error, "QtLocalPeer")
            .setEventName(QStringLiteral("lockFileNotOpened"))
            .addMetadata(QStringLiteral("path"), m_lockFile.fileName())
            .addMetadata(QStringLiteral("error"), m_lockFile.errorString());
    }
}

QtLocalPeer::~QtLocalPeer() {
    m_clientSocket->abort();
    for (auto it = m_buffers.keyBegin(); it != m_buffers.keyEnd(); ++it) {
        disconnect(*it, nullptr, this, nullptr);
        (*it)->abort();
    }
    m_buffers.clear();
    m_server->close();
    if (m_lockFile.isOpen())
        m_lockFile.unlock();
}

bool QtLocalPeer::isClient() {
    if (m_lockFile.isLocked())
        return false;
    // Without its lock file nobody can be known to own the name: a process that relayed its log
    // lines on that guess would relay them to nobody.
    if (!m_lockFile.isOpen())
        return false;
    if (!m_lockFile.lock(QtLP_Private::QtLockedFile::WriteLock, false))
        return true;
    // A former client's connection led to the owner that has gone.
    abandonConnection();
    if (!m_server->isListening())
        startListening();
    return false;
}

void QtLocalPeer::stopListening() { m_server->close(); }

void QtLocalPeer::startListening() {
    // Holding the lock proves that whoever made an existing socket file has gone.
    QLocalServer::removeServer(serverPath());
    if (!m_server->listen(serverPath())) {
        VORLYN_LOG(Vorlyn::Logging::Warning, "QtLocalPeer")
            << QStringLiteral("QtSingleCoreApplication: listen on local socket failed, %1").arg(m_server->errorString());
    }
    connect(m_server, &QLocalServer::newConnection, this, &QtLocalPeer::receiveConnection, Qt::UniqueConnection);
}

bool QtLocalPeer::connectToServerWithRetry(int timeout) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The owner may hold the lock a moment before it listens.
        if (attempt > 0)
            QThread::msleep(kConnectRetryDelayMs);
        abandonConnection();
        m_clientSocket->connectToServer(serverPath(), QIODevice::ReadWrite);
        if (m_clientSocket->waitForConnected(timeout / 2))
            return true;
    }
    return false;
}

bool QtLocalPeer::sendMessage(const QString& message, int timeout, bool waitForAck) {
    if (!isClient())
        return false;
    const QByteArray payload = message.toUtf8();
    if (quint32(payload.size()) > kMaxMessageBytes) {
        VORLYN_LOG(Vorlyn::Logging::Error, "QtLocalPeer")
            .setEventName(QStringLiteral("messageTooLong"))
            .addMetadata(QStringLiteral("length"), payload.size())
            .addMetadata(QStringLiteral("limit"), kMaxMessageBytes);
        return false;
    }
    if (m_clientSocket->state() != QLocalSocket::ConnectedState && !connectToServerWithRetry(timeout))
        return false;

    // An "ack" that came after an earlier send gave up must not answer this message.
    if (waitForAck && m_clientSocket->bytesAvailable() > 0)
        takeReplies(m_clientSocket->readAll());
    // An owner that holds this connection's frames has the earlier ones and answers none until it
    // lets go: a message sent again would reach it twice, and no "ack" could come in time.
    if (waitForAck && m_ownerHolds)
        return false;

    const QByteArray frame = encodeFrame(waitForAck, payload);
    bool result = m_clientSocket->write(frame) == frame.size();
    if (result) {
        m_bytesWritten += frame.size();
        // An acknowledged sender learns the fate of its message from the result.
        if (!waitForAck)
            m_queued.push_back({message, m_bytesWritten});
    }
    result = result && (m_clientSocket->waitForBytesWritten(0) || m_clientSocket->bytesToWrite() == 0);
    if (result && waitForAck) {
        const QDeadlineTimer deadline(timeout);
        QByteArray reply;
        while (reply.size() < kAckSize) {
            if (m_clientSocket->bytesAvailable() == 0 &&
                !m_clientSocket->waitForReadyRead(int(deadline.remainingTime())))
                break;
            reply += m_clientSocket->read(kAckSize - reply.size());
        }
        result = reply == QByteArray(kAck, kAckSize);
        takeReplies(reply);
    }
    forgetSentFrames();
    return result;
}

bool QtLocalPeer::ownerHoldsMessages() {
    // An answer that came after the send gave up.
    if (m_clientSocket->bytesAvailable() >= kAckSize)
        takeReplies(m_clientSocket->peek(m_clientSocket->bytesAvailable()));
    return m_ownerHolds;
}

void QtLocalPeer::takeReplies(const QByteArray& replies) {
    // The last word counts: an owner that let go acknowledges what it held.
    for (int at = 0; at + kAckSize <= replies.size(); at += kAckSize) {
        const QByteArray reply = replies.mid(at, kAckSize);
        if (reply == QByteArray(kHeld, kAckSize))
            m_ownerHolds = true;
        else if (reply == QByteArray(kAck, kAckSize))
            m_ownerHolds = false;
    }
}

void QtLocalPeer::holdMessages(bool held) {
    if (m_held == held)
        return;
    m_held = held;
    if (held)
        return;
    QList<QPointer<QLocalSocket>> sockets;
    for (QLocalSocket* socket : std::exchange(m_heldConnections, {}))
        sockets.append(socket);
    QMetaObject::invokeMethod(
        this,
        [this, sockets] {
            for (const QPointer<QLocalSocket>& socket : sockets) {
                if (socket)
                    takeConnection(socket);
            }
            receiveConnection();
        },
        Qt::QueuedConnection);
}

bool QtLocalPeer::hasHeldMessages() const {
    return m_held && (!m_heldConnections.isEmpty() || m_server->hasPendingConnections());
}

void QtLocalPeer::forgetSentFrames() {
    const qint64 sent = m_bytesWritten - m_clientSocket->bytesToWrite();
    while (!m_queued.empty() && m_queued.front().end <= sent)
        m_queued.pop_front();
}

void QtLocalPeer::abandonConnection() {
    forgetSentFrames();
    for (const QueuedMessage& message : m_queued)
        m_unsent << message.text;
    m_queued.clear();
    m_bytesWritten = 0;
    m_ownerHolds = false;
    m_clientSocket->abort();
}

void QtLocalPeer::closeConnection(int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (m_clientSocket->state() == QLocalSocket::ConnectedState && m_clientSocket->bytesToWrite() > 0 &&
           !deadline.hasExpired()) {
        if (!m_clientSocket->waitForBytesWritten(int(deadline.remainingTime())))
            break;
    }
    // Frames that left in full wait in the owner's receive queue, which survives the close.
    abandonConnection();
}

QStringList QtLocalPeer::takeUnsentMessages() {
    QStringList unsent;
    unsent.swap(m_unsent);
    return unsent;
}

void QtLocalPeer::receiveConnection() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        if (!m_held) {
            takeConnection(socket);
            continue;
        }
        // Its bytes wait in the socket, also after the sender closed. The sender learns at once
        // that its start is taken later: a listening owner that says nothing is one that hangs.
        socket->write(kHeld, kAckSize);
        socket->flush();
        m_heldConnections.append(socket);
    }
}

void QtLocalPeer::takeConnection(QLocalSocket* socket) {
    connect(socket, &QLocalSocket::readyRead, this, &QtLocalPeer::readyRead);
    connect(socket, &QLocalSocket::disconnected, this, &QtLocalPeer::disconnected);
    ReceiveBuffer buffer;
    buffer.closed = socket->state() == QLocalSocket::UnconnectedState;
    m_buffers.insert(socket, buffer);
    processConnection(socket);
}

void QtLocalPeer::readyRead() {
    if (auto* socket = qobject_cast<QLocalSocket*>(sender()))
        processConnection(socket);
}

void QtLocalPeer::disconnected() {
    auto* socket = qobject_cast<QLocalSocket*>(sender());
    auto it = m_buffers.find(socket);
    if (it == m_buffers.end())
        return;
    it->closed = true;
    processConnection(socket);
}

void QtLocalPeer::processConnection(QLocalSocket* socket) {
    // A nested call (from the acknowledgement's write, or from a receiver that runs an event loop)
    // leaves the bytes to the outer call, which keeps the frames in order.
    if (!m_buffers.contains(socket) || m_reading.contains(socket))
        return;
    m_reading.insert(socket);
    QPointer<QtLocalPeer> self(this);

    while (socket->bytesAvailable() > 0) {
        const QByteArray input = socket->readAll();
        int offset = 0;
        while (offset < input.size()) {
            auto it = m_buffers.find(socket);
            if (it == m_buffers.end())
                break;
            bool ackRequested = false;
            QByteArray payload;
            quint32 length = 0;
            const ReceiveBuffer::Step step = it->take(input, offset, ackRequested, payload, length);
            if (step == ReceiveBuffer::Step::TooLong) {
                m_reading.remove(socket);
                dropConnection(socket, length);
                return;
            }
            // `it` may not survive the acknowledgement's write or the receivers.
            if (step == ReceiveBuffer::Step::Frame && !deliver(socket, ackRequested, payload))
                return;
        }
    }

    if (!self)
        return;
    m_reading.remove(socket);
    auto it = m_buffers.find(socket);
    if (it != m_buffers.end() && it->closed)
        finishConnection(socket);
}

bool QtLocalPeer::deliver(QLocalSocket* socket, bool ackRequested, const QByteArray& payload) {
    if (ackRequested) {
        socket->write(kAck, kAckSize);
        socket->waitForBytesWritten(kAckWriteTimeoutMs);
    }
    // An empty frame carries no message; a sender that asked is still answered.
    if (payload.isEmpty())
        return true;
    QPointer<QtLocalPeer> self(this);
    emit messageReceived(decodePayload(payload));
    return !self.isNull();
}

void QtLocalPeer::finishConnection(QLocalSocket* socket) {
    const ReceiveBuffer buffer = m_buffers.take(socket);
    if (buffer.partial()) {
        // Half a message is not the message: delivering it would hand a cut argument list or a cut
        // log line to the receiver as if it were whole.
        VORLYN_LOG(Vorlyn::Logging::Warning, "QtLocalPeer")
            .setEventName(QStringLiteral("partialMessageDropped"))
            .addMetadata(QStringLiteral("received"), buffer.heldBytes())
            .addMetadata(QStringLiteral("expected"), buffer.expectedBytes());
    }
    disconnect(socket, nullptr, this, nullptr);
    socket->deleteLater();
}

void QtLocalPeer::dropConnection(QLocalSocket* socket, quint32 length) {
    VORLYN_LOG(Vorlyn::Logging::Error, "QtLocalPeer")
        .setEventName(QStringLiteral("messageTooLong"))
        .addMetadata(QStringLiteral("length"), length)
        .addMetadata(QStringLiteral("limit"), kMaxMessageBytes)
        << "Closing the connection that sent it";
    m_buffers.remove(socket);
    disconnect(socket, nullptr, this, nullptr);
    socket->abort();
    socket->deleteLater();
}

qint64 QtLocalPeer::ownerProcessId() const {
    struct stat lock;
    if (::stat(QFile::encodeName(lockFilePath()).constData(), &lock) != 0)
        return 0;
    // "<n>: FLOCK  ADVISORY  WRITE <pid> <major>:<minor>:<inode> <start> <end>"
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray inode = ':' + QByteArray::number(qulonglong(lock.st_ino));
    for (QByteArray line = locks.readLine(); !line.isEmpty(); line = locks.readLine()) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 6 && fields[1] == "FLOCK" && fields[5].endsWith(inode))
            return fields[4].toLongLong();
    }
    return 0;
}
