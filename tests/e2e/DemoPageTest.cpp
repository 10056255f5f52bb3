// The program against the stand-in service, as a user runs it: the web application's start page
// (the demo page) answered with 200, 500, late, not at all, out of reach or redirected outside the
// service; what the page does lands in the logs; the window shows the page in its own colours; the
// main window is shown and raised with the page, or with the load-error page; the user closes the
// window; a later start brings the window back to the front. Every service host resolves to the
// stand-in on loopback, whose certificate the program verifies against the test authority.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrl>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <csignal>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "Util/src/FileSystemUtility.h"
#include "app/ProgramFixture.h"
#include "e2e/ManagedDisplay.h"
#include "e2e/ProgramPaths.h"
#include "e2e/RealWindows.h"
#include "standin/ArtColours.h"
#include "support/BuildPaths.h"
#include "support/LoopbackListener.h"
#include "support/PrivateSessionBus.h"
#include "support/StandinStart.h"

using namespace Vorlyn;
using Fixture::Program;

namespace {

using E2e::kProgram;
using E2e::kObserved;
const QString kStartPage = QStringLiteral("https://www.tarsek.com/gp/tonvik/cloud/mp3/webapp");
// The window shown, in front (where on the screen is the real window test's matter).
const QStringList kShownInFront{QStringLiteral("B:window visible=1 "), QStringLiteral(" foreground=1 ")};

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

// The texts of the dumps in `folder`.
QStringList dumpsIn(const QString& folder) {
    QStringList texts;
    for (const QString& name : QDir(folder).entryList({"*.dmp"}, QDir::Files)) {
        QFile file(folder + "/" + name);
        if (file.open(QIODevice::ReadOnly))
            texts << QString::fromUtf8(file.readAll());
    }
    return texts;
}

// A start page that fails, and how the browser's log says so.
struct FailedStartPage {
    const char* name;
    QStringList standin;
    QStringList client;
    QString rules;        // where the client's hosts resolve; empty: to the stand-in
    QStringList failure;  // the parts of the browser's record of the failure
};

class DemoPageTest : public ::testing::Test {
protected:
    // The stand-in with `options`, listening; the port it printed.
    int startStandin(const QStringList& options = {}) {
        m_standin = std::make_unique<Program>(Fixture::standinRunner(), Fixture::standinArguments(options));
        EXPECT_TRUE(m_standin->waitForLine({"port "})) << "the stand-in listens\n" << m_standin->text();
        const int at = m_standin->findLine({"port "});
        return at < 0 ? 0 : m_standin->lines()[at].mid(5).toInt();
    }
    // The observed program pointed at the stand-in (or where `rules` send it), working in a folder
    // of the test's own (where the page's downloads land).
    std::unique_ptr<Program> startClient(int port, const QStringList& extra = {}, const QString& rules = QString()) {
        const QString before = QDir::currentPath();
        QDir::setCurrent(m_work.path());
        auto client = std::make_unique<Program>(
            kObserved, QStringList{"--host-resolver-rules=" +
                                       (rules.isEmpty() ? QStringLiteral("MAP * 127.0.0.1:%1").arg(port) : rules),
                                   E2e::kExtraCaOption} +
                           extra);
        QDir::setCurrent(before);
        return client;
    }
    // A client on the demo page without steps whose window was closed and whose shutdown waits
    // until the file `release` exists (TARSEK_TEST_RELEASE_FILE stays set for the test).
    std::unique_ptr<Program> startClientClosedAndHeld(int port, const QString& release) {
        qputenv("TARSEK_TEST_RELEASE_FILE", release.toLocal8Bit());
        qputenv("TARSEK_TEST_SCENARIO", "commands");
        std::unique_ptr<Program> client = startClient(port);
        qunsetenv("TARSEK_TEST_SCENARIO");
        EXPECT_TRUE(client->waitForLine({"B:log ", " : I demo : JsConsole : ", "demo finished"}, E2e::kPageRunMs))
            << client->text();
        client->command("hold-shutdown");
        EXPECT_TRUE(client->waitForLine({"B:shutdown held"})) << client->text();
        client->command("close");
        EXPECT_TRUE(client->waitForLine({"B:log ", " : startShutdown : "})) << client->text();
        return client;
    }
    void expectTheLoadErrorPageInAShownWindow(const FailedStartPage& c);
    QImage pictureOfTheWindow(const Program& client);
    QImage pictureOfTheSign(const Program& client);
    // Ends a web process of the client as a crash of it would, by a signal from outside, and waits
    // until the browser has heard of it; the process, or 0 when the client had none that is not in
    // `ended` (the ones ended before, which may linger until they are reaped).
    static qint64 endThePagesProcess(const Program& client, const QList<qint64>& ended = {}) {
        qint64 web = 0;
        Fixture::pollUntil([&] {
            for (qint64 pid : Fixture::webProcessesOf(client.pid()))
                if (!ended.contains(pid))
                    web = pid;
            return web > 0;
        });
        const QStringList heard{"B:log ", " : rendererTerminated : "};
        const int before = client.countLines(heard);
        if (web <= 0 || ::kill(pid_t(web), SIGKILL) != 0)
            return 0;
        EXPECT_TRUE(Fixture::waitUntil([&] { return client.countLines(heard) > before; })) << client.text();
        return web;
    }
    static int endWithKillAll(Program& client) {
        Program killer(kProgram, {"--killAll"});
        EXPECT_EQ(killer.finish(), 0) << killer.text();
        return client.finish();
    }
    // The browser's log records of the main frame's load end, oldest first: "<status> <url>".
    static QStringList loadEnds(const Program& client) {
        QStringList ends;
        for (int i = client.findLine({"B:log ", "loadWebAppStatusCode : "}); i >= 0;
             i = client.findLine({"B:log ", "loadWebAppStatusCode : "}, i + 1)) {
            const QString& line = client.lines()[i];
            const int url = client.findLine({"B:log ", "OnLoadEnd URL: "}, i);
            ends << line.section("httpStatusCode = ", 1).section(' ', 0, 0) + ' ' +
                        (url < 0 ? QString() : client.lines()[url].section("OnLoadEnd URL: ", 1));
        }
        return ends;
    }

    Fixture::Profile profile;
    std::unique_ptr<Program> m_standin;
    QTemporaryDir m_work;
};

TEST_F(DemoPageTest, TheDemoPageLoadsShowsTheWindowAndLogsWhatThePageDid) {
    const int port = startStandin({"--demo-steps", "none"});
    std::unique_ptr<Program> client = startClient(port);
    ASSERT_TRUE(client->waitForLine({"B:log ", " : I demo : JsConsole : ", "demo finished"}, E2e::kPageRunMs))
        << client->text() << "\n" << m_standin->text();
    EXPECT_EQ(loadEnds(*client), QStringList{"200 " + kStartPage});
    EXPECT_TRUE(client->waitForLine(kShownInFront)) << client->text();

    const struct {
        const char* level;
        const char* text;
    } lines[] = {
        {" : I demo : JsConsole : ", "demo: the page runs on www.tarsek.com as Mozilla/5.0 (Windows 7)"},
        {" : I demo : JsConsole : ", "demo: an info line"},
        {" : I demo : JsConsole : ", "demo: a warning line"},
        {" : E demo : JsError : ", "demo: an Error line from the page"},
        {" : I demo : JsConsole : ", "demo: a debug line"},
        // The web application's own page gets the native API, with every module in the table's order.
        {" : I demo : JsConsole : ", "demo: Native 3.0 with the modules nativeAPIVersion Player LoggerLib MediaLib "
                                     "NetworkLib Core LyricsAPI Stations Nuvex SystemLib Wendax FileSystem Upload"},
        {" : I demo : JsConsole : ", "demo: SystemLib says version 4.0.0."},
        {" : I demo : JsConsole : ", "demo: confirm answered true"},
        {" : I demo : JsConsole : ", "demo: prompt answered ''"},
        {" : I demo : JsConsole : ", "demo: XHR to its own host answered 200 {\"service\": \"Tarsek Music stand-in\""},
    };
    int at = 0;
    for (const auto& line : lines) {
        const int found = client->findLine({"B:log ", line.level, line.text}, at);
        EXPECT_GE(found, at) << line.text << "\n" << client->text();
        at = found < 0 ? at : found + 1;
    }
    // Thrown twelve calls deep: the record keeps the ten innermost frames, the throwing one first.
    ASSERT_TRUE(client->waitForLine({"R:log ", " : E demo : JSException : ", "line 15, ",
                                     "Uncaught Error: demo: an uncaught exception twelve calls deep"}))
        << client->text();
    const QString exception =
        client->lines()[client->findLine({"R:log ", " : JSException : "})].section("Stack Trace: ", 1);
    EXPECT_EQ(exception.count(" at line: "), 10) << exception.toStdString();
    EXPECT_EQ(exception.count("throwFrom at line: "), 10) << exception.toStdString();
    EXPECT_TRUE(exception.trimmed().startsWith("throwFrom at line: 15 in file: ")) << exception.toStdString();
    EXPECT_GE(client->findLine({"R:log ", " : I RenderProcess : navigate : ", "type = 5"}), 0) << client->text();
    EXPECT_EQ(client->countLines({"demo finished"}), 1);
    // The renderer's start set the helper's monitor going; no helper lies beside this build.
    EXPECT_TRUE(client->waitForLine({"B:log ", " : E HelperMonitor : helperStartFailed : "})) << client->text();
    for (const char* path : {"webapp 200", "demo.js 200", "demo-data.json 200"})
        EXPECT_TRUE(m_standin->waitForLine({"request GET /gp/tonvik/cloud/mp3/" + QString(path)})) << path;

    EXPECT_EQ(endWithKillAll(*client), 0) << client->text();
    // The page asked before it was left, and the client let it go.
    EXPECT_GE(client->findLine({"B:log ", " : exitedtRunMessageLoop : "}), 0);
}

// The page's logging module: a text line and an event of the page, and each demo step, logged by
// the renderer into its own file.
TEST_F(DemoPageTest, ThePageLogsThroughLoggerLibIntoTheRenderersFile) {
    const int port = startStandin({"--demo-steps", "logging"});
    std::unique_ptr<Program> client = startClient(port);
    ASSERT_TRUE(client->waitForLine({"B:log ", "demo finished"}, E2e::kPageRunMs)) << client->text();
    const QString text = "Renderer INFO in LoggerLib line ";
    const QString event = " VorlynRenderer : W Player : bufferUnderrun : position = 12 : ";
    const QString step = ", function Vorlyn::Api::LoggerLib::logInfo : demo: step logging";
    EXPECT_GE(client->findLine({"R:log ", text, ", function Vorlyn::Api::LoggerLib::logInfo : demo: LoggerLib takes a line of text"}), 0)
        << "a string takes the text form\n" << client->text();
    EXPECT_GE(client->findLine({"R:log ", event}), 0) << "a plain object takes the event form\n" << client->text();
    EXPECT_GE(client->findLine({"R:log ", step}), 0) << client->text();
    EXPECT_GE(client->findLine({"B:log ", "demo: LoggerLib logged a text line and the Player event bufferUnderrun at position 12"}), 0);
    EXPECT_EQ(endWithKillAll(*client), 0) << client->text();
    const QString file = profile.roleLogs("renderer");
    EXPECT_TRUE(file.contains(event)) << file.toStdString();
    EXPECT_TRUE(file.contains(step)) << file.toStdString();
}

TEST_F(DemoPageTest, WithTheHelperOwningTheLoggingNameThePagesEventReachesItAsARendererFrame) {
    Fixture::Child helper(Vorlyn::Fixture::qBuildPath(TARSEK_TEST_HELPER_IN_BUILD), {});
    ASSERT_EQ(helper.take("ready"), "ready");
    const int port = startStandin({"--demo-steps", "logging"});
    std::unique_ptr<Program> client = startClient(port);
    QString event;
    for (QString frame = helper.take("frame "); !frame.isNull() && event.isNull(); frame = helper.take("frame ")) {
        const QString payload = QString::fromUtf8(QByteArray::fromPercentEncoding(frame.section(' ', 2).toUtf8()));
        if (payload.contains(" Player : bufferUnderrun : "))
            event = frame.section(' ', 1, 1) + ' ' + payload;
    }
    EXPECT_TRUE(event.startsWith("0 ")) << "unacknowledged: " << event.toStdString();
    EXPECT_TRUE(event.contains(" VorlynRenderer : W Player : bufferUnderrun : position = 12 : ")) << event.toStdString();
    EXPECT_EQ(endWithKillAll(*client), 0) << client->text();
    EXPECT_TRUE(profile.roleLogs("renderer").isEmpty()) << "a relaying renderer writes no file";
    EXPECT_EQ(helper.quit(), 0);
}

// A crash of either process leaves a dump tagged with its role in "Crash Dumps". The sanitizer
// leaves segmentation faults to the program's crash handler.
class CrashDumpTest : public DemoPageTest {
protected:
    void SetUp() override {
        m_asanOptions = qgetenv("ASAN_OPTIONS");
        qputenv("ASAN_OPTIONS", m_asanOptions + ":handle_segv=0");
    }
    void TearDown() override { qputenv("ASAN_OPTIONS", m_asanOptions); }

