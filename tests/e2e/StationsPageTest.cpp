// The stations module as a user's page meets it, against the stand-in service: a customer signs
// in, the catalogue loads, the page changes category, plays two stations and dismisses two
// discovery stations; after a restart with the service failing, the same customer finds the
// catalogue, the history, the dismissals and the first recommendation page restored from local
// storage; another customer finds none of it. The page (pages/e2e-stations-*.html) writes what it
// sees as console lines, which the browser logs.
#include <set>
#include <string>
#include <vector>

#include "PageRunFixture.h"

using namespace Vorlyn;

namespace {

class StationsPage : public Fixture::PageRunFixture {
protected:
    StationsPage() : PageRunFixture("stations") {}
    // The stand-in serving the page `page` as the start page, with the stations compartments'
    // answers scripted: `sections` and `recommendations` each a list of answers.
    void startStandin(const char* page, const std::vector<std::string>& sections,
                      const std::vector<std::string>& recommendations) {
        PageRunFixture::startStandin(page);
        ASSERT_TRUE(script("tamrel-getStationSections", sections));
        ASSERT_TRUE(script("tamrel-getStationRecommendations", recommendations));
    }
    // The keys of a list the page wrote as "[k1,k2]".
    static std::set<std::string> keys(const std::string& list) {
        std::set<std::string> found;
        const QStringList parts = QString::fromStdString(list).mid(1, int(list.size()) - 2).split(',', Qt::SkipEmptyParts);
        for (const QString& part : parts) found.insert(part.toStdString());
        return found;
    }
};

TEST_F(StationsPage, ACustomersStationsComeBackAfterARestartAndNotForAnotherCustomer) {
    // The catalogue and two pages of recommendations from the service.
    startStandin("e2e-stations-first.html", {"200~stations-catalogue"}, {"200~stations-recs-1", "200~stations-recs-2"});
    const QStringList first = runPage();
    const QString me = "TSKE2ECUSTOMER1";
    EXPECT_EQ(value(first, me + " state"), "loaded") << first.join('\n').toStdString();
    // The lists' categories go last into the first section, as they come.
    EXPECT_EQ(value(first, me + " sections"),
              "Stations:allStations+popularArtists+recommendedStations+recentlyPlayed Genres:moods");
    // "Popular Artists" lists the artists of "allStations" in its order.
    EXPECT_EQ(value(first, me + " changed to"),
              "popularArtists [tsk-artist-aurora,tsk-artist-basalt,tsk-artist-cinder,tsk-artist-delta,tsk-artist-ember,"
              "tsk-artist-fable,tsk-artist-glass,tsk-artist-halcyon]");
    const std::string history = value(first, me + " history");
    EXPECT_EQ(keys(history), (std::set<std::string>{"tsk-artist-basalt", "tsk-genre-classical"})) << history;
    const std::set<std::string> dismissed = keys(value(first, me + " dismissed"));
    ASSERT_EQ(dismissed.size(), 2) << first.join('\n').toStdString();
    const std::set<std::string> offered = keys(value(first, me + " discovery"));
    EXPECT_EQ(offered.size(), 6);
    for (const std::string& key : dismissed)
        EXPECT_EQ(offered.count(key), 0u) << key;
    EXPECT_EQ(value(first, me + " recommended"),
              "[tsk-artist-delta,tsk-genre-blues,tsk-artist-glass,tsk-artist-ember,tsk-genre-dance]");

    // A restart with the service failing: what the customer sees comes from local storage.
    startStandin("e2e-stations-restart.html", {"503"}, {"503"});
    const QStringList restarted = runPage();
    EXPECT_EQ(value(restarted, me + " state"), "loaded") << restarted.join('\n').toStdString();
    EXPECT_EQ(value(restarted, me + " sections"),
              "Stations:allStations+popularArtists+recentlyPlayed+recommendedStations Genres:moods");
    EXPECT_EQ(keys(value(restarted, me + " history")), keys(history));
    // The dismissed stay out. Discovery also leaves out what was played lately, once the restored
    // history is there when it is built: which of the two the restart restores first is not fixed.
    const std::set<std::string> rediscovered = keys(value(restarted, me + " discovery"));
    for (const std::string& key : offered)
        EXPECT_TRUE(rediscovered.count(key) || keys(history).count(key)) << key << " is missing";
    for (const std::string& key : rediscovered)
        EXPECT_EQ(offered.count(key), 1u) << key << " was not offered before";
    // The stored first page only: the further page is asked for again, not stored.
    EXPECT_EQ(value(restarted, me + " recommended"), "[tsk-artist-delta,tsk-genre-blues,tsk-artist-glass]");

    // Another customer, with a catalogue of the service's own: nothing of the first one's.
    const std::string other =
        R"(200:{"sections":[{"sectionId":"allStations","sectionTitle":"Other","categoryMapIds":["allStations"]}],)"
        R"("categories":{"allStations":{"title":"All","categoryId":"allStations","stationMapIds":["tsk-other-1"]}},)"
        R"("stations":{"tsk-other-1":{"stationTitle":"Other","stationImageUrl":"https://images.tarsek.com/o.jpg",)"
        R"("seed":{"type":"ARTIST","seedId":"O1"}}}})";
    startStandin("e2e-stations-other.html", {other}, {"404"});
    const QStringList another = runPage();
    const QString them = "TSKE2ECUSTOMER2";
    EXPECT_EQ(value(another, them + " state"), "loaded") << another.join('\n').toStdString();
    EXPECT_EQ(value(another, them + " sections"), "Other:allStations");
    EXPECT_EQ(value(another, them + " history"), "[]");
    EXPECT_EQ(value(another, them + " discovery"), "[tsk-other-1]");
    EXPECT_EQ(value(another, them + " recommended"), "[]");
}

}  // namespace
