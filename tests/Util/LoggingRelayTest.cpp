/*
 * Checks the process-wide log object from both sides of a connection between processes. In some
 * cases a helper process owns the logging name and prints what it receives as "frame" lines, which
 * the tests compare with what was logged here. In others no owner is left, or this process is the
 * owner, and the log file and its archives are read back instead. The fixture supplies separate
 * folders and counts rolls. The helper must have said "ready" before init runs, and each case must
 * shut the logger down because the next one uses the same object.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include "ProcessSupport.h"
#include "support/BuildPaths.h"
#include "TempHomeAndLogLines.h"
#include "Util/src/LogStream.h"
#include "Util/src/QtLocalPeer.h"
#include "Util/src/Storage.h"

namespace {

// Where the build put what these tests use.
const QString kTestHelper = Vorlyn::Fixture::qBuildPath(TARSEK_TEST_HELPER_IN_BUILD);

}  // namespace

using namespace Vorlyn;

namespace {

// The flag of -1 marks a frame that never came or did not parse, so a comparison with 0 or 1 fails
// instead of passing by accident.
struct Frame {
    int flag = -1;
    QString text;
};

// The next frame the helper stand-in printed ("frame <flag> <payload percent-encoded>").
Frame takeFrame(Fixture::Child& helper) {
    // Percent-encoding leaves no space in the payload, so a whole frame splits into exactly three
    // parts. A timeout gives a null line, which splits into one part and yields the default frame.
    const QString line = helper.take("frame ");
    const QStringList parts = line.split(QLatin1Char(' '));
    if (parts.size() != 3)
        return {};
    return {parts[1].toInt(), QString::fromUtf8(QByteArray::fromPercentEncoding(parts[2].toUtf8()))};
}

// Finds out by competing for the name: a probe that does not become a client met no other holder.
// The probe is gone when the call returns.
bool nameIsFree() {
    QtLocalPeer probe(nullptr, Logging::kLoggingServiceId);
    return !probe.isClient();
}

// Logging is one object per process: each case sets it up anew and leaves it shut down.
class LogRelayTest : public ::testing::Test {
protected:
    void SetUp() override {
        Fixture::application();
        // Records made before `init` are held and relayed first; the set-up's own are not the subject.
        Logging::instance().setMinLogLevel("error");
        ASSERT_TRUE(Storage::InitStorageLocations());
        Logging::instance().setProcessName("renderer");
        Logging::instance().setMinLogLevel("info");
        // The connection has no receiver object that would end it, and the lambda writes to this
        // fixture while the logger outlives it. The handle is kept so that TearDown can disconnect
        // before anything else.
        m_rolled = QObject::connect(&Logging::instance(), &Logging::logFileRolled, [this] { ++rolled; });
    }
    void TearDown() override {
        QObject::disconnect(m_rolled);
        Logging::instance().deletePeer();
        Logging::instance().shutdown();
    }

    QString logs() const { return Storage::GetLogsLocation(); }
    QString ownFile() const { return logs() + "/TarsekMusic-renderer.log"; }
    // The live file does not match the pattern: "TarsekMusic-renderer.log" has no "-v" in it. Only
    // rolled files are listed, sorted by name.
    QStringList archives() const { return QDir(logs()).entryList({"*-v*.log"}, QDir::Files, QDir::Name); }

    // Both folders are members, so they are in place before SetUp runs and last until after
    // TearDown has shut the logger down.
    Fixture::TempHome home;
    Fixture::PrivateTempFolder temp;
    int rolled = 0;

private:
    QMetaObject::Connection m_rolled;
};

TEST_F(LogRelayTest, LinesGoToTheOwnerAsUnacknowledgedFramesAndNoFileIsWritten) {
    Fixture::Child helper(kTestHelper, {});
    // init decides between relaying and writing a file, so the owner has to be up before it is
    // called.
    ASSERT_EQ(helper.take("ready"), "ready");
    Logging& logging = Logging::instance();
    VORLYN_LOG(Logging::Info, "RelayTest") << "made before logging starts";
    logging.init(true);
    ASSERT_TRUE(logging.isRelaying());

    VORLYN_LOG(Logging::Info, "RelayTest") << "first relayed line";
    // No frame is expected for this line. If it were relayed, it would arrive as the frame after
    // the first one and fail the checks on `second`.
    VORLYN_LOG(Logging::Debug, "RelayTest") << "below the minimum";
    VORLYN_LOG(Logging::Warning, "RelayTest").setEventName("secondLine").addMetadata("n", 2);

    EXPECT_TRUE(takeFrame(helper).text.endsWith(" : made before logging starts")) << "held records go first";
    const Frame first = takeFrame(helper);
    EXPECT_EQ(first.flag, 0);
    EXPECT_TRUE(first.text.contains("Renderer INFO in RelayTest line ")) << first.text.toStdString();
    EXPECT_TRUE(first.text.endsWith(" : first relayed line")) << first.text.toStdString();
    const Frame second = takeFrame(helper);
    EXPECT_EQ(second.flag, 0);
    EXPECT_TRUE(second.text.contains(" VorlynRenderer : W RelayTest : secondLine : function = ")) << second.text.toStdString();
    EXPECT_TRUE(second.text.contains(", n = 2 : line ")) << second.text.toStdString();

    EXPECT_EQ(QDir(logs()).entryList(QDir::Files), QStringList()) << "a relaying process writes no file";
    EXPECT_EQ(helper.quit(), 0);
}

TEST_F(LogRelayTest, RollCommandGoesToTheOwnerOnceWithAnAcknowledgement) {
    Fixture::Child helper(kTestHelper, {});
    ASSERT_EQ(helper.take("ready"), "ready");
    Logging& logging = Logging::instance();
    logging.init(true);
    ASSERT_TRUE(logging.isRelaying());

    logging.startNewLogFile();
    VORLYN_LOG(Logging::Info, "RelayTest") << "after the roll";

    // Frames are taken in order of arrival: the roll command with flag 1, then directly the line
    // logged after it. A command sent twice would stand where that line is expected.
    const Frame roll = takeFrame(helper);
    EXPECT_EQ(roll.flag, 1);
    EXPECT_EQ(roll.text, LogFileManager::kRollCommand);
    EXPECT_TRUE(takeFrame(helper).text.endsWith(" : after the roll")) << "the roll command is sent once";
    EXPECT_TRUE(logging.isRelaying());
    EXPECT_EQ(QDir(logs()).entryList(QDir::Files), QStringList());
    EXPECT_EQ(helper.quit(), 0);
}

// The numbers of the "relayed line <n> " lines in `lines`, in their order.
QList<int> relayedNumbers(const QStringList& lines) {
    // The space after the digits belongs to the match, so a line cut off within its number, such
    // as 12 out of 123, is not counted as another line.
    static const QRegularExpression number(QStringLiteral(" : relayed line (\\d+) "));
    QList<int> numbers;
    for (const QString& line : lines) {
        const QRegularExpressionMatch match = number.match(line);
        if (match.hasMatch())
            numbers << match.captured(1).toInt();
    }
    return numbers;
}

TEST_F(LogRelayTest, LinesQueuedAtExitReachTheOwnerOrTheOwnFile) {
    // A process logs 500 lines of 1 KB, more than the connection holds, while the owner stalls,
    // and exits at once. Every line arrives exactly once, in order: at the owner, or (past the
    // bound on exit) in the process's own file after a record that counts them.
    constexpr int kLines = 500;
    const struct {
        const char* name;
        int stallMs;
        bool ownFileExpected;
    } cases[] = {
        {"the owner busy for a moment", 300, false},
        {"the owner busy beyond the bound", 4000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases share one log folder, so lines left by the first would be counted again in
        // the second.
        QFile::remove(ownFile());
        Fixture::Child helper(kTestHelper, {});
        ASSERT_EQ(helper.take("ready"), "ready");
        Fixture::Child relay(Vorlyn::Fixture::qBuildPath(TARSEK_TEST_RELAY_IN_BUILD),
                             {QString::number(c.stallMs), QString::number(kLines), "1000"});
        ASSERT_EQ(relay.take("relaying"), "relaying 1");
        // The stall is added to the usual wait, which makes 4000 + 30000 = 34000 ms in the second
        // case. Once "closed" is taken, all output printed before it has been collected too.
        ASSERT_EQ(helper.take("closed", c.stallMs + Fixture::kWaitMs), "closed") << "the relaying process let go";
        EXPECT_EQ(relay.quit(), 0);

        QStringList frames;
        // These lines are read without being taken: "ready" and "closed" have already left the
        // collection, while the frames are still in it. Section 2 onwards of "frame 0 abc" is
        // "abc".
        for (const QString& line : helper.lines()) {
            if (line.startsWith("frame "))
                frames << QString::fromUtf8(QByteArray::fromPercentEncoding(line.section(' ', 2).toUtf8()));
        }
        const QStringList written = QString::fromUtf8(Fixture::readAll(ownFile())).split('\n', Qt::SkipEmptyParts);
        const QList<int> relayed = relayedNumbers(frames);
        const QList<int> kept = relayedNumbers(written);
        // The order of this sum matters. The owner must hold the beginning and the file the rest,
        // for example 0 to 199 relayed and 200 to 499 kept. A gap, a duplicate or a swapped line
        // makes the list differ from 0 to 499.
        QList<int> all = relayed + kept;
        QList<int> expected;
        for (int n = 0; n < kLines; ++n)
            expected << n;
        EXPECT_EQ(all, expected) << relayed.size() << " relayed, " << kept.size() << " in the own file";
        if (!kept.isEmpty()) {
            ASSERT_FALSE(written.isEmpty());
            // The count must equal the number of lines found after it. The space behind %1 keeps a
            // count of 300 from passing for 30.
            EXPECT_TRUE(written.first().contains(QString(" : W LogFileManager : logRelayUnfinished : count = %1 ")
                                                     .arg(kept.size())))
                << written.first().toStdString();
        }
        if (c.ownFileExpected) {
            EXPECT_FALSE(kept.isEmpty()) << "the owner stalled past the bound";
        }
        EXPECT_EQ(helper.quit(), 0);
    }
}

TEST_F(LogRelayTest, SwitchesToItsOwnFileWhenTheOwnerHasGone) {
    // Each action is the first use of the logger after the owner's death, so each has to discover
    // the loss by itself. `expectedInFile` is what that action must leave in the log part of the
    // new file.
    struct Case {
        const char* trigger;
        std::function<void()> act;
        const char* expectedInFile;
    };
    const Case cases[] = {
        {"a line", [] { VORLYN_LOG(Logging::Info, "RelayTest") << "first line without an owner"; },
         " : first line without an owner"},
        {"a roll", [] { Logging::instance().startNewLogFile(); }, "loggingOwnerGone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trigger);
        Logging& logging = Logging::instance();
        {
            Fixture::Child helper(kTestHelper, {});
            ASSERT_EQ(helper.take("ready"), "ready");
            logging.init(true);
            ASSERT_TRUE(logging.isRelaying());
            VORLYN_LOG(Logging::Info, "RelayTest") << "while the owner runs";
            // Waiting for the frame proves that the owner had this line before it was killed. Only
            // then does its absence from the file, checked below, show that it was not written
            // twice.
            ASSERT_TRUE(takeFrame(helper).text.endsWith(" : while the owner runs"));
            helper.kill();
        }
        c.act();
        // The event loop does not run between the action and this check, so the switch has to
        // happen within the logging call itself.
        EXPECT_FALSE(logging.isRelaying());
        VORLYN_LOG(Logging::Info, "RelayTest") << "a later line";

        const QByteArray text = Fixture::readAll(ownFile());
        EXPECT_TRUE(text.startsWith("[SystemInfo]\n")) << text.left(200).toStdString();
        // A missing record gives -1, which is never greater than the other index, so the next
        // check also proves that the record exists.
        const int gone = text.indexOf(" : W Logging : loggingOwnerGone : ");
        EXPECT_GT(gone, text.indexOf("[Logs]\n"));
        EXPECT_GT(text.indexOf(c.expectedInFile), text.indexOf("[Logs]\n"));
        EXPECT_GT(text.indexOf(" : a later line\n"), gone);
        EXPECT_FALSE(text.contains("while the owner runs")) << "lines the owner took are not written twice";
        EXPECT_FALSE(text.contains(LogFileManager::kRollCommand.toUtf8()));
        EXPECT_TRUE(nameIsFree()) << "the process gave the name up, as at start-up";

        // The logger is taken down in the same order as in TearDown, so the next pass can call
        // init again. Removing the file keeps this pass's text out of the next pass's checks.
        logging.deletePeer();
        logging.shutdown();
        QFile::remove(ownFile());
    }
}

TEST_F(LogRelayTest, WithoutARuntimeFolderItWritesItsOwnFileInsteadOfRelayingToNobody) {
    // The session gives no runtime folder and none can be made in the user's cache folder (here:
    // the cache folder is a file).
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray cache = qgetenv("XDG_CACHE_HOME");
    // No folder can be created below a regular file, whatever rights the user has. The assertion
    // comes before the environment is changed, so a failure here leaves the variables as they
    // were.
    QFile blocker(temp.path() + "/not-a-folder");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    unsetenv("XDG_RUNTIME_DIR");
    setenv("XDG_CACHE_HOME", QFile::encodeName(blocker.fileName()).constData(), 1);
    Fixture::LineCatcher catcher;

    Logging& logging = Logging::instance();
    logging.init(true);
    // The variables are put back before any check. The fixture has set XDG_RUNTIME_DIR, so it has
    // a value to restore, whereas XDG_CACHE_HOME may have been unset, which a null array tells
    // apart from an empty value.
    setenv("XDG_RUNTIME_DIR", runtime.constData(), 1);
    if (cache.isNull())
        unsetenv("XDG_CACHE_HOME");
    else
        setenv("XDG_CACHE_HOME", cache.constData(), 1);

    EXPECT_FALSE(logging.isRelaying());
    EXPECT_TRUE(catcher.any(" : E RuntimeFolder : runtimeFolderUnavailable : ")) << catcher.lines.join('\n').toStdString();
    VORLYN_LOG(Logging::Info, "RelayTest") << "kept in its own file";
    EXPECT_TRUE(Fixture::readAll(ownFile()).contains(" : kept in its own file\n"));
}

TEST_F(LogRelayTest, OwnFileTakesTheLinesAndRollsOfOtherProcesses) {
    Logging& logging = Logging::instance();
    // With false the process keeps the logging name after init, so the other process finds an
    // owner to connect to. With true the name would be given up.
    logging.init(false);
    ASSERT_FALSE(logging.isRelaying());
    ASSERT_TRUE(QFile::exists(ownFile()));

    Fixture::Child other(Vorlyn::Fixture::qBuildPath(TARSEK_TEST_PEER_IN_BUILD), {Logging::kLoggingServiceId});
    ASSERT_EQ(other.ask("running", "running"), "running 1");
    other.command("send " + QByteArray("relayed by another process").toPercentEncoding());
    EXPECT_EQ(other.take("sent"), "sent 1");
    // "sent 1" comes from the other process and does not show that the line is in the file. The
    // wait also runs this process's event loop while the line is on its way.
    EXPECT_TRUE(Fixture::waitUntil([&] { return Fixture::readAll(ownFile()).contains("relayed by another process\n"); }));

    other.command("send " + LogFileManager::kRollCommand.toUtf8().toPercentEncoding());
    EXPECT_EQ(other.take("sent"), "sent 1");
    EXPECT_TRUE(Fixture::waitUntil([&] { return rolled == 1; }));
    ASSERT_EQ(archives().size(), 1);
    const QByteArray archived = Fixture::readAll(logs() + "/" + archives().first());
    EXPECT_TRUE(archived.contains("relayed by another process\n"));
    const QByteArray live = Fixture::readAll(ownFile());
    EXPECT_TRUE(live.startsWith("[SystemInfo]\n"));
    // The roll command travels as ordinary text but must be acted on, not logged, so it may appear
    // neither in the archive nor in the new file.
    EXPECT_FALSE(archived.contains(LogFileManager::kRollCommand.toUtf8()) ||
                 live.contains(LogFileManager::kRollCommand.toUtf8()));
    EXPECT_EQ(other.quit(), 0);
}

TEST_F(LogRelayTest, WithoutAnOwnerWritesItsOwnFileUntilShutdown) {
    Logging& logging = Logging::instance();
    logging.init(true);
    ASSERT_FALSE(logging.isRelaying());
    EXPECT_TRUE(nameIsFree()) << "with dropPeer the name is free once init returns";
    EXPECT_TRUE(Fixture::readAll(ownFile()).startsWith("[SystemInfo]\n"));

    logging.startNewLogFile();
    EXPECT_EQ(rolled, 1);
    VORLYN_LOG(Logging::Info, "RelayTest") << "in the second file";
    logging.shutdown();
    EXPECT_EQ(rolled, 1) << "the roll at shutdown is no longer forwarded";
    EXPECT_FALSE(QFile::exists(ownFile()));
    // The explicit roll archived the first file and shutdown archived the second, which leaves two
    // archives and no live file.
    ASSERT_EQ(archives().size(), 2);
    EXPECT_TRUE(Fixture::readAll(logs() + "/" + archives().last()).contains(" : in the second file\n") ||
                Fixture::readAll(logs() + "/" + archives().first()).contains(" : in the second file\n"));

    VORLYN_LOG(Logging::Info, "RelayTest") << "after shutdown";
    logging.startNewLogFile();
    const QByteArray fresh = Fixture::readAll(ownFile());
    EXPECT_TRUE(fresh.startsWith("[SystemInfo]\n"));
    // The 7 is the length of "[Logs]\n", so what remains is only the records after that heading.
    const QByteArray logsPart = fresh.mid(fresh.indexOf("[Logs]\n") + 7);
    EXPECT_EQ(logsPart.count('\n'), 1) << "a file started after shutdown holds only its header";
    EXPECT_TRUE(logsPart.contains(" : I LogFileManager : LogFileStarted : "));
    EXPECT_FALSE(fresh.contains("after shutdown"));
}

// Disabling the roll lasts for the rest of the process, so the case runs in a child process.
class LogRelayDisabledRoll : public LogRelayTest {
protected:
    // In the "threadsafe" style the test program is started again for the child and runs this case
    // from its beginning, SetUp included, instead of going on from a bare fork. The style has to
    // be set before EXPECT_EXIT is reached.
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        LogRelayTest::SetUp();
    }
};

TEST_F(LogRelayDisabledRoll, NeitherArchivesNorAsksTheOwner) {
    // A failed expectation inside the child would not reach the parent, so the findings are
    // gathered in two flags and returned as the exit code. With an owner, the line must be the
    // next frame, with no roll command ahead of it. Without one, the file must survive both the
    // roll request and shutdown, and no archive may appear.
    EXPECT_EXIT(
        {
            Logging& logging = Logging::instance();
            bool relayedNoRoll = false;
            {
                Fixture::Child helper(kTestHelper, {});
                helper.take("ready");
                logging.init(true);
                logging.disableLogFileRoll();
                logging.startNewLogFile();
                VORLYN_LOG(Logging::Info, "RelayTest") << "no roll before me";
                relayedNoRoll = logging.isRelaying() && takeFrame(helper).text.endsWith(" : no roll before me");
                helper.quit();
            }
            logging.init(true);
            logging.startNewLogFile();
            VORLYN_LOG(Logging::Info, "RelayTest") << "kept";
            logging.shutdown();
            const bool kept = Fixture::readAll(ownFile()).contains(" : kept\n") && archives().isEmpty();
            std::fprintf(stderr, "relayedNoRoll=%d kept=%d\n", relayedNoRoll, kept);
            std::exit(relayedNoRoll && kept ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
