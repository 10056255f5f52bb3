#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMetaMethod>
#include <QTemporaryDir>

#include "LibraryTestSupport.h"
#include "library/WmpMediaLib.h"
#include "platform/win32/com/Com.h"
#include "platform/win32/com/MediaPlayer.h"

using namespace Vorlyn;
using LibraryTest::processEventsUntil;
using Win32::MediaPlayerCall;
using Win32::MediaPlayerSetup;

namespace {

using LibraryTest::exportResult;

// The literal does not fit a signed 32-bit HRESULT, so it needs the cast. It comes out negative,
// which is also how the tests read it back from the log metadata with toInt().
constexpr HRESULT kAccessDenied = static_cast<HRESULT>(0x80070005);


// The result lists the page receives, in order.
struct WmpResults {
    // The lambda captures this, so the struct has to stay in place while answers can arrive; the
    // tests wait for the expected number before it goes. Wrapping the list in a QVariant keeps one
    // entry per answer: appending the bare QVariantList would splice its elements in, and an empty
    // answer would then leave no trace.
    explicit WmpResults(Api::WmpMediaLib& lib) {
        QObject::connect(&lib, &Api::WmpMediaLib::exportToWMPResults,
                         [this](const QVariantList& results) { received.append(QVariant(results)); });
    }
    QVariantList received;
};

class WmpMediaLibTest : public ::testing::Test {
protected:
    // The content is no real audio, which is enough here because the scripted player does not have
    // to decode it. Missing.mp3 is left out on purpose, for the export that must not find its
    // file.
    void SetUp() override {
        LibraryTest::application();
        for (const char* name : {"Harbour Lights.mp3", "Brassmoth Live.flac", "Quiet.m4a"}) {
            QFile file(folder.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("tone");
        }
    }
    // Runs after the test body's locals are destroyed, so both the export object and the scripted
    // player are gone by then and a count above zero means a reference was kept.
    void TearDown() override { EXPECT_EQ(Win32::liveComObjectCount(), 0u) << "a player object was not released"; }
    QString path(const char* name) const { return folder.filePath(name); }

    QTemporaryDir folder;
};

}  // namespace

TEST_F(WmpMediaLibTest, FindsTheInstalledPlayerNewestFirst) {
    struct Case {
        const char* name;
        bool fake;  // a player set up at all
        bool installed;
        bool legacy;
        // A null id stands for no usable player, and the expected isAvailable() result and log
        // count are derived from it.
        QUuid expected;
    } const cases[] = {
        {"no player on this machine", false, false, false, QUuid()},
        {"both components marked not installed", true, false, false, QUuid()},
        {"the current player", true, true, false, QUuid("{6BF52A52-394A-11d3-B153-00C04F79FAA6}")},
        {"the 6.4 control alone", true, false, true, QUuid("{22d6f312-b0f6-11d0-94ab-0080c74c7e95}")},
        {"both: the current player wins", true, true, true, QUuid("{6BF52A52-394A-11d3-B153-00C04F79FAA6}")},
    };
    for (const Case& c : cases) {
        // Declared inside the loop so that one case's player is removed before the next is set up;
        // left null, the case runs with no player at all.
        std::unique_ptr<Win32::ScopedMediaPlayer> player;
        if (c.fake) {
            MediaPlayerSetup setup;
            setup.installed = c.installed;
            setup.legacyInstalled = c.legacy;
            player = std::make_unique<Win32::ScopedMediaPlayer>(setup);
        }
        LibraryTest::RecordCatcher log;
        EXPECT_EQ(Api::WmpMediaLib::findInstalledWmpClassId(), c.expected) << c.name;
        EXPECT_EQ(Api::WmpMediaLib::isAvailable(), !c.expected.isNull()) << c.name;
        // Both calls above run under the same catcher, yet a missing player must give one record
        // in total, not one per call.
        EXPECT_EQ(log.events("wmpNotInstalled").size(), c.expected.isNull() ? 1u : 0u) << c.name;
    }
}

TEST_F(WmpMediaLibTest, ExportsAddEachExistingFileAndAnswerInRequestOrder) {
    MediaPlayerSetup setup;
    // Only this path is refused by the player; the file itself exists, so its failure takes
    // another route than that of Missing.mp3.
    setup.failingFiles[path("Quiet.m4a").toStdWString()] = kAccessDenied;
    Win32::ScopedMediaPlayer player(setup);
    LibraryTest::RecordCatcher log;
    std::vector<std::wstring> added;
    {
        Api::WmpMediaLib lib;
        WmpResults results(lib);
        ASSERT_TRUE(lib.addAudioFilesToLibrary({path("Harbour Lights.mp3"), path("Missing.mp3"), path("Quiet.m4a")}));
        ASSERT_TRUE(lib.addAudioFilesToLibrary({path("Brassmoth Live.flac")}));
        // An empty request still gets its own answer, an empty list, so a caller that counts
        // answers stays in step with its requests.
        ASSERT_TRUE(lib.addAudioFilesToLibrary({}));
        ASSERT_TRUE(processEventsUntil([&] { return results.received.size() == 3; })) << "three requests, three answers";
        EXPECT_EQ(results.received[0].toList(), (QVariantList{exportResult(path("Harbour Lights.mp3"), true),
                                                              exportResult(path("Missing.mp3"), false),
                                                              exportResult(path("Quiet.m4a"), false)}));
        EXPECT_EQ(results.received[1].toList(), QVariantList{exportResult(path("Brassmoth Live.flac"), true)});
        EXPECT_EQ(results.received[2].toList(), QVariantList());
        added = player.addedPaths();
    }
    // Of the four files requested, two reach the player's library: the missing one is stopped
    // before the add and the refused one fails in it. The log checks below split the same four
    // into one not found, one failed and two successes.
    EXPECT_EQ(added, (std::vector<std::wstring>{path("Harbour Lights.mp3").toStdWString(),
                                                path("Brassmoth Live.flac").toStdWString()}));
    EXPECT_EQ(log.events("wmpExportFileNotFound").size(), 1u);
    const auto failed = log.events("wmpExportFailed");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].metadata().value("errorCode").toInt(), kAccessDenied);
    EXPECT_EQ(log.events("wmpExportSuccess").size(), 2u);
}

