// Initialisation, configuration, plug-ins, error codes and injected failures of the audio layer.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BassTestSupport.h"
#include "bass/PortAudio.h"
#include "support/UnboundFunctions.h"

namespace {

using BassTest::BassFixture;
using BassTest::fixture;

class BassSetup : public ::testing::Test {
protected:
    void SetUp() override {
        bass::control::reset();
        bass::control::forceNullOutput(true);
    }
    void TearDown() override { bass::control::reset(); }

    // Plays the tone silently until the mixer has taken its first block, which it does only once
    // the output is open; the channel, or 0.
    static HSTREAM playUntilMixed() {
        const HSTREAM h = BASS_StreamCreateFile(0, fixture("tone.mp3").c_str(), 0, 0, 0);
        EXPECT_NE(h, 0u) << BASS_ErrorGetCode();
        EXPECT_TRUE(BASS_ChannelSetAttribute(h, BASS_ATTRIB_VOL, 0));
        EXPECT_TRUE(BASS_ChannelPlay(h, 0)) << BASS_ErrorGetCode();
        EXPECT_TRUE(BassTest::waitUntil([h] {
            const QWORD at = BASS_ChannelGetPosition(h, BASS_POS_BYTE);
            return at != QWORD(-1) && at > 0;
        })) << "the tone plays";
        return h;
    }
};

// Whether this process has loaded the sound system: PortAudio, and through it ALSA and its plugins.
bool soundSystemLoaded() {
    void* portAudio = dlopen("libportaudio.so.2", RTLD_NOW | RTLD_NOLOAD);
    if (portAudio) dlclose(portAudio);
    return portAudio != nullptr;
}

TEST_F(BassSetup, InitialisesOnceAndFreeEndsIt) {
    BASS_INFO info{};
    EXPECT_FALSE(BASS_GetInfo(&info));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
    ASSERT_TRUE(BASS_Init(-1, 48000, 0, nullptr, nullptr));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_OK);
    ASSERT_TRUE(BASS_GetInfo(&info));
    EXPECT_EQ(info.freq, 48000u);
    EXPECT_FALSE(BASS_Init(-1, 44100, 0, nullptr, nullptr));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ALREADY);
    EXPECT_TRUE(BASS_Free());
    EXPECT_FALSE(BASS_GetInfo(nullptr));
    EXPECT_FALSE(BASS_Free());
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
    EXPECT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr)) << "Init may run again after Free";
}

TEST_F(BassSetup, InitWithoutAForcedNullOutputFindsAnOutput) {
    bass::control::reset();
    ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr)) << BASS_ErrorGetCode();
    BASS_INFO info{};
    ASSERT_TRUE(BASS_GetInfo(&info));
    EXPECT_EQ(info.freq, 44100u);
    EXPECT_EQ(info.speakers, 2u);
}

// A process that only decodes (the fingerprints, the upload's checks) or has not played yet holds no
// device and has not loaded the sound system: the first play opens the output, on the device where
// there is one.
TEST_F(BassSetup, OnlyTheFirstPlayOpensTheOutput) {
    bass::control::reset();
    ASSERT_FALSE(soundSystemLoaded()) << "loaded before the test began";
    struct Step {
        const char* what;
        std::function<void()> run;
        bool opened;
    };
    const Step steps[] = {
        {"the initialisation", [] { ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr)) << BASS_ErrorGetCode(); }, false},
        {"a decode channel decoded to its end",
         [] {
             const HSTREAM h = BASS_StreamCreateFile(0, fixture("tone.mp3").c_str(), 0, 0, BASS_STREAM_DECODE);
             ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
             EXPECT_FALSE(BassTest::decodeAll(h).empty());
             BASS_StreamFree(h);
         },
         false},
        {"a channel made to play, not played",
         [] { EXPECT_NE(BASS_StreamCreateFile(0, fixture("tone.mp3").c_str(), 0, 0, 0), 0u) << BASS_ErrorGetCode(); }, false},
        {"a free and a new initialisation",
         [] {
             ASSERT_TRUE(BASS_Free());
             ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr)) << BASS_ErrorGetCode();
         },
         false},
        {"the first play", [] { playUntilMixed(); }, true},
    };
    for (const Step& step : steps) {
        step.run();
        EXPECT_EQ(soundSystemLoaded(), step.opened) << "after " << step.what;
    }
}

