// Setting the audio library up and down: the paths of Init, the plug-in filters, the proxy text,
// the configuration wrappers, and the probe that turns a lost buffer into "device in use".
#include <gtest/gtest.h>

#include <optional>

#include "AudioTestSupport.h"
#include "audio/AudioErrors.h"
#include "audio/AudioSystem.h"
#include "bass/BassControl.h"
#include "bass/Config.h"
#include "platform/win32/com/AudioEndpoint.h"
#include "platform/win32/system/FactSources.h"
#include "support/RecordCatcher.h"

namespace {

using namespace Vorlyn::Audio;
using AudioTest::AudioFixture;
using TestSupport::RecordCatcher;

using AudioSystem = AudioFixture;

// Casts the size to int so that tests can compare it with plain numbers without mixing signed and
// unsigned.
int count(const RecordCatcher& records, const QString& event) { return static_cast<int>(records.events(event).size()); }

// Matches on the start of the text, not on an event name, so records that mention loading later in
// their text, such as the plug-in failure's comment, are not meant to count.
int loadingRecords(const RecordCatcher& records) {
    int found = 0;
    for (const QString& text : records.texts(QStringLiteral("AudioSystem")))
        if (text.startsWith(QLatin1String("loading "))) ++found;
    return found;
}

// The recorder is created before Init because the number of loading records is part of what is
// checked: one for each of the five plug-ins. The extensions are looked up one by one, so further
// ones in the set would not fail the test.
TEST_F(AudioSystem, InitOpensTheDeviceAndCollectsEveryPluginsExtensions) {
    RecordCatcher records;
    ASSERT_TRUE(Init());
    EXPECT_TRUE(IsInitialized());
    const std::set<std::string>& extensions = GetSupportedExtensions();
    for (const char* extension : {"mp3", "mp2", "mp1", "ogg", "wav", "aif", "aiff", "flac", "wma", "aac", "m4a", "opus"})
        EXPECT_EQ(extensions.count(extension), 1u) << extension;
    EXPECT_EQ(loadingRecords(records), 5);
    // The library now follows the system's default output device.
    EXPECT_EQ(BASS_GetConfig(BASS_CONFIG_DEV_DEFAULT), 1u);
}

// The recorder starts only after the first Init, so the loading records of that call stay out of
// the count and zero really speaks for the second one.
TEST_F(AudioSystem, ASecondInitLoadsNothingAgain) {
    ASSERT_TRUE(Init());
    RecordCatcher records;
    EXPECT_TRUE(Init());
    EXPECT_EQ(count(records, "audioAlreadyInitialized"), 1);
    EXPECT_EQ(loadingRecords(records), 0);
}

// Two kinds of failure are told apart. A wrong library build or a missing device makes Init return
// false and stay uninitialised; a plug-in that fails to load or to describe itself is logged, but
// Init still succeeds. Missing plug-in information is logged at level 3, the other three cases at
// level 4.
TEST_F(AudioSystem, InitFailuresAndWhatTheyLog) {
    const struct {
        const char* what;
        std::function<void()> inject;
        bool result;
        const char* event;
        int level;
        bool initialised;
    } cases[] = {
        {"another library build", [] { bass::control::answerConfig35(7u); }, false, "wrongBASSdll", 4, false},
        {"no device", [] { bass::control::failInit(BASS_ERROR_DRIVER); }, false, "BASS_ERROR_DRIVER", 4, false},
        {"a plug-in missing", [] { bass::control::failPluginLoad("basswma.dll", BASS_ERROR_FILEOPEN); }, true,
         "BASS_ERROR_FILEOPEN", 4, true},
        {"plug-in information missing", [] { bass::control::failPluginInfo(BASS_ERROR_HANDLE); }, true,
         "BASS_ERROR_HANDLE", 3, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The reset comes before the injection, so each row meets only its own fault and the reset
        // cannot undo it. The null output is then asked for again, as the fixture does.
        bass::control::reset();
        bass::control::forceNullOutput(true);
        c.inject();
        RecordCatcher records;
        EXPECT_EQ(Init(), c.result);
        EXPECT_EQ(IsInitialized(), c.initialised);
        const auto found = records.events(c.event);
        // This has to be an ASSERT: front() on an empty list would be undefined behaviour.
        ASSERT_FALSE(found.empty());
        EXPECT_EQ(found.front().level(), c.level);
        EXPECT_EQ(found.front().component(), "AudioSystem");
    }
}

// The comment is put together from the library's text for the code and the file's name. Finding
// "opus" afterwards shows that one failed load does not stop the remaining plug-ins from adding
// their extensions.
TEST_F(AudioSystem, AMissingPluginIsNamedAndTheOthersStillLoad) {
    bass::control::failPluginLoad("basswma.dll", BASS_ERROR_FILEOPEN);
    RecordCatcher records;
    ASSERT_TRUE(Init());
    const auto failures = records.events("BASS_ERROR_FILEOPEN");
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures.front().metadata().value("code").toInt(), BASS_ERROR_FILEOPEN);
    EXPECT_EQ(failures.front().comment(), " - can't open the file loading basswma.dll");
    EXPECT_EQ(GetSupportedExtensions().count("opus"), 1u);
}

// The filter is cut at each ";", then leading stars and dots are stripped from each piece. So
// "*.flac;*.fla" gives "flac" and "fla", while "**..x.y" keeps its inner dot and gives "x.y".
TEST_F(AudioSystem, PluginFiltersSplitIntoExtensions) {
    const struct {
        const char* filter;
        std::set<std::string> extensions;
    } cases[] = {
        {"*.flac;*.fla", {"flac", "fla"}},
        {"*.m4a", {"m4a"}},
        {"*.a;;*.b", {"a", "", "b"}},   // a piece between two ";" counts even when empty
        {"*.a;", {"a"}},                // a ";" at the very end adds none
        {"", {}},
        {"*.*", {""}},                  // only stars and dots
        {"**..x.y", {"x.y"}},           // only what comes before the first other character goes
        {"*.MP3;*.mp3", {"MP3", "mp3"}},  // the library's case is kept
    };
    for (const auto& c : cases) {
        // A fresh set for each row, because the function adds to the set it is given and the
        // comparison is for equality.
        std::set<std::string> extensions;
        addFilterExtensions(c.filter, extensions);
        EXPECT_EQ(extensions, c.extensions) << c.filter;
    }
}

// A missing part, null or empty, ends up as an empty string in the setting. The password counts
// only together with a user: with an empty user, "ignored" does not arrive. An empty host selects
// the Environment mode instead of an explicit proxy.
TEST_F(AudioSystem, TheProxyTextIsBuiltFromWhatIsGiven) {
    const struct {
        const char* host;
        const char* port;
        const char* user;
        const char* password;
        bass::ProxySetting expected;
    } cases[] = {
        {"proxy.tarsek.com", "8080", "ann", "secret",
         {bass::ProxySetting::Mode::Explicit, "proxy.tarsek.com", "8080", "ann", "secret"}},
        {"proxy.tarsek.com", "8080", "ann", nullptr, {bass::ProxySetting::Mode::Explicit, "proxy.tarsek.com", "8080", "ann", ""}},
        {"proxy.tarsek.com", "8080", "ann", "", {bass::ProxySetting::Mode::Explicit, "proxy.tarsek.com", "8080", "ann", ""}},
        {"proxy.tarsek.com", "", nullptr, nullptr, {bass::ProxySetting::Mode::Explicit, "proxy.tarsek.com", "", "", ""}},
        {"proxy.tarsek.com", nullptr, "", "ignored", {bass::ProxySetting::Mode::Explicit, "proxy.tarsek.com", "", "", ""}},
        // What the player hands over: the library's default.
        {"", nullptr, nullptr, nullptr, {bass::ProxySetting::Mode::Environment, "", "", "", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        // Puts the setting back to the library's default first, so a row cannot pass on values
        // left by the row before it.
        ASSERT_TRUE(NetProxy("", nullptr, nullptr, nullptr));
        EXPECT_TRUE(NetProxy(c.host, c.port, c.user, c.password));
        const bass::ProxySetting proxy = bass::Config::instance().proxy();
        EXPECT_EQ(proxy.mode, c.expected.mode);
        EXPECT_EQ(proxy.host, c.expected.host);
        EXPECT_EQ(proxy.port, c.expected.port);
        EXPECT_EQ(proxy.user, c.expected.user);
        EXPECT_EQ(proxy.password, c.expected.password);
    }
}

// Null and empty hosts differ: an empty one switches to the default, a null one returns false and
// keeps the earlier host. A port that is not a number gets as far as the library, whose refusal is
// logged under its error name at level 3.
TEST_F(AudioSystem, ANullHostLeavesTheProxyAloneAndARefusedOneIsLogged) {
    ASSERT_TRUE(NetProxy("proxy.tarsek.com", "3128", nullptr, nullptr));
    RecordCatcher records;
    EXPECT_FALSE(NetProxy(nullptr, "1", "ann", "secret"));
    EXPECT_EQ(bass::Config::instance().proxy().host, "proxy.tarsek.com");
    EXPECT_TRUE(records.of("AudioSystem").size() == 1u);  // the entry's trace only

    EXPECT_FALSE(NetProxy("proxy.tarsek.com", "not a port", nullptr, nullptr));
    const auto refused = records.events("BASS_ERROR_ILLPARAM");
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused.front().level(), 3);
}

// The setters and getters return the error code itself, 0 for success, and the getters hand the
// value back through the reference. Each value is read back after it is set, so a wrapper that
// wrote to the wrong option would show.
TEST_F(AudioSystem, ConfigurationWrappersAnswerTheLibrarysCode) {
    int value = 0;
    EXPECT_EQ(SetNetBufferMs(3000), 0);
    EXPECT_EQ(GetNetBufferMs(value), 0);
    EXPECT_EQ(value, 3000);
    EXPECT_EQ(SetNetPreBufferPercent(500), BASS_ERROR_ILLPARAM);
    // Option 35 is unknown to the library here; the Init test above uses answerConfig35 to give it
    // an answer, and Init then refuses the library.
    EXPECT_EQ(GetConfig(35, value), BASS_ERROR_ILLTYPE);
    EXPECT_EQ(value, -1);  // written also on failure
    EXPECT_EQ(SetNetConnectTimeout(1500), 0);
    EXPECT_EQ(GetNetConnectTimeout(value), 0);
    EXPECT_EQ(value, 1500);
    EXPECT_EQ(SetNetReadTimeout(2500), 0);
    EXPECT_EQ(GetNetReadTimeout(value), 0);
    EXPECT_EQ(value, 2500);
}

// Shutdown without a device to close also counts as success. The whole sequence may log nothing at
// level 3 or above, the levels at which the failure tests find their records.
TEST_F(AudioSystem, ShutdownBeforeInitAndAfterIt) {
    RecordCatcher records;
    EXPECT_TRUE(Shutdown());
    ASSERT_TRUE(Init());
    EXPECT_TRUE(Shutdown());
    EXPECT_FALSE(IsInitialized());
    EXPECT_TRUE(Init());  // a later Init opens the device again
    for (const auto& record : records.of("AudioSystem")) EXPECT_LT(record.level(), 3) << record.eventName().toStdString();
}

// COM on the test thread, and the endpoint's answers for one case.
class EndpointScene {
public:
    // The sources are a member, so the injected faults are in place before the body starts COM and
    // sets the endpoint's state.
    EndpointScene(std::optional<Win32::ComStep> failingStep, bool held) : mSources(sourcesFailing(failingStep)) {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        Win32::setDefaultAudioEndpointHeld(held);
    }
    // Balances the CoInitializeEx of the constructor on the same thread. The test without COM
    // depends on this, since a start left open would keep COM running there.
    ~EndpointScene() {
        Win32::setDefaultAudioEndpointHeld(false);
        CoUninitialize();
    }

private:
    // Starts from a copy of the current sources and replaces only comFault, so the other sources
    // keep answering as before.
    static Win32::FactSources sourcesFailing(std::optional<Win32::ComStep> step) {
        Win32::FactSources sources = Win32::factSources();
        // The step is captured by value because the function object lives on after this call has
        // returned.
        sources.comFault = [step](Win32::ComStep asked) -> std::optional<HRESULT> {
            // Creation fails with the code COM gives for an unregistered class, the later steps
            // with a general failure. With no failing step chosen, each question falls through to
            // "no fault".
            if (step && asked == *step) return step == Win32::ComStep::CoCreateInstance ? REGDB_E_CLASSNOTREG : E_FAIL;
            return std::nullopt;
        };
        return sources;
    }
    Win32::ScopedFactSources mSources;
};

// Code 4 turns into 107 in one case only: the probe gets through all its steps and finds the
// endpoint held. A failure on the way leaves 4 standing, even though the endpoint is held in those
// rows. Code 5 is not probed at all.
TEST_F(AudioSystem, ALostBufferBecomesDeviceInUseOnlyWhenTheEndpointSaysSo) {
    const struct {
        const char* what;
        int code;
        std::optional<Win32::ComStep> failingStep;
        bool held;
        int expectedCode;
        const char* event;  // the probe's record, or null when the probe must not run
    } cases[] = {
        {"held by another program", 4, std::nullopt, true, 107, "deviceIsInUse"},
        {"free", 4, std::nullopt, false, 4, "deviceNotInUse"},
        {"no enumerator", 4, Win32::ComStep::CoCreateInstance, true, 4, "cantGetDeviceEnumerator"},
        {"no default endpoint", 4, Win32::ComStep::GetDefaultAudioEndpoint, true, 4, "getDefaultAudioEndpointFailed"},
        {"activation fails", 4, Win32::ComStep::Activate, true, 4, "deviceActivateFailed"},
        {"no mix format", 4, Win32::ComStep::GetMixFormat, true, 4, "getMixFormatFailed"},
        {"initialisation fails otherwise", 4, Win32::ComStep::Initialize, true, 4, "deviceNotInUse"},
        {"another error", 5, std::nullopt, true, 5, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EndpointScene scene(c.failingStep, c.held);
        // The counts are taken after the scene is set up, so they compare only what the probe
        // itself creates and releases.
        const size_t objectsBefore = Win32::liveComObjectCount();
        const size_t blocksBefore = Win32::liveCoTaskAllocations();
        RecordCatcher records;
        QVariantMap params = makeErrorParams(c.code, {{"source", "http://media.tarsek.com/a.mp3"}, {"key", "a"}});
        HandleBufferLost(params);
        EXPECT_EQ(params.value("errorCode").toInt(), c.expectedCode);
        // Name and text must follow the code when it changes. For 107 both become "Unknown Error
        // Code", as neither table has a row for it.
        EXPECT_EQ(params.value("errorName").toString(), QString::fromLatin1(errorName(c.expectedCode)));
        EXPECT_EQ(params.value("errorBrief").toString(), QString::fromLatin1(errorText(c.expectedCode)));
        EXPECT_EQ(params.value("source").toString(), "http://media.tarsek.com/a.mp3");
        EXPECT_EQ(params.value("key").toString(), "a");
        if (c.event)
            EXPECT_EQ(records.events(c.event).size(), 1u);
        else
            EXPECT_TRUE(records.events("gotBASSBufferLost").empty());
        // Every object and the mix format were given back.
        EXPECT_EQ(Win32::liveComObjectCount(), objectsBefore);
        // GetMixFormat returns memory that the caller must free with CoTaskMemFree, so a format
        // that was kept would raise this count.
        EXPECT_EQ(Win32::liveCoTaskAllocations(), blocksBefore);
    }
}

// Changing the endpoint's state between the two calls shows that the answer is asked for anew each
// time and not remembered.
TEST_F(AudioSystem, DeviceInUseIsOnlyAnsweredForTheEndpointsInUseCode) {
    EndpointScene scene(std::nullopt, true);
    EXPECT_TRUE(DeviceInUse());
    Win32::setDefaultAudioEndpointHeld(false);
    EXPECT_FALSE(DeviceInUse());
}

// The state is set directly because an EndpointScene would start COM. The endpoint is held, so the
// false answer comes from the missing COM alone.
TEST_F(AudioSystem, WithoutComOnTheThreadTheDeviceCountsAsFree) {
    Win32::setDefaultAudioEndpointHeld(true);
    EXPECT_FALSE(DeviceInUse());
    // The fixture's TearDown resets only the audio library, so the endpoint has to be freed here
    // for later tests.
    Win32::setDefaultAudioEndpointHeld(false);
}

}  // namespace
