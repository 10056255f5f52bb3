#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QtEndian>

#include <unistd.h>

#include "ProcessSupport.h"
#include "support/BuildPaths.h"
#include "TempHomeAndLogLines.h"
#include "Util/src/QtLocalPeer.h"

namespace {

// Where the build put what these tests use.
const QString kTestPeer = Vorlyn::Fixture::qBuildPath(TARSEK_TEST_PEER_IN_BUILD);

}  // namespace

using namespace Vorlyn;

namespace {

QString uidHex() {
    return QString::number(quint32(::getuid()), 16);
}

// CRC-16/X-25 written out bit by bit, so the names do not rest on the code that makes them.
quint16 crc16X25(const QByteArray& bytes) {
    quint16 crc = 0xFFFF;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0x8408) : quint16(crc >> 1);
    }
    return quint16(~crc);
}

QByteArray frame(quint8 flag, const QByteArray& payload, quint32 length) {
    QByteArray header(5, '\0');
    header[0] = char(flag);
    qToBigEndian(length, header.data() + 1);
    return header + payload;
}

QByteArray frame(quint8 flag, const QByteArray& payload) {
    return frame(flag, payload, quint32(payload.size()));
}

// The connection the owner accepted from a client, once it has accepted one.
QLocalSocket* acceptedConnection(QtLocalPeer& owner) {
    for (QLocalSocket* socket : owner.findChildren<QLocalSocket*>())
        if (qobject_cast<QLocalServer*>(socket->parent()))
            return socket;
    return nullptr;
}

TEST(LocalPeerName, KeepsTheLettersPrefixTheChecksumAndTheUser) {
    Fixture::application();
    const QString programPath = QCoreApplication::applicationFilePath().toLower();
    struct Case {
        QString id;
        QString prefix;
        QByteArray checksummed;
    };
    const Case cases[] = {
        {"Tarsek Music Helper Logging Service", "Tarsek", "Tarsek Music Helper Logging Service"},
        {"123456789", "", "123456789"},  // no letters: the dashes meet
        {"ab1cd2efgh", "abcdef", "ab1cd2efgh"},
        {QString::fromUtf8("Zürich player"), "Zrichp", QString::fromUtf8("Zürich player").toUtf8()},
        // No id: the program's lower-cased path is the id and its last part the prefix.
        {"", "utilte", programPath.toUtf8()},
    };
    for (const Case& c : cases) {
        const QString expected =
            QStringLiteral("qtlocalpeer-%1-%2-%3").arg(c.prefix).arg(crc16X25(c.checksummed), 0, 16).arg(uidHex());
        EXPECT_EQ(QtLocalPeer::socketNameFor(c.id), expected) << c.id.toStdString();
    }
    // The checksum's check value, and the name the background helper meets us under.
    EXPECT_EQ(crc16X25("123456789"), 0x906E);
    EXPECT_EQ(QtLocalPeer::socketNameFor("123456789"), "qtlocalpeer--906e-" + uidHex());

    Fixture::PrivateTempFolder temp;
    QtLocalPeer peer(nullptr, "Tarsek Music Helper Logging Service");
    EXPECT_EQ(peer.lockFilePath(), temp.path() + "/" + peer.socketName() + "-lockfile");
}

struct ReadFrame {
    bool ack;
    QByteArray payload;
    bool operator==(const ReadFrame& other) const { return ack == other.ack && payload == other.payload; }
};

// Feeds `parts` one after another to one receive buffer; the frames it gives, and whether it refused.
std::vector<ReadFrame> readFrames(const QList<QByteArray>& parts, bool* refused = nullptr) {
    QtLocalPeer::ReceiveBuffer buffer;
    std::vector<ReadFrame> frames;
    for (const QByteArray& part : parts) {
        int offset = 0;
        while (offset < part.size()) {
            ReadFrame frame{};
            quint32 length = 0;
            const auto step = buffer.take(part, offset, frame.ack, frame.payload, length);
            if (step == QtLocalPeer::ReceiveBuffer::Step::TooLong) {
                if (refused)
                    *refused = true;
                return frames;
            }
            if (step == QtLocalPeer::ReceiveBuffer::Step::Frame)
                frames.push_back(frame);
        }
    }
    return frames;
}