// The null output is chosen before the initialisation and stands in from the first play on.
TEST_F(BassSetup, AForcedNullOutputIsTakenAtTheFirstPlay) {
    std::vector<std::string> lines;
    std::mutex linesMutex;
    bass::control::setLogSink([&](const std::string& line) {
        std::lock_guard<std::mutex> lock(linesMutex);
        lines.push_back(line);
    });
    ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr));
    BASS_INFO info{};
    ASSERT_TRUE(BASS_GetInfo(&info));
    EXPECT_EQ(info.nullOutput, 0u) << "no output is open yet";
    EXPECT_EQ(info.latency, 0u);
    playUntilMixed();
    playUntilMixed();
    ASSERT_TRUE(BASS_GetInfo(&info));
    EXPECT_EQ(info.nullOutput, 1u);
    EXPECT_GT(info.latency, 0u);
    std::lock_guard<std::mutex> lock(linesMutex);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "playing through the null output"), 1) << "opened once";
    EXPECT_FALSE(soundSystemLoaded());
}

// Opening the output probes the sound system, whose libraries print every failed probe (some sixty
// lines where there is no sound card); they reach the debug lines, and standard error keeps only
// the layer's own words.
TEST_F(BassSetup, TheSoundSystemsOwnMessagesStayOffStandardError) {
    bass::control::reset();
    std::vector<std::string> debug;
    bass::control::setDebugLogSink([&](const std::string& line) { debug.push_back(line); });
    char path[] = "/tmp/bass-stderr-XXXXXX";
    const int file = mkstemp(path);
    ASSERT_GE(file, 0);
    std::fflush(stderr);
    const int saved = dup(2);
    dup2(file, 2);
    const bool initialised = BASS_Init(-1, 44100, 0, nullptr, nullptr);
    if (initialised) playUntilMixed();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::string written(4096, '\0');
    written.resize(size_t(std::max<ssize_t>(0, pread(file, written.data(), written.size(), 0))));
    close(file);
    unlink(path);
    ASSERT_TRUE(initialised) << BASS_ErrorGetCode();
    for (const char* noise : {"ALSA lib", "jack", "Jack", "Cannot connect to server"})
        EXPECT_EQ(written.find(noise), std::string::npos) << noise << " on standard error:\n" << written;
    for (const std::string& line : debug)
        EXPECT_TRUE(line.rfind("ALSA: ", 0) == 0 || line.rfind("JACK: ", 0) == 0) << line;
}

TEST_F(BassSetup, PortAudiosLoadBindsEveryFunctionOfItsTable) {
    ASSERT_EQ(bass::pa().error, "");
    EXPECT_EQ(TestSupport::unboundFunctions<bass::PortAudioFunctions>(bass::pa()), "") << "the members left null, by position";
}

TEST_F(BassSetup, InitRefusesOtherDevicesAndRates) {
    struct Row {
        int device;
        DWORD freq;
        int code;
    };
    for (const Row& r : {Row{0, 44100, BASS_ERROR_DEVICE}, Row{1, 44100, BASS_ERROR_DEVICE}, Row{-2, 44100, BASS_ERROR_DEVICE},
                         Row{-1, 0, BASS_ERROR_FREQ}, Row{-1, 4000, BASS_ERROR_FREQ}, Row{-1, 1000000, BASS_ERROR_FREQ}}) {
        EXPECT_FALSE(BASS_Init(r.device, r.freq, 0, nullptr, nullptr)) << r.device << " " << r.freq;
        EXPECT_EQ(BASS_ErrorGetCode(), r.code) << r.device << " " << r.freq;
        EXPECT_FALSE(BASS_GetInfo(nullptr));
    }
}

