// The program started as a user starts it, in a throw-away profile: the GPU and renderer roles,
// a folder that cannot be made, second starts handed to the first instance, --killAll, a close of
// the engine's window, owners of the single-instance name that are too slow or never answer, a
// malformed message, the maker's earlier player, metrics from every thread, the toolkit pump, and
// the user agent on the wire.
// "tarsek-music" is the program itself; the observed build is the same entry printing its log
// records and its renderer's message queue on standard output.
#define CPPHTTPLIB_OPENSSL_SUPPORT
#include <httplib.h>

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>
#include <QTemporaryDir>

#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "ProgramFixture.h"
#include "support/BuildPaths.h"
#include "support/StandinGet.h"
#include "Util/src/Globalization.h"
#include "Util/src/QtLocalPeer.h"
#include "support/StandinStart.h"

using namespace Vorlyn;
using Fixture::Program;
using Fixture::standinGet;

namespace {

const QString kProgram = Vorlyn::Fixture::qBuildPath(TARSEK_MUSIC_IN_BUILD);
const QString kObserved = Vorlyn::Fixture::qBuildPath(TARSEK_MUSIC_OBSERVED_IN_BUILD);
const QString kPeer = Vorlyn::Fixture::qBuildPath(TARSEK_TEST_PEER_IN_BUILD);
// Every service host resolves to a port nothing listens on: the page never loads, nothing leaves
// the machine, and the program runs as it would offline.
const QString kOffline = QStringLiteral("--host-resolver-rules=MAP * 127.0.0.1:9");

std::map<QString, QByteArray> folderBytes(const QString& path) {
    std::map<QString, QByteArray> files;
    QDirIterator it(path, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        files[file.fileName()] = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
    }
    return files;
}

// The command lines the program's renderers started with, as the browser gave them to each (the
// web process's own command line is WebKit's).
std::vector<QStringList> rendererCommandLines(const Program& program) {
    std::vector<QStringList> commandLines;
    for (const QString& line : program.lines().filter(QRegularExpression("^R:argv( |$)"))) {
        QStringList arguments;
        for (const QString& argument : line.mid(7).split(' ', Qt::SkipEmptyParts))
            arguments << QString::fromUtf8(QByteArray::fromPercentEncoding(argument.toUtf8()));
        commandLines.push_back(arguments);
    }
    return commandLines;
}

// Whether some process holds the single-instance name now (the question is answered by
// claiming the name when it is free; the claim ends with the probe).
bool instanceNameHeld() {
    QtLocalPeer probe(nullptr, QStringLiteral("Tarsek Music"));
    return probe.isClient();
}

class StartupProcessTest : public ::testing::Test {
protected:
    // A first instance of the observed build, running until its main browser is requested and its
    // renderer has queued the start-up arguments.
    std::unique_ptr<Program> startFirst(const QStringList& extra = {}) {
        auto first = std::make_unique<Program>(kObserved, QStringList{kOffline} + extra);
        EXPECT_TRUE(first->waitForLine({"B:log ", " : CreateBrowser : "})) << "the main browser was requested\n" << first->text();
        EXPECT_TRUE(first->waitForLine({"R:queued ", QString::fromLatin1(QUrl::toPercentEncoding(kOffline))}))
            << "the renderer queued its start-up arguments\n" << first->text();
        return first;
    }
    // Ends a first instance with a second start --killAll; the exit code of the first.
    static int endWithKillAll(Program& first) {
        Program second(kProgram, {"--killAll"});
        EXPECT_EQ(second.finish(), 0) << second.text();
        return first.finish();
    }

    // The program started offline with DISPLAY set to `display` (unset for null) and no Wayland
    // display; the test's own display comes back afterwards.
    static std::unique_ptr<Program> startWithDisplay(const char* display) {
        const QByteArray own = qgetenv("DISPLAY");
        const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
        if (display)
            qputenv("DISPLAY", display);
        else
            qunsetenv("DISPLAY");
        qunsetenv("WAYLAND_DISPLAY");
        auto program = std::make_unique<Program>(kProgram, QStringList{kOffline});
        if (!own.isNull())
            qputenv("DISPLAY", own);
        if (!wayland.isNull())
            qputenv("WAYLAND_DISPLAY", wayland);
        return program;
    }

