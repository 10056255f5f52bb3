// The stations module: when it asks the service for the catalogue, how the next check is
// scheduled after each answer and failure, which answers it takes and stores, the stored
// catalogue after a restart, and what goes with the object.
#include <gtest/gtest.h>

#include <boost/serialization/string.hpp>

#include <algorithm>
#include <string>
#include <vector>

#include "StationsTestSupport.h"
#include "stations/StationsApiObject.h"
#include "support/RecordCatcher.h"

using namespace Vorlyn;
using namespace Vorlyn::Stations;
using StationsTest::Request;

namespace {

// The stored catalogue text, read back with the class version the bytes give.
struct VersionedStoredText {
    std::string response;
    // Starts at a value the stored bytes aren't expected to give, so a read that never happened
    // can't pass for version 1.
    unsigned version = 99;
    template <class Archive>
    void serialize(Archive& archive, const unsigned int v) {
        // On reading, boost passes the version found in the bytes; on writing, the one declared
        // below. The field thus shows what version the module gave its text.
        version = v;
        archive& response;
    }
};

}  // namespace

// The macro opens boost's own namespaces to specialise a template there, so it must stand at
// global scope. That is why the unnamed namespace is closed before it and opened again after.
BOOST_CLASS_VERSION(VersionedStoredText, 1)

namespace {

class StationsApiObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        StationsTest::signIn("");
        // Taken before the object is made: the count of clients so far is the index of the first
        // one it adds. After a second SetUp, the clients of earlier objects are still in the list,
        // so index 0 would be wrong.
        m_client = environment->clients.size();
        loads = 0;
        api = new ApiObject(environment);
        // The comparison adds 1 for a DataLoaded notice and 0 for the other kinds, so loads counts
        // the catalogues taken since the last SetUp.
        updates = api->getCatalogue().connect([this](UpdateType type) { loads += type == DataLoaded; });
    }
    // The plain connection doesn't end by itself, so it is cut first. The object is then released
    // before the sign-out, so it doesn't react to that change.
    void TearDown() override {
        updates.disconnect();
        api = nullptr;
        StationsTest::signIn("");
    }

    // The catalogue client is the first one the module makes.
    const std::vector<Request>& requests() const { return environment->clients.at(m_client)->requests; }
    std::wstring lastId() const { return requests().back().requestId; }
    void answer(const std::string& text, int ttl = 3600) {
        rapidjson::Document parsed = StationsTest::document(text);
        api->OnTamrelResponse(lastId(), parsed, HTTPStatus::OK, ttl);
    }
    void fail(HTTPStatus::Code status, cef_errorcode_t code = static_cast<cef_errorcode_t>(0)) {
        rapidjson::Document empty;
        api->OnTamrelError(lastId(), empty, code, status);
    }
    // Looks the bytes up under the customer's full name; the key given to the item is only there
    // to build it for reading.
    VersionedStoredText stored(const std::string& customer = "TSKCUSTOMER1") {
        VersionedStoredText text;
        StorageItem(StorageKey::fromText("*.t.t.t"), store.stored(customer + ".stations.response.string")).readObject(text);
        return text;
    }

    // The store and the environment outlive a TearDown and SetUp called inside a test. A new
    // object thus finds what the old one stored, which is how these tests play a restart.
    StationsTest::TestStore store;
    std::shared_ptr<StationsTest::ManualEnvironment> environment = std::make_shared<StationsTest::ManualEnvironment>();
    CefRefPtr<ApiObject> api;
    int loads = 0;
    boost::signals2::connection updates;
    size_t m_client = 0;
};

TEST_F(StationsApiObjectTest, AFirstCheckAfterSignInAsksForTheMarketplacesCatalogue) {
    StationsTest::allowRequests();
    ASSERT_EQ(requests().size(), 1u);
    EXPECT_EQ(requests()[0].operation, "getStationSections");
    EXPECT_EQ(requests()[0].marketplaceId, "TSKMARKET00001");
}

// Which states decline a check is the shared decision's (RefreshDecisionTest); here, that this
// object's refusals carry its component and fields and that any marketplace will do.
TEST_F(StationsApiObjectTest, ARefusalNamesTheObjectAndAnyMarketplaceWillDo) {
    StationsTest::chooseLocaleAndDomain();
    StationsTest::setStationsFeatures(true, false);
    StationsTest::signIn("TSKCUSTOMER1");
    // The sign-in has already run a check that was refused. The catcher comes after it, so it
    // holds the one refusal of the explicit call.
    TestSupport::RecordCatcher records;
    api->requestIfNeeded();
    EXPECT_TRUE(requests().empty());
    const auto declined = records.events(QStringLiteral("NotRequestingData"));
    ASSERT_EQ(declined.size(), 1u);
    EXPECT_EQ(declined[0].component(), "Stations");
    EXPECT_EQ(declined[0].metadata().value("PELLOR_VERSION").toBool(), false);

    StationsTest::setStationsFeatures(true, true);
    // The marketplace comes first here and the customer second, the other way round than in
    // Recommended::shouldRequestData. An empty marketplace is accepted.
    EXPECT_TRUE(api->shouldRequestData("", "TSKCUSTOMER1"));
}

