// The page's network module against the stand-in service: downloads through the HTTP client
// (outcomes, progress, the watchdog, pause, aborts, the finishing step) and the device
// credentials handed to the browser's store through DeviceAuth. TID_FILE plays the renderer
// thread: the objects live there and its toolkit events are delivered as the renderer's loop
// task delivers them. The watchdog's second is 50 ms where the watchdog is under test. The stand-in and the engine are the
// program's environment (URLRequestTest.cpp).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QVariantMap>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "CredentialsFixture.h"
#include "ServiceFixture.h"
#include "Util/ProcessSupport.h"
#include "Util/src/FileSystemUtility.h"
#include "Util/src/Logging.h"
#include "net/DeviceAuth.h"
#include "net/DeviceCredentials.h"
#include "net/FileDownload.h"
#include "net/FileDownloadCefHandler.h"
#include "net/HTTPClient.h"
#include "support/RecordCatcher.h"
#include "support/DiskFullTold.h"
#include "support/SmallFileSystem.h"

using namespace Vorlyn;

namespace {

constexpr int kSecondMs = 50;
const QString kDownload = QStringLiteral("https://www.tarsek.com/standin/download?");

// Runs `work` on the page's thread, then delivers the toolkit events posted there.
bool onPage(const std::function<void()>& work) {
    return NetTest::runOn(TID_FILE, [&] {
        work();
        QCoreApplication::sendPostedEvents();
    });
}

// Turns the page's thread until `done` (evaluated there) holds.
bool pageUntil(const std::function<bool()>& done, int timeoutMs = Fixture::kWaitMs) {
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        bool met = false;
        if (!onPage([&] { met = done(); }))
            return false;
        if (met)
            return true;
        if (deadline.hasExpired())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// The bytes the stand-in's download of `size` bytes carries.
QByteArray standinBytes(int size) {
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char(i % 251);
    return bytes;
}

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

QStringList tmpFilesIn(const QString& folder) { return QDir(folder).entryList({"*.tmp"}, QDir::Files); }

// A client on the page's thread with what it told the page; read only on that thread.
class PageClient {
public:
    struct Report {
        uint handle;
        bool success;
        QVariantMap map;
    };
    struct Progress {
        uint handle;
        qint64 sent;
        bool afterEnd;  // the page had heard the transfer's end already
    };

    // `secondMs`: the watchdog's second; shortened only where the watchdog is under test.
    explicit PageClient(int secondMs = 1000) {
        onPage([this, secondMs] {
            m_client = std::make_unique<Api::HTTPClient>(nullptr, secondMs);
            QObject::connect(m_client.get(), &Api::HTTPClient::success,
                             [this](uint id, const QVariantMap& map) { m_reports.push_back({id, true, map}); });
            QObject::connect(m_client.get(), &Api::HTTPClient::failure,
                             [this](uint id, const QVariantMap& map) { m_reports.push_back({id, false, map}); });
            QObject::connect(m_client.get(), &Api::HTTPClient::progress, [this](uint id, qint64 sent, qint64) {
                const bool ended = std::any_of(m_reports.begin(), m_reports.end(), [id](const Report& r) { return r.handle == id; });
                m_progress.push_back({id, sent, ended});
            });
            QObject::connect(m_client.get(), &Api::HTTPClient::networkRequestStopped,
                             [this](uint id) { m_stopped.push_back(id); });
        });
    }
    ~PageClient() {
        onPage([this] { m_client.reset(); });
    }

    uint download(const QString& url, const QString& path, const QVariantMap& parameters = {}) {
        uint handle = 0;
        onPage([&] {
            m_started.start();
            handle = m_client->downloadFile(url, path, parameters);
            // Timed where the transfer emits: the page hears of it through a queued hop whose delay
            // varies, so the times the page sees say nothing of the transfer's own pace.
            for (FileTransfer* transfer : m_client->findChildren<FileTransfer*>())
                QObject::connect(transfer, &FileTransfer::progress, [this, handle](uint id, qint64, qint64) {
                    if (id == handle) m_emittedMs.push_back(m_started.elapsed());
                });
        });
        return handle;
    }
    // Waits for `count` reports; all of them, in arrival order.
    std::vector<Report> reports(size_t count = 1) {
        std::vector<Report> copy;
        pageUntil([&] { return m_reports.size() >= count; });
        onPage([&] { copy = m_reports; });
        return copy;
    }
    // The first report's map.
    QVariantMap outcome() {
        const std::vector<Report> all = reports();
        return all.empty() ? QVariantMap{{"STATUS", "(no report)"}} : all[0].map;
    }
    std::vector<Progress> progress() {
        std::vector<Progress> copy;
        onPage([&] { copy = m_progress; });
        return copy;
    }
    // Waits until the page has heard progress.
    bool heardProgress() {
        return pageUntil([&] { return !m_progress.empty(); });
    }
    // When the last download's transfer emitted each progress, in ms after the download began.
    std::vector<qint64> emittedMs() {
        std::vector<qint64> copy;
        onPage([&] { copy = m_emittedMs; });
        return copy;
    }
    std::vector<uint> stopped() {
        std::vector<uint> copy;
        onPage([&] { copy = m_stopped; });
        return copy;
    }
    void page(const std::function<void(Api::HTTPClient&)>& call) {
        onPage([&] { call(*m_client); });
    }
    // The client's one running download (its toolkit child).
    FileDownload* transfer() {
        FileDownload* found = nullptr;
        onPage([&] { found = m_client->findChild<FileDownload*>(); });
        return found;
    }
    // No transfer is left, so every temporary file has been removed.
    bool drained() {
        return pageUntil([&] { return m_client->findChildren<FileTransfer*>().isEmpty(); });
    }

private:
    std::unique_ptr<Api::HTTPClient> m_client;
    std::vector<Report> m_reports;
    std::vector<Progress> m_progress;
    std::vector<qint64> m_emittedMs;
    std::vector<uint> m_stopped;
    QElapsedTimer m_started;
};

QVariantMap failure(const char* type, const char* errorId) {
    return QVariantMap{{"STATUS", "Error"}, {"type", type}, {"errorId", errorId}};
}

class NetworkLibTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return m_folder.path() + "/" + name; }

