// The application object in one process: the cross-instance message in both directions, the user
// agent per Windows version, initialisation when the engine cannot start, the renderer's init,
// and the first half of shutdown with a thread-pool task that outlasts its wait.
#include <gtest/gtest.h>

#include <QDataStream>
#include <QFile>
#include <QThreadPool>

#include <chrono>
#include <future>
#include <vector>

#include "Util/TempHomeAndLogLines.h"
#include "Util/src/Storage.h"
#include "storage/StorageImplHolder.h"
#include "Util/src/WindowsVersionUtil.h"
#include "app/App.h"
#include "ipc/ProcessType.h"
#include "platform/cef/cef_app.h"

using namespace Vorlyn;

namespace {

// The process's one application object, made on first use (one toolkit application per process).
App& application() {
    // Qt keeps a reference to argc and the argv pointers for as long as the application object
    // lives, so these must be static like the object itself.
    static int argc = 1;
    static char name[] = "/opt/tarsek/tarsek-music";
    static char* argv[] = {name, nullptr};
    static CefRefPtr<App> app = new App(argc, argv);
    return *app;
}

// Builds the message bytes by hand: a 4-byte big-endian count, then for each string its length in
// bytes and its UTF-16 text. The count is a separate argument so that it can disagree with the
// strings that follow.
QByteArray streamOf(quint32 count, const QStringList& strings) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << count;
    for (const QString& s : strings)
        out << s;
    return bytes;
}

// The first argument is left out when its file name is that of this executable, with or without a
// folder; the name must match in full, so "tarsek-music-beta" is sent. Empty strings and
// characters outside the basic plane have to survive the trip.
TEST(AppMessage, ArgumentsRoundTripAndTheExecutableIsLeftOut) {
    const struct {
        QStringList arguments;
        QStringList sent;
    } cases[] = {
        {{"/usr/bin/tarsek-music"}, {}},
        {{"/usr/bin/tarsek-music", "a b", QString::fromUtf8("\xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x8E\xB5"), "", "--KillAll"},
         {"a b", QString::fromUtf8("\xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x8E\xB5"), "", "--KillAll"}},
        {{"tarsek-music", "x"}, {"x"}},
        {{"/usr/bin/tarsek-music-beta", "x"}, {"/usr/bin/tarsek-music-beta", "x"}},  // not this executable
        {{"x", "/usr/bin/tarsek-music"}, {"x", "/usr/bin/tarsek-music"}},            // only the first is tested
        {{}, {}},
    };
    for (const auto& c : cases) {
        const QString message = App::argumentsToMessage(c.arguments);
        EXPECT_EQ(App::messageToArguments(message), c.sent) << message.toStdString();
    }
    // No arguments: the Base64 text of a zero count.
    EXPECT_EQ(App::argumentsToMessage({"/usr/bin/tarsek-music"}), "AAAAAA==");
}

// Strings read before the fault are kept. For the cut string, the count takes 4 bytes and "first"
// 4 + 10, so 30 bytes leave 12 of the 16 that "second" needs, and only "first" is returned. A
// length of 3 cannot be UTF-16, which uses two bytes per unit, and "AAA=" decodes to two bytes
// where the count needs four.
TEST(AppMessage, AMalformedMessageGivesWhatWasReadAndIsLogged) {
    const struct {
        const char* name;
        QString message;
        QStringList expected;
    } cases[] = {
        {"a count the bytes cannot hold", QString::fromLatin1(streamOf(0xFFFFFFF0u, {"a", "b"}).toBase64()), {"a", "b"}},
        {"a string cut short", QString::fromLatin1(streamOf(2, {"first", "second"}).left(30).toBase64()), {"first"}},
        {"a string longer than the bytes", QString::fromLatin1(QByteArray::fromHex("00000001" "7ffffffe" "0041").toBase64()), {}},
        {"an odd string length", QString::fromLatin1(QByteArray::fromHex("00000001" "00000003" "004100").toBase64()), {}},
        {"no count", QStringLiteral("AAA="), {}},
        {"not Base64 at all", QStringLiteral("--killAll"), {}},
    };
    for (const auto& c : cases) {
        Fixture::LineCatcher log;
        EXPECT_EQ(App::messageToArguments(c.message), c.expected) << c.name;
        EXPECT_TRUE(log.any(" : E VorlynApp : malformedCrossInstanceMessage : ")) << c.name;
    }
}