    Fixture::Profile profile;
};

TEST_F(StartupProcessTest, TheGpuRoleGoesStraightToTheEngine) {
    Program gpu(kProgram, {"--type=gpu"});
    EXPECT_EQ(gpu.finish(), 0);
    EXPECT_TRUE(gpu.lines().isEmpty() && gpu.errors().isEmpty()) << gpu.text();
    EXPECT_FALSE(QDir(profile.appFolder()).exists()) << "no folders, no log";
}

// With a display the person is told in a desktop message too (StopMessageTest); without one nobody
// could close it, so the start ends at once.
TEST_F(StartupProcessTest, WithoutADisplayAFolderThatCannotBeMadeEndsTheStartWithALineNamingItAndWhy) {
    QDir().mkpath(profile.appFolder());
    QFile blocker(profile.appFolder() + "/Data");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const std::unique_ptr<Program> program = startWithDisplay(nullptr);
    EXPECT_EQ(program->finish(), 1);
    ASSERT_FALSE(program->errors().isEmpty()) << program->text();
    EXPECT_EQ(program->errors()[0], "tarsek-music: cannot create the folder \"" + profile.appFolder() + "/Data\": Not a directory")
        << program->text();
    EXPECT_FALSE(QDir(profile.logs()).exists());
}

// Started from a terminal without a display, the one line says that this is why, not only where the
// logs are.
TEST_F(StartupProcessTest, WithoutADisplayTheEnginesStartEndsWithALineSayingSo) {
    const struct {
        const char* display;
        QString why;
    } cases[] = {
        {nullptr, QStringLiteral("no display (DISPLAY is not set)")},
        {":6543", QStringLiteral("no display (\":6543\" cannot be opened)")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why.toStdString());
        const std::unique_ptr<Program> program = startWithDisplay(c.display);
        EXPECT_EQ(program->finish(), 1);
        EXPECT_TRUE(program->errors().contains("tarsek-music: cannot start the web engine: " + c.why + "; the logs in \"" +
                                               profile.logs() + "\" say more"))
            << program->text();
    }
}

TEST_F(StartupProcessTest, ARendererEndsWithTheEnginesExitCodeAfterShuttingDown) {
    // Started without its browser, the engine's renderer entry returns 1 at once.
    Program renderer(kProgram, {"--type=renderer"});
    EXPECT_EQ(renderer.finish(), 1);
    const QString log = profile.roleLogs("renderer");
    EXPECT_TRUE(log.contains(" : I VorlynApp : startShutdown : ")) << log.toStdString();
    EXPECT_TRUE(log.contains(" : I VorlynApp : cefShutdown : ")) << log.toStdString();
    EXPECT_FALSE(log.contains("ApplicationInitializationFailed"));
    EXPECT_FALSE(QFile::exists(profile.logs() + "/cef_log.txt")) << "a renderer never starts the engine itself";
}

TEST_F(StartupProcessTest, SecondStartsHandTheirArgumentsToTheFirstAndLeaveWithoutAnEngine) {
    std::unique_ptr<Program> first = startFirst();
    const auto storeBefore = folderBytes(profile.store());
    ASSERT_FALSE(storeBefore.empty());
    const struct {
        const char* name;
        QStringList arguments;
        QStringList queued;
    } cases[] = {
        {"no arguments", {}, {}},
        {"several", {"a b", QString::fromUtf8("\xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x8E\xB5.mp3"), "", "--play"},
         {"a b", QString::fromUtf8("\xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x8E\xB5.mp3"), "", "--play"}},
    };
    int received = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int queuedBefore = first->countLines({"R:queued "});
        Program second(kProgram, c.arguments);
        EXPECT_EQ(second.finish(), 0) << second.text();
        ++received;
        ASSERT_TRUE(first->waitForLine({"B:log ", "Received Msg From Another instance: "}))
            << first->text();
        ASSERT_TRUE(first->waitForLine({"B:log ", "Sending argument"}, c.queued.isEmpty() ? 1 : Fixture::kWaitMs) ||
                    c.queued.isEmpty());
        EXPECT_TRUE(Fixture::waitUntil([&] { return first->countLines({"R:queued "}) == queuedBefore + c.queued.size(); }))
            << first->text();
        QStringList queued;
        for (const QString& line : first->lines().filter("R:queued ").mid(queuedBefore))
            queued << QString::fromUtf8(QByteArray::fromPercentEncoding(line.mid(9).toUtf8()));
        EXPECT_EQ(queued, c.queued);
    }
    EXPECT_EQ(first->countLines({"B:log ", "Received Msg From Another instance: "}), received);
    EXPECT_TRUE(first->findLine({"Received Msg From Another instance: AAAAAA=="}) >= 0) << first->text();
    EXPECT_EQ(first->countLines({"sendArgsToRenderMessageQueueFailed"}), 0);
    EXPECT_EQ(profile.logText("cef_log.txt").count("engine starting"), 1) << "no second engine";
    EXPECT_EQ(folderBytes(profile.store()), storeBefore) << "the first instance's store is untouched";
    EXPECT_EQ(endWithKillAll(*first), 0);
}

