// The recommended and playlist landing pages as a user's page meets them, two processes and the
// stand-in: the page opens both and sees their sections filled from the recommendations, browse
// and genre compartments (the art of the recommended items fetched by the browser's art cache);
// then its renderer is killed and the page loaded again, and the recommended page it asks for
// anew shows the browser's live page with its sections, without asking the service again.
#include "PageRunFixture.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

class CatalogueRecommended : public Vorlyn::Fixture::CataloguePageFixture {};

TEST_F(CatalogueRecommended, TheLandingPagesFillAndTheRecommendationsShowAgainAfterARendererRestart) {
    startStandin("e2e-catalogue-recommended.html");
    ASSERT_TRUE(script("tamrel-getBrowseRecommendations", {"200~catalogue-browse-recs"}));
    ASSERT_TRUE(script("tamrel-getTop", {"200~catalogue-top-playlists"}));
    ASSERT_TRUE(script("tamrel-genreHierarchy", {"200~catalogue-playlist-genres"}));
    setenv("TARSEK_TEST_SCENARIO", "renderer-reloads", 1);
    QStringList log;
    const QStringList said = runPage(log);
    unsetenv("TARSEK_TEST_SCENARIO");
    const std::string all = said.join('\n').toStdString();

    EXPECT_EQ(value(said, "recommended"),
              "Nuvex_Recommended loaded album:Albums for you:2 playlist:Playlists for you:1 playlist:More playlists:1")
        << all;
    // The first playlist widget, the popular and the new playlists, the cloud.
    EXPECT_EQ(value(said, "playlist landing"),
              "Playlists loaded playlist:Playlists for you:1 playlist:Playlists everyone plays:2 "
              "playlist:Playlists everyone plays:2 genre:explore_playlists_by_genre:4")
        << all;
    EXPECT_EQ(value(said, "genre cloud"), "Chill/mood Party/mood Rock/genre Jazz/genre") << all;
    EXPECT_EQ(log.filter("B:renderer killed=1").size(), 1) << log.join('\n').toStdString();
    EXPECT_EQ(log.filter("B:page reloaded").size(), 1) << log.join('\n').toStdString();
    // The live page, announced again to the page object made anew; nothing asked again.
    EXPECT_EQ(value(said, "recommended again"),
              "loaded album:Albums for you:2 playlist:Playlists for you:1 playlist:More playlists:1")
        << all;
    EXPECT_EQ(Vorlyn::Fixture::standinGet(m_port, "/standin/hits/tamrel-getBrowseRecommendations"), "2") << all;
    EXPECT_EQ(said.filter("Error").size(), 0) << all;
    // The recommended items' art, asked for by its untagged URL.
    const QJsonObject art =
        QJsonDocument::fromJson(QByteArray::fromStdString(Vorlyn::Fixture::standinGet(m_port, "/standin/received/art"))).object();
    EXPECT_EQ(art["/standin/art/ferry.jpg"].toInt(), 1) << QJsonDocument(art).toJson().toStdString();
}

}  // namespace
