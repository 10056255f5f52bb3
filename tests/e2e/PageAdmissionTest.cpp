// What the client lets the web application load, against the stand-in service: the demo page's
// document and scripts are admitted, a host outside the service is refused before anything leaves,
// a path the client signs leaves unsigned while no device credentials are stored, a redirect of
// such a load to a host outside the service is cancelled, WebSockets are refused and logged
// wherever they go, and no service worker can be registered; and the end of the renderer shows the
// crash page once and, the second time, tells the person why in a desktop message before the
// window goes and ends the program with a failure.
#include <gtest/gtest.h>

#include <memory>

#include "app/ProgramFixture.h"
#include "e2e/ProgramPaths.h"
#include "e2e/RealWindows.h"
#include "support/StandinStart.h"

using namespace Vorlyn;
using Fixture::Program;

namespace {

using E2e::kObserved;
using E2e::kProgram;

class PageAdmissionTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_standin = std::make_unique<Program>(Fixture::standinRunner(),
                                              Fixture::standinArguments({"--demo-steps", "admission"}));
        ASSERT_TRUE(m_standin->waitForLine({"port "})) << "the stand-in listens\n" << m_standin->text();
        m_port = m_standin->lines()[m_standin->findLine({"port "})].mid(5).toInt();
    }
    std::unique_ptr<Program> startClient() {
        return std::make_unique<Program>(
            kObserved, QStringList{QStringLiteral("--host-resolver-rules=MAP * 127.0.0.1:%1").arg(m_port),
                                   E2e::kExtraCaOption});
    }
    // The stand-in's lines of requests to paths that begin with `path`.
    int requestsTo(const QString& path) const { return m_standin->countLines({"request GET " + path}); }

    Fixture::Profile profile;
    std::unique_ptr<Program> m_standin;
    int m_port = 0;
};

TEST_F(PageAdmissionTest, TheDemoPageLoadsOnlyTheServicesHostsAndNothingLeavesForAnotherHost) {
    std::unique_ptr<Program> client = startClient();
    ASSERT_TRUE(client->waitForLine({"B:log ", " : JsConsole : ", "demo finished"}, E2e::kPageRunMs))
        << client->text() << "\n" << m_standin->text();
    const char* const pageLines[] = {
        "demo: XHR to a host outside the service answered status 0",
        "demo: XHR to a signed path answered 200, signing headers: none",
        "demo: XHR redirected outside the service answered status 0",
        "demo: WebSocket to a host outside the service refused",
        "demo: WebSocket to a signed path refused",
        "demo: service worker unavailable",
    };
    for (const char* line : pageLines)
        EXPECT_GE(client->findLine({"B:log ", " : I demo-admission : JsConsole : ", line}), 0)
            << line << "\n" << client->text();

    // Refused by the filter and by the handler, before anything left. (Field values in the log show
    // ":" as "-".)
    EXPECT_EQ(client->countLines({"B:log ", " : W HTTPResourceFilter : disallowingResourceLoad : ",
                                  "url = https-//www.tarsekmirror.com/standin/echo"}),
              1)
        << client->text();
    // A WebSocket has no filter of its scheme: the request handler refuses it, wherever it goes.
    for (const char* url : {"url = https-//www.tarsekmirror.com/standin/echo",
                            "url = wss-//www.tarsekmirror.com/standin/echo",
                            "url = wss-//www.tarsek.com/wendax/standin/echo"})
        EXPECT_EQ(client->countLines({"B:log ", " : W RequestHandler : disallowedResourceLoad : ", url}), 1)
            << url << "\n" << client->text();
    // The signed path was signed without credentials: logged, and the echo showed no signing header.
    EXPECT_GE(client->findLine({"B:log ", " : E RequestSigning : noCredentialsFoundForSigning : ",
                                "https-//www.tarsek.com/wendax/standin/echo"}),
              0)
        << client->text();
    EXPECT_GE(client->findLine({"B:log ", " : W RequestHandler : disallowedResourceRedirect : ",
                                "url = https-//www.tarsek.com/wendax/standin/redirect-outside",
                                "redirectUrl = https-//www.tarsekmirror.com/standin/outside/wendax/echo"}),
              0)
        << client->text();

    for (const char* path : {"/gp/tonvik/cloud/mp3/webapp 200", "/gp/tonvik/cloud/mp3/demo.js 200",
                             "/gp/tonvik/cloud/mp3/demo-admission.js 200", "/wendax/standin/echo 200",
                             "/wendax/standin/redirect-outside 302"})
        EXPECT_EQ(requestsTo(path), 1) << path << "\n" << m_standin->text();
    EXPECT_EQ(requestsTo("/standin/echo"), 0) << "the outside host received nothing\n" << m_standin->text();
    EXPECT_EQ(requestsTo("/standin/outside/"), 0) << "neither the redirect nor a service worker's fetch\n"
                                                   << m_standin->text();

    Program killer(kProgram, {"--killAll"});
    EXPECT_EQ(killer.finish(), 0) << killer.text();
    EXPECT_EQ(client->finish(), 0) << client->text();
}

