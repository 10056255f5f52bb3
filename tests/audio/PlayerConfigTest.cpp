// The page object "Config": network options read and written straight through the audio
// library, and the manifest endpoint handed to the browser process as a "fenx" address.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "AudioTestSupport.h"
#include "app/FixedStatusResourceHandler.h"
#include "audio/AudioSystem.h"
#include "audio/PlayerConfig.h"
#include "bass/bass.h"
#include "platform/cef/cef_app.h"
#include "platform/cef/cef_runnable.h"
#include "platform/cef/cef_scheme.h"
#include "support/RecordCatcher.h"

namespace {

using AudioTest::AudioFixture;
using TestSupport::RecordCatcher;
using Vorlyn::Api::PlayerConfig;
using Vorlyn::Api::makeEndpointUrl;

using PlayerConfigTest = AudioFixture;

TEST_F(PlayerConfigTest, PropertiesReadAndWriteTheLibrarysOptions) {
    QObject parent;
    PlayerConfig config(&parent);
    EXPECT_EQ(config.objectName(), "Config");
    EXPECT_EQ(config.getNetBufferMs(), BASS_GetConfig(BASS_CONFIG_NET_BUFFER));  // the library's default
    const struct {
        const char* property;
        DWORD option;
        uint value;
    } cases[] = {
        {"netConnectTimeout", BASS_CONFIG_NET_TIMEOUT, 12000},
        {"netReadTimeout", BASS_CONFIG_NET_READTIMEOUT, 34000},
        {"netBufferMs", BASS_CONFIG_NET_BUFFER, 4000},
        {"netPreBufferPercent", BASS_CONFIG_NET_PREBUF, 40},
    };
    for (const auto& c : cases) {
        RecordCatcher records;
        ASSERT_TRUE(config.setProperty(c.property, c.value)) << c.property;
        EXPECT_EQ(BASS_GetConfig(c.option), c.value) << c.property;
        EXPECT_EQ(config.property(c.property).toUInt(), c.value) << c.property;
        const QString setter = QStringLiteral("set") + QChar(QLatin1Char(c.property[0])).toUpper() + QLatin1String(c.property + 1);
        const auto logged = records.events(setter);
        ASSERT_EQ(logged.size(), 1u) << c.property;
        EXPECT_EQ(logged.front().metadata().value("value").toUInt(), c.value);
    }
}

TEST_F(PlayerConfigTest, AWriteTheLibraryRefusesIsAWarningAndKeepsTheValue) {
    PlayerConfig config(nullptr);
    config.setNetPreBufferPercent(30);
    RecordCatcher records;
    config.setNetPreBufferPercent(500);
    EXPECT_EQ(config.getNetPreBufferPercent(), 30u);
    const auto refused = records.events("BASS_ERROR_ILLPARAM");
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused.front().level(), 3);
    EXPECT_EQ(refused.front().component(), "PlayerConfig");
    EXPECT_EQ(refused.front().comment(), " - an illegal parameter was specified ");
}

TEST_F(PlayerConfigTest, TheEndpointTravelsWithItsSchemeAsTheFirstSegment) {
    const struct {
        const char* url;
        const char* address;
    } cases[] = {
        {"https://manifest.tarsek.com", "fenx://setEndpoint/https/manifest.tarsek.com"},
        {"https://manifest.tarsek.com/v2/streams/", "fenx://setEndpoint/https/manifest.tarsek.com/v2/streams/"},
        {"http://127.0.0.1:8443/a://b", "fenx://setEndpoint/http/127.0.0.1:8443/a://b"},  // only the first
        {"manifest.tarsek.com/v2", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(makeEndpointUrl(c.url), QString::fromLatin1(c.address)) << c.url;
}

TEST_F(PlayerConfigTest, AnEndpointWithoutSchemeIsLoggedAndNotSent) {
    PlayerConfig config(nullptr);
    RecordCatcher records;
    config.setFENXEndpoint("manifest.tarsek.com/v2");
    const auto refused = records.events("endpointWithoutScheme");
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused.front().level(), 3);
    EXPECT_TRUE(records.of("URLRequestClient").empty());
}

// The browser's "fenx" handler, as far as this test needs it: it keeps the addresses it was asked
// for and answers them with one status.
class FenxRecorder : public CefSchemeHandlerFactory {
public:
    explicit FenxRecorder(int status) : mStatus(status) {}
    CefRefPtr<CefResourceHandler> Create(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString&,
                                         CefRefPtr<CefRequest> request) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        mUrls.push_back(request->GetURL().ToString());
        return new Vorlyn::FixedStatusResourceHandler(mStatus, mStatus == 200 ? "OK" : "Bad Request");
    }
    std::vector<std::string> urls() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return mUrls;
    }

private:
    const int mStatus;
    mutable std::mutex m_mutex;
    std::vector<std::string> mUrls;
    IMPLEMENT_REFCOUNTING(FenxRecorder);
};

TEST_F(PlayerConfigTest, TheEndpointIsSentOnceToTheFenxHandlerAndItsAnswerOnlyLogged) {
    static char program[] = "audio_tests";
    static char* argv[] = {program, nullptr};
    ASSERT_TRUE(CefInitialize(CefMainArgs(1, argv), CefSettings(), nullptr, nullptr));
    const struct {
        int status;
        const char* event;
        int level;
    } cases[] = {{200, "success", 2}, {400, "error", 3}};
    for (const auto& c : cases) {
        CefRefPtr<FenxRecorder> handler = new FenxRecorder(c.status);
        ASSERT_TRUE(CefRegisterSchemeHandlerFactory("fenx", "", handler.get()));
        PlayerConfig config(nullptr);
        RecordCatcher records;
        // Engine requests start on an engine thread.
        CefPostTask(TID_IO, NewCefRunnableFunction([&config] {
                        config.setFENXEndpoint("https://manifest.tarsek.com/v2/streams/");
                    }));
        EXPECT_TRUE(AudioTest::waitFor([&] { return !records.events(c.event).empty(); })) << "waiting for the answer";
        const auto answered = records.events(c.event);
        ASSERT_EQ(answered.size(), 1u);
        EXPECT_EQ(answered.front().component(), "PlayerConfig");
        EXPECT_EQ(answered.front().level(), c.level);
        EXPECT_EQ(handler->urls(), std::vector<std::string>{"fenx://setEndpoint/https/manifest.tarsek.com/v2/streams/"});
    }
    CefClearSchemeHandlerFactories();
    CefShutdown();
}

}  // namespace
