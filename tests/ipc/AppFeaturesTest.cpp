/*
 * Checks the process-wide map of feature flags: its name conversions, its publication to the other
 * process as a Boost text archive, and its replacement by a map that arrives. The tests set a map,
 * pick up the message the fake browser recorded, and hand that message or a handmade one to the
 * router as if a renderer had sent it. The map, the signal and the router outlive each test, so
 * the fixture empties the map and attaches and detaches the browser around each one. A separate
 * serializable struct writes and reads the same archive with plain Boost, which checks the wire
 * form independently of the class under test.
 */
#include <gtest/gtest.h>

#include <boost/archive/text_wiarchive.hpp>
#include <boost/archive/text_woarchive.hpp>
#include <boost/serialization/level.hpp>
#include <boost/serialization/map.hpp>
#include <boost/serialization/tracking.hpp>
#include <boost/serialization/version.hpp>

#include <sstream>
#include <string>

#include "Util/TempHomeAndLogLines.h"
#include "support/FakeBrowser.h"
#include "ipc/AppFeatures.h"
#include "Util/src/OpEvent.h"
#include "ipc/ProcessMessageRouter.h"

using namespace Vorlyn;

namespace {

typedef AppFeatures::FeatureMap FeatureMap;

class AppFeaturesTest : public ::testing::Test {
protected:
    // The map is emptied before the browser is attached, so a message caused by the clearing
    // cannot land in browser->sent and upset the message counts. The signal connection and the log
    // catcher already exist by then, so the clearing may raise changes or log lines; tests compare
    // with an earlier value or reset them.
    void SetUp() override {
        AppFeatures::setFeatureMap({});
        ProcessMessageRouter::instance().setBrowser(browser);
    }
    void TearDown() override { ProcessMessageRouter::instance().clearBrowser(browser); }

    CefRefPtr<Fixture::FakeBrowser> browser = new Fixture::FakeBrowser(11);
    Fixture::LineCatcher log;
    int changes = 0;
    // The signal belongs to a singleton that outlives the fixture, while the slot captures this.
    // The scoped connection is declared last, so it is destroyed first and disconnects before the
    // counter it raises is gone.
    boost::signals2::scoped_connection connection = AppFeatures::instance().connect([this] { ++changes; });
};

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
    // The way back is checked only for real features, since several texts, such as the lower-case
    // "lyrics_feature_id" and the empty one, all give UNRECOGNIZED_FEATURE.
    for (const auto& c : cases) {
        EXPECT_EQ(AppFeatures::featureTypeFromString(c.text), c.feature) << c.text;
        if (c.feature != AppFeatures::UNRECOGNIZED_FEATURE) {
            EXPECT_EQ(AppFeatures::featureTypeToString(c.feature), c.text);
        }
    }
    // The number 42 has no enumerator; its name is the empty text.
    EXPECT_EQ(AppFeatures::featureTypeToString(static_cast<AppFeatures::FEATURE_TYPE>(42)), "");
}

TEST(AppFeatureNames, MapTextForLogs) {
    // The second case lists PELLOR_VERSION first but expects SHOW_NUVEX_UX_ID first: the text
    // follows the order of the keys, not the order of insertion.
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

TEST_F(AppFeaturesTest, SettingAMapPublishesItUnlessItIsUnchanged) {
    // The steps build on one another: each is compared with the map the previous step left, so
    // reordering them changes which ones publish.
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
    // A running total of expected messages; over the four steps it goes 1, 1, 2, 3.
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
        // The log holds the map text after sanitizing, so the expected text goes through the same
        // function before it is searched for.
        const QString text = Logging::OpEvent::sanitizeValue(QString::fromStdString(AppFeatures::featureMapToString(s.features)));
        ASSERT_EQ(log.lines.size(), 2) << s.what;
        EXPECT_TRUE(log.lines[0].contains("setFeatureMap") && log.lines[0].contains(text)) << log.lines[0].toStdString();
        EXPECT_TRUE(log.lines[1].contains("onUpdate") && log.lines[1].contains(text)) << s.what;
        // A feature that is absent from the map must read as disabled. The count check comes first
        // because at() throws on a missing key.
        for (int feature = 1; feature <= 8; ++feature) {
            const auto f = static_cast<AppFeatures::FEATURE_TYPE>(feature);
            EXPECT_EQ(AppFeatures::isFeatureEnabled(f), s.features.count(f) && s.features.at(f)) << s.what;
        }
    }
    EXPECT_EQ(browser->sent.back().second->GetName().ToString(), "CrossProcessObject_AppFeatures");
}

TEST_F(AppFeaturesTest, AReceivedMapReplacesThisProcesssMapAndFiresOnce) {
    const FeatureMap sent{{AppFeatures::LYRICS_FEATURE_ID, true}, {static_cast<AppFeatures::FEATURE_TYPE>(42), true}};
    // Publishing the map yields a genuine message to replay. It must be taken from browser->sent
    // before the map is emptied, because the emptying sends a message of its own. Starting from
    // the empty map then makes the receipt a visible change.
    AppFeatures::setFeatureMap(sent);
    CefRefPtr<CefProcessMessage> message = browser->sent.back().second;
    AppFeatures::setFeatureMap({});
    log.lines.clear();
    changes = 0;

    EXPECT_TRUE(ProcessMessageRouter::instance().OnProcessMessageReceived(browser, PID_RENDERER, message));
    EXPECT_EQ(AppFeatures::featureMap(), sent);  // a number without a name stays
    EXPECT_TRUE(AppFeatures::isFeatureEnabled(AppFeatures::LYRICS_FEATURE_ID));
    // A received map fires the signal once, whereas a local change fires it twice.
    EXPECT_EQ(changes, 1);
    ASSERT_EQ(log.lines.size(), 1);
    EXPECT_TRUE(log.lines[0].contains("onUpdate"));
}

