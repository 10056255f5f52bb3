// The catalogue's landing pages as a user's page meets them, two processes and the stand-in: the
// page opens the popular page and sees its top lists of all genres with the genre tree's
// categories, changes the category to Rock and sees Rock's lists, and after a restart is shown the
// popular page on Rock again, its lists from the response cache. The page
// (pages/e2e-catalogue-landing-*.html) writes what it sees as console lines, which the browser logs.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "PageRunFixture.h"

namespace {

const char kGenres[] =
    R"(200:{"genreHierarchy":[{"nodeId":"10","name":"Jazz"},{"nodeId":"12","name":"Rock"}],)"
    R"("playlistHierarchy":[{"nodeId":"20","name":"Moods","type":"mood"}]})";

class CatalogueLanding : public Vorlyn::Fixture::CataloguePageFixture {
protected:
    // The page's lines of a run on `page`, with the genre tree scripted.
    QStringList runOn(const char* page) {
        startStandin(page);
        EXPECT_TRUE(script("tamrel-genreHierarchy", {kGenres}));
        m_log.clear();
        const QStringList said = runPage(m_log);
        EXPECT_TRUE(said.filter("Error, ").isEmpty()) << said.join('\n').toStdString();
        return said;
    }
    // The node of each getTop call of the popular page that the stand-in received: by popularity,
    // albums among its types. Five seconds after the first landing page the renderer prefetches
    // the others, whose lists go by other ranks or are playlists alone; a loaded machine runs the
    // page that long.
    std::vector<int> topNodes() {
        std::vector<int> nodes;
        const QJsonArray calls =
            QJsonDocument::fromJson(QByteArray::fromStdString(Vorlyn::Fixture::standinGet(m_port, "/standin/received/tamrel")))
                .array();
        for (const QJsonValue& call : calls) {
            if (call.toObject()["operation"].toString() != QLatin1String("getTop"))
                continue;
            const QJsonObject body = QJsonDocument::fromJson(call.toObject()["body"].toString().toUtf8()).object();
            if (body["rankType"].toString() == QLatin1String("popularity-rank") &&
                body["types"].toArray().contains(QStringLiteral("album")))
                nodes.push_back(body["node"].toInt());
        }
        return nodes;
    }
    // The browser's log lines of the last run, and what the stand-in answered, for a failure.
    std::string runLog() const { return m_log.join('\n').toStdString() + "\n" + m_standin->text(); }

    QStringList m_log;
};

const char kLists[] = "album:Top albums:24 track:Top tracks:24 playlist:Top playlists:24";

TEST_F(CatalogueLanding, ThePopularPageChangesItsCategoryAndARestartShowsItOnTheStoredOne) {
    const QStringList first = runOn("e2e-catalogue-landing-first.html");
    const std::string all = first.join('\n').toStdString();
    EXPECT_EQ(value(first, "popular"), std::string("All_Genres loaded: ") + kLists + "; first popularity-rank album 1 of node 0")
        << all;
    EXPECT_EQ(value(first, "categories"), "All_Genres=0 Jazz=10 Rock=12") << all;
    EXPECT_EQ(value(first, "changed"), "true") << all;
    EXPECT_EQ(value(first, "rock"), std::string("Rock loaded: ") + kLists + "; first popularity-rank album 1 of node 12")
        << all;
    EXPECT_EQ(topNodes(), (std::vector<int>{0, 12})) << runLog();

    // A new stand-in; the client's store holds the category and, still fresh, Rock's lists.
    const QStringList restarted = runOn("e2e-catalogue-landing-restart.html");
    EXPECT_EQ(value(restarted, "restarted"),
              std::string("Rock loaded: ") + kLists + "; first popularity-rank album 1 of node 12")
        << restarted.join('\n').toStdString();
    EXPECT_TRUE(topNodes().empty()) << "the lists came from the response cache\n" << runLog();
}

}  // namespace
