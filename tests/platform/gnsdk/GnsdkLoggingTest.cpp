// The logging callback: the layer's messages, formatted by the caller from the format and its
// arguments, filtered by level, under the package they were enabled for, and never after shutdown.

#include <gtest/gtest.h>

#include <cstdio>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "GnsdkTestSupport.h"

namespace {

using namespace GnsdkTest;

// Captures what the layer logs and compares it with expected levels, texts and packages. The layer
// calls Collector::callback with the pointer given when logging was enabled; the callback formats
// the text, and the tests read copies of the stored messages. A package has to be registered
// before a callback can be enabled for it, and both registrations end when the manager shuts down.
// The last test uses a different callback, which calls back into the layer and records the answers
// in a Reentrant.
struct Message {
    void* data;
    uint32_t package;
    uint32_t level;
    std::string text;
};

class Collector {
public:
    // The text is formatted here because the va_list is valid only during the call. Being static,
    // the function finds its collector through the data pointer. Text beyond 511 characters is
    // cut.
    static void callback(void* data, uint32_t package, uint32_t level, const char* format, va_list args) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, args);
        auto* self = static_cast<Collector*>(data);
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->messages_.push_back({data, package, level, text});
    }
    // Returns a copy made under the lock, so a caller can loop over it without holding the mutex.
    std::vector<Message> messages() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return messages_;
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const Message& m : messages()) out.push_back(m.text);
        return out;
    }

private:
    // Guards messages_, and is mutable so that the const readers can lock it.
    mutable std::mutex mutex_;
    std::vector<Message> messages_;
};

constexpr uint32_t kPackage = 225;
// The three levels combine to 7, the number that the expected \"callback enabled\" messages print.
constexpr uint32_t kAllLevels = GNSDK_LOG_LEVEL_ERROR | GNSDK_LOG_LEVEL_WARNING | GNSDK_LOG_LEVEL_INFO;

class GnsdkLogging : public GnsdkFixture {
protected:
    // Collectors outlive the fixture's shutdown, which a test that stops early leaves to it.
    Collector& newCollector() { return collectors_.emplace_back(); }
    // An ASSERT that fails in here ends this helper but not the test that called it. Registering
    // comes first because enabling a callback for an unknown package is refused.
    void enable(Collector& collector, uint32_t mask) {
        ASSERT_EQ(gnsdk_manager_logging_register_package(kPackage, "Tarsek_Importer_Helper"), GNSDK_SUCCESS);
        ASSERT_EQ(gnsdk_manager_logging_enable_callback(&Collector::callback, &collector, kPackage, mask), GNSDK_SUCCESS);
    }

    // A list keeps its elements in place as it grows. The layer holds the address of a collector,
    // and tests hold references to them.
    std::list<Collector> collectors_;
};

