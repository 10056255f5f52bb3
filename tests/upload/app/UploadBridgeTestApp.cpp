// The upload bridge between two real processes of the engine: `upload_bridge_test_app` runs a
// browser whose DataMarshallSlave prints every command it hears ("B:" lines) and a renderer whose
// DataMarshall queues one track, sends the six commands and prints what each track state the
// browser sends does to that track ("R:" lines), among them states with a wrong name and with an
// empty, a damaged or no archive.
#include <string>
#include <vector>

#include "ipc/ProcessMessageUtil.h"
#include "ipc/ProcessType.h"
#include "support/RouterTestApp.h"
#include "upload/DataMarshall.h"
#include "upload/DataMarshallCodec.h"
#include "upload/DataMarshallSlave.h"
#include "upload/TrackQueue.h"
#include "upload/TrackState.h"

using namespace Vorlyn;
using namespace Vorlyn::TestApp;
using namespace Vorlyn::Upload;

namespace {

// The path holds a non-ASCII character as three UTF-8 bytes and an upper-case extension, so a path
// that lost its encoding or its case between the processes would show in the printed lines.
const char kTrack[] = "/music/\xE6\x9D\xB1/Song.MP3";

// Both processes use this: the target is whichever of the two the caller is not. The message
// carries no arguments, since its name alone says what comes next.
bool sendNamed(const std::string& name) {
    return router().SendProcessMessage(isRendererProcess() ? PID_BROWSER : PID_RENDERER,
                                       CefProcessMessage::Create(name));
}

// --- the browser ------------------------------------------------------------------------------

class Driver : public TestDriver, public DataMarshallSlave::Observer {
public:
    void onNewUpload(const boost::filesystem::path& path, int append) override {
        say("newUpload " + path.string() + " " + std::to_string(append));
    }
    void resumeUpload(const boost::filesystem::path& path, int append) override {
        say("resumeUpload " + path.string() + " " + std::to_string(append));
    }
    // The id arrives as wide text and is printed as UTF-8, so the line can be compared with the
    // bytes the renderer assigned.
    void fixBadMatch(const boost::filesystem::path& path, const Foundation::WString& objectId) override {
        say("fixBadMatch " + path.string() + " " + objectId.toUtf8());
    }
    void lookUpObjectId(const boost::filesystem::path& path, int importKind) override {
        say("lookUpObjectId " + path.string() + " " + std::to_string(importKind));
    }
    void cancelUpload(const boost::filesystem::path& path) override { say("cancelUpload " + path.string()); }
    void onStopQueue() override { say("stopQueue"); }
    void onCancelQueue() override { say("cancelQueue"); }
    void setSimultaneousUploads(int count) override { say("setSimultaneousUploads " + std::to_string(count)); }

    // Empty until App::OnContextInitialized makes it, which must happen before onReady uses it.
    // browserMain drops it once the browser has finished.
    std::unique_ptr<DataMarshallSlave> slave;

protected:
    void declareMessageCallbacks() override {
        // These names must match, letter for letter, the ones the renderer gives to sendNamed.
        registerMessageCallback("Ready_TestDriver", this, &Driver::onReady);
        registerMessageCallback("Done_TestDriver", this, &Driver::onDone);
    }

private:
    // A state message made by hand: its index 2 set by `fill`, or left out.
    void sendRaw(const char* typeName, const std::function<void(CefRefPtr<CefListValue>)>& fill) {
        CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create("trackState_UploadDataMarshall");
        message->GetArgumentList()->SetString(0, messagePathText(kTrack));
        message->GetArgumentList()->SetString(1, typeName);
        // A null `fill` leaves the message with two arguments, so index 2 is absent rather than
        // empty.
        if (fill)
            fill(message->GetArgumentList());
        router().SendProcessMessage(PID_RENDERER, message);
    }

