// The catalogue objects as a user's page meets them, two processes and the stand-in: the page
// asks for an album's and an artist's details and sees them filled from the compartments and the
// artist explorer, releases them (the browser drops their pages), and after a restart is shown the
// stored album while the service still holds the lookup back. The page (pages/e2e-catalogue*)
// writes what it sees as console lines, which the browser logs.
#include "PageRunFixture.h"

using namespace Vorlyn;

namespace {

class CataloguePage : public Fixture::CataloguePageFixture {};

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

// A long session loads the page again and again: the demo's catalogue step, after the steps that
// sign the customer in, runs on each load (the stand-in has the finished page load itself again), its objects go with the page that held them
// and are made anew on the next. Neither process hears a message for an object it does not hold
// (a section's state before its announcement, a destroy of a detail no model answered), nor gives
// up a name it does not hold.
TEST(CatalogueReload, EachLoadMakesTheCatalogueObjectsAnewAndNoProcessHearsOfOneItLacks) {
    Fixture::Profile profile;
    Fixture::Program standin(Fixture::standinRunner(),
                             Fixture::standinArguments({"--demo-steps", "core,network,nuvex", "--unattended", "--reload-after-ms", "0"}));
    ASSERT_TRUE(standin.waitForLine({"port "})) << standin.text();
    const int port = standin.lines()[standin.findLine({"port "})].mid(5).toInt();
    Fixture::Program client(E2e::kObserved, {QStringLiteral("--host-resolver-rules=MAP * 127.0.0.1:%1").arg(port),
                                             E2e::kExtraCaOption});
    const QStringList finished{"B:log ", " : JsConsole : ", "demo finished"};
    // Three loads: the second and third each follow the release of a page that held every object.
    EXPECT_TRUE(Fixture::waitUntil([&] { return client.countLines(finished) >= 3; }, 180000)) << client.text();
    Fixture::Program killer(E2e::kProgram, {"--killAll"});
    EXPECT_EQ(killer.finish(), 0) << killer.text();
    EXPECT_EQ(client.finish(), 0) << client.text();
    for (const char* problem : {"unknownMessageName", "nameMappedToDifferentHandler"})
        EXPECT_EQ(client.countLines({problem}), 0) << problem << "\n" << client.text();
    // Each load's step saw its objects filled.
    EXPECT_EQ(client.countLines({"B:log ", "demo: Error"}), 0) << client.text();
}

}  // namespace
