/*
 * Checks how a map of feature flags is named, written as text, published and received. Setting a
 * map that differs from the current one logs it, sends it to the browser registered with the
 * message router and notifies the connected listeners; an equal map does nothing. A message
 * captured from such a send is then fed back through the router as if it had come from the
 * renderer, which must restore the map it carries. The map and the router outlive a single test,
 * so the fixture resets the one and registers and clears its browser on the other.
 */
#include <gtest/gtest.h>

#include <string>

#include "TempHomeAndLogLines.h"
#include "app/FakeBrowser.h"
#include "Util/src/AppFeatures.h"
#include "Util/src/OpEvent.h"
#include "app/ProcessMessageRouter.h"

using namespace Vorlyn;

namespace {

typedef AppFeatures::FeatureMap FeatureMap;

class AppFeaturesTest : public ::testing::Test {
protected:
    // The map is emptied before the browser is registered, so a map left by an earlier test cannot
    // add a message to this browser's list. The listener is already connected by then, so the
    // reset may count in the changes; tests compare with an earlier count or set it to zero first.
    void SetUp() override {
        AppFeatures::setFeatureMap({});
        ProcessMessageRouter::instance().setBrowser(browser);
    }
    void TearDown() override { ProcessMessageRouter::instance().clearBrowser(browser); }

    CefRefPtr<Fixture::FakeBrowser> browser = new Fixture::FakeBrowser(11);
    Fixture::LineCatcher log;
    int changes = 0;
    // Declared last so that it is destroyed first: the callback uses this object and must be
    // disconnected before the counter goes away.
    boost::signals2::scoped_connection connection = AppFeatures::instance().connect([this] { ++changes; });
};

// Case matters: the lower-case form of a known name is unrecognized, as is the empty text.
TEST(AppFeatureNames, TextsMapToFeaturesExactly) {
    const struct {
        std::string text;
        AppFeatures::FEATURE_TYPE feature;
    } cases[] = {
        {"SHOW_NUVEX_UX_ID", AppFeatures::SHOW_NUVEX_UX_ID},
        {"NUVEX_STATIONS_FEATURE_ID", AppFeatures::NUVEX_STATIONS_FEATURE_ID},
        {"LYRICS_FEATURE_ID", AppFeatures::LYRICS_FEATURE_ID},
        {"USE_FENX_MANIFEST_API", AppFeatures::USE_FENX_MANIFEST_API},
        {"PELLOR_VERSION", AppFeatures::PELLOR_VERSION},
        {"DISCOVER_ARTIST", AppFeatures::DISCOVER_ARTIST},
        {"BITRATE_SWITCHING", AppFeatures::BITRATE_SWITCHING},
        {"UNRECOGNIZED_FEATURE", AppFeatures::UNRECOGNIZED_FEATURE},
        {"lyrics_feature_id", AppFeatures::UNRECOGNIZED_FEATURE},
        {"", AppFeatures::UNRECOGNIZED_FEATURE},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AppFeatures::featureTypeFromString(c.text), c.feature) << c.text;
        // Several texts end up as the unrecognized feature, so it has no single text to compare on
        // the way back.
        if (c.feature != AppFeatures::UNRECOGNIZED_FEATURE) {
            EXPECT_EQ(AppFeatures::featureTypeToString(c.feature), c.text);
        }
    }
    EXPECT_EQ(AppFeatures::featureTypeToString(static_cast<AppFeatures::FEATURE_TYPE>(42)), "");
}