TEST_F(WmpMediaLibTest, WithoutAWorkingPlayerEveryFileFailsAfterOneLoggedError) {
    struct Case {
        const char* name;
        bool player;
        std::map<MediaPlayerCall, HRESULT> failingCalls;
        // Null where the set-up succeeds and only the adds fail; the checks on the set-up error
        // are then skipped.
        const char* initEvent;
        HRESULT initCode;
        QString initText;
        const char* exportEvent;
    } const cases[] = {
        {"no player installed", false, {}, "failureSettingUpWMPCOMInterface", REGDB_E_CLASSNOTREG,
         "The class is not registered.", "wmpComObjectNull"},
        {"the player refuses its core interface", true, {{MediaPlayerCall::QueryCore, E_NOINTERFACE}},
         "failureSettingUpWMPCOMInterface", E_NOINTERFACE, "The object does not support this interface.",
         "wmpMediaCollectionObjectNull"},
        {"the player has no media collection", true, {{MediaPlayerCall::GetMediaCollection, E_FAIL}},
         "failureGettingWMPMediaCollection", E_FAIL, "Unspecified failure.", "wmpMediaCollectionObjectNull"},
        {"every add fails", true, {{MediaPlayerCall::Add, kAccessDenied}}, nullptr, 0, "", "wmpExportFailed"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<Win32::ScopedMediaPlayer> player;
        if (c.player) {
            MediaPlayerSetup setup;
            setup.failingCalls = c.failingCalls;
            player = std::make_unique<Win32::ScopedMediaPlayer>(setup);
        }
        LibraryTest::RecordCatcher log;
        {
            Api::WmpMediaLib lib;
            WmpResults results(lib);
            // True even with no player, since it says that the request was accepted; the outcome
            // of each file comes later in the signalled list.
            EXPECT_TRUE(lib.addAudioFilesToLibrary({path("Harbour Lights.mp3"), path("Quiet.m4a")})) << c.name;
            ASSERT_TRUE(processEventsUntil([&] { return results.received.size() == 1; })) << c.name;
            EXPECT_EQ(results.received[0].toList(),
                      (QVariantList{exportResult(path("Harbour Lights.mp3"), false), exportResult(path("Quiet.m4a"), false)}))
                << c.name;
        }
        if (c.initEvent) {
            const auto init = log.events(c.initEvent);
            // Two files are requested but the set-up error must appear once, so it is not repeated
            // per file.
            ASSERT_EQ(init.size(), 1u) << c.name;
            EXPECT_EQ(init[0].metadata().value("errorCode").toInt(), c.initCode) << c.name;
            EXPECT_EQ(log.texts("WmpExporter").filter(c.initText).size(), 1) << c.name;
        }
        EXPECT_FALSE(log.events(c.exportEvent).empty()) << c.name;
        if (player) {
            EXPECT_TRUE(player->addedPaths().empty()) << c.name;
        }
        EXPECT_EQ(Win32::liveComObjectCount(), 0u) << c.name;
    }
}

TEST_F(WmpMediaLibTest, DestroyingTheObjectStopsAndWaitsForTheExportThread) {
    Win32::ScopedMediaPlayer player{MediaPlayerSetup{}};
    int answered = 0;
    {
        Api::WmpMediaLib lib;
        QObject::connect(&lib, &Api::WmpMediaLib::exportToWMPResults, [&] { ++answered; });
        // The event loop does not run between these calls and the end of the scope, so an answer
        // queued for this thread cannot be delivered before the object is destroyed.
        for (int i = 0; i < 20; ++i) lib.addAudioFilesToLibrary({path("Harbour Lights.mp3")});
        // Gone at once, with exports queued or running on its thread.
    }
    // The exporter was deleted on its thread as it finished, releasing the player's objects.
    EXPECT_EQ(Win32::liveComObjectCount(), 0u);
    // Gives a delivery still waiting in the queue its chance to arrive, without which the zero
    // below would prove little.
    QCoreApplication::processEvents();
    EXPECT_EQ(answered, 0) << "no result reaches the page after the object is gone";
}

TEST_F(WmpMediaLibTest, OffersItsExportToThePageByName) {
    Api::WmpMediaLib lib;
    EXPECT_EQ(lib.objectName(), "WMP");
    const QMetaObject* meta = lib.metaObject();
    EXPECT_STREQ(meta->className(), "Vorlyn::Api::WmpMediaLib");
    // methodOffset() skips what QObject contributes, leaving the class's own three. They are
    // checked by position as well as by name, so adding or reordering signals and slots means
    // updating the indexes below. Signatures are in Qt's normalized form, without const or
    // references.
    ASSERT_EQ(meta->methodCount() - meta->methodOffset(), 3);
    EXPECT_EQ(meta->method(meta->methodOffset()).methodSignature(), "exportToWMPResults(QVariantList)");
    EXPECT_EQ(meta->method(meta->methodOffset() + 1).methodSignature(), "signalExportFiles(QStringList)");
    EXPECT_EQ(meta->method(meta->methodOffset() + 2).methodSignature(), "addAudioFilesToLibrary(QStringList)");
    EXPECT_EQ(meta->method(meta->methodOffset() + 2).parameterNames(), QList<QByteArray>{"filePaths"});
}