    QTemporaryDir m_folder;
};

TEST_F(NetworkLibTest, HandlesCountFrom1001AcrossDownloadsAndUploads) {
    PageClient page;
    uint first = 0, second = 0;
    page.page([&](Api::HTTPClient& client) {
        first = client.downloadFile("http://www.tarsek.com/x", path("x"));
        second = client.uploadFile("https://www.tarsek.com/y", path("y"), {});
    });
    EXPECT_EQ(first, 1001u);
    EXPECT_EQ(second, 1002u);
}

TEST_F(NetworkLibTest, DownloadsReportTheirOutcomeAndLeaveNoTemporaryFile) {
    const struct {
        const char* name;
        QString url;
        QVariantMap expected;  // empty: a success
        int size;
    } cases[] = {
        {"many pieces", kDownload + "size=300000", {}, 300000},
        {"scheme in capitals", "HTTPS://www.tarsek.com/standin/download?size=1000", {}, 1000},
        {"plain http", "http://www.tarsek.com/standin/download?size=1000", failure("Network", "DownloadURLBlocked"), 0},
        {"empty body", kDownload + "size=0", failure("File", "DownloadWriteFailed"), 0},
        {"not found", kDownload + "status=404", failure("Network", "NotFound_404"), 0},
        {"server error", kDownload + "status=500", failure("Network", "InternalServerError_500"), 0},
        {"partial content", kDownload + "status=206", failure("Network", "PartialContent_206"), 0},
        {"cut", kDownload + "size=100000&cutAfter=20000", failure("Network", "ERR_CONNECTION_CLOSED"), 0},
    };
    for (const auto& c : cases) {
        TestSupport::RecordCatcher log;
        PageClient page;
        const QString folder = path(QString("%1/new/chain").arg(c.name));
        const QString target = folder + "/file.bin";
        page.download(c.url, target);
        const QVariantMap outcome = page.outcome();
        ASSERT_TRUE(page.drained()) << c.name;
        EXPECT_TRUE(tmpFilesIn(folder).isEmpty()) << c.name;
        if (!c.expected.isEmpty()) {
            EXPECT_EQ(outcome, c.expected) << c.name << ": " << outcome.value("errorId").toString().toStdString();
            EXPECT_FALSE(QFile::exists(target)) << c.name;
            EXPECT_TRUE(log.events("downloadCompleteRetry").empty()) << c.name << ": never retried";
            continue;
        }
        EXPECT_EQ(outcome.value("STATUS"), "Success") << c.name;
        EXPECT_EQ(outcome.value("savedFile"), QFileInfo(target).absoluteFilePath()) << c.name;
        EXPECT_EQ(contents(target), standinBytes(c.size)) << c.name;
        EXPECT_EQ(outcome.value("md5"), FileSystemUtility::GetFileHash(target)) << c.name;
        EXPECT_EQ(QFileInfo(target).permissions() & (QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther), 0)
            << c.name << ": a download is not made executable";
    }
}

