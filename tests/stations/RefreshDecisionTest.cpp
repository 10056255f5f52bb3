// The refresh decision the stations objects share: which process states decline a check, what the
// record of a refusal holds, and where a check needs a marketplace.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "StationsTestSupport.h"
#include "stations/RefreshDecision.h"
#include "support/RecordCatcher.h"

using namespace Vorlyn;
using namespace Vorlyn::Stations;

namespace {

// One hour in milliseconds, handed to each takeRequest and shouldRequest call as the least time
// between two requests.
const int64_t kIntervalMs = 3600000;

class RefreshDecisionTest : public ::testing::Test {
protected:
    void SetUp() override { StationsTest::signIn(""); }
    void TearDown() override { StationsTest::signIn(""); }

    // A decision of the component "Tested" whose refusals carry "own" = the last customer.
    std::unique_ptr<RefreshDecision> make(bool needsMarketplace) {
        RefreshDecision::Rule rule{QStringLiteral("Tested"), needsMarketplace,
                                   [](Logging::OpEvent& record, const RefreshCheck& check) {
                                       // check.last is the request taken last. The refusal test
                                       // takes none before it reads the record, so it asks only
                                       // whether the field is there, not what it holds.
                                       record.addMetadata(QStringLiteral("own"), QString::fromStdString(check.last.customerId));
                                   }};
        // The callback counts the scheduled checks that run and takes no request itself, so a test
        // sees each one singly. It refers to the fixture, so a decision must not outlive the test.
        return std::make_unique<RefreshDecision>(environment, rule, [this] { ++checks; });
    }

    std::shared_ptr<StationsTest::ManualEnvironment> environment = std::make_shared<StationsTest::ManualEnvironment>();
    int checks = 0;
};

TEST_F(RefreshDecisionTest, NothingIsAskedWithoutBothFeaturesOrASignedInCustomer) {
    StationsTest::chooseLocaleAndDomain();
    // Each case leaves out exactly one condition, so each must be enough for a refusal by itself,
    // whether or not the rule needs a marketplace.
    const struct {
        bool showNuvex;
        bool stations;
        const char* customer;
    } cases[] = {{false, true, "TSKCUSTOMER1"}, {true, false, "TSKCUSTOMER1"}, {true, true, ""}};
    for (const bool needsMarketplace : {false, true}) {
        for (const auto& c : cases) {
            const std::unique_ptr<RefreshDecision> decision = make(needsMarketplace);
            StationsTest::setStationsFeatures(c.showNuvex, c.stations);
            StationsTest::signIn(c.customer);
            // Made after the sign-in and just before the call, so that one refusal is expected.
            TestSupport::RecordCatcher records;
            EXPECT_FALSE(decision->takeRequest(kIntervalMs)) << c.customer;
            // A time of 0 stands for no request taken yet.
            EXPECT_EQ(decision->lastRequest().time, 0) << "a refusal takes no request";
            const auto declined = records.events(QStringLiteral("NotRequestingData"));
            ASSERT_EQ(declined.size(), 1u);
            EXPECT_EQ(declined[0].component(), "Tested");
            EXPECT_EQ(declined[0].metadata().value("SHOW_NUVEX_UX_ID").toBool(), c.showNuvex);
            EXPECT_EQ(declined[0].metadata().value("NUVEX_STATIONS").toBool(), c.stations);
            EXPECT_EQ(declined[0].metadata().value("endpoint").toString(), "www.tarsek.com");
            EXPECT_TRUE(declined[0].metadata().contains("own")) << "the object's own fields";
            EXPECT_TRUE(environment->pendingDelays().empty()) << "no check is scheduled: the next change brings one";
        }
    }
}

TEST_F(RefreshDecisionTest, AMarketplaceIsNeededOnlyWhereTheRuleSaysSo) {
    StationsTest::allowRequests();
    const struct {
        bool needsMarketplace;
        const char* marketplace;
        bool asks;
    } cases[] = {{true, "", false}, {true, "TSKMARKET00001", true}, {false, "", true}, {false, "TSKMARKET00001", true}};
    for (const auto& c : cases) {
        // A new decision for each case, so no earlier request can decline the check for its
        // interval.
        const std::unique_ptr<RefreshDecision> decision = make(c.needsMarketplace);
        TestSupport::RecordCatcher records;
        // shouldRequest only answers the question and logs a refusal. takeRequest also remembers
        // the request, from which the interval then counts; hence the time stays 0 here even where
        // the answer is yes.
        EXPECT_EQ(decision->shouldRequest("TSKCUSTOMER1", c.marketplace, kIntervalMs), c.asks) << c.marketplace;
        EXPECT_EQ(records.events(QStringLiteral("NotRequestingData")).size(), c.asks ? 0u : 1u) << c.marketplace;
        EXPECT_EQ(decision->lastRequest().time, 0) << "asking whether is not asking";
    }
}

TEST_F(RefreshDecisionTest, ACheckDeclinedForTheIntervalAloneRunsOnceItHasPassed) {
    StationsTest::allowRequests();
    const std::unique_ptr<RefreshDecision> decision = make(false);
    ASSERT_TRUE(decision->takeRequest(kIntervalMs));
    // The marketplace is remembered even under a rule that doesn't need one.
    EXPECT_EQ(decision->lastRequest().marketplaceId, "TSKMARKET00001");
    environment->advance(1000);
    EXPECT_FALSE(decision->takeRequest(kIntervalMs));
    // Of 3600000 ms, 1000 have passed, and the interval must be exceeded, so the check waits
    // 3599001 ms. Without the extra 1 ms it would run at exactly the interval and be declined
    // again.
    EXPECT_EQ(environment->pendingDelays(), std::vector<int64_t>{kIntervalMs - 1000 + 1});
    // Brings the clock to exactly the interval since the request, one step before the check is
    // due.
    environment->advance(kIntervalMs - 1000);
    EXPECT_EQ(checks, 0);
    environment->advance(1);
    EXPECT_EQ(checks, 1);
}

}  // namespace
