// The "Upload" module's page object in a script context of this process: what each of its
// functions answers, asks of the module and refuses (wrong counts and types, lists holding
// anything but paths, huge and sparse lists), and the observable values the page reads ("status",
// "queue" with one object per queued track, "trackCount") as the queue, its tracks and the counts
// change, and what the page hears when the store does not keep the queue.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

#include "UploadTestSupport.h"
#include "ipc/CustomerInfo.h"
#include "ipc/ProcessMessageRouter.h"
#include "stations/ScriptContext.h"
#include "storage/BrowserStorageImpl.h"
#include "storage/RendererStorageImpl.h"
#include "storage/StorageImplHolder.h"
#include "support/FakeBrowser.h"
#include "support/RecordCatcher.h"
#include "upload/UploadApiObject.h"
#include "upload/UploadJSObject.h"

using namespace Vorlyn;
using namespace Vorlyn::Upload;

namespace {

// What the page sees of a refused call.
const char kRefused[] = "threw: Uncaught Error: incorrectArguments";

class UploadPage : public StationsTest::ScriptContextTest {
protected:
    void SetUp() override {
        ScriptContextTest::SetUp();
        ProcessMessageRouter::instance().setBrowser(browser);
        StorageImplHolder::instance().setImpl(std::make_unique<BrowserStorageImpl>(dir.path().toStdString() + "/db"));
        StorageImplHolder::instance().signalReady();
        music = dir.path().toStdString() + "/Music";
        QDir().mkpath(QString::fromStdString(music));
        api = new ApiObject(tasks.poster());
        bind("Upload", api.get());
        ASSERT_EQ(run("(f = function () {}, 'ok')"), "ok");
    }
    void TearDown() override {
        api = nullptr;
        tasks.dropAll();
        CustomerInfo::instance().setCustomerInfo("", "", "", false, false, 0);
        StorageImplHolder::instance().setImpl(nullptr);
        ProcessMessageRouter::instance().clearBrowser(browser);
        ScriptContextTest::TearDown();
    }
    static void signIn() { CustomerInfo::instance().setCustomerInfo("C1", "M1", "D1", false, false, 0); }
    std::string file(const std::string& name) {
        const std::string path = music + "/" + name;
        QFile f(QString::fromStdString(path));
        f.open(QIODevice::WriteOnly);
        f.write("x");
        return path;
    }
    // The names of the upload messages sent to the browser since the last call.
    std::vector<std::string> sent() {
        std::vector<std::string> names;
        for (const auto& message : browser->sent) {
            const std::string name = message.second->GetName().ToString();
            if (name.find("UploadDataMarshall") != std::string::npos)
                names.push_back(name.substr(0, name.find('_')));
        }
        browser->sent.clear();
        return names;
    }

    QTemporaryDir dir;
    std::string music;
    CefRefPtr<Fixture::FakeBrowser> browser = new Fixture::FakeBrowser(1);
    UploadTest::ManualPoster tasks;
    CefRefPtr<ApiObject> api;
};

}  // namespace