// The disk fills while the body comes in: the download ends at once as a failure that says so,
// and leaves no partial file behind. The failed writes went unseen, and the page was left with
// the last progress it had heard.
TEST_F(NetworkLibTest, ADiskThatFillsDuringTheBodyEndsTheDownloadWithItsReason) {
    const QString folder = path("small disk");
    Fixture::SmallFileSystem disk(folder.toStdString(), "128k");
    ASSERT_TRUE(disk.problem().empty()) << disk.problem();
    TestSupport::RecordCatcher log;
    Fixture::DiskFullTold told;
    PageClient page;
    page.download(kDownload + "size=1000000", folder + "/file.bin");
    const QVariantMap outcome = page.outcome();
    EXPECT_EQ(outcome, failure("File", "NotEnoughSpaceForDownload")) << outcome.value("errorId").toString().toStdString();
    ASSERT_EQ(told.paths().size(), 1) << "the person is told too";
    EXPECT_TRUE(told.paths().front().startsWith(folder + "/")) << told.paths().front().toStdString();
    ASSERT_TRUE(page.drained());
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty()) << QDir(folder).entryList(QDir::Files).join(' ').toStdString();
    EXPECT_TRUE(log.events("downloadCompleteRetry").empty()) << "never retried";
}

// However a download ends, the page hears of it once and nothing after: a progress that came
// after a failure left the page's line at its last percentage for good. Blocks come 300 ms
// apart, so each piece's progress is one the transfer may forward.
TEST_F(NetworkLibTest, NothingOfADownloadReachesThePageAfterItsEnd) {
    enum class End { DiskFills, PageAborts, BodyCompletes };
    const struct {
        const char* name;
        End end;
        int size;
        QVariantMap expected;  // empty: a success
    } cases[] = {
        {"the disk fills", End::DiskFills, 1000000, failure("File", "NotEnoughSpaceForDownload")},
        {"the page aborts", End::PageAborts, 1000000, failure("File", "UserCancelled")},
        {"the body completes", End::BodyCompletes, 65536, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = path(QString("ends/%1").arg(c.name));
        Fixture::SmallFileSystem disk(folder.toStdString(), "1m");
        ASSERT_TRUE(disk.problem().empty()) << disk.problem();
        Fixture::DiskFullTold told;
        PageClient page;
        const uint handle = page.download(kDownload + QString("size=%1&pace=300").arg(c.size), folder + "/file.bin");
        ASSERT_TRUE(page.heardProgress());
        if (c.end == End::DiskFills)
            ASSERT_TRUE(disk.fill()) << disk.problem();
        if (c.end == End::PageAborts)
            page.page([handle](Api::HTTPClient& client) { client.abortTransfer(handle); });
        const QVariantMap outcome = page.outcome();
        if (c.expected.isEmpty())
            EXPECT_EQ(outcome.value("STATUS"), "Success");
        else
            EXPECT_EQ(outcome, c.expected) << outcome.value("errorId").toString().toStdString();
        // Gone, the transfer has nothing left on its way to the page.
        ASSERT_TRUE(page.drained());
        EXPECT_EQ(page.reports().size(), 1u) << "one end";
        for (const PageClient::Progress& p : page.progress())
            EXPECT_FALSE(p.afterEnd) << "progress to " << p.sent << " bytes after the end";
    }
}

// The request client tells a failure and the progress of the same piece in one turn, so the
// progress reaches the transfer behind the failure; it is not passed on.
TEST_F(NetworkLibTest, AProgressQueuedBehindAFailureIsNotPassedOn) {
    PageClient page;
    page.download(kDownload + "size=100000&stallAfter=16384", path("queued/file.bin"));
    // Started after the transfer's own interval began, so it never reads more than that one.
    QElapsedTimer since;
    since.start();
    FileDownload* transfer = page.transfer();
    ASSERT_NE(transfer, nullptr);
    ASSERT_TRUE(pageUntil([&] { return since.elapsed() > FileDownload::kProgressIntervalMs; }))
        << "a progress now would be one to pass on";
    onPage([&] {
        QMetaObject::invokeMethod(transfer, "workerFailure", Qt::DirectConnection,
                                  Q_ARG(NetworkError::ErrorType, NetworkError::File),
                                  Q_ARG(QString, "DownloadHandlerWriteFailed"));
        QMetaObject::invokeMethod(transfer, "workerProgress", Qt::DirectConnection, Q_ARG(qint64, 16384),
                                  Q_ARG(qint64, 100000));
    });
    EXPECT_EQ(page.outcome(), failure("File", "DownloadHandlerWriteFailed"));
    ASSERT_TRUE(page.drained());
    EXPECT_TRUE(page.progress().empty());
}

TEST_F(NetworkLibTest, ADownloadTakesItsFoldersModeButNeverMoreThanTheFileCreationMaskAllows) {
    // A folder everyone may write (a shared downloads folder, /tmp) must not give a file everyone
    // may change; what the mask allows, the folder's mode still decides.
    const struct {
        const char* name;
        mode_t folderMode;
        mode_t mask;
        mode_t fileMode;
    } cases[] = {
        {"shared folder, usual mask", 01777, 022, 0644},
        {"shared folder, group mask", 01777, 002, 0664},
        {"shared folder, private mask", 01777, 077, 0600},
        {"private folder", 0700, 022, 0600},
        {"group folder, group mask", 0770, 002, 0660},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = path(QString("modes/%1").arg(c.name));
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), c.folderMode), 0);
        const mode_t previous = ::umask(c.mask);
        PageClient page;
        page.download(kDownload + "size=1000", folder + "/file.bin");
        const QVariantMap outcome = page.outcome();
        ::umask(previous);
        ASSERT_EQ(outcome.value("STATUS"), "Success");
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(folder + "/file.bin").constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.fileMode);
    }
}

