// What a hostile page gets, against the stand-in: it cannot delete a bound native object, replace
// or delete "Native" or its modules, point the stream-manifest service anywhere but the service,
// have signing headers follow a redirect (of its own loads, or of the browser's signed manifest
// requests when the service redirects them), or make the log roll on the device id's lines into a
// hang. The client keeps running, logs each refusal, and no request outside the service's hosts
// carries a signing header (the stand-in records every request that carries one). Nor can it
// open windows on the desktop in a loop, or hand the desktop anything but a web URL.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <memory>

#include "Util/src/Globalization.h"
#include "desktop/LaunchRateLimit.h"
#include "app/ProgramFixture.h"
#include "e2e/ProgramPaths.h"
#include "support/StandinGet.h"
#include "net/ServiceUrls.h"
#include "support/StandinStart.h"

using namespace Vorlyn;
using Fixture::Program;
using Fixture::standinGet;

namespace {

using E2e::kObserved;
using E2e::kProgram;

TEST(PageAttacks, EachIsRefusedAndLoggedTheClientRunsOnAndNoSigningHeaderLeavesTheService) {
    Fixture::Profile profile;
    // The demo's own frame and the attacks, none of its other steps.
    Program standin(Fixture::standinRunner(), Fixture::standinArguments({"--demo-steps", "attacks"}));
    ASSERT_TRUE(standin.waitForLine({"port "})) << standin.text();
    const int port = standin.lines()[standin.findLine({"port "})].mid(5).toInt();
    Program client(kObserved, {QStringLiteral("--host-resolver-rules=MAP * 127.0.0.1:%1").arg(port),
                               E2e::kExtraCaOption});
    ASSERT_TRUE(client.waitForLine({"B:log ", " : I demo : JsConsole : ", "demo finished"}, E2e::kPageRunMs))
        << client.text() << "\n" << standin.text();

    const auto pageSaid = [&client](const QString& line) {
        return client.findLine({"B:log ", " : I demo-attacks : JsConsole : ", line}) >= 0;
    };
    const char* const pageLines[] = {
        "attacks: credentials handed over, a signed request answered 200",
        "attacks: deleteLater offered by 0 bound objects",
        "attacks: defineProperty on window.Native refused",
        "attacks: defineProperty on Native.Player refused",
        "attacks: defineProperty on Native.Player.Config refused",
        "attacks: delete of Native.Player refused",
        "attacks: delete of window.Native refused",
        "attacks: Native and its modules kept: true",
        // The refused endpoints leave the service's own in place: the manifests still come.
        "attacks: a fenx source after the endpoint https://www.tarsekmirror.com/fenx/ says loadeddata",
        "says loadeddata",
        "attacks: a fenx source whose manifest request was redirected to "
        "https://www.tarsekmirror.com/standin/outside/fenx/echo says ",
        "attacks: a fenx source whose manifest request was redirected to "
        "/tamrel/compartments/standin/handlers/fenx-moved says ",
        "attacks: a signed load redirected to the image host answered 200, signing headers: none",
        "attacks: a signed load redirected to an unsigned path answered 200, signing headers: none",
        "attacks: a signed load redirected to another signed host answered",
        "attacks: a signed path in the query answered 200, signing headers: none",
        "attacks: a sparse array of 200000 holes was handed to LoggerLib.logInfo",
        "attacks: 800 device ids asked with the smallest log size",
    };
    for (const char* line : pageLines)
        EXPECT_TRUE(pageSaid(line)) << line << "\n" << client.text();
    EXPECT_EQ(client.countLines({"B:log ", " : E demo-attacks : JsConsole : "}), 0) << client.text();

    // Each refusal the client makes is in its log, once.
    EXPECT_EQ(client.countLines({"B:log ", " : E FenxSchemeHandler : endpointRefused : "}), 2) << client.text();
    EXPECT_EQ(client.countLines({"B:log ", "endpointRefused", "endpoint = https-//www.tarsekmirror.com/fenx/"}), 1);
    // The manifest request's redirect out of the service was refused before anything left for it.
    EXPECT_EQ(client.countLines({"B:log ", " : W RequestHandler : disallowedResourceRedirect : ",
                                 "url = https-//www.tarsek.com/fenx/getHLSManifest",
                                 "redirectUrl = https-//www.tarsekmirror.com/standin/outside/fenx/echo"}),
              1)
        << client.text();
    EXPECT_EQ(standin.countLines({"request ", "/standin/outside/"}), 0) << "the outside host received nothing\n"
                                                                        << standin.text();
    EXPECT_EQ(client.countLines({"R:log ", " : E JSBridgeTypeConverter : UnsupportedV8ToQtConversion : ",
                                 "count = 1", "type = TooLong"}),
              1)
        << client.text();
    EXPECT_EQ(client.countLines({"R:log ", " : W Logging : logSizeRaised : "}), 1) << client.text();
    // And the client ran on: no renderer ended, and it quits when asked.
    EXPECT_EQ(client.countLines({"rendererTerminated"}), 0) << client.text();

    // The page's load redirected to another signed host, and the manifest request redirected to
    // another signed path, were each signed afresh for where they went: the stand-in accepted the
    // signatures there (the page itself may not read the other host's answer).
    for (const char* target : {"/tamrel/compartments/standin/handlers/echo",
                               "/tamrel/compartments/standin/handlers/fenx-moved"}) {
        QString verdictThere = "(none)";
        for (const QJsonValue& verdict :
             QJsonDocument::fromJson(QByteArray::fromStdString(standinGet(port, "/standin/received/signed"))).array()) {
            if (verdict["target"].toString() == target)
                verdictThere = verdict["verdict"].toString();
        }
        EXPECT_EQ(verdictThere.toStdString(), "accepted") << target << "\n" << standinGet(port, "/standin/received/signed");
    }

    // Every request that carried a signing header went to a URL of the service.
    Globalization::UseServiceHosts(Globalization::ServiceHosts::builtIn());
    const ServiceUrls service(Globalization::ServiceHosts::builtIn());
    const QJsonArray carried =
        QJsonDocument::fromJson(QByteArray::fromStdString(standinGet(port, "/standin/received/oxu"))).array();
    EXPECT_FALSE(carried.isEmpty()) << "the signed requests are recorded too";
    for (const QJsonValue& request : carried) {
        const QString url = "https://" + request["host"].toString() + request["path"].toString();
        EXPECT_TRUE(service.admits(url)) << url.toStdString();
        EXPECT_NE(request["path"].toString(), "/standin/echo") << "signing headers followed a redirect to "
                                                               << url.toStdString();
    }

    Program killer(kProgram, {"--killAll"});
    EXPECT_EQ(killer.finish(), 0) << killer.text();
    EXPECT_EQ(client.finish(), 0) << client.text();
}

// A page's pop-ups go to the desktop's browser (the observed client prints each shell call instead
// of making it): one opened in a loop a thousand times starts a burst and what the rate allows
// while the loop lasts; a pop-up of another scheme never reaches the desktop.
TEST(PageAttacks, APageOpeningWindowsInALoopStartsABoundedNumberOfWebPagesOnTheDesktop) {
    Fixture::Profile profile;
    Program standin(Fixture::standinRunner(), Fixture::standinArguments({"--demo-steps", "none"}));
    ASSERT_TRUE(standin.waitForLine({"port "})) << standin.text();
    const int port = standin.lines()[standin.findLine({"port "})].mid(5).toInt();
    qputenv("TARSEK_TEST_SCENARIO", "commands");
    Program client(kObserved, {QStringLiteral("--host-resolver-rules=MAP * 127.0.0.1:%1").arg(port),
                               E2e::kExtraCaOption});
    qunsetenv("TARSEK_TEST_SCENARIO");
    ASSERT_TRUE(client.waitForLine({"B:log ", " : I demo : JsConsole : ", "demo finished"}, E2e::kPageRunMs))
        << client.text() << "\n" << standin.text();

    QElapsedTimer loop;
    loop.start();
    client.command("script ['ssh://attacker@evil.example/', 'javascript:alert(1)', 'file:///etc/passwd']"
                   ".forEach(function (url) { window.open(url, '_blank'); });"
                   " for (var i = 0; i < 1000; ++i) window.open('https://www.tarsek.com/gp/help?n=' + i, '_blank');");
    // The client is told of every pop-up, in order: once the last is told, each went its way.
    ASSERT_TRUE(client.waitForLine({"B:log ", "Popup window requested to open url: https://www.tarsek.com/gp/help?n=999"},
                                   60000))
        << client.text();
    const qint64 loopMs = loop.elapsed();

    const int opened = client.countLines({"B:shell open "});
    EXPECT_EQ(client.countLines({"B:shell open https://www.tarsek.com/gp/help?n="}), opened) << client.text();
    EXPECT_GE(opened, LaunchRateLimit::kBurst) << client.text();
    // At most the burst and one more per interval of the loop (the loop's time measured from
    // outside, so longer than the client's).
    const qint64 intervalMs = std::chrono::milliseconds(LaunchRateLimit::kInterval).count();
    EXPECT_LE(opened, LaunchRateLimit::kBurst + loopMs / intervalMs + 1) << "in " << loopMs << " ms";
    const int told = client.countLines({"B:log ", " : W BrowserExternalDesktopServices : launchRefusedTooOften : "});
    EXPECT_GE(told, 1) << client.text();
    EXPECT_LE(told, opened - LaunchRateLimit::kBurst + 1) << "one line a run of refusals";
    for (const char* scheme : {"ssh", "javascript"})
        EXPECT_EQ(client.countLines({"B:log ", " : openURLRefusedScheme : ", QStringLiteral("scheme = %1 ").arg(scheme)}),
                  1)
            << scheme << "\n" << client.text();
    EXPECT_EQ(client.countLines({"B:log ", " : openURLRefusedLocalFile : ", "scheme = file "}), 1) << client.text();

    Program killer(kProgram, {"--killAll"});
    EXPECT_EQ(killer.finish(), 0) << killer.text();
    EXPECT_EQ(client.finish(), 0) << client.text();
}

}  // namespace
