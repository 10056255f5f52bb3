// The upload module's renderer half: the intake's walk and filters, the hand-over in chunks, the
// restore of a stored queue once its customer's copy has loaded, and the queue commands, with the
// messages they send to the browser.
#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "UploadTestSupport.h"
#include "ipc/CustomerInfo.h"
#include "ipc/ProcessMessageRouter.h"
#include "storage/BrowserStorageImpl.h"
#include "storage/StorageImplHolder.h"
#include "support/FakeBrowser.h"
#include "support/RecordCatcher.h"
#include "upload/UploadApiObject.h"
#include "upload/UploadDelays.h"

using namespace Vorlyn;
using namespace Vorlyn::Upload;

namespace {

using Lines = std::vector<std::string>;


class Intake : public ::testing::Test {
protected:
    Intake() : browser(new Fixture::FakeBrowser(1)) {
        ProcessMessageRouter::instance().setBrowser(browser);
        StorageImplHolder::instance().setImpl(
            std::make_unique<UploadTest::CountingStorage>(dir.path().toStdString() + "/db", store));
        StorageImplHolder::instance().signalReady();
        music = dir.path().toStdString() + "/Music";
        QDir().mkpath(QString::fromStdString(music));
    }
    ~Intake() override {
        api = nullptr;
        CustomerInfo::instance().setCustomerInfo("", "", "", false, false, 0);
        StorageImplHolder::instance().setImpl(nullptr);
        ProcessMessageRouter::instance().clearBrowser(browser);
    }
    // A module made while nobody is signed in, as at a renderer's start.
    void makeModule() { api = new ApiObject(tasks.poster()); }
    static void signIn(const char* device = "D1") {
        CustomerInfo::instance().setCustomerInfo("C1", "M1", device, false, false, 0);
    }
    std::string file(const std::string& relative) {
        const std::string path = music + "/" + relative;
        QDir().mkpath(QFileInfo(QString::fromStdString(path)).path());
        QFile f(QString::fromStdString(path));
        f.open(QIODevice::WriteOnly);
        f.write("x");
        return path;
    }
    // The messages sent to the browser since the last call: "<name> <values...>".
    Lines sent() {
        Lines lines;
        for (const auto& message : browser->sent) {
            std::string line = message.second->GetName().ToString();
            if (line.find("UploadDataMarshall") == std::string::npos)
                continue;
            line = line.substr(0, line.find('_'));
            CefRefPtr<CefListValue> arguments = message.second->GetArgumentList();
            for (size_t i = 0; i < arguments->GetSize(); ++i) {
                line += " ";
                line += arguments->GetType(i) == VTYPE_INT ? std::to_string(arguments->GetInt(i))
                                                           : boost::filesystem::path(arguments->GetString(i).ToString()).filename().string();
            }
            lines.push_back(line);
        }
        browser->sent.clear();
        return lines;
    }
    // Walks as the owner of the folders would: root opens a folder whatever its mode, so under
    // root the walk runs on a thread of its own without the capabilities that let it.
    static bool walkAsOwner(ApiObject::Batch& batch, const std::vector<boost::filesystem::path>& paths) {
        bool within = false;
        std::thread walk([&] {
            __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
            __user_cap_data_struct capabilities[_LINUX_CAPABILITY_U32S_3] = {};
            if (::geteuid() == 0) {
                ::syscall(SYS_capget, &header, capabilities);
                capabilities[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
                if (::syscall(SYS_capset, &header, capabilities) != 0)
                    ADD_FAILURE() << "the walk still reads every folder";
            }
            within = batch.addPaths(paths);
        });
        walk.join();
        return within;
    }
    std::vector<std::string> queued() {
        std::vector<std::string> paths;
        for (const auto& entry : api->queue().tracks())
            paths.push_back(entry.first.filename().string() + ":" + entry.second->state.toUtf8());
        return paths;
    }

    QTemporaryDir dir;
    UploadTest::CountingStorage::Counts store;
    std::string music;
    CefRefPtr<Fixture::FakeBrowser> browser;
    UploadTest::ManualPoster tasks;
    CefRefPtr<ApiObject> api;
};

}  // namespace

TEST_F(Intake, TheWalkAcceptsSupportedRegularFilesUpToTheLimitUnderTheirOwnPaths) {
    makeModule();
    file("a.mp3");
    file("Song.MP3");
    file("notes.txt");
    file("Sub/c.flac");
    file("Sub/Deeper/d.m4a");
    QFile::link(QString::fromStdString(music + "/Sub"), QString::fromStdString(music + "/LinkToSub"));
    const struct {
        const char* name;
        std::vector<std::string> given;
        uint32_t remaining;
        bool within;
        Lines files;
        uint32_t skipped;
    } cases[] = {
        {"a folder, recursively, links to folders not followed", {music}, 100, true,
         {"Song.MP3", "Sub/Deeper/d.m4a", "Sub/c.flac", "a.mp3"}, 1},
        {"the limit passed at the third accepted file", {music}, 2, false, {}, 0},
        {"files given directly, one twice, one missing", {music + "/a.mp3", music + "//./a.mp3", music + "/gone.mp3"},
         10, true, {"a.mp3", "a.mp3"}, 0},
        {"only unsupported files and no room", {music + "/notes.txt"}, 0, true, {}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ApiObject::Batch batch(api->queue(), c.remaining, Add);
        std::vector<boost::filesystem::path> given(c.given.begin(), c.given.end());
        std::sort(given.begin(), given.end());
        EXPECT_EQ(batch.addPaths(given), c.within);
        if (!c.within)
            continue;
        Lines files;
        for (const auto& f : batch.files)
            files.push_back(f.string().substr(music.size() + 1));
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, c.files);
        EXPECT_EQ(batch.skipped, c.skipped);
    }
}

TEST_F(Intake, AFolderThatCannotBeReadIsLoggedAndTheWalkGoesOnWithTheOthers) {
    makeModule();
    std::vector<std::string> folders;
    for (const char* name : {"F0", "F1", "F2", "F3"}) {
        file(std::string(name) + "/x.mp3");
        file(std::string(name) + "/Deep/y.mp3");
    }
    // The first folder the walk meets is locked whole, so every folder listed after it shows
    // whether the walk went on; in the second one only its subfolder is locked.
    for (boost::filesystem::directory_iterator entry(music), end; entry != end; ++entry)
        folders.push_back(entry->path().filename().string());
    ASSERT_EQ(folders.size(), 4u);
    Lines locked = {music + "/" + folders[0], music + "/" + folders[1] + "/Deep"};
    for (const std::string& folder : locked)
        QFile::setPermissions(QString::fromStdString(folder), QFileDevice::Permissions());

    TestSupport::RecordCatcher records;
    ApiObject::Batch batch(api->queue(), 100, Add);
    EXPECT_TRUE(walkAsOwner(batch, {music}));

    Lines expected, files, logged;
    for (size_t i = 1; i < folders.size(); ++i) {
        expected.push_back(folders[i] + "/x.mp3");
        if (i > 1)
            expected.push_back(folders[i] + "/Deep/y.mp3");
    }
    for (const auto& f : batch.files)
        files.push_back(f.string().substr(music.size() + 1));
    for (const auto& record : records.events("addDirectoryToBatchException"))
        logged.push_back(record.metadata().value("path").toString().toStdString());
    std::sort(expected.begin(), expected.end());
    std::sort(files.begin(), files.end());
    std::sort(logged.begin(), logged.end());
    std::sort(locked.begin(), locked.end());
    EXPECT_EQ(files, expected);
    EXPECT_EQ(logged, locked);
    for (const std::string& folder : locked)
        QFile::setPermissions(QString::fromStdString(folder), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                                  QFileDevice::ExeOwner);
}

TEST_F(Intake, QueuedTracksAreAddedAgainOnlyWhenRetryableOrRestartedAfterTheirEnd) {
    makeModule();
    const struct {
        const wchar_t* state;
        const wchar_t* error;
        RestartType type;
        bool added;
    } cases[] = {
        {L"TrackSuccessful", L"", Add, false},
        {L"TrackSuccessful", L"", Restart, true},
        {L"Paused", L"", Add, true},
        {L"UploadErrorState", L"KavoUploadFailed", Add, true},
        {L"UploadErrorState", L"invalidMatchFileType", Add, false},
        {L"MatchInProgress", L"", Restart, false},
        {L"", L"", Add, false},
    };
    const std::string path = file("Song.MP3");
    for (const auto& c : cases) {
        SCOPED_TRACE(Foundation::WString(c.state).toUtf8() + " " + std::to_string(c.type));
        boost::shared_ptr<Track> track = api->queue().addTrack(path);
        track->state = c.state;
        track->error = c.error;
        ApiObject::Batch batch(api->queue(), 10, c.type);
        EXPECT_TRUE(batch.addPaths({path}));
        EXPECT_EQ(batch.files.size(), c.added ? 1u : 0u);
        EXPECT_EQ(batch.duplicates, c.added ? 0u : 1u);
    }
}

TEST_F(Intake, AcceptedFilesGoOverInChunksOneStepApartAndWaitWhileTheQueueIsStopped) {
    makeModule();
    signIn();
    UploadDelays delays;
    delays.intakeChunkMs = 7;
    setUploadDelays(delays);
    std::vector<boost::filesystem::path> files;
    for (int i = 0; i < 60; ++i)
        files.push_back(file("t" + std::to_string(100 + i) + ".mp3"));
    sent();
    api->addTracks({music}, 100, nullptr, nullptr, Add);
    ASSERT_TRUE(tasks.awaitPending(TID_RENDERER, 1)) << "the answer";
    // The answer: every accepted file is queued and stored before the page hears of it, so that a
    // program ended right after it keeps them all; nothing has gone to the browser yet.
    tasks.runOne(TID_RENDERER);
    EXPECT_EQ(api->queue().tracks().size(), 60u);
    EXPECT_EQ(store.trackSets, 60);
    EXPECT_TRUE(sent().empty());
    std::vector<size_t> chunks;
    while (tasks.runOne(TID_RENDERER))
        chunks.push_back(sent().size());
    EXPECT_EQ(chunks, (std::vector<size_t>{25, 25, 10}));
    EXPECT_EQ(tasks.delays(TID_RENDERER), (std::vector<int64_t>{0, 7, 7, 7}));
    EXPECT_EQ(api->queue().tracks().size(), 60u);

    // A restart of finished tracks goes in reverse order and clears the stop.
    for (const auto& entry : api->queue().tracks())
        entry.second->state = L"TrackSuccessful";
    api->queue().stop();
    api->queue().addTrack(files[0])->state = L"Initial";
    api->stopQueue();
    EXPECT_TRUE(api->queue().isPaused());
    sent();
    api->addTracks({files[1], files[2]}, 4294967295u, nullptr, nullptr, Restart);
    ASSERT_TRUE(tasks.awaitPending(TID_RENDERER, 1));
    tasks.run(TID_RENDERER);
    EXPECT_EQ(sent(), (Lines{"newUpload t102.mp3 0", "newUpload t101.mp3 0"}));
    EXPECT_FALSE(api->queue().isPaused());

    // While stopped: queued as "Initial", nothing sent.
    api->queue().addTrack(files[3])->state = L"Initial";
    api->stopQueue();
    const std::string whileStopped = file("stopped.mp3");
    sent();
    api->addTracks({whileStopped}, 100, nullptr, nullptr, Add);
    ASSERT_TRUE(tasks.awaitPending(TID_RENDERER, 1));
    tasks.run(TID_RENDERER);
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(api->queue().find(whileStopped)->state, L"Initial");

    // A track removed before its chunk came is not sent, nor queued again.
    api->cancelQueue();
    const std::string removed = file("removed.mp3"), kept = file("kept.mp3");
    sent();
    api->addTracks({removed, kept}, 100, nullptr, nullptr, Add);
    ASSERT_TRUE(tasks.awaitPending(TID_RENDERER, 1));
    tasks.runOne(TID_RENDERER);
    EXPECT_EQ(api->removeTracks({removed}), 1u);
    tasks.run(TID_RENDERER);
    EXPECT_EQ(sent(), (Lines{"newUpload kept.mp3 1"}));
    EXPECT_FALSE(api->queue().find(removed));
    setUploadDelays(UploadDelays());
}

TEST_F(Intake, AStoredQueueIsResubmittedOnceItsCustomersCopyHasLoaded) {
    const std::string finished = file("finished.mp3"), uploading = file("uploading.mp3"), paused = file("paused.mp3"),
                      imported = file("imported.mp3"), restarted = file("restarted.mp3"), gone = music + "/gone.mp3",
                      uploaded = file("uploaded.mp3"), waiting = file("waiting.mp3"), checked = file("checked.mp3");
    {
        makeModule();
        signIn();
        // `waiting` as the page's answer left it: queued, not yet handed to the browser.
        for (const std::string& path : {finished, uploading, paused, imported, gone, uploaded, waiting, checked})
            api->queue().addTrack(path);
        // Scanned, and being checked for a copy in the library when the program ended.
        api->queue().find(checked)->setState(L"MetadataScanComplete");
        api->queue().find(finished)->setState(L"TrackSuccessful");
        api->queue().find(uploading)->setState(L"UploadInProgress");
        api->queue().find(paused)->setState(L"Paused");
        api->queue().find(imported)->setState(L"MatchSuccess");
        api->queue().find(imported)->setImportStatus(IMPORTED);
        // Stopped by the user while its object id was being looked up.
        api->queue().find(uploaded)->setImportStatus(UPLOADED);
        api->queue().find(uploaded)->setState(L"Paused");
        api->queue().find(gone)->setState(L"Initial");
        // Imported, then restarted by the user, and the program ended in the middle of its new run.
        api->queue().addTrack(restarted)->setState(L"TrackSuccessful");
        api->queue().find(restarted)->setImportStatus(IMPORTED);
        api->addTracks({restarted}, 4294967295u, nullptr, nullptr, Restart);
        ASSERT_TRUE(tasks.awaitPending(TID_RENDERER, 1));
        tasks.run(TID_RENDERER);
        api->queue().find(restarted)->setState(L"MatchInProgress");
        api->setSimultaneousUploads(5);
        api = nullptr;
        CustomerInfo::instance().setCustomerInfo("", "", "", false, false, 0);
    }
    sent();
    TestSupport::RecordCatcher records;
    makeModule();
    // A save before the load does not start the restore, and keeps it waiting.
    api->queue().save();
    EXPECT_TRUE(sent().empty());
    signIn();
    // Tracks the library took in before their object ids came are looked up again, not sent again;
    // those whose chain had gone past the check for a copy, and may have been taken in unheard, are
    // resumed.
    EXPECT_EQ(sent(), (Lines{"setSimultaneousUploads 5", "newUpload checked.mp3 1", "lookUpObjectId imported.mp3 0",
                             "resumeUpload paused.mp3 1", "resumeUpload restarted.mp3 1",
                             "lookUpObjectId uploaded.mp3 1", "resumeUpload uploading.mp3 1",
                             "newUpload waiting.mp3 1"}));
    EXPECT_EQ(api->queue().find(imported)->state, L"MatchSuccess");
    EXPECT_EQ(api->queue().find(uploaded)->state, L"Paused");
    EXPECT_EQ(api->queue().find(restarted)->state, L"Initial");
    EXPECT_EQ(api->queue().find(gone)->state, L"Initial");
    EXPECT_EQ(api->queue().find(paused)->state, L"Initial");
    const auto readded = records.events("reAddedTracks");
    ASSERT_EQ(readded.size(), 1u);
    EXPECT_EQ(readded[0].metadata().value("attemptedReAdds").toInt(), 9);
    EXPECT_EQ(readded[0].metadata().value("numTracks").toInt(), 5);
    EXPECT_EQ(records.events("pathDoesNotExist").size(), 1u);
    // Only once.
    api->queue().save();
    signIn("D2");
    EXPECT_TRUE(sent().empty());
}

// The page may add tracks while its customer's stored queue still loads (a loaded machine): the
// restore then finds them handed over already and leaves them to run. Sent again, the browser
// refused each as added twice while the restore set it back to "Initial", and the page waited
// for ever for the end of its tracks.
TEST_F(Intake, TracksThePageAddedWhileTheStoredQueueLoadedAreNotSentAgainByItsRestore) {
    makeModule();
    store.holdListings = true;
    signIn();
    ASSERT_EQ(store.heldListings.size(), 1u);
    const std::string early = file("early.mp3");
    sent();
    api->addTracks({early}, 100, nullptr, nullptr, Add);
    ASSERT_TRUE(tasks.awaitPending(TID_RENDERER, 1)) << "the answer";
    while (tasks.runOne(TID_RENDERER)) {
    }
    ASSERT_EQ(sent(), (Lines{"newUpload early.mp3 1"}));
    const boost::shared_ptr<Track> live = api->queue().find(early);
    TestSupport::RecordCatcher records;
    store.heldListings.back()();
    for (const std::string& line : sent())
        EXPECT_EQ(line.find("early.mp3"), std::string::npos) << line;
    EXPECT_EQ(api->queue().find(early), live);
    const auto readded = records.events("reAddedTracks");
    ASSERT_EQ(readded.size(), 1u);
    EXPECT_EQ(readded[0].metadata().value("numTracks").toInt(), 0);
}

// The page's tracks are queued with its answer and handed over a step later: a restore that runs in
// between leaves them to their chunk, or the browser would get each twice.
TEST_F(Intake, TracksWaitingForTheirChunkAreLeftToItByTheRestore) {
    makeModule();
    store.holdListings = true;
    signIn();
    ASSERT_EQ(store.heldListings.size(), 1u);
    const std::string later = file("later.mp3");
    sent();
    api->addTracks({later}, 100, nullptr, nullptr, Add);
    ASSERT_TRUE(tasks.awaitPending(TID_RENDERER, 1)) << "the answer";
    tasks.runOne(TID_RENDERER);
    store.heldListings.back()();
    for (const std::string& line : sent())
        EXPECT_EQ(line.find("later.mp3"), std::string::npos) << line;
    tasks.run(TID_RENDERER);
    EXPECT_EQ(sent(), (Lines{"newUpload later.mp3 1"}));
}

TEST_F(Intake, AStoppedQueueWaitsForRestartQueueAndCommandsSendTheirMessages) {
    makeModule();
    signIn();
    const std::string a = file("a.mp3"), b = file("b.mp3");
    api->queue().addTrack(a)->setState(L"UploadInProgress");
    api->queue().addTrack(b)->setState(L"TrackSuccessful");
    sent();
    UploadTest::Metrics metrics;
    const std::wstring session = api->sessions().createSession();
    api->sessions().addTrack(session, api->queue().find(a));
    const struct {
        const char* name;
        std::function<std::string()> command;
        std::string answer;
        Lines messages;
    } steps[] = {
        {"stop with a pending track", [&] { api->stopQueue(); return std::string(); }, "", {"stopQueue"}},
        {"stop again", [&] { api->stopQueue(); return std::string(); }, "", {}},
        {"restart the queue", [&] { api->restartQueue(); return std::to_string(api->queue().isPaused()); }, "0",
         {"resumeUpload a.mp3 2"}},
        {"restart a running queue", [&] { api->restartQueue(); return std::string(); }, "", {}},
        {"cancel an unknown track", [&] { return std::to_string(api->cancelTrack(music + "/x.mp3")); }, "0", {}},
        {"cancel a queued track", [&] { return std::to_string(api->cancelTrack(a)); }, "1", {"cancelUpload a.mp3"}},
        {"repair a path not queued", [&] {
             const bool ok = api->fixBadMatch(music + "/new.mp3", L"obj-1");
             return std::to_string(ok) + " " + api->queue().find(music + "/new.mp3")->objectId;
         }, "1 obj-1", {"fixBadMatch new.mp3 obj-1"}},
        {"clear completed", [&] { return std::to_string(api->clearCompleted()); }, "1", {}},
        {"clear", [&] { return std::to_string(api->clear()); }, "2", {"cancelQueue"}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(step.command(), step.answer);
        EXPECT_EQ(sent(), step.messages);
    }
    // The stop aborted the session of the pending track; clearing reports every open session.
    bool aborted = false;
    for (const std::string& line : metrics.all)
        aborted = aborted || line.rfind("uploadSessionAborted", 0) == 0;
    EXPECT_TRUE(aborted);
}

TEST_F(Intake, ClearingTheQueueEndsTheSessionsOfItsTracks) {
    makeModule();
    signIn();
    const std::string a = file("a.mp3");
    UploadTest::Metrics metrics;
    const std::wstring session = api->sessions().createSession();
    api->queue().addTrack(a)->setState(L"Initial");
    api->sessions().addTrack(session, api->queue().find(a));
    api->sessions().startSession(session, 1);
    api->queue().find(a)->setState(L"MatchInProgress");
    EXPECT_EQ(api->clear(), 1u);
    ASSERT_EQ(metrics.all.size(), 2u);
    EXPECT_EQ(metrics.all[1].rfind("uploadSessionAborted", 0), 0u);
    EXPECT_TRUE(api->sessions().sessionOf(a).empty());
}