TEST_F(NetworkLibTest, ABlockedUrlStillGetsAHandleAndIsStoppedWithoutARequest) {
    PageClient page;
    const uint handle = page.download("http://www.tarsek.com/standin/scripted/blocked?answer=200:x", path("b/file"));
    EXPECT_EQ(page.outcome(), failure("Network", "DownloadURLBlocked"));
    EXPECT_EQ(page.stopped(), std::vector<uint>{handle});
    EXPECT_EQ(NetTest::standinHits("blocked"), 0);
    EXPECT_FALSE(QDir(path("b")).exists()) << "no folder and no temporary file made";
}

TEST_F(NetworkLibTest, ProgressReachesThePageAtMostEvery250Ms) {
    {
        // One piece: when it came within 250 ms of the request, nothing is forwarded.
        TestSupport::RecordCatcher log;
        PageClient fast;
        fast.download(kDownload + "size=1000", path("fast"));
        EXPECT_EQ(fast.outcome().value("STATUS"), "Success");
        const std::vector<Logging::OpEvent> firstData = log.events("msecToRecieveDownloadData");
        ASSERT_EQ(firstData.size(), 1u);
        if (firstData[0].metadata().value("msec").toLongLong() < 250) {
            EXPECT_TRUE(fast.progress().empty());
        }
    }

    PageClient slow;
    slow.download(kDownload + "size=327680&pace=40", path("slow"));
    EXPECT_EQ(slow.outcome().value("STATUS"), "Success");
    const std::vector<PageClient::Progress> progress = slow.progress();
    const std::vector<qint64> emitted = slow.emittedMs();
    ASSERT_FALSE(progress.empty());
    ASSERT_EQ(emitted.size(), progress.size()) << "every progress the transfer let through reached the page";
    EXPECT_GE(emitted[0], 250);
    for (size_t i = 1; i < progress.size(); ++i) {
        // Counted in whole milliseconds on both sides.
        EXPECT_GE(emitted[i] - emitted[i - 1], 249);
        EXPECT_GT(progress[i].sent, progress[i - 1].sent);
    }
}

