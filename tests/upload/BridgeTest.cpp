// The upload bridge in one process: the renderer's commands reach the browser's observer with
// their values, and the browser's states reach the renderer's queue through the router, as the
// engine carries them (copies); wrong names, empty, missing and damaged archives included.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "UploadTestSupport.h"
#include "support/FakeBrowser.h"
#include "ipc/ProcessMessageRouter.h"
#include "storage/BrowserStorageImpl.h"
#include "storage/StorageImplHolder.h"
#include "support/RecordCatcher.h"
#include "upload/DataMarshall.h"
#include "upload/DataMarshallCodec.h"
#include "upload/DataMarshallSlave.h"
#include "upload/TrackQueue.h"

using namespace Vorlyn;
using namespace Vorlyn::Upload;

namespace {

// Both ends of the bridge run here in one process, joined by a fake browser and the real message
// router. Commands called on the marshall and states sent through the slave pile up as messages in
// the fake browser, and nothing arrives until the fixture passes them on to the router. On the far
// side, commands end up as lines of text in the observer, while states change the track in the
// queue and may raise the change counter. Damaged states are built by hand and skip the slave,
// which would send only well-formed ones.
class RecordingObserver : public DataMarshallSlave::Observer {
public:
    std::vector<std::string> calls;
    void onNewUpload(const boost::filesystem::path& path, int append) override {
        calls.push_back("new " + path.string() + " " + std::to_string(append));
    }
    void resumeUpload(const boost::filesystem::path& path, int append) override {
        calls.push_back("resume " + path.string() + " " + std::to_string(append));
    }
    void fixBadMatch(const boost::filesystem::path& path, const Foundation::WString& objectId) override {
        calls.push_back("fix " + path.string() + " " + objectId.toUtf8());
    }
    void lookUpObjectId(const boost::filesystem::path& path, int importKind) override {
        calls.push_back("lookUp " + path.string() + " " + std::to_string(importKind));
    }
    void cancelUpload(const boost::filesystem::path& path) override { calls.push_back("cancel " + path.string()); }
    void onStopQueue() override { calls.push_back("stop"); }
    void onCancelQueue() override { calls.push_back("cancelQueue"); }
    void setSimultaneousUploads(int count) override { calls.push_back("uploads " + std::to_string(count)); }
};

class Bridge : public ::testing::Test {
protected:
    // The members are built in the order of their declaration, so the queue exists before the
    // marshall takes its plain pointer, and the observer before the slave does. Both ends are
    // built before the router learns of the browser.
    Bridge() : browser(new Fixture::FakeBrowser(1)), queue(new TrackQueue), marshall(queue.get()), slave(&observer) {
        ProcessMessageRouter::instance().setBrowser(browser);
        changes = marshall.connect([this] { ++changeSignals; });
    }
    // This body runs before the members are destroyed, so the router lets go of the browser while
    // both ends still exist.
    ~Bridge() override { ProcessMessageRouter::instance().clearBrowser(browser); }
    void SetUp() override {
        // The queue was made in the constructor, so it already exists when the storage arrives.
        // The database lies in the temporary folder, which outlives TearDown, where the storage is
        // dropped.
        StorageImplHolder::instance().setImpl(std::make_unique<BrowserStorageImpl>(dir.path().toStdString()));
        StorageImplHolder::instance().signalReady();
    }
    void TearDown() override { StorageImplHolder::instance().setImpl(nullptr); }

    // Hands every message sent so far to the router, as the other process's engine would.
    void deliver() {
        // The list is taken over before the first message is handed out, because a handler may
        // send messages itself: those land in the emptied list and wait for the next call instead
        // of growing the list under the loop.
        auto sent = std::move(browser->sent);
        browser->sent.clear();
        // Each entry pairs the process a message was sent to with the message. The router wants
        // the process it came from, which is the other one: a command addressed to PID_BROWSER
        // arrives as sent by PID_RENDERER.
        for (auto& message : sent)
            ProcessMessageRouter::instance().OnProcessMessageReceived(
                browser, message.first == PID_BROWSER ? PID_RENDERER : PID_BROWSER, message.second);
    }
    // A state message whose index 2 `fill` sets (or leaves out).
    void deliverState(const char* typeName, const boost::filesystem::path& path,
                      const std::function<void(CefRefPtr<CefListValue>)>& fill) {
        // The arguments are laid out by position: the path at 0, the state's type name at 1 and
        // its archive at 2.
        CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create("trackState_UploadDataMarshall");
        message->GetArgumentList()->SetString(0, messagePathText(path));
        message->GetArgumentList()->SetString(1, typeName);
        // With nullptr for `fill` the message ends after index 1, which is the case of a missing
        // archive.
        if (fill)
            fill(message->GetArgumentList());
        ProcessMessageRouter::instance().OnProcessMessageReceived(browser, PID_BROWSER, message);
    }

    QTemporaryDir dir;
    CefRefPtr<Fixture::FakeBrowser> browser;
    RecordingObserver observer;
    std::unique_ptr<TrackQueue> queue;
    DataMarshall marshall;
    DataMarshallSlave slave;
    int changeSignals = 0;
    // Declared last and so destroyed first: the slot that counts into changeSignals is
    // disconnected before the counter and the marshall go.
    boost::signals2::scoped_connection changes;
};

}  // namespace