TEST_F(StartupProcessTest, KillAllShutsTheFirstDownInOrderWhileTheSecondWaits) {
    std::unique_ptr<Program> first = startFirst();
    // The renderer learns of its browser once WebKit has made the browser's page, after it queued
    // the arguments; a browser closed before that was never the renderer's to destroy.
    ASSERT_TRUE(first->waitForLine({"R:log ", "function Vorlyn::RenderProcess::OnBrowserCreated"})) << first->text();
    QElapsedTimer waited;
    waited.start();
    Program second(kProgram, {"--KillAll"});
    EXPECT_EQ(second.finish(), 0) << second.text();
    // The second waits for the first to let go of the name, for two seconds at most: on a busy
    // machine the first may still be shutting down when the second leaves, but only after them.
    if (instanceNameHeld()) {
        EXPECT_GE(waited.elapsed(), 2000) << "the second left before the first had let go of the name";
    }
    EXPECT_EQ(first->finish(), 0) << first->text();

    const QStringList browserOrder = {" : killReceived : ", " : UpdateInstallerArmInstaller : ", " : startShutdown : ",
                                      " : ShutdownThreadWait : ", " : lyricsCacheShutdown : ",
                                      "function Vorlyn::RenderProcess::OnBrowserDestroyed",
                                      " : exitedtRunMessageLoop : ", " : cefShutdown : "};
    int at = 0;
    for (const QString& step : browserOrder) {
        const QString role = step.contains("RenderProcess") ? "R:log " : "B:log ";
        const int found = first->findLine({role, step}, step.contains("RenderProcess") ? 0 : at);
        ASSERT_GE(found, 0) << "missing: " << step.toStdString() << "\n" << first->text();
        if (!step.contains("RenderProcess"))
            at = found + 1;
    }
    int rendererAt = first->findLine({"R:log ", "function Vorlyn::RenderProcess::OnBrowserDestroyed"});
    for (const char* step : {" : startShutdown : ", " : ShutdownThreadWait : ", " : lyricsCacheShutdown : ", " : cefShutdown : "}) {
        const int found = first->findLine({"R:log ", step}, rendererAt);
        ASSERT_GE(found, rendererAt) << "renderer missing: " << step << "\n" << first->text();
        rendererAt = found + 1;
    }
    // The renderer lets the page's modules go first thing when its browser goes, so its binding
    // manager ends with nothing left to complain of.
    const int unregistered = first->findLine({"R:log ", " : unregisterModules : "});
    EXPECT_GE(unregistered, 0) << first->text();
    EXPECT_LT(unregistered, first->findLine({"R:log ", "function Vorlyn::RenderProcess::OnBrowserDestroyed"}));
    EXPECT_EQ(first->countLines({"nativeBindingManagerNotShutdown"}), 0) << first->text();
    EXPECT_EQ(first->countLines({"updateInstallerRun"}), 0) << "no installer runs at this shutdown";
    EXPECT_EQ(first->countLines({"InstallUpdateAtShutdown"}), 0);
    // The live log is kept in place, with this run's lines.
    EXPECT_TRUE(profile.logText("TarsekMusic-browser.log").contains(" : killReceived : "));
}