TEST_F(GnsdkLogging, ReportsManagerUserAndFeatureEventsAndFailures) {
    Collector& collector = newCollector();
    enable(collector, kAllLevels);
    gnsdk_user_handle_t user = nullptr;
    ASSERT_EQ(gnsdk_manager_user_register_new("tarsek-log", "tag", "1", &user), GNSDK_SUCCESS);
    ASSERT_EQ(fingerprint(user, "Cantametrix-Q", pcm16(tone(440), 5, 11025)).code, GNSDK_SUCCESS);
    EXPECT_EQ(gnsdk_manager_user_release(nullptr), GNSDK_ERR_INVALID_HANDLE);
    // Makes the next DSP shutdown answer with this code. The DSP still counts as initialised
    // afterwards, since the begin below fails on its format and not with
    // GNSDK_ERR_NOT_INITIALIZED.
    gnsdk::control::failCall(gnsdk::control::Call::DspShutdown, 0xBAD1);
    EXPECT_EQ(dsp_.shutdown(), 0xBAD1u);
    gnsdk_feature_handle_t feature = nullptr;
    EXPECT_EQ(dsp_.begin(user, "Cantametrix-Q", 44100, 24, 2, &feature), GNSDK_ERR_UNSUPPORTED_FORMAT);
    ASSERT_EQ(gnsdk_manager_shutdown(), GNSDK_SUCCESS);
    EXPECT_EQ(gnsdk_manager_user_release(user), GNSDK_ERR_NOT_INITIALIZED) << "after shutdown: no callback";

    const std::vector<Message> messages = collector.messages();
    // The messages in the order of the calls above. The shutdown counts two users, the fixture's
    // and this test's; the fixture's was registered before the callback was enabled, so it has no
    // line of its own.
    const std::vector<std::pair<uint32_t, std::string>> expected = {
        {GNSDK_LOG_LEVEL_INFO, "callback enabled for package 225, levels 7"},
        {GNSDK_LOG_LEVEL_INFO, "user registered for client \"tarsek-log\""},
        {GNSDK_LOG_LEVEL_INFO, "feature begun: Cantametrix-Q, 11025 Hz, 16 bits, 1 channels"},
        {GNSDK_LOG_LEVEL_INFO, "feature ended: Cantametrix-Q, 5.0 s of audio"},
        {GNSDK_LOG_LEVEL_ERROR, "gnsdk_manager_user_release: not a live user handle (error 54470003)"},
        {GNSDK_LOG_LEVEL_WARNING, "DSP shutdown (2): injected failure (error bad1)"},
        {GNSDK_LOG_LEVEL_ERROR, "feature begin (5): 44100 Hz, 24 bits, 2 channels is no format a feature takes (error 54470008)"},
        {GNSDK_LOG_LEVEL_INFO, "manager shut down; released 2 open users, 0 open features and 0 unfreed texts"},
    };
    // Stops here on a wrong count, so the loop cannot index past the end of messages.
    ASSERT_EQ(messages.size(), expected.size()) << ::testing::PrintToString(collector.texts());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(messages[i].level, expected[i].first) << i;
        EXPECT_EQ(messages[i].text, expected[i].second) << i;
        EXPECT_EQ(messages[i].package, kPackage) << i;
        EXPECT_EQ(messages[i].data, &collector) << i;
    }
}

TEST_F(GnsdkLogging, ACallbackGetsOnlyTheLevelsOfItsMask) {
    struct Row {
        uint32_t mask;
        std::vector<uint32_t> levels;
    };
    // The order within a row follows the calls below: the injected failure logs a warning, the
    // null handle an error, and the new user an info message. A mask of 0 is accepted and delivers
    // nothing.
    const Row rows[] = {
        {GNSDK_LOG_LEVEL_ERROR, {GNSDK_LOG_LEVEL_ERROR}},
        {GNSDK_LOG_LEVEL_ERROR | GNSDK_LOG_LEVEL_WARNING, {GNSDK_LOG_LEVEL_WARNING, GNSDK_LOG_LEVEL_ERROR}},
        {GNSDK_LOG_LEVEL_INFO, {GNSDK_LOG_LEVEL_INFO}},
        {0, {}},
    };
    for (const Row& row : rows) {
        Collector& collector = newCollector();
        ASSERT_EQ(gnsdk_manager_logging_register_package(kPackage, "Tarsek_Importer_Helper"), GNSDK_SUCCESS);
        ASSERT_EQ(gnsdk_manager_logging_enable_callback(&Collector::callback, &collector, kPackage, row.mask), GNSDK_SUCCESS);
        // The injected code wins over the handle check: from the second row on, user_ dates from
        // before a restart, yet 0xBAD2 is still expected.
        gnsdk::control::failCall(gnsdk::control::Call::UserRelease, 0xBAD2, 1, true);
        EXPECT_EQ(gnsdk_manager_user_release(user_), 0xBAD2u);
        EXPECT_EQ(gnsdk_manager_user_release(nullptr), GNSDK_ERR_INVALID_HANDLE);
        gnsdk_user_handle_t user = nullptr;
        EXPECT_EQ(gnsdk_manager_user_register_new("id", "tag", "1", &user), GNSDK_SUCCESS);
        std::vector<uint32_t> levels;
        // Enabling logs an info message itself, which shows up when the mask has that level. It is
        // left out by its prefix so that the rows list just the three calls.
        for (const Message& m : collector.messages())
            if (m.text.rfind("callback enabled", 0) != 0) levels.push_back(m.level);
        EXPECT_EQ(levels, row.levels) << "mask " << row.mask;
        // A restart drops the package and the callback, so the next row starts afresh. The levels
        // were read before this, so the shutdown message is not among them.
        ASSERT_EQ(gnsdk_manager_shutdown(), GNSDK_SUCCESS);
        ASSERT_EQ(gnsdk_manager_initialize(&manager_, "x", 1), GNSDK_SUCCESS);
    }
}