TEST(LocalPeerFrames, EverySplitOfAStreamGivesTheSameFrames) {
    const QByteArray stream = QtLocalPeer::encodeFrame(false, "first") + QtLocalPeer::encodeFrame(true, "") +
                              QtLocalPeer::encodeFrame(true, QByteArray("a\0b", 3)) +
                              QtLocalPeer::encodeFrame(false, QString::fromUtf8("ünï").toUtf8());
    const std::vector<ReadFrame> expected{
        {false, "first"}, {true, ""}, {true, QByteArray("a\0b", 3)}, {false, QString::fromUtf8("ünï").toUtf8()}};
    ASSERT_EQ(readFrames({stream}), expected);
    for (int first = 0; first <= stream.size(); ++first) {
        for (int second = first; second <= stream.size(); ++second) {
            const auto frames = readFrames({stream.left(first), stream.mid(first, second - first), stream.mid(second)});
            ASSERT_EQ(frames, expected) << "split at " << first << " and " << second;
        }
    }
    EXPECT_EQ(QtLocalPeer::decodePayload(QByteArray("a\0b", 3)), "a");
}

TEST(LocalPeerFrames, LengthAboveTheBoundIsRefusedOnceItsHeaderIsRead) {
    bool refused = false;
    const QByteArray atBound = QtLocalPeer::encodeFrame(false, "").left(1) + QByteArray::fromHex("01000000");
    EXPECT_TRUE(readFrames({atBound}, &refused).empty());
    EXPECT_FALSE(refused) << "exactly the bound is allowed";
    const QByteArray above = QByteArray::fromHex("0001000001") + "xyz";
    EXPECT_TRUE(readFrames({above.left(3), above.mid(3)}, &refused).empty());
    EXPECT_TRUE(refused);
}

class LocalPeerTest : public ::testing::Test {
protected:
    void SetUp() override { Fixture::application(); }

    QString id() const {
        return QStringLiteral("PeerTest ") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }
    Fixture::Child startPeerChild() { return Fixture::Child(kTestPeer, {id()}); }
    QString socketPath(const QtLocalPeer& peer) const { return temp.path() + "/" + peer.socketName(); }

    Fixture::PrivateTempFolder temp;
};

TEST_F(LocalPeerTest, OwnershipPassesToTheNextProcessWhenTheOwnerQuits) {
    auto first = std::make_unique<Fixture::Child>(kTestPeer, QStringList{id()});
    ASSERT_EQ(first->ask("running", "running"), "running 0");

    QtLocalPeer peer(nullptr, id());
    EXPECT_TRUE(peer.isClient());
    Fixture::Child second = startPeerChild();
    EXPECT_EQ(second.ask("running", "running"), "running 1");

    EXPECT_EQ(first->quit(), 0);
    first.reset();
    EXPECT_FALSE(peer.isClient()) << "the name is free once its owner has quit";
    EXPECT_FALSE(peer.isClient()) << "and stays with the peer that claimed it";
    EXPECT_EQ(second.ask("running", "running"), "running 1");

    // The new owner takes an acknowledged message from the other process.
    QStringList received;
    QObject::connect(&peer, &QtLocalPeer::messageReceived, [&](const QString& m) { received << m; });
    second.command("send " + QByteArray("--open /music/a b.mp3").toPercentEncoding());
    EXPECT_EQ(second.take("sent"), "sent 1");
    EXPECT_EQ(received, QStringList{"--open /music/a b.mp3"});
    EXPECT_EQ(second.quit(), 0);
}

TEST_F(LocalPeerTest, SocketLeftByAKilledOwnerIsReplacedOnlyByTheNextOwner) {
    auto crashed = std::make_unique<Fixture::Child>(kTestPeer, QStringList{id()});
    ASSERT_EQ(crashed->ask("running", "running"), "running 0");

    QtLocalPeer peer(nullptr, id());
    ASSERT_TRUE(QFile::exists(socketPath(peer)));
    EXPECT_TRUE(peer.isClient());
    EXPECT_TRUE(QFile::exists(socketPath(peer))) << "a client must not remove the owner's socket";
    EXPECT_TRUE(peer.sendMessage("to the first owner", 2000, true));
    EXPECT_EQ(crashed->takeText("received"), "to the first owner");

    crashed->kill();
    crashed.reset();
    ASSERT_TRUE(QFile::exists(socketPath(peer))) << "the killed owner leaves its socket file";

    EXPECT_FALSE(peer.sendMessage("claims the name", 2000, true)) << "the send finds the name free and claims it";
    QStringList received;
    QObject::connect(&peer, &QtLocalPeer::messageReceived, [&](const QString& m) { received << m; });
    Fixture::Child next = startPeerChild();
    EXPECT_EQ(next.ask("running", "running"), "running 1");
    next.command("send after%20the%20crash");
    EXPECT_EQ(next.take("sent"), "sent 1");
    EXPECT_EQ(received, QStringList{"after the crash"});
}

