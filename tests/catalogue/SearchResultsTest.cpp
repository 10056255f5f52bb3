// The search page: the section table of an answer, each answer that fails, a new keyword and a
// Refresh (which fills the held sections in place), answers to searches a later one replaced
// (made to cross by the stand-in's cues), and the page made anew without a Destroy.
#include "ListFixture.h"

#include <QRegularExpression>

namespace {

using namespace ModelTest;

// Object id of the page. It is the suffix of the page's message names, such as
// BaseObjectMessage_Refresh_Nuvex_SearchResults, the start of each section id, and the title in
// the page's first state.
const std::string kId = "Nuvex_SearchResults";
const std::string kKeywordMessage = "SearchResultsMessage_ChangeKeyword_" + kId;

CefRefPtr<CefDictionaryValue> keyword(const std::string& text) {
    CefRefPtr<CefDictionaryValue> payload = CefDictionaryValue::Create();
    payload->SetString("Keyword", text);
    return payload;
}

// Id a section is addressed by, built from the page's id and the list type: "track" gives
// Nuvex_SearchResults_Section_track.
std::string sectionId(const char* type) { return kId + "_Section_" + type; }

// Fixture for the search page. The helpers below read the messages gathered in `sent`, so a test
// clears `sent` before a step when older messages could satisfy a wait or inflate a count.
class SearchResultsTest : public ListTestBase {
protected:
    // The base fixture is set up first; the catalog made after it is what held() and the cache
    // checks go through.
    void SetUp() override {
        ListTestBase::SetUp();
        makeCatalog();
    }
    // Null once the page has been destroyed, so check it before dereferencing.
    CefRefPtr<SearchResults> held() const { return catalog->heldSearchResults(); }
    // Waits for the page's state to show `state` (and `text` as the keyword, when given).
    bool stateShows(const char* state, const char* text = nullptr) {
        // Only the newest update counts, and the empty check keeps back() off an empty vector. A
        // "loaded" left over from an earlier search satisfies the wait at once, so clear `sent`
        // first or pass the keyword.
        return collectUntil([&] {
            const std::vector<QJsonObject> all = updates(kId);
            return !all.empty() && all.back()["state"].toString() == QLatin1String(state) &&
                   (!text || all.back()["keyword"].toString() == QLatin1String(text));
        });
    }
    // The AddSection and RemoveSection messages kept: "<Add|Remove> <index> <id> [type]".
    std::vector<std::string> sectionChanges() const {
        std::vector<std::string> changes;
        // Cuts the 18 characters of the common prefix, so a line starts with AddSection_ or
        // RemoveSection_. A line shorter than that would make substr throw.
        for (const std::string& line : sectionMessages(sent))
            changes.push_back(line.substr(std::string("BaseObjectMessage_").size()));
        return changes;
    }
    // Newest state of one section. Without an update it is an empty object, whose lookups yield
    // empty strings, zeros and empty arrays, so a missing section fails an expectation instead of
    // crashing.
    QJsonObject sectionState(const char* type) const {
        const std::vector<QJsonObject> all = updates(sectionId(type));
        return all.empty() ? QJsonObject() : all.back();
    }
};

TEST_F(SearchResultsTest, EachListThatFoundSomethingIsASectionAtItsPositionWithItsSeeAll) {
    // The answer is scripted before create(), because creating the page starts the search.
    ASSERT_TRUE(NetTest::standinScript("tamrel-search", {"200~catalogue-search-all"}));
    create(searchRequest("harbour"));
    ASSERT_TRUE(stateShows("loaded")) << log.lines.join("\n").toStdString();
    // The first state, members in their order.
    ASSERT_FALSE(payloadsOf("BaseObjectMessage_Update_" + kId).empty());
    // Compared as text, so member order matters too. The keyword is already there while the state
    // is still "loading", before any answer has been shown.
    EXPECT_EQ(payloadsOf("BaseObjectMessage_Update_" + kId)[0]["Object"].toString().toStdString(),
              R"({"title":"Nuvex_SearchResults","state":"loading","keyword":"harbour"})");
    const std::vector<QJsonObject> searches = calls("search");
    // An ASSERT, since the next lines index element 0.
    ASSERT_EQ(searches.size(), 1u);
    EXPECT_EQ(searches[0]["keywords"].toString(), QStringLiteral("harbour"));
    EXPECT_EQ(searches[0]["count"].toInt(), 24);
    EXPECT_EQ(searches[0]["types"].toArray().size(), 5);

    // What each section should show. The count is separate from the items listed: songs show 3
    // items but a count of 60.
    struct Row {
        int index;
        const char* type;
        const char* title;
        int items;
        int seeAllCount;  // 0: not written
    } rows[] = {
        {0, "artist", "Artists", 1, 0},  {1, "station", "Stations", 1, 1}, {2, "track", "Songs", 3, 60},
        {3, "album", "Albums", 2, 2},    {4, "playlist", "Playlists", 2, 7},
    };
    EXPECT_EQ(updatedBeforeAnnounced(sent), std::vector<std::string>{});
    std::vector<std::string> announced;
    for (const Row& row : rows) {
        announced.push_back("AddSection_" + kId + " " + std::to_string(row.index) + " " + sectionId(row.type) + " " +
                            row.type);
        const QJsonObject state = sectionState(row.type);
        EXPECT_EQ(state["title"].toString(), QLatin1String(row.title)) << row.type;
        EXPECT_EQ(state["items"].toArray().size(), row.items) << row.type;
        // Presence is checked apart from the value because toInt() gives 0 for a missing member.
        // For artists the value check alone would pass whether the member was left out or written
        // as 0.
        EXPECT_EQ(state.contains("seeAllCount"), row.seeAllCount != 0) << row.type;
        EXPECT_EQ(state["seeAllCount"].toInt(), row.seeAllCount) << row.type;
        const QJsonObject seeAll = state["seeAll"].toObject();
        // QJsonObject returns its keys sorted, hence the alphabetical list. Comparing the whole
        // list catches an extra member as well as a missing one.
        EXPECT_EQ(seeAll.keys(), (QStringList{"browseType", "cacheKey", "itemType", "keyword", "rankType", "subTitle",
                                              "title", "totalCount"}))
            << row.type;
        EXPECT_EQ(seeAll["browseType"].toString(), QStringLiteral("search")) << row.type;
        EXPECT_EQ(seeAll["itemType"].toString(), QLatin1String(row.type)) << row.type;
        EXPECT_EQ(seeAll["rankType"].toString(), QStringLiteral("relevancerank")) << row.type;
        EXPECT_EQ(seeAll["keyword"].toString(), QStringLiteral("harbour")) << row.type;
        // Unlike seeAllCount, totalCount is written even when it is 0, as the artists row shows
        // together with the key list above.
        EXPECT_EQ(seeAll["totalCount"].toInt(), row.seeAllCount) << row.type;
        // The list the see-all view opens with.
        const std::string cached = catalog->cache.get(seeAll["cacheKey"].toString().toStdString());
        // Both sides are compared as parsed arrays, so the spacing of the cached text doesn't
        // matter.
        EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(cached)).array(), state["items"].toArray())
            << row.type;
    }
    // Compares order as well as content. The third entry, for example, is
    // "AddSection_Nuvex_SearchResults 2 Nuvex_SearchResults_Section_track track".
    EXPECT_EQ(sectionChanges(), announced);
}