    QString dumps() const { return profile.appFolder() + "/Crash Dumps"; }
    // Waits for the first dump to be written whole (the crashed process is still writing it when
    // the file appears); its text, as far as it came.
    QString firstDump() const {
        Fixture::pollUntil([this] { return dumpsIn(dumps()).value(0).endsWith("end of dump\n"); });
        return dumpsIn(dumps()).value(0);
    }

private:
    QByteArray m_asanOptions;
};

TEST_F(CrashDumpTest, ARendererEndedByAFatalSignalLeavesADumpNamingTheRenderer) {
    const int port = startStandin({"--demo-steps", "none"});
    std::unique_ptr<Program> client = startClient(port);
    ASSERT_TRUE(client->waitForLine({"B:log ", "demo finished"}, E2e::kPageRunMs)) << client->text();
    const qint64 renderer = Fixture::rendererOf(client->pid());
    ASSERT_GT(renderer, 0);

    ASSERT_EQ(::kill(pid_t(renderer), SIGSEGV), 0);

    const QString dump = firstDump();
    EXPECT_TRUE(dump.startsWith("Tarsek Music crash dump\nsignal: 11 SIGSEGV\n")) << dump.toStdString();
    EXPECT_TRUE(dump.contains(QStringLiteral("\npid: %1\n").arg(renderer))) << dump.toStdString();
    EXPECT_TRUE(dump.contains("\nprocess_name: renderer\n")) << dump.toStdString();
    EXPECT_TRUE(dump.endsWith("end of dump\n")) << dump.toStdString();
    EXPECT_EQ(dumpsIn(dumps()).size(), 1);
    EXPECT_EQ(endWithKillAll(*client), 0) << client->text();
}

TEST_F(CrashDumpTest, ABrowserEndedByAFatalSignalLeavesADumpNamingTheBrowser) {
    const int port = startStandin({"--demo-steps", "none"});
    std::unique_ptr<Program> client = startClient(port);
    ASSERT_TRUE(client->waitForLine({"B:log ", "demo finished"}, E2e::kPageRunMs)) << client->text();

    const qint64 browser = client->pid();
    ASSERT_EQ(::kill(pid_t(browser), SIGSEGV), 0);

    EXPECT_EQ(client->finish(), -1) << client->text();
    EXPECT_EQ(client->endSignal(), SIGSEGV) << "the browser ends by its signal";
    const QString dump = firstDump();
    EXPECT_TRUE(dump.startsWith("Tarsek Music crash dump\nsignal: 11 SIGSEGV\n")) << dump.toStdString();
    EXPECT_TRUE(dump.contains("\nprocess_name: browser\n")) << dump.toStdString();
    EXPECT_TRUE(dump.contains(QStringLiteral("\npid: %1\n").arg(browser))) << dump.toStdString();
}

TEST_F(DemoPageTest, TheDemoPageShowsWhatTheMediaLibraryGivesIt) {
    const int port = startStandin({"--demo-steps", "medialib"});
    std::unique_ptr<Program> client = startClient(port);
    ASSERT_TRUE(client->waitForLine({"B:log ", " : I demo : JsConsole : ", "demo finished"}, E2e::kPageRunMs))
        << client->text() << "\n" << m_standin->text();
    // No iTunes, media player or CD drive on this computer: the members are there, with nothing to
    // show of the desktop.
    const char* const lines[] = {
        ("demo: MediaLib holds defaultMusicPath getExternalMusicSources WMP CDTOC MediaScanHandler "
         "RemoteLibraryScanHandler Fingerprinter iTunes"),
        "demo: MediaLib external sources []",
        "demo: MediaLib CD drives []",
        "demo: MediaLib default music folder /",
    };
    int at = 0;
    for (const char* line : lines) {
        const int found = client->findLine({"B:log ", " : I demo-medialib : JsConsole : ", line}, at);
        EXPECT_GE(found, at) << line << "\n" << client->text();
        at = found < 0 ? at : found + 1;
    }
    EXPECT_TRUE(m_standin->waitForLine({"request GET /gp/tonvik/cloud/mp3/demo-medialib.js 200"}));
    EXPECT_EQ(endWithKillAll(*client), 0) << client->text();
}

// The page scans the default music folder and the iTunes library through the scan handler, two
// records a batch, acknowledging each; the second scan finds nothing changed and gets the
// playlist and the report alone. The browser hears of the art staged from the tags and, after
// each scan, that the staging is complete.
TEST_F(DemoPageTest, ThePageScansTheMusicFolderAndTheITunesLibraryInAcknowledgedBatches) {
    const QString fixtures = Vorlyn::Fixture::qBuildPath(LIBRARY_TEST_FIXTURES_IN_BUILD);
    const QString music = QDir::homePath() + "/Music/Tarsek Music";
    ASSERT_TRUE(QDir().mkpath(music + "/Saltglass Rooms"));
    for (const char* name : {"v23.mp3", "v24.mp3", "tone.flac"})
        ASSERT_TRUE(QFile::copy(fixtures + "/" + name, music + "/Saltglass Rooms/" + name));
    // iTunes' library at its default place names one track outside the music folder.
    const QString iTunes = QDir::homePath() + "/Music/iTunes";
    ASSERT_TRUE(QDir().mkpath(iTunes + "/iTunes Media"));
    ASSERT_TRUE(QFile::copy(fixtures + "/short.mp3", iTunes + "/iTunes Media/Evening Tide.mp3"));
    QFile library(iTunes + "/iTunes Music Library.xml");
    ASSERT_TRUE(library.open(QIODevice::WriteOnly));
    library.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                  "<key>Tracks</key>\n<dict>\n<key>7</key>\n<dict>\n"
                  "<key>Track ID</key><integer>7</integer>\n<key>Name</key><string>Evening Tide</string>\n"
                  "<key>Artist</key><string>Brassmoth</string>\n<key>Location</key><string>" +
                  QUrl::fromLocalFile(iTunes + "/iTunes Media/Evening Tide.mp3").toEncoded() +
                  "</string>\n</dict>\n</dict>\n<key>Playlists</key>\n<array>\n<dict>\n"
                  "<key>Name</key><string>Road Trip</string>\n<key>Playlist Items</key>\n<array>\n"
                  "<dict><key>Track ID</key><integer>7</integer></dict>\n</array>\n</dict>\n</array>\n</dict>\n"
                  "</plist>\n");
    library.close();

    const int port = startStandin({"--demo-steps", "scan,art"});
    std::unique_ptr<Program> client = startClient(port);
    ASSERT_TRUE(client->waitForLine({"B:log ", " : I demo : JsConsole : ", "demo finished"}, E2e::kPageRunMs))
        << client->text() << "\n" << m_standin->text();
    const QString console = QStringLiteral(" : I demo-scan : JsConsole : ");
    const QString report = QStringLiteral("{\"duplicateCount\":0,\"objectType\":\"report\",\"playlistCount\":1,");
    const QString lines[] = {
        "demo: scan 1 of " + music + " started true",
        "demo: scan batch 0 holds 2 records",
        "demo: scan batch 1 holds 2 records",
        "demo: scan batch 2 holds 2 records, the last",
        "demo: scan 1 found 'Evening Tide' by Brassmoth (Evening Tide.mp3, iTunes)",
        "demo: scan 1 found 'Harbour of Wires' by Orla Quenby (tone.flac, Tarsek Music)",
        "demo: scan 1 found 'Harbour of Wires' by Orla Quenby (v23.mp3, Tarsek Music)",
        "demo: scan 1 found 'Harbour of Wires' by Orla Quenby (v24.mp3, Tarsek Music)",
        "demo: scan 1 found playlist 'Road Trip' of 1 songs (iTunes)",
        "demo: scan 1 ended after 3 batches, report " + report + "\"uniqueSongCount\":4}",
        "demo: scan 2 of " + music + " started true",
        "demo: scan batch 0 holds 2 records, the last",
        "demo: scan 2 found playlist 'Road Trip' of 1 songs (iTunes)",
        "demo: scan 2 ended after 1 batches, report " + report + "\"uniqueSongCount\":0}",
    };
    int at = 0;
    for (const QString& line : lines) {
        const int found = client->findLine({"B:log ", console, line}, at);
        EXPECT_GE(found, at) << line.toStdString() << "\n" << client->text();
        at = found < 0 ? at : found + 1;
    }
    // The album's art, staged by the scan and announced with "LocalArtStaged_Cache", was taken by
    // the browser's art cache under its local key, and its staged file is gone.
    EXPECT_GE(client->findLine({"B:log ", " : I demo-art : JsConsole : ",
                                "demo: art staged from the music folder for Saltglass Rooms: held (200 image/"}),
              0)
        << client->text();
    EXPECT_TRUE(QDir(profile.appFolder() + "/Data/Artwork Cache/tmp").entryList(QDir::Files).isEmpty());
    EXPECT_EQ(client->countLines({"B:log ", " : E ProcessMessageRouter : unknownMessageName : "}), 0) << client->text();
    EXPECT_EQ(client->countLines({"R:log ", " MediaScanHandler ", "Local Media Scan Batch Processed API called for ID: "}), 4)
        << client->text();
    EXPECT_EQ(endWithKillAll(*client), 0) << client->text();
}

// The page scans the stand-in's remote library listing through "MediaLib": every batch in order,
// each acknowledged by the page, a sample track keyed by the listing's columns, the completion;
// then a damaged listing whose failure comes alone.
TEST_F(DemoPageTest, ThePageScansARemoteLibraryListingInAcknowledgedBatches) {
    const int port = startStandin({"--demo-steps", "remote-scan"});
    std::unique_ptr<Program> client = startClient(port);
    ASSERT_TRUE(client->waitForLine({"B:log ", " : I demo : JsConsole : ", "demo finished"}, E2e::kPageRunMs))
        << client->text() << "\n" << m_standin->text();
    const char* const lines[] = {
        "demo: remote scan of the listing started true",
        "demo: remote scan of the listing batch 1 holds 100 tracks",
        ("demo: remote scan sample track {\"album\":\"Album 2\",\"artist\":\"Artist 2\",\"duration\":\"181\","
         "\"title\":\"Song 1\",\"trackId\":\"t00001\",\"trackNumber\":\"2\"}"),
        "demo: remote scan of the listing batch 2 holds 100 tracks",
        "demo: remote scan of the listing batch 3 holds 50 tracks, the last",
        "demo: remote scan of the listing complete",
        "demo: remote scan of the damaged listing started true",
        "demo: remote scan of the damaged listing failed with ERR_CSV_PARSE_FAILED",
    };
    int at = 0;
    for (const char* line : lines) {
        const int found = client->findLine({"B:log ", " : I demo-remote-scan : JsConsole : ", line}, at);
        EXPECT_GE(found, at) << line << "\n" << client->text();
        at = found < 0 ? at : found + 1;
    }
    EXPECT_EQ(client->countLines({"demo: remote scan of the damaged listing batch"}), 0) << "the failure comes alone";
    // Each acknowledgement reached the scan in the renderer.
    for (const char* batch : {"batchId = 1", "batchId = 2", "batchId = 3"})
        EXPECT_GE(client->findLine({"R:log ", "RemoteLibraryScanBatchProcessed", batch}), 0) << batch << "\n" << client->text();
    EXPECT_TRUE(m_standin->waitForLine({"request GET /standin/scripted/demo-listing"}));
    EXPECT_EQ(endWithKillAll(*client), 0) << client->text();
}

// The network step: the stand-in's throw-away device credentials go to the browser through
// DeviceAuth, the page's token exchange leaves signed with the token-exchange body and is accepted,
// a download arrives with progress and its hash, a slow one is aborted.
TEST_F(DemoPageTest, ThePageExchangesItsTokenSignedAndDownloadsAFile) {
    const int port = startStandin({"--demo-steps", "network"});
    std::unique_ptr<Program> client = startClient(port);
    ASSERT_TRUE(client->waitForLine({"B:log ", " : I demo-network : JsConsole : ", "demo: slow download ended"},
                                    E2e::kPageRunMs))
        << client->text() << "\n" << m_standin->text();

    QFile expected(m_work.filePath("expected.bin"));
    ASSERT_TRUE(expected.open(QIODevice::WriteOnly));
    for (int i = 0; i < 262144; ++i)
        expected.putChar(char(i % 251));
    expected.close();
    const QString lines[] = {
        "demo: NetworkLib holds HTTP DeviceAuth",
        "demo: DeviceAuth says it holds credentials: false",
        "demo: token exchange answered 200, signed and accepted {",
        "demo: download started with handle 1001",
        "demo: download progress ",
        "demo: download Success md5 " + FileSystemUtility::GetFileHash(expected.fileName()) + " saved as small.bin",
        "demo: slow download under way, aborting: true",
        "demo: slow download ended as a failure: File UserCancelled",
    };
    int at = 0;
    for (const QString& line : lines) {
        const int found = client->findLine({"B:log ", " : I demo-network : JsConsole : ", line}, at);
        EXPECT_GE(found, at) << line.toStdString() << "\n" << client->text();
        at = found < 0 ? at : found + 1;
    }
    EXPECT_EQ(client->countLines({"demo: Error, "}), 0) << client->text();
    EXPECT_EQ(endWithKillAll(*client), 0) << client->text();
    EXPECT_EQ(m_standin->countLines({"request POST /auth/token 200"}), 1) << m_standin->text();
    EXPECT_EQ(contents(m_work.filePath("demo-downloads/small.bin")), contents(expected.fileName()));
}

// The page's player, on the null output: the stand-in's tone by URL (its host mapped and its
// certificate verified as for the page), every playback event in order, the track in the
// streaming cache with its index entry, and after a restart the same load from the cache file
// without asking the service again.
TEST_F(DemoPageTest, ThePageSetsTheManifestServiceWhichTheBrowsersFenxHandlerTakes) {
    const int port = startStandin({"--demo-steps", "manifests"});
    std::unique_ptr<Program> client = startClient(port);
    ASSERT_TRUE(client->waitForLine({"B:log ", " : I demo : JsConsole : ", "demo finished"}, E2e::kPageRunMs))
        << client->text() << "\n" << m_standin->text();
    // The page's host is the service's, which the engine maps to the stand-in.
    const QString endpoint = QStringLiteral("www.tarsek.com/fenx/");
    EXPECT_GE(client->findLine({"B:log ", " : I demo-manifests : JsConsole : ",
                                "demo: manifest service set to https://" + endpoint}),
              0)
        << client->text();
    // The player hands the address on asynchronously: the browser may take it after the page
    // has finished.
    EXPECT_TRUE(client->waitForLine({"B:log ", " : I FenxSchemeHandler : gotSchemeRequest : ",
                                     "fenx://setEndpoint/https/" + endpoint},
                                    30000))
        << client->text();
    EXPECT_EQ(endWithKillAll(*client), 0) << client->text();
}