TEST_F(LocalPeerTest, FramesOfOneSenderArriveInOrderAcknowledgedOrNot) {
    Fixture::Child owner = startPeerChild();
    ASSERT_EQ(owner.ask("running", "running"), "running 0");

    QtLocalPeer peer(nullptr, id());
    const QStringList messages{"first line", QString::fromUtf8("zweite Zeile – ü"), "", "fourth"};
    for (const QString& message : messages)
        EXPECT_TRUE(peer.sendMessage(message, 2000, false)) << message.toStdString();
    EXPECT_TRUE(peer.sendMessage("acknowledged", 2000, true));
    // The empty message goes on the wire as an empty frame, which sets nothing in motion.
    for (const QString& message : messages) {
        if (!message.isEmpty()) {
            EXPECT_EQ(owner.takeText("received"), message);
        }
    }
    EXPECT_EQ(owner.takeText("received"), "acknowledged");
    EXPECT_EQ(owner.quit(), 0);
}

TEST_F(LocalPeerTest, OwnerClosesAConnectionThatAnnouncesAnOversizedFrame) {
    Fixture::Child owner = startPeerChild();
    ASSERT_EQ(owner.ask("running", "running"), "running 0");

    QLocalSocket raw;
    raw.connectToServer(QtLocalPeer::serverPathFor(temp.path(), QtLocalPeer::socketNameFor(id())));
    ASSERT_TRUE(raw.waitForConnected(Fixture::kWaitMs));
    raw.write(frame(1, "abc", QtLocalPeer::kMaxMessageBytes + 1));
    ASSERT_TRUE(raw.waitForBytesWritten(Fixture::kWaitMs));
    EXPECT_TRUE(Fixture::waitUntil([&] { return raw.state() == QLocalSocket::UnconnectedState; }));
    const QString error = owner.take("log ");
    EXPECT_TRUE(error.contains(" E QtLocalPeer : messageTooLong : ")) << error.toStdString();
    EXPECT_TRUE(error.contains("length = 16777217 , limit = 16777216")) << error.toStdString();
    EXPECT_FALSE(raw.bytesAvailable() > 0) << "no acknowledgement for a refused frame";

    // The owner goes on serving others.
    QtLocalPeer peer(nullptr, id());
    EXPECT_TRUE(peer.sendMessage("still served", 2000, true));
    EXPECT_EQ(owner.takeText("received"), "still served");

    // A sender never puts such a frame on the wire.
    Fixture::LineCatcher catcher;
    EXPECT_FALSE(peer.sendMessage(QString(int(QtLocalPeer::kMaxMessageBytes) + 1, QLatin1Char('x')), 2000, false));
    EXPECT_TRUE(catcher.any("messageTooLong"));
    EXPECT_EQ(owner.quit(), 0);
}

TEST_F(LocalPeerTest, AcknowledgedSendFailsWhenTheOwnerDoesNotAnswerInTime) {
    // Two peers of one process exclude each other like two processes; the owner's event loop does
    // not run while the sender waits, so no "ack" can come.
    QtLocalPeer owner(nullptr, id());
    ASSERT_FALSE(owner.isClient());
    QtLocalPeer sender(nullptr, id());
    ASSERT_TRUE(sender.isClient());
    EXPECT_FALSE(sender.sendMessage("unanswered", 100, true));
    EXPECT_FALSE(sender.ownerHoldsMessages()) << "an owner that says nothing may hang";

    QStringList received;
    QObject::connect(&owner, &QtLocalPeer::messageReceived, [&](const QString& m) { received << m; });
    EXPECT_TRUE(Fixture::waitUntil([&] { return received.size() == 1; }));
    EXPECT_EQ(received, QStringList{"unanswered"});
}

// An owner that runs its loop before it can act on a message (a start that repairs its store) holds
// its messages: it takes them and says so, but acknowledges and delivers none, also one whose sender
// has gone since; a sender tells it from an owner that hangs (which says nothing) and does not send
// its message twice. Let go, the owner delivers each once, from its next loop turn.
TEST_F(LocalPeerTest, HeldMessagesWaitUnansweredUntilLetGoAndTheSenderIsToldSo) {
    QtLocalPeer owner(nullptr, id());
    ASSERT_FALSE(owner.isClient());
    QStringList received;
    QObject::connect(&owner, &QtLocalPeer::messageReceived, [&](const QString& m) { received << m; });
    owner.holdMessages(true);
    {
        QtLocalPeer gone(nullptr, id());
        ASSERT_TRUE(gone.isClient());
        EXPECT_FALSE(gone.sendMessage("from one gone", 100, true));
        EXPECT_TRUE(Fixture::waitUntil([&] { return owner.hasHeldMessages(); })) << "the owner took the connection";
    }
    QtLocalPeer sender(nullptr, id());
    ASSERT_TRUE(sender.isClient());
    // The owner's loop runs only in the test's waits: its answer comes after the send gave up.
    EXPECT_FALSE(sender.sendMessage("held", 100, true));
    EXPECT_TRUE(Fixture::waitUntil([&] { return sender.ownerHoldsMessages(); })) << "the owner says that it holds it";
    EXPECT_FALSE(sender.sendMessage("held", 100, true)) << "and it is not sent twice";
    EXPECT_TRUE(received.isEmpty());

    owner.holdMessages(false);
    EXPECT_FALSE(owner.hasHeldMessages());
    EXPECT_TRUE(Fixture::waitUntil([&] { return received.size() == 2; }));
    EXPECT_EQ(received, (QStringList{"from one gone", "held"})) << "each frame once, though its sender has gone";
    EXPECT_TRUE(Fixture::waitUntil([&] { return sender.sendMessage("taken", 100, true); }))
        << "let go, the owner answers again";
}