TEST_F(StartupProcessTest, ClosingTheEnginesWindowRunsTheProgramsOwnClose) {
    qputenv("TARSEK_TEST_SCENARIO", "engine-close");
    std::unique_ptr<Program> first = startFirst();
    qunsetenv("TARSEK_TEST_SCENARIO");
    // A later start's hand-over is where the scenario acts, once the main browser is up.
    Program second(kProgram, {});
    EXPECT_EQ(second.finish(), 0) << second.text();
    EXPECT_EQ(first->finish(), 0) << first->text();
    const int closed = first->findLine({"B:engine window closed"});
    const int shutdown = first->findLine({"B:log ", " : I VorlynApp : startShutdown : "});
    ASSERT_GE(closed, 0) << first->text();
    EXPECT_GT(shutdown, closed) << "the program's close starts the shutdown\n" << first->text();
    EXPECT_GT(first->findLine({"B:log ", " : exitedtRunMessageLoop : "}), shutdown) << first->text();
}

// A test peer that owns the single-instance name, as a running instance would.
std::unique_ptr<Program> ownName(const QString& id) {
    auto owner = std::make_unique<Program>(kPeer, QStringList{id});
    EXPECT_TRUE(owner->waitForLine({"ready"})) << owner->text();
    owner->command("running");
    EXPECT_TRUE(owner->waitForLine({"running 0"})) << "the peer owns " << id.toStdString() << "\n" << owner->text();
    return owner;
}

TEST_F(StartupProcessTest, AnOwnerTooSlowToQuitIsLeftAfterAboutTwoSeconds) {
    std::unique_ptr<Program> owner = ownName("Tarsek Music");
    Program second(kProgram, {"--killAll"});
    EXPECT_EQ(second.finish(), 0) << second.text();
    EXPECT_GE(second.runMs(), 2000) << "it waited for the owner to quit";
    EXPECT_TRUE(owner->waitForLine({"received ", "AAAAAQAAABIALQAtAGsAaQBsAGwAQQBsAGw"})) << owner->text();
    EXPECT_TRUE(instanceNameHeld());
}

TEST_F(StartupProcessTest, AnOwnerThatNeverAcknowledgesIsLeftAfterOneSecond) {
    std::unique_ptr<Program> owner = ownName("Tarsek Music");
    owner->command("block 4000");
    Program second(kProgram, {"--killAll", "x"});
    EXPECT_EQ(second.finish(), 0) << second.text();
    EXPECT_GE(second.runMs(), 1000) << "it waited for the acknowledgement";
}

TEST_F(StartupProcessTest, AMalformedMessageIsLoggedAndTheFirstInstanceGoesOn) {
    std::unique_ptr<Program> first = startFirst();
    Program client(kPeer, {"Tarsek Music"});
    ASSERT_TRUE(client.waitForLine({"ready"}));
    // A count of 1,000,000 strings and the bytes of one.
    const QByteArray forged = QByteArray::fromHex("000F4240" "00000002" "0041").toBase64();
    client.command("send " + forged.toPercentEncoding());
    EXPECT_TRUE(client.waitForLine({"sent 1"})) << client.text();
    EXPECT_TRUE(first->waitForLine({"B:log ", " : E VorlynApp : malformedCrossInstanceMessage : "})) << first->text();
    EXPECT_TRUE(first->waitForLine({"R:queued A"})) << "what was read still reaches the page\n" << first->text();
    client.command("quit");
    EXPECT_EQ(endWithKillAll(*first), 0);
}

TEST_F(StartupProcessTest, TheEarlierPlayerIsAskedToQuit) {
    std::unique_ptr<Program> earlier = ownName("Tarsek Harbor Deck");
    std::unique_ptr<Program> first = startFirst();
    EXPECT_TRUE(earlier->waitForLine({"received LS1raWxsQWxs"})) << earlier->text();
    EXPECT_TRUE(first->waitForLine({"B:log ", " : I main_win : oldAppNameRunning : ",
                                    "Tarsek Harbor Deck was running, sent killAll."}))
        << first->text();
    EXPECT_EQ(endWithKillAll(*first), 0);
}