TEST_F(BassSetup, ConfigurationHasItsDefaultsAndKeepsWhatIsSet) {
    struct Row {
        DWORD option;
        DWORD defaultValue;
        DWORD good;
        DWORD bad;
    };
    const Row rows[] = {
        {BASS_CONFIG_NET_TIMEOUT, 5000, 60000, 0},        {BASS_CONFIG_NET_BUFFER, 5000, 2500, 0},
        {BASS_CONFIG_NET_PREBUF, 75, 25, 101},            {BASS_CONFIG_NET_READTIMEOUT, 0, 60000, 0x80000000},
        {BASS_CONFIG_DEV_DEFAULT, 0, 1, 2},               {BASS_CONFIG_AAC_PRESCAN, 1, 0, 2},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(BASS_GetConfig(r.option), r.defaultValue) << r.option;
        EXPECT_TRUE(BASS_SetConfig(r.option, r.good)) << r.option;
        EXPECT_EQ(BASS_GetConfig(r.option), r.good) << r.option;
        EXPECT_FALSE(BASS_SetConfig(r.option, r.bad)) << r.option;
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM) << r.option;
        EXPECT_EQ(BASS_GetConfig(r.option), r.good) << "a refused value changes nothing: " << r.option;
    }
    // The configuration belongs to the process, not to one initialisation.
    ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr));
    ASSERT_TRUE(BASS_Free());
    EXPECT_EQ(BASS_GetConfig(BASS_CONFIG_NET_PREBUF), 25u);
}

TEST_F(BassSetup, UnknownOptionsFailAsTheCallerRequires) {
    for (DWORD option : {35u, 0u, 13u, BASS_CONFIG_NET_PROXY, 0x10703u}) {
        EXPECT_EQ(BASS_GetConfig(option), 0xFFFFFFFFu) << option;
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLTYPE) << option;
        EXPECT_FALSE(BASS_SetConfig(option, 1)) << option;
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLTYPE) << option;
    }
    EXPECT_FALSE(BASS_SetConfigPtr(BASS_CONFIG_NET_TIMEOUT, "1"));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLTYPE);
}

TEST_F(BassSetup, ProxyTextIsCheckedBeforeItIsKept) {
    struct Row {
        const char* text;
        bool accepted;
    };
    const Row rows[] = {
        {"proxy.tarsek.com", true},       {"proxy.tarsek.com:8080", true}, {"user:secret@proxy.tarsek.com:3128", true},
        {"user@proxy.tarsek.com:", true}, {"[::1]:8080", true},            {"", true},
        {":8080", false},                 {"user@", false},                {"proxy.tarsek.com:80a", false},
        {"proxy.tarsek.com:70000", false}, {"proxy tarsek.com", false},    {"@proxy.tarsek.com", false},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(BASS_SetConfigPtr(BASS_CONFIG_NET_PROXY, r.text) != 0, r.accepted) << r.text;
        if (!r.accepted) {
            EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM) << r.text;
        }
    }
    EXPECT_TRUE(BASS_SetConfigPtr(BASS_CONFIG_NET_PROXY, nullptr)) << "null means no proxy";
}

TEST_F(BassSetup, PluginsAreBuiltInAndDescribeTheirFormats) {
    struct Row {
        const char* name;
        std::vector<DWORD> ctypes;
        const char* someFilter;
    };
    const Row rows[] = {
        {"bassflac.dll", {BASS_CTYPE_STREAM_FLAC}, "*.flac"},
        {"basswma.dll", {BASS_CTYPE_STREAM_WMA, BASS_CTYPE_STREAM_WMA_MP3}, "*.wma"},
        {"bass_aac.dll", {BASS_CTYPE_STREAM_AAC, BASS_CTYPE_STREAM_MP4}, "*.m4a;*.m4b;*.mp4"},
        {"bass_alac.dll", {BASS_CTYPE_STREAM_ALAC}, "*.m4a"},
        {"bassopus.dll", {BASS_CTYPE_STREAM_OPUS}, "*.opus"},
    };
    std::vector<HPLUGIN> handles;
    for (const Row& r : rows) {
        HPLUGIN h = BASS_PluginLoad(r.name, 0);
        ASSERT_NE(h, 0u) << r.name;
        EXPECT_EQ(BASS_PluginLoad(r.name, 0), h) << "a name already loaded answers its handle";
        handles.push_back(h);
        const BASS_PLUGININFO* info = BASS_PluginGetInfo(h);
        ASSERT_NE(info, nullptr) << r.name;
        ASSERT_EQ(info->formatc, r.ctypes.size()) << r.name;
        bool filterFound = false;
        for (DWORD i = 0; i < info->formatc; ++i) {
            EXPECT_EQ(info->formats[i].ctype, r.ctypes[i]) << r.name;
            EXPECT_STRNE(info->formats[i].name, "");
            // Every filter is ";"-joined "*.ext" patterns.
            std::string exts = info->formats[i].exts;
            EXPECT_EQ(exts.rfind("*.", 0), 0u) << exts;
            EXPECT_EQ(exts.find(";;"), std::string::npos) << exts;
            filterFound = filterFound || exts.find(r.someFilter) != std::string::npos;
        }
        EXPECT_TRUE(filterFound) << r.name;
    }
    std::sort(handles.begin(), handles.end());
    EXPECT_EQ(std::unique(handles.begin(), handles.end()), handles.end()) << "each plug-in has its own handle";
}