// How the owner reads what arrives on one connection, chunk by chunk: each chunk reaches the owner
// (and is read by it) before the next is written.
struct FrameCase {
    const char* name;
    QList<QByteArray> chunks;
    bool closeAfter;
    QStringList delivered;
    QByteArray acknowledgements;
    const char* loggedEvent;  // nullptr: none
    bool ownerCloses;
};

TEST_F(LocalPeerTest, OwnerReadsFramesFromArbitraryChunks) {
    const QByteArray hello = frame(1, "hello");
    const QByteArray three = frame(0, "a") + frame(0, "bb") + frame(1, "ccc");
    const FrameCase cases[] = {
        {"header split after its first byte, payload in two", {hello.left(1), hello.mid(1, 6), hello.mid(7)},
         false, {"hello"}, "ack", nullptr, false},
        {"three frames in one write", {three}, false, {"a", "bb", "ccc"}, "ack", nullptr, false},
        // An empty frame carries no message, but an acknowledged one is still answered.
        {"zero length, acknowledged", {frame(1, "")}, false, {}, "ack", nullptr, false},
        {"zero length, not acknowledged", {frame(0, "") + frame(0, "next")}, false, {"next"}, "", nullptr, false},
        {"zero byte ends the text", {frame(0, QByteArray("ab\0cd", 5))}, false, {"ab"}, "", nullptr, false},
        {"cut in the payload", {frame(1, "whole"), frame(1, "0123456789").left(9)}, true, {"whole"}, "ack",
         "partialMessageDropped", false},
        {"cut in the header", {frame(0, "x").left(3)}, true, {}, "", "partialMessageDropped", false},
        {"length above the bound", {frame(0, "", QtLocalPeer::kMaxMessageBytes + 1)}, false, {}, "",
         "messageTooLong", true},
    };
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.name);
        // What the owner's signals write outlives the owner, whose end closes its connection.
        QStringList received;
        int reads = 0;
        bool ownerClosed = false;
        QtLocalPeer owner(nullptr, id());
        ASSERT_FALSE(owner.isClient());
        QObject::connect(&owner, &QtLocalPeer::messageReceived, [&](const QString& m) { received << m; });
        Fixture::LineCatcher catcher;

        QLocalSocket client;
        client.connectToServer(owner.serverPath());
        ASSERT_TRUE(client.waitForConnected(Fixture::kWaitMs));
        ASSERT_TRUE(Fixture::waitUntil([&] { return acceptedConnection(owner) != nullptr; }));
        QLocalSocket* accepted = acceptedConnection(owner);
        QObject::connect(accepted, &QLocalSocket::readyRead, [&] { ++reads; });
        QObject::connect(accepted, &QLocalSocket::disconnected, [&] { ownerClosed = true; });

        for (const QByteArray& chunk : c.chunks) {
            const int before = reads;
            client.write(chunk);
            ASSERT_TRUE(client.waitForBytesWritten(Fixture::kWaitMs));
            ASSERT_TRUE(Fixture::waitUntil([&] { return reads > before || ownerClosed; }));
        }
        if (c.closeAfter) {
            client.disconnectFromServer();
            EXPECT_TRUE(Fixture::waitUntil([&] { return catcher.any(c.loggedEvent); }));
        }
        if (c.ownerCloses) {
            EXPECT_TRUE(Fixture::waitUntil([&] { return client.state() == QLocalSocket::UnconnectedState; }));
        }

        EXPECT_EQ(received, c.delivered);
        // The owner writes its "ack" before it emits the message, so it is there to read by now.
        client.waitForReadyRead(0);
        EXPECT_EQ(client.readAll(), c.acknowledgements);
        EXPECT_EQ(catcher.any("partialMessageDropped"), c.loggedEvent == QByteArray("partialMessageDropped"));
        EXPECT_EQ(catcher.any("messageTooLong"), c.loggedEvent == QByteArray("messageTooLong"));
    }
}

}  // namespace