TEST_F(SearchResultsTest, AnAnswerShowsOnlyItsNonEmptyListsAndAFailedOneShowsQueryFailed) {
    // `sections` holds the positions expected in the AddSection messages, and `logged` is a
    // pattern, or null when no log line is checked. Positions are fixed per type: with only
    // stations and playlists found they are 1 and 4, not 0 and 1.
    struct Case {
        const char* name;
        const char* answer;
        std::vector<int> sections;
        const char* state;
        const char* logged;
    } cases[] = {
        {"every list", "200~catalogue-search-all", {0, 1, 2, 3, 4}, "loaded", nullptr},
        {"playlists and a station", "200~catalogue-search", {1, 4}, "loaded", nullptr},
        {"an empty queryID", "200~catalogue-search-noquery", {}, "queryFailed", "searchResponseParseFailure"},
        {"not JSON", "200:<html>", {}, "queryFailed", "searchResponseParseFailure"},
        {"an error status", "404:gone", {}, "queryFailed", "OnTamrelError : .*httpStatus = 404"},
        {"another success status", "204", {}, "queryFailed", "OnTamrelResponseError : .*httpStatus = 204"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(NetTest::standinScript("tamrel-search", {c.answer})) << c.name;
        // Both are emptied for each case. Otherwise the "loaded" of the first case would end the
        // wait of the second before its answer came, and log lines would add up across cases.
        log.lines.clear();
        sent.clear();
        create(searchRequest(c.name));
        ASSERT_TRUE(stateShows(c.state)) << c.name << "\n" << log.lines.join("\n").toStdString();
        std::vector<int> indexes;
        for (const QJsonObject& added : payloadsOf("BaseObjectMessage_AddSection_" + kId))
            indexes.push_back(added["Index"].toInt());
        EXPECT_EQ(indexes, c.sections) << c.name;
        if (c.logged) {
            // The failure must be logged exactly once. The pattern may match anywhere in a line.
            EXPECT_EQ(log.lines.filter(QRegularExpression(QString::fromUtf8(c.logged))).size(), 1)
                << c.name << "\n" << log.lines.join("\n").toStdString();
        }
        // Every case reuses the same object id, so the page is released before the next one is
        // created.
        deliver("BaseObjectMessage_Destroy_" + kId);
        EXPECT_FALSE(held()) << c.name;
    }
}

TEST_F(SearchResultsTest, ANewKeywordWithdrawsTheSectionsAndSearchesAgainTheSameOneDoesNothing) {
    ASSERT_TRUE(NetTest::standinScript("tamrel-search", {"200@1~catalogue-search-all", "200@2~catalogue-search"}));
    create(searchRequest("harbour"));
    ASSERT_TRUE(stateShows("loaded"));
    sent.clear();

    // The keyword already shown: no message may go out and no second search may start. Pending UI
    // tasks are run before checking, so that a deferred reaction would be seen.
    deliver(kKeywordMessage, keyword("harbour"));
    runUiTasks();
    keep();
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(calls("search").size(), 1u);

    // There is no wait for the answer here: the sections must be withdrawn and "loading" shown as
    // a direct result of the keyword message.
    deliver(kKeywordMessage, keyword("lights"));
    keep();
    std::vector<std::string> withdrawn;
    // withdrawn.size() is read before the push, so it counts 0 to 4 along the types. Stations are
    // still removed at index 1 after artists are gone, so positions don't shift. The trailing
    // space is where an AddSection line has its type.
    for (const char* type : {"artist", "station", "track", "album", "playlist"})
        withdrawn.push_back("RemoveSection_" + kId + " " + std::to_string(withdrawn.size()) + " " + sectionId(type) + " ");
    EXPECT_EQ(sectionChanges(), withdrawn);
    ASSERT_EQ(updates(kId).size(), 1u);
    EXPECT_EQ(updates(kId)[0]["state"].toString(), QStringLiteral("loading"));
    EXPECT_EQ(updates(kId)[0]["keyword"].toString(), QStringLiteral("lights"));

    ASSERT_TRUE(stateShows("loaded", "lights"));
    ASSERT_EQ(calls("search").size(), 2u);
    EXPECT_EQ(calls("search")[1]["keywords"].toString(), QStringLiteral("lights"));
    // Sections made anew, for the new keyword.
    EXPECT_EQ(sectionState("playlist")["seeAll"].toObject()["keyword"].toString(), QStringLiteral("lights"));
    // Only the two sections of the second answer, stations and playlists, since `sent` was cleared
    // before the keyword changed.
    EXPECT_EQ(payloadsOf("BaseObjectMessage_AddSection_" + kId).size(), 2u);
}

TEST_F(SearchResultsTest, ARefreshFillsTheHeldSectionsInPlaceUnderTheirCacheKeys) {
    ASSERT_TRUE(NetTest::standinScript("tamrel-search", {"200@1~catalogue-search-all", "200@2~catalogue-search-track-5"}));
    create(searchRequest("harbour"));
    ASSERT_TRUE(stateShows("loaded"));
    // Read before `sent` is cleared, because sectionState() looks there.
    const QString cacheKey = sectionState("track")["seeAll"].toObject()["cacheKey"].toString();
    sent.clear();

    deliver("BaseObjectMessage_Refresh_" + kId);
    // Waits on the item count, which goes from 3 to 5, because the page's state stays "loaded" and
    // can't tell when the Refresh is done.
    ASSERT_TRUE(collectUntil([&] { return sectionState("track")["items"].toArray().size() == 5; }))
        << log.lines.join("\n").toStdString();
    EXPECT_TRUE(sectionChanges().empty());
    EXPECT_FALSE(log.any(QStringLiteral("addSectionCalledForExistingSection")));
    const QJsonObject state = sectionState("track");
    EXPECT_EQ(state["seeAll"].toObject()["cacheKey"].toString(), cacheKey);
    EXPECT_EQ(state["seeAllCount"].toInt(), 60);
    // The new list replaces the old one under the same key, so a see-all request made with the
    // earlier key finds all five items.
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(catalog->cache.get(cacheKey.toStdString()))).array().size(), 5);
    // The state stays through a Refresh.
    for (const QJsonObject& update : updates(kId))
        EXPECT_EQ(update["state"].toString(), QStringLiteral("loaded"));
}