TEST_F(StationsApiObjectTest, TheNextCheckFollowsEachAnswerOrFailureAndNeverEndsRefreshing) {
    const std::string catalogue = StationsTest::catalogueText(2, 1);
    const int32_t longest = 2147483647;
    const struct {
        const char* why;
        std::vector<std::function<void()>> outcomes;  // in order, each after a request
        // When the next check runs. That is not always when the next request goes, because a check
        // that finds the interval not over asks nothing and waits for the rest.
        int64_t nextCheckMs;
        // After a server error the check runs at 30000 ms, but the interval is still 300 s, so the
        // request goes at 300001 ms. If an answer had named 600 s before, it goes at 600001 ms.
        int64_t asksAfterMs;  // when the next request goes, from the last outcome
    } cases[] = {
        {"an answer of 600 s", {[&] { answer(catalogue, 600); }}, 600000, 600001},
        // Until an answer names an interval, it is the compartment's default of 300 s.
        {"an answer of 0", {[&] { answer(catalogue, 0); }}, 300000, 300001},
        {"an answer of 0 after one of 600 s", {[&] { answer(catalogue, 600); }, [&] { answer(catalogue, 0); }}, 600000, 600001},
        {"the longest interval", {[&] { answer(catalogue, longest); }}, int64_t(longest) * 1000, int64_t(longest) * 1000 + 1},
        {"a server error", {[&] { fail(HTTPStatus::SERVICE_UNAVAILABLE); }}, 30000, 300001},
        {"a server error after an answer of 600 s", {[&] { answer(catalogue, 600); }, [&] { fail(HTTPStatus::INTERNAL_SERVER_ERROR); }}, 30000, 600001},
        {"not found", {[&] { fail(HTTPStatus::NOT_FOUND); }}, 300000, 300001},
        {"a network error", {[&] { fail(HTTPStatus::NONE, ERR_CONNECTION_REFUSED); }}, 300000, 300001},
    };
    for (const auto& c : cases) {
        // The interval an answer names stays with the object, as the case of 0 after 600 s shows.
        // Each case therefore needs a new object, or it would inherit the interval of the one
        // before.
        TearDown();
        SetUp();
        StationsTest::allowRequests();
        for (size_t i = 0; i < c.outcomes.size(); ++i) {
            // A second outcome needs a second request, and a new marketplace brings one at once.
            // The clock doesn't move in between, so all times count from the same moment.
            if (i > 0)
                StationsTest::signIn("TSKCUSTOMER1", "TSKMARKETNEXT" + std::to_string(i));
            c.outcomes[i]();
        }
        const std::vector<int64_t> pending = environment->pendingDelays();
        EXPECT_NE(std::find(pending.begin(), pending.end(), c.nextCheckMs), pending.end()) << c.why;
        const size_t before = requests().size();
        // One millisecond short of the expected request. Earlier checks, such as the one 30 s
        // after a server error, run within this step and must ask nothing.
        environment->advance(c.asksAfterMs - 1);
        EXPECT_EQ(requests().size(), before) << c.why;
        environment->advance(1);
        EXPECT_EQ(requests().size(), before + 1) << c.why;
    }
}

TEST_F(StationsApiObjectTest, AChangeOfMarketplaceCustomerOrDomainAsksAtOnce) {
    StationsTest::allowRequests();
    // Answered with the default 3600 s and the clock left still, so no request below can come from
    // the interval running out.
    answer(StationsTest::catalogueText(2, 1));
    const struct {
        std::function<void()> change;
        const char* expectedMarketplace;
    } cases[] = {
        {[] { StationsTest::signIn("TSKCUSTOMER1", "TSKMARKET00002"); }, "TSKMARKET00002"},
        {[] { StationsTest::chooseLocaleAndDomain(L"www.tarsek.de"); }, "TSKMARKET00002"},
        {[] { StationsTest::signIn("TSKCUSTOMER2", "TSKMARKET00002"); }, "TSKMARKET00002"},
    };
    // No explicit check is made in the loop, so the change by itself must bring exactly one
    // request.
    for (const auto& c : cases) {
        const size_t before = requests().size();
        c.change();
        ASSERT_EQ(requests().size(), before + 1);
        EXPECT_EQ(requests().back().marketplaceId, c.expectedMarketplace);
    }
}