TEST_F(NetworkLibTest, TheWatchdogKillsAStallUnlessPaused) {
    // A stall is killed after the page's time-out (here 4 x 50 ms).
    {
        PageClient page(kSecondMs);
        page.download(kDownload + "size=100000&stallAfter=16384", path("stall"), {{"timeout", 4}});
        EXPECT_EQ(page.outcome(), failure("Network", "ConnectionTimeout"));
    }
    // Paused, the same stall lives on until the watchdog is resumed.
    {
        TestSupport::RecordCatcher log;
        PageClient page(kSecondMs);
        // Paused in the same turn, so the watchdog's thread gets the start and the stop in order.
        page.page([&](Api::HTTPClient& client) {
            client.downloadFile(kDownload + "size=100000&stallAfter=16384", path("paused"), {{"timeout", 4}});
            client.pauseDownloads();
        });
        EXPECT_FALSE(pageUntil([&] { return !log.events("downloadTimedOut").empty(); }, 40 * kSecondMs));
        page.page([](Api::HTTPClient& client) { client.resumeDownloads(); });
        EXPECT_EQ(page.outcome(), failure("Network", "ConnectionTimeout"));
    }
    // A resume without a pause restarts a live transfer's timer and kills nothing.
    {
        PageClient page(kSecondMs);
        page.download(kDownload + "size=262144&pace=30", path("live"), {{"timeout", 100}});
        for (int i = 0; i < 5; ++i)
            page.page([](Api::HTTPClient& client) { client.resumeDownloads(); });
        EXPECT_EQ(page.outcome().value("STATUS"), "Success");
    }
}

TEST_F(NetworkLibTest, AbortingAllCancelsEachTransferInHandleOrder) {
    PageClient page;
    for (int i = 0; i < 3; ++i)
        page.download(kDownload + "size=100000&stallAfter=16384", path(QString("abort%1").arg(i)));
    bool unknown = true;
    page.page([&](Api::HTTPClient& client) {
        unknown = client.abortTransfer(999);
        client.abortAllTransfers();
    });
    EXPECT_FALSE(unknown);
    const std::vector<PageClient::Report> reports = page.reports(3);
    ASSERT_EQ(reports.size(), 3u);
    for (uint i = 0; i < 3; ++i) {
        EXPECT_EQ(reports[i].handle, 1001 + i);
        EXPECT_EQ(reports[i].map, failure("File", "UserCancelled"));
    }
    EXPECT_TRUE(page.drained());
}

TEST_F(NetworkLibTest, ACancelAfterTheBodyButBeforeFinishingReportsOnce) {
    PageClient page;
    page.download(kDownload + "size=100000&stallAfter=16384", path("late/file"));
    FileDownload* transfer = page.transfer();
    ASSERT_NE(transfer, nullptr);
    // The body's end is already queued when the page cancels: the request is over, so no
    // cancellation follows from the engine.
    onPage([&] {
        transfer->cancel();
        QMetaObject::invokeMethod(transfer, "workerSuccess", Qt::DirectConnection);
    });
    EXPECT_EQ(page.outcome(), failure("File", "UserCancelled"));
    ASSERT_TRUE(page.drained());
    EXPECT_EQ(page.reports().size(), 1u);
    EXPECT_FALSE(QFile::exists(path("late/file")));
    EXPECT_TRUE(tmpFilesIn(path("late")).isEmpty());
}

