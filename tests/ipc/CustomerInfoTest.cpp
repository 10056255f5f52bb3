/*
 * Checks the customer record that is mirrored between processes: the rules for each field, when a
 * change is published, how the state arrives on the other side, and whether readers on other
 * threads get consistent snapshots. The tests set values on a fresh object, count its signals and
 * the messages the fixture's browser recorded, and deliver the last message to a second object or
 * through the router to the process's own instance.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "support/MirrorFixture.h"
#include "ipc/CustomerInfo.h"

using namespace Vorlyn;

namespace {

class CustomerInfoTest : public Fixture::MirrorTest {
protected:
    CustomerInfo info;  // a fresh object; the process's own instance holds the name
    int changes = 0;
    boost::signals2::scoped_connection connection = info.connect([this] { ++changes; });
};

// Flattens a state so that one comparison covers every field: customer, marketplace and device,
// then the two flags as digits, then the track count, as in "C1|M1|D1|10|100".
std::string describe(const CustomerInfo::State& s) {
    return s.customerId + "|" + s.marketplaceId + "|" + s.deviceId + "|" + std::to_string(s.premiumAccount) +
           std::to_string(s.nuvexMusicEligible) + "|" + std::to_string(s.maxTrackCount);
}

TEST_F(CustomerInfoTest, StartsSignedOutInTheMainStore) {
    EXPECT_EQ(describe(info.state()), "notSignedIn|TKUS4Q7M2XR9BZ||00|0");
    EXPECT_FALSE(info.isSignedIn());
}

TEST_F(CustomerInfoTest, FieldRulesAndPublicationFollowEachCall) {
    struct Step {
        const char* what;
        std::string customer, marketplace, device;
        bool premium, nuvex;
        int32_t tracks;
        std::string expected;
        bool publishes;
    };
    // Each step starts from the state the previous one left. An empty marketplace or device keeps
    // the old value, but an empty customer means signed out. Whether to publish depends on the
    // resulting state: the third step passes empty ids yet ends in the same state, so nothing is
    // sent.
    const Step steps[] = {
        {"first sign-in sets every field", "C1", "M1", "D1", true, false, 100, "C1|M1|D1|10|100", true},
        {"the same values change nothing", "C1", "M1", "D1", true, false, 100, "C1|M1|D1|10|100", false},
        {"empty ids keep marketplace and device", "C1", "", "", true, false, 100, "C1|M1|D1|10|100", false},
        {"only the track count changes", "C1", "M1", "D1", true, false, 200, "C1|M1|D1|10|200", true},
        {"an empty customer signs out", "", "", "", true, false, 200, "notSignedIn|M1|D1|10|200", true},
        {"signing out twice is no change", "", "", "", true, false, 200, "notSignedIn|M1|D1|10|200", false},
        {"another customer, flags swapped", "C2", "M2", "", false, true, 200, "C2|M2|D1|01|200", true},
    };
    size_t expectedMessages = 0;
    for (const Step& s : steps) {
        info.setCustomerInfo(s.customer, s.marketplace, s.device, s.premium, s.nuvex, s.tracks);
        // The running total goes 1, 1, 1, 2, 3, 3, 4, and it also counts the signals, since a
        // local change here fires once.
        expectedMessages += s.publishes ? 1 : 0;
        EXPECT_EQ(describe(info.state()), s.expected) << s.what;
        EXPECT_EQ(published(), expectedMessages) << s.what;
        EXPECT_EQ(changes, static_cast<int>(expectedMessages)) << s.what;
        // Searching backwards from position 0 is a test for a prefix: a state is signed in unless
        // its text begins with "notSignedIn".
        EXPECT_EQ(info.isSignedIn(), s.expected.rfind("notSignedIn", 0) != 0) << s.what;
    }
    EXPECT_EQ(browser->sent.back().first, PID_RENDERER);  // this test process is a browser process
}

TEST_F(CustomerInfoTest, TheOtherSideReceivesEveryFieldAndFiresOnce) {
    CustomerInfo other;
    int otherChanges = 0;
    boost::signals2::scoped_connection c = other.connect([&] { ++otherChanges; });
    // Bytes that are not ASCII arrive as they were sent.
    info.setCustomerInfo("C\xC3\xA9\xFF", "M1", "D1", true, false, 100);
    ASSERT_EQ(published(), 1u);
    EXPECT_EQ(lastPublished()->GetName().ToString(), "CrossProcessObject_CustomerInfo");

    EXPECT_TRUE(deliverLastTo(other));
    EXPECT_EQ(describe(other.state()), "C\xC3\xA9\xFF|M1|D1|10|100");
    EXPECT_EQ(otherChanges, 1);
    // Delivery to the other object leaves the sender's own count at one.
    EXPECT_EQ(changes, 1);
}

TEST_F(CustomerInfoTest, TheProcessInstanceIsRegisteredAndReceivesThroughTheRouter) {
    info.setCustomerInfo("C9", "M9", "D9", false, false, 9);
    EXPECT_TRUE(ProcessMessageRouter::instance().OnProcessMessageReceived(browser, PID_RENDERER, lastPublished()));
    EXPECT_EQ(CustomerInfo::instance().getCustomerId(), "C9");
    EXPECT_EQ(CustomerInfo::instance().getMarketplaceId(), "M9");
    EXPECT_EQ(CustomerInfo::instance().getDeviceId(), "D9");
}

TEST_F(CustomerInfoTest, ReadersOnOtherThreadsAlwaysSeeAWholeState) {
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    CustomerInfo other;
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i) {
        readers.emplace_back([&, i] {
            // Odd readers watch the object that is set locally and even ones the object that
            // receives messages, so both ways of writing are exercised.
            const CustomerInfo& read = i % 2 ? info : other;
            while (!done) {
                // One call takes the whole snapshot; reading the ids through separate getters
                // could straddle a write and report a mismatch that is no tear.
                const CustomerInfo::State s = read.state();
                // Each state the writer sets pairs a customer with its own marketplace.
                if (s.customerId != "notSignedIn" && s.marketplaceId != "M" + s.customerId.substr(1))
                    ++torn;
                read.getDeviceId();
            }
        });
    }
    for (int i = 0; i < 2000; ++i) {
        // The suffix is a digit followed by 0, 20 or 40 letters, so i = 5 gives "5" and forty x's.
        // The changing lengths make the strings reallocate while they are being read. The track
        // count differs each time, so each round has a new state to publish.
        const std::string n = std::to_string(i % 7) + std::string(i % 3 * 20, 'x');
        info.setCustomerInfo("C" + n, "M" + n, "D" + n, i % 2, false, i);
        deliverLastTo(other);  // the receiving side writes from this thread too
    }
    // The readers loop until this is set, so it must come before the joins.
    done = true;
    for (std::thread& t : readers)
        t.join();
    EXPECT_EQ(torn, 0);
}

}  // namespace
