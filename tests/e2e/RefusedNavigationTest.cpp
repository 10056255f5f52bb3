// What a refused navigation leaves of the page, against the stand-in: the page has an XHR and a
// fetch to its own host under way (the stand-in holds both until the test's cue) when it follows a
// link the client refuses, sets its location to one, or opens a link the desktop takes; the
// refusal is logged and told to the client, the page's document stays, and both requests answer
// as they would have without it. A link the service redirects where no page may go is refused as
// well, and never leaves a blank window.
#include <gtest/gtest.h>

#include <QUrl>

#include <memory>

#include "app/ProgramFixture.h"
#include "e2e/CommandsClientFixture.h"
#include "e2e/ProgramPaths.h"
#include "support/StandinGet.h"

using namespace Vorlyn;

namespace {

class RefusedNavigation : public E2e::CommandsClientFixture {
protected:
    void startOnThePage() {
        startClient();
        ASSERT_TRUE(m_client->waitForLine({"B:log ", " : I demo : JsConsole : ", "demo finished"}, E2e::kPageRunMs))
            << m_client->text() << "\n" << m_standin->text();
    }
    // The page's console line "nav <name>: <what> ...", or an empty text while there is none.
    QString pageLine(const QString& name, const QString& what) const {
        const int at = m_client->findLine({"B:log ", " : JsConsole : ", "nav " + name + ": " + what + " "});
        return at < 0 ? QString() : m_client->lines()[at].section("nav " + name + ": ", 1);
    }
    std::string hits(const QString& name) const {
        return Fixture::standinGet(m_port, "/standin/hits/" + name.toStdString());
    }
    bool giveCue(const QString& cue) const {
        const httplib::Result result =
            Fixture::standinClient(m_port)->Post("/standin/cue/" + cue.toStdString(), "", "text/plain");
        return result && result->status == 200;
    }
    // An XHR and a fetch of the page to its own host, which the stand-in holds until the cue
    // "nav-<name>"; each says how it ended ("nav <name>: xhr ..."). Their URLs differ, as WebKit
    // holds a request back behind one of the same URL.
    void startHeldRequests(const QString& name) {
        const QString held = "nav-" + name;
        m_client->command(
            ("script { window.navMark = window.navMark || 'the page'; "
             "const say = (what) => console.log('nav " + name + ": ' + what); "
             "const url = '/standin/scripted/" + held + "?answer=200@cue-" + held + ":answered'; "
             "const x = new XMLHttpRequest(); x.open('GET', url + '&by=xhr'); "
             "x.onloadend = () => say('xhr ' + x.status + ' ' + x.responseText); x.send(); "
             "fetch(url + '&by=fetch').then((r) => r.text().then((t) => say('fetch ' + r.status + ' ' + t)), "
             "(e) => say('fetch failed ' + e)); }")
                .toUtf8());
        ASSERT_TRUE(Fixture::pollUntil([&] { return hits(held) == "2"; })) << hits(held) << "\n" << m_standin->text();
    }
};

const QString kWebApp = QStringLiteral("https://www.tarsek.com/gp/tonvik/cloud/mp3/webapp");

TEST_F(RefusedNavigation, LeavesThePageAndItsRequestsInFlightAsTheyWere) {
    startOnThePage();
    // A link the page clicks (as a person would, or its script), or a location it sets; `told` is
    // what reaches the client: the URL of its load error (as the log writes it, ":" as "-"), or the
    // desktop's opener.
    struct Case {
        const char* name;
        QString navigate;
        QStringList told;
    };
    const auto click = [](const QString& href, const QString& target = QString()) {
        return "const a = document.createElement('a'); a.href = '" + href + "'; a.target = '" + target +
               "'; document.body.appendChild(a); a.click();";
    };
    const Case cases[] = {
        {"tel", click("tel:+15550100"), {"ResourceLoadError : ", "url = tel-+15550100 : "}},
        {"ftp", click("ftp://ftp.tarsek.com/pub/track.mp3"), {"ResourceLoadError : ", "url = ftp-//ftp.tarsek.com/pub/track.mp3 : "}},
        {"ssh", "location.href = 'ssh://user@www.tarsek.com/';", {"ResourceLoadError : ", "url = ssh-//user@www.tarsek.com/ : "}},
        {"outside", "location.href = 'https://www.tarsekmirror.com/standin/echo';",
         {"ResourceLoadError : ", "url = https-//www.tarsekmirror.com/standin/echo : "}},
        {"data", click("data:text/plain,refused"), {"ResourceLoadError : ", "url = data-text/plain,refused : "}},
        {"mail", click("mailto:listener@tarsek.com"), {"ResourceLoadError : ", "url = mailto-listener@tarsek.com : "}},
        // What the desktop takes goes there, and the page stays as well.
        {"mail-window", "window.open('mailto:listener@tarsek.com?subject=Hi', '_blank');",
         {"B:shell open mailto:listener@tarsek.com?subject=Hi"}},
        {"web-window", click("https://www.tarsek.com/help", "_blank"), {"B:shell open https://www.tarsek.com/help"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QLatin1String(c.name);
        const QString held = "nav-" + name;
        startHeldRequests(name);
        if (HasFatalFailure()) return;
        m_client->command("script { " + c.navigate.toUtf8() + " }");
        EXPECT_TRUE(m_client->waitForLine({c.told})) << m_client->text();
        ASSERT_TRUE(giveCue(held));
        EXPECT_TRUE(m_client->waitForLine({"nav " + name + ": xhr "}) && m_client->waitForLine({"nav " + name + ": fetch "}))
            << m_client->text();
        EXPECT_EQ(pageLine(name, "xhr"), "xhr 200 answered") << m_client->text();
        EXPECT_EQ(pageLine(name, "fetch"), "fetch 200 answered") << m_client->text();
        m_client->command(("script console.log('nav " + name + ": page ' + window.navMark + ' at ' + location.href);").toUtf8());
        EXPECT_TRUE(m_client->waitForLine({"nav " + name + ": page "})) << m_client->text();
        EXPECT_EQ(pageLine(name, "page"), "page the page at " + kWebApp) << m_client->text();
    }
    // Refused before anything left, and in the client's own words.
    EXPECT_EQ(m_standin->countLines({"request GET /standin/echo"}), 0) << m_standin->text();
    for (const char* url : {"url = tel-+15550100", "url = ssh-//user@www.tarsek.com/", "url = data-text/plain,refused"})
        EXPECT_EQ(m_client->countLines({"B:log ", " : W RequestHandler : disallowedResourceLoad : ", url}), 1)
            << url << "\n" << m_client->text();

    Fixture::Program killer(E2e::kProgram, {"--killAll"});
    EXPECT_EQ(killer.finish(), 0) << killer.text();
    EXPECT_EQ(m_client->finish(), 0) << m_client->text();
}

// The page follows a link of its own host that the service redirects where the client lets no page
// go: the redirect is refused and told as refused, nothing reaches the outside host, and the window
// shows the page, or the load-error page where WebKit put an empty document in the page's place.
// The requests the page had under way are not kept: WebKit ends them as the navigation begins,
// before the server's answer says where it leads.
TEST_F(RefusedNavigation, AServersRedirectOfTheNavigationIsRefusedAndLeavesNoBlankWindow) {
    startOnThePage();
    struct Case {
        const char* name;
        const char* target;
        const char* code;  // the load error's code told to the client
        bool pageStays;    // else the load-error page shows
    };
    // The data: URL comes last: the load-error page takes the page's place.
    const Case cases[] = {
        {"outside", "https://www.tarsekmirror.com/standin/echo", "-3", true},
        {"tel", "tel:+15550100", "-3", true},
        {"data", "data:text/html,moved", "-311", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QLatin1String(c.name);
        startHeldRequests(name);
        if (HasFatalFailure()) return;
        const QString redirect = "/standin/redirect?to=" + QString::fromUtf8(QUrl::toPercentEncoding(c.target));
        m_client->command(("script location.href = '" + redirect + "';").toUtf8());
        const QString told = "url = https-//www.tarsek.com" + QString(redirect).replace(':', '-') + " : ";
        ASSERT_TRUE(m_client->waitForLine({"B:log ", " : E WindowManager : ResourceLoadError : ", told}))
            << m_client->text();
        const QString error = m_client->lines()[m_client->findLine({"ResourceLoadError : ", told})];
        EXPECT_TRUE(error.contains(QStringLiteral(" : errorCode = %1 , ").arg(QLatin1String(c.code))))
            << error.toStdString();
        ASSERT_TRUE(giveCue("nav-" + name));
        EXPECT_TRUE(m_client->waitForLine({"nav " + name + ": xhr "}) && m_client->waitForLine({"nav " + name + ": fetch "}))
            << m_client->text();
        if (c.pageStays) {
            m_client->command(("script console.log('nav " + name + ": page ' + window.navMark + ' at ' + location.href);").toUtf8());
            EXPECT_TRUE(m_client->waitForLine({"nav " + name + ": page "})) << m_client->text();
            EXPECT_EQ(pageLine(name, "page"), "page the page at " + kWebApp) << m_client->text();
        } else {
            EXPECT_TRUE(m_client->waitForLine({"B:log ", "OnLoadEnd URL: " + kWebApp + "?sadCloud=true"}, E2e::kPageRunMs))
                << m_client->text();
        }
    }
    EXPECT_EQ(m_standin->countLines({"request GET /standin/echo"}), 0) << m_standin->text();
    EXPECT_EQ(m_client->countLines({"B:log ", " : W RequestHandler : disallowedResourceRedirect : "}), 2)
        << m_client->text();

    Fixture::Program killer(E2e::kProgram, {"--killAll"});
    EXPECT_EQ(killer.finish(), 0) << killer.text();
    EXPECT_EQ(m_client->finish(), 0) << m_client->text();
}

}  // namespace
