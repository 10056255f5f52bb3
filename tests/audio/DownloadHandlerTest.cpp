// The writer of one progressive download: the status line, the body in its file, write failures,
// and the statistics it reports at most once per interval (time given by a hand-moved clock).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cstring>
#include <string>

#include "AudioTestSupport.h"
#include "Util/src/FileSystemUtility.h"
#include "audio/DownloadHandler.h"
#include "support/RecordCatcher.h"

namespace {

using Vorlyn::UrlRequestStats;
using Vorlyn::Audio::DownloadHandler;
using TestSupport::RecordCatcher;

// One millisecond in the unit of the test clock, so 250 * kMs is the moment 250 ms after the
// start.
constexpr int64_t kMs = 1000000;  // nanoseconds

// Time stands still at 0 unless a test assigns `now`. Handlers are locals of the test bodies, so
// they are gone before the fixture whose `now` their clock reads.
class DownloadHandlerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_folder.isValid()); }
    QString folder() const { return m_folder.path(); }
    // The header block as the library passes it: NUL-terminated lines, status line first.
    static std::string headers(const std::string& statusLine) {
        // The NULs are added as counted strings because a "\0" literal would append nothing. The
        // last two end the final line and then the block.
        return statusLine + std::string(1, '\0') + "Content-Length: 10" + std::string(2, '\0');
    }
    int64_t now = 0;
    // Reads `now` at each call through the captured fixture, so a handler built earlier sees every
    // later change of it.
    UrlRequestStats::Clock clock() {
        return [this] { return UrlRequestStats::TimePoint(std::chrono::nanoseconds(now)); };
    }

private:
    QTemporaryDir m_folder;
};

TEST_F(DownloadHandlerTest, TheStatusComesFromAStatusLineOfTheExpectedFormOnly) {
    const struct {
        const char* line;
        uint status;
    } cases[] = {
        {"HTTP/1.1 206 Partial Content", 206},
        {"HTTP/1.0 404 Not Found", 404},
        {"HTTP/1.1 200 ", 200},            // an empty reason phrase after the space
        {"HTTP/1.1 200", 0},               // no reason phrase
        {"HTTP/2 200 OK", 0},
        {"HTTP/2.0 200 OK", 0},
        {"http/1.1 200 OK", 0},            // lower case
        {"HTTP/1.1 2000 OK", 0},
        {"HTTP/1.1 20x OK", 0},
        {"", 0},
    };
    for (const auto& c : cases) {
        DownloadHandler handler("key", 250, nullptr, clock());
        RecordCatcher records;
        const std::string block = headers(c.line);
        // A length of 0 with a non-null pointer marks the header block. Its size is not passed on,
        // so its end shows only in its NULs.
        handler.handleData(block.data(), 0);
        EXPECT_EQ(handler.getHttpStatus(), c.status) << c.line;
        EXPECT_EQ(records.events("cantParseStatus").size(), c.status ? 0u : 1u) << c.line;
        // The headers are recorded once whether or not the status could be parsed, with the status
        // line alone as text and the key only as its hash.
        const auto got = records.events("gotHeaders");
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got.front().comment(), QString::fromLatin1(c.line));
        EXPECT_EQ(got.front().metadata().value("key").toString(), hashStringFnv1("key"));
    }
}

TEST_F(DownloadHandlerTest, TheBodyLandsInANewStreamFileThatCloseKeepsAndRemoveDeletes) {
    DownloadHandler handler("key", 250, nullptr, clock());
    ASSERT_TRUE(handler.createFile(folder()));
    const QString name = handler.getFileName();
    EXPECT_TRUE(name.startsWith(folder() + "/"));
    EXPECT_TRUE(name.endsWith(".stream"));
    const std::string status = headers("HTTP/1.1 200 OK");
    handler.handleData(status.data(), 0);
    handler.handleData("abc", 3);
    handler.handleData("defg", 4);
    // A null pointer ends the download, unlike the header call above, which also has length 0.
    handler.handleData(nullptr, 0);
    handler.close();
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The two blocks of 3 and 4 bytes stand in order, and the header text is not part of the body.
    EXPECT_EQ(file.readAll(), QByteArray("abcdefg"));
    // Closed before the removal, since some platforms refuse to delete a file that is still open.
    file.close();
    EXPECT_FALSE(handler.hasWriteFailed());
    handler.remove();
    EXPECT_FALSE(QFile::exists(name));
}

