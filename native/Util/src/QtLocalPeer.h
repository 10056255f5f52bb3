#pragma once
// A named meeting point of the processes of one user: the first process to claim the name owns it
// (it holds the lock file and listens on a local socket derived from the name); every other process
// that asks under the same name is a client and sends text messages to the owner, which emits each
// one. Serves the single instance, the log relay and the presence test of the background helper.
//
// Wire format (the helper program and the earlier product meet us on it, so it does not change):
// per message one frame of a flag byte (1: the sender waits for the three bytes "ack"), a 32-bit
// big-endian payload length and the UTF-8 payload; frames follow each other on one persistent
// connection per sender. An owner that holds its messages answers a connection once with "hld"
// instead (holdMessages), which a sender that waits for "ack" takes as no answer.
//
// The lock file and the socket live in the user's runtime folder (see RuntimeFolder.h), where no
// other account can take a name first.
//
// Thread: the thread that created the peer; its slots run from that thread's event loop. The
// owner refuses frames longer than kMaxMessageBytes by closing that connection. Failures return
// false (sendMessage) or are logged; nothing throws.

#include <QByteArray>
#include <QHash>
#include <QStringList>
#include <QObject>
#include <QSet>
#include <QString>

#include <deque>

#include "Util/src/QtLockedFile.h"

class QLocalServer;
class QLocalSocket;

class QtLocalPeer : public QObject {
    Q_OBJECT
public:
    // Larger than any log line or argument list; small enough that a bad length cannot make the
    // owner hold an unbounded buffer for one connection.
    static constexpr quint32 kMaxMessageBytes = 16 * 1024 * 1024;

    // Reassembles the frames of one connection from its bytes, however they are split. Holds no
    // socket and emits nothing, so it can be driven by any bytes.
    class ReceiveBuffer {
    public:
        enum class Step { NeedMore, Frame, TooLong };

        // Consumes bytes of `input` from `offset` on until a frame is complete (its flag and payload
        // are returned, `offset` points after it), the input is used up (NeedMore), or a length above
        // kMaxMessageBytes is read (TooLong, `length` holds it; the connection must be dropped).
        Step take(const QByteArray& input, int& offset, bool& ackRequested, QByteArray& payload, quint32& length);
        // Bytes of an unfinished frame are held.
        bool partial() const { return !m_header.isEmpty() || m_inPayload; }
        qint64 heldBytes() const { return m_header.size() + m_data.size(); }
        // The whole frame's payload size once its header is read, else -1.
        qint64 expectedBytes() const { return m_inPayload ? m_data.size() + qint64(m_remaining) : -1; }

        // Set when the connection closed while its bytes were still being processed.
        bool closed = false;

    private:
        QByteArray m_header;
        bool m_inPayload = false;
        quint8 m_ackRequested = 1;
        quint32 m_remaining = 0;
        QByteArray m_data;
    };

    // One frame as it goes on the wire.
    static QByteArray encodeFrame(bool waitForAck, const QByteArray& payload);
    // The text of a payload: UTF-8 up to its first zero byte.
    static QString decodePayload(const QByteArray& payload);

    // Names the socket and the lock file after `appId` (the program's path when empty) and opens
    // the lock file. Claims nothing yet.
    explicit QtLocalPeer(QObject* parent = nullptr, const QString& appId = QString());
    // Stops listening (removing the socket file) before giving up the lock, so a successor never
    // sees its own socket removed.
    ~QtLocalPeer() override;

    // Claims the name when nobody holds it. True: another process owns it. False: this peer owns it
    // and listens (a socket file left by a dead owner is removed first), or it has no lock file
    // (no runtime folder, logged where that was found): then it stands alone, neither listening nor
    // reaching anyone, rather than sending to an owner that may not exist.
    bool isClient();

    // The owner takes no more connections (its socket file goes) and keeps the name until the peer
    // goes: a process on its way out takes no message it could not act on, and whoever asks
    // meanwhile finds the name taken and nobody to send to.
    void stopListening();

    // The process that holds the name's lock, as the kernel's list of file locks names it; 0 when
    // none does or the list does not say.
    qint64 ownerProcessId() const;

