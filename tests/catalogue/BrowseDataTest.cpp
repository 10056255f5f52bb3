// The browse lists: the broker's browse types, the paging of every list as a table of the
// requests it makes as pages come back, the first page from the section's cache entry, the
// playlist search's restriction or node and its answer check, the search's order and
// restrictions, a category change, an error, answers to requests a Refresh replaced (made to cross
// by the stand-in's cues), and a list replaced without a Destroy.
#include "ListFixture.h"

#include <QRegularExpression>

#include <climits>
#include <functional>

#include "Json/JsonDocument.h"
#include "catalogue/browser/BrowsePlaylistSearch.h"
#include "catalogue/browser/GenreHierarchy.h"

namespace {

using namespace ModelTest;

// The id under which a browse list is requested, and the suffix of the message names it answers
// to. Every list in these tests shares it, so a test that opens several must either destroy the
// held one or mean to replace it.
const std::string kBrowseDataId = "Nuvex_BrowseData";

CefRefPtr<CefDictionaryValue> numItems(int count) {
    CefRefPtr<CefDictionaryValue> payload = CefDictionaryValue::Create();
    payload->SetInt("NumItems", count);
    return payload;
}

// One browse type as the paging table uses it: its request, the operation it calls, its answers
// of n results and how a request names its count and offset.
struct Kind {
    // Used in failure messages; the last two kinds are variants whose name is not a browse type.
    const char* name;
    // Builds a new dictionary at each call, so a request that was sent or altered does not carry
    // over into the next row.
    std::function<CefRefPtr<CefDictionaryValue>()> request;
    const char* operation;
    const char* page;  // the named answer of n results: page + n
    std::function<std::string(const QJsonObject&)> asked;
};

// Gives "24@48" for a count of 24 at offset 48. `toInt()` turns a missing or non-numeric value
// into 0, so a request without an offset reads as "@0".
std::string countAtOffset(const QJsonValue& count, const QJsonValue& offset) {
    return std::to_string(count.toInt()) + "@" + std::to_string(offset.toInt());
}

std::string plainAsked(const QJsonObject& body) { return countAtOffset(body["count"], body["offset"]); }

// The total is set apart from the text fields because it goes in as an integer; the other forms it
// may take have their own test below.
CefRefPtr<CefDictionaryValue> searchList(int totalCount) {
    CefRefPtr<CefDictionaryValue> payload = browseRequest({{"browseType", "search"}, {"rankType", "relevancerank"},
                                                           {"itemType", "track"}, {"keyword", "harbour"},
                                                           {"title", "Songs"}, {"cacheKey", "none"}});
    payload->SetInt("totalCount", totalCount);
    return payload;
}

// The default key is one no test here stores a page under, so the list starts from the service
// unless a test passes a key of its own.
CefRefPtr<CefDictionaryValue> topList(const std::string& cacheKey = "none") {
    return browseRequest({{"browseType", "getTop"}, {"rankType", "popularity-rank"}, {"itemType", "album"},
                          {"categoryId", "0"}, {"title", "Top albums"}, {"cacheKey", cacheKey}});
}

// The tests pick kinds by position: 0 getTop, 1 ArtistDetails, 2 search, 3 getBrowseRecs, 4
// playlistSearch, then the two variants 5 and 6. New kinds go at the end, or the numbers in the
// tables below point at the wrong ones.
const Kind kKinds[] = {
    {"getTop", [] { return topList(); }, "getTop", "catalogue-list-album-", plainAsked},
    {"ArtistDetails",
     [] {
         return browseRequest({{"browseType", "ArtistDetails"}, {"vuno", "B0TSKART01"}, {"itemType", "track"},
                               {"title", "Songs"}, {"cacheKey", "none"}});
     },
     "artistDetails", "catalogue-list-track-",
     [](const QJsonObject& body) {
         // Songs only: one type in the request.
         const QJsonArray types = body["types"].toArray();
         // Indexing an empty array yields an undefined value in Qt, so a request without types
         // does not crash here; it reads as "(not songs only) 0@0" and fails the comparison.
         const QJsonObject type = types[0].toObject();
         return (types.size() == 1 && type["type"] == "track" ? "" : "(not songs only) ") +
                countAtOffset(type["count"], type["offset"]);
     }},
    {"search", [] { return searchList(1000); }, "search", "catalogue-search-track-", plainAsked},
    {"getBrowseRecs",
     [] {
         return browseRequest({{"browseType", "getBrowseRecs"}, {"widgetId", "tsk-browse-w1"}, {"itemType", "album"},
                               {"title", "For you"}, {"cacheKey", "none"}});
     },
     "getBrowseRecommendations", "catalogue-browse-recs-",
     [](const QJsonObject& body) {
         // This operation takes its offset as the token stored under the widget's id, so a request
         // that names another widget reads as offset 0 and shows up as a wrong page.
         return countAtOffset(body["maxResultsPerWidget"], body["widgetIdTokenMap"].toObject()["tsk-browse-w1"]);
     }},
    {"playlistSearch",
     [] {
         return browseRequest({{"browseType", "playlistSearch"}, {"itemType", "playlist"}, {"categoryId", "101"},
                               {"title", "Rock playlists"}});
     },
     "search", "catalogue-search-playlist-", plainAsked},
    {"search of 30", [] { return searchList(30); }, "search", "catalogue-search-track-", plainAsked},
    {"getBrowseRecs of stations",
     [] {
         return browseRequest({{"browseType", "getBrowseRecs"}, {"widgetId", "tsk-browse-w1"}, {"itemType", "station"},
                               {"title", "Stations"}});
     },
     "getBrowseRecommendations", "catalogue-browse-stations-",
     [](const QJsonObject& body) {
         return countAtOffset(body["maxResultsPerWidget"], body["widgetIdTokenMap"].toObject()["tsk-browse-w1"]);
     }},
};

class BrowseDataTest : public ListTestBase {
protected:
    void SetUp() override {
        ListTestBase::SetUp();
        catalogueFeature(true);
        // The genre answer has to be scripted before `makeCatalog()`, and the wait after it ends
        // once the playlist tree is there, since the category tests look ids up in it. A fatal
        // failure in here keeps the test body from running.
        ASSERT_TRUE(NetTest::standinScript("tamrel-genreHierarchy", {"200~catalogue-genres"}));
        makeCatalog();
        ASSERT_TRUE(runUiUntil([&] { return !catalog->getGenreHierarchy()->getGenreData().playlistHierarchy.empty(); }));
        // Clears away what the start-up sent, so that a test sees just the messages it causes.
        takeSent();
    }
    // Returns a counted reference. Keeping it in a variable keeps the list alive after the broker
    // lets go of it, which the replacement tests rely on.
    CefRefPtr<BrowseData> held() const { return catalog->heldBrowseData(); }
    // The requests of `kind` since the test began, "<count>@<offset>" each.
    std::string asked(const Kind& kind) const {
        std::string list;
        for (const QJsonObject& body : calls(kind.operation))
            list += (list.empty() ? "" : " ") + kind.asked(body);
        return list;
    }
    size_t askedCount(const Kind& kind) const { return calls(kind.operation).size(); }
    // Waits until the list has made `count` requests of `kind` and wants nothing more.
    bool idleAfter(const Kind& kind, size_t count) {
        // The count must match exactly: once a request too many has gone out the equality cannot
        // hold again, and the wait fails instead of passing late. `held()` is tested before it is
        // used, because the broker may have no list.
        return collectUntil([&] { return askedCount(kind) == count && held() && held()->wanted() == 0; });
    }
    // An `ASSERT` in a helper returns from the helper alone; the test is marked as failed but its
    // body goes on.
    static void script(const Kind& kind, const std::vector<std::string>& answers) {
        ASSERT_TRUE(NetTest::standinScript(std::string("tamrel-") + kind.operation, answers)) << kind.name;
    }
    // Answers of `sizes` results in order (the last repeats), each distinct; the first held until
    // `cue` when one is given.
    static std::vector<std::string> pages(const Kind& kind, const std::vector<int>& sizes, const char* cue = nullptr) {
        // For getTop, sizes {24, 10} give "200@0~catalogue-list-album-24" and
        // "200@1~catalogue-list-album-10". With the cue "paging-a" the first becomes
        // "200@cue-paging-a~catalogue-list-album-24" and the second stays as it is. The index is
        // what keeps two pages of the same size distinct.
        std::vector<std::string> answers;
        for (size_t i = 0; i < sizes.size(); ++i) {
            const std::string wait = i == 0 && cue ? std::string("cue-") + cue : std::to_string(i);
            answers.push_back("200@" + wait + "~" + kind.page + std::to_string(sizes[i]));
        }
        return answers;
    }
    // Counts the requests in an expected text, so a table need not state the number as well: "24@0
    // 24@24" has one space and gives 2, an empty text gives 0. It relies on single spaces between
    // the entries.
    static int words(const std::string& text) {
        return text.empty() ? 0 : static_cast<int>(std::count(text.begin(), text.end(), ' ')) + 1;
    }
};

TEST_F(BrowseDataTest, EachListAsksPageByPageUntilItHasWhatIsWantedOrItsEnd) {
    // A marker, not a count to send. It has to differ from every count in the table, and since
    // negative counts are tested too, -1 would be a poor choice.
    const int kOpen = INT_MIN;  // the list's own first pages
    struct Row {
        const char* name;
        int kind;
        std::vector<int> sizes;
        const char* cue;    // the first answer held until then, while `inFlight` more are asked for
        int inFlight;
        std::vector<std::pair<int, std::string>> steps;  // more asked for, then all requests so far
        // Stays -1 where only full pages came back, since then nothing has shown where the list
        // ends.
        int total;          // at the end
    };
    // Traced with pages of 24, 24, 24, 10 and 0: opening fetches 48. Asking for 100 more gets 24
    // and then 10, and the short page stops the run at 82 although 66 are still wanted. Asking for
    // 5 more sends one further request, of a full 24 at offset 82; its empty answer leaves the
    // total at 82.
    const std::vector<std::pair<int, std::string>> fullRun = {
        {kOpen, "24@0 24@24"},
        {100, "24@0 24@24 24@48 24@72"},
        {5, "24@0 24@24 24@48 24@72 24@82"},
    };
    std::vector<Row> rows;
    // The five browse types behave alike here; the variants 5 and 6 have totals of their own and
    // get separate rows.
    for (int kind = 0; kind < 5; ++kind) {
        // The playlists' total of 60 limits nothing once the list is past it.
        rows.push_back({"48 at first, more until a short page, then one more until an empty one", kind,
                        {24, 24, 24, 10, 0}, nullptr, 0, fullRun, 82});
    }
    // 24 stations and then a short page of 5 end the list at 29.
    rows.push_back({"a station widget counts its stations", 6, {24, 5}, nullptr, 0, {{kOpen, "24@0 24@24"}}, 29});
    // The second request is cut to what the total leaves, 30 - 24 = 6, and reaching the total ends
    // the list without another request.
    rows.push_back({"a search total of 30 asks 24, then 6, then stops", 5, {24, 6}, nullptr, 0, {{kOpen, "24@0 6@24"}}, 30});
    // Opening wants 48. The 100 asked for in flight count as 24, which makes 72, or three pages of
    // 24. The one scripted size repeats, so the pages stay full and no end is found.
    rows.push_back({"more asked while a request is in flight adds at most 24", 0, {24}, "paging-a", 100,
                    {{kOpen, "24@0 24@24 24@48"}}, -1});
    // The -100 must not reduce the 48 already wanted either, so both opening pages are still
    // fetched.
    rows.push_back({"a negative count while a request is in flight adds nothing", 0, {24}, "paging-b", -100,
                    {{kOpen, "24@0 24@24"}}, -1});
    // With nothing in flight, -5 still fetches one whole page: 24 + 24 + 5 = 53.
    rows.push_back({"a negative count when idle asks for one page", 0, {24, 24, 5}, nullptr, 0,
                    {{kOpen, "24@0 24@24"}, {-5, "24@0 24@24 24@48"}}, 53});

    for (const Row& row : rows) {
        const Kind& kind = kKinds[row.kind];
        const std::string name = std::string(kind.name) + ": " + row.name;
        // The answers must be in place before `create()`, which starts the first request.
        script(kind, pages(kind, row.sizes, row.cue));
        // Moves the starting point of the request count, so that each row sees its own requests
        // although all rows run in one test.
        callsBefore = receivedCalls().size();
        create(kind.request());
        ASSERT_TRUE(held()) << name;
        if (row.cue) {
            ASSERT_TRUE(collectUntil([&] { return askedCount(kind) == 1; })) << name;
            deliver("BrowseDataMessage_RequestMoreData_" + kBrowseDataId, numItems(row.inFlight));
            cue(row.cue);
        }
        for (const auto& step : row.steps) {
            // The opening step sends nothing; it checks the requests the list made by itself.
            if (step.first != kOpen)
                deliver("BrowseDataMessage_RequestMoreData_" + kBrowseDataId, numItems(step.first));
            EXPECT_TRUE(idleAfter(kind, words(step.second)))
                << name << ": " << asked(kind);
            EXPECT_EQ(asked(kind), step.second) << name;
        }
        EXPECT_EQ(held()->listTotal(), row.total) << name;
        EXPECT_EQ(held()->loadState(), LOADED) << name;
        // Every row uses the same id, so the list is destroyed here to let the next row start with
        // none held.
        deliver("BaseObjectMessage_Destroy_" + kBrowseDataId);
        EXPECT_FALSE(held()) << name;
    }
}

TEST_F(BrowseDataTest, TheFirstPageComesFromTheSectionsCacheEntryThenTheServiceGoesOn) {
    const Kind& kind = kKinds[0];
    QJsonArray albums;
    for (int i = 0; i < 24; ++i)
        albums.append(QJsonObject{{"vuno", QStringLiteral("B0TSKCACHED%1").arg(i)}});
    // The compact text is kept because it is compared below with the "Data" sent to the page: the
    // cached text must arrive there unchanged.
    const std::string page = QJsonDocument(albums).toJson(QJsonDocument::Compact).toStdString();
    struct Case {
        const char* name;
        // The word "page" stands for the text of 24 albums built above; other values are stored as
        // they are.
        const char* cached;  // null: no entry
        // A usable cached page counts as the first 24 of the 48 wanted at opening, which leaves
        // the single request "24@24". Otherwise both pages come from the service.
        const char* asked;
        int firstStart;      // StartIndex of the first results, -1 when the cache gave none
    } cases[] = {
        {"a cached page of 24", "page", "24@24", 0},
        {"a cached text that is not an array", R"({"albumList":[]})", "24@0 24@24", -1},
        {"a cached text that is not JSON", "[{", "24@0 24@24", -1},
        {"no entry", nullptr, "24@0 24@24", -1},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A new key for each case keeps an entry stored by an earlier one from being found, which
        // matters most for the case without an entry.
        const std::string key = "tsk-section-" + std::to_string(++n);
        if (c.cached)
            catalog->cache.put(key, std::string(c.cached) == "page" ? page : c.cached, 3600);
        script(kind, pages(kind, {24, 24}));
        callsBefore = receivedCalls().size();
        sent.clear();
        log.lines.clear();
        create(topList(key));
        keep();
        // Read before the wait for the service's pages, so results found at this point are the
        // cached ones.
        const std::vector<QJsonObject> results = payloadsOf("BrowseDataMessage_AddResults_" + kBrowseDataId);
        if (c.firstStart >= 0) {
            ASSERT_FALSE(results.empty()) << c.name;
            EXPECT_EQ(results[0]["StartIndex"].toInt(), c.firstStart) << c.name;
            EXPECT_EQ(results[0]["Data"].toString().toStdString(), page) << c.name;
            EXPECT_EQ(updates(kBrowseDataId).back()["state"].toString(), QStringLiteral("loaded")) << c.name;
        } else {
            EXPECT_TRUE(results.empty()) << c.name;
        }
        // The problem is logged just for an entry that exists and cannot be used; a missing entry
        // is an ordinary miss and logs nothing.
        EXPECT_EQ(log.any(QStringLiteral("cachedPageUnusable")), c.cached && c.firstStart < 0) << c.name;
        EXPECT_TRUE(idleAfter(kind, words(c.asked))) << c.name << ": " << asked(kind);
        EXPECT_EQ(asked(kind), c.asked) << c.name;
        // Both ways end at the same place: 24 cached and 24 fetched, or 24 fetched twice.
        EXPECT_EQ(held()->nextOffset(), 48) << c.name;
        deliver("BaseObjectMessage_Destroy_" + kBrowseDataId);
    }
}

TEST_F(BrowseDataTest, AnAnswerOfAnotherShapeSendsNothingAndEndsTheListWhereItIs) {
    struct Case {
        int kind;
        const char* answer;
        // ArtistDetails stays LOADING after an answer it refuses, while the other kinds in the
        // table become LOADED. In both cases the total is 0 and no further page is asked for.
        LoadState state;
    } cases[] = {
        {0, R"(200:{"albumList":{},"title":"T","subTitle":"S"})", LOADED},
        {0, R"(200:{"albumList":[],"title":5,"subTitle":"S"})", LOADED},
        {0, R"(200:{"albumList":[],"title":"T"})", LOADED},
        {0, R"(200:[{"albumList":[]}])", LOADED},
        {0, "200:<html>", LOADED},
        {0, "204", LOADED},
        {1, R"(200:{"trackList":"songs"})", LOADING},
        {1, R"(200:{"albumList":[]})", LOADING},
        {1, "200:[]", LOADING},
        {3, "200:[1]", LOADED},
        {3, R"(200:{"widgetId":"w"})", LOADED},
    };
    for (const Case& c : cases) {
        const Kind& kind = kKinds[c.kind];
        const std::string name = std::string(kind.name) + " " + c.answer;
        script(kind, {c.answer});
        callsBefore = receivedCalls().size();
        sent.clear();
        log.lines.clear();
        create(kind.request());
        // Opening normally takes two requests. Exactly one here shows that the refused answer also
        // stopped the second.
        ASSERT_TRUE(idleAfter(kind, 1)) << name;
        EXPECT_TRUE(payloadsOf("BrowseDataMessage_AddResults_" + kBrowseDataId).empty()) << name;
        EXPECT_EQ(held()->loadState(), c.state) << name;
        EXPECT_EQ(held()->listTotal(), 0) << name;
        // One error line per refused answer, whether the body is of the wrong shape, is no JSON or
        // is absent, as with the 204.
        EXPECT_EQ(log.lines.filter(QStringLiteral(" : OnTamrelResponseError : ")).size(), 1)
            << name << "\n" << log.lines.join("\n").toStdString();
        deliver("BaseObjectMessage_Destroy_" + kBrowseDataId);
    }
}

// The check looks at the type of the total and of the list, not at their contents: a total of -3
// and a list holding an empty object are both accepted, while "7" and 7.5 are refused as not being
// integers.
TEST_F(BrowseDataTest, APlaylistAnswerIsValidOnlyWithAnIntegerTotalAndAPlaylistArray) {
    struct Case {
        const char* answer;
        bool valid;
        int total;
    } cases[] = {
        {R"({"totalCount":{"playlist":{"totalResultCount":7}},"playlistList":[]})", true, 7},
        {R"({"totalCount":{"playlist":{"totalResultCount":-3}},"playlistList":[{}]})", true, -3},
        {R"({"totalCount":{"playlist":{"totalResultCount":"7"}},"playlistList":[]})", false, 0},
        {R"({"totalCount":{"playlist":{"totalResultCount":7.5}},"playlistList":[]})", false, 0},
        {R"({"totalCount":{"playlist":{"totalResultCount":7}}})", false, 0},
        {R"({"totalCount":{"playlist":{"totalResultCount":7}},"playlistList":{}})", false, 0},
        {R"({"totalCount":{"playlist":[7]},"playlistList":[]})", false, 0},
        {R"({"totalCount":[],"playlistList":[]})", false, 0},
        {R"({"playlistList":[]})", false, 0},
        {R"([{"totalCount":{"playlist":{"totalResultCount":7}},"playlistList":[]}])", false, 0},
        {"not json", false, 0},
    };
    for (const Case& c : cases) {
        rapidjson::Document document;
        JS::getDocument(c.answer, document);
        // Starts at a value no case expects, so the test also shows that a refused answer sets the
        // total to 0 instead of leaving it untouched.
        int32_t total = 99;
        EXPECT_EQ(BrowsePlaylistSearch::isValidResponse(document, total), c.valid) << c.answer;
        EXPECT_EQ(total, c.total) << c.answer;
    }
}

// Ids 201 and 2011 are found in the playlist tree and go out as a restriction. 101 and 1011 are
// genres and go out as the node. 999 is in neither tree: it is still sent as the node, and the
// current category has an empty name.
TEST_F(BrowseDataTest, APlaylistCategoryOfThePlaylistTreeIsAMoodAndThemeRestrictionAnyOtherTheNode) {
    const Kind& kind = kKinds[4];
    struct Case {
        const char* categoryId;
        const char* restriction;  // the moodAndTheme value, or null
        const char* node;         // or null
        const char* name;         // the current category's name
    } cases[] = {
        {"2011", "2011", nullptr, "Calm"},
        {"201", "201", nullptr, "Moods"},
        {"101", nullptr, "101", "Rock"},
        {"1011", nullptr, "1011", "Indie Rock"},
        {"999", nullptr, "999", ""},
    };
    for (const Case& c : cases) {
        // An empty first page ends the list, so one request is all there is to examine.
        script(kind, pages(kind, {0}));
        callsBefore = receivedCalls().size();
        sent.clear();
        create(browseRequest({{"browseType", "playlistSearch"}, {"categoryId", c.categoryId}, {"title", "P"}}));
        ASSERT_TRUE(idleAfter(kind, 1)) << c.categoryId;
        const QJsonObject body = calls("search")[0];
        EXPECT_EQ(body["sortBy"].toString(), QStringLiteral("popularity-rank")) << c.categoryId;
        EXPECT_EQ(body.contains("keywords"), false) << c.categoryId;
        if (c.restriction) {
            EXPECT_EQ(body["restrictions"].toArray(),
                      (QJsonArray{QJsonObject{{"name", "moodAndTheme"}, {"value", c.restriction}}}))
                << c.categoryId;
        } else {
            EXPECT_FALSE(body.contains("restrictions")) << c.categoryId;
        }
        // Going through `QVariant` accepts the node as a number or as text, and turns an absent
        // node into an empty string, which equals the `QString()` expected with a restriction.
        EXPECT_EQ(body["node"].toVariant().toString(), c.node ? QString::fromLatin1(c.node) : QString()) << c.categoryId;
        const QJsonObject state = updates(kBrowseDataId).back();
        EXPECT_EQ(state["currentCategory"].toObject(),
                  (QJsonObject{{"name", QString::fromUtf8(c.name)}, {"id", c.categoryId}}))
            << c.categoryId;
        // The moods of the playlist tree, then the genres.
        const QJsonArray categories = state["categories"].toArray();
        // Fatal, because the lines below index both entries.
        ASSERT_EQ(categories.size(), 2) << c.categoryId;
        EXPECT_EQ(categories[0].toObject()["name"].toString(), QStringLiteral("Moods"));
        EXPECT_EQ(categories[0].toObject()["categories"].toArray().size(), 2);
        EXPECT_EQ(categories[1].toObject()["name"].toString(), QStringLiteral("Genres"));
        deliver("BaseObjectMessage_Destroy_" + kBrowseDataId);
    }
}

TEST_F(BrowseDataTest, ASearchListSortsByRelevanceForAKeywordElseByPopularityWithItsNewItemsRestriction) {
    const Kind& kind = kKinds[2];
    struct Case {
        const char* keyword;
        const char* rankType;
        const char* sortBy;
        // A keyword outweighs the rank type: "harbour" with newly-added-nuvex sends no
        // restriction. Without a keyword the two new-item ranks become restrictions of the same
        // name, and top-sellers adds none.
        const char* restriction;  // the one restriction set to "true", or null
    } cases[] = {
        {"harbour", "newly-added-nuvex", "relevancerank", nullptr},
        {"", "newly-added-nuvex", "popularity-rank", "newly-added-nuvex"},
        {"", "newly-released-nuvex", "popularity-rank", "newly-released-nuvex"},
        {"", "top-sellers", "popularity-rank", nullptr},
    };
    for (const Case& c : cases) {
        const std::string name = std::string(c.keyword) + "/" + c.rankType;
        script(kind, pages(kind, {0}));
        callsBefore = receivedCalls().size();
        create(browseRequest({{"browseType", "search"}, {"rankType", c.rankType}, {"itemType", "album"},
                              {"keyword", c.keyword}, {"title", "New"}}));
        ASSERT_TRUE(idleAfter(kind, 1)) << name;
        const QJsonObject body = calls("search")[0];
        EXPECT_EQ(body["sortBy"].toString(), QLatin1String(c.sortBy)) << name;
        EXPECT_EQ(body["types"].toArray(), QJsonArray{"album"}) << name;
        if (c.restriction) {
            EXPECT_EQ(body["restrictions"].toArray(), (QJsonArray{QJsonObject{{"name", c.restriction}, {"value", "true"}}}))
                << name;
        } else {
            EXPECT_FALSE(body.contains("restrictions")) << name;
        }
        deliver("BaseObjectMessage_Destroy_" + kBrowseDataId);
    }
}

TEST_F(BrowseDataTest, ACategoryChangeToAKnownGenreStartsOverAnUnknownOneIsLoggedAndIgnored) {
    const Kind& kind = kKinds[0];
    // Two full pages serve the opening. The page of 5 answers the category change and, being
    // short, ends the new run after one request.
    script(kind, pages(kind, {24, 24, 5}));
    create(topList());
    ASSERT_TRUE(idleAfter(kind, 2));
    sent.clear();

    // The lambda is called on the spot, just to build the payload within the argument.
    deliver("CategoryPageMessage_ChangePageCategory_" + kBrowseDataId, [] {
        CefRefPtr<CefDictionaryValue> payload = CefDictionaryValue::Create();
        payload->SetString("Category", "999");
        return payload;
    }());
    keep();
    // An unknown category must leave the page as it was: no clearing, no state update.
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(log.lines.filter(QRegularExpression(" : E Nuvex_BrowseGetTop : InvalidCategoryId : .*categoryId = 999")).size(), 1)
        << log.lines.join("\n").toStdString();

    deliver("CategoryPageMessage_ChangePageCategory_" + kBrowseDataId, [] {
        CefRefPtr<CefDictionaryValue> payload = CefDictionaryValue::Create();
        payload->SetString("Category", "102");
        return payload;
    }());
    keep();
    ASSERT_FALSE(sent.empty());
    // The clearing has to come before anything else, or the page would mix albums of the old
    // category with those of the new one.
    EXPECT_EQ(sent[0].name, "BrowseDataMessage_ClearResults_" + kBrowseDataId);
    ASSERT_FALSE(updates(kBrowseDataId).empty());
    EXPECT_EQ(updates(kBrowseDataId)[0]["state"].toString(), QStringLiteral("loading"));
    EXPECT_EQ(updates(kBrowseDataId)[0]["currentCategory"].toObject(), (QJsonObject{{"name", "Jazz"}, {"id", "102"}}));
    ASSERT_TRUE(idleAfter(kind, 3));
    // The third request is back at offset 0, so the 48 albums of the former category no longer
    // count.
    EXPECT_EQ(asked(kind), "24@0 24@24 24@0");
    EXPECT_EQ(calls("getTop")[2]["node"].toVariant().toString(), QStringLiteral("102"));
}

// The first run ends at 24 + 6 = 30. The refresh must forget that total: its own two pages are
// full and take the list to 48, past the old end.
TEST_F(BrowseDataTest, ARefreshFetchesPastTheEndAnEarlierRunFound) {
    const Kind& kind = kKinds[0];
    script(kind, pages(kind, {24, 6, 24, 24}));
    create(topList());
    ASSERT_TRUE(idleAfter(kind, 2));
    EXPECT_EQ(held()->listTotal(), 30);

    deliver("BaseObjectMessage_Refresh_" + kBrowseDataId);
    ASSERT_TRUE(idleAfter(kind, 4));
    EXPECT_EQ(asked(kind), "24@0 24@24 24@0 24@24");
    EXPECT_EQ(held()->nextOffset(), 48);
}

TEST_F(BrowseDataTest, AFailedRequestShowsQueryFailedAndOnlyARefreshFetchesAgain) {
    const Kind& kind = kKinds[0];
    // The last answer repeats, so both pages fetched after the refresh are full ones.
    script(kind, {"404:gone", "200@1~catalogue-list-album-24"});
    create(topList());
    ASSERT_TRUE(collectUntil([&] { return held()->loadState() == QUERY_FAILED; }));
    EXPECT_EQ(updates(kBrowseDataId).back()["state"].toString(), QStringLiteral("queryFailed"));
    EXPECT_EQ(log.lines.filter(QRegularExpression(" : E Nuvex_BrowseGetTop : OnTamrelError : ")).size(), 1);

    // After a failure a request for more is ignored. The count is checked once the queued tasks
    // have run, and a request that slipped out later would still upset the exact count of 3 below.
    deliver("BrowseDataMessage_RequestMoreData_" + kBrowseDataId, numItems(24));
    runUiTasks();
    EXPECT_EQ(askedCount(kind), 1u);
    deliver("BaseObjectMessage_Refresh_" + kBrowseDataId);
    ASSERT_TRUE(idleAfter(kind, 3));
    // The first entry is the failed request; the refresh starts again from offset 0 and fetches
    // the usual two pages.
    EXPECT_EQ(asked(kind), "24@0 24@0 24@24");
    EXPECT_EQ(held()->loadState(), LOADED);
}

// The first request of each case is held back while a Refresh sends a second one, which is
// answered at once. The old answer is released only after that and so arrives last, once as an
// error and otherwise as a page of 24.
TEST_F(BrowseDataTest, AnAnswerToARequestARefreshReplacedIsDroppedAndChangesNothing) {
    struct Case {
        int kind;
        std::vector<std::string> answers;
    } cases[] = {
        {2, {"200@cue-browse-a~catalogue-search-track-24", "200@1~catalogue-search-track-10"}},
        {2, {"404@cue-browse-b:gone", "200@1~catalogue-search-track-10"}},
        {0, {"200@cue-browse-c~catalogue-list-album-24", "200@1~catalogue-list-album-10"}},
        {3, {"200@cue-browse-d~catalogue-browse-recs-24", "200@1~catalogue-browse-recs-10"}},
    };
    for (const Case& c : cases) {
        const Kind& kind = kKinds[c.kind];
        // Takes the cue's name out of the scripted answer: "200@cue-browse-a~..." gives
        // "browse-a". The length is fixed at 8, so a new cue in the table needs a name of that
        // length.
        const std::string cueName = c.answers[0].substr(c.answers[0].find("cue-") + 4, 8);
        script(kind, c.answers);
        callsBefore = receivedCalls().size();
        sent.clear();
        log.lines.clear();
        create(kind.request());
        ASSERT_TRUE(collectUntil([&] { return askedCount(kind) == 1; })) << kind.name;
        deliver("BaseObjectMessage_Refresh_" + kBrowseDataId);
        // The Refresh's answer of 10 ends the list at 10.
        ASSERT_TRUE(idleAfter(kind, 2)) << kind.name;
        // Counted before the old answer is released, so that results sent because of it would show
        // as a difference.
        const size_t results = payloadsOf("BrowseDataMessage_AddResults_" + kBrowseDataId).size();

        cue(cueName);
        // Waiting for the log line proves that the old answer has arrived and was dropped; without
        // it the checks below could pass simply by running too early.
        ASSERT_TRUE(collectUntil([&] { return log.any(QStringLiteral("supersededResponse")); }))
            << kind.name << "\n" << log.lines.join("\n").toStdString();
        EXPECT_EQ(payloadsOf("BrowseDataMessage_AddResults_" + kBrowseDataId).size(), results) << kind.name;
        EXPECT_EQ(held()->loadState(), LOADED) << kind.name;
        // The sizes differ on purpose: had the old page of 24 been added to the 10, the offset
        // would be 34.
        EXPECT_EQ(held()->nextOffset(), 10) << kind.name;
        EXPECT_EQ(held()->listTotal(), 10) << kind.name;
        EXPECT_EQ(updates(kBrowseDataId).back()["state"].toString(), QStringLiteral("loaded")) << kind.name;
        deliver("BaseObjectMessage_Destroy_" + kBrowseDataId);
    }
}

TEST_F(BrowseDataTest, AListReplacedWithoutADestroyHandsItsNamesToTheNewOne) {
    // `pages()` can hold back just the first answer, so the third, which waits for a cue, is added
    // by hand.
    std::vector<std::string> topAnswers = pages(kKinds[0], {24, 24});
    // The third page is held back until the list was replaced.
    topAnswers.push_back("200@cue-browse-late~" + std::string(kKinds[0].page) + "24");
    script(kKinds[0], topAnswers);
    script(kKinds[2], pages(kKinds[2], {10}));
    create(topList());
    ASSERT_TRUE(idleAfter(kKinds[0], 2));
    // Keeps the first list alive after the broker drops it, so that it can still be given a late
    // answer.
    CefRefPtr<BrowseData> replaced = held();
    deliver("BrowseDataMessage_RequestMoreData_" + kBrowseDataId, numItems(24));
    ASSERT_TRUE(collectUntil([&] { return askedCount(kKinds[0]) == 3; }));
    // Read while the third request is in flight, because the late answer below has to carry the id
    // of that very request.
    const std::wstring lastRequest = replaced->pendingRequest();
    ASSERT_FALSE(lastRequest.empty());

    // The page was made anew and opens another list while the broker still holds the first.
    create(searchList(1000));
    ASSERT_TRUE(idleAfter(kKinds[2], 1));
    EXPECT_NE(held(), replaced);
    // The variable in this test holds the last reference, so neither the broker nor the message
    // names keep the old list alive.
    EXPECT_TRUE(replaced->HasOneRef());

    sent.clear();
    // `deliver()` is true when something answers the name. The old list let go of its names
    // without a Destroy, and the update below shows that the search list has them now.
    EXPECT_TRUE(deliver("BaseObjectMessage_Refresh_" + kBrowseDataId));
    keep();
    ASSERT_FALSE(updates(kBrowseDataId).empty());
    EXPECT_EQ(updates(kBrowseDataId).back()["browseType"].toString(), QStringLiteral("search"));
    ASSERT_TRUE(idleAfter(kKinds[2], 2));
    EXPECT_TRUE(deliver("BrowseDataMessage_RequestMoreData_" + kBrowseDataId, numItems(24)));
    ASSERT_TRUE(idleAfter(kKinds[2], 3));
    EXPECT_EQ(asked(kKinds[0]), "24@0 24@24 24@48");
    // Opening, refresh, and one more request from where the page of 10 left the list. The old
    // list's requests stay at the three made before it was replaced.
    EXPECT_EQ(asked(kKinds[2]), "24@0 24@0 24@10");

    // An answer to its last request that was already on its way reaches it after the replacement:
    // it sends nothing under the names the new list now has.
    sent.clear();
    rapidjson::Document late;
    JS::getDocument(R"({"albumList":[{"vuno":"B0TSKALB099","title":"Late"}]})", late);
    // Handed over directly, so that the answer surely reaches the old list whatever became of its
    // request.
    replaced->OnTamrelResponse(lastRequest, late, HTTPStatus::OK, 0);
    EXPECT_TRUE(sent.empty());
    // Still the 24 + 24 from before: the late album is not counted.
    EXPECT_EQ(replaced->nextOffset(), 48);
    cue("browse-late");

    // A late release by the replaced list leaves the new one held.
    replaced->onDestroyObject();
    EXPECT_TRUE(held());
    EXPECT_NE(held(), replaced);
}

TEST_F(BrowseDataTest, TheBrokerMakesTheListOfTheBrowseTypeAndAnswersWithSuccess) {
    signIn(false);
    struct Case {
        const char* id;
        const char* browseType;
        // The two refusals differ. An unknown browse type is answered with success false, and the
        // held list is dropped. An unknown id gets no answer, and the held list stays.
        bool answered;
        bool success;
        const char* logged;
    } cases[] = {
        {"Nuvex_BrowseData", "search", true, true, nullptr},
        {"Nuvex_BrowseData", "getBrowseRecs", true, true, nullptr},
        {"Nuvex_BrowseData", "getTop", true, true, nullptr},
        {"Nuvex_BrowseData", "playlistSearch", true, true, nullptr},
        {"Nuvex_BrowseData", "ArtistDetails", true, true, nullptr},
        {"Nuvex_BrowseData", "Search", true, false, "UnknownBrowseType : .*browseType = Search "},
        {"Nuvex_BrowseData", "", true, false, "UnknownBrowseType"},
        {"nuvex_browsedata", "search", false, false, "UnknownLandingPage : .*id = nuvex_browsedata "},
        {"Nuvex_BrowseData ", "search", false, false, "UnknownLandingPage"},
    };
    for (const Case& c : cases) {
        // A list is held before each request: the request replaces it or drops it.
        create(topList());
        ASSERT_TRUE(held()) << c.browseType;
        // This reference also keeps the old list's address in use, so the comparison below cannot
        // mistake a new list for it.
        CefRefPtr<BrowseData> before = held();
        keep();
        sent.clear();
        log.lines.clear();
        CefRefPtr<CefDictionaryValue> payload = createRequest(6, c.id);
        payload->SetString("browseType", c.browseType);
        payload->SetString("title", "T");
        // A key the broker has no use for, to show that the answer repeats the request.
        payload->SetString("extra", "kept");
        create(payload);
        keep();
        const std::vector<QJsonObject> answers = payloadsOf("createObjectResponse_CatalogProxy");
        ASSERT_EQ(answers.size(), c.answered ? 1u : 0u) << c.id << " " << c.browseType;
        if (c.answered) {
            EXPECT_EQ(answers[0]["success"].toBool(), c.success) << c.browseType;
            EXPECT_EQ(answers[0]["extra"].toString(), QStringLiteral("kept")) << c.browseType;
            EXPECT_NE(held(), before) << c.browseType;
            EXPECT_EQ(held() != nullptr, c.success) << c.browseType;
            if (c.success) {
                EXPECT_EQ(updates(kBrowseDataId).back()["browseType"].toString(), QLatin1String(c.browseType));
            }
        } else {
            EXPECT_EQ(held(), before) << c.id;
        }
        if (c.logged) {
            EXPECT_EQ(log.lines.filter(QRegularExpression(QString::fromUtf8(c.logged))).size(), 1)
                << c.id << " " << c.browseType << "\n" << log.lines.join("\n").toStdString();
        }
    }
}

TEST_F(BrowseDataTest, ASearchListsTotalCountIsReadAsAnIntegerOrAsDecimalText) {
    signIn(false);
    struct Case {
        const char* name;
        // The dictionary is passed by counted pointer, so what the function sets appears in the
        // caller's payload.
        std::function<void(CefRefPtr<CefDictionaryValue>)> set;
        // Text that is not wholly a non-negative number counts as 0, as do a boolean and a missing
        // value: "30x" does not become 30.
        int count;
    } cases[] = {
        {"an integer", [](CefRefPtr<CefDictionaryValue> p) { p->SetInt("totalCount", 30); }, 30},
        {"decimal text", [](CefRefPtr<CefDictionaryValue> p) { p->SetString("totalCount", "30"); }, 30},
        {"other text", [](CefRefPtr<CefDictionaryValue> p) { p->SetString("totalCount", "30x"); }, 0},
        {"negative text", [](CefRefPtr<CefDictionaryValue> p) { p->SetString("totalCount", "-5"); }, 0},
        {"a boolean", [](CefRefPtr<CefDictionaryValue> p) { p->SetBool("totalCount", true); }, 0},
        {"none", [](CefRefPtr<CefDictionaryValue>) {}, 0},
    };
    for (const Case& c : cases) {
        CefRefPtr<CefDictionaryValue> payload =
            browseRequest({{"browseType", "search"}, {"itemType", "track"}, {"keyword", "harbour"}});
        c.set(payload);
        sent.clear();
        create(payload);
        keep();
        ASSERT_FALSE(updates(kBrowseDataId).empty()) << c.name;
        EXPECT_EQ(updates(kBrowseDataId).back()["count"].toInt(), c.count) << c.name;
        // Signed out, no service answer changes the total, so this is the number read from the
        // request.
        EXPECT_EQ(held()->listTotal(), c.count) << c.name;
    }
}

TEST_F(BrowseDataTest, TheSearchPagesIdIsComparedWholeAndCaseSensitively) {
    signIn(false);
    struct Case {
        const char* id;
        // The refused ids differ in case or lack the last letter, so neither a comparison that
        // ignores case nor one of prefixes would pass.
        bool made;
    } cases[] = {{"Nuvex_SearchResults", true}, {"nuvex_searchresults", false}, {"Nuvex_SearchResult", false}};
    for (const Case& c : cases) {
        sent.clear();
        log.lines.clear();
        create(searchRequest("harbour", c.id));
        keep();
        const std::vector<QJsonObject> answers = payloadsOf("createObjectResponse_CatalogProxy");
        ASSERT_EQ(answers.size(), c.made ? 1u : 0u) << c.id;
        if (c.made) {
            EXPECT_TRUE(answers[0]["success"].toBool());
            EXPECT_EQ(catalog->heldSearchResults()->currentKeyword(), L"harbour");
        } else {
            EXPECT_EQ(log.lines.filter(QStringLiteral("UnknownLandingPage")).size(), 1) << c.id;
        }
    }
}

}  // namespace