TEST_F(DemoPageTest, ThePagePlaysAToneByUrlAndFindsItInTheCacheAfterARestart) {
    qputenv("TARSEK_AUDIO_OUTPUT", "null");
    const int port = startStandin({"--demo-steps", "audio"});
    for (const QString origin : {"Net", "CacheFile"}) {
        SCOPED_TRACE(origin.toStdString());
        std::unique_ptr<Program> client = startClient(port);
        ASSERT_TRUE(client->waitForLine({"B:log ", "demo finished"}, E2e::kPageRunMs)) << client->text();
        // The page's scripts log under their names: this step's is demo-audio.js.
        const QString console = QStringLiteral(" : I demo-audio : JsConsole : ");
        const int loaded = client->findLine({"B:log ", console, "demo: the player loaded the tone from " + origin});
        ASSERT_GE(loaded, 0) << client->text();
        const int playing = client->findLine({"B:log ", console, "demo: the player says playing"}, loaded);
        const int buffered = client->findLine({"B:log ", console, "demo: the player says bufferComplete"}, loaded);
        const int ended = client->findLine({"B:log ", console, "demo: the player played the tone to its end; cached: true"});
        EXPECT_GT(playing, loaded) << client->text();
        EXPECT_GT(buffered, loaded) << client->text();
        EXPECT_GT(ended, std::max(playing, buffered)) << client->text();
        EXPECT_EQ(client->countLines({"demo: Error, "}), 0) << client->text();
        EXPECT_EQ(endWithKillAll(*client), 0) << client->text();
    }
    qunsetenv("TARSEK_AUDIO_OUTPUT");
    EXPECT_EQ(m_standin->countLines({"request GET /standin/tracks/tone.mp3 200"}), 1) << m_standin->text();
    const QDir cache(profile.appFolder() + "/Data/Streaming Cache");
    const QStringList streams = cache.entryList({"*.stream"}, QDir::Files);
    ASSERT_EQ(streams.size(), 1) << cache.path().toStdString();
    QFile index(cache.filePath("cache.ini"));
    ASSERT_TRUE(index.open(QIODevice::ReadOnly)) << index.fileName().toStdString();
    EXPECT_TRUE(index.readAll().contains(streams.front().toUtf8())) << "the index names the cached track";
}

// The page's player and the stand-in's HLS tone as a "tavik:" source, on the null output: the
// playlist and its three segments fetched once each, the stream ready from the HLS client, a seek
// into the second segment while it plays, and the end.
// The tone plays twice: first as a "tavik:" source, then with its playlist asked of the manifest
// service through the browser's "fenx" scheme.
TEST_F(DemoPageTest, ThePagePlaysTheHlsToneSeeksIntoItsSecondSegmentAndHearsItEnd) {
    qputenv("TARSEK_AUDIO_OUTPUT", "null");
    const int port = startStandin({"--demo-steps", "hls,manifests,network,fenx"});
    std::unique_ptr<Program> client = startClient(port);
    ASSERT_TRUE(client->waitForLine({"B:log ", "demo finished"}, E2e::kPageRunMs)) << client->text();
    qunsetenv("TARSEK_AUDIO_OUTPUT");
    const QString console = QStringLiteral(" : I demo-hls : JsConsole : ");
    const char* const lines[] = {
        "demo: the player loaded the HLS tone from HLS, 5 s long",
        "demo: the player says playing; seeking to 2.5 s",
        "demo: the player played the HLS tone to its end",
        "demo: the player loaded the fenx: HLS tone from HLS, 5 s long",
        "demo: the player says playing; seeking to 2.5 s",
        "demo: the player played the fenx: HLS tone to its end",
    };
    int at = 0;
    for (const char* line : lines) {
        const int found = client->findLine({"B:log ", console, line}, at);
        EXPECT_GE(found, at) << line << "\n" << client->text();
        at = found < 0 ? at : found + 1;
    }
    EXPECT_EQ(client->countLines({"demo: Error, "}), 0) << client->text();
    EXPECT_GE(client->findLine({"R:log ", "seekOverrideSet"}), 0) << client->text();
    EXPECT_EQ(endWithKillAll(*client), 0) << client->text();
    // Each playback fetches its playlist once (the "fenx:" one from the manifest service) and every
    // segment once, each answered; their metrics go to the browser's reporter.
    EXPECT_EQ(client->countLines({"R:log ", "mediaPlaylistRequestSuccess"}), 2) << client->text();
    EXPECT_EQ(client->countLines({"R:log ", "segmentRequestComplete"}), 6) << client->text();
    const struct {
        const char* request;
        int count;
    } requests[] = {
        {"GET /standin/hls/tone.m3u8 200", 1},
        // The address the page set ends in "/", which adds no empty piece to the path.
        {"POST /fenx/getHLSManifest 200", 1},
        {"GET /standin/hls/tone0.ts 200", 2},
        {"GET /standin/hls/tone1.ts 200", 2},
        {"GET /standin/hls/tone2.ts 200", 2},
    };
    for (const auto& r : requests)
        EXPECT_EQ(m_standin->countLines({QStringLiteral("request ") + r.request}), r.count) << r.request << "\n" << m_standin->text();
}

// FFmpeg's own single-file HLS output, reached through a redirect: segment URIs relative to where
// the playlist was found, each segment a byte range of one file, asked for with its range. The
// renderer learns the playlist's final URL from the browser.
TEST_F(DemoPageTest, ThePagePlaysFfmpegsSingleFileHlsThroughARedirectToItsEnd) {
    qputenv("TARSEK_AUDIO_OUTPUT", "null");
    const int port = startStandin({"--demo-steps", "ffmpeg-hls"});
    std::unique_ptr<Program> client = startClient(port);
    ASSERT_TRUE(client->waitForLine({"B:log ", "demo finished"}, E2e::kPageRunMs)) << client->text();
    qunsetenv("TARSEK_AUDIO_OUTPUT");
    const QString console = QStringLiteral(" : I demo-ffmpeg-hls : JsConsole : ");
    const char* const lines[] = {
        "demo: the player loaded FFmpeg's single-file HLS tone from HLS, 5.0 s long",
        "demo: the player played FFmpeg's single-file HLS tone to its end at 5.0 s",
    };
    int at = 0;
    for (const char* line : lines) {
        const int found = client->findLine({"B:log ", console, line}, at);
        EXPECT_GE(found, at) << line << "\n" << client->text();
        at = found < 0 ? at : found + 1;
    }
    EXPECT_EQ(endWithKillAll(*client), 0) << client->text();
    const struct {
        const char* request;
        int count;
    } requests[] = {
        {"GET /standin/hls/ffmpeg/moved/tone.m3u8 302", 1},
        {"GET /standin/hls/ffmpeg/single/tone.m3u8 200", 1},
        {"GET /standin/hls/ffmpeg/single/tone.ts 206", 3},
        {"GET /standin/hls/ffmpeg/moved/tone.ts", 0},
    };
    for (const auto& r : requests)
        EXPECT_EQ(m_standin->countLines({QStringLiteral("request ") + r.request}), r.count) << r.request << "\n" << m_standin->text();
}

// What process `pid` has loaded of the sound system: PortAudio, which the audio layer loads when it
// opens the output, and ALSA's plugins, which PortAudio's probes load. (ALSA's own library comes
// with the toolkit's and WebKit's libraries and tells nothing.)
std::string soundSystemIn(qint64 pid) {
    const QByteArray maps = contents(QStringLiteral("/proc/%1/maps").arg(pid));
    std::string found;
    for (const char* library : {"/libportaudio.so", "/alsa-lib/libasound_module_"})
        if (maps.contains(library))
            found += (found.empty() ? "" : " ") + std::string(library);
    return found;
}

// A start opens no audio output: the browser only decodes (fingerprints, uploads) and never opens
// one, the renderer opens it when the page first plays. The page's tone plays on the desktop's
// output where there is one.
TEST_F(DemoPageTest, OnlyAPlayInThePageOpensTheAudioOutput) {
    const struct {
        const char* steps;
        bool plays;
    } runs[] = {
        {"none", false},
        {"audio", true},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.steps);
        const int port = startStandin({"--demo-steps", run.steps});
        std::unique_ptr<Program> client = startClient(port);
        ASSERT_TRUE(client->waitForLine({"B:log ", "demo finished"}, E2e::kPageRunMs)) << client->text();
        const qint64 renderer = Fixture::rendererOf(client->pid());
        ASSERT_GT(renderer, 0);
        EXPECT_EQ(soundSystemIn(client->pid()), "") << "the browser";
        const std::string inRenderer = soundSystemIn(renderer);
        EXPECT_EQ(inRenderer.find("/libportaudio.so") == 0, run.plays) << "the renderer: " << inRenderer;
        if (!run.plays)
            EXPECT_EQ(inRenderer, "") << "the renderer";
        EXPECT_EQ(client->countLines({"demo: Error, "}), 0) << client->text();
        EXPECT_EQ(endWithKillAll(*client), 0) << client->text();
        // The renderer's report goes to the standard error it shares with the browser.
        EXPECT_EQ(client->text().find("LeakSanitizer"), std::string::npos) << client->text();
    }
}

// The colour the demo page's style sheet gives the custom property `property` ("#rrggbb"), opaque;
// 0 when it names none.
QRgb demoPageColour(const QString& property) {
    const QString page =
        QString::fromUtf8(contents(Vorlyn::Fixture::qSourcePath(STANDIN_PAGES_IN_SOURCE "/webapp.css")));
    const QRegularExpressionMatch match =
        QRegularExpression(QRegularExpression::escape(property) + QStringLiteral(":\\s*#([0-9a-fA-F]{6})")).match(page);
    return match.hasMatch() ? 0xFF000000u | match.captured(1).toUInt(nullptr, 16) : 0;
}

// The share of the picture's pixels that show `colour`, give or take a little in each channel
// (the picture may be filtered or dithered).
double shareOf(const QImage& picture, QRgb colour) {
    const QImage pixels = picture.convertToFormat(QImage::Format_RGB32);
    qint64 matching = 0;
    for (int y = 0; y < pixels.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        for (int x = 0; x < pixels.width(); ++x)
            matching += std::abs(qRed(row[x]) - qRed(colour)) <= 8 && std::abs(qGreen(row[x]) - qGreen(colour)) <= 8 &&
                        std::abs(qBlue(row[x]) - qBlue(colour)) <= 8;
    }
    const qint64 all = qint64(pixels.width()) * pixels.height();
    return all ? double(matching) / double(all) : 0;
}

using DemoPage = DemoPageTest;

// Whatever keeps the start page from loading, a person sees the load-error page in the program's
// window: the X server shows the window, in front, and its view is painted in the page's own dark
// grey; the browser's log says why.
void DemoPageTest::expectTheLoadErrorPageInAShownWindow(const FailedStartPage& c) {
    SCOPED_TRACE(c.name);
    Fixture::Profile own;
    const int port = startStandin(c.standin);
    const QString file = m_work.path() + "/window.png";
    QFile::remove(file);
    const QString errorPage = kStartPage + "?sadCloud=true";
    std::unique_ptr<Program> client = startClient(
        port, c.client + QStringList{"--snapshot-to=" + file, "--snapshot-on=OnLoadEnd URL: " + errorPage}, c.rules);
    ASSERT_TRUE(client->waitForLine({"B:log ", "OnLoadEnd URL: " + errorPage}, 60000)) << client->text();
    EXPECT_GE(client->findLine(QStringList{"B:log "} + c.failure), 0) << client->text();
    EXPECT_GE(client->findLine({"B:log ", "OnLoadStart URL: " + errorPage}), 0);
    EXPECT_TRUE(client->waitForLine(kShownInFront)) << "the window shown, in front\n" << client->text();
    QString seen;
    EXPECT_TRUE(Fixture::pollUntil([&] { return E2e::isViewable(seen = E2e::realWindow(client->pid(), "Tarsek Music")); }))
        << "the X server shows the window: " << seen.toStdString();
    if (client->waitForLine({"B:snapshot ", " saved=1"})) {
        EXPECT_GE(shareOf(QImage(file), qRgb(0x36, 0x36, 0x36)), 0.5) << "the load-error page's background";
    } else {
        ADD_FAILURE() << "no picture of the view\n" << client->text();
    }
    EXPECT_EQ(client->countLines({"demo finished"}), 0);
    EXPECT_EQ(endWithKillAll(*client), 0) << client->text();
}

// The start page answers, but not with the page: a failing status, or nothing in time.
TEST_F(DemoPageTest, AFailedStartPageGivesTheLoadErrorPage) {
    const FailedStartPage cases[] = {
        {"500", {"--start-page-status", "500"}, {}, {},
         {"loadWebAppStatusCode : function = Vorlyn>WindowManager>OnLoadEnd , httpStatusCode = 500"}},
        {"no answer", {"--start-page-no-answer"}, {"--net-idle-timeout-ms=1500"}, {},
         {"ResourceLoadError : errorCode = -7 , errorText = "}},
    };
    for (const auto& c : cases)
        expectTheLoadErrorPageInAShownWindow(c);
}