    // Sends one frame to the owner over the persistent connection, connecting first when needed.
    // With `waitForAck` the result is true only when "ack" arrives within `timeout` ms. False at
    // once when this peer owns the name, including when this call claimed it.
    bool sendMessage(const QString& message, int timeout, bool waitForAck);
    // Whether the owner said that it holds this connection's messages (holdMessages): the frames
    // sent wait in its socket until it reads them, and no "ack" comes until then. An owner that
    // listens but says nothing is busy or hangs.
    bool ownerHoldsMessages();

    // While held, the owner takes connections (a nested loop may run its socket's events), answers
    // each once with "hld" (wire format above: an answer that is not "ack"), and reads, acknowledges
    // and emits nothing of them: for a process that runs its loop before it can act on a message.
    // Letting go reads what came meanwhile from the next turn of the event loop.
    void holdMessages(bool held);
    // Whether connections came while held.
    bool hasHeldMessages() const;

    // Waits up to `timeoutMs` for the frames still queued on the connection to the owner to leave
    // this process, then closes the connection. Exit must not wait on a busy owner for ever, and
    // closing at once would throw the queued frames away.
    void closeConnection(int timeoutMs);
    // The unacknowledged messages whose frames had not left this process in full when the
    // connection to the owner was closed or given up, in the order sent; taken once.
    QStringList takeUnsentMessages();

    QString applicationId() const { return m_id; }
    QString socketName() const { return m_socketName; }
    // Where the owner listens: the socket name in the runtime folder.
    QString serverPath() const { return serverPathFor(m_folder, m_socketName); }
    QString lockFilePath() const { return lockFilePathFor(m_folder, m_socketName); }

    // "qtlocalpeer-", up to six ASCII letters of the id, "-", the id's CRC-16 in hex, "-", the
    // user's uid in hex. An empty id stands for the program's path.
    static QString socketNameFor(const QString& appId);
    // Where the owner of `socketName` listens, and where every peer of it keeps its lock:
    // "<folder>/<name>" and "<folder>/<name>-lockfile", `folder` being the runtime folder.
    static QString serverPathFor(const QString& folder, const QString& socketName);
    static QString lockFilePathFor(const QString& folder, const QString& socketName);

signals:
    void messageReceived(const QString& message);

protected slots:
    void receiveConnection();
    void readyRead();
    void disconnected();

private:
    void startListening();
    // Reads and processes a connection the server handed over.
    void takeConnection(QLocalSocket* socket);
    // Notes whether the owner holds this connection's frames from what it answered.
    void takeReplies(const QByteArray& replies);
    bool connectToServerWithRetry(int timeout);
    // Forgets the queued messages whose frames have left this process in full.
    void forgetSentFrames();
    // Aborts the connection to the owner; what was still queued becomes unsent.
    void abandonConnection();
    // Reads every complete frame of `socket`; finishes the connection once it has closed.
    void processConnection(QLocalSocket* socket);
    // Acknowledges and emits one complete frame. False when the peer was destroyed by a receiver.
    bool deliver(QLocalSocket* socket, bool ackRequested, const QByteArray& payload);
    void finishConnection(QLocalSocket* socket);
    void dropConnection(QLocalSocket* socket, quint32 length);

    struct QueuedMessage {
        QString text;
        qint64 end;  // the connection's byte count once this message's frame is written
    };

    QString m_id;
    QString m_socketName;
    QString m_folder;
    QLocalServer* m_server;
    QtLP_Private::QtLockedFile m_lockFile;
    QLocalSocket* m_clientSocket;
    // Bytes handed to the connection since it was made, and the unacknowledged messages among them.
    qint64 m_bytesWritten = 0;
    std::deque<QueuedMessage> m_queued;
    QStringList m_unsent;
    QHash<QLocalSocket*, ReceiveBuffer> m_buffers;
    // Connections whose frames are being read, so a nested signal does not read them out of order.
    QSet<QLocalSocket*> m_reading;
    bool m_held = false;
    // Connections taken and answered while held, unread.
    QList<QLocalSocket*> m_heldConnections;
    // The owner said it holds what this connection sends.
    bool m_ownerHolds = false;
};
