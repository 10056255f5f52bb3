// The page's "Core" module bound into a script context of this process, as the web application in
// a renderer reaches it: its nested objects, what each call sends to the browser process or
// changes in the process-wide objects it publishes, the file questions it answers, and the
// answers of the browser that come back to the page as signals.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <string>
#include <vector>

#include "Util/TempHomeAndLogLines.h"
#include "ipc/AppFeatures.h"
#include "Util/src/Globalization.h"
#include "ipc/CustomerInfo.h"
#include "support/FakeBrowser.h"
#include "app/Gpu.h"
#include "ipc/Internationalization.h"
#include "ipc/ProcessMessageRouter.h"
#include "ipc/ProcessMessageUtil.h"
#include "ipc/ProcessType.h"
#include "bridge/Core.h"
#include "support/PageScriptFixture.h"
#include "platform/win32/registry/Registry.h"

using namespace Vorlyn;

namespace {

// Page scripts run in this process against a module bound as "Core", and what the module sends
// lands in the fake browser's `sent` list, where the helpers read it. The other direction goes
// through receive(), which gives the router a message as if the browser process had sent it. The
// router, the process type and the registry file are process-wide, so SetUp points them at this
// test and TearDown has to put them back.
class CoreModule : public Fixture::PageScriptTest {
protected:
    void SetUp() override {
        // Reading every member of the page's object reads the helper flag, which writes it when absent.
        ASSERT_TRUE(registryFolder.isValid());
        Win32::setUserRegistryFile(registryFolder.filePath(QStringLiteral("registry")).toStdString());
        // Set before the module is created, so that it starts in a process that counts as a
        // renderer.
        setProcessType(L"renderer");
        ProcessMessageRouter::instance().setBrowser(browser);
        Fixture::PageScriptTest::SetUp();
        // The factory hands out an empty reference, so these tests run without any desktop
        // services behind the module.
        core = Api::Core::create([] { return CefRefPtr<ExternalDesktopServices>(); });
        bind("Core", core.get());
    }
    // Undoes SetUp from the inside out: the page goes first, then the module, and only then the
    // router's browser and the process type they worked with. The router gets the same browser
    // that SetUp gave it.
    void TearDown() override {
        Fixture::PageScriptTest::TearDown();
        core = nullptr;
        ProcessMessageRouter::instance().clearBrowser(browser);
        setProcessType(L"browser");
        Win32::setUserRegistryFile("");
    }

    // The names of the messages sent so far, in order; forgets them.
    std::vector<std::string> sentNames() {
        std::vector<std::string> names;
        for (const auto& [target, message] : browser->sent)
            names.push_back(message->GetName().ToString());
        // Emptying the list makes each call report only what was sent since the last one. A test
        // that also wants payloads must therefore call payloadOf() first, as afterwards there is
        // nothing left to search.
        browser->sent.clear();
        return names;
    }
    // The payload of the last message of that name sent so far; empty without one.
    QVariantMap payloadOf(const std::string& name) {
        QVariantMap payload;
        for (const auto& [target, message] : browser->sent)
            if (message->GetName().ToString() == name) {
                // The loop runs on to the end, so a later message of the same name replaces an
                // earlier one. Without the clear, keys that only the earlier payload had would
                // stay in the result.
                payload.clear();
                CefDictionaryValueToQtVariantMap(getMessagePayload(message->GetArgumentList()), payload);
            }
        return payload;
    }
    // Returns the router's answer, which is true when the message was handled and false when it
    // was not.
    bool receive(CefRefPtr<CefProcessMessage> message) {
        return ProcessMessageRouter::instance().OnProcessMessageReceived(browser, PID_BROWSER, message);
    }