// The start page never arrives: there is no network, or it redirects outside the service, where
// the client does not go. The failure names the start page.
TEST_F(DemoPageTest, AStartPageOutOfReachGivesTheLoadErrorPage) {
    const QString startPage = " , url = https-//www.tarsek.com/gp/tonvik/cloud/mp3/webapp : ";
    int closedPort = 0;
    const int closed = Fixture::bindOnLoopback(&closedPort);
    ASSERT_GE(closed, 0);
    const FailedStartPage cases[] = {
        {"no network", {}, {}, "MAP * ~NOTFOUND", {"ResourceLoadError : errorCode = -105 , ", startPage}},
        {"the service refuses the connection", {}, {}, QStringLiteral("MAP * 127.0.0.1:%1").arg(closedPort),
         {"ResourceLoadError : errorCode = -102 , ", startPage}},
        {"redirected outside the service", {"--start-page-redirect", "https://www.tarsekmirror.com/gp/webapp"}, {}, {},
         {"ResourceLoadError : errorCode = -3 , ", startPage}},
    };
    for (const auto& c : cases)
        expectTheLoadErrorPageInAShownWindow(c);
    close(closed);
}

// What the window shows once the start page has loaded is the page as its style paints it: mostly
// its background, with its bar across the top; a blank or white view shows neither.
TEST_F(DemoPage, PaintsThePagesOwnColours) {
    const QRgb background = demoPageColour("--page-colour");
    const QRgb bar = demoPageColour("--bar-colour");
    ASSERT_NE(background, 0u) << "the demo page's style names its background";
    ASSERT_NE(bar, 0u) << "the demo page's style names its bar";
    const QString file = m_work.path() + "/window.png";
    const int port = startStandin({"--demo-steps", "none"});
    std::unique_ptr<Program> client = startClient(port, {"--snapshot-to=" + file});
    ASSERT_TRUE(client->waitForLine({"B:snapshot ", " saved=1"}, E2e::kPageRunMs))
        << client->text() << "\n" << m_standin->text();
    EXPECT_EQ(loadEnds(*client).value(0), "200 " + kStartPage) << client->text();
    const QImage picture(file);
    ASSERT_FALSE(picture.isNull()) << file.toStdString();
    EXPECT_GE(shareOf(picture, background), 0.5) << "the page's background";
    EXPECT_GE(shareOf(picture, bar), 0.05) << "the page's bar";
    EXPECT_EQ(endWithKillAll(*client), 0) << client->text();
}

// Once the page has drawn what the steps got, the picture of the window shows it: the catalogue's
// grid holds the album art the stand-in serves (each of its quadrants' colours, in the grid's
// place), and the player bar's seek bar is filled to the end of the tone the player played. A page
// that draws nothing, or draws the grid without its pictures, shows none of these colours.
TEST_F(DemoPage, DrawsTheCatalogueGridAndThePlayedTrack) {
    const QRgb played = demoPageColour("--played-colour");
    ASSERT_NE(played, 0u) << "the demo page's style names the played part of the seek bar";
    const QString file = m_work.path() + "/window.png";
    const int port = startStandin({"--demo-steps", "audio,core,network,nuvex"});
    std::unique_ptr<Program> client = startClient(port, {"--snapshot-to=" + file, "--snapshot-on=demo finished"});
    ASSERT_TRUE(client->waitForLine({"B:snapshot ", " saved=1"}, E2e::kPageRunMs))
        << client->text() << "\n" << m_standin->text();
    const int grid = client->findLine({"B:log ", "webapp: the catalogue grid shows "});
    ASSERT_GE(grid, 0) << client->text();
    const QRegularExpressionMatch shown =
        QRegularExpression(QStringLiteral("shows (\\d+) of (\\d+) albums with their art at (\\d+),(\\d+) (\\d+)x(\\d+)"))
            .match(client->lines()[grid]);
    ASSERT_TRUE(shown.hasMatch()) << client->lines()[grid].toStdString();
    EXPECT_EQ(shown.captured(1), "24") << "every album of the popular page with its picture";
    EXPECT_EQ(shown.captured(2), "24");
    EXPECT_GE(client->findLine({"B:log ", "webapp: the player bar shows tone.mp3 (from Net) at 0:02 of 0:02"}), 0)
        << client->text();

    const QImage picture(file);
    ASSERT_FALSE(picture.isNull()) << file.toStdString();
    const QRect place(shown.captured(3).toInt(), shown.captured(4).toInt(), shown.captured(5).toInt(),
                      shown.captured(6).toInt());
    ASSERT_TRUE(picture.rect().contains(place)) << "the grid lies in the window";
    const QImage gridPicture = picture.copy(place);
    for (const QRgb quadrant : Standin::kArtQuadrants)
        EXPECT_GE(shareOf(gridPicture, quadrant), 0.04) << "the art's colour " << std::hex << quadrant << " in the grid";
    // The seek bar is some hundreds of pixels long and about ten high.
    EXPECT_GE(shareOf(picture, played) * picture.width() * picture.height(), 1500.0) << "the played part of the seek bar";
    EXPECT_EQ(client->countLines({"demo: Error, the view could not draw"}), 0) << client->text();
    EXPECT_EQ(endWithKillAll(*client), 0) << client->text();
}

// The program's window as the X server shows it, taken into the test's folder; a null picture when
// the process has not exactly one window of that name.
QImage DemoPageTest::pictureOfTheWindow(const Program& client) {
    const QStringList ids = E2e::windowsOf(client.pid(), QStringLiteral("Tarsek Music"));
    return ids.size() == 1 ? E2e::pictureOfWindow(ids[0], m_work.path() + "/x-window.png") : QImage();
}

// The window's picture once it shows its own dark grey: the X server shows a window as soon as it
// is mapped, and its painting follows. The last picture taken when it never did.
QImage DemoPageTest::pictureOfTheSign(const Program& client) {
    QImage picture;
    Fixture::pollUntil([&] {
        picture = pictureOfTheWindow(client);
        return !picture.isNull() && shareOf(picture, qRgb(38, 38, 38)) >= 0.9;
    });
    return picture;
}

// What a person sees while the program loads: the window's own dark grey, the sign's white text
// across its middle, nothing of a page.
void expectTheLoadingSign(const QImage& picture) {
    ASSERT_FALSE(picture.isNull()) << "no picture of the window";
    EXPECT_GE(shareOf(picture, qRgb(38, 38, 38)), 0.9) << "the window's own colour";
    const QRect middle(picture.width() / 2 - 200, picture.height() / 2 - 20, 400, 40);
    EXPECT_GE(shareOf(picture.copy(middle), qRgb(255, 255, 255)), 0.03) << "the sign's text in the middle";
}

// A start page that never answers (a slow or captive network) leaves no screen empty: within
// seconds the window shows, at its full size and in front, with the sign that the program is
// loading; a later start meanwhile brings that same window forward, still with the sign.
TEST_F(DemoPageTest, AStartPageThatDoesNotAnswerShowsTheLoadingSignWhichASecondStartBringsForward) {
    const int port = startStandin({"--start-page-no-answer"});
    std::unique_ptr<Program> client = startClient(port);
    ASSERT_TRUE(client->waitForLine({"B:log ", " : I WindowManager : loadingSignShown : "})) << client->text();
    QString seen;
    EXPECT_TRUE(Fixture::pollUntil([&] { return E2e::isViewable(seen = E2e::realWindow(client->pid(), "Tarsek Music")); }))
        << "the X server shows the window: " << seen.toStdString();
    expectTheLoadingSign(pictureOfTheSign(*client));

    Program second(kProgram, {"--from-a-second-start"});
    EXPECT_EQ(second.finish(), 0) << second.text();
    ASSERT_TRUE(client->waitForLine({"B:window visible=1 ", " foreground=1 ", " view=0"})) << client->text();
    EXPECT_EQ(E2e::windowsOf(client->pid(), "Tarsek Music").size(), 1) << "that same window";
    expectTheLoadingSign(pictureOfTheSign(*client));
    EXPECT_EQ(client->countLines({"B:log ", "OnLoadStart URL: "}), 0) << "no page committed\n" << client->text();
    EXPECT_EQ(endWithKillAll(*client), 0) << client->text();
}

// A start page that answers late: the window shows the sign, not the page as it commits and draws
// itself, and the page once it has loaded, in front.
TEST_F(DemoPageTest, ALateStartPageShowsTheLoadingSignUntilThePageHasLoaded) {
    const int port = startStandin({"--start-page-delay-ms", "8000", "--demo-steps", "none"});
    std::unique_ptr<Program> client = startClient(port);
    ASSERT_TRUE(client->waitForLine({"B:log ", " : I WindowManager : loadingSignShown : "})) << client->text();
    ASSERT_TRUE(client->waitForLine({"B:committed window "})) << client->text();
    EXPECT_GE(client->findLine({"B:committed window visible=1 ", " view=0"}), 0)
        << "the page committed behind the sign\n" << client->text();
    ASSERT_TRUE(client->waitForLine({"B:window visible=1 ", " foreground=1 ", " view=1"}, E2e::kPageRunMs))
        << client->text();
    EXPECT_EQ(loadEnds(*client), QStringList{"200 " + kStartPage});
    QImage picture;
    EXPECT_TRUE(Fixture::pollUntil([&] {
        picture = pictureOfTheWindow(*client);
        return shareOf(picture, demoPageColour("--page-colour")) >= 0.5;
    })) << "the page's own background in the window";
    EXPECT_EQ(endWithKillAll(*client), 0) << client->text();
}

