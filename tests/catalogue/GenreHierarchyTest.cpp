// The genre trees: which answers replace the held trees, the refreshes each load and each failure
// schedules (engine time moved by the test), the marketplace's own cache entry, the feature flag,
// and a scheduled refresh that outlives its object.
#include "ModelFixture.h"

namespace {

using namespace ModelTest;

const char kOperation[] = "tamrel-genreHierarchy";
const std::string kComplete =
    R"({"genreHierarchy":[{"nodeId":"10","name":"Jazz","children":[{"nodeId":"11","name":"Bebop"}]},)"
    R"({"nodeId":"12","name":"Rock","type":7}],"playlistHierarchy":[{"nodeId":"20","name":"Moods","type":"mood"}]})";

class GenreHierarchyTest : public ModelTestBase {
protected:
    void SetUp() override {
        ModelTestBase::SetUp();
        catalogueFeature(true);
    }
    // Makes the broker (and with it the hierarchy) and counts the change signal from then on.
    void start() {
        makeCatalog();
        connection = catalog->getGenreHierarchy()->connect([this] { ++changes; });
    }
    bool answered() {
        return runUiUntil([&] { return changes > 0 || log.any(QStringLiteral("genreHierarchyRejected")); });
    }
    static std::vector<std::wstring> ids(const std::vector<GenreEntry>& nodes) {
        std::vector<std::wstring> list;
        for (const GenreEntry& node : nodes)
            list.push_back(node.nodeId);
        return list;
    }
    int changes = 0;
    boost::signals2::scoped_connection connection;
};

TEST_F(GenreHierarchyTest, OnlyACompleteAnswerReplacesTheTreesWhichThenStartWithAllGenres) {
    struct Case {
        const char* name;
        std::string answer;
        bool complete;
    } cases[] = {
        {"both trees", "200:" + kComplete, true},
        {"genres only", R"(200:{"genreHierarchy":[{"nodeId":"10","name":"Jazz"}]})", false},
        {"an empty playlist tree",
         R"(200:{"genreHierarchy":[{"nodeId":"10","name":"Jazz"}],"playlistHierarchy":[]})", false},
        {"a node without a name",
         R"(200:{"genreHierarchy":[{"nodeId":"10"}],"playlistHierarchy":[{"nodeId":"20","name":"M"}]})", false},
        {"a tree that is not an array of nodes",
         R"(200:{"genreHierarchy":[1],"playlistHierarchy":[{"nodeId":"20","name":"M"}]})", false},
        {"an array", R"(200:[{"nodeId":"10","name":"Jazz"}])", false},
        {"not JSON", "200:<html>", false},
    };
    int market = 0;
    for (const Case& c : cases) {
        // A marketplace per case: each has its own cache entry.
        signIn(true, "TSKMARKET0000" + std::to_string(++market));
        ASSERT_TRUE(NetTest::standinScript(kOperation, {c.answer}, {"Cache-Control:max-age = 100"})) << c.name;
        changes = 0;
        log.lines.clear();
        start();
        ASSERT_TRUE(answered()) << c.name << "\n" << log.lines.join("\n").toStdString();
        const GenreData& data = catalog->getGenreHierarchy()->getGenreData();
        EXPECT_EQ(changes, c.complete ? 1 : 0) << c.name;
        if (c.complete) {
            EXPECT_EQ(ids(data.genreHierarchy), (std::vector<std::wstring>{L"0", L"10", L"12"})) << c.name;
            EXPECT_EQ(data.genreHierarchy[0].name, L"All_Genres");
            EXPECT_EQ(data.genreHierarchy[1].children.size(), 1u);
            EXPECT_EQ(data.genreHierarchy[2].type, L"7") << "a number is kept as its text";
            EXPECT_EQ(ids(data.playlistHierarchy), (std::vector<std::wstring>{L"20"})) << c.name;
            // The answer is cached as received, without the added node.
            EXPECT_EQ(catalog->cache.get(GenreHierarchy::cacheKey()), kComplete) << c.name;
        } else {
            EXPECT_TRUE(data.genreHierarchy.empty() && data.playlistHierarchy.empty()) << c.name;
            EXPECT_FALSE(catalog->cache.contains(GenreHierarchy::cacheKey())) << c.name;
        }
        connection.disconnect();
        catalog.reset();
    }
}

TEST_F(GenreHierarchyTest, EachLoadSchedulesTheNextAfterItsLifetimeCountedIn64Bits) {
    struct Case {
        const char* name;
        const char* header;
        int64_t refreshMs;  // 0: none within the test's moves
    } cases[] = {
        {"max-age 100", "Cache-Control:max-age = 100", 100000},
        {"max-age 0 counts a day", "Cache-Control:max-age = 0", 86400000},
        // 4294968 s is 704 ms past 2^32 ms: a 32-bit delay would come back at once.
        {"a lifetime beyond 2^32 ms", "Cache-Control:max-age = 4294968", 0},
    };
    int market = 0;
    for (const Case& c : cases) {
        signIn(true, "TSKMARKET0001" + std::to_string(++market));
        ASSERT_TRUE(NetTest::standinScript(kOperation, {"200:" + kComplete}, {c.header})) << c.name;
        changes = 0;
        start();
        ASSERT_TRUE(answered()) << c.name;
        const int64_t before = c.refreshMs ? c.refreshMs - 1 : 5000;
        ASSERT_TRUE(NetTest::advanceEngineTime(static_cast<int>(before))) << c.name;
        runUiTasks();
        EXPECT_EQ(changes, 1) << c.name << ": nothing before the lifetime";
        if (c.refreshMs) {
            ASSERT_TRUE(NetTest::advanceEngineTime(1));
            // The cached answer is still fresh by the wall clock: the refresh loads it again.
            EXPECT_TRUE(runUiUntil([&] { return changes == 2; })) << c.name;
        }
        EXPECT_EQ(NetTest::standinHits(kOperation), 1) << c.name;
        connection.disconnect();
        catalog.reset();
    }
}

TEST_F(GenreHierarchyTest, AFailedCallIsAskedAgainOnceFiveMinutesLater) {
    ASSERT_TRUE(NetTest::standinScript(kOperation, {"404:gone", "200:" + kComplete}));
    start();
    ASSERT_TRUE(runUiUntil([&] { return log.any(QStringLiteral("OnTamrelError")); }));
    ASSERT_TRUE(NetTest::advanceEngineTime(299999));
    runUiTasks();
    EXPECT_EQ(NetTest::standinHits(kOperation), 1);
    ASSERT_TRUE(NetTest::advanceEngineTime(1));
    EXPECT_TRUE(runUiUntil([&] { return changes == 1; }));
    EXPECT_EQ(NetTest::standinHits(kOperation), 2);
}

TEST_F(GenreHierarchyTest, AMarketplaceChangeLoadsThatMarketplacesTreesAndNothingElseDoes) {
    ASSERT_TRUE(NetTest::standinScript(kOperation, {"200:" + kComplete}, {"Cache-Control:max-age = 100"}));
    start();
    ASSERT_TRUE(answered());
    signIn(true, "TSKMARKET00002");
    EXPECT_TRUE(runUiUntil([&] { return NetTest::standinHits(kOperation) == 2 && changes == 2; }));
    // The same marketplace again (another device): nothing is asked.
    CustomerInfo::instance().setCustomerInfo("TSKCUSTOMER1", "TSKMARKET00002", "D2", false, true, 0);
    runUiTasks();
    // Back to the first: its cache entry answers.
    signIn(true, "TSKMARKET00001");
    EXPECT_TRUE(runUiUntil([&] { return changes == 3; }));
    EXPECT_EQ(NetTest::standinHits(kOperation), 2);

    // A new broker finds the trees in the cache before its constructor returns.
    connection.disconnect();
    catalog.reset();
    makeCatalog();
    EXPECT_EQ(catalog->getGenreHierarchy()->getGenreData().genreHierarchy.size(), 3u);
    EXPECT_EQ(NetTest::standinHits(kOperation), 2);
}

TEST_F(GenreHierarchyTest, WithTheFeatureOffNothingIsAskedAndTheTreesStayEmpty) {
    catalogueFeature(false);
    ASSERT_TRUE(NetTest::standinScript(kOperation, {"200:" + kComplete}));
    start();
    EXPECT_TRUE(catalog->getGenreHierarchy()->getGenreData().genreHierarchy.empty());
    runUiTasks();
    EXPECT_EQ(NetTest::standinHits(kOperation), 0);
}

TEST_F(GenreHierarchyTest, ARefreshScheduledForAnObjectThatIsGoneDoesNothing) {
    ASSERT_TRUE(NetTest::standinScript(kOperation, {"200:" + kComplete}, {"Cache-Control:max-age = 1"}));
    start();
    ASSERT_TRUE(answered());
    connection.disconnect();
    catalog.reset();
    ASSERT_TRUE(NetTest::advanceEngineTime(2000));
    runUiTasks();
    EXPECT_EQ(NetTest::standinHits(kOperation), 1);
}

}  // namespace