    // Answers the renderer's commands with eight states, good and bad mixed. Finish_TestRenderer
    // goes last: the renderer prints its final line on it, so that line sums up what the states
    // before it did.
    bool onReady(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage>) {
        const boost::filesystem::path track(kTrack);
        slave->sendTrackState(boost::make_shared<MatchInProgress>(track));
        slave->sendTrackState(boost::make_shared<UploadingState>(track, 40));
        const std::vector<char> error = UploadErrorState(track, L"KavoUploadFailed", 503, L"u").serialize();
        // Dropping the last six bytes leaves an archive that starts correctly and ends too early.
        // The serialized state has to be longer than that.
        const std::vector<char> cut(error.begin(), error.end() - 6);
        // The archive here is whole, and only the lower-case first letter of the type name is
        // wrong, so the name alone decides what the renderer does.
        sendRaw("uploadErrorState", [&](CefRefPtr<CefListValue> list) {
            list->SetBinary(2, CefBinaryValue::Create(error.data(), error.size()));
        });
        sendRaw("UploadErrorState", [&](CefRefPtr<CefListValue> list) {
            list->SetBinary(2, CefBinaryValue::Create(cut.data(), cut.size()));
        });
        sendRaw("UploadErrorState", nullptr);
        sendRaw("UploadErrorState", [](CefRefPtr<CefListValue> list) { list->SetBinary(2, CefBinaryValue::Create(nullptr, 0)); });
        // The same values as in the raw messages, now sent by the slave itself, so the output
        // shows a good error state beside the bad ones.
        slave->sendTrackState(boost::make_shared<UploadErrorState>(track, L"KavoUploadFailed", 503, L"u"));
        slave->sendTrackState(boost::make_shared<TrackSuccessful>(track, "obj-9"));
        sendNamed("Finish_TestRenderer");
        return true;
    }
    bool onDone(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage>) {
        closeBrowser();
        return true;
    }
};

// Each process has its own copy, because App hands it to RouterApp in both. In the renderer its
// slave stays null, as OnContextInitialized runs in the browser process.
Driver g_driver;

// --- the renderer -----------------------------------------------------------------------------

class Renderer : public ProcessMessageHandler {
public:
    // Both signals are connected before a command is sent, so changes that the commands themselves
    // cause are printed too.
    Renderer() : marshall(&queue) {
        track = queue.addTrack(kTrack);
        connection = track->updated.connect([this](TrackUpdateType type, const boost::filesystem::path&,
                                                   const Foundation::WString& state) {
            say("updated " + std::to_string(type) + " " + state.toUtf8() + " progress=" +
                std::to_string(track->progress) + " error=" + track->error.toUtf8() + " id=" + track->objectId);
        });
        changes = marshall.connect([] { say("changed"); });
    }

    void sendCommands() {
        marshall.newUpload(track, Restart);
        marshall.newUpload(track, Add);
        marshall.resumeUpload(track, RestartQueue);
        // Assigned between the commands, just before the one whose browser side prints an id. The
        // accented last letter takes two bytes and shows whether the encoding holds.
        track->objectId = "obj-\xC3\xA9";
        marshall.fixBadMatch(track);
        track->importStatus = UPLOADED;
        marshall.lookUpObjectId(track);
        marshall.cancelUpload(kTrack);
        marshall.stopQueue();
        marshall.cancelQueue();
        marshall.setSimultaneousUploads(7);
        // Sent after the commands, so that the browser has printed its lines for them before it
        // starts sending states.
        sendNamed("Ready_TestDriver");
    }

    // The order of these members matters. The queue is built before the marshall that takes its
    // address, and the scoped connections, declared last, are destroyed first, so no slot can run
    // on a track or marshall already gone.
    TrackQueue queue;
    DataMarshall marshall;
    boost::shared_ptr<Track> track;
    boost::signals2::scoped_connection connection;
    boost::signals2::scoped_connection changes;

protected:
    void declareMessageCallbacks() override { registerMessageCallback("Finish_TestRenderer", this, &Renderer::onFinish); }

private:
    bool onFinish(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage>) {
        say("final " + track->state.toUtf8() + " error=" + track->error.toUtf8() + " id=" + track->objectId);
        sendNamed("Done_TestDriver");
        return true;
    }
};

// One class serves both processes: the browser process makes the slave and the renderer process
// makes the Renderer, each in its own callback.
class App : public RouterApp {
public:
    App() : RouterApp(g_driver) {}

    // Browser process: the slave registers itself with the router once the engine runs.
    void OnContextInitialized() override {
        g_driver.slave = std::make_unique<DataMarshallSlave>(&g_driver);
        RouterApp::OnContextInitialized();
    }

    // Renderer process
    void OnBrowserCreated(CefRefPtr<CefBrowser> browser) override {
        renderer = std::make_unique<Renderer>();
        // The handler is registered before sendCommands, because the Ready message at its end sets
        // off the replies that lead to onFinish.
        router().RegisterMessageHandler(renderer.get());
        RouterApp::OnBrowserCreated(browser);
        renderer->sendCommands();
    }
    void OnBrowserDestroyed(CefRefPtr<CefBrowser> browser) override {
        RouterApp::OnBrowserDestroyed(browser);
        renderer.reset();
    }

private:
    std::unique_ptr<Renderer> renderer;

    IMPLEMENT_REFCOUNTING(App);
};

}  // namespace

namespace Vorlyn::TestApp {

CefRefPtr<CefApp> makeRendererApp(int, char*[]) { return new App; }

int browserMain(int argc, char* argv[]) {
    startProcess(argc, argv);
    if (!runBrowserProcess(CefMainArgs(argc, argv), new App))
        return 1;
    // Reset here because g_driver is a global: otherwise the slave would live on until static
    // destruction, after main has returned.
    g_driver.slave.reset();
    say("end");
    return 0;
}

}  // namespace Vorlyn::TestApp