// The crash page asks the person to start the program again, and after the load-error page that is
// all a person can try: a later start while either stands loads the web application again, behind
// the loading sign; the window shows what that load gives once it has loaded.
TEST_F(DemoPageTest, ASecondStartLoadsTheWebApplicationAgainOverTheCrashOrLoadErrorPage) {
    const QString errorPage = kStartPage + "?sadCloud=true";
    // A page shown in the window, in front: the web application's, or a built-in one.
    const QStringList shownPage{"B:window visible=1 ", " foreground=1 ", " view=1"};
    const struct {
        const char* name;
        QStringList standin;
        bool crash;         // the renderer crashes once the page has loaded
        QStringList ends;   // the main frame's load ends, oldest first ("data:" for the crash page)
        bool pageAgain;     // the window shows the web application at the end
    } cases[] = {
        {"the crash page", {"--demo-steps", "none"}, true, {"200 " + kStartPage, "200 data:", "200 " + kStartPage}, true},
        {"the load-error page", {"--start-page-status", "500"}, false,
         {"500 " + kStartPage, "200 " + errorPage, "500 " + kStartPage, "200 " + errorPage}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture::Profile own;
        const int port = startStandin(c.standin);
        qputenv("TARSEK_TEST_SCENARIO", "commands");
        std::unique_ptr<Program> client = startClient(port);
        qunsetenv("TARSEK_TEST_SCENARIO");
        ASSERT_TRUE(client->waitForLine(shownPage, E2e::kPageRunMs)) << client->text();
        if (c.crash) {
            client->command("crash");
            ASSERT_TRUE(Fixture::waitUntil([&] { return client->countLines(shownPage) == 2; })) << "the crash page\n"
                                                                                               << client->text();
        }
        const int shownBefore = client->countLines(shownPage);
        Program second(kProgram, {});
        EXPECT_EQ(second.finish(), 0) << second.text();
        ASSERT_TRUE(client->waitForLine({"B:log ", " : I WindowManager : webAppLoadedAgain : "})) << client->text();
        EXPECT_TRUE(Fixture::waitUntil([&] { return client->countLines(shownPage) == shownBefore + 1; }, E2e::kPageRunMs))
            << client->text();
        QStringList ends = loadEnds(*client);
        for (QString& end : ends)
            end = end.startsWith("200 data:") ? QStringLiteral("200 data:") : end;
        EXPECT_EQ(ends, c.ends) << client->text();
        EXPECT_GE(client->findLine({"B:window visible=1 ", " foreground=1 ", " view=0"},
                                   client->findLine({"B:log ", "Received Msg From Another instance: "})),
                  0)
            << "the window in front with the sign while the page loads again\n" << client->text();
        EXPECT_EQ(m_standin->countLines({"request GET /gp/tonvik/cloud/mp3/webapp "}), 2) << m_standin->text();
        if (c.pageAgain) {
            EXPECT_TRUE(Fixture::pollUntil([&] {
                return shareOf(pictureOfTheWindow(*client), demoPageColour("--page-colour")) >= 0.5;
            })) << "the web application's own background in the window";
        }
        EXPECT_EQ(endWithKillAll(*client), 0) << client->text();
    }
}

// A start page past the engine's bound, sent without a length or compressed (text, or an HTML
// document of small elements, a thousandth of its size on the wire), fails its load once the web
// process has grown past the bound, and the load ends for real: the stand-in's answer ends (its
// request line is printed when it stops sending), the load-error page shows, and when the start
// page is loaded again it all happens again. The engine ends the web process that held the
// document, which the program is never told as a crash of its renderer: no crash page, and the
// second time does not end the program, as a second crash would.
// The web process's memory limit, lower than the machine's, which a sanitized web process nears
// slowly.
const QString kSmallerMemoryLimit = QStringLiteral("--web-process-memory-limit-mb=768");

struct StartPagePastTheBound {
    const char* name;
    QStringList standin;
};

void PrintTo(const StartPagePastTheBound& c, std::ostream* out) { *out << c.name; }

class DemoPagePastTheBound : public DemoPageTest, public ::testing::WithParamInterface<StartPagePastTheBound> {};

TEST_P(DemoPagePastTheBound, EndsInTheLoadErrorPageEachTimeItLoads) {
    qputenv("TARSEK_TEST_SCENARIO", "error-page-reloads");
    const int port = startStandin(GetParam().standin);
    std::unique_ptr<Program> client = startClient(port, {kSmallerMemoryLimit});
    qunsetenv("TARSEK_TEST_SCENARIO");
    const QStringList errorPage{"B:log ", "OnLoadEnd URL: " + kStartPage + "?sadCloud=true"};
    const QStringList tooBig{"B:log ", "ResourceLoadError : errorCode = -8 , ",
                             " , url = https-//www.tarsek.com/gp/tonvik/cloud/mp3/webapp : "};
    // Each step waits on its own: growing a web process by the bound takes long on a loaded machine.
    const auto errorsAndPages = [&](int n) {
        return Fixture::waitUntil([&] { return client->countLines(tooBig) >= n; }, E2e::kPageRunMs) &&
               Fixture::waitUntil([&] { return client->countLines(errorPage) >= n; }, E2e::kPageRunMs);
    };
    ASSERT_TRUE(errorsAndPages(1)) << client->text() << "\n" << m_standin->text();
    ASSERT_TRUE(client->waitForLine({"B:page reloaded " + kStartPage}, E2e::kPageRunMs)) << client->text();
    EXPECT_TRUE(errorsAndPages(2)) << client->text();
    EXPECT_EQ(client->countLines(tooBig), 2) << client->text();
    EXPECT_EQ(client->countLines(errorPage), 2) << client->text();
    EXPECT_TRUE(Fixture::waitUntil(
        [&] { return m_standin->countLines({"request GET /gp/tonvik/cloud/mp3/webapp "}) == 2; }, E2e::kPageRunMs))
        << "the stand-in stopped sending each answer\n" << m_standin->text();
    EXPECT_EQ(client->countLines({"B:log ", " : rendererTerminated : "}), 0) << client->text();
    EXPECT_EQ(client->countLines({"B:log ", "OnLoadEnd URL: data:"}), 0) << "no crash page\n" << client->text();
    EXPECT_EQ(endWithKillAll(*client), 0) << client->text();
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, DemoPagePastTheBound,
    ::testing::Values(
        StartPagePastTheBound{"WithoutALength", {"--start-page-huge", "16384", "--start-page-chunked"}},
        StartPagePastTheBound{"CompressedText", {"--start-page-huge", "16384", "--start-page-gzip", "text"}},
        StartPagePastTheBound{"CompressedElements", {"--start-page-huge", "16384", "--start-page-gzip", "nodes"}},
        StartPagePastTheBound{"DeflatedElements",
                              {"--start-page-huge", "16384", "--start-page-gzip", "nodes", "--start-page-coding", "deflate"}},
        StartPagePastTheBound{"BrotliText",
                              {"--start-page-huge", "16384", "--start-page-gzip", "text", "--start-page-coding", "brotli"}}),
    [](const ::testing::TestParamInfo<StartPagePastTheBound>& info) { return info.param.name; });

// What the page's world receives after its load is bounded too: a page that fetches a body without
// end ends with its web process once that holds more than its memory limit, or once the body keeps
// its thread from answering, which the program hears of as an end the engine chose (TS_PROCESS_OOM,
// TS_PROCESS_WAS_KILLED), not a crash: it shows its crash page (saying so, for the memory); a second
// start loads the page again, which works (its native call answers) and ends the same way, and the
// second end does not end the program, as a second crash would. The stand-in's answer ends each time.
TEST_F(DemoPageTest, APageWhoseWorldGrowsPastTheBoundAfterItsLoadEndsAndLoadsAgain) {
    const int port = startStandin({"--start-page", "e2e-world-bound.html"});
    std::unique_ptr<Program> client = startClient(port, {kSmallerMemoryLimit});
    const QStringList native{"B:log ", " : JsConsole : ", "world page: native version "};
    const auto ended = [&] {
        return client->countLines({"B:log ", " : rendererTerminated : ", "TS_PROCESS_OOM"}) +
               client->countLines({"B:log ", " : rendererTerminated : ", "TS_PROCESS_WAS_KILLED"});
    };
    const QStringList crashPage{"B:log ", "OnLoadEnd URL: data:"};
    for (int n = 1; n <= 2; ++n) {
        if (n == 2) {
            Program second(kProgram, {});
            EXPECT_EQ(second.finish(), 0) << second.text();
        }
        ASSERT_TRUE(Fixture::waitUntil([&] { return client->countLines(native) >= n; }, E2e::kPageRunMs))
            << client->text();
        ASSERT_TRUE(Fixture::waitUntil([&] { return ended() >= n; }, E2e::kPageRunMs))
            << client->text() << "\n" << m_standin->text();
        ASSERT_TRUE(Fixture::waitUntil([&] { return client->countLines(crashPage) >= n; }, E2e::kPageRunMs))
            << client->text();
    }
    EXPECT_EQ(client->countLines({"B:log ", " : rendererTerminated : ", "TS_PROCESS_CRASHED"}), 0) << client->text();
    EXPECT_EQ(client->countLines({"B:log ", "shutdownDueToMultipleRendererCrashes"}), 0) << client->text();
    EXPECT_TRUE(Fixture::waitUntil(
        [&] { return m_standin->countLines({"request GET /standin/scripted/world"}) >= 2; }, E2e::kPageRunMs))
        << "the stand-in stopped sending each answer\n" << m_standin->text();
    EXPECT_EQ(endWithKillAll(*client), 0) << client->text();
}

// The program's own page (the crash page, the memory page, the load-error page) arrives in the window
// whatever the page it replaces does: a server's redirect of the start page, or of the page's own
// navigation, to a file, which WebKit refuses and then ends the web process for; a page past its
// memory limit while its own navigation waits for a slow answer; a failed start page (500) whose
// script stops every load every 5 ms, or holds its thread once loaded. The window shows the view,
// not the loading sign, and the view that page's dark grey; the engine told the end of the page's
// process as it was, or nothing of one it ended for the program's load.
struct OwnPage {
    const char* name;
    QStringList standin;
    QStringList client;
    QString script;      // what the page runs once the demo finished; empty: nothing
    QString shown;       // the log's load end of the page that arrives
    QString ended;       // the status of the page's process's end the program hears of; empty: none
};

void PrintTo(const OwnPage& c, std::ostream* out) { *out << c.name; }

class DemoPageOwnPage : public DemoPageTest, public ::testing::WithParamInterface<OwnPage> {};

TEST_P(DemoPageOwnPage, ArrivesWhateverThePageItReplacesDoes) {
    const OwnPage& c = GetParam();
    const int port = startStandin(c.standin);
    const QString file = m_work.path() + "/window.png";
    qputenv("TARSEK_TEST_SCENARIO", "commands");
    std::unique_ptr<Program> client = startClient(port, c.client + QStringList{"--snapshot-to=" + file,
                                                                               "--snapshot-on=" + c.shown});
    qunsetenv("TARSEK_TEST_SCENARIO");
    if (!c.script.isEmpty()) {
        ASSERT_TRUE(client->waitForLine({"B:log ", " : I demo : JsConsole : ", "demo finished"}, E2e::kPageRunMs))
            << client->text();
        client->command("script " + c.script.toUtf8());
    }
    ASSERT_TRUE(client->waitForLine({"B:log ", c.shown}, E2e::kPageRunMs)) << client->text() << m_standin->text();
    const QStringList ended{"B:log ", " : rendererTerminated : "};
    if (c.ended.isEmpty())
        EXPECT_EQ(client->countLines(ended), 0) << client->text();
    else
        EXPECT_EQ(client->countLines(ended + QStringList{c.ended}), 1) << client->text();
    // The view in the window, no longer the sign; what it painted (other tests' windows may stand
    // over the window on the shared screen).
    EXPECT_TRUE(client->waitForLine({"B:window visible=1 ", " foreground=1 ", " view=1"})) << client->text();
    if (client->waitForLine({"B:snapshot ", " saved=1"})) {
        EXPECT_GE(shareOf(QImage(file), qRgb(0x36, 0x36, 0x36)), 0.5) << "the built-in page's background";
    } else {
        ADD_FAILURE() << "no picture of the view\n" << client->text();
    }
    EXPECT_EQ(client->countLines({"B:log ", "shutdownDueToMultipleRendererCrashes"}), 0) << client->text();
    EXPECT_EQ(endWithKillAll(*client), 0) << client->text();
}

const QString kRedirectToAFile = QStringLiteral("file:///etc/hostname");

INSTANTIATE_TEST_SUITE_P(
    Cases, DemoPageOwnPage,
    ::testing::Values(
        OwnPage{"StartPageRedirectedToAFile", {"--start-page-redirect", kRedirectToAFile}, {}, {},
                "OnLoadEnd URL: data:", "TS_PROCESS_CRASHED"},
        OwnPage{"NavigationRedirectedToAFile", {"--demo-steps", "none"}, {},
                "location.href = '/standin/redirect?to=" + kRedirectToAFile + "';", "OnLoadEnd URL: data:",
                "TS_PROCESS_CRASHED"},
        OwnPage{"PastItsMemoryLimitUnderItsOwnNavigation", {"--demo-steps", "none"}, {kSmallerMemoryLimit},
                "location.href = '/standin/scripted/late?answer=200@60000:late'; window.kept = []; "
                "setInterval(function () { window.kept.push(new Float64Array(100 * 131072).fill(1.5)); }, 300);",
                "OnLoadEnd URL: data:", "TS_PROCESS_OOM"},
        OwnPage{"FailedStartPageThatStopsEveryLoad", {"--start-page-status", "500", "--start-page", "e2e-stopping.html"},
                {}, {}, "OnLoadEnd URL: " + kStartPage + "?sadCloud=true", {}},
        OwnPage{"FailedStartPageThatHoldsItsThread", {"--start-page-status", "500", "--start-page", "e2e-blocking.html"},
                {}, {}, "OnLoadEnd URL: " + kStartPage + "?sadCloud=true", {}}),
    [](const ::testing::TestParamInfo<OwnPage>& info) { return std::string(info.param.name); });

// A page whose web process stops answering after its load, frozen by its own script or by what its
// world decodes (an XMLHttpRequest's body of brotli text, a child frame's document of deflate or
// brotli elements, each 16 GiB from a thousandth of that), ends with that process, which the program
// hears of as an end the engine chose (as a hang, or past the page's memory), never a crash: it shows
// its crash page (or the page that says the memory limit ended it), and counts no crash. The stand-in's
// answer ends. The page's own thread never answers again: only the engine's watch ends it.
struct FrozenPage {
    const char* name;
    const char* page;
    // Only a hang ends it: its script holds its thread and its world holds nothing.
    bool hangOnly;
};

void PrintTo(const FrozenPage& c, std::ostream* out) { *out << c.name; }

class DemoPageFrozen : public DemoPageTest, public ::testing::WithParamInterface<FrozenPage> {};

TEST_P(DemoPageFrozen, EndsWithItsWebProcessAndTheCrashPageShows) {
    const FrozenPage c = GetParam();
    const int port = startStandin({"--start-page", c.page});
    std::unique_ptr<Program> client =
        startClient(port, {kSmallerMemoryLimit, QStringLiteral("--network-process-memory-limit-mb=384")});
    const QStringList native{"B:log ", " : JsConsole : ", " page: native version "};
    const QStringList ended{"B:log ", " : rendererTerminated : "};
    const QStringList endedAsAHang{"B:log ", " : rendererTerminated : ", "TS_PROCESS_WAS_KILLED"};
    const QStringList shownInstead{"B:log ", "OnLoadEnd URL: data:"};
    ASSERT_TRUE(client->waitForLine(native, E2e::kPageRunMs)) << client->text();
    ASSERT_TRUE(client->waitForLine(ended, E2e::kPageRunMs)) << client->text() << "\n" << m_standin->text();
    ASSERT_TRUE(client->waitForLine(shownInstead, E2e::kPageRunMs)) << client->text();
    EXPECT_EQ(client->countLines(ended), 1) << client->text();
    if (c.hangOnly) EXPECT_EQ(client->countLines(endedAsAHang), 1) << client->text();
    for (const char* crash : {"TS_PROCESS_CRASHED", "TS_ABNORMAL_TERMINATION"})
        EXPECT_EQ(client->countLines({"B:log ", " : rendererTerminated : ", crash}), 0) << client->text();
    if (!c.hangOnly)
        EXPECT_TRUE(Fixture::waitUntil([&] { return m_standin->countLines({"request GET /standin/scripted/decoded"}) >= 1; },
                                       E2e::kPageRunMs))
            << "the stand-in stopped sending its answer\n" << m_standin->text();
    EXPECT_EQ(endWithKillAll(*client), 0) << client->text();
}

INSTANTIATE_TEST_SUITE_P(Shapes, DemoPageFrozen,
                         ::testing::Values(FrozenPage{"ByItsScript", "e2e-frozen.html", true},
                                           FrozenPage{"ByARequestsBrotliBody", "e2e-decoded-brotli-text.html", false},
                                           FrozenPage{"ByAFramesDeflateDocument", "e2e-decoded-deflate-nodes.html", false},
                                           FrozenPage{"ByAFramesBrotliDocument", "e2e-decoded-brotli-nodes.html", false}),
                         [](const ::testing::TestParamInfo<FrozenPage>& info) { return info.param.name; });

TEST_F(DemoPageTest, ALateStartPageStillLoads) {
    const int port = startStandin({"--start-page-delay-ms", "1500", "--demo-steps", "none"});
    std::unique_ptr<Program> client = startClient(port);
    ASSERT_TRUE(client->waitForLine({"B:log ", "demo finished"}, E2e::kPageRunMs)) << client->text();
    EXPECT_EQ(loadEnds(*client), QStringList{"200 " + kStartPage});
    EXPECT_TRUE(client->waitForLine(kShownInFront)) << client->text();
    EXPECT_EQ(endWithKillAll(*client), 0) << client->text();
}

TEST_F(DemoPageTest, ClosingTheWindowShutsTheProgramDownAndASecondCloseDestroysIt) {
    qputenv("TARSEK_TEST_SCENARIO", "close");
    const int port = startStandin({"--demo-steps", "none"});
    std::unique_ptr<Program> client = startClient(port);
    qunsetenv("TARSEK_TEST_SCENARIO");
    // The whole run, the page's load included, which takes over twenty seconds on a busy machine.
    EXPECT_EQ(client->finish(90000), 0) << client->text();
    const int shown = client->findLine(kShownInFront);
    const int shutdown = client->findLine({"B:log ", " : I VorlynApp : startShutdown : "});
    const int destroyed = client->findLine({"B:log ", " : I NativeWindowWin : WindowDestroyEvent : "});
    EXPECT_GE(shown, 0) << client->text();
    EXPECT_GT(shutdown, shown) << client->text();
    EXPECT_GT(destroyed, shutdown) << "the second close, during shutdown, destroys the window\n" << client->text();
    EXPECT_EQ(client->countLines({"B:log ", " : shutdownInProgress : "}), 0) << "shutdown starts once";
    EXPECT_GE(client->findLine({"B:log ", " : exitedtRunMessageLoop : "}), destroyed);
}

TEST_F(DemoPageTest, ASecondStartBringsTheWindowBackToTheFront) {
    qputenv("TARSEK_TEST_SCENARIO", "away");
    const int port = startStandin({"--demo-steps", "none"});
    std::unique_ptr<Program> client = startClient(port);
    qunsetenv("TARSEK_TEST_SCENARIO");
    ASSERT_TRUE(client->waitForLine({"B:window visible=1 ", " foreground=0 "}, 30000))
        << "the user switched to another program\n" << client->text();
    Program second(kProgram, {"--from-a-second-start"});
    EXPECT_EQ(second.finish(), 0) << second.text();
    ASSERT_TRUE(client->waitForLine({"B:log ", "Received Msg From Another instance: "})) << client->text();
    EXPECT_TRUE(Fixture::waitUntil([&] { return client->countLines(kShownInFront) == 2; })) << client->text();
    EXPECT_EQ(endWithKillAll(*client), 0) << client->text();
}

// A media key on a Linux desktop is a call of the MPRIS player interface on the session bus: the
// client is such a player while its window holds the media-key hook, and the desktop's PlayPause
// and Next reach the page's message queue as the media keys' actions.
TEST_F(DemoPageTest, TheDesktopsMediaKeysReachThePageOverTheSessionBus) {
    Fixture::PrivateSessionBus bus;
    ASSERT_TRUE(bus.up()) << bus.problem();
    const int port = startStandin({"--demo-steps", "none"});
    std::unique_ptr<Program> client = startClient(port);
    ASSERT_TRUE(client->waitForLine({"B:log ", " : I demo : JsConsole : ", "demo finished"}, E2e::kPageRunMs))
        << client->text();
    const std::vector<std::string> players = bus.waitForNames("org.mpris.MediaPlayer2.");
    ASSERT_EQ(players.size(), 1u) << client->text();
    // As a user would try it, with GLib's command-line client.
    for (const char* method : {"PlayPause", "Next"}) {
        Program call(QStringLiteral("gdbus"),
                     {"call", "--session", "--dest", QString::fromStdString(players[0]), "--object-path",
                      "/org/mpris/MediaPlayer2", "--method", QStringLiteral("org.mpris.MediaPlayer2.Player.") + method});
        EXPECT_EQ(call.finish(), 0) << method << "\n" << call.text();
    }
    EXPECT_TRUE(client->waitForLine({"R:queued MediaAction_PlayToggle"})) << client->text();
    EXPECT_TRUE(client->waitForLine({"R:queued MediaAction_NextTrack"})) << client->text();
    EXPECT_EQ(client->countLines({"mediaKeysUnavailable"}), 0) << client->text();
    EXPECT_EQ(endWithKillAll(*client), 0) << client->text();
}

// The desktop's media applet shows whether the client plays (MPRIS PlaybackStatus, as playerctl
// reads it) and pauses it: "Playing" while the client plays a track, "Paused" once it is paused,
// whether the page tells the client of its playback (the demo page, as the service's web
// application does, whose player the applet's PlayPause pauses as a media key) or never does (a
// page that leaves its player to the client, paused here by the page). The applet used to say
// "Paused" while a page that never reported played, and so did the demo page, which never did.
// The test's command that has the page's player load the file `track` and play it once loaded.
QByteArray playCommand(const QString& track) {
    return "script var p = Native.Player; p.emitEvent.connect(function (name) {"
           " if (name === 'loadeddata') p.play(); }); p.load(" +
           QJsonDocument(QJsonArray{track}).toJson(QJsonDocument::Compact).mid(1).chopped(1) + ", 'applet');";
}

// Long enough to be playing still when the applet is asked, on a loaded machine.
QString longTrack() { return Fixture::qBuildPath(CLOUD_TEST_FIXTURES_IN_BUILD) + "/tone-30s.mp3"; }

const std::string kMprisPath = "/org/mpris/MediaPlayer2";
const std::string kMprisPlayer = "org.mpris.MediaPlayer2.Player";

// Whether the MPRIS player `name` comes to say PlaybackStatus `value` as a media applet (playerctl)
// reads it, within the wait's deadline; what it said last in `status`.
bool playbackStatusComesToSay(Fixture::PrivateSessionBus& bus, const std::string& name, const char* value,
                              std::string& status) {
    return Fixture::pollUntil([&] {
        status = bus.call(name, kMprisPath, "org.freedesktop.DBus.Properties.Get",
                          "('" + kMprisPlayer + "', 'PlaybackStatus')");
        return status == std::string("(<'") + value + "'>,)";
    });
}

struct AppletCase {
    const char* name;
    QStringList standin;
    const char* ready;  // the page's console line, logged once its script ran
    const char* pause;  // the page's own pause; null: the applet's PlayPause
};

// A case names itself in the test's name and in ctest's.
void PrintTo(const AppletCase& c, std::ostream* out) { *out << c.name; }

class DemoPageMediaApplet : public DemoPageTest, public ::testing::WithParamInterface<AppletCase> {};

TEST_P(DemoPageMediaApplet, SaysWhetherTheClientPlaysAndItsPlayPausePausesIt) {
    const AppletCase& c = GetParam();
    Fixture::PrivateSessionBus bus;
    ASSERT_TRUE(bus.up()) << bus.problem();
    const int port = startStandin(c.standin);
    qputenv("TARSEK_TEST_SCENARIO", "commands");
    std::unique_ptr<Program> client = startClient(port);
    qunsetenv("TARSEK_TEST_SCENARIO");
    ASSERT_TRUE(client->waitForLine({"B:log ", c.ready}, E2e::kPageRunMs)) << client->text();
    const std::vector<std::string> players = bus.waitForNames("org.mpris.MediaPlayer2.");
    ASSERT_EQ(players.size(), 1u) << client->text();
    std::string status;
    const auto says = [&](const char* value) { return playbackStatusComesToSay(bus, players[0], value, status); };
    EXPECT_TRUE(says("Paused")) << status;
    client->command(playCommand(longTrack()));
    ASSERT_TRUE(client->waitForLine({"R:log ", " : playSuccessfull : "})) << client->text();
    EXPECT_TRUE(says("Playing")) << status << "\n" << client->text();
    if (c.pause)
        client->command(QByteArray("script ") + c.pause);
    else
        EXPECT_EQ(bus.call(players[0], kMprisPath, kMprisPlayer + ".PlayPause"), "()");
    ASSERT_TRUE(client->waitForLine({"R:log ", " : pauseSuccess : "})) << client->text();
    EXPECT_TRUE(says("Paused")) << status << "\n" << client->text();
    EXPECT_EQ(endWithKillAll(*client), 0) << client->text();
}

INSTANTIATE_TEST_SUITE_P(
    DemoPageTest, DemoPageMediaApplet,
    ::testing::Values(AppletCase{"TheDemoPage", {"--demo-steps", "none"}, "demo finished", nullptr},
                      AppletCase{"APageThatReportsNothing", {"--start-page", "e2e-player.html"}, "player page: ready",
                                 "Native.Player.pause()"}),
    [](const ::testing::TestParamInfo<AppletCase>& info) { return std::string(info.param.name); });

// The applet says what plays: when the page's process ends, nothing does ("Stopped", at once, not
// once a new process has shown the crash page), and nothing does after a later start has loaded the
// web application again, until the page plays. Meanwhile the applet's Play (a headset's button)
// reaches the page as the media key, not dropped as asking for what is already so.
TEST_F(DemoPageTest, WhenThePagesProcessEndsTheMediaAppletSaysNothingPlaysUntilThePagePlaysAgain) {
    Fixture::PrivateSessionBus bus;
    ASSERT_TRUE(bus.up()) << bus.problem();
    const int port = startStandin({"--demo-steps", "none"});
    qputenv("TARSEK_TEST_SCENARIO", "commands");
    std::unique_ptr<Program> client = startClient(port);
    qunsetenv("TARSEK_TEST_SCENARIO");
    const QStringList pageReady{"B:log ", " : I demo : JsConsole : ", "demo finished"};
    ASSERT_TRUE(client->waitForLine(pageReady, E2e::kPageRunMs)) << client->text();
    const std::vector<std::string> players = bus.waitForNames("org.mpris.MediaPlayer2.");
    ASSERT_EQ(players.size(), 1u) << client->text();
    std::string status;
    const auto says = [&](const char* value) { return playbackStatusComesToSay(bus, players[0], value, status); };
    client->command(playCommand(longTrack()));
    ASSERT_TRUE(client->waitForLine({"R:log ", " : playSuccessfull : "})) << client->text();
    ASSERT_TRUE(says("Playing")) << status << "\n" << client->text();

    ASSERT_GT(endThePagesProcess(*client), 0);
    EXPECT_TRUE(says("Stopped")) << status << "\n" << client->text();
    ASSERT_TRUE(client->waitForLine({"B:log ", "OnLoadEnd URL: data:"}, E2e::kPageRunMs)) << "the crash page\n"
                                                                                         << client->text();
    EXPECT_TRUE(says("Stopped")) << status;

    Program second(kProgram, {});
    EXPECT_EQ(second.finish(), 0) << second.text();
    ASSERT_TRUE(Fixture::waitUntil([&] { return client->countLines(pageReady) == 2; }, E2e::kPageRunMs))
        << "the web application loaded again\n" << client->text();
    EXPECT_TRUE(says("Stopped")) << status;
    const int queuedBefore = client->countLines({"R:queued MediaAction_PlayToggle"});
    EXPECT_EQ(bus.call(players[0], kMprisPath, kMprisPlayer + ".Play"), "()");
    EXPECT_TRUE(Fixture::waitUntil([&] { return client->countLines({"R:queued MediaAction_PlayToggle"}) > queuedBefore; }))
        << "the applet's Play reached the page\n" << client->text();

    const int playedBefore = client->countLines({"R:log ", " : playSuccessfull : "});
    client->command(playCommand(longTrack()));
    ASSERT_TRUE(Fixture::waitUntil([&] { return client->countLines({"R:log ", " : playSuccessfull : "}) > playedBefore; }))
        << client->text();
    EXPECT_TRUE(says("Playing")) << status << "\n" << client->text();
    EXPECT_EQ(endWithKillAll(*client), 0) << client->text();
}

// After a second end of the page's process the message tells the person to start the program again
// to carry on listening. Who does so while the message is open gets the program: the message goes,
// the window loads the web application again, the program runs on (and a later end of its page's
// process is met as a first one, with the crash page); the start they made ends at once, as any
// later start does. The message used to stay, with the web application loading behind it, and the
// program ended (status 1) once it was closed, leaving nothing running.
TEST_F(DemoPageTest, StartingAgainWhileTheStopMessageIsOpenKeepsTheProgramRunning) {
    const int port = startStandin({"--demo-steps", "none"});
    std::unique_ptr<Program> client = startClient(port);
    const QStringList pageReady{"B:log ", " : I demo : JsConsole : ", "demo finished"};
    const QStringList crashPage{"B:log ", "OnLoadEnd URL: data:"};
    ASSERT_TRUE(client->waitForLine(pageReady, E2e::kPageRunMs)) << client->text();
    QList<qint64> ended{endThePagesProcess(*client)};
    ASSERT_TRUE(client->waitForLine(crashPage, E2e::kPageRunMs)) << client->text();
    ended << endThePagesProcess(*client, ended);
    ASSERT_GT(ended.last(), 0);
    QStringList boxes;
    ASSERT_TRUE(Fixture::pollUntil([&] { return (boxes = E2e::viewableDialogsOf(client->pid(), "Tarsek Music")).size() == 1; }))
        << "the stop message on the X server\n" << client->text();
    // The line leaves before the message shows, but its pipe may be read after the X server told.
    EXPECT_TRUE(Fixture::pollUntil([&] {
        return client->errors().contains("tarsek-music: stopped: the page's process ended unexpectedly twice "
                                         "(TS_PROCESS_CRASHED)");
    })) << client->text();

    Program second(kProgram, {});
    EXPECT_EQ(second.finish(), 0) << second.text();
    EXPECT_TRUE(Fixture::pollUntil([&] { return E2e::viewableDialogsOf(client->pid(), "Tarsek Music").isEmpty(); }))
        << "the message went of itself\n" << client->text();
    EXPECT_TRUE(client->waitForLine({"B:log ", " : I VorlynApp : stopCalledOff : "})) << client->text();
    ASSERT_TRUE(Fixture::waitUntil([&] { return client->countLines(pageReady) == 2; }, E2e::kPageRunMs))
        << "the web application loaded again\n" << client->text();
    EXPECT_TRUE(Fixture::waitUntil([&] {
        const int calledOff = client->findLine({"B:log ", " : stopCalledOff : "});
        return calledOff >= 0 && client->findLine({"B:window visible=1 ", " foreground=1 ", " view=1"}, calledOff) >= 0;
    })) << "the web application shows in the window\n" << client->text();
    EXPECT_LT(client->runMs(), 0) << "the program runs on\n" << client->text();
    EXPECT_EQ(client->countLines({"B:log ", " : startShutdown : "}), 0) << client->text();

    ended << endThePagesProcess(*client, ended);
    ASSERT_GT(ended.last(), 0);
    EXPECT_TRUE(Fixture::waitUntil([&] { return client->countLines(crashPage) == 2; }, E2e::kPageRunMs))
        << "the crash page again\n" << client->text();
    EXPECT_TRUE(E2e::viewableDialogsOf(client->pid(), "Tarsek Music").isEmpty());
    EXPECT_EQ(endWithKillAll(*client), 0) << client->text();
}

// A start while the program shuts down (the person closed it, or closed the stop message) is the
// start of the next program, not a message to the one that is going: it waits for that one to end,
// then runs, with its window and the web application. It used to be handed to the ending program,
// or to fail to be, and to end at once, leaving nothing running.
TEST_F(DemoPageTest, AStartWhileTheProgramShutsDownRunsOnceThatOneHasGone) {
    const QString release = m_work.path() + "/release";
    const int port = startStandin({"--demo-steps", "none"});
    const QStringList pageReady{"B:log ", " : I demo : JsConsole : ", "demo finished"};
    std::unique_ptr<Program> first = startClientClosedAndHeld(port, release);
    ASSERT_FALSE(HasFailure()) << first->text();

    std::unique_ptr<Program> next = startClient(port);
    // Once it found the ending program deaf to it, before the program has gone.
    ASSERT_TRUE(next->waitForLine({"B:log ", " : NoCrossInstanceArgsSent : "})) << next->text();
    QFile(release).open(QIODevice::WriteOnly);
    EXPECT_EQ(first->finish(), 0) << first->text();
    EXPECT_TRUE(next->waitForLine(pageReady, E2e::kPageRunMs)) << "the next program runs\n" << next->text();
    EXPECT_GE(next->findLine({"B:log ", " : tookOverFromEndedInstance : "}), 0) << next->text();
    EXPECT_LT(next->runMs(), 0) << next->text();
    EXPECT_EQ(endWithKillAll(*next), 0) << next->text();
    qunsetenv("TARSEK_TEST_RELEASE_FILE");
}

// The program hangs (a slow disk, a process that will not end: here stopped by a signal) while a
// person starts it again, on its way out or while it runs (it listens, but nobody reads): the start
// shows that it waits, in a window of its own, and once it gives up it says why on standard error
// and in a message, and ends with 1. It used to show nothing for a minute and end with 0, as if the
// start had been taken; a running one that says nothing must not be taken for one that is starting.
class DemoPageHungProgram : public DemoPageTest, public ::testing::WithParamInterface<bool> {};

TEST_P(DemoPageHungProgram, AStartMeanwhileShowsThatItWaitsThenSaysWhyAndFails) {
    const bool ending = GetParam();
    const QString release = m_work.path() + "/release";
    const int port = startStandin({"--demo-steps", "none"});
    std::unique_ptr<Program> first;
    if (ending) {
        first = startClientClosedAndHeld(port, release);
    } else {
        first = startClient(port);
        EXPECT_TRUE(first->waitForLine({"B:log ", " : I demo : JsConsole : ", "demo finished"}, E2e::kPageRunMs))
            << first->text();
    }
    ASSERT_FALSE(HasFailure()) << first->text();
    ASSERT_EQ(::kill(pid_t(first->pid()), SIGSTOP), 0);

    std::unique_ptr<Program> next = startClient(port);
    EXPECT_TRUE(Fixture::pollUntil([&] { return E2e::isViewable(E2e::realWindow(next->pid(), "Tarsek Music")); }))
        << "a window of the waiting start\n" << next->text();
    QStringList boxes;
    EXPECT_TRUE(Fixture::pollUntil([&] { return (boxes = E2e::viewableDialogsOf(next->pid(), "Tarsek Music")).size() == 1; },
                                   2 * E2e::kPageRunMs))
        << "the message once the start gave up\n" << next->text();
    // The line leaves before the message shows, but its pipe may be read after the X server told.
    const QString why = QStringLiteral("tarsek-music: the Tarsek Music that is ending (process %1) neither "
                                       "took this start nor ended within 60 s: it is stopped")
                            .arg(first->pid());
    EXPECT_TRUE(Fixture::pollUntil([&] { return next->errors().contains(why); }))
        << next->text() << "\n" << next->errors().join(QLatin1Char('\n')).toStdString();
    if (!boxes.isEmpty())
        E2e::closeLikeAWindowManager(boxes[0]);
    EXPECT_EQ(next->finish(), 1) << next->text();

    ::kill(pid_t(first->pid()), SIGCONT);
    if (ending) {
        QFile(release).open(QIODevice::WriteOnly);
        EXPECT_EQ(first->finish(), 0) << first->text();
    } else {
        EXPECT_EQ(endWithKillAll(*first), 0) << first->text();
    }
    qunsetenv("TARSEK_TEST_RELEASE_FILE");
}

INSTANTIATE_TEST_SUITE_P(DemoPageTest, DemoPageHungProgram, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Ending" : "Running");
                         });