// The state form as any reader and writer of the library's standard archives sees it.
struct StandardForm {
    FeatureMap features;
    template <class Archive>
    void serialize(Archive& archive, unsigned) {
        // The same operator saves with an output archive and loads with an input archive, so one
        // body serves both directions.
        archive & features;
    }
};

}  // namespace

// These macros specialize Boost templates, so they stand at global scope, outside the unnamed
// namespace, and before the first use of StandardForm with an archive. With class info on,
// tracking off and version 0, the archive carries "0 0" ahead of the struct's body.
BOOST_CLASS_IMPLEMENTATION(StandardForm, boost::serialization::object_class_info)
BOOST_CLASS_TRACKING(StandardForm, boost::serialization::track_never)
BOOST_CLASS_VERSION(StandardForm, 0)

namespace {

// The inner block ends the archive's life before the text is taken, because the archive writes its
// closing newline when it is destroyed.
std::wstring standardText(const FeatureMap& features) {
    std::wostringstream stream;
    {
        boost::archive::text_woarchive archive(stream);
        const StandardForm form{features};
        archive << form;
    }
    return stream.str();
}

FeatureMap readStandard(const std::wstring& text) {
    std::wistringstream stream(text);
    boost::archive::text_wiarchive archive(stream);
    StandardForm form;
    archive >> form;
    return form.features;
}

CefRefPtr<CefProcessMessage> stateMessage(const std::wstring& text) {
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create("CrossProcessObject_AppFeatures");
    message->GetArgumentList()->SetString(0, CefString(text));
    return message;
}

TEST_F(AppFeaturesTest, StateTravelsAsAnArchiveOfTheClassWhoseBodyIsTheMap) {
    const FeatureMap features{{AppFeatures::SHOW_NUVEX_UX_ID, false}, {AppFeatures::LYRICS_FEATURE_ID, true},
                              {static_cast<AppFeatures::FEATURE_TYPE>(42), true}};
    AppFeatures::setFeatureMap(features);
    // The search skips the archive header, whose library version depends on the Boost in use. In
    // the rest, 3 is the count of pairs, the next three zeros are the item version and the pair's
    // tracking and version, and "1 0", "3 1" and "42 1" are the pairs themselves.
    const std::wstring sent = browser->sent.back().second->GetArgumentList()->GetString(0).ToWString();
    // Header; the class's tracking and version; the map's; count, item version; each pair's.
    EXPECT_EQ(sent.substr(sent.find(L" 0 0 0 0 ")), L" 0 0 0 0 3 0 0 0 1 0 3 1 42 1\n");
    EXPECT_EQ(readStandard(sent), features);

    const FeatureMap received{{AppFeatures::BITRATE_SWITCHING, true}, {AppFeatures::PELLOR_VERSION, true}};
    EXPECT_TRUE(ProcessMessageRouter::instance().OnProcessMessageReceived(browser, PID_RENDERER,
                                                                           stateMessage(standardText(received))));
    EXPECT_EQ(AppFeatures::featureMap(), received);
}

TEST_F(AppFeaturesTest, StateThatIsNotTheClassArchiveIsRefusedAndTheMapKept) {
    const FeatureMap kept{{AppFeatures::LYRICS_FEATURE_ID, true}};
    AppFeatures::setFeatureMap(kept);
    std::wostringstream bareMap;
    {
        boost::archive::text_woarchive archive(bareMap);
        const FeatureMap features{{AppFeatures::DISCOVER_ARTIST, true}};
        archive << features;  // the map alone, without the class's own header
    }
    // The archive ends in " 1" and a newline, so cutting three characters removes the flag of its
    // only pair and leaves the key without a value.
    const std::wstring good = standardText({{AppFeatures::DISCOVER_ARTIST, true}});
    const struct {
        const char* name;
        std::wstring text;
    } cases[] = {
        {"the map without the class's header", bareMap.str()},
        {"a cut archive", good.substr(0, good.size() - 3)},
        {"not an archive", L"DISCOVER_ARTIST=1"},
        {"an empty text", L""},
    };
    // Each refusal must leave the map alone, fire nothing and log the failure; the previous good
    // map stays in force throughout the loop.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.lines.clear();
        changes = 0;
        EXPECT_FALSE(ProcessMessageRouter::instance().OnProcessMessageReceived(browser, PID_RENDERER, stateMessage(c.text)));
        EXPECT_EQ(AppFeatures::featureMap(), kept);
        EXPECT_EQ(changes, 0);
        EXPECT_TRUE(log.any(" : E CrossProcessObject : deserializeFailed : ")) << log.lines.join('\n').toStdString();
    }
}

}  // namespace
