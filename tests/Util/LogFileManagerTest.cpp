#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

#include "ProcessSupport.h"
#include "TempHomeAndLogLines.h"
#include "support/DiskFullTold.h"
#include "support/SmallFileSystem.h"
#include "Util/src/LogFileManager.h"
#include "Util/src/LogStream.h"
#include "Util/src/Storage.h"

using namespace Vorlyn;

namespace {

const QDateTime kRollTime(QDate(2026, 12, 12), QTime(2, 33, 7), Qt::UTC);
const QString kArchiveStem = "TarsekMusic-browser-v4.0.0.1205-261212-023307";

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

class LogFileManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Storage::InitStorageLocations());
        Logging::setProcessTag("Browser");
        manager.setSuffix("browser");
        manager.initPaths();
        manager.setClock([] { return kRollTime; });
    }

    QString logs() const { return Storage::GetLogsLocation(); }
    QString live() const { return logs() + "/TarsekMusic-browser.log"; }
    QStringList archives() const {
        return QDir(logs()).entryList({"*-v*.log"}, QDir::Files, QDir::Name);
    }
    static int headerCount(const QByteArray& text) { return text.count("[SystemInfo]\n"); }

    Fixture::TempHome home;
    LogFileManager manager;
};

TEST_F(LogFileManagerTest, NewFileBeginsWithTheSystemFactsHeader) {
    manager.startNewLogFile();
    ASSERT_EQ(manager.filePath(), live());
    const QString text = QString::fromUtf8(Fixture::readAll(live()));
    const QRegularExpression header(
        "^\\[SystemInfo\\]\n"
        "OsType: win\n"
        "OsVersion: 7\n"
        "NativeBuild: 4\\.0\\.0\\.1205\n"
        "CpuSpeed: -?\\d+\n"
        "CpuType: (x64|x86|Intel Itanium|)\n"
        "RAM: \\d+\n"
        "PrimaryDisk: -1\n"
        "DeviceId: KELQ01[0-9a-f]{40}\n"
        "\n"
        "\\[Logs\\]\n"
        "\\d{6}:\\d{6} VorlynBrowser : I LogFileManager : LogFileStarted : line \\d+, \n");
    EXPECT_TRUE(header.match(text).hasMatch()) << text.toStdString();
}

TEST_F(LogFileManagerTest, LinesFromBeforeTheFileFollowTheHeaderInOrder) {
    manager.log("early one");
    manager.log(LogFileManager::kRollCommand);  // buffered like any line while no file is open
    manager.log("early two");
    manager.startNewLogFile();
    manager.log("after open");
    const QByteArray text = Fixture::readAll(live());
    const int logs = text.indexOf("[Logs]\n");
    const int one = text.indexOf("early one\n");
    const int roll = text.indexOf(LogFileManager::kRollCommand.toUtf8() + "\n");
    const int two = text.indexOf("early two\n");
    const int after = text.indexOf("after open\n");
    EXPECT_TRUE(logs >= 0 && logs < one && one < roll && roll < two && two < after) << text.constData();
    EXPECT_TRUE(archives().isEmpty());
}

TEST_F(LogFileManagerTest, RollsAtTenMebibytesAfterWritingTheLineThatReachesIt) {
    EXPECT_EQ(manager.maxLogSize(), 10u * 1024 * 1024);
    bool rolled = false;
    QObject::connect(&manager, &LogFileManager::logFileRolled, [&] { rolled = true; });
    manager.startNewLogFile();
    const QString filler(1023, 'x');
    int written = 0;
    while (!rolled && written < 20000)
        manager.log(QString("%1 %2").arg(++written, 6, 10, QChar('0')).arg(filler));
    ASSERT_EQ(archives(), QStringList{kArchiveStem + ".log"});
    const QByteArray archived = Fixture::readAll(logs() + "/" + archives().first());
    EXPECT_GE(archived.size(), 10 * 1024 * 1024);
    EXPECT_LT(archived.size(), 10 * 1024 * 1024 + 1031);
    EXPECT_TRUE(archived.endsWith(QString("%1 %2\n").arg(written, 6, 10, QChar('0')).arg(filler).toUtf8()));

    manager.log("next line");
    const QByteArray fresh = Fixture::readAll(live());
    EXPECT_TRUE(fresh.startsWith("[SystemInfo]\n"));
    EXPECT_TRUE(fresh.endsWith("next line\n"));
}