// A start while the ending program hangs shows its waiting window in the middle of the screen it
// runs on, whatever its size; the person who closes the window no longer wants this start, which
// ends at once and quietly (status 0, no message, no line on standard error), while the ending
// program goes its way. The window used to sit right of the middle (placed by the window model's
// own 1920-pixel screen, a third of it off a 1024-pixel one), and its close button did nothing: a
// minute later the start gave up with its message anyway.
TEST_F(DemoPageTest, TheWaitingWindowSitsInTheMiddleOfTheScreenAndClosingItEndsTheStartQuietly) {
    const QString release = m_work.path() + "/release";
    for (const QSize screen : {QSize(1280, 1024), QSize(1024, 768)}) {
        SCOPED_TRACE(testing::Message() << screen.width() << "x" << screen.height());
        const E2e::ManagedDisplay display(screen);
        ASSERT_TRUE(display.problem().isEmpty()) << display.problem().toStdString();
        QFile::remove(release);
        const int port = startStandin({"--demo-steps", "none"});
        std::unique_ptr<Program> first = startClientClosedAndHeld(port, release);
        ASSERT_FALSE(HasFailure()) << first->text();

        std::unique_ptr<Program> next = startClient(port);
        QString sign;
        ASSERT_TRUE(Fixture::pollUntil([&] { return E2e::isViewable(sign = E2e::realWindow(next->pid(), "Tarsek Music")); }))
            << "the waiting window\n" << sign.toStdString() << "\n" << next->text();
        // "<x>,<y> <width>x<height>" of its client area, the caption above it.
        const QRegularExpressionMatch at = QRegularExpression(QStringLiteral("^(\\d+),(\\d+) (\\d+)x(\\d+)$")).match(sign);
        ASSERT_TRUE(at.hasMatch()) << sign.toStdString();
        const int left = at.captured(1).toInt();
        const int width = at.captured(3).toInt();
        const int top = at.captured(2).toInt();
        const int height = at.captured(4).toInt();
        EXPECT_LE(std::abs(left + width / 2 - screen.width() / 2), 2) << sign.toStdString();
        EXPECT_LE(std::abs(top + height / 2 - screen.height() / 2), 32) << sign.toStdString();
        EXPECT_TRUE(left >= 0 && left + width <= screen.width()) << sign.toStdString();

        const QStringList ids = E2e::windowsOf(next->pid(), "Tarsek Music");
        ASSERT_EQ(ids.size(), 1);
        ASSERT_TRUE(E2e::closeLikeAWindowManager(ids[0]));
        EXPECT_EQ(next->finish(), 0) << next->text();
        EXPECT_GE(next->findLine({"B:log ", " : waitingStartClosed : "}), 0) << next->text();
        EXPECT_EQ(next->findLine({"B:log ", " : runningInstanceTookNoStart : "}), -1) << next->text();
        EXPECT_FALSE(next->errors().join('\n').contains("tarsek-music:")) << next->errors().join('\n').toStdString();

        QFile(release).open(QIODevice::WriteOnly);
        EXPECT_EQ(first->finish(), 0) << first->text();
    }
    qunsetenv("TARSEK_TEST_RELEASE_FILE");
}