TEST_F(GnsdkLogging, CallbacksNeedARegisteredPackageAndAreReplacedPerPackage) {
    Collector& first = newCollector();
    Collector& second = newCollector();
    EXPECT_EQ(gnsdk_manager_logging_enable_callback(&Collector::callback, &first, 7, kAllLevels), GNSDK_ERR_UNKNOWN_PACKAGE);
    ASSERT_EQ(gnsdk_manager_logging_register_package(7, "Seven"), GNSDK_SUCCESS);
    // Registering the same number again under another name succeeds.
    ASSERT_EQ(gnsdk_manager_logging_register_package(7, "Renamed"), GNSDK_SUCCESS);
    ASSERT_EQ(gnsdk_manager_logging_enable_callback(&Collector::callback, &first, 7, kAllLevels), GNSDK_SUCCESS);
    ASSERT_EQ(gnsdk_manager_logging_enable_callback(&Collector::callback, &second, 7, kAllLevels), GNSDK_SUCCESS);
    ASSERT_EQ(gnsdk_manager_user_release(user_), GNSDK_SUCCESS);
    // The first collector saw its own enabling and nothing after the second took its place.
    EXPECT_EQ(first.texts(), std::vector<std::string>{"callback enabled for package 7, levels 7"});
    EXPECT_EQ(second.texts(),
              (std::vector<std::string>{"callback enabled for package 7, levels 7", "user released with 0 open features"}));

    // Packages and callbacks end with the manager.
    ASSERT_EQ(gnsdk_manager_shutdown(), GNSDK_SUCCESS);
    ASSERT_EQ(gnsdk_manager_initialize(&manager_, "x", 1), GNSDK_SUCCESS);
    EXPECT_EQ(gnsdk_manager_logging_enable_callback(&Collector::callback, &first, 7, kAllLevels), GNSDK_ERR_UNKNOWN_PACKAGE);
    // The third message is the one from the shutdown. The refused call after the restart adds
    // none, since the callback is gone.
    EXPECT_EQ(second.texts().size(), 3u) << ::testing::PrintToString(second.texts());
}

struct Reentrant {
    gnsdk_error_t shutdown = 0;
    gnsdk_error_t enable = 0;
    gnsdk_error_t release = 0;
    int calls = 0;
};

void reentrantCallback(void* data, uint32_t, uint32_t, const char*, va_list) {
    auto* r = static_cast<Reentrant*>(data);
    // Counts the call before returning, so a nested report would neither recurse without end nor
    // go unnoticed.
    if (++r->calls > 1) return;
    r->shutdown = gnsdk_manager_shutdown();
    r->enable = gnsdk_manager_logging_enable_callback(&reentrantCallback, data, kPackage, kAllLevels);
    r->release = gnsdk_manager_user_release(nullptr);
}

TEST_F(GnsdkLogging, ACallbackMayCallTheLayerButNotChangeTheLoggingOrShutItDown) {
    // Static: the fixture's shutdown after the body may still report to it.
    static Reentrant r;
    // A static keeps its values if the test runs again in the same process, so they are cleared
    // here.
    r = Reentrant{};
    ASSERT_EQ(gnsdk_manager_logging_register_package(kPackage, "Tarsek_Importer_Helper"), GNSDK_SUCCESS);
    // With errors alone in the mask, the info message about enabling does not use up the one call
    // that does the work.
    ASSERT_EQ(gnsdk_manager_logging_enable_callback(&reentrantCallback, &r, kPackage, GNSDK_LOG_LEVEL_ERROR), GNSDK_SUCCESS);
    EXPECT_EQ(gnsdk_manager_user_release(nullptr), GNSDK_ERR_INVALID_HANDLE);
    EXPECT_EQ(r.shutdown, GNSDK_ERR_IN_CALLBACK);
    EXPECT_EQ(r.enable, GNSDK_ERR_IN_CALLBACK);
    EXPECT_EQ(r.release, GNSDK_ERR_INVALID_HANDLE);
    EXPECT_EQ(r.calls, 1) << "the callback's own failures are not reported to it";
    gnsdk_user_handle_t user = nullptr;
    // The manager still answers, so the shutdown tried inside the callback had no effect.
    EXPECT_EQ(gnsdk_manager_user_register_new("still", "running", "1", &user), GNSDK_SUCCESS);
}

}  // namespace
