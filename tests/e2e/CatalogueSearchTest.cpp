// The search page and the browse lists as a user's page meets them, two processes and the
// stand-in: the page searches, opens the songs section's see-all list (its first page from the
// section, the rest from the service) and scrolls it to its end, then changes the keyword. A
// second run kills the renderer while a search and a top list are open and reloads the page,
// whose new search and see-all list are served by the new models: a Refresh searches for the new
// keyword and more results come from the new list, none from the top list. The page
// (pages/e2e-catalogue*) writes what it sees as console lines, which the browser logs.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include "PageRunFixture.h"

using namespace Vorlyn;

namespace {

class CatalogueSearch : public Fixture::CataloguePageFixture {
protected:
    // The compartment calls of `operation` the stand-in received: "<keywords> <types> <count>@<offset>".
    std::vector<std::string> calls(const char* operation) const {
        std::vector<std::string> found;
        const QJsonArray all =
            QJsonDocument::fromJson(QByteArray::fromStdString(Fixture::standinGet(m_port, "/standin/received/tamrel"))).array();
        for (const QJsonValue& call : all) {
            if (call.toObject()["operation"].toString() != QLatin1String(operation))
                continue;
            const QJsonObject body = QJsonDocument::fromJson(call.toObject()["body"].toString().toUtf8()).object();
            QStringList types;
            for (const QJsonValue& type : body["types"].toArray())
                types << type.toString();
            found.push_back(QStringLiteral("%1 %2 %3@%4")
                                .arg(body["keywords"].toString(), types.join(','))
                                .arg(body["count"].toInt())
                                .arg(body["offset"].toInt())
                                .toStdString());
        }
        return found;
    }
};

TEST_F(CatalogueSearch, ASearchOpensASeeAllListScrolledToItsEndAndChangesItsKeyword) {
    startStandin("e2e-catalogue-search.html");
    ASSERT_TRUE(script("tamrel-search", {"200~catalogue-search-all", "200@1~catalogue-search-track-24",
                                         "200@2~catalogue-search-track-21", "200@3~catalogue-search-track-12",
                                         "200@4~catalogue-search"}));
    QStringList log;
    const QStringList said = runPage(log);
    const std::string all = said.join('\n').toStdString();
    EXPECT_EQ(value(said, "search"),
              "harbour artist:Artists:1 station:Stations:1 track:Songs:3 album:Albums:2 playlist:Playlists:2")
        << all;
    // Three songs from the section's cache entry, then the service's pages until 48.
    EXPECT_EQ(value(said, "see-all"), "search Songs track 48 of 60 from Harbour Lights, Song 1") << all;
    EXPECT_EQ(value(said, "scrolled"), "1 to 60 of 60 last Song 12") << all;
    EXPECT_EQ(value(said, "keyword"), "lights none station:Stations:1 none none playlist:Playlists:2") << all;
    EXPECT_EQ(value(said, "released"), "true true") << all;
    EXPECT_EQ(calls("search"), (std::vector<std::string>{"harbour track,album,artist,playlist,station 24@0",
                                                          "harbour track 24@3", "harbour track 21@27",
                                                          "harbour track 24@48",
                                                          "lights track,album,artist,playlist,station 24@0"}));
}

TEST_F(CatalogueSearch, AfterTheRendererIsKilledTheReloadedPageIsServedByNewModels) {
    startStandin("e2e-catalogue-renderer.html");
    ASSERT_TRUE(script("tamrel-search", {"200~catalogue-search-all", "200@1~catalogue-search",
                                         "200@2~catalogue-search-playlist-5", "200@3~catalogue-search-all",
                                         "200@4~catalogue-search-playlist-3"}));
    ASSERT_TRUE(script("tamrel-getTop", {"200~catalogue-list-album-24"}));
    setenv("TARSEK_TEST_SCENARIO", "renderer-reloads", 1);
    QStringList log;
    const QStringList said = runPage(log);
    const std::string all = said.join('\n').toStdString();
    EXPECT_EQ(said.filter(QRegularExpression("^load ")), (QStringList{"load first", "load again"})) << all;
    EXPECT_EQ(value(said, "open"),
              "harbour artist:Artists:1 station:Stations:1 track:Songs:3 album:Albums:2 playlist:Playlists:2; getTop 48")
        << all;
    EXPECT_EQ(log.filter("B:renderer killed=1").size(), 1) << log.join('\n').toStdString();
    EXPECT_EQ(log.filter("B:page reloaded https://www.tarsek.com/").size(), 1) << log.join('\n').toStdString();
    EXPECT_EQ(value(said, "reloaded search"), "lights none station:Stations:1 none none playlist:Playlists:2") << all;
    // The playlists' two from the section, three from the service.
    EXPECT_EQ(value(said, "reloaded see-all"), "search playlist 7 of 7") << all;
    EXPECT_EQ(value(said, "refreshed"),
              "artist:Artists:1 station:Stations:1 track:Songs:3 album:Albums:2 playlist:Playlists:2 for lights")
        << all;
    EXPECT_EQ(value(said, "more"), "search 10 offset 10") << all;
    // The replaced models heard nothing more: the Refresh searched for the new keyword, and the top
    // list asked for nothing after the reload.
    EXPECT_EQ(calls("search"), (std::vector<std::string>{"harbour track,album,artist,playlist,station 24@0",
                                                          "lights track,album,artist,playlist,station 24@0",
                                                          "lights playlist 5@2",
                                                          "lights track,album,artist,playlist,station 24@0",
                                                          "lights playlist 24@7"}));
    EXPECT_EQ(calls("getTop"), (std::vector<std::string>{" album 24@0", " album 24@24"}));
    EXPECT_EQ(log.filter("nameMappedToDifferentHandler").size(), 0);
}

}  // namespace