// When the page's process ends, the person sees it at once: the window's own loading sign takes the
// place of the page that no longer answers (a frozen picture of it, or white) until the crash page,
// which a new process has to start for and load, has loaded; it never shows while the crash page
// draws itself. The view used to show the frozen page, or white, until the crash page came,
// seconds later on a loaded machine.
TEST_F(DemoPageTest, WhenThePagesProcessEndsTheLoadingSignShowsUntilTheCrashPageHasLoaded) {
    const int port = startStandin({"--demo-steps", "none"});
    std::unique_ptr<Program> client = startClient(port);
    const QStringList shownPage{"B:window visible=1 ", " foreground=1 ", " view=1"};
    ASSERT_TRUE(client->waitForLine({"B:log ", "demo finished"}, E2e::kPageRunMs)) << client->text();
    ASSERT_TRUE(client->waitForLine(shownPage)) << client->text();
    const QRgb pageColour = demoPageColour("--page-colour");
    ASSERT_TRUE(Fixture::pollUntil([&] { return shareOf(pictureOfTheWindow(*client), pageColour) >= 0.5; }))
        << "the page in the window";

    ASSERT_GT(endThePagesProcess(*client), 0);
    const int ended = client->findLine({"B:log ", " : rendererTerminated : "});
    ASSERT_GE(ended, 0) << client->text();
    // What the window shows once it no longer shows the page: the sign, or the crash page when that
    // has come already; nothing else (no white view).
    QImage picture;
    EXPECT_TRUE(Fixture::pollUntil([&] {
        picture = pictureOfTheWindow(*client);
        return !picture.isNull() && (shareOf(picture, qRgb(38, 38, 38)) >= 0.9 || shareOf(picture, qRgb(0x36, 0x36, 0x36)) >= 0.5);
    })) << "the sign or the crash page in the window\n" << client->text();
    if (shareOf(picture, qRgb(38, 38, 38)) >= 0.9)
        expectTheLoadingSign(picture);
    ASSERT_TRUE(client->waitForLine({"B:log ", "OnLoadEnd URL: data:"}, E2e::kPageRunMs)) << client->text();
    const int committed = client->findLine({"B:committed window "}, ended);
    ASSERT_GE(committed, 0) << client->text();
    EXPECT_TRUE(client->lines()[committed].contains(" view=0"))
        << "the crash page draws itself behind the sign\n" << client->text();
    EXPECT_TRUE(Fixture::waitUntil([&] { return client->findLine(shownPage, committed) >= 0; }))
        << "the crash page shows once loaded\n" << client->text();
    EXPECT_TRUE(Fixture::pollUntil([&] { return shareOf(pictureOfTheWindow(*client), qRgb(0x36, 0x36, 0x36)) >= 0.5; }))
        << "the crash page's background in the window";
    EXPECT_EQ(endWithKillAll(*client), 0) << client->text();
}

TEST_F(DemoPageTest, ThePagesMenuWindowAndLinkReachTheDesktop) {
    qputenv("TARSEK_TEST_SCENARIO", "desktop");
    const int port = startStandin({"--demo-steps", "desktop"});
    std::unique_ptr<Program> client = startClient(port);
    qunsetenv("TARSEK_TEST_SCENARIO");
    ASSERT_TRUE(client->waitForLine({"B:log ", " : I demo : JsConsole : ", "demo finished"}, E2e::kPageRunMs))
        << client->text();
    const char* const lines[] = {
        "demo: the window said enabled true, mini true, mini false",
        "demo: the menu holds the indexes 500 501 and more",
        "demo: the menu reported the pick of Play",
        "demo: the help page went to the desktop's browser",
    };
    int at = 0;
    for (const char* line : lines) {
        const int found = client->findLine({"B:log ", " : I demo-desktop : JsConsole : ", line}, at);
        EXPECT_GE(found, at) << line << "\n" << client->text();
        at = found < 0 ? at : found + 1;
    }
    EXPECT_TRUE(client->waitForLine({"B:shell open https://www.tarsek.com/gp/help/desktop?from=demo"}))
        << client->text();
    EXPECT_EQ(endWithKillAll(*client), 0) << client->text();
}

// The page's "Core": its nested objects, the locale, domain, features and customer it hands the
// client (the browser process takes each), a link it opens on the desktop, and authentication
// cookies that the page's next request carries to the service, the non-ASCII value as its UTF-8
// bytes; a cookie for another domain is refused.
TEST_F(DemoPageTest, ThePagesCoreReachesTheBrowserAndItsCookiesTheService) {
    const int port = startStandin({"--demo-steps", "core"});
    std::unique_ptr<Program> client = startClient(port);
    ASSERT_TRUE(client->waitForLine({"B:log ", " : I demo : JsConsole : ", "demo finished"}, E2e::kPageRunMs))
        << client->text() << "\n" << m_standin->text();
    const QString console = QStringLiteral(" : I demo-core : JsConsole : ");
    const char* const lines[] = {
        "demo: Core holds Menu MessageQueue Dialogs Window AuthCookies",
        "demo: Core says version 4.0.0.",
        "demo: Core took the locale en_US and the service domain www.tarsek.com",
        "demo: Core took the features {\"LYRICS_FEATURE_ID\":true,",
        "demo: Core took the customer {\"id\":\"TSKDEMOCUSTOMER1\",",
        "demo: AuthCookies accepted the service's cookies: true, one for another domain: false",
        "demo: the service received tsk-session=d\u00e9mo-1 (d%C3%A9mo-1), tsk-remember=yes, tsk-elsewhere=undefined",
    };
    int at = 0;
    for (const char* line : lines) {
        const int found = client->findLine({"B:log ", console, QString::fromUtf8(line)}, at);
        EXPECT_GE(found, at) << line << "\n" << client->text();
        at = found < 0 ? at : found + 1;
    }
    EXPECT_GE(client->findLine({"B:customer TSKDEMOCUSTOMER1 TSKDEMOMARKET1 demo-device-1 premium=1 nuvex=0 maxTracks=250"}), 0)
        << client->text();
    // An event line writes a value's colons as "-".
    EXPECT_GE(client->findLine({"B:log ", " : I AppFeatures : onUpdate : ",
                                "{\"SHOW_NUVEX_UX_ID\"-TRUE,\"LYRICS_FEATURE_ID\"-TRUE,\"DISCOVER_ARTIST\"-FALSE}"}),
              0)
        << client->text();
    EXPECT_GE(client->findLine({"B:log ", " : W AuthCookiesManager : authCookieRefused : ", "tsk-elsewhere"}), 0)
        << client->text();
    EXPECT_TRUE(client->waitForLine({"B:shell open https://www.tarsek.com/gp/help/core?from=demo"})) << client->text();
    EXPECT_TRUE(m_standin->waitForLine({"request GET /standin/cookies 200"})) << m_standin->text();
    EXPECT_EQ(client->countLines({"demo: Error, "}), 0) << client->text();
    EXPECT_EQ(endWithKillAll(*client), 0) << client->text();
}