TEST_F(SearchResultsTest, AnAnswerToASearchALaterOneReplacedIsDroppedAndChangesNothing) {
    // `byKeyword` picks what replaces the first search: a new keyword, or else a Refresh. `late`
    // is the first search's answer, held back until its cue is given.
    struct Case {
        const char* name;
        bool byKeyword;
        const char* late;
    } cases[] = {
        {"a result after a new keyword", true, "200@cue-search-a~catalogue-search-all"},
        {"an error after a new keyword", true, "404@cue-search-b:gone"},
        {"a result after a Refresh", false, "200@cue-search-c~catalogue-search-all"},
        {"an error after a Refresh", false, "404@cue-search-d:gone"},
    };
    for (const Case& c : cases) {
        const std::string late = c.late;
        // Takes the eight characters after "cue-": "200@cue-search-a~..." gives "search-a". A cue
        // name of another length would be cut wrongly. Each case has its own cue.
        const std::string cueName = late.substr(late.find("cue-") + 4, 8);
        ASSERT_TRUE(NetTest::standinScript("tamrel-search", {late, "200@3~catalogue-search"})) << c.name;
        sent.clear();
        log.lines.clear();
        create(searchRequest("harbour"));
        ASSERT_TRUE(collectUntil([&] { return NetTest::standinHits("tamrel-search") == 1; })) << c.name;
        if (c.byKeyword)
            deliver(kKeywordMessage, keyword("lights"));
        else
            deliver("BaseObjectMessage_Refresh_" + kId);
        ASSERT_TRUE(stateShows("loaded")) << c.name;
        // Counts taken after the second answer has been shown and before the late one is let go,
        // to compare with afterwards.
        const size_t added = payloadsOf("BaseObjectMessage_AddSection_" + kId).size();
        const size_t shown = updates(kId).size();

        cue(cueName);
        // The log line is the sign that the late answer arrived. Without this wait the unchanged
        // counts below would prove nothing.
        ASSERT_TRUE(collectUntil([&] { return log.any(QStringLiteral("supersededResponse")); }))
            << c.name << "\n" << log.lines.join("\n").toStdString();
        EXPECT_EQ(updates(kId).size(), shown) << c.name;
        EXPECT_EQ(payloadsOf("BaseObjectMessage_AddSection_" + kId).size(), added) << c.name;
        EXPECT_EQ(held()->loadState(), LOADED) << c.name;
        // A late 404 must not go down the ordinary error path; it is logged only as superseded,
        // like a late result.
        EXPECT_FALSE(log.any(QStringLiteral("OnTamrelError"))) << c.name;
        EXPECT_EQ(log.lines.filter(QRegularExpression(" : W Nuvex_SearchResults : supersededResponse : ")).size(), 1)
            << c.name << "\n" << log.lines.join("\n").toStdString();
        deliver("BaseObjectMessage_Destroy_" + kId);
    }
}

