// The browser's network switches reach a renderer's command line, and from there the audio
// library's configuration, so that URL streams go where the page's own loads go.
#include <gtest/gtest.h>

#include "audio/NetworkSwitches.h"
#include "bass/BassControl.h"
#include "bass/Overrides.h"
#include "support/RecordCatcher.h"

using namespace Vorlyn;

namespace {

CefRefPtr<CefCommandLine> commandLine(std::vector<const char*> words) {
    CefRefPtr<CefCommandLine> line = CefCommandLine::CreateCommandLine();
    words.insert(words.begin(), "tarsek-music");
    line->InitFromArgv(static_cast<int>(words.size()), words.data());
    return line;
}

TEST(NetworkSwitches, TheBrowsersSwitchesReachTheAudioLibraryThroughTheRenderersCommandLine) {
    CefRefPtr<CefCommandLine> browser = commandLine(
        {"--host-resolver-rules=MAP *.tarsek.com 127.0.0.1:8443, FROB x, MAP gone.tarsek.de ~NOTFOUND",
         "--extra-ca-file=/run/test-ca.pem", "--lang=de", "--killAll"});
    CefRefPtr<CefCommandLine> renderer = commandLine({"--type=renderer"});
    Audio::forwardNetworkSwitches(browser, renderer);
    EXPECT_EQ(renderer->GetSwitchValue("host-resolver-rules").ToString(), browser->GetSwitchValue("host-resolver-rules").ToString());
    EXPECT_EQ(renderer->GetSwitchValue("extra-ca-file").ToString(), "/run/test-ca.pem");
    EXPECT_FALSE(renderer->HasSwitch("lang")) << "only the network switches are handed on";
    EXPECT_FALSE(renderer->HasSwitch("killAll"));

    TestSupport::RecordCatcher records;
    Audio::applyNetworkSwitches(renderer);
    const bass::NetConfig config = bass::Overrides::instance().netConfig();
    EXPECT_EQ(config.extraCaFile, "/run/test-ca.pem");
    ASSERT_EQ(config.hostRules.size(), 2u) << "the unreadable rule is left out, the others hold";
    EXPECT_EQ(config.hostRules[0].port, 8443);
    EXPECT_EQ(config.hostRules[1].type, HostRules::ResolverRule::NotFound);
    const auto skipped = records.events(QStringLiteral("hostResolverRuleSkipped"));
    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_EQ(skipped.front().level(), Logging::Warning);

    // A renderer started without the switches (a user's start) leaves the library's defaults.
    CefRefPtr<CefCommandLine> plain = commandLine({"--type=renderer"});
    Audio::forwardNetworkSwitches(commandLine({"--lang=de"}), plain);
    Audio::applyNetworkSwitches(plain);
    EXPECT_TRUE(bass::Overrides::instance().netConfig().hostRules.empty());
    EXPECT_TRUE(bass::Overrides::instance().netConfig().extraCaFile.empty());
    bass::control::reset();
}

}  // namespace
