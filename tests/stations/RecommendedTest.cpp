// The recommended stations: when a check asks the service, how the next check is scheduled after
// each answer and failure, the paging of the station widget to 100 stations, answers that are
// not awaited, the stored first page, and a change of customer.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <boost/serialization/string.hpp>

#include "StationsTestSupport.h"
#include "ipc/Internationalization.h"
#include "stations/Recommended.h"
#include "stations/StationsDataStates.h"
#include "support/RecordCatcher.h"

using namespace Vorlyn;
using namespace Vorlyn::Stations;
using StationsTest::Request;

namespace {

// A stored text as the list stores its first page.
struct StoredText {
    std::string response;
    // Only the text goes through the archive and no class version is declared for this type, so
    // the bytes carry boost's default version of 0.
    template <class Archive>
    void serialize(Archive& archive, const unsigned int) {
        archive& response;
    }
};

// Makes the keys from r<from> up to r<from + count - 1>: keys(3, 50) gives r50, r51 and r52. Pages
// built with different starts hold different stations, so a test can tell from the shown keys
// which answer was taken.
std::vector<std::string> keys(int count, int from = 0) {
    std::vector<std::string> list;
    for (int i = from; i < from + count; ++i) list.push_back("r" + std::to_string(i));
    return list;
}

class RecommendedTest : public ::testing::Test {
protected:
    // Signs out before the object is made, so that a later sign-in is a change it can react to.
    // The model gets its catalogue first, because the recommended category is shown within a
    // catalogue. Some tests call this again for a fresh object; the environment, its clock and the
    // store are members and carry over.
    void SetUp() override {
        StationsTest::signIn("");
        StationsData data;
        ASSERT_TRUE(parseStationsData(StationsTest::document(StationsTest::catalogueText(2, 1)), data));
        model.setStationsData(data);
        recommended = std::make_unique<Recommended>(&model, environment);
    }
    // The object goes before the sign-out, so it doesn't see that change and log a refusal or
    // touch the model because of it.
    void TearDown() override {
        recommended.reset();
        StationsTest::signIn("");
    }

    // The requests of the object last made.
    const std::vector<Request>& requests() const { return environment->clients.back()->requests; }
    // Needs a request to have been made, since back() on an empty vector is undefined. Tests call
    // allowRequests before they use it. It returns a copy, which stays usable when an answer makes
    // the object add a further request.
    std::wstring lastId() const { return requests().back().requestId; }
    // Hands the answer straight to the object, as the service client would, without any waiting.
    // The default time-to-live of 3600 s equals the hour the object keeps between two requests.
    void answer(const std::wstring& id, const std::string& text, int ttl = 3600) {
        rapidjson::Document parsed = StationsTest::document(text);
        recommended->OnTamrelResponse(id, parsed, HTTPStatus::OK, ttl);
    }
    // A failure with an HTTP status leaves the CEF code at 0; a network failure is given as
    // HTTPStatus::NONE together with a CEF code such as ERR_CONNECTION_REFUSED.
    void fail(const std::wstring& id, HTTPStatus::Code status, cef_errorcode_t code = static_cast<cef_errorcode_t>(0)) {
        rapidjson::Document empty;
        recommended->OnTamrelError(id, empty, code, status);
    }
    // Reads what the model shows, not what the object holds. The two differ while further pages
    // are awaited or after one of them failed; recommendedStationKeys() gives the object's own
    // list.
    std::vector<StringImpl> shown() const { return model.getCategory(L"recommendedStations").stationMapIds; }
    std::vector<char> stored(const std::string& customer = "TSKCUSTOMER1") {
        return store.stored(customer + ".stations.recs.response.string");
    }
    // The archive's bytes taken as text without reading the object back. That is enough to search
    // for a key, but the text also holds what the archive adds, so it can't be compared with an
    // answer.
    std::string storedText() {
        const std::vector<char> bytes = stored();
        return std::string(bytes.begin(), bytes.end());
    }