TEST_F(StationsApiObjectTest, ACatalogueIsTakenOnceStoredAndARejectedOneChangesNothing) {
    StationsTest::allowRequests();
    const std::string catalogue = StationsTest::catalogueText(3, 1);
    answer(catalogue);
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(api->getCatalogue().getStations().size(), 4u);
    const VersionedStoredText text = stored();
    EXPECT_EQ(text.version, 1u);
    // The stored text is compared with the answer passed through documentText, since the object
    // receives a parsed document and not the original characters.
    EXPECT_EQ(text.response, StationsTest::documentText(catalogue));

    answer(catalogue);
    EXPECT_EQ(loads, 1) << "an identical answer is not taken again";
    // A catalogue without sections, a text that isn't JSON and an empty text. Each must leave both
    // the held catalogue and the stored one as they were.
    for (const std::string& rejected : {std::string("{\"sections\":[]}"), std::string("not json"), std::string()}) {
        answer(rejected);
        EXPECT_EQ(loads, 1) << rejected;
        EXPECT_EQ(stored().response, text.response) << rejected;
    }
    // A different catalogue is still taken after the rejected ones: 2 + 1 stations replace the 3 +
    // 1 held before.
    answer(StationsTest::catalogueText(2, 1));
    EXPECT_EQ(loads, 2);
    EXPECT_EQ(api->getCatalogue().getStations().size(), 3u);
}

TEST_F(StationsApiObjectTest, TheStoredCatalogueShowsAtOnceAfterARestartForItsCustomerOnly) {
    StationsTest::allowRequests("TSKCUSTOMER1");
    answer(StationsTest::catalogueText(3, 1));
    // Plays a restart: the object and its catalogue go, while the store keeps what was written for
    // customer 1.
    TearDown();
    SetUp();
    StationsTest::signIn("TSKCUSTOMER2");
    EXPECT_TRUE(api->getCatalogue().getStations().empty());
    StationsTest::signIn("TSKCUSTOMER1");
    EXPECT_EQ(api->getCatalogue().getStations().size(), 4u);
    // No answer was given since the restart, so the one load comes from the store. Customer 2 has
    // nothing stored and adds none.
    EXPECT_EQ(loads, 1);
}

TEST_F(StationsApiObjectTest, AStoredCatalogueThatIsNotJsonIsLoggedAndCleared) {
    StorageItem item(StorageKey::fromText("*.t.t.t"));
    item.writeObject(VersionedStoredText{"{\"sections\":"});
    // Must be in the store before the customer signs in, since the sign-in loads it.
    store.put("TSKCUSTOMER1.stations.response.string", item.data);
    TestSupport::RecordCatcher records;
    StationsTest::allowRequests("TSKCUSTOMER1");
    const auto logged = records.events(QStringLiteral("onDataLoaded"));
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_TRUE(logged[0].comment().startsWith("Unable to parse JSON")) << logged[0].comment().toStdString();
    EXPECT_EQ(loads, 0);
    // The first answer is taken although it equals nothing held, and stored in place of the text.
    answer(StationsTest::catalogueText(2, 1));
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(stored().response, StationsTest::documentText(StationsTest::catalogueText(2, 1)));
}

TEST_F(StationsApiObjectTest, AnAnswerTakenWhileTheStoredCatalogueLoadsWinsOverIt) {
    StationsTest::allowRequests("TSKCUSTOMER1");
    answer(StationsTest::catalogueText(3, 1));
    // Holds the load that the return to customer 1 starts, so the older catalogue of 3 + 1
    // stations arrives after the service's answer of 5 + 1.
    store.hold();
    StationsTest::signIn("TSKCUSTOMER2");
    StationsTest::signIn("TSKCUSTOMER1");
    answer(StationsTest::catalogueText(5, 1));
    store.release();
    // Six stations mean that the answer won; four would mean that the late load replaced it.
    EXPECT_EQ(api->getCatalogue().getStations().size(), 6u);
    EXPECT_EQ(stored().response, StationsTest::documentText(StationsTest::catalogueText(5, 1)));
}

TEST_F(StationsApiObjectTest, NothingOfTheObjectRunsAfterItIsGone) {
    StationsTest::allowRequests();
    // The 60 s leave a check pending when the object goes, which must not run in the ten hours
    // below.
    answer(StationsTest::catalogueText(2, 1), 60);
    CefRefPtr<StationsTest::RecordingClient> catalogueClient = environment->clients.at(m_client);
    // The module makes the client for its recommendations right after the catalogue's, so it
    // stands at the next index.
    CefRefPtr<StationsTest::RecordingClient> recsClient = environment->clients.at(m_client + 1);
    const size_t asked = catalogueClient->requests.size() + recsClient->requests.size();
    TearDown();
    EXPECT_EQ(catalogueClient->cancels, 1);
    EXPECT_EQ(recsClient->cancels, 1);
    environment->advance(10 * 3600000);
    EXPECT_EQ(catalogueClient->requests.size() + recsClient->requests.size(), asked);
    // An answer arriving late reaches nobody.
    rapidjson::Document late = StationsTest::document(StationsTest::catalogueText(1, 1));
    // Calls the receiver that the environment kept for the catalogue client, after the module
    // behind it is gone. Nothing is compared here; the call must simply return.
    environment->answers.at(m_client)->OnTamrelResponse(L"late", late, HTTPStatus::OK, 60);
    // The framework still runs TearDown after the test body, and this gives it an object to take
    // apart.
    SetUp();
}

}  // namespace