TEST_F(LogFileManagerTest, ZeroMaximumRollsAfterEveryLineWithoutLosingAny) {
    manager.startNewLogFile();
    manager.setMaxLogSize(0);
    for (const char* line : {"first", "second", "third"})
        manager.log(line);
    // Three rolls in one pinned second: each archive gets a name of its own.
    EXPECT_EQ(archives(), (QStringList{kArchiveStem + ".log", kArchiveStem + "_01.log", kArchiveStem + "_02.log"}));
    QByteArray all;
    for (const QString& name : archives())
        all += Fixture::readAll(logs() + "/" + name);
    for (const char* line : {"first\n", "second\n", "third\n"})
        EXPECT_EQ(all.count(line), 1) << line;
    EXPECT_EQ(headerCount(Fixture::readAll(live())), 1);
}

TEST_F(LogFileManagerTest, RollCommandStartsANewFileAndIsNeverWritten) {
    int rolled = 0;
    QObject::connect(&manager, &LogFileManager::logFileRolled, [&] { ++rolled; });
    manager.startNewLogFile();
    manager.log("before");
    manager.log(LogFileManager::kRollCommand);
    manager.log("after");
    EXPECT_EQ(rolled, 1);
    ASSERT_EQ(archives().size(), 1);
    const QByteArray old = Fixture::readAll(logs() + "/" + archives().first());
    const QByteArray current = Fixture::readAll(live());
    EXPECT_TRUE(old.endsWith("before\n"));
    EXPECT_TRUE(current.endsWith("after\n"));
    EXPECT_FALSE(old.contains(":::::ROLLLOGSPLEASE!!!"));
    EXPECT_FALSE(current.contains(":::::ROLLLOGSPLEASE!!!"));
}

TEST_F(LogFileManagerTest, FileWithoutSuffixUsesTheProductName) {
    QCoreApplication::setApplicationName("Something Else");
    LogFileManager plain;
    plain.setClock([] { return kRollTime; });
    plain.startNewLogFile();
    plain.startNewLogFile();
    EXPECT_EQ(plain.filePath(), logs() + "/TarsekMusic.log");
    EXPECT_TRUE(QFile::exists(logs() + "/TarsekMusic-v4.0.0.1205-261212-023307.log"));
}

TEST_F(LogFileManagerTest, StartArchivesThePreviousRunsFile) {
    writeFile(live(), "line of the previous run\n");
    manager.startNewLogFile();
    ASSERT_EQ(archives(), QStringList{kArchiveStem + ".log"});
    EXPECT_EQ(Fixture::readAll(logs() + "/" + archives().first()), "line of the previous run\n");
    EXPECT_TRUE(Fixture::readAll(live()).startsWith("[SystemInfo]\n"));
}

TEST_F(LogFileManagerTest, KeptFileIsAppendedToNotOverwritten) {
    writeFile(live(), "line of the previous run\n");
    manager.disableRoll();
    manager.startNewLogFile();
    manager.log("this run");
    EXPECT_TRUE(archives().isEmpty());
    const QByteArray text = Fixture::readAll(live());
    EXPECT_TRUE(text.startsWith("line of the previous run\n[SystemInfo]\n")) << text.constData();
    EXPECT_TRUE(text.endsWith("this run\n"));

    // A full file that may not be archived keeps growing, without a header per line.
    manager.setMaxLogSize(1);
    manager.log("over the limit");
    manager.log("still appended");
    const QByteArray grown = Fixture::readAll(live());
    EXPECT_TRUE(grown.endsWith("over the limit\nstill appended\n"));
    EXPECT_EQ(headerCount(grown), 1);

    // With rolling off, a roll only closes the file.
    EXPECT_TRUE(manager.rollLogFile());
    EXPECT_FALSE(manager.isFileOpen());
    EXPECT_TRUE(archives().isEmpty());
}

// The archive name of the `n`th file rolled within the second of kRollTime.
QString archiveOfTheSecond(int n) {
    return kArchiveStem + (n == 0 ? QString(".log") : QString("_%1.log").arg(n, 2, 10, QLatin1Char('0')));
}

TEST_F(LogFileManagerTest, ArchivesOfOneSecondSortInTheOrderTheyWereMade) {
    manager.setArchiveBound(1000, 1 << 30);
    manager.startNewLogFile();
    const int rolls = 12;  // past "_09", where counting without padding would sort "_10" before "_2"
    for (int i = 0; i < rolls; ++i) {
        manager.log(QString("file %1").arg(i));
        manager.startNewLogFile();
    }
    const QStringList names = archives();
    ASSERT_EQ(names.size(), rolls);
    for (int i = 0; i < rolls; ++i) {
        EXPECT_EQ(names[i], archiveOfTheSecond(i));
        EXPECT_TRUE(Fixture::readAll(logs() + "/" + names[i]).contains(QString("file %1\n").arg(i).toUtf8())) << i;
    }
}