TEST_F(StartupProcessTest, MetricsOfEveryThreadReachTheServiceSigned) {
    Program standin(Fixture::standinRunner(), Fixture::standinArguments());
    ASSERT_TRUE(standin.waitForLine({"port "})) << standin.text();
    const int port = standin.lines()[standin.findLine({"port "})].mid(5).toInt();
    setenv("TARSEK_TEST_SCENARIO", "metrics", 1);
    setenv("TARSEK_TEST_TOKEN_FILE", Vorlyn::Fixture::buildPath(TARSEK_TEST_CERTS_IN_BUILD "/device.token").c_str(), 1);
    setenv("TARSEK_TEST_KEY_FILE", Vorlyn::Fixture::buildPath(TARSEK_TEST_CERTS_IN_BUILD "/signing.key").c_str(), 1);
    Program first(kObserved, {QStringLiteral("--host-resolver-rules=MAP * 127.0.0.1:%1").arg(port),
                              "--extra-ca-file=" + Vorlyn::Fixture::qBuildPath(TARSEK_TEST_CERTS_IN_BUILD "/ca.pem")});
    // A loaded machine can take most of a wait just to start the renderer; its metrics go from there.
    ASSERT_TRUE(first.waitForLine({"R:log ", "function Vorlyn::RenderProcess::OnBrowserCreated"})) << first.text();
    QJsonArray received;
    const bool arrived = Fixture::pollUntil([&] {
        received = QJsonDocument::fromJson(QByteArray::fromStdString(standinGet(port, "/standin/received/wendax"))).array();
        return received.size() >= 5;
    });
    ASSERT_TRUE(arrived) << received.size() << " metrics\n" << first.text();
    QStringList actions;
    for (const QJsonValue& record : received) {
        const QJsonObject action = record["body"]["clientActionList"][0].toObject();
        actions << action["actionName"].toString();
        EXPECT_EQ(record["body"]["customerId"].toString(), "C1");
        if (action["actionName"] == "pageLoaded") {
            // A record's own report from the renderer: its name and its values.
            EXPECT_EQ(action["additionalDetails"]["pageType"].toString(), "rendererRecord");
            EXPECT_EQ(action["additionalDetails"]["loadTimeMilliseconds"].toString(), "1520");
            EXPECT_EQ(action["additionalDetails"]["appVersion"].toString(), "4.0.0.1205");
        } else {
            EXPECT_EQ(action["timestamp"].toInt(), 1700000000);
            EXPECT_EQ(action["additionalDetails"]["thread"].toString(), action["actionName"].toString());
        }
    }
    actions.sort();
    EXPECT_EQ(actions, QStringList({"browserUi", "browserWorker", "pageLoaded", "rendererThread", "rendererWorker"}));
    const QJsonArray verdicts =
        QJsonDocument::fromJson(QByteArray::fromStdString(standinGet(port, "/standin/received/signed"))).array();
    int metricVerdicts = 0;
    for (const QJsonValue& verdict : verdicts) {
        if (!verdict["target"].toString().startsWith("/wendax/v3/"))
            continue;
        ++metricVerdicts;
        EXPECT_EQ(verdict["verdict"].toString(), "accepted");
    }
    EXPECT_EQ(metricVerdicts, 5);
    EXPECT_EQ(endWithKillAll(first), 0);
    unsetenv("TARSEK_TEST_TOKEN_FILE");
    unsetenv("TARSEK_TEST_KEY_FILE");
}

TEST_F(StartupProcessTest, TheToolkitPumpDeliversQueuedSignalsOnTheEngineThreads) {
    setenv("TARSEK_TEST_SCENARIO", "pump", 1);
    std::unique_ptr<Program> first = startFirst();
    EXPECT_TRUE(first->waitForLine({"B:pumped onUI=1"})) << first->text();
    EXPECT_TRUE(first->waitForLine({"R:pumped onRenderer=1"})) << first->text();
    EXPECT_EQ(endWithKillAll(*first), 0);
}

TEST_F(StartupProcessTest, OnlyAWholeDebuggerSwitchOfLettersIsPassedToTheRenderer) {
    std::unique_ptr<Program> first =
        startFirst({"--waitDebugger=gpu2", "x--waitDebugger=renderer", "--waitDebugger=Gpu", "--waitDebugger=gpu"});
    std::vector<QStringList> renderers = rendererCommandLines(*first);
    ASSERT_EQ(renderers.size(), 1u) << "one renderer\n" << first->text();
    const QStringList& renderer = renderers[0];
    EXPECT_TRUE(renderer.contains("--type=renderer")) << renderer.join(' ').toStdString();
    EXPECT_EQ(renderer.filter("--waitDebugger").size(), 1) << renderer.join(' ').toStdString();
    EXPECT_TRUE(renderer.contains("--waitDebugger=Gpu")) << "the first whole switch of letters, as written";
    EXPECT_EQ(endWithKillAll(*first), 0);
}