TEST_F(SearchResultsTest, AnObjectReplacedWithoutADestroyHandsItsNamesToTheNewOne) {
    ASSERT_TRUE(NetTest::standinScript("tamrel-search", {"200@1~catalogue-search-all", "200@2~catalogue-search",
                                                         "200@3~catalogue-search-track-5"}));
    create(searchRequest("harbour"));
    ASSERT_TRUE(stateShows("loaded", "harbour"));
    // Holding a reference keeps the old object alive, so the new one can't get the same address
    // and the pointer comparisons stay meaningful.
    CefRefPtr<SearchResults> replaced = held();

    // The page was made anew: its first request comes while the broker still holds the old object.
    create(searchRequest("lights"));
    // The keyword is needed here: `sent` still ends with the "loaded" state for "harbour" until
    // the new page reports.
    ASSERT_TRUE(stateShows("loaded", "lights"));
    EXPECT_NE(held(), replaced);
    // Nothing but this test holds the old object: no call of it is in flight any more.
    EXPECT_TRUE(replaced->HasOneRef());

    sent.clear();
    // The section and page ids are the same for both objects, so the keyword in the reply tells
    // which one handled the message: "lights" means the new one.
    EXPECT_TRUE(deliver("BaseObjectMessage_Refresh_" + sectionId("playlist")));
    keep();
    EXPECT_EQ(sectionState("playlist")["seeAll"].toObject()["keyword"].toString(), QStringLiteral("lights"));
    EXPECT_TRUE(deliver("BaseObjectMessage_Refresh_" + kId));
    keep();
    ASSERT_FALSE(updates(kId).empty());
    EXPECT_EQ(updates(kId).back()["keyword"].toString(), QStringLiteral("lights"));
    EXPECT_TRUE(deliver(kKeywordMessage, keyword("third")));
    ASSERT_TRUE(stateShows("loaded", "third"));

    // A late release by the replaced object leaves the new one held.
    replaced->onDestroyObject();
    // The old object's release must not clear the catalog's pointer, which by now refers to the
    // new object under the same id.
    EXPECT_TRUE(held());
    EXPECT_NE(held(), replaced);
    EXPECT_FALSE(log.any(QStringLiteral("nameMappedToDifferentHandler")));
}

}  // namespace