TEST_F(UploadPage, EveryFunctionRefusesArgumentsThatDoNotFitAndDoesNothing) {
    signIn();
    const std::string queued = file("a.mp3");
    api->queue().addTrack(queued)->setState(L"UploadInProgress");
    sent();
    ASSERT_EQ(run("(A = '" + queued + "', 'ok')"), "ok");
    const std::string calls[] = {
        "Upload.addTracks([A], 5, f)",
        "Upload.addTracks(A, 5, f, f)",
        "Upload.addTracks([A], 2.5, f, f)",
        "Upload.addTracks([A], '5', f, f)",
        "Upload.addTracks([A], 5, f, null)",
        "Upload.addTracks([A, 5], 5, f, f)",
        "Upload.addTracks([A, , A], 5, f, f)",
        "Upload.restartTracks([A], f)",
        "Upload.restartTracks([A], f, {})",
        "Upload.restartTracks([null], f, f)",
        "Upload.cancelTracks()",
        "Upload.cancelTracks(A)",
        "Upload.cancelTracks([A], [A])",
        "Upload.cancelTracks([{toString: function () { return A; }}])",
        "Upload.removeTracks({length: 1, 0: A})",
        "Upload.removeTracks([[A]])",
        "Upload.fixBadMatch(A)",
        "Upload.fixBadMatch(A, 7)",
        "Upload.fixBadMatch([A], 'obj')",
        "Upload.fixBadMatch('', 'obj')",
        "Upload.setSimultaneousUploads()",
        "Upload.setSimultaneousUploads(2.5)",
        "Upload.setSimultaneousUploads('3')",
        "Upload.setSimultaneousUploads(4294967296)",
        "Upload.setSimultaneousUploads(-1)",
        "Upload.setSimultaneousUploads(-2147483648)",
        "Upload.setSimultaneousUploads(1, 2)",
        "Upload.stopQueue(1)",
        "Upload.cancelQueue(null)",
        "Upload.restartQueue(undefined)",
        // A list of a huge length that holds nothing: refused at its first hole, not read through.
        "(h = [], h.length = 2147483647, Upload.removeTracks(h))",
        "(h = [], h.length = 4294967295, Upload.cancelTracks(h))",
        "(h = [A], h.length = 2147483647, Upload.addTracks(h, 5, f, f))",
    };
    for (const std::string& code : calls) {
        const size_t name = code.rfind("Upload.") + 7;
        const std::string function = "Vorlyn::Upload::JSObject::" + code.substr(name, code.find('(', name) - name);
        TestSupport::RecordCatcher records;
        EXPECT_EQ(run(code), kRefused) << code;
        const auto logged = records.events("incorrectArguments");
        ASSERT_EQ(logged.size(), 1u) << code;
        EXPECT_EQ(logged[0].component(), "UploadJS");
        EXPECT_EQ(logged[0].level(), 4);
        EXPECT_EQ(logged[0].metadata().value("function").toString().toStdString(), function) << code;
        EXPECT_TRUE(records.events("startingAddTracks").empty()) << code << ": no intake started";
        EXPECT_TRUE(sent().empty()) << code;
        ASSERT_EQ(api->queue().tracks().size(), 1u) << code;
        EXPECT_EQ(api->queue().find(queued)->state, L"UploadInProgress") << code;
        EXPECT_EQ(api->queue().simultaneousUploads(), 3) << code;
    }
}

TEST_F(UploadPage, EveryFunctionAnswersAndAsksTheModule) {
    signIn();
    const std::string a = file("a.mp3"), b = file("b.mp3");
    api->queue().addTrack(a)->setState(L"UploadInProgress");
    api->queue().addTrack(b)->setState(L"TrackSuccessful");
    sent();
    auto quoted = [](const std::string& path) { return "'" + path + "'"; };
    const struct {
        std::string code;
        std::string result;
        std::vector<std::string> messages;
    } cases[] = {
        {"Upload.cancelTracks([])", "true", {}},
        {"Upload.cancelTracks([" + quoted(music) + "])", "true", {}},
        {"Upload.cancelTracks([" + quoted(a) + ", '/m/not-queued.mp3'])", "false", {"cancelUpload"}},
        {"Upload.cancelTracks([" + quoted(a) + "])", "true", {"cancelUpload"}},
        {"Upload.removeTracks([])", "false", {}},
        {"Upload.removeTracks(['/m/not-queued.mp3'])", "false", {}},
        // A long list of paths is read whole.
        {"Upload.removeTracks(new Array(20000).fill('/m/x.mp3'))", "false", {}},
        {"Upload.fixBadMatch('/m/c.mp3', 'obj-\u00e9')", "true", {"fixBadMatch"}},
        {"Upload.setSimultaneousUploads(5) + ' ' + Upload.queue.simultaneousUploads", "true 5",
         {"setSimultaneousUploads"}},
        {"Upload.stopQueue() + ' ' + Upload.queue.paused", "true true", {"stopQueue"}},
        {"Upload.restartQueue() + ' ' + Upload.queue.paused", "true false", {"resumeUpload"}},
        {"Upload.clearCompleted('ignored')", "1", {}},
        {"Upload.cancelQueue()", "true", {"cancelQueue"}},
        {"Upload.removeTracks(['/m/c.mp3'])", "true", {}},
        {"Upload.clear(1, 'x', {})", "1", {"cancelQueue"}},
        {"Upload.clear()", "0", {"cancelQueue"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.code), c.result) << c.code;
        EXPECT_EQ(sent(), c.messages) << c.code;
    }
    EXPECT_TRUE(api->queue().tracks().empty());
}