    StationsTest::TestStore store;
    std::shared_ptr<StationsTest::ManualEnvironment> environment = std::make_shared<StationsTest::ManualEnvironment>();
    Data model;
    // Declared after the model, whose address it is given: members are destroyed in reverse order,
    // so the object goes before the model it points to.
    std::unique_ptr<Recommended> recommended;
};

TEST_F(RecommendedTest, AFirstCheckAsksForTheFirstPageInEnglishWithTwentyPerWidget) {
    StationsTest::allowRequests();
    ASSERT_EQ(requests().size(), 1u);
    const Request& first = requests()[0];
    EXPECT_EQ(first.operation, "getStationRecommendations");
    EXPECT_EQ(first.marketplaceId, "TSKMARKET00001");
    EXPECT_EQ(first.resultsPerWidget, 20);
    EXPECT_EQ(first.language, "en");
    // An empty widget id and a token of 0 mark a request for a first page. A further page names
    // the widget and the token that the answer before it gave.
    EXPECT_EQ(first.widgetId, "");
    EXPECT_EQ(first.widgetToken, 0);
}

// Which states decline a check is the shared decision's (RefreshDecisionTest); here, that this
// object's refusals carry its component and fields and that it needs a marketplace.
TEST_F(RecommendedTest, ARefusalNamesTheObjectAndAMarketplaceIsNeeded) {
    StationsTest::chooseLocaleAndDomain();
    StationsTest::setStationsFeatures(false, true);
    StationsTest::signIn("TSKCUSTOMER1");
    // Made after the sign-in, because a sign-in runs a check of its own. Only the refusal of the
    // explicit call below is caught, which is why exactly one record is expected.
    TestSupport::RecordCatcher records;
    recommended->requestIfNeeded();
    EXPECT_TRUE(requests().empty());
    const auto declined = records.events(QStringLiteral("NotRequestingData"));
    ASSERT_EQ(declined.size(), 1u);
    EXPECT_EQ(declined[0].component(), "RecommendedStationsApiObject");
    EXPECT_TRUE(declined[0].metadata().contains("RequestInfo.customerId"));

    StationsTest::setStationsFeatures(true, true);
    TestSupport::RecordCatcher more;
    // All other conditions hold by now, so the empty marketplace alone causes this refusal. The
    // accepted call after it leaves no record, so the two calls together make one.
    EXPECT_FALSE(recommended->shouldRequestData("TSKCUSTOMER1", ""));
    EXPECT_TRUE(recommended->shouldRequestData("TSKCUSTOMER1", "TSKMARKET00002"));
    EXPECT_EQ(more.events(QStringLiteral("NotRequestingData")).size(), 1u);
}

TEST_F(RecommendedTest, NothingIsAskedBeforeTheLocaleAndDomainAreChosen) {
    // The chosen locale belongs to a process-wide instance, so once another test has chosen it the
    // state this test needs can't be had again in the same process.
    if (Internationalization::instance().initialized())
        GTEST_SKIP() << "needs a process whose locale is not chosen yet (ctest runs each test in its own)";
    StationsTest::setStationsFeatures(true, true);
    // Here the catcher comes before the sign-in, because the refusal under test is the one the
    // sign-in itself sets off.
    TestSupport::RecordCatcher records;
    StationsTest::signIn("TSKCUSTOMER1");
    EXPECT_TRUE(requests().empty());
    ASSERT_EQ(records.events(QStringLiteral("NotRequestingData")).size(), 1u);
    // No domain is chosen yet, so the refusal is recorded with an empty endpoint.
    EXPECT_EQ(records.events(QStringLiteral("NotRequestingData"))[0].metadata().value("endpoint").toString(), "");
    // Choosing them is a check of its own.
    StationsTest::chooseLocaleAndDomain();
    EXPECT_EQ(requests().size(), 1u);
}

TEST_F(RecommendedTest, AsksAgainForAChangeOrOnceTheHourHasPassed) {
    StationsTest::allowRequests();
    ASSERT_EQ(requests().size(), 1u);
    answer(lastId(), StationsTest::recsText(keys(3), ""));
    // The steps build on each other: each starts from the customer, marketplace and domain the one
    // before left. The first changes nothing and the last moves the clock by a second, so neither
    // may ask.
    const struct {
        std::function<void()> change;
        bool asks;
    } steps[] = {
        {[] {}, false},
        {[] { StationsTest::signIn("TSKCUSTOMER1", "TSKMARKET00002"); }, true},
        {[] { StationsTest::chooseLocaleAndDomain(L"www.tarsek.co.uk"); }, true},
        {[] { StationsTest::signIn("TSKCUSTOMER2", "TSKMARKET00002"); }, true},
        {[this] { environment->advance(1000); }, false},
    };
    for (const auto& step : steps) {
        const size_t before = requests().size();
        step.change();
        // A sign-in or a new domain has already asked by itself. This second check in the same
        // state must add nothing, so a step that asks raises the count by exactly one.
        recommended->requestIfNeeded();
        EXPECT_EQ(requests().size(), before + (step.asks ? 1 : 0)) << before;
    }
    // The last check declined for the hour alone: it is scheduled again for when the hour is over.
    const size_t before = requests().size();
    // The last request went 1000 ms ago on the clock. This step brings it to exactly 3600000 ms,
    // which is not enough, because the hour must be exceeded; the 1 ms that follows makes the
    // check ask.
    environment->advance(3600000 - 1000);
    EXPECT_EQ(requests().size(), before);
    environment->advance(1);
    EXPECT_EQ(requests().size(), before + 1);
}

TEST_F(RecommendedTest, TheNextCheckFollowsEachAnswerOrFailure) {
    // The largest signed 32-bit number. In milliseconds it is 2147483647000, far past 32 bits, so
    // the table widens it to int64_t before multiplying; done in 32 bits, the product would
    // overflow.
    const int32_t longest = 2147483647;
    const struct {
        const char* why;
        std::function<void()> outcome;
        // The wait until the next check, not until the next request. An answer gives its
        // time-to-live, or the hour when that is 0; a server error gives 30 s; not found and a
        // network error give the hour.
        int64_t nextCheckMs;
        // Tells whether that check finds more than an hour gone since the request. It is false
        // even for a wait of 3600000 ms, which reaches the hour without exceeding it, and true
        // only for the longest time-to-live.
        bool nextCheckAsks;
    } cases[] = {
        {"a first page with a time-to-live of 0", [this] { answer(lastId(), StationsTest::recsText(keys(2), ""), 0); }, 3600000, false},
        {"a first page of 300 s", [this] { answer(lastId(), StationsTest::recsText(keys(2), ""), 300); }, 300000, false},
        {"a first page of the longest time-to-live", [this] { answer(lastId(), StationsTest::recsText(keys(2), ""), longest); },
         int64_t(longest) * 1000, true},
        {"a server error", [this] { fail(lastId(), HTTPStatus::SERVICE_UNAVAILABLE); }, 30000, false},
        {"not found", [this] { fail(lastId(), HTTPStatus::NOT_FOUND); }, 3600000, false},
        {"a network error", [this] { fail(lastId(), HTTPStatus::NONE, ERR_CONNECTION_REFUSED); }, 3600000, false},
    };
    for (const auto& c : cases) {
        // The fixture is renewed by hand so that each case starts with a new object and no pending
        // check. The clock isn't set back, which does no harm because delays and waits are counted
        // from the present moment.
        TearDown();
        SetUp();
        // Only the first six letters of the reason go into the customer's name. The three
        // first-page cases therefore share one customer, while the three failures each get their
        // own.
        StationsTest::allowRequests("TSKCUSTOMER" + std::string(c.why).substr(0, 6));
        const size_t before = requests().size();
        c.outcome();
        // Compares the whole list, so it also proves that exactly one check is pending and that
        // nothing is left over from the object of the case before.
        EXPECT_EQ(environment->pendingDelays(), std::vector<int64_t>{c.nextCheckMs}) << c.why;
        environment->advance(c.nextCheckMs);
        // A check that finds the hour not over asks nothing and waits for the rest of it.
        EXPECT_EQ(requests().size(), before + (c.nextCheckAsks ? 1 : 0)) << c.why;
        if (!c.nextCheckAsks) {
            // Brings the time since the request to 3600001 ms, the first moment at which a check
            // may ask. For the 300 s page, 300000 ms have passed and 3300001 ms are added here.
            environment->advance(3600001 - c.nextCheckMs);
            EXPECT_EQ(requests().size(), before + 1) << c.why << ": refreshing never ends";
        }
    }
}

TEST_F(RecommendedTest, AtMostOneCheckIsPendingAndNoneRunsAfterTheObjectIsGone) {
    StationsTest::allowRequests();
    // Each of these checks is declined for the hour and scheduled anew for the rest of it. If a
    // new one didn't replace the one before, several would be waiting after the loop.
    for (int i = 0; i < 5; ++i) {
        environment->advance(10);
        recommended->requestIfNeeded();
    }
    answer(lastId(), StationsTest::recsText(keys(1), ""), 600);
    const size_t before = requests().size();
    environment->advance(3600001);
    // The answer's 600 s bring a check that is declined, since the hour isn't over, and scheduled
    // again for the rest. However many checks run in this time, one request may come of them.
    EXPECT_EQ(requests().size(), before + 1);

    // Holds the client by its own reference, so its counts can still be read after the object that
    // used it is gone.
    CefRefPtr<StationsTest::RecordingClient> client = environment->clients.back();
    const size_t asked = client->requests.size();
    recommended.reset();
    EXPECT_EQ(client->cancels, 1) << "the pending requests go with the object";
    // Ten hours, longer than any wait set in this test, so a check left behind by the object would
    // come due and show as a request.
    environment->advance(10 * 3600000);
    EXPECT_EQ(client->requests.size(), asked);
}

TEST_F(RecommendedTest, PagesThroughTheWidgetUntilAHundredStationsAndShowsThemOnceAllCame) {
    StationsTest::allowRequests();
    TestSupport::RecordCatcher records;
    answer(lastId(), StationsTest::recsText(keys(20), "20"));
    EXPECT_EQ(shown().size(), 20u);
    // Answers pages 1 to 4 after the first. Page 1 is asked for with token 20 and brings r20 to
    // r39; page 4 is asked for with token 80 and brings r80 to r99.
    for (int page = 1; page < 5; ++page) {
        const Request& next = requests().back();
        EXPECT_EQ(next.widgetId, "tsk-widget");
        EXPECT_EQ(next.widgetToken, 20 * page);
        EXPECT_EQ(next.marketplaceId, "TSKMARKET00001");
        // The last answer carries the token 100, a valid number that would name a further page. It
        // is the count of 100 stations that ends the paging, so no sixth request may follow.
        answer(next.requestId, StationsTest::recsText(keys(20, 20 * page), std::to_string(20 * (page + 1))));
        EXPECT_EQ(shown().size(), page < 4 ? 20u : 100u) << "the category waits for the last page";
    }
    EXPECT_EQ(requests().size(), 5u) << "100 stations ask for no further page";
    EXPECT_EQ(records.events(QStringLiteral("InitialReqs")).size(), 1u);
    EXPECT_EQ(records.events(QStringLiteral("AdditionalReqs")).size(), 4u);
    EXPECT_EQ(records.events(QStringLiteral("InitialReqs"))[0].metadata().value("numReqs").toInt(), 20);
    // Only the first page is stored.
    EXPECT_NE(storedText().find("r19"), std::string::npos);
    // r20 is the first key of the second page and r19 the last of the first, so these two checks
    // mark the exact edge of what is stored.
    EXPECT_EQ(storedText().find("r20"), std::string::npos);
    EXPECT_EQ(model.getSections()[0].categoryMapIds.back(), L"recommendedStations");
}

TEST_F(RecommendedTest, ATokenThatIsNotA32BitDecimalEndsThePagesAndShowsWhatCame) {
    // The edges of a signed 32-bit number. 2147483647 is taken and 2147483648 is not. 4294967336
    // is 2^32 + 40 and would turn into a plausible 40 if it were cut to 32 bits. Signs other than
    // a minus, spaces, fractions and letters before or after the digits are refused.
    const struct {
        std::string token;
        bool asks;
        int32_t number;
    } cases[] = {
        {"40", true, 40}, {"-1", true, -1}, {"2147483647", true, 2147483647}, {"", false, 0},
        {"2147483648", false, 0}, {"4294967336", false, 0}, {"4x", false, 0}, {"x4", false, 0},
        {" 4", false, 0}, {"+4", false, 0}, {"4.0", false, 0},
    };
    for (const auto& c : cases) {
        TearDown();
        SetUp();
        StationsTest::allowRequests();
        answer(lastId(), StationsTest::recsText(keys(20), "20"));
        // Made after the first page, so the records below concern the token under test alone.
        TestSupport::RecordCatcher records;
        answer(lastId(), StationsTest::recsText(keys(20, 20), c.token));
        // The first page and the one its token 20 names make two requests; a token that is taken
        // adds a third.
        EXPECT_EQ(requests().size(), c.asks ? 3u : 2u) << c.token;
        if (c.asks) {
            EXPECT_EQ(requests().back().widgetToken, c.number) << c.token;
        }
        // With a third page awaited, the category still shows the first 20 stations. When the
        // token ends the paging, the 40 that came are shown at once.
        EXPECT_EQ(shown().size(), c.asks ? 20u : 40u) << c.token;
        // An empty token is the ordinary end of the pages and leaves no record; other text that
        // can't be read as a number leaves one.
        EXPECT_EQ(records.events(QStringLiteral("invalidNextResultsToken")).size(), c.asks || c.token.empty() ? 0u : 1u)
            << c.token;
    }
}

TEST_F(RecommendedTest, AnswersToRequestsNotAwaitedAreLoggedAndDropped) {
    StationsTest::allowRequests();
    const std::wstring first = lastId();
    TestSupport::RecordCatcher records;
    // No request carries this id. Both the answer and the failure are otherwise well formed, so
    // the id alone must make the object drop them.
    answer(L"stranger", StationsTest::recsText(keys(5), ""));
    fail(L"stranger", HTTPStatus::SERVICE_UNAVAILABLE);
    EXPECT_TRUE(shown().empty());
    EXPECT_EQ(records.events(QStringLiteral("unexpectedResponse")).size(), 1u);
    EXPECT_EQ(records.events(QStringLiteral("unexpectedError")).size(), 1u);
    // An awaited server error would schedule a check in 30 s. A dropped one schedules nothing, so
    // a stray failure can't change when the service is asked.
    EXPECT_TRUE(environment->pendingDelays().empty());

    answer(first, StationsTest::recsText(keys(20), "20"));
    const std::wstring furtherPage = lastId();
    // A new first page is asked for before the further page answers: that answer is late.
    StationsTest::signIn("TSKCUSTOMER1", "TSKMARKET00002");
    const std::wstring newFirst = lastId();
    ASSERT_NE(newFirst, furtherPage);
    const std::vector<char> before = stored();
    answer(furtherPage, StationsTest::recsText(keys(3, 50), ""));
    // Asking for a new first page for the same customer doesn't clear the category: the 20
    // stations stay until the new answer comes. The late page's r50 to r52 are not added to them.
    EXPECT_EQ(shown().size(), 20u);
    EXPECT_EQ(stored(), before) << "a late further page is never stored as a first page";
    // One record from the stranger's answer above and one from the late page.
    EXPECT_EQ(records.events(QStringLiteral("unexpectedResponse")).size(), 2u);
    // Dropping the late answer must leave the newer request awaited, so its own answer is still
    // taken and replaces the old stations.
    answer(newFirst, StationsTest::recsText(keys(4, 60), ""));
    EXPECT_EQ(shown(), (std::vector<StringImpl>{L"r60", L"r61", L"r62", L"r63"}));
}

TEST_F(RecommendedTest, RepeatsAreKeptAndAFailedFurtherPageLeavesTheCategoryAsItWas) {
    StationsTest::allowRequests();
    answer(lastId(), StationsTest::recsText({"r0", "r1"}, "2"));
    // r1 comes on both pages and is kept twice. The token 4 asks for a third page, the one that
    // fails next.
    answer(lastId(), StationsTest::recsText({"r1", "r2"}, "4"));
    fail(lastId(), HTTPStatus::SERVICE_UNAVAILABLE);
    EXPECT_EQ(shown(), (std::vector<StringImpl>{L"r0", L"r1"}));
    // The object keeps the stations of the pages that did arrive, although the category still
    // shows only the first page.
    EXPECT_EQ(recommended->recommendedStationKeys(), (std::vector<StringImpl>{L"r0", L"r1", L"r1", L"r2"}));
    const std::vector<int64_t> pending = environment->pendingDelays();
    // The failure of a further page brings the same check after 30000 ms as that of a first page.
    // It is searched for among the delays, so other pending checks are not ruled out here.
    EXPECT_NE(std::find(pending.begin(), pending.end(), 30000), pending.end());
    // The next catalogue shows what the widget holds.
    StationsData data;
    ASSERT_TRUE(parseStationsData(StationsTest::document(StationsTest::catalogueText(2, 1)), data));
    model.setStationsData(data);
    EXPECT_EQ(shown(), (std::vector<StringImpl>{L"r0", L"r1", L"r1", L"r2"}));
}

TEST_F(RecommendedTest, AnAnswerWithoutStationsChangesNothingButStillPages) {
    StationsTest::allowRequests();
    answer(lastId(), StationsTest::recsText(keys(3), ""));
    const std::vector<char> kept = stored();
    // A widget without stations but with a valid token. It comes last in the loop, so that the
    // final request is the one its token asks for.
    const std::string empty = StationsTest::recsText({}, "7");
    int market = 0;
    for (const std::string& text : {std::string("not json"), std::string("{\"recommendations\":[]}"), empty}) {
        // A new marketplace each round makes the object ask for a new first page at once, so every
        // text is an answer to an awaited request and not dropped for its id.
        StationsTest::signIn("TSKCUSTOMER1", "TSKMARKETOTHER" + std::to_string(++market));
        answer(lastId(), text);
        EXPECT_EQ(shown().size(), 3u) << text;
        EXPECT_EQ(stored(), kept) << text;
    }
    // The empty widget's token still names a further page.
    EXPECT_EQ(requests().back().widgetToken, 7);
}

TEST_F(RecommendedTest, TheStoredFirstPageShowsAtOnceForItsCustomerOnly) {
    StationsTest::allowRequests("TSKCUSTOMER1");
    const std::string page = StationsTest::recsText(keys(3), "3");
    answer(lastId(), page);

    // A restart: the stored page shows before the service answers; its paging is not resumed.
    StationsTest::signIn("");
    Data freshModel;
    StationsData data;
    ASSERT_TRUE(parseStationsData(StationsTest::document(StationsTest::catalogueText(2, 1)), data));
    freshModel.setStationsData(data);
    // A second object on the same environment plays the restarted program, while the fixture's own
    // object still lives. It is made last, so clients.back() below is its client, and it is
    // declared after its model, so it goes first.
    Recommended restarted(&freshModel, environment);
    StationsTest::signIn("TSKCUSTOMER2");
    EXPECT_TRUE(freshModel.getCategory(L"recommendedStations").stationMapIds.empty());
    StationsTest::signIn("TSKCUSTOMER1");
    EXPECT_EQ(freshModel.getCategory(L"recommendedStations").stationMapIds, (std::vector<StringImpl>{L"r0", L"r1", L"r2"}));
    // The stored page's token 3 is not followed: the object holds the three stations of that page
    // until the service answers.
    EXPECT_EQ(restarted.recommendedStationKeys().size(), 3u);
    // The service's answer, the same page again, changes nothing but asks for the next page.
    CefRefPtr<StationsTest::RecordingClient> client = environment->clients.back();
    TestSupport::RecordCatcher records;
    rapidjson::Document same = StationsTest::document(page);
    restarted.OnTamrelResponse(client->requests.back().requestId, same, HTTPStatus::OK, 3600);
    // The page equals the stored one, so it isn't taken as new and leaves no such record. Its
    // token is followed all the same, or the list would stay at one page after a restart.
    EXPECT_TRUE(records.events(QStringLiteral("InitialReqs")).empty());
    EXPECT_EQ(client->requests.back().widgetToken, 3);
}

TEST_F(RecommendedTest, AStoredPageThatIsNotJsonIsLoggedAndIgnored) {
    // The item serves to turn the text into stored bytes; the name it is kept under is the one
    // given to put below.
    StorageItem item(StorageKey::fromText("*.t.t.t"));
    item.writeObject(StoredText{"{not json"});
    // Put in place before the sign-in, because signing in is what loads the customer's stored
    // page.
    store.put("TSKCUSTOMER1.stations.recs.response.string", item.data);
    TestSupport::RecordCatcher records;
    StationsTest::allowRequests("TSKCUSTOMER1");
    const auto logged = records.events(QStringLiteral("onDataLoaded"));
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_TRUE(logged[0].comment().startsWith("Unable to parse JSON"));
    EXPECT_TRUE(shown().empty());
}

TEST_F(RecommendedTest, AFirstPageTakenWhileTheStoredOneLoadsWinsOverIt) {
    StationsTest::allowRequests("TSKCUSTOMER1");
    answer(lastId(), StationsTest::recsText(keys(2), ""));
    // From here on loads wait. Leaving customer 1 and coming back starts a load of r0 and r1 that
    // is still open when the service answers with r10 and r11; release then lets the older page
    // arrive last.
    store.hold();
    StationsTest::signIn("TSKCUSTOMER2");
    StationsTest::signIn("TSKCUSTOMER1");
    answer(lastId(), StationsTest::recsText(keys(2, 10), ""));
    store.release();
    EXPECT_EQ(shown(), (std::vector<StringImpl>{L"r10", L"r11"}));
    // The late load must not undo the store either: the page kept is the newer one.
    EXPECT_NE(storedText().find("r10"), std::string::npos);
}

TEST_F(RecommendedTest, AnotherCustomerDropsTheWidgetAndItsCategory) {
    StationsTest::allowRequests("TSKCUSTOMER1");
    answer(lastId(), StationsTest::recsText(keys(2), ""));
    int changes = 0;
    // The scoped connection ends with the test body, before the counter it refers to is gone and
    // before TearDown runs.
    boost::signals2::scoped_connection counter = recommended->connect([&changes] { ++changes; });
    StationsTest::signIn("TSKCUSTOMER2");
    EXPECT_TRUE(recommended->recommendedStationKeys().empty());
    EXPECT_FALSE(model.hasCategory(L"recommendedStations"));
    // At least one, because listeners must hear of the change, while the number of notices is left
    // open.
    EXPECT_GE(changes, 1);
    StationsData data;
    ASSERT_TRUE(parseStationsData(StationsTest::document(StationsTest::catalogueText(2, 1)), data));
    // A new catalogue makes the model show what the object holds. As the widget was dropped, the
    // former customer's stations must not come back this way.
    model.setStationsData(data);
    EXPECT_FALSE(model.hasCategory(L"recommendedStations"));
    EXPECT_EQ(requests().back().marketplaceId, "TSKMARKET00001");
    // One request for each customer: the change asks at once, although the hour since the first
    // request isn't over.
    EXPECT_EQ(requests().size(), 2u);
}

}  // namespace