    // Belongs to the test object, so the folder with the registry file is still there during
    // TearDown and is removed afterwards.
    QTemporaryDir registryFolder;
    CefRefPtr<Fixture::FakeBrowser> browser = new Fixture::FakeBrowser(9);
    CefRefPtr<Api::Core> core;
};

TEST_F(CoreModule, ThePageSeesTheNestedObjectsInOrderAndNoUpdater) {
    // Signals are objects too, so those with a `connect` function are filtered out and only the
    // nested objects remain. Object.keys keeps the order in which the members were defined, which
    // makes the joined text a check of the order as well.
    EXPECT_EQ(run("Object.keys(Core).filter(function (k) {"
                  "  return typeof Core[k] === 'object' && typeof Core[k].connect !== 'function'; }).join()"),
              "Menu,MessageQueue,Dialogs,Window,AuthCookies");
    // `in` asks whether the member exists at all; a member that was present but undefined would
    // still give true here.
    EXPECT_EQ(run("['Updater' in Core, typeof Core.signalReadyToFinishUpdate.connect,"
                  " typeof Core.AuthCookies.signalAuthCookiesSet.connect].join()"),
              "false,function,function");
}

// One page call per row and what it sent to the browser process, by message name and payload.
TEST_F(CoreModule, ForwardingCallsSendTheirMessagesToTheBrowser) {
    // Only the last segment of the path from initializeUpdate is compared, since its folder is not
    // fixed by the test: splitting at "/" and taking the last part leaves "Updater.exe". The
    // "true" after the comma is the answer of finishUpdateInstallation.
    EXPECT_EQ(run("Core.changeTaskbarUI('Not Playing');"
                  "Core.setPlaybackCommandStrings({play: 'Play', next: 'Next'});"
                  "Core.prepareUpdate('/tmp/Updater.exe');"
                  "[Core.initializeUpdate().split('/').pop(), Core.finishUpdateInstallation()].join()"),
              "Updater.exe,true");
    EXPECT_EQ(payloadOf("PlayToggle_NativePlaybackController"),
              (QVariantMap{{"playState", QStringLiteral("Not Playing")}}));
    // A script object inside the arguments arrives as a nested map. QVariantMap sorts its keys, so
    // "next" before "play" says nothing about the order the page used.
    EXPECT_EQ(payloadOf("PlaybackCommandStrings_NativePlaybackController"),
              (QVariantMap{{"commands", QVariantMap{{"next", QStringLiteral("Next")}, {"play", QStringLiteral("Play")}}}}));
    EXPECT_EQ(payloadOf("PrepareUpdate_UpdateInstaller").value("path"), QStringLiteral("/tmp/Updater.exe"));
    EXPECT_TRUE(payloadOf("InitializeUpdate_UpdateInstaller").value("path").toString().endsWith("/Updater.exe"));
    // Five page calls give five messages in the order of the calls. This has to follow the payload
    // checks because sentNames() empties the list.
    EXPECT_EQ(sentNames(), (std::vector<std::string>{
                               "PlayToggle_NativePlaybackController", "PlaybackCommandStrings_NativePlaybackController",
                               "PrepareUpdate_UpdateInstaller", "InitializeUpdate_UpdateInstaller",
                               "RunUpdate_UpdateInstaller"}));

    // The module's reset, as the binding manager's shutdown calls it.
    core->shutdown();
    // The list was emptied just above, so the one name here comes from the shutdown alone.
    EXPECT_EQ(sentNames(), std::vector<std::string>{"Reset_MenuManager"});
}

TEST_F(CoreModule, TheBrowsersAnswersReachThePageAsCoreSignals) {
    // `heard` is a global of the page and outlives this script, so the last run() can read what
    // the handlers collected in between.
    run("var heard = [];"
        "Core.signalReadyToFinishUpdate.connect(function (s) { heard.push('update ' + s); });"
        "Core.AuthCookies.signalAuthCookiesSet.connect(function (s) { heard.push('cookies ' + s); });");
    CefRefPtr<CefProcessMessage> prepared = CefProcessMessage::Create("UpdatePrepared_UpdaterProxy");
    CefRefPtr<CefDictionaryValue> payload = CefDictionaryValue::Create();
    payload->SetBool("status", true);
    // This answer carries a dictionary as argument 0 with the value under "status", unlike the
    // cookie answer below, whose boolean is itself the argument.
    prepared->GetArgumentList()->SetDictionary(0, payload);
    EXPECT_TRUE(receive(prepared));

    // Builds the answer with as many boolean arguments as there are values, so that wrong argument
    // counts can be tried too.
    const auto cookiesSet = [](std::vector<bool> values) {
        CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create("SetAuthCookiesComplete_AuthCookiesManagerProxy");
        for (size_t i = 0; i < values.size(); ++i)
            message->GetArgumentList()->SetBool(int(i), values[i]);
        return message;
    };
    EXPECT_TRUE(receive(cookiesSet({false})));
    EXPECT_TRUE(receive(cookiesSet({true})));
    EXPECT_FALSE(receive(cookiesSet({}))) << "no argument: unhandled";
    EXPECT_FALSE(receive(cookiesSet({true, true}))) << "two arguments: unhandled";
    // Five messages went in and three entries came out: the ones with no argument and with two
    // were not only reported as unhandled, they also raised no signal.
    EXPECT_EQ(run("heard.join()"), "update true,cookies false,cookies true");
}

// The URL and the cookies stand directly in the argument list; a non-ASCII value stays the text
// the page gave.
TEST_F(CoreModule, SetAuthCookiesSendsTheUrlAndTheCookieList) {
    // The doubled backslash leaves the escape for the script engine to read, so the value does not
    // depend on the encoding of this source file. The second cookie is an empty object and the
    // second call has an empty list, to show that neither is dropped.
    run("Core.AuthCookies.setAuthCookies('https://www.tarsek.com/', [{name: 'session', value: 'd\\u00e9mo',"
        " secure: true}, {}]); Core.AuthCookies.setAuthCookies('https://www.tarsek.com/', [])");
    ASSERT_EQ(browser->sent.size(), 2u);
    for (const auto& [target, message] : browser->sent) {
        EXPECT_EQ(target, PID_BROWSER);
        EXPECT_EQ(message->GetName().ToString(), "SetAuthCookies_AuthCookiesManager");
        CefRefPtr<CefListValue> arguments = message->GetArgumentList();
        ASSERT_EQ(arguments->GetSize(), 2u);
        EXPECT_EQ(arguments->GetString(0).ToString(), "https://www.tarsek.com/");
        EXPECT_EQ(arguments->GetType(1), VTYPE_LIST);
    }
    CefRefPtr<CefListValue> cookies = browser->sent[0].second->GetArgumentList()->GetList(1);
    ASSERT_EQ(cookies->GetSize(), 2u);
    // Compared as UTF-16, where the accented letter is one unit; text decoded with the wrong
    // encoding on the way would differ.
    EXPECT_EQ(cookies->GetDictionary(0)->GetString("value").ToString16(), u"d\u00e9mo");
    EXPECT_TRUE(cookies->GetDictionary(0)->GetBool("secure"));
    // An empty object keeps its place in the list as an empty dictionary.
    EXPECT_EQ(cookies->GetDictionary(1)->GetSize(), 0u);
    EXPECT_EQ(browser->sent[1].second->GetArgumentList()->GetList(1)->GetSize(), 0u);
}

TEST_F(CoreModule, CustomerInfoIsReadFromIdAndPublished) {
    Fixture::LineCatcher log;
    run("Core.setCustomerInfo({id: 'TSKCUSTOMER1', marketplace: 'TSKMARKET0001', premiumAccount: true,"
        " nuvexMusicEligible: false, maxTrackCount: '250'})");
    CustomerInfo::State state = CustomerInfo::instance().state();
    EXPECT_EQ(state.customerId, "TSKCUSTOMER1");
    EXPECT_EQ(state.marketplaceId, "TSKMARKET0001");
    EXPECT_EQ(state.deviceId, "") << "no \"did\": no device id";
    EXPECT_TRUE(state.premiumAccount);
    EXPECT_FALSE(state.nuvexMusicEligible);
    EXPECT_EQ(state.maxTrackCount, 250) << "digits in a text are the number";
    // Several fields changed in one call, yet the state is published once.
    EXPECT_EQ(sentNames(), std::vector<std::string>{"CrossProcessObject_CustomerInfo"});
    EXPECT_TRUE(log.any("customerId: TSKCUSTOMER1"));
    EXPECT_TRUE(log.any("marketplace: TSKMARKET0001"));

    // The same again changes nothing and sends nothing; an empty id signs out.
    run("Core.setCustomerInfo({id: 'TSKCUSTOMER1', marketplace: 'TSKMARKET0001', premiumAccount: true,"
        " maxTrackCount: 250})");
    // The second call leaves out nuvexMusicEligible, which reads as false, and gives 250 as a
    // number instead of a text. Both come to the stored values, so the state is equal and nothing
    // is published.
    EXPECT_TRUE(sentNames().empty());
    run("Core.setCustomerInfo({did: 'device-2'})");
    state = CustomerInfo::instance().state();
    EXPECT_EQ(state.customerId, CustomerInfo::kNotSignedIn);
    EXPECT_EQ(state.marketplaceId, "TSKMARKET0001") << "an empty marketplace keeps the stored one";
    EXPECT_EQ(state.deviceId, "device-2");
    // A missing count is not kept as the marketplace is: it falls from 250 to 0.
    EXPECT_EQ(state.maxTrackCount, 0);
}

TEST_F(CoreModule, FeaturesKeepOnlyKnownNamesAndAnEmptyMapClearsThem) {
    Fixture::LineCatcher log;
    run("Core.setAvailableFeatures({LYRICS_FEATURE_ID: true, NOT_A_FEATURE: true, DISCOVER_ARTIST: 0})");
    // The number 0 is stored as false, and the unknown name leaves no entry.
    EXPECT_EQ(AppFeatures::featureMap(), (AppFeatures::FeatureMap{{AppFeatures::LYRICS_FEATURE_ID, true},
                                                                  {AppFeatures::DISCOVER_ARTIST, false}}));
    EXPECT_TRUE(log.any("Unrecognized feature: NOT_A_FEATURE was set to: 1")) << log.lines.join('\n').toStdString();
    EXPECT_EQ(sentNames(), std::vector<std::string>{"CrossProcessObject_AppFeatures"});

    run("Core.setAvailableFeatures({})");
    EXPECT_TRUE(AppFeatures::featureMap().empty());
    // Clearing is a change like any other and is published, so the browser process learns of it
    // too.
    EXPECT_EQ(sentNames(), std::vector<std::string>{"CrossProcessObject_AppFeatures"});
}

TEST_F(CoreModule, DomainAndLocaleArePublishedToTheBrowser) {
    Fixture::LineCatcher log;
    run("Core.startUpDomain('www.tarsek.co.uk'); Core.changeLanguage('en_GB')");
    const Internationalization::State state = Internationalization::instance().state();
    EXPECT_EQ(state.currentDomain, Foundation::WString(L"www.tarsek.co.uk"));
    EXPECT_EQ(state.currentLocale, Globalization::GetLocaleFromString(L"en_GB"));
    // Each of the two calls publishes the object on its own, hence the same name twice.
    EXPECT_EQ(sentNames(), (std::vector<std::string>{"CrossProcessObject_Internationalization",
                                                     "CrossProcessObject_Internationalization"}));
    EXPECT_TRUE(log.any("Received startup domain from the web app: www.tarsek.co.uk"));
    EXPECT_TRUE(log.any("Received locale from the web app: en_GB"));
    // The object is shared by the whole process, so without this the British values would stay in
    // place for the tests that run after this one.
    run("Core.startUpDomain('www.tarsek.com'); Core.changeLanguage('en_US')");
}

TEST_F(CoreModule, FileQuestionsAnswerForTheFileSystem) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString file = folder.filePath("track.mp3");
    // Opening for writing creates the file, and the temporary QFile closes it at the end of the
    // statement, leaving an empty track.mp3.
    QFile(file).open(QIODevice::WriteOnly);
    const std::string f = file.toStdString(), d = folder.path().toStdString(), missing = f + ".missing";
    // The paths are pasted into the script between single quotes. In the large size row, 2^62 +
    // 2^32 is exact as a script number and its low 32 bits are all zero, so a size cut to 32 bits
    // would ask for 0 bytes and answer "true".
    const struct {
        std::string call;
        std::string answer;
    } cases[] = {
        {"Core.fileExists('" + f + "')", "true"},
        {"Core.fileExists('" + d + "')", "true"},
        {"Core.fileExists('" + missing + "')", "false"},
        {"Core.isDirectory('" + d + "')", "true"},
        {"Core.isDirectory('" + f + "')", "false"},
        {"Core.isDirectoryWritable('" + d + "')", "true"},
        {"Core.sufficientDiskSpaceForFile('" + f + "', 0)", "true"},
        // Beyond 32 bits: a size that wrapped would ask for almost nothing.
        {"Core.sufficientDiskSpaceForFile('" + f + "', Math.pow(2, 62) + Math.pow(2, 32))", "false"},
        // No directory is named, so nothing is listed, not even the working folder's files.
        {"JSON.stringify(Core.browseForFilesInDirectory(true))", "[]"},
        {"JSON.stringify(Core.browseForFilesInDirectory(false, ['*.mp3']))", "[]"},
        {"typeof Core.timeSinceAppStart() + ' ' + /^[0-9]+$/.test(Core.timeSinceAppStart())", "string true"},
        {"JSON.stringify(Core.readQLRSettings())", "{}"},
    };
    const QString workingFolder = QDir::currentPath();
    // The working folder now holds track.mp3, so a listing that fell back to it would return that
    // file instead of "[]".
    QDir::setCurrent(folder.path());
    for (const auto& c : cases)
        EXPECT_EQ(run("String(" + c.call + ")"), c.answer) << c.call;
    // Put back before `folder` is deleted at the end of the test. The loop uses EXPECT, which
    // carries on after a failure, so this line is still reached.
    QDir::setCurrent(workingFolder);
}

TEST_F(CoreModule, PropertiesReadAndWriteTheStoredFlags) {
    // SetUp gave the registry a file in a new folder, so no flag stored by an earlier test or run
    // decides this answer.
    EXPECT_EQ(run("String(Core.backgroundHelperEnabled)"), "true") << "absent reads as on";
    run("Core.backgroundHelperEnabled = false");
    EXPECT_EQ(run("String(Core.backgroundHelperEnabled)"), "false");
    run("Core.backgroundHelperEnabled = true");
    EXPECT_EQ(run("String(Core.backgroundHelperEnabled)"), "true");

    run("Core.gpuRenderingEnabled = false");
    // Checked on both sides: the page's write has to reach Gpu in the process, and the page's own
    // getter has to agree with it.
    EXPECT_FALSE(Gpu::isEnabled());
    EXPECT_EQ(run("String(Core.gpuRenderingEnabled)"), "false");
    run("Core.gpuRenderingEnabled = true");
    EXPECT_TRUE(Gpu::isEnabled());
}

}  // namespace