TEST_F(LogFileManagerTest, AFailedArchiveIsTriedAgainInALaterSecond) {
    QDateTime now = kRollTime;
    manager.setClock([&now] { return now; });
    manager.setArchiveBound(1000, 1 << 30);
    manager.startNewLogFile();
    for (int i = 0; i < LogFileManager::kArchivesPerSecond; ++i)
        writeFile(logs() + "/" + archiveOfTheSecond(i), "older archive\n");
    manager.setMaxLogSize(1);
    manager.log("full, no name free");
    // A name comes free within the same second: no new try before the next second.
    QFile::remove(logs() + "/" + archiveOfTheSecond(7));
    manager.log("same second");
    EXPECT_FALSE(QFile::exists(logs() + "/" + archiveOfTheSecond(7)));

    now = now.addSecs(1);
    manager.log("next second");
    EXPECT_EQ(archives().size(), LogFileManager::kArchivesPerSecond)
        << "rolled under the new second's name: " << archives().join(' ').toStdString();
    const QString rolled = QString(kArchiveStem).replace("023307", "023308") + ".log";
    const QByteArray archived = Fixture::readAll(logs() + "/" + rolled);
    EXPECT_TRUE(archived.contains("full, no name free\n")) << archived.right(200).constData();
    EXPECT_TRUE(archived.endsWith("same second\nnext second\n")) << archived.right(200).constData();
    EXPECT_EQ(headerCount(archived), 2) << "the header of the file and the one of the first failed roll";
    EXPECT_TRUE(Fixture::readAll(live()).startsWith("[SystemInfo]\n"));
}

TEST_F(LogFileManagerTest, LinesAnotherProcessWritesToTheLiveFileCountTowardsTheLimit) {
    manager.startNewLogFile();
    const qint64 start = QFileInfo(live()).size();
    manager.setMaxLogSize(uint(start + 1000));
    {
        QFile other(live());  // another process of the same role, appending to the same file
        ASSERT_TRUE(other.open(QIODevice::WriteOnly | QIODevice::Append));
        other.write(QByteArray(899, 'o') + '\n');
    }
    const QString line(49, 'm');  // 50 bytes with its line feed
    int written = 0;
    while (archives().isEmpty() && written < 40) {
        manager.log(line);
        ++written;
    }
    ASSERT_EQ(archives().size(), 1);
    EXPECT_LT(written, 20) << "rolled only once this process's own lines alone filled the room";
    EXPECT_GE(QFileInfo(logs() + "/" + archives().first()).size(), start + 1000);
}

TEST_F(LogFileManagerTest, KeepsTheLiveFileWhenNoArchiveNameIsFree) {
    manager.startNewLogFile();
    manager.log("must survive");
    for (int i = 0; i < LogFileManager::kArchivesPerSecond; ++i)
        writeFile(logs() + "/" + archiveOfTheSecond(i), "older archive\n");
    manager.setMaxLogSize(1);
    manager.log("over the limit");
    manager.log("still written");
    const QByteArray text = Fixture::readAll(live());
    EXPECT_TRUE(text.contains("must survive\n"));
    EXPECT_TRUE(text.contains("over the limit\n"));
    EXPECT_TRUE(text.endsWith("still written\n"));
    // One failed roll appends one header, not one per line.
    EXPECT_EQ(headerCount(text), 2);
    EXPECT_EQ(Fixture::readAll(logs() + "/" + kArchiveStem + ".log"), "older archive\n");
}

// An archive of this role, as a start at `time` of `version` would have named it.
QString archiveAt(const QDateTime& time, const QString& version = "4.0.0.1205") {
    return QString("TarsekMusic-browser-v%1-%2.log").arg(version, time.toString("yyMMdd-hhmmss"));
}