// The page's callback itself runs only on a renderer thread (the end-to-end tests have one); here
// the answer is read from the record logged as it is handed to the callback.
TEST_F(UploadPage, AddingFromThePageHandsItsPathsLimitAndCallbacksToTheIntake) {
    signIn();
    const std::string a = file("a.mp3");
    file("notes.txt");
    // Each request posts its answer (when it adds, after queuing the files).
    const struct {
        std::string code;
        size_t posted;
        std::string answer;
    } cases[] = {
        {"Upload.addTracks(['" + a + "', '" + music + "/notes.txt'], 5, f, f)", 1,
         "tracksAdded=1 remaining=5 duplicates=0 skipped=1"},
        // Folders named to a restart are left out before the intake sees them; it has no limit.
        {"Upload.restartTracks(['" + music + "'], f, f)", 1, "tracksAdded=0 remaining=4294967295 duplicates=0 skipped=0"},
        {"Upload.addTracks([], 5, f, f)", 1, "tracksAdded=0 remaining=5 duplicates=0 skipped=0"},
    };
    for (const auto& c : cases) {
        TestSupport::RecordCatcher records;
        ASSERT_EQ(run(c.code), "true") << c.code;
        ASSERT_TRUE(tasks.awaitPending(TID_RENDERER, c.posted)) << c.code;
        tasks.runOne(TID_RENDERER);
        const auto answered = records.events("finishAddingTracks");
        ASSERT_EQ(answered.size(), 1u) << c.code;
        std::string answer;
        for (const char* key : {"tracksAdded", "remaining", "duplicates", "skipped"})
            answer += std::string(answer.empty() ? "" : " ") + key + "=" +
                      answered[0].metadata().value(key).toString().toStdString();
        EXPECT_EQ(answer, c.answer) << c.code;
        tasks.dropAll();
    }
}

TEST_F(UploadPage, TheObservableValuesFollowTheQueueItsTracksAndTheCounts) {
    EXPECT_EQ(run("[Upload.status.value, Upload.status._observable, Upload.queue._observable, "
                  "Upload.trackCount._observable, Upload.queue.list.length, Upload.trackCount.percentComplete]"),
              R"(["loading",true,true,true,0,0])");
    signIn();
    EXPECT_EQ(run("Upload.status.value"), "loaded");

    // Listed by the time they were queued; tracks queued in the same second in path order.
    boost::shared_ptr<Track> b = api->queue().addTrack("/m/b.mp3");
    boost::shared_ptr<Track> a = api->queue().addTrack("/m/a.mp3");
    boost::shared_ptr<Track> c = api->queue().addTrack("/m/c.mp3");
    a->dateAdded = b->dateAdded = 200;
    c->dateAdded = 100;
    api->queue().save();
    EXPECT_EQ(run("Upload.queue.list.map(function (t) { return t.metadata.filePath; })"),
              R"(["/m/c.mp3","/m/a.mp3","/m/b.mp3"])");
    ASSERT_EQ(run("(ta = Upload.queue.list[1], typeof ta)"), "object");

    // Each change of the track shows in the same object.
    Track::Metadata tags;
    tags.title = L"T\u00e9";
    tags.artist = L"Ar";
    tags.album = L"Al";
    tags.duration = 61;
    a->setMetadata(tags);
    a->setObjectId("obj-1");
    a->setState(L"UploadInProgress");
    a->setProgress(40);
    EXPECT_EQ(run("[ta.metadata.title, ta.metadata.artist, ta.metadata.album, ta.metadata.duration, "
                  "ta.metadata.objectId, ta.metadata.dateAdded, ta.status.value, ta.status.matchType, "
                  "ta.error.value, ta.progress.value]"),
              R"(["Té","Ar","Al",61,"obj-1",200,"UploadInProgress","NONE","",40])");
    a->setImportStatus(UPLOADED);
    a->setState(L"UploadErrorState");
    a->setError(L"KavoUploadFailed");
    EXPECT_EQ(run("[ta.status.value, ta.status.matchType, ta.error.value, ta === Upload.queue.list[1]]"),
              R"(["UploadErrorState","UPLOADED","KavoUploadFailed",true])");

    // The counts follow the queue's next change: 1 of 3 finished is 33 per cent.
    api->queue().save();
    EXPECT_EQ(run("[Upload.trackCount.total, Upload.trackCount.errors, Upload.trackCount.successful, "
                  "Upload.trackCount.duplicates, Upload.trackCount.percentComplete]"),
              "[3,1,0,0,33]");

    // A removed track leaves the list and its object stops following it; queued again, it gets a
    // new object.
    api->queue().removeTracks({"/m/a.mp3"});
    a->setProgress(90);
    EXPECT_EQ(run("[Upload.queue.list.length, ta.progress.value, Upload.queue.list.indexOf(ta)]"), "[2,40,-1]");
    api->queue().addTrack("/m/a.mp3");
    EXPECT_EQ(run("[Upload.queue.list.length, Upload.queue.list.indexOf(ta)]"), "[3,-1]");
}