TEST_F(Bridge, TheRenderersCommandsReachTheObserverWithTheirValues) {
    // The non-ASCII folder and the upper-case extension must come out byte for byte as they went
    // in.
    boost::shared_ptr<Track> track = queue->addTrack("/music/\xE6\x9D\xB1/Song.MP3");
    // The restart type crosses as a number: Restart arrives as 0, Add as 1 and RestartQueue as 2.
    marshall.newUpload(track, Restart);
    marshall.newUpload(track, RestartQueue);
    marshall.resumeUpload(track, Add);
    track->setObjectId("obj-\xC3\xA9");
    marshall.fixBadMatch(track);
    // The look-up takes its kind from the track's import status at the time of the call: UPLOADED
    // arrives as 1, IMPORTED as 0.
    for (const ImportStatus status : {UPLOADED, IMPORTED}) {
        track->setImportStatus(status);
        marshall.lookUpObjectId(track);
    }
    marshall.cancelUpload("/music/a.mp3");
    marshall.stopQueue();
    marshall.cancelQueue();
    // The bridge passes a negative count on unchanged; refusing it is left to the coordinator.
    marshall.setSimultaneousUploads(-2);
    deliver();
    EXPECT_EQ(observer.calls, (std::vector<std::string>{
                                  "new /music/\xE6\x9D\xB1/Song.MP3 0",
                                  "new /music/\xE6\x9D\xB1/Song.MP3 2",
                                  "resume /music/\xE6\x9D\xB1/Song.MP3 1",
                                  "fix /music/\xE6\x9D\xB1/Song.MP3 obj-\xC3\xA9",
                                  "lookUp /music/\xE6\x9D\xB1/Song.MP3 1",
                                  "lookUp /music/\xE6\x9D\xB1/Song.MP3 0",
                                  "cancel /music/a.mp3",
                                  "stop",
                                  "cancelQueue",
                                  "uploads -2",
                              }));
}

TEST_F(Bridge, StatesReachTheQueueAndOnlyStepEndsFireTheChangeSignal) {
    boost::shared_ptr<Track> track = queue->addTrack("/music/a.mp3");
    slave.sendTrackState(boost::make_shared<UploadInProgress>(track->path));
    // This state carries only progress: the track keeps the name "UploadInProgress" and takes the
    // 30, and no change signal fires.
    slave.sendTrackState(boost::make_shared<UploadingState>(track->path, 30));
    deliver();
    EXPECT_EQ(track->state, L"UploadInProgress");
    EXPECT_EQ(track->progress, 30);
    EXPECT_EQ(changeSignals, 0);
    slave.sendTrackState(boost::make_shared<MatchUnsuccessful>(track->path));
    // This path was never queued, so no track changes, yet the signal fires for it as well: one
    // for the unsuccessful match and one for this make 2.
    slave.sendTrackState(boost::make_shared<TrackSuccessful>("/music/removed.mp3", "x"));
    deliver();
    EXPECT_EQ(track->state, L"MatchUnsuccessful");
    EXPECT_EQ(changeSignals, 2) << "also for a path no longer queued";
}

TEST_F(Bridge, WrongNamesAndUnreadableArchivesApplyNothingAndTheNextStateStillDoes) {
    TestSupport::RecordCatcher records;
    boost::shared_ptr<Track> track = queue->addTrack("/music/a.mp3");
    track->setState(L"UploadInProgress");
    const std::vector<char> good = UploadErrorState(track->path, L"KavoUploadFailed", 1, L"u").serialize();
    // Without its last five bytes the archive ends too early to be read back.
    const std::vector<char> cut(good.begin(), good.end() - 5);
    // The returned function holds its own copy of the bytes, so it stays valid after the argument
    // is gone. An empty vector is passed as a null pointer with size 0.
    auto binary = [](std::vector<char> bytes) {
        return [bytes](CefRefPtr<CefListValue> list) {
            list->SetBinary(2, CefBinaryValue::Create(bytes.empty() ? nullptr : bytes.data(), bytes.size()));
        };
    };
    auto text = [](CefRefPtr<CefListValue> list) { list->SetString(2, "not an archive"); };
    // The type name is compared with its case, so a small first letter makes it unknown. That one
    // is dropped without a record, which is why four bad messages leave only three: cut, missing
    // and text.
    deliverState("uploadErrorState", track->path, binary(good));
    deliverState("UploadErrorState", track->path, binary(cut));
    deliverState("UploadErrorState", track->path, nullptr);
    deliverState("UploadErrorState", track->path, text);
    EXPECT_EQ(track->state, L"UploadInProgress");
    EXPECT_TRUE(track->error.empty());
    EXPECT_EQ(records.events("unreadableTrackState").size(), 3u);
    EXPECT_EQ(changeSignals, 0);

    deliverState("UploadErrorState", track->path, binary({}));
    EXPECT_EQ(track->state, L"UploadErrorState") << "an empty archive applies the state made from the path";
    // The state name is the same as before, so the error text shows that this archive was read;
    // the signal fires again and reaches 2.
    deliverState("UploadErrorState", track->path, binary(good));
    EXPECT_EQ(track->error, L"KavoUploadFailed");
    EXPECT_EQ(changeSignals, 2);
}

TEST(BridgeEnds, LeaveTheRouterWhenTheyGoSoTheirNamesAreFreeAgain) {
    RecordingObserver observer;
    // The ends of the first round are destroyed when its scope closes, before the second round
    // builds new ones under the same names.
    for (int round = 0; round < 2; ++round) {
        TrackQueue queue;
        DataMarshall marshall(&queue);
        DataMarshallSlave slave(&observer);
        // Registered while they live: a second registration of the same names is refused.
        DataMarshallSlave second(&observer);
        EXPECT_FALSE(ProcessMessageRouter::instance().UnregisterMessageHandler(&second)) << round;
    }
}