TEST_F(NetworkLibTest, AnExistingFileIsReplacedOnlyByACompleteCopy) {
    // Overwrite.
    {
        TestSupport::RecordCatcher log;
        PageClient page;
        QFile old(path("over.bin"));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly) && old.write("old") == 3);
        old.close();
        page.download(kDownload + "size=5000", path("over.bin"));
        EXPECT_EQ(page.outcome().value("STATUS"), "Success");
        EXPECT_EQ(contents(path("over.bin")), standinBytes(5000));
        EXPECT_EQ(log.events("downloadOverwrite").size(), 1u);
    }
    // An entry that cannot be replaced: six finishing runs, then the page is told; the entry stays.
    {
        TestSupport::RecordCatcher log;
        PageClient page;
        ASSERT_TRUE(QDir().mkpath(path("taken.bin/inside")));
        page.download(kDownload + "size=5000", path("taken.bin"));
        EXPECT_EQ(page.outcome(), failure("File", "RemoveExistingFileFailed"));
        EXPECT_EQ(log.events("downloadCompleteRetry").size(), 5u);
        EXPECT_EQ(log.events("RemoveExistingFileFailed").size(), 6u);
        EXPECT_TRUE(QDir(path("taken.bin/inside")).exists());
        ASSERT_TRUE(page.drained());
        EXPECT_TRUE(tmpFilesIn(m_folder.path()).isEmpty()) << "no partial copy left beside it";
    }
}

// The finishing step on its own: a body that never reached its file, and a copy that fails beside
// an existing file, which must then be left as it was.
TEST_F(NetworkLibTest, TheFinishingStepKeepsTheExistingFileWhenItCannotCopy) {
    const QString finalPath = path("final.bin");
    QFile old(finalPath);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly) && old.write("old") == 3);
    old.close();
    QFile empty(path("empty.tmp"));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    // A folder passes the size check and cannot be copied.
    ASSERT_TRUE(QDir().mkpath(path("uncopyable")));
    const struct {
        const char* name;
        QString tempPath;
        QString status;
    } cases[] = {
        {"missing", path("missing.tmp"), "DownloadWriteFailed"},
        {"empty", empty.fileName(), "DownloadWriteFailed"},
        {"copy fails", path("uncopyable"), "CopyFileFailed"},
    };
    FileDownload download(1001, kDownload, finalPath, QString(), nullptr);
    for (const auto& c : cases) {
        const QVariantMap expected{{"STATUS", c.status}};
        EXPECT_EQ(download.processDownloadedFile(c.tempPath, finalPath), expected) << c.name;
        EXPECT_EQ(contents(finalPath), "old") << c.name;
        EXPECT_EQ(tmpFilesIn(m_folder.path()), QStringList{"empty.tmp"}) << c.name << ": no partial copy left";
    }
}

TEST(FileDownloadCefHandler, MakesItsFolderChainAndAFileOfItsOwnOrThrows) {
    QTemporaryDir folder;
    const QString chain = folder.path() + "/a/b/c";
    CefRefPtr<FileDownloadCefHandler> first = new FileDownloadCefHandler(QDir(chain));
    CefRefPtr<FileDownloadCefHandler> second = new FileDownloadCefHandler(QDir(chain));
    EXPECT_TRUE(QFile::exists(first->tempFilePath()));
    EXPECT_TRUE(first->tempFilePath().endsWith(".tmp"));
    EXPECT_EQ(QFileInfo(first->tempFilePath()).absolutePath(), chain);
    EXPECT_NE(first->tempFilePath(), second->tempFilePath());

    QFile blocker(folder.path() + "/file");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_THROW(new FileDownloadCefHandler(QDir(folder.path() + "/file/sub")), FileDownloadCefHandler::CreateException);
    EXPECT_FALSE(QFileInfo::exists(folder.path() + "/file/sub"));
}