// A store that refuses the queue's writes (a full disk) is no warning in the log alone: the page
// hears it on "status" until what was refused has been stored after all. The finished states lost
// that way used to come back at the next start as they were stored before, and the uploads ran
// again and met themselves as duplicates without the page ever hearing why.
TEST_F(UploadPage, ThePageHearsWhileTheStoreRefusesTheQueuesWrites) {
    UploadTest::CountingStorage::Counts counts;
    StorageImplHolder::instance().setImpl(
        std::make_unique<UploadTest::CountingStorage>(dir.path().toStdString() + "/refusing", counts));
    signIn();
    EXPECT_EQ(run("[Upload.status.value, Upload.status.error]"), R"(["loaded",""])");

    counts.refuseTracks = true;
    TestSupport::RecordCatcher records;
    boost::shared_ptr<Track> track = api->queue().addTrack("/m/a.mp3");
    track->setState(L"TrackSuccessful");
    EXPECT_EQ(run("[Upload.status.value, Upload.status.error, Upload.queue.list.length]"),
              R"(["loaded","queuedTrackNotStored",1])");
    const auto refused = records.events("queuedTrackNotStored");
    ASSERT_EQ(refused.size(), 2u) << "the new track and its state";
    EXPECT_EQ(refused[0].level(), Logging::Error);

    // Another track stored does not make up for it; the refused one stored at its next change does.
    counts.refuseTracks = false;
    api->queue().addTrack("/m/b.mp3");
    EXPECT_EQ(run("Upload.status.error"), "queuedTrackNotStored");
    track->setObjectId("obj-1");
    EXPECT_EQ(run("Upload.status.error"), "");
}

// A browser process that could not open its store (a full disk at start) answers every request as
// a failure: the queue then loads empty, and the page hears why instead of taking it for an empty
// stored queue.
TEST_F(UploadPage, AQueueLoadedWithoutTheBrowsersStoreTellsThePageWhy) {
    StorageImplHolder::instance().setImpl(std::make_unique<RendererStorageImpl>());
    UnavailableStorageResponder browserWithoutStore;
    signIn();
    // The renderer's requests reach the browser's responder, and its answers the renderer.
    for (int turns = 0; turns < 100 && !browser->sent.empty(); ++turns) {
        const auto message = browser->sent.front();
        browser->sent.erase(browser->sent.begin());
        if (message.second->GetName().ToString().find("_LocalStorage") == std::string::npos)
            continue;
        ProcessMessageRouter::instance().OnProcessMessageReceived(
            browser, message.first == PID_BROWSER ? PID_RENDERER : PID_BROWSER, message.second);
    }
    EXPECT_EQ(run("[Upload.status.value, Upload.status.error, Upload.queue.list.length]"),
              R"(["loaded","localStorageUnavailable",0])");
}

TEST_F(UploadPage, PercentCompleteIsRoundedDownAndNeverAbove100) {
    const struct {
        int successful, total, errors, duplicates, percent;
    } cases[] = {
        {0, 0, 0, 0, 0}, {1, 3, 0, 0, 33}, {0, 3, 1, 1, 66}, {2, 2, 1, 0, 100}, {3, 3, 0, 0, 100},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JSObject::percentComplete(c.successful, c.total, c.errors, c.duplicates), c.percent)
            << c.successful << "+" << c.errors << "+" << c.duplicates << " of " << c.total;
}
