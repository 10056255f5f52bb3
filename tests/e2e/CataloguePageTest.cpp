// The catalogue objects as a user's page meets them, two processes and the stand-in: the page
// asks for an album's and an artist's details and sees them filled from the compartments and the
// artist explorer, releases them (the browser drops their pages), and after a restart is shown the
// stored album while the service still holds the lookup back. The page (pages/e2e-catalogue*)
// writes what it sees as console lines, which the browser logs.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/ProgramFixture.h"
#include "support/StandinGet.h"

using namespace Vorlyn;
using Fixture::Program;

namespace {

class CataloguePage : public ::testing::Test {
protected:
    void startStandin(const char* page) {
        m_standin = std::make_unique<Program>(QStringLiteral(TARSEK_STANDIN), QStringList{"--start-page", page});
        ASSERT_TRUE(m_standin->waitForLine({"port "})) << m_standin->text();
        m_port = m_standin->lines()[m_standin->findLine({"port "})].mid(5).toInt();
    }
    bool script(const std::string& name, const std::vector<std::string>& answers) {
        return Fixture::standinScript(m_port, name, answers);
    }
    // Runs the client on the page until it says it is done, then quits it; the page's lines, and
    // the browser's log lines in `log`.
    QStringList runPage(QStringList& log) {
        auto client = std::make_unique<Program>(
            QStringLiteral(TARSEK_MUSIC_OBSERVED),
            QStringList{QStringLiteral("--host-resolver-rules=MAP * 127.0.0.1:%1").arg(m_port),
                        QStringLiteral("--extra-ca-file=" TARSEK_TEST_CERTS "/ca.pem")});
        EXPECT_TRUE(client->waitForLine({"B:log ", " : JsConsole : ", "catalogue: done"}, 60000)) << client->text();
        Program killer(QStringLiteral(TARSEK_MUSIC), {"--killAll"});
        EXPECT_EQ(killer.finish(), 0) << killer.text();
        EXPECT_EQ(client->finish(), 0) << client->text();
        QStringList said;
        for (const QString& line : client->lines()) {
            if (line.startsWith("B:log ") && line.contains(" : JsConsole : ") && line.contains("catalogue: "))
                said << line.section("catalogue: ", 1);
            else if (line.startsWith("B:log "))
                log << line;
        }
        EXPECT_TRUE(client->findLine({"B:log ", " : JsError : "}) < 0) << client->text();
        return said;
    }
    static std::string value(const QStringList& said, const QString& prefix) {
        for (const QString& line : said)
            if (line.startsWith(prefix + ' '))
                return line.mid(prefix.size() + 1).toStdString();
        return "(no line " + prefix.toStdString() + ")";
    }

    Fixture::Profile profile;
    std::unique_ptr<Program> m_standin;
    int m_port = 0;
};

TEST_F(CataloguePage, DetailsFillFromTheServiceAndTheStoredAlbumShowsAfterARestart) {
    startStandin("e2e-catalogue-first.html");
    ASSERT_TRUE(script("tamrel-lookup", {"200~catalogue-album"}));
    ASSERT_TRUE(script("tamrel-getAddToLibraryRecommendations", {"200~catalogue-recs"}));
    ASSERT_TRUE(script("tamrel-artistDetails", {"200~catalogue-artist"}));
    ASSERT_TRUE(script("tamrel-search", {"200~catalogue-search"}));
    QStringList log;
    const QStringList first = runPage(log);
    const std::string all = first.join('\n').toStdString();
    // Only the subscription catalogue's tracks, both in the library.
    EXPECT_EQ(value(first, "album"), "Harbour Lights tracks B0TSKTRK01,B0TSKTRK03 inLibrary true") << all;
    EXPECT_EQ(value(first, "album sections"), "album:Customers also added:1") << all;
    EXPECT_EQ(value(first, "artist"), "loaded Tarsek Stand-in Trio info C0TSKART01") << all;
    // Songs and albums, then the search's playlists and stations under their default titles.
    EXPECT_EQ(value(first, "artist sections"),
              "track:Top_Nuvex_Songs:2 album:Albums_In_Nuvex:1 playlist:Playlists:2 station:Stations:1")
        << all;
    EXPECT_EQ(value(first, "released"), "true true") << all;
    for (const char* vuno : {"B0TSKALB01", "B0TSKART01"})
        EXPECT_EQ(log.filter(QStringLiteral("Nuvex_Catalog")).filter(QStringLiteral("page dropped: %1").arg(vuno)).size(), 1)
            << vuno << "\n" << log.join('\n').toStdString();

    startStandin("e2e-catalogue-restart.html");
    ASSERT_TRUE(script("tamrel-lookup", {"200@cue-e2e-lookup~catalogue-album"}));
    QStringList restartLog;
    const QStringList restarted = runPage(restartLog);
    EXPECT_EQ(value(restarted, "stored album"), "Harbour Lights tracks 2") << restarted.join('\n').toStdString();
    EXPECT_EQ(value(restarted, "looked up"), "Harbour Lights") << restarted.join('\n').toStdString();
}

}  // namespace