TEST_F(PageAdmissionTest, TheFirstCrashOfTheRendererShowsTheCrashPageAndTheSecondEndsTheProgram) {
    setenv("TARSEK_TEST_SCENARIO", "renderer-ends", 1);
    std::unique_ptr<Program> client = startClient();
    // The second end: a message on the desktop says why, while the window still stands, and the
    // program waits for the person to close it.
    QStringList boxes;
    ASSERT_TRUE(Fixture::pollUntil([&] { return (boxes = E2e::viewableDialogsOf(client->pid(), "Tarsek Music")).size() == 1; },
                                   E2e::kPageRunMs))
        << "a message box of the program\n" << client->text();
    int windows = 0;
    for (const QString& id : E2e::windowsOf(client->pid(), "Tarsek Music"))
        windows += !E2e::isDialog(id) && E2e::isViewableWindow(id);
    EXPECT_EQ(windows, 1) << "the program's window behind the message";
    EXPECT_LT(client->runMs(), 0) << "the program left before the person closed the message";
    EXPECT_EQ(client->countLines({"B:log ", " : startShutdown : "}), 0) << client->text();
    ASSERT_TRUE(E2e::closeLikeAWindowManager(boxes[0]));
    const int exitCode = client->finish(60000);
    EXPECT_EQ(exitCode, 1) << "a stop after a failure is no success\n" << client->text();
    EXPECT_GE(client->errors().indexOf("tarsek-music: stopped: the page's process ended unexpectedly twice "
                                       "(TS_PROCESS_CRASHED)"),
              0)
        << client->text();
    EXPECT_EQ(client->countLines({"B:renderer crashed=1"}), 2) << client->text();

    const int first = client->findLine({"B:log ", " : E RequestHandler : rendererTerminated : ",
                                        "url = https-//www.tarsek.com/gp/tonvik/cloud/mp3/webapp",
                                        "status = TS_PROCESS_CRASHED"});
    ASSERT_GE(first, 0) << client->text();
    // The crash metric goes to the reporter, which sends nothing here: nobody is signed in.
    const int page = client->findLine({"B:log ", "OnLoadEnd URL: data:"});
    EXPECT_GT(page, first) << client->text();

    const int second = client->findLine({"B:log ", " : E RequestHandler : rendererTerminated : ", "url = data-"}, page);
    ASSERT_GT(second, page) << client->text();
    const int shutdown = client->findLine({"B:log ", " : E RequestHandler : shutdownDueToMultipleRendererCrashes : ",
                                           "Received multiple crashes from render process, shutting down to avoid "
                                           "crash loop"});
    EXPECT_GT(shutdown, second) << client->text();
    EXPECT_GT(client->findLine({"B:log ", " : startShutdown : "}, shutdown), shutdown) << client->text();
    EXPECT_EQ(client->countLines({"B:log ", "OnLoadEnd URL: data:"}), 1) << "no second crash page\n" << client->text();
}

}  // namespace