TEST_F(StartupProcessTest, AStoreThatCannotBeOpenedDoesNotKeepTheBrowserFromStarting) {
    // What stands where the store's current-manifest file should be cannot be read as one.
    ASSERT_TRUE(QDir().mkpath(profile.store() + "/CURRENT"));
    std::unique_ptr<Program> first = startFirst();
    EXPECT_GE(first->findLine({"B:log ", " : E StorageImplHolder : localStorageUnavailable : "}), 0) << first->text();
    EXPECT_TRUE(QDir(profile.store() + "/CURRENT").exists()) << "nothing of the store was wiped";
    EXPECT_EQ(endWithKillAll(*first), 0);
}

TEST_F(StartupProcessTest, TheFirstRunsChoiceFromTheUsersLanguageIsInTheLogFile) {
    setenv("LANG", "de_DE.UTF-8", 1);
    Program first(kProgram, {kOffline});
    // Made while the store opened, before the log file existed, and written once it did.
    EXPECT_TRUE(Fixture::pollUntil([&] { return profile.logText("TarsekMusic-browser.log").contains(" : CreateBrowser : "); }))
        << first.text();
    const QString log = profile.logText("TarsekMusic-browser.log");
    EXPECT_TRUE(log.contains("Setting current locale based on os language.  Language: de_DE, locale: de_DE")) << log.toStdString();
    EXPECT_TRUE(log.contains("Setting prod domain: www.tarsek.de by default"));
    EXPECT_TRUE(log.contains("url = https-//www.tarsek.de/gp/tonvik/cloud/mp3/webapp"));
    EXPECT_FALSE(log.contains("VorlynHelper")) << "every record carries the browser's tag";
    // Held records are handed over once, and records made once the log runs are not held as well.
    for (const char* once : {"Setting prod domain: www.tarsek.de by default", " : TimeSpentConfiguringCef : ", " : LogFileStarted : "})
        EXPECT_EQ(log.count(QLatin1String(once)), 1) << once << "\n" << log.toStdString();
    EXPECT_EQ(endWithKillAll(first), 0);
}

TEST_F(StartupProcessTest, TheEngineRunsWithTheProgramsSettingsSchemesAndWhitelistInBothRoles) {
    setenv("TARSEK_TEST_SCENARIO", "engine", 1);
    std::unique_ptr<Program> first = startFirst();
    ASSERT_TRUE(first->waitForLine({"B:engine reported"}) && first->waitForLine({"R:engine reported"})) << first->text();
    const QString userAgent =
        "Mozilla/5.0 (Windows 7) AppleWebKit/537.4 (KHTML, like Gecko) Vorlyn/4.0.0.1205 Safari/537.4";
    const QString log = profile.logs() + "/cef_log.txt";
    EXPECT_GE(first->findLine({"B:settings log_file=" + log + " cache_path=" + profile.appFolder() + "/Data/App Cache "
                               "locale=en_US user_agent=" + userAgent + " log_severity=2 stack=10 "
                               "command_line_args_disabled=0 single_process=0 windowless=0 no_sandbox=1 "
                               "multi_threaded_message_loop=0 background_color=ff262626"}),
              0)
        << first->text();
    // A renderer runs with what the browser passes on; it keeps no whitelist.
    EXPECT_GE(first->findLine({"R:settings log_file=" + log + " cache_path= locale=en_US user_agent=" + userAgent +
                               " log_severity=2 stack=10 "}),
              0)
        << first->text();
    for (const QString role : {"B:", "R:"}) {
        QStringList schemes;
        for (const QString& line : first->lines().filter(QRegularExpression("^" + role + "scheme ")))
            schemes << line.section(' ', 1);
        EXPECT_EQ(schemes, (QStringList{"credentials", "fenx", "lyrics", "reqsign"})) << role.toStdString();
    }
    QStringList whitelist;
    for (const QString& line : first->lines().filter(QRegularExpression("^B:whitelist ")))
        whitelist << line.mid(12);
    // The program's profile has no service configuration: one entry for each of the 32 built-in
    // hosts, whose list names the en_US pre-production host twice; the engine keeps an entry once.
    Globalization::UseServiceHosts(Globalization::ServiceHosts::builtIn());
    QStringList expected;
    for (const std::wstring& domain : Globalization::GetAllDomains())
        expected << "https://" + QString::fromStdWString(domain) + " https images.tarsekimg.com 0";
    ASSERT_EQ(expected.size(), 32);
    expected.removeDuplicates();
    EXPECT_EQ(whitelist.join('\n').toStdString(), expected.join('\n').toStdString());
    EXPECT_EQ(first->countLines({"R:whitelist "}), 0);
    EXPECT_EQ(endWithKillAll(*first), 0);
}