TEST_F(DownloadHandlerTest, WithoutAFileRemoveDeletesNothing) {
    const QString other = folder() + "/keep.stream";
    QFile keep(other);
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.close();
    DownloadHandler handler("key", 250, nullptr, clock());
    // The parent folder does not exist either, so no file can be created and the handler has none
    // to remove.
    EXPECT_FALSE(handler.createFile(folder() + "/missing/deeper"));
    handler.remove();
    EXPECT_TRUE(QFile::exists(other));
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files).size(), 1);
}

TEST_F(DownloadHandlerTest, EveryShortWriteIsReportedAndTheDownloadGoesOn) {
    DownloadHandler handler("key", 250, nullptr, clock());
    ASSERT_TRUE(handler.createFile(folder()));
    QSignalSpy errors(&handler, &DownloadHandler::writeError);
    const std::string block(4096, 'x');
    {
        // The first block ends at 4096. The second would end at 8192, so at most 1904 bytes of it
        // fit, and nothing of the later two. The limit is lifted with this scope, before the
        // download ends.
        TestSupport::FileSizeLimit limit(6000);  // the disk fills up during the second block
        for (int i = 0; i < 4; ++i) handler.handleData(block.data(), static_cast<uint32_t>(block.size()));
    }
    handler.handleData(nullptr, 0);
    EXPECT_TRUE(handler.hasWriteFailed());
    ASSERT_EQ(errors.size(), 3);  // the second, third and fourth block
    EXPECT_NE(errors.back().front().toInt(), 0);  // the file's error once nothing could be written
    EXPECT_LE(QFile(handler.getFileName()).size(), 6000);
}

TEST_F(DownloadHandlerTest, StatisticsAreReportedAtMostOncePerInterval) {
    DownloadHandler handler("key", 250, nullptr, clock());
    ASSERT_TRUE(handler.createFile(folder()));
    QSignalSpy reports(&handler, &DownloadHandler::dataReceived);
    const std::string block(1000, 'x');
    // The clock is moved before the call because the handler takes the time while it handles the
    // block.
    auto feed = [&](int64_t atMs) {
        now = atMs * kMs;
        handler.handleData(block.data(), static_cast<uint32_t>(block.size()));
    };
    feed(10);
    feed(249);
    EXPECT_EQ(reports.size(), 0);  // all within the first interval
    // Exactly 250 ms since the start is enough for a report, and the block that triggers it is
    // counted: 3 blocks of 1000 bytes make 3000.
    feed(250);
    ASSERT_EQ(reports.size(), 1);
    auto stats = reports.at(0).at(0).value<UrlRequestStats>();
    EXPECT_EQ(stats.totalBytes(), 3000u);
    EXPECT_EQ(stats.duration(), 250);
    // The next interval runs from the report at 250, so these two blocks, 150 and 249 ms later,
    // are still too early.
    feed(400);
    feed(499);
    EXPECT_EQ(reports.size(), 1);
    now = 10000 * kMs;  // a stall sends nothing until the next block
    EXPECT_EQ(reports.size(), 1);
    // The report covers the blocks at 400, 499 and 10000, and its duration is 10000 - 250 = 9750
    // ms, the stall included.
    feed(10000);
    ASSERT_EQ(reports.size(), 2);
    stats = reports.at(1).at(0).value<UrlRequestStats>();
    EXPECT_EQ(stats.totalBytes(), 3000u);  // only this interval's bytes
    EXPECT_EQ(stats.duration(), 9750);
}

TEST_F(DownloadHandlerTest, AnIntervalOfZeroReportsEveryCall) {
    DownloadHandler handler("key", 0, nullptr, clock());
    QSignalSpy reports(&handler, &DownloadHandler::dataReceived);
    const std::string status = headers("HTTP/1.1 200 OK");
    // The clock stays at 0, so no elapsed time at all already satisfies the interval. The header
    // call and the end call each give a report, without a body or a file.
    handler.handleData(status.data(), 0);
    handler.handleData(nullptr, 0);
    EXPECT_EQ(reports.size(), 2);
}

}  // namespace