TEST_F(BassSetup, OnlyTheBuiltInPluginNamesLoad) {
    struct Row {
        const char* name;
        DWORD flags;
        int code;
    };
    for (const Row& r : {Row{"bassmidi.dll", 0, BASS_ERROR_FILEOPEN}, Row{"plugins/bassflac.dll", 0, BASS_ERROR_FILEOPEN},
                         Row{"bassflac", 0, BASS_ERROR_FILEOPEN}, Row{"", 0, BASS_ERROR_FILEOPEN},
                         Row{"bassflac.dll", BASS_UNICODE, BASS_ERROR_ILLPARAM}, Row{nullptr, 0, BASS_ERROR_ILLPARAM}}) {
        EXPECT_EQ(BASS_PluginLoad(r.name, r.flags), 0u) << (r.name ? r.name : "null");
        EXPECT_EQ(BASS_ErrorGetCode(), r.code) << (r.name ? r.name : "null");
    }
    EXPECT_EQ(BASS_PluginGetInfo(12345678), nullptr);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
}

TEST_F(BassSetup, AFormatNeedsItsPluginLoadedInTheProcess) {
    struct Row {
        const char* file;
        const char* plugin;
    };
    const Row rows[] = {{"tone.flac", "bassflac.dll"}, {"tone.wma", "basswma.dll"},     {"tone-mp3.wma", "basswma.dll"},
                        {"tone.aac", "bass_aac.dll"},  {"tone-aac.m4a", "bass_aac.dll"}, {"tone-alac.m4a", "bass_alac.dll"},
                        {"tone.opus", "bassopus.dll"}};
    ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr));
    for (const Row& r : rows) {
        const std::string path = fixture(r.file);
        EXPECT_EQ(BASS_StreamCreateFile(0, path.c_str(), 0, 0, BASS_STREAM_DECODE), 0u) << r.file;
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM) << r.file;
    }
    // The formats the library plays without a plug-in.
    for (const char* file : {"tone.mp3", "tone.mp2", "tone.ogg", "tone.wav", "tone.aiff"}) {
        HSTREAM h = BASS_StreamCreateFile(0, fixture(file).c_str(), 0, 0, BASS_STREAM_DECODE);
        EXPECT_NE(h, 0u) << file << " " << BASS_ErrorGetCode();
        BASS_StreamFree(h);
    }
    for (const Row& r : rows) {
        HPLUGIN plugin = BASS_PluginLoad(r.plugin, 0);
        HSTREAM h = BASS_StreamCreateFile(0, fixture(r.file).c_str(), 0, 0, BASS_STREAM_DECODE);
        ASSERT_NE(h, 0u) << r.file << " " << BASS_ErrorGetCode();
        BASS_CHANNELINFO info{};
        ASSERT_TRUE(BASS_ChannelGetInfo(h, &info));
        EXPECT_EQ(info.plugin, plugin) << r.file;
        BASS_StreamFree(h);
    }
}

TEST_F(BassSetup, ErrorCodesBelongToTheCallingThread) {
    ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr));
    int first = -100, second = -100;
    // Each thread reads its code only after both have failed.
    std::atomic<int> failed{0};
    auto bothFailed = [&] {
        ++failed;
        EXPECT_TRUE(BassTest::waitUntil([&] { return failed == 2; })) << "the other thread's failure";
    };
    std::thread a([&] {
        BASS_ChannelPlay(987654, 0);   // a handle never given out
        bothFailed();
        first = BASS_ErrorGetCode();
    });
    std::thread b([&] {
        BASS_StreamCreateFile(0, fixture("missing.mp3").c_str(), 0, 0, 0);
        bothFailed();
        second = BASS_ErrorGetCode();
    });
    a.join();
    b.join();
    EXPECT_EQ(first, BASS_ERROR_HANDLE);
    EXPECT_EQ(second, BASS_ERROR_FILEOPEN);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_OK) << "this thread's last call succeeded";
}

