// The catalogue objects as a user's page meets them, two processes and the stand-in: the page
// asks for an album's and an artist's details and sees them filled from the compartments and the
// artist explorer, releases them (the browser drops their pages), and after a restart is shown the
// stored album while the service still holds the lookup back. The page (pages/e2e-catalogue*)
// writes what it sees as console lines, which the browser logs.
#include "CataloguePageFixture.h"

namespace {

using CataloguePage = CataloguePageFixture;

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
