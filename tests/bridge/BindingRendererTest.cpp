// The page bridge in a real renderer, through bridge_test_app: which contexts get "Native" and
// what the page sees of it, the modules' life and release notices, script-function objects,
// callbacks and observable objects, and the media library's module over a fake drive and player.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QUrl>

#include <string>
#include <vector>

#include "Util/TempHomeAndLogLines.h"
#include "support/BuildPaths.h"
#include "support/ChildProcessRun.h"

namespace {

const std::string kWebApp = "https://www.tarsek.com/gp/tonvik/cloud/mp3/webapp";
// How the log writes a URL.
const std::string kWebAppLogged = "https-//www.tarsek.com/gp/tonvik/cloud/mp3/webapp";

AppRun runScenario(const std::vector<std::string>& args) {
    AppRun run = runTestApp(args, Vorlyn::Fixture::buildPath(BRIDGE_TEST_APP_IN_BUILD));
    EXPECT_FALSE(run.timedOut) << run.text();
    EXPECT_EQ(run.exitCode, 0) << run.text();
    EXPECT_TRUE(run.has("B:end")) << run.text();
    return run;
}

// One run of the probes scenario for the tests that read it.
const AppRun& probesRun() {
    static const AppRun run = runScenario({"probes"});
    return run;
}

// The index of the first line from `from` on that starts with `prefix` and holds every part; -1.
int findLine(const AppRun& run, const std::string& prefix, const std::vector<std::string>& parts, int from = 0) {
    for (int i = from; i < static_cast<int>(run.lines.size()); ++i) {
        const std::string& line = run.lines[i];
        bool all = line.rfind(prefix, 0) == 0;
        for (const std::string& part : parts) all = all && line.find(part) != std::string::npos;
        if (all) return i;
    }
    return -1;
}

// Lines from `from` to before `to` that start with `prefix` and hold every part.
int countBetween(const AppRun& run, int from, int to, const std::string& prefix, const std::vector<std::string>& parts) {
    int n = 0;
    for (int i = findLine(run, prefix, parts, from); i >= 0 && i < to; i = findLine(run, prefix, parts, i + 1)) ++n;
    return n;
}

// Log lines of the renderer holding these texts, in this order.
void expectLogOrder(const AppRun& run, const std::vector<std::vector<std::string>>& lines) {
    int at = 0;
    for (const std::vector<std::string>& parts : lines) {
        const int i = findLine(run, "R:log ", parts, at);
        ASSERT_GE(i, 0) << "missing, or out of order: " << parts.front() << "\n" << run.text();
        at = i + 1;
    }
}

TEST(NativeBinding, TheWebApplicationGetsAReadOnlyNativeWithTheModulesInTableOrderAndItsIframeNothing) {
    const AppRun run = runScenario({"modules"});
    EXPECT_TRUE(run.has("R:page keys nativeAPIVersion,Player,LoggerLib,MediaLib,NetworkLib,Core,LyricsAPI,"
                        "Stations,Nuvex,SystemLib,Wendax,FileSystem,Upload"))
        << run.text();
    // Without, with two and with three arguments of any type: the string "3.0".
    EXPECT_TRUE(run.has("R:page version string:3.0 string:3.0 string:3.0")) << run.text();
    // Neither "Native" nor a module can be replaced by the page; strict code is told so. Nor can
    // they, or an object nested in a module, be redefined or deleted: they are not configurable.
    EXPECT_TRUE(run.has("R:page strict threw TypeError")) << run.text();
    EXPECT_TRUE(run.has("R:page fixed TypeError TypeError TypeError false false false false")) << run.text();
    EXPECT_TRUE(run.has("R:page kept true true object")) << run.text();
    EXPECT_EQ(run.count("R:log ", {"trustedContextCreated", "url = " + kWebAppLogged + " "}), 1) << run.text();

    // The iframe at a trusted URL is refused as a child frame, at creation and at release.
    EXPECT_TRUE(run.has("R:page frame native undefined")) << run.text();
    expectLogOrder(run, {{"onContextCreated", "parent = " + kWebAppLogged, "url = " + kWebAppLogged + "/frame"},
                         {"blockNativeBindingToIframe"},
                         {"blockedUnTrustedContextCreation", kWebAppLogged + "/frame"},
                         {"onContextReleased", kWebAppLogged + "/frame"},
                         {"blockNativeBindingToIframe"}});
    EXPECT_EQ(run.count("R:log ", {"trustedContextCreated", "/frame"}), 0) << run.text();

    // The web application's release, then the renderer lets its modules go before it ends: the
    // manager has nothing to complain of.
    expectLogOrder(run, {{"trustedContextReleased", kWebAppLogged}, {"unregisterModules"}});
    EXPECT_EQ(run.count("R:log ", {"nativeBindingManagerNotShutdown"}), 0) << run.text();
}

TEST(NativeBinding, AModuleAnsweringNullIsMissingFromThatContextOnly) {
    const AppRun& run = probesRun();
    // "Sometimes" answers null where the URL asks it to, and its failed init changes nothing.
    expectOrder(run, {"R:init Probe", "R:init Sometimes", "R:page keys nativeAPIVersion,Probe",
                      "R:page keys nativeAPIVersion,Probe,Sometimes"});
    EXPECT_TRUE(run.has("R:page keys nativeAPIVersion,Probe")) << run.text();
}

TEST(NativeBinding, ASecondContextOfABoundFrameTakesOverItsOneEntry) {
    const AppRun& run = probesRun();
    const int rebound = run.find("R:entry holds second=1");
    const int released = run.find("R:after-release of=" + kWebApp + " bound=0");
    ASSERT_GE(rebound, 0) << run.text();
    ASSERT_GT(released, rebound) << run.text();
    // The second context here shares the first one's global, on which "Native" is fixed: the
    // entry is the second's, the page keeps the object it had.
    EXPECT_GT(run.find("R:page rebound false object"), rebound) << run.text();
    // The frame's release finds the entry: every module hears it once, nothing is unknown.
    for (const char* module : {"Probe", "Sometimes"})
        EXPECT_EQ(countBetween(run, rebound, released, "R:released " + std::string(module) + " of=" + kWebApp + " ", {}),
                  1)
            << module << "\n" << run.text();
    EXPECT_EQ(countBetween(run, rebound, released, "R:log ", {"unknownTrustedContextReleased"}), 0) << run.text();
}

TEST(NativeBinding, AReleaseOfATrustedFrameWithoutEntryIsLoggedAndStillReachesEveryModule) {
    const AppRun& run = probesRun();
    const std::string signIn = "of=https://www.tarsek.com/ap/signin now=https://www.tarsek.com/ap/signin";
    // Released twice by hand: the first finds the entry, the second none; both reach every module,
    // before the look-up.
    EXPECT_EQ(run.count("R:released Probe " + signIn), 2) << run.text();
    EXPECT_EQ(run.count("R:released Sometimes " + signIn), 2) << run.text();
    const int second = findLine(run, "R:released Probe " + signIn, {}, run.find("R:released Sometimes " + signIn) + 1);
    const int unknown = findLine(run, "R:log ", {"W NativeBindingManager", "unknownTrustedContextReleased",
                                                 "url = https-//www.tarsek.com/ap/signin "});
    EXPECT_GT(unknown, second) << run.text();
    // "Native" is fixed on its context: a release the engine did not make leaves it where it is.
    EXPECT_GT(run.find("R:page native after releases object"), unknown) << run.text();
}

TEST(NativeBinding, ABoundPageThatNavigatesToAnUntrustedOneIsReleasedOnceAndLeavesNoEntry) {
    const AppRun& run = probesRun();
    // The frame already shows the untrusted URL when its bound context is released.
    const std::string last = "of=" + kWebApp + "?last now=https://www.tarsek.com/help/page";
    EXPECT_EQ(run.count("R:released Probe " + last), 1) << run.text();
    EXPECT_EQ(run.count("R:released Sometimes " + last), 1) << run.text();
    EXPECT_EQ(run.count("R:log ", {"trustedContextReleased", "url = https-//www.tarsek.com/help/page "}), 1)
        << run.text();
    EXPECT_TRUE(run.has("R:after-release of=" + kWebApp + "?last bound=0")) << run.text();
    // The untrusted page itself gets nothing and gives nothing back at its own release.
    EXPECT_EQ(run.count("R:log ", {"blockedUnTrustedContextCreation", "url = https-//www.tarsek.com/help/page "}),
              1)
        << run.text();
    EXPECT_TRUE(run.has("R:page untrusted native undefined")) << run.text();
    EXPECT_EQ(run.count("R:released Probe of=https://www.tarsek.com/help/page"), 0) << run.text();
}

TEST(NativeBinding, CallsOffTheRendererThreadAreLoggedAndChangeNothing) {
    const AppRun& run = probesRun();
    EXPECT_EQ(run.count("R:log ", {"W NativeBindingManager", "onContextCreatedWrongThread"}), 1) << run.text();
    EXPECT_EQ(run.count("R:log ", {"W NativeBindingManager", "onContextReleasedWrongThread"}), 1) << run.text();
    EXPECT_EQ(run.count("R:log ", {"E NativeBindingManager", "unregisterModulesWrongThread",
                                   "doUnregisterModules must be called on render thread"}),
              1)
        << run.text();
    EXPECT_TRUE(run.has("R:after wrong thread bound=1")) << run.text();
    // The modules stayed: they are shut down only when the browser goes.
    expectOrder(run, {"R:after wrong thread bound=1", "R:page keys nativeAPIVersion,Probe,Sometimes",
                      "R:page untrusted native undefined", "R:shutdown Probe"});
}

TEST(NativeBinding, UnregisteringShutsEachModuleDownInTableOrderWhenTheBrowserGoes) {
    const AppRun& run = probesRun();
    expectOrder(run, {"R:page untrusted native undefined", "R:shutdown Probe", "R:reset Probe",
                      "R:shutdown Sometimes", "R:reset Sometimes", "R:browser-destroyed"});
    EXPECT_EQ(run.count("R:shutdown "), 2) << run.text();
    EXPECT_EQ(run.count("R:log ", {"nativeBindingManagerNotShutdown"}), 0) << run.text();
}

TEST(NativeJSObject, DispatchesToItsFirstFunctionOfANameAndRebuildsItsObjectForEachContext) {
    const AppRun& run = probesRun();
    // A module keeps one page object; each trusted context gets a new script object from it, whose
    // functions are still the first ones registered under their names.
    EXPECT_EQ(run.count("R:register-again 0"), 4) << run.text();
    EXPECT_EQ(run.count("R:register-again 1"), 0) << run.text();
    EXPECT_EQ(run.count("R:page which first"), 2) << run.text();
    EXPECT_EQ(run.count("R:page same valid=1 stable=1 which=1"), 2) << run.text();
    // A member that rejects the call makes the page's call throw its text.
    EXPECT_TRUE(run.has("R:page reject threw true refused: bad argument")) << run.text();
}

TEST(Callback, RunsBeforeExecuteReturnsOnTheRendererThreadAndLaterFromAWorker) {
    const AppRun& run = probesRun();
    expectOrder(run, {"R:page now-called now global-this=true", "R:now returned"});
    expectOrder(run, {"R:worker execute returned", "R:fromWorker returned", "R:page worker-called worker"});
}

TEST(Callback, AfterItsPageIsGoneLogsTheFunctionsNameAndCallsNothing) {
    const AppRun& run = probesRun();
    const int gone = run.find("R:after-release of=" + kWebApp + "?without bound=0");
    ASSERT_GE(gone, 0) << run.text();
    EXPECT_GT(findLine(run, "R:log ", {"E JSCallback", "callbackContextInvalid", "callbackName = namedCallback "}),
              gone)
        << run.text();
    EXPECT_GT(findLine(run, "R:log ", {"E JSCallback", "callbackContextInvalid", "callbackName =  ,"}), gone)
        << run.text();
    EXPECT_EQ(run.count("R:log ", {"callbackContextInvalid"}), 2) << run.text();
    EXPECT_EQ(run.count("R:page kept called"), 0) << run.text();
}

TEST(ObservableObject, ItsMarkIsTrueHiddenFromItsKeysAndKeptFromThePage) {
    const AppRun& run = probesRun();
    // The page tried to set "_observable" to false; the accessor still serves "x".
    EXPECT_TRUE(run.has("R:page observable true keys=x x=7")) << run.text();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    ASSERT_TRUE(QDir().mkpath(path.section(QLatin1Char('/'), 0, -2))) << path.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

TEST(MediaLibModule, ThePageReadsADiscsTableAsNumbersAndReceivesTheResultsOfItsExports) {
    Vorlyn::Fixture::TempHome home;
    // An iTunes library at its default place whose music folder holds the watched folder.
    const QString media = home.path() + "/Music/iTunes/iTunes Media";
    const QString watched = media + "/Automatically Add to iTunes";
    ASSERT_TRUE(QDir().mkpath(watched));
    writeFile(home.path() + "/Music/iTunes/iTunes Music Library.xml",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
              "\t<key>Application Version</key><string>12.4.1.6</string>\n"
              "\t<key>Music Folder</key><string>" + QUrl::fromLocalFile(media + "/").toEncoded() + "</string>\n"
              "</dict>\n</plist>\n");
    writeFile(home.path() + "/Intro.mp3", "a short tone");

    const AppRun run = runScenario({"medialib"});
    const std::string source = (home.path() + "/Intro.mp3").toStdString();
    EXPECT_TRUE(run.has("R:page members CDTOC,Fingerprinter,MediaScanHandler,RemoteLibraryScanHandler,WMP,"
                        "defaultMusicPath,getExternalMusicSources,iTunes"))
        << run.text();
    EXPECT_TRUE(run.has("R:page drives [\"D\"]")) << run.text();
    // Track 1 at 00:02:00 and track 2 at 04:31:17, in frames.
    EXPECT_TRUE(run.has("R:page toc true [150,20342]")) << run.text();
    EXPECT_TRUE(run.has("R:page sources [\"Windows Media Player\"]")) << run.text();
    EXPECT_TRUE(run.has("R:page started true true")) << run.text();
    const std::string results = "true [{\"file\":\"" + source + "\",\"successful\":true},{\"file\":\"" + source +
                                ".missing\",\"successful\":false}]";
    EXPECT_TRUE(run.has("R:page itunes " + results)) << run.text();
    EXPECT_TRUE(run.has("R:page wmp " + results)) << run.text();
    EXPECT_TRUE(run.has("R:player added " + source)) << run.text();
    EXPECT_EQ(run.count("R:player added "), 1) << run.text();
    QFile copy(watched + "/Intro.mp3");
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), "a short tone");
}

}  // namespace