TEST_F(LogFileManagerTest, EveryStartKeepsOnlyTheNewestArchivesOfItsRole) {
    EXPECT_EQ(LogFileManager::kDefaultMaxArchives, 10);
    EXPECT_EQ(LogFileManager::kDefaultMaxArchiveBytes, 50 * 1024 * 1024);
    QDateTime now = kRollTime;
    manager.setClock([&now] { return now; });
    // What is not this role's archive is never touched, whatever its age.
    const QStringList others = {"TarsekMusic-renderer-v4.0.0.1205-200101-000000.log", "TarsekMusic.log",
                                "TarsekMusic-v4.0.0.1205-200101-000000.log", "notes-v1-200101-000000.log"};
    for (const QString& other : others)
        writeFile(logs() + "/" + other, "not ours\n");
    QStringList made;
    for (int start = 0; start < 15; ++start) {
        manager.startNewLogFile();
        manager.log(QString("start %1").arg(start));
        now = now.addSecs(1);
        made << archiveAt(now);
    }
    manager.startNewLogFile();
    // Fifteen were made; the newest ten are left.
    EXPECT_EQ(archives().filter("-browser-"), made.mid(made.size() - 10));
    for (const QString& other : others)
        EXPECT_EQ(Fixture::readAll(logs() + "/" + other), "not ours\n") << other.toStdString();
    EXPECT_TRUE(Fixture::readAll(logs() + "/" + made.last()).endsWith("start 14\n"));
    EXPECT_TRUE(QFile::exists(live()));
}