// The page's "Nuvex": its functions, one catalogue object per id (an album asked again, and its
// detail page, are the object the page already holds), a search for another keyword made anew, an
// album's and an artist's details, the popular page, the recommended and playlist landing pages
// and the search filled by the browser's models for the signed-in customer, the see-all list of
// the search's playlists, a call without an id refused, and an object released once.
TEST_F(DemoPageTest, ThePagesCatalogueModuleKeepsOneObjectPerIdUntilReleased) {
    const int port = startStandin({"--demo-steps", "core,network,nuvex"});
    std::unique_ptr<Program> client = startClient(port);
    ASSERT_TRUE(client->waitForLine({"B:log ", " : I demo : JsConsole : ", "demo finished"}, E2e::kPageRunMs))
        << client->text() << "\n" << m_standin->text();
    const QString console = QStringLiteral(" : I demo-nuvex : JsConsole : ");
    const std::vector<QStringList> lines = {
        // The engine lists an object's keys in name order.
        {"demo: Nuvex offers 17 functions: changeCategory changeKeyword getAlbum getAlbumDetail getArtist "
         "getArtistDetail getBrowseData getNewToNuvex getPlaylist getPlaylistDetail getPlaylistLanding getPopular "
         "getRecommended getSearchResults refresh release requestMoreData"},
        // The detail page's sections show the detail id on the object the album shares with them.
        {"demo: Nuvex album B0TSKALB01_detail: asked again, the same object true; its detail page, the same object "
         "true"},
        {"demo: Nuvex search Nuvex_SearchResults: another keyword, a new object true; landing page Nuvex_Popular"},
        {"demo: Nuvex album Harbour Lights: 2 tracks of the catalogue, in the library true; its detail: Customers "
         "also added (1 album)"},
        {"demo: Nuvex artist Tarsek Stand-in Trio loaded: Top_Nuvex_Songs, Albums_In_Nuvex, Playlists, Stations; "
         "explorer page of C0TSKART01"},
        // The stand-in's top lists of all genres, 24 of each.
        {"demo: Nuvex popular page All_Genres loaded: Top albums (24), Top tracks (24), Top playlists (24); first "
         "album \"popularity-rank album 1 of node 0\""},
        {"demo: Nuvex search jazz loaded: Stations (1 of 1), Playlists (2 of 7)"},
        // The section's two, then the service's page of two, shorter than asked: the list's end.
        {"demo: Nuvex browse list Playlists (search of playlist): 4 results, the first Coastal Evenings"},
        // A section per recommendation widget; the first playlist widget, the stand-in's popular
        // and new playlists (24 of each) and the cloud of moods and genres.
        {"demo: Nuvex recommended loaded: Albums for you (2), Playlists for you (1), More playlists (1)"},
        {"demo: Nuvex playlist landing Playlists loaded: Playlists for you (1), Top playlists (24), "
         "Newly released playlists (24), explore_playlists_by_genre (4)"},
        {"demo: Nuvex artist without a vuno refused (incorrectArguments); album released true, released again false"},
    };
    int at = 0;
    for (const QStringList& parts : lines) {
        const int found = client->findLine(QStringList{"B:log ", console} + parts, at);
        EXPECT_GE(found, at) << parts.join(" ... ").toStdString() << "\n" << client->text();
        at = found < 0 ? at : found + 1;
    }
    EXPECT_GE(client->findLine({"R:log ", " : E Nuvex_JSObject : incorrectArguments : ", "empty string send for VUNO value"}),
              0)
        << client->text();
    EXPECT_EQ(client->countLines({"demo: Error, "}), 0) << client->text();
    EXPECT_EQ(endWithKillAll(*client), 0) << client->text();
}

// The page's "LyricsAPI": three tracks asked, three callbacks, from the lyrics service through the
// browser's signed request; asked again, from the browser's lyrics cache with no request to the
// service; one track removed and asked again, from the service once more.
TEST_F(DemoPageTest, ThePageGetsLyricsFromTheServiceThenFromTheCache) {
    const int port = startStandin({"--demo-steps", "core,network,lyrics"});
    std::unique_ptr<Program> client = startClient(port);
    ASSERT_TRUE(client->waitForLine({"B:log ", " : I demo : JsConsole : ", "demo finished"}, E2e::kPageRunMs))
        << client->text() << "\n" << m_standin->text();
    const QString console = QStringLiteral(" : I demo-lyrics : JsConsole : ");
    const QStringList lines = {
        "demo: LyricsAPI gave B0TSKLYR01 (Lyrics of B0TSKLYR01), B0TSKLYR02 (Lyrics of B0TSKLYR02), "
        "B0TSKLYR03 (Lyrics of B0TSKLYR03); the lyrics service had 1 request",
        "demo: LyricsAPI asked again gave 3 tracks; the lyrics service still had 1 request",
        "demo: LyricsAPI after a removal gave B0TSKLYR01 (Lyrics of B0TSKLYR01); the lyrics service had 2 requests",
    };
    int at = 0;
    for (const QString& line : lines) {
        const int found = client->findLine({"B:log ", console, line}, at);
        EXPECT_GE(found, at) << line.toStdString() << "\n" << client->text();
        at = found < 0 ? at : found + 1;
    }
    // Signed by the browser: the stand-in checked and answered both.
    EXPECT_EQ(m_standin->countLines({"request POST / 200"}), 2) << m_standin->text();
    EXPECT_EQ(client->countLines({"demo: Error, "}), 0) << client->text();
    EXPECT_EQ(endWithKillAll(*client), 0) << client->text();
}

// The album-art cache as the page meets it: a load with a cache key and a size is answered with
// the picture scaled down and kept for a year; after a restart the same load is answered from the
// cache's file without asking the service again (the page asks for the unscaled picture itself
// each time, the cache only the first).
TEST_F(DemoPageTest, ThePageGetsScaledArtFromTheServiceThenFromTheCachesFile) {
    const int port = startStandin({"--demo-steps", "art"});
    for (const char* asked : {"2", "3"}) {
        std::unique_ptr<Program> client = startClient(port);
        ASSERT_TRUE(client->waitForLine({"B:log ", " : I demo : JsConsole : ", "demo finished"}, E2e::kPageRunMs))
            << client->text() << "\n" << m_standin->text();
        const QString line = QStringLiteral("demo: art answered 200 image/jpeg, smaller than the service's picture, kept "
                                            "for max-age=31556926; the service was asked for it %1 times").arg(asked);
        EXPECT_GE(client->findLine({"B:log ", " : I demo-art : JsConsole : ", line}), 0) << client->text();
        EXPECT_EQ(client->countLines({"demo: Error, "}), 0) << client->text();
        EXPECT_EQ(endWithKillAll(*client), 0) << client->text();
    }
    EXPECT_TRUE(QFile::exists(profile.appFolder() + "/Data/Artwork Cache/demo-cover.jpg"));
}

// The cloud library's page objects: the media library's "Fingerprinter" fingerprints a track the
// page fetched, in its renderer; "Wendax" counts the signed-in customer's library through the
// renderer's signed route, two calls at once each answered on its own callback.
TEST_F(DemoPageTest, ThePageFingerprintsATrackAndCountsTheCloudLibraryThroughTheSignedRoute) {
    const int port = startStandin({"--demo-steps", "core,network,wendax"});
    std::unique_ptr<Program> client = startClient(port);
    ASSERT_TRUE(client->waitForLine({"B:log ", " : I demo : JsConsole : ", "demo finished"}, E2e::kPageRunMs))
        << client->text() << "\n" << m_standin->text();
    const QString console = QStringLiteral(" : I demo-wendax : JsConsole : ");
    const QStringList lines = {
        "demo: Fingerprinter fingerprints .aac .aif .aiff .flac .m4a .mp3 .ogg .wav .wma",
        "demo: Fingerprinter: music.mp3 gave CMX of ",
        "demo: Fingerprinter: music.mp3.missing gave no fingerprint: file path was not valid",
        "demo: Fingerprinter fingerprinted 1 of 2 files",
        "demo: Wendax refused a call without its callback: Invalid Arguments",
    };
    int at = 0;
    for (const QString& line : lines) {
        const int found = client->findLine({"B:log ", console, line}, at);
        EXPECT_GE(found, at) << line.toStdString() << "\n" << client->text();
        at = found < 0 ? at : found + 1;
    }
    EXPECT_GE(client->findLine({"B:log ", console, "music.mp3 gave CMX of ", " characters, NANO of "}), 0);
    for (const QString& answer : {QStringLiteral("demo: Wendax counted TRACKS and IMPORTED_TRACKS: "
                                                 "{\"counts\":{\"IMPORTED_TRACKS\":0,\"TRACKS\":0}}"),
                                  QStringLiteral("demo: Wendax counted PURCHASED_TRACKS: {\"counts\":{\"PURCHASED_TRACKS\":0}}")})
        EXPECT_EQ(client->countLines({"B:log ", console, answer}), 1) << answer.toStdString() << "\n" << client->text();
    // Signed by the browser for the renderer: the stand-in checked and answered both.
    EXPECT_EQ(m_standin->countLines({"request POST /wendax/v3/getLibraryCounts 200"}), 2) << m_standin->text();
    EXPECT_EQ(client->countLines({"demo: Error, "}), 0) << client->text();
    EXPECT_EQ(endWithKillAll(*client), 0) << client->text();
}

TEST_F(DemoPageTest, WithNobodySignedInThePagesCountIsRefusedOnItsCallback) {
    const int port = startStandin({"--demo-steps", "wendax"});
    std::unique_ptr<Program> client = startClient(port);
    ASSERT_TRUE(client->waitForLine({"B:log ", " : I demo : JsConsole : ", "demo finished"}, E2e::kPageRunMs))
        << client->text() << "\n" << m_standin->text();
    const QString console = QStringLiteral(" : I demo-wendax : JsConsole : ");
    for (const char* types : {"TRACKS and IMPORTED_TRACKS", "PURCHASED_TRACKS"})
        EXPECT_EQ(client->countLines({"B:log ", console,
                                      QString("demo: Wendax counted ") + types +
                                          ": \"WendaxException_BadStandardData_getLibraryCounts\""}),
                  1)
            << types << "\n" << client->text();
    EXPECT_EQ(m_standin->countLines({"request POST /wendax/v3/getLibraryCounts"}), 0) << m_standin->text();
    EXPECT_EQ(endWithKillAll(*client), 0) << client->text();
}

// The upload queue as the page meets it: "Upload" takes the track the page downloaded; the browser
// scans it, finds no copy in the stand-in's library, does not match it, uploads it and registers
// it, then finds its object id; the page sees the states and the counts, and the stand-in's
// library holds the track once, under the file's own path.
TEST_F(DemoPageTest, TheUploadQueueTakesATrackIntoTheCloudLibraryOnce) {
    const int port = startStandin({"--demo-steps", "core,network,wendax,upload"});
    // The test configuration's first object-id poll comes after 100 ms, not 10 s.
    std::unique_ptr<Program> client = startClient(port, {"--upload-delays=polls=100/100/100/150/150"});
    ASSERT_TRUE(client->waitForLine({"B:log ", " : I demo : JsConsole : ", "demo finished"}, E2e::kPageRunMs))
        << client->text() << "\n" << m_standin->text();
    const QString console = QStringLiteral(" : I demo-upload : JsConsole : ");
    const QStringList lines = {
        "demo: Upload refused addTracks with one argument: incorrectArguments",
        "demo: Upload added {\"tracksAdded\":1,\"remaining\":10,\"duplicates\":0,\"skipped\":0}",
        "demo: Upload track music.mp3 went ",
        "demo: Upload counts 1 queued, 1 successful, 100% complete",
    };
    int at = 0;
    for (const QString& line : lines) {
        const int found = client->findLine({"B:log ", console, line}, at);
        EXPECT_GE(found, at) << line.toStdString() << "\n" << client->text();
        at = found < 0 ? at : found + 1;
    }
    // The page looks at the track's state every 25 ms, so a state shorter than that (the transfer of
    // a small file) may pass unseen; the end must be the upload's.
    EXPECT_GE(client->findLine({"B:log ", console, "music.mp3 went ", "UploadSuccess, taken in as UPLOADED"}), 0)
        << client->text();
    // The lookup of the object id follows in the browser, on its first poll.
    EXPECT_TRUE(client->waitForLine({"B:log ", "objectIdFound"})) << client->text();
    for (const char* operation : {"getUploadUrl", "createTrack", "matchByFingerprint"})
        EXPECT_EQ(m_standin->countLines({QString("request POST /wendax/v3/") + operation + " 200"}), 1)
            << operation << "\n" << m_standin->text();
    EXPECT_GE(m_standin->countLines({"request POST /wendax/v3/getTracks 200"}), 2) << m_standin->text();
    EXPECT_EQ(client->countLines({"demo: Error, "}), 0) << client->text();
    EXPECT_EQ(endWithKillAll(*client), 0) << client->text();
}

}  // namespace
