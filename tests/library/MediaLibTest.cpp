// The media library's module: its members as the page finds them, the default music folder and the
// external music sources.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMetaMethod>

#include <memory>

#include "LibraryTestSupport.h"
#include "Util/TempHomeAndLogLines.h"
#include "Util/src/Storage.h"
#include "app/RenderProcess.h"
#include "library/MediaLib.h"
#include "library/MediaScanHandler.h"
#include "platform/win32/registry/MachineRegistry.h"
#include "platform/win32/com/MediaPlayer.h"

using namespace Vorlyn;

namespace {

class MediaLibTest : public ::testing::Test {
protected:
    // The application object has to exist before the test body creates QObjects and waits for
    // queued results.
    void SetUp() override { LibraryTest::application(); }

    // Each test gets its own fixture object, so settings, music and storage written under this
    // home do not carry over to the next test.
    Fixture::TempHome home;
};

}  // namespace

TEST_F(MediaLibTest, HoldsItsMembersUnderTheirPageNamesInOrder) {
    CefRefPtr<Api::MediaLib> lib = Api::MediaLib::create();
    EXPECT_EQ(lib->objectName(), "MediaLib");
    QStringList names;
    // children() lists objects in the order they were added to the parent, so comparing whole
    // lists checks the order as well as the names.
    for (const QObject* child : lib->children()) names << child->objectName();
    EXPECT_EQ(names, QStringList({"WMP", "CDTOC", "MediaScanHandler", "RemoteLibraryScanHandler", "Fingerprinter",
                                  "iTunes"}));

    const QMetaObject* meta = lib->metaObject();
    EXPECT_STREQ(meta->className(), "Vorlyn::Api::MediaLib");
    QStringList methods;
    // Starting at methodOffset() skips what the base classes declare, and the access test drops
    // slots that are not public, which leaves the public methods this class adds itself.
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i)
        if (meta->method(i).access() == QMetaMethod::Public) methods << meta->method(i).methodSignature();
    EXPECT_EQ(methods, QStringList({"defaultMusicPath()", "getExternalMusicSources()"}));
}

TEST_F(MediaLibTest, ListsTheInstalledExternalSourcesITunesFirst) {
    struct Case {
        const char* name;
        bool iTunes;
        bool player;
        QStringList expected;
    } const cases[] = {
        {"neither", false, false, {}},
        {"iTunes only", true, false, {"iTunes"}},
        {"the media player only", false, true, {"Windows Media Player"}},
        {"both", true, true, {"iTunes", "Windows Media Player"}},
    };
    for (const Case& c : cases) {
        // Keys and player are made inside the loop, so what one case installs is gone before the
        // next case looks for its sources.
        Win32::ScopedMachineKeys keys;
        if (c.iTunes) keys.addKey(L"SOFTWARE\\Clients\\Media\\iTunes");
        std::unique_ptr<Win32::ScopedMediaPlayer> player;
        if (c.player) player = std::make_unique<Win32::ScopedMediaPlayer>(Win32::MediaPlayerSetup{});
        CefRefPtr<Api::MediaLib> lib = Api::MediaLib::create();
        LibraryTest::RecordCatcher log;
        EXPECT_EQ(lib->getExternalMusicSources(), c.expected) << c.name;
        // The log must agree with the list: one event for a source that is present and none for
        // one that is absent, so "both" expects one of each.
        EXPECT_EQ(log.events("iTuneSourceAvailable").size(), c.iTunes ? 1u : 0u) << c.name;
        EXPECT_EQ(log.events("wmpSourceAvailable").size(), c.player ? 1u : 0u) << c.name;
        for (const auto& event : log.of("MediaLib")) EXPECT_EQ(event.level(), Logging::Info) << c.name;
    }
}