// The engine counts what it received, not what the file took: once a piece found the disk full,
// its progress and that of every later piece would tell of a download that is over.
TEST(FileDownloadCefHandler, TellsNoProgressOnceAPieceFoundTheDiskFull) {
    QTemporaryDir folder;
    Fixture::SmallFileSystem disk(folder.path().toStdString(), "256k");
    ASSERT_TRUE(disk.problem().empty()) << disk.problem();
    Fixture::DiskFullTold told;
    CefRefPtr<FileDownloadCefHandler> handler = new FileDownloadCefHandler(QDir(folder.path()));
    QStringList failures;
    std::vector<qint64> progress;
    QObject::connect(handler.get(), &FileDownloadCefHandler::failure,
                     [&](NetworkError::ErrorType, const QString& error) { failures << error; });
    QObject::connect(handler.get(), &FileDownloadCefHandler::progress,
                     [&](qint64 received, qint64) { progress.push_back(received); });
    const QByteArray piece(16384, 'x');
    handler->OnDownloadData(nullptr, piece.constData(), size_t(piece.size()));
    handler->OnDownloadProgress(nullptr, piece.size(), 4 * piece.size());
    ASSERT_TRUE(disk.fill()) << disk.problem();
    for (int i = 2; i <= 4; ++i) {
        handler->OnDownloadData(nullptr, piece.constData(), size_t(piece.size()));
        handler->OnDownloadProgress(nullptr, i * piece.size(), 4 * piece.size());
    }
    EXPECT_EQ(failures, QStringList{"NotEnoughSpaceForDownload"});
    EXPECT_EQ(progress, std::vector<qint64>{piece.size()}) << "only the piece the file took";
}

// DeviceAuth's requests reach the browser's credentials handler; TID_FILE plays the renderer.
class DeviceAuthTest : public ::testing::Test {
protected:
    void SetUp() override {
        onPage([this] { m_auth = new Api::DeviceAuth(nullptr, TID_FILE); });
    }
    void TearDown() override {
        onPage([this] { delete m_auth; });
    }
    bool requestsDone() {
        return pageUntil([this] { return m_auth->pendingCredentialRequests() == 0; });
    }
    static std::string storedToken() {
        SecureByteArray token, key;
        DeviceCredentials::getCredentials(token, key);
        return token.toStdString();
    }

    Fixture::CredentialsProfile m_profile;
    NetTest::RegisteredSchemes m_schemes;
    Api::DeviceAuth* m_auth = nullptr;
};

TEST_F(DeviceAuthTest, SavesTheLastPairAndClearsThroughTheBrowser) {
    size_t pending = 0;
    bool has = true;
    onPage([&] {
        m_auth->saveDeviceCredentials("first-token", QString::fromStdString(Fixture::testSigningKey()));
        m_auth->saveDeviceCredentials(QString::fromStdString(Fixture::testDeviceToken()),
                                      QString::fromStdString(Fixture::testSigningKey()));
        pending = m_auth->pendingCredentialRequests();
        has = m_auth->hasDeviceCredentials();
    });
    EXPECT_EQ(pending, 2u);
    EXPECT_FALSE(has) << "the renderer never sees the stores";
    ASSERT_TRUE(requestsDone());
    EXPECT_EQ(storedToken(), Fixture::testDeviceToken());

    onPage([&] { m_auth->clearDeviceCredentials(); });
    ASSERT_TRUE(requestsDone());
    EXPECT_FALSE(DeviceCredentials::hasCredentials());
}

TEST_F(DeviceAuthTest, EndpointFiltersAreDeprecatedAndIgnored) {
    TestSupport::RecordCatcher log;
    QStringList filters{"x"};
    onPage([&] {
        m_auth->setEndpointFilters({"https://*"});
        filters = m_auth->getEndpointFilters();
    });
    EXPECT_TRUE(filters.isEmpty());
    EXPECT_EQ(log.events("setEndpointFiltersDeprecated").size(), 1u);
    EXPECT_EQ(log.events("getEndpointFiltersDeprecated").size(), 1u);
}

TEST_F(DeviceAuthTest, ACompletionAfterTheObjectIsGoneTouchesNothing) {
    TestSupport::RecordCatcher log;
    onPage([&] {
        m_auth->saveDeviceCredentials(QString::fromStdString(Fixture::testDeviceToken()),
                                      QString::fromStdString(Fixture::testSigningKey()));
        delete m_auth;
        m_auth = nullptr;
    });
    // The request's client goes once the request has completed and its clean-up task has run;
    // its INFO record without text follows the one the save began with.
    EXPECT_TRUE(pageUntil([&] {
        int untitled = 0;
        for (const Logging::OpEvent& record : log.of("DeviceAuth"))
            untitled += record.comment().isEmpty() && record.level() == Logging::Info ? 1 : 0;
        return untitled == 2;
    }));
}

}  // namespace