// The order is not that of insertion: the pair listed second here is written first. A number
// without a name keeps its entry, under an empty key.
TEST(AppFeatureNames, MapTextForLogs) {
    const struct {
        FeatureMap features;
        std::string text;
    } cases[] = {
        {{}, "{}"},
        {{{AppFeatures::PELLOR_VERSION, false}, {AppFeatures::SHOW_NUVEX_UX_ID, true}},
         "{\"SHOW_NUVEX_UX_ID\":TRUE,\"PELLOR_VERSION\":FALSE}"},
        {{{static_cast<AppFeatures::FEATURE_TYPE>(42), true}}, "{\"\":TRUE}"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppFeatures::featureMapToString(c.features), c.text);
}

// The steps build on each other: each map is compared with the one the step before left, so their
// order matters.
TEST_F(AppFeaturesTest, SettingAMapPublishesItUnlessItIsUnchanged) {
    const struct {
        const char* what;
        FeatureMap features;
        bool publishes;
    } steps[] = {
        {"first map", {{AppFeatures::SHOW_NUVEX_UX_ID, true}, {AppFeatures::PELLOR_VERSION, false}}, true},
        {"the same map", {{AppFeatures::SHOW_NUVEX_UX_ID, true}, {AppFeatures::PELLOR_VERSION, false}}, false},
        {"one flag changed", {{AppFeatures::SHOW_NUVEX_UX_ID, true}, {AppFeatures::PELLOR_VERSION, true}}, true},
        {"an empty map replaces it", {}, true},
    };
    // Running total of messages expected, since the browser's list is not cleared between steps;
    // it ends at 3 of the 4 steps.
    size_t messages = 0;
    for (const auto& s : steps) {
        log.lines.clear();
        const int before = changes;
        AppFeatures::setFeatureMap(s.features);
        messages += s.publishes ? 1 : 0;
        ASSERT_EQ(browser->sent.size(), messages) << s.what;
        EXPECT_EQ(AppFeatures::featureMap(), s.features) << s.what;
        if (!s.publishes) {
            EXPECT_TRUE(log.lines.isEmpty()) << s.what;
            EXPECT_EQ(changes, before) << s.what;
            continue;
        }
        // Once inside the update, once after the send.
        EXPECT_EQ(changes, before + 2) << s.what;
        // The log lines hold the map's text in its sanitized form, so the expected text takes the
        // same path.
        const QString text = Logging::OpEvent::sanitizeValue(QString::fromStdString(AppFeatures::featureMapToString(s.features)));
        ASSERT_EQ(log.lines.size(), 2) << s.what;
        EXPECT_TRUE(log.lines[0].contains("setFeatureMap") && log.lines[0].contains(text)) << log.lines[0].toStdString();
        EXPECT_TRUE(log.lines[1].contains("onUpdate") && log.lines[1].contains(text)) << s.what;
        for (int feature = 1; feature <= 8; ++feature) {
            const auto f = static_cast<AppFeatures::FEATURE_TYPE>(feature);
            // A feature missing from the map counts as disabled; the count is tested first because
            // at() throws for a missing key.
            EXPECT_EQ(AppFeatures::isFeatureEnabled(f), s.features.count(f) && s.features.at(f)) << s.what;
        }
    }
    EXPECT_EQ(browser->sent.back().second->GetName().ToString(), "CrossProcessObject_AppFeatures");
}

TEST_F(AppFeaturesTest, AReceivedMapReplacesThisProcesssMapAndFiresOnce) {
    const FeatureMap sent{{AppFeatures::LYRICS_FEATURE_ID, true}, {static_cast<AppFeatures::FEATURE_TYPE>(42), true}};
    AppFeatures::setFeatureMap(sent);
    // Taken before the map is emptied, because that sends a message of its own, which would then
    // be the last.
    CefRefPtr<CefProcessMessage> message = browser->sent.back().second;
    AppFeatures::setFeatureMap({});
    log.lines.clear();
    changes = 0;

    EXPECT_TRUE(ProcessMessageRouter::instance().OnProcessMessageReceived(browser, PID_RENDERER, message));
    EXPECT_EQ(AppFeatures::featureMap(), sent);  // a number without a name stays
    EXPECT_TRUE(AppFeatures::isFeatureEnabled(AppFeatures::LYRICS_FEATURE_ID));
    // One notification, where setting a map locally gives two, and below only the update's log
    // line, without the setter's.
    EXPECT_EQ(changes, 1);
    ASSERT_EQ(log.lines.size(), 1);
    EXPECT_TRUE(log.lines[0].contains("onUpdate"));
}

}  // namespace