TEST_F(StartupProcessTest, ALoopbackServerReceivesTheProgramsUserAgent) {
    httplib::SSLServer server(Vorlyn::Fixture::buildPath(TARSEK_TEST_CERTS_IN_BUILD "/server.pem").c_str(),
                              Vorlyn::Fixture::buildPath(TARSEK_TEST_CERTS_IN_BUILD "/server.key").c_str());
    std::mutex mutex;
    std::string userAgent;
    server.Get("/gp/tonvik/cloud/mp3/webapp", [&](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard<std::mutex> lock(mutex);
        userAgent = request.get_header_value("User-Agent");
        response.set_content("<html><body>start</body></html>", "text/html");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread serving([&] { server.listen_after_bind(); });

    Program first(kObserved, {QStringLiteral("--host-resolver-rules=MAP * 127.0.0.1:%1").arg(port),
                              "--extra-ca-file=" + Vorlyn::Fixture::qBuildPath(TARSEK_TEST_CERTS_IN_BUILD "/ca.pem")});
    const bool received = Fixture::pollUntil([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return !userAgent.empty();
    });
    EXPECT_TRUE(received) << "the start page was asked for\n" << first.text();
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(userAgent,
                  "Mozilla/5.0 (Windows 7) AppleWebKit/537.4 (KHTML, like Gecko) Vorlyn/4.0.0.1205 Safari/537.4");
    }
    EXPECT_EQ(endWithKillAll(first), 0);
    server.stop();
    serving.join();
}

// A failed first attempt is retried on the IO thread in the browser and on the renderer thread in
// the renderer, and the retry's answer reaches the request's client there.
TEST_F(StartupProcessTest, RetriesRunOnTheIoThreadInTheBrowserAndOnTheRendererThreadInTheRenderer) {
    httplib::SSLServer server(Vorlyn::Fixture::buildPath(TARSEK_TEST_CERTS_IN_BUILD "/server.pem").c_str(),
                              Vorlyn::Fixture::buildPath(TARSEK_TEST_CERTS_IN_BUILD "/server.key").c_str());
    std::mutex mutex;
    std::map<std::string, int> attempts;
    server.Get(R"(/retried/(\w+))", [&](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard<std::mutex> lock(mutex);
        if (++attempts[request.matches[1]] == 1)
            response.status = 503;
        else
            response.set_content("second " + std::string(request.matches[1]), "text/plain");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread serving([&] { server.listen_after_bind(); });

    setenv("TARSEK_TEST_SCENARIO", "retry", 1);
    Program first(kObserved, {QStringLiteral("--host-resolver-rules=MAP * 127.0.0.1:%1").arg(port),
                              "--extra-ca-file=" + Vorlyn::Fixture::qBuildPath(TARSEK_TEST_CERTS_IN_BUILD "/ca.pem")});
    EXPECT_TRUE(first.waitForLine({"B:retried onIO=1 onRenderer=0 body=second browser"})) << first.text();
    EXPECT_TRUE(first.waitForLine({"R:retried onIO=0 onRenderer=1 body=second renderer"})) << first.text();
    // Each side's request reached the server twice: the 503, then the answer, which is not asked
    // again. An attempt that fails before it reaches the server (a loaded machine's handshake past
    // the server's read timeout) is retried too, so the retries are at least those two.
    EXPECT_GE(first.countLines({"URLRequestRetry"}), 2) << first.text();
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(attempts["browser"], 2);
        EXPECT_EQ(attempts["renderer"], 2);
    }
    EXPECT_EQ(endWithKillAll(first), 0);
    server.stop();
    serving.join();
}

}  // namespace