TEST_F(MediaLibTest, TheDefaultMusicFolderIsTheEarlierDownloadersWhileItExists) {
    const QString settingsFile = home.path() + "/AppData/Roaming/Tarsek/Quillon/Settings.xml";
    const QString kept = home.path() + "/Kept Music";
    ASSERT_TRUE(QDir().mkpath(kept));
    struct Case {
        const char* name;
        bool renderer;
        QByteArray settings;  // the file's settings; no file when empty
        QString expected;     // empty: the product's music folder
    } const cases[] = {
        {"an existing folder", true, "<setting key=\"MusicDirectory\">" + kept.toUtf8() + "</setting>", kept},
        {"a folder that does not exist", true, "<setting key=\"MusicDirectory\">" + kept.toUtf8() + "/Gone</setting>", ""},
        {"an empty setting", true, "<setting key=\"MusicDirectory\"></setting>", ""},
        {"another setting only", true, "<setting key=\"Other\">" + kept.toUtf8() + "</setting>", ""},
        {"no settings file", true, "", ""},
        {"outside a renderer", false, "<setting key=\"MusicDirectory\">" + kept.toUtf8() + "</setting>", ""},
    };
    for (const Case& c : cases) {
        // Without this the file of the case before would still be there for "no settings file",
        // which writes none.
        QFile::remove(settingsFile);
        if (!c.settings.isEmpty()) {
            ASSERT_TRUE(QDir().mkpath(home.path() + "/AppData/Roaming/Tarsek/Quillon"));
            QFile file(settingsFile);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Settings>\n" + c.settings + "</Settings>\n");
        }
        // Only the existence of this object differs between "an existing folder" and "outside a
        // renderer": both write the same setting, yet the second must fall back to the product's
        // folder.
        std::unique_ptr<RenderProcess> renderer;
        if (c.renderer) {
            renderer = std::make_unique<RenderProcess>();
            renderer->OnRenderThreadCreated(nullptr);
        }
        CefRefPtr<Api::MediaLib> lib = Api::MediaLib::create();
        EXPECT_EQ(lib->defaultMusicPath(), c.expected.isEmpty() ? Storage::GetMusicLocation() : c.expected) << c.name;
    }
}

// The page stops acknowledging, which holds the scan thread; a reset, the application's quit and
// the module's end each stop the scan before going on.
TEST_F(MediaLibTest, ResetQuitAndDestructionAbortARunningScan) {
    ASSERT_TRUE(Storage::InitStorageLocations());
    // Declared before the modules made in the loop, so each module is destroyed while the engine's
    // threads still run.
    LibraryTest::EngineThreads engine;
    const QString folder = home.path() + "/Many";
    for (int i = 0; i < 6; ++i) {
        const QString file = LibraryTest::copyFixture("v24.mp3", folder, QStringLiteral("%1.mp3").arg(i));
        // Copy i loses its last i bytes, 0 to 5, so the six files differ in size and are not one
        // file six times over.
        QFile::resize(file, QFileInfo(file).size() - i);
    }
    for (const char* how : {"reset", "quit", "release"}) {
        LibraryTest::RecordCatcher log;
        CefRefPtr<Api::MediaLib> lib = Api::MediaLib::create();
        auto* handler = lib->findChild<Api::MediaScanHandler*>("MediaScanHandler");
        ASSERT_TRUE(handler) << how;
        int batches = 0;
        QObject::connect(handler, &Api::MediaScanHandler::signalSendScanLocalMediaResponse, [&] { ++batches; });
        // With a batch size of 1 the six files cannot all go out in the first batches. Nothing
        // here acknowledges one, so the count reaches 4 while the scan still has work left to
        // abort.
        ASSERT_TRUE(handler->scanLocalMedia({{"performFullScan", true}, {"batchSizes", QVariantList{1}}, {"source", folder}}))
            << how;
        ASSERT_TRUE(LibraryTest::processEventsUntil([&] { return batches == 4; })) << how;
        // The log is read straight after, so every branch has to stop the scan before it returns:
        // the direct connection runs the quit slot synchronously, and clearing lib gives up the
        // test's reference. handler belongs to lib and must not be used after this point.
        if (QByteArray(how) == "reset")
            lib->reset();
        else if (QByteArray(how) == "quit")
            QMetaObject::invokeMethod(lib.get(), "OnAppAboutToQuit", Qt::DirectConnection);
        else
            lib = nullptr;
        // The request to stop is expected once for each way of stopping, while the abort itself
        // may be reported more than once.
        EXPECT_EQ(log.events("timeToAbortScan").size(), 1u) << how;
        EXPECT_GE(log.events("mediaScanWasAborted").size(), 1u) << how;
        if (QByteArray(how) == "quit") {
            EXPECT_EQ(log.events("mediaScanOnAppAboutToQuit").size(), 1u);
        }
    }
}