// Each injectable failure makes its call fail with the code asked for, and only that call.
class InjectedFailure : public BassFixture {};

TEST_F(InjectedFailure, EveryRowFailsWithItsCode) {
    const std::string mp3 = fixture("tone.mp3");
    BassTest::SyncLog& log = syncLog();
    auto stream = [&] { return BASS_StreamCreateFile(0, mp3.c_str(), 0, 0, 0); };
    struct Row {
        const char* what;
        std::function<void()> inject;
        std::function<bool()> fails;
        int code;
    };
    const Row rows[] = {
        {"PluginLoad", [] { bass::control::failPluginLoad("bassopus.dll", BASS_ERROR_VERSION); },
         [] { return BASS_PluginLoad("bassopus.dll", 0) == 0; }, BASS_ERROR_VERSION},
        {"PluginGetInfo", [] { bass::control::failPluginInfo(BASS_ERROR_NOTAVAIL); },
         [] { return BASS_PluginGetInfo(BASS_PluginLoad("bassflac.dll", 0)) == nullptr; }, BASS_ERROR_NOTAVAIL},
        {"StreamCreateFile", [] { bass::control::failStreamCreate(BASS_ERROR_MEM); }, [&] { return stream() == 0; },
         BASS_ERROR_MEM},
        {"ChannelPlay", [] { bass::control::failNextPlay(); }, [&] { return !BASS_ChannelPlay(stream(), 0); },
         BASS_ERROR_BUFLOST},
        {"ChannelSetSync", [] { bass::control::failSync(BASS_SYNC_STALL, BASS_ERROR_UNKNOWN); },
         [&] { return BASS_ChannelSetSync(stream(), BASS_SYNC_STALL, 0, &BassTest::SyncLog::proc, &log) == 0; },
         BASS_ERROR_UNKNOWN},
        {"ChannelBytes2Seconds", [] { bass::control::failBytes2Seconds(BASS_ERROR_HANDLE); },
         [&] { return BASS_ChannelBytes2Seconds(stream(), 176400) < 0; }, BASS_ERROR_HANDLE},
        {"StreamFree", [] { bass::control::failStreamFree(BASS_ERROR_UNKNOWN); }, [&] { return !BASS_StreamFree(stream()); },
         BASS_ERROR_UNKNOWN},
        {"Init", [] { BASS_Free(); bass::control::failInit(BASS_ERROR_DRIVER); },
         [] { return !BASS_Init(-1, 44100, 0, nullptr, nullptr); }, BASS_ERROR_DRIVER},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        r.inject();
        EXPECT_TRUE(r.fails());
        EXPECT_EQ(BASS_ErrorGetCode(), r.code);
        // Without the injection the same call succeeds.
        TearDown();
        SetUp();
        if (std::string(r.what) == "Init") BASS_Free();
        EXPECT_FALSE(r.fails()) << BASS_ErrorGetCode();
    }
}

TEST_F(InjectedFailure, OptionThirtyFiveAnswersAsADifferentBuildWould) {
    bass::control::answerConfig35(7);
    EXPECT_EQ(BASS_GetConfig(35), 7u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_OK);
    bass::control::answerConfig35(std::nullopt);
    EXPECT_EQ(BASS_GetConfig(35), 0xFFFFFFFFu);
}

TEST_F(InjectedFailure, ALostBufferFailsOnlyTheNextPlay) {
    HSTREAM h = BASS_StreamCreateFile(0, fixture("tone.mp3").c_str(), 0, 0, 0);
    ASSERT_NE(h, 0u);
    bass::control::failNextPlay();
    EXPECT_FALSE(BASS_ChannelPlay(h, 0));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_BUFLOST);
    EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_STOPPED);
    EXPECT_TRUE(BASS_ChannelPlay(h, 0));
    EXPECT_NE(BASS_ChannelIsActive(h), BASS_ACTIVE_STOPPED);
}

}  // namespace