// Only four versions have a name of their own; the rest, Windows 8 and 8.1 included, are sent as
// "Unknown". The closing bracket is part of each expected name.
TEST(AppUserAgent, TheWindowsVersionNamesTheSystem) {
    const struct {
        int version;
        const char* name;
    } cases[] = {
        {WindowsVersionUtil::WindowsXP, "XP)"},
        {WindowsVersionUtil::WindowsServer2003, "Server 2003)"},
        {WindowsVersionUtil::WindowsVista, "Vista)"},
        {WindowsVersionUtil::Windows7, "7)"},
        {WindowsVersionUtil::Windows8, "Unknown)"},
        {WindowsVersionUtil::Windows81, "Unknown)"},
        {WindowsVersionUtil::WindowsServer2008, "Unknown)"},
        {WindowsVersionUtil::VersionProbeFailed, "Unknown)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(App::userAgentFor(c.version).ToString(),
                  std::string("Mozilla/5.0 (Windows ") + c.name +
                      " AppleWebKit/537.4 (KHTML, like Gecko) Vorlyn/4.0.0.1205 Safari/537.4")
            << c.name;
}

class AppTest : public ::testing::Test {
protected:
    // Runs after the members are constructed, so the storage locations are worked out from the
    // temporary home and not from the user's own.
    void SetUp() override { ASSERT_TRUE(Storage::InitStorageLocations()); }
    // The process type is shared by the whole program. Resetting it keeps a test that sets none
    // from running as a renderer.
    void TearDown() override { setProcessType(L"browser"); }

    Fixture::TempHome home;
    Fixture::LineCatcher log;
};

TEST_F(AppTest, ARendererInitialisesWithoutTheEngineAndLogsItsTimes) {
    setProcessType(L"renderer");
    EXPECT_TRUE(application().init(CefMainArgs()));
    for (const char* line : {"Time when starting vorlyn app init: ", "Time after reading config: ",
                             "Time after setting up logging: ", "Time after setting up CEF: ",
                             "Time when finished vorlyn app init: "})
        EXPECT_TRUE(log.any(line)) << line;
    for (const char* event : {"StartVorlynAppInitTimeStamp", "TimeSpentInVorlynAppInit", "TimeSpentConfiguringCef"})
        EXPECT_TRUE(log.any(QString(" : I VorlynApp : ") + event + " : ")) << event;
    EXPECT_FALSE(QFile::exists(Storage::GetLogsLocation() + "/cef_log.txt")) << "no engine was started";
    // Ends the logger before the fixture's members are destroyed, as the temporary home that holds
    // its files goes with them.
    Logging::instance().shutdown();
}

TEST_F(AppTest, InitReportsAnEngineThatDoesNotStart) {
    CefSettings settings;
    settings.no_sandbox = true;
    // CEF can be initialised only once at a time in a process, so this call takes the place and
    // makes the application's own attempt fail.
    ASSERT_TRUE(CefInitialize(CefMainArgs(), settings, nullptr, nullptr));  // the engine is taken already
    EXPECT_FALSE(application().init(CefMainArgs()));
    // Matches the initialisation made by the test, not one made by the application.
    CefShutdown();
    Logging::instance().shutdown();
}

TEST_F(AppTest, ShutdownStartsOnceAndDoesNotWaitForeverForThePool) {
    setProcessType(L"renderer");
    // Far shorter than the 10 seconds the pool task may last, so the wait is sure to run out
    // first.
    application().setThreadPoolWaitMs(200);
    std::vector<std::string> order;
    const QMetaObject::Connection quitting =
        QObject::connect(&application(), &QCoreApplication::aboutToQuit, [&] { order.push_back("aboutToQuit"); });
    const QMetaObject::Connection logged = QObject::connect(&Logging::instance(), &Logging::log, [&](const QString& line) {
        // The separators on both sides make the whole event name match, not a part of a longer
        // one. Log lines and the quit signal go into one list, which is what lets their order be
        // compared.
        for (const char* event : {"QThreadPoolNotDone", "ShutdownThreadWait", "lyricsCacheShutdown", "shutdownInProgress"})
            if (line.contains(QString(" : ") + event + " : "))
                order.push_back(event);
    });
    std::promise<void> release;
    // A shared future can be copied into the task, as a plain future cannot. The task's wait has
    // its own limit, so the pool thread ends even if the test never releases it.
    std::shared_future<void> released = release.get_future().share();
    QThreadPool::globalInstance()->start([released] { released.wait_for(std::chrono::seconds(10)); });

    // Returns while the task is still blocked, since the release comes only further down. That is
    // the proof that shutdown gives up on the pool after its set wait.
    application().startShutdown();
    EXPECT_TRUE(application().isShuttingDown());
    EXPECT_FALSE(StorageImplHolder::instance().isReady());
    // The second call must add nothing but "shutdownInProgress"; a second "aboutToQuit" or another
    // wait would show in the list.
    application().startShutdown();
    release.set_value();
    // Lets the task finish here, so that it does not occupy the pool during later tests.
    EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(10000)) << "the pool task ended";
    // The handlers refer to the local list and must be gone before it is.
    QObject::disconnect(quitting);
    QObject::disconnect(logged);

    EXPECT_EQ(order, (std::vector<std::string>{"aboutToQuit", "QThreadPoolNotDone", "ShutdownThreadWait",
                                               "lyricsCacheShutdown", "shutdownInProgress"}));
    QString waited;
    for (const QString& line : log.lines)
        if (line.contains(" : ShutdownThreadWait : "))
            waited = line.section("msecs = ", 1).section(' ', 0, 0);
    EXPECT_GE(waited.toInt(), 200) << waited.toStdString();
    // The event is logged on entry to both calls, also the one that finds shutdown already under
    // way.
    EXPECT_EQ(log.lines.filter(" : I VorlynApp : startShutdown : ").size(), 2);
}

}  // namespace