TEST_F(LogFileManagerTest, TheBoundCountsBytesAndOrdersArchivesByTheirTimeNotTheirVersion) {
    struct Case {
        const char* what;
        int maxArchives;
        qint64 roomBesidesTheNewArchive;
        // Planted archives: seconds from the roll, version.
        std::vector<std::pair<int, QString>> planted;
        std::vector<int> kept;  // indexes into planted
    };
    const std::vector<Case> cases = {
        {"bytes decide before the count", 10, 250, {{-4, "4.0.0.1205"}, {-3, "4.0.0.1205"}, {-2, "4.0.0.1205"}, {-1, "4.0.0.1205"}}, {2, 3}},
        {"a newer version made earlier is older", 2, 1000, {{-2, "4.1.0.1"}, {-1, "3.9.0.1"}}, {1}},
        {"a clock set back still keeps the archive it makes", 3, 1000, {{-86400, "4.0.0.1205"}, {3600, "4.0.0.1205"}, {7200, "4.0.0.1205"}}, {1, 2}},
        {"the archive it makes stays when it alone is past the size", 10, -1, {{-1, "4.0.0.1205"}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(logs()).removeRecursively();
        QDir().mkpath(logs());
        LogFileManager roles;
        roles.setSuffix("browser");
        roles.initPaths();
        roles.setClock([] { return kRollTime; });
        QStringList planted;
        for (const auto& [seconds, version] : c.planted) {
            planted << archiveAt(kRollTime.addSecs(seconds), version);
            writeFile(logs() + "/" + planted.last(), QByteArray(99, 'a') + '\n');
        }
        writeFile(live(), "the live file\n");
        roles.setArchiveBound(c.maxArchives, QFileInfo(live()).size() + c.roomBesidesTheNewArchive);
        roles.startNewLogFile();
        QStringList expected = {kArchiveStem + ".log"};
        for (int index : c.kept)
            expected << planted[index];
        expected.sort();
        EXPECT_EQ(archives(), expected);
        EXPECT_EQ(Fixture::readAll(logs() + "/" + kArchiveStem + ".log"), "the live file\n");
    }
}

// A disk that fills while the program runs: the lines of that time wait and reach the file in order
// once there is room, whether or not the process logs again (a page that has finished logs
// nothing more, and its last line was lost), also when a new file was started meanwhile; the
// person is told once that the disk is full. They used to be lost, then counted.
TEST_F(LogFileManagerTest, LinesAFullDiskRefusedReachTheFileOnceThereIsRoom) {
    Fixture::application();
    // Room for the held lines of every case besides the archive the new file leaves.
    Fixture::SmallFileSystem disk(logs().toStdString(), "256k");
    ASSERT_TRUE(disk.problem().empty()) << disk.problem();
    Fixture::DiskFullTold told;
    manager.startNewLogFile();
    const struct {
        const char* name;
        int lines;  // logged while the disk is full
        bool newFile;  // a new file is started while the disk is full
        bool logsAgain;  // a line is logged once there is room
    } cases[] = {
        {"one line, then one with room", 1, false, true},
        {"several lines, then nothing", 5, false, false},
        {"a new file started while full", 3, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(disk.fill()) << disk.problem();
        if (c.newFile)
            manager.startNewLogFile();
        // Longer than the room a file's last page may still have on the full file system.
        QStringList held;
        for (int i = 0; i < c.lines; ++i) {
            held << QStringLiteral("while full: %1, line %2 ").arg(c.name).arg(i) + QString(8192, 'x');
            manager.log(held.last());
        }
        disk.empty();
        if (c.logsAgain)
            manager.log(QStringLiteral("with room again"));
        const auto all = [&] { return Fixture::readAll(live()).count(held.last().toUtf8() + '\n') == 1; };
        ASSERT_TRUE(Fixture::waitUntil(all)) << Fixture::readAll(live()).right(300).constData();

        const QByteArray text = Fixture::readAll(live());
        int at = c.newFile ? text.indexOf("[SystemInfo]\n") : 0;
        EXPECT_EQ(headerCount(text), 1);
        for (const QString& line : held) {
            const QByteArray whole = line.toUtf8() + '\n';
            EXPECT_EQ(text.count(whole), 1) << line.left(40).toStdString();
            // Not even a piece of it twice: what the full disk took of it was cut off again.
            EXPECT_EQ(text.count(line.chopped(8192).toUtf8()), 1) << line.chopped(8192).toStdString();
            // Each line on its own, after the one before it (and after the new file's header).
            const int next = text.indexOf('\n' + whole, at);
            EXPECT_GE(next, at) << line.left(40).toStdString();
            at = std::max(next, at);
        }
        EXPECT_FALSE(text.contains("logLinesDropped")) << text.right(300).constData();
        if (c.logsAgain)
            EXPECT_TRUE(text.endsWith(held.last().toUtf8() + "\nwith room again\n")) << text.right(300).constData();
    }
    EXPECT_EQ(told.paths(), QStringList{live()}) << "told once, for every filling";
}

// Lines beyond the buffer while the disk is full are counted; the count stands between the lines
// held and the next line taken.
TEST_F(LogFileManagerTest, LinesBeyondTheBufferOfAFullDiskAreCountedBeforeTheNextLine) {
    Fixture::application();
    Fixture::SmallFileSystem disk(logs().toStdString(), "8m");
    ASSERT_TRUE(disk.problem().empty()) << disk.problem();
    Fixture::DiskFullTold told;
    manager.startNewLogFile();
    ASSERT_TRUE(disk.fill()) << disk.problem();
    const QString line(1023, 'f');
    const int held = LogFileManager::kMaxPendingBytes / 1024;
    for (int i = 0; i < held + 10; ++i)
        manager.log(line);
    disk.empty();
    manager.log(QStringLiteral("with room again"));
    ASSERT_TRUE(Fixture::waitUntil([&] { return Fixture::readAll(live()).endsWith("with room again\n"); }))
        << Fixture::readAll(live()).right(300).constData();
    const QByteArray text = Fixture::readAll(live());
    // The file's last page may have taken a few lines before the disk refused them.
    const QRegularExpressionMatch count =
        QRegularExpression(" : W LogFileManager : logLinesDropped : count = (\\d+) : line ").match(QString::fromUtf8(text));
    ASSERT_TRUE(count.hasMatch()) << text.right(300).constData();
    EXPECT_GT(count.captured(1).toInt(), 0);
    EXPECT_EQ(text.count(line.toUtf8() + '\n') + count.captured(1).toInt(), held + 10);
    const int at = text.indexOf(count.captured(0).toUtf8());
    EXPECT_GT(at, text.lastIndexOf(line.toUtf8() + '\n'));
    EXPECT_GT(text.lastIndexOf("with room again\n"), at);
    EXPECT_EQ(text.count("logLinesDropped"), 1);
}

TEST(LogFileManagerPending, BoundsTheBufferAndCountsWhatItDropped) {
    Fixture::TempHome home;
    LogFileManager manager;  // no storage folders yet: nowhere to write
    manager.setSuffix("renderer");
    const QString line(1023, 'p');
    const int lines = LogFileManager::kMaxPendingBytes / 1024 + 10;
    for (int i = 0; i < lines; ++i)
        manager.log(line);
    EXPECT_FALSE(manager.isFileOpen());

    ASSERT_TRUE(Storage::InitStorageLocations());
    manager.initPaths();
    manager.startNewLogFile();
    const QByteArray text = Fixture::readAll(Storage::GetLogsLocation() + "/TarsekMusic-renderer.log");
    EXPECT_EQ(text.count(line.toUtf8() + "\n"), LogFileManager::kMaxPendingBytes / 1024);
    EXPECT_TRUE(text.contains(" : W LogFileManager : logLinesDropped : count = 10 : line ")) << text.right(300).constData();
}

}  // namespace
